#include "tests/support.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;
#endif

#include "app/app.h"
#include "testing/memory_console.h"

namespace tinkery::testing {

ScratchDir::ScratchDir() {
  const fs::path base = fs::temp_directory_path();
  // A number of this process's own as well: threads of one test may make
  // scratch folders at once, and a random device may give them one value.
  static std::atomic<unsigned> made{0};
  const std::string ours = std::to_string(made++);
  for (int attempt = 0;; ++attempt) {
    fs::path candidate = base / ("tinkery-test-" + std::to_string(std::random_device{}()) + "-" +
                                 ours + "-" + std::to_string(attempt));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = fs::canonical(candidate);
      return;
    }
    // Only a name that is taken is worth another try; anything else (no
    // temporary folder, no room, no right to write) would fail forever.
    if (error || attempt == 99) {
      throw std::system_error(error ? error : std::make_error_code(std::errc::file_exists),
                              "cannot create a scratch folder in " + base.string());
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  fs::remove_all(path_, error);
}

disk::RelPath rel(std::string_view text) {
  disk::Result<disk::RelPath> path = disk::RelPath::of(text);
  if (!path) throw std::invalid_argument(path.problem().words);
  return *path;
}

std::string shownPath(std::string_view text) {
  std::string shown(text);
#ifdef _WIN32
  std::replace(shown.begin(), shown.end(), '/', '\\');
#endif
  return shown;
}

#ifdef _WIN32
// The C library's files are inheritable on Windows: a tool started by one
// thread while another thread has a file open would hold that file too, and
// the other thread's next open of it is refused. So the suite's own reads
// and writes take handles that no child inherits.
std::string readBytes(const fs::path& file) {
  HANDLE handle = CreateFileW(file.wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string bytes;
  if (handle == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(handle);
  return bytes;
}

void writeBytes(const fs::path& file, std::string_view bytes) {
  HANDLE handle = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot write " << file << ": " << GetLastError();
    return;
  }
  DWORD put = 0;
  if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
      put != bytes.size()) {
    ADD_FAILURE() << "cannot write " << file << ": " << GetLastError();
  }
  CloseHandle(handle);
}
#else
std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
#endif

namespace {

// What a snapshot shows of one entry.
std::string shownEntry(const fs::directory_entry& entry) {
  if (entry.is_symlink()) return "-> " + fs::read_symlink(entry.path()).string();
  if (entry.is_directory()) return "<dir>";
  return readBytes(entry.path());
}

}  // namespace

std::map<std::string, std::string> snapshot(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    entries[entry.path().filename().string()] = shownEntry(entry);
  }
  return entries;
}

std::map<std::string, std::string> snapshotTree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    entries[entry.path().lexically_relative(root).generic_string()] = shownEntry(entry);
  }
  return entries;
}

void expectSameEntries(const std::map<std::string, std::string>& expected,
                       const std::map<std::string, std::string>& actual) {
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    const auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << "missing";
      continue;
    }
    EXPECT_TRUE(sameBytes(bytes, found->second));
  }
  for (const auto& [name, bytes] : actual) {
    EXPECT_TRUE(expected.count(name)) << "unexpected " << name;
  }
}

void expectFolder(const fs::path& directory, const std::map<std::string, std::string>& expected) {
  expectSameEntries(expected, snapshot(directory));
}

#ifdef _WIN32
namespace {

// The Win32 error that tells `error` in the tests' cases; 0 for none.
DWORD windowsCodeOf(std::errc error) {
  switch (error) {
    case std::errc::no_such_file_or_directory:
      return ERROR_PATH_NOT_FOUND;
    case std::errc::not_a_directory:
      return ERROR_DIRECTORY;
    case std::errc::file_exists:
      return ERROR_FILE_EXISTS;
    case std::errc::permission_denied:
      return ERROR_ACCESS_DENIED;
    case std::errc::device_or_resource_busy:
      return ERROR_SHARING_VIOLATION;
    case std::errc::no_space_on_device:
      return ERROR_DISK_FULL;
    case std::errc::broken_pipe:
      return ERROR_BROKEN_PIPE;
    default:
      return 0;
  }
}

}  // namespace

std::string reasonOf(std::errc error) {
  const DWORD code = windowsCodeOf(error);
  if (code == 0) {
    ADD_FAILURE() << "no Win32 error for " << std::make_error_code(error).message();
    return {};
  }
  wchar_t text[512] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, 512, nullptr);
  while (length > 0 &&
         (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
    --length;
  }
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string words(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), words.data(), size, nullptr,
                      nullptr);
  EXPECT_FALSE(words.empty()) << "the system has no words for error " << code;
  return words;
}
#else
std::string reasonOf(std::errc error) { return std::make_error_code(error).message(); }
#endif

RunResult runInProcess(const fs::path& directory, std::string_view answers) {
  dialogue::MemoryInput in{std::string(answers)};
  dialogue::MemoryOutput out;
  std::ostringstream err;
  const int status = app::runTinkery(in, out, err, directory);
  return {status, out.text(), err.str()};
}

#ifdef _WIN32
namespace {

// A command line that hands each argument over whole: quoted, with the
// backslashes before a quote doubled.
std::string quoted(const std::string& argument) {
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, '\\');
  return text + "\"";
}

// A handle the child inherits, on `path` opened for reading or created
// empty for writing; INVALID_HANDLE_VALUE, with the test failed, when it
// cannot be had.
HANDLE inheritedHandle(const fs::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle =
      CreateFileA(path.string().c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                  &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << path << ": " << GetLastError();
  }
  return handle;
}

void closeAll(std::initializer_list<HANDLE> handles) {
  for (HANDLE handle : handles) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
}

// Runs `program` with `arguments` in `directory`, its streams as `streams`
// says, from and to the files of `io`; returns its exit status.
int runIn(const fs::path& directory, const fs::path& program,
          const std::vector<std::string>& arguments, const ScratchDir& io,
          const BinaryStreams& streams) {
  if (!streams.input.empty() || streams.output == BinaryStreams::Output::fullDevice) {
    ADD_FAILURE() << "no such standard streams on Windows";
    return -1;
  }
  // A child inherits every inheritable handle of this process, those made
  // for another child started at the same moment too, and would hold that
  // one's files open. So handles are made, handed over and closed by one
  // thread at a time; the suite's other files are never inheritable.
  static std::mutex spawning;
  std::unique_lock<std::mutex> alone(spawning);
  HANDLE input = inheritedHandle(io / "answers", false);
  HANDLE errors = inheritedHandle(io / "err", true);
  HANDLE output = INVALID_HANDLE_VALUE;
  if (streams.output == BinaryStreams::Output::closedPipe) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    if (CreatePipe(&readEnd, &output, &inherit, 0)) {
      CloseHandle(readEnd);  // no reader, before the tool even starts
    } else {
      ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
      output = INVALID_HANDLE_VALUE;
    }
  } else {
    output = inheritedHandle(io / "out", true);
  }
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
      errors == INVALID_HANDLE_VALUE) {
    closeAll({input, output, errors});
    return -1;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  // A process started without one of its standard handles.
  if (streams.closed == 0) startup.hStdInput = INVALID_HANDLE_VALUE;
  if (streams.closed == 1) startup.hStdOutput = INVALID_HANDLE_VALUE;
  if (streams.closed == 2) startup.hStdError = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process{};
  std::string commandLine = quoted(program.string());
  for (const std::string& argument : arguments) {
    commandLine += ' ';
    commandLine += quoted(argument);
  }
  // The arguments are UTF-8, and go to the child in UTF-16, whole.
  std::wstring wideLine(commandLine.size() + 1, L'\0');
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, commandLine.data(), static_cast<int>(commandLine.size()),
                          wideLine.data(), static_cast<int>(wideLine.size()));
  wideLine.resize(static_cast<std::size_t>(length));
  const std::wstring folder = directory.wstring();
  // Under wine a start is now and then refused with ERROR_INTERNAL_ERROR
  // while the suite runs many processes; nothing has run then, so it is
  // tried again a few times.
  bool started = false;
  DWORD refusal = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    started = CreateProcessW(nullptr, wideLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             folder.c_str(), &startup, &process);
    if (!started) refusal = GetLastError();
  }
  closeAll({input, output, errors});
  alone.unlock();
  if (!started) {
    ADD_FAILURE() << "CreateProcess failed: " << refusal;
    return -1;
  }
  DWORD status = 0;
  const auto milliseconds = static_cast<DWORD>(std::chrono::milliseconds(streams.limit).count());
  if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    ADD_FAILURE() << "the run did not end within " << streams.limit.count() << " s";
  }
  GetExitCodeProcess(process.hProcess, &status);
  closeAll({process.hThread, process.hProcess});
  return static_cast<int>(status);
}

}  // namespace
#else
namespace {

// Runs `program` with `arguments` in `directory`, its streams as `streams`
// says, from and to the files of `io`; returns its exit status. Every string
// the child needs is made before it starts, and posix_spawn does the rest.
int runIn(const fs::path& directory, const fs::path& program,
          const std::vector<std::string>& arguments, const ScratchDir& io,
          const BinaryStreams& streams) {
  const std::string folder = directory.string();
  const std::string input = (streams.input.empty() ? io / "answers" : streams.input).string();
  const std::string out = (io / "out").string();
  const std::string err = (io / "err").string();
  int pipeEnds[2] = {-1, -1};
  if (streams.output == BinaryStreams::Output::closedPipe) {
    if (pipe(pipeEnds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return -1;
    }
    close(pipeEnds[0]);  // no reader, before the tool even starts
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  switch (streams.output) {
    case BinaryStreams::Output::captured:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_TRUNC, 0);
      break;
    case BinaryStreams::Output::fullDevice:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
      break;
    case BinaryStreams::Output::closedPipe:
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
      break;
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (streams.closed >= 0) posix_spawn_file_actions_addclose(&actions, streams.closed);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + streams.limit;
  int raw = 0;
  while (waitpid(child, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &raw, 0);
      ADD_FAILURE() << "the run did not end within " << streams.limit.count() << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace
#endif

RunResult runBinary(const fs::path& directory, std::string_view answers,
                    const BinaryStreams& streams) {
  // The answers and the captured output live outside the run's directory,
  // so that every file in it is one the tool made.
  ScratchDir io;
  writeBytes(io / "answers", answers);
  writeBytes(io / "out", "");
  const int status = runIn(directory, TINKERY_BINARY, {}, io, streams);
  return {status, fromConsole(readBytes(io / "out")), fromConsole(readBytes(io / "err"))};
}

RunResult runProgram(const fs::path& directory, const fs::path& program,
                     const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  BinaryStreams streams;
  streams.limit = limit;
  return runProgram(directory, program, arguments, streams);
}

RunResult runProgram(const fs::path& directory, const fs::path& program,
                     const std::vector<std::string>& arguments, const BinaryStreams& streams) {
  ScratchDir io;
  writeBytes(io / "answers", "");
  writeBytes(io / "out", "");
  BinaryStreams given = streams;
  given.input.clear();
  const int status = runIn(directory, program, arguments, io, given);
  return {status, readBytes(io / "out"), fromConsole(readBytes(io / "err"))};
}

void makeSet(const fs::path& directory, const std::string& name, std::string_view answers) {
  fs::create_directory(directory / name);
  ASSERT_EQ(runBinary(directory / name, answers).exitStatus, 0) << name;
}

fs::path copyFixture(const fs::path& directory) {
  const fs::path tree = directory / "tree";
  fs::copy(TINKERY_ADD_FIXTURE, tree, fs::copy_options::recursive);
  return tree;
}

void copySets(const fs::path& sets, const fs::path& directory,
              std::initializer_list<const char*> names) {
  for (const char* name : names)
    fs::copy(sets / name, directory / name, fs::copy_options::recursive);
}

std::string fromConsole(std::string_view bytes) {
#ifdef _WIN32
  // The Windows console's line end is CR LF; every line must have it.
  std::string lines;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a bare LF on the console at " << i;
      if (!lines.empty() && lines.back() == '\r') lines.pop_back();
    }
    lines += bytes[i];
  }
  return lines;
#else
  return std::string(bytes);
#endif
}

fs::path goldenDir(std::string_view name) { return fs::path(TINKERY_GOLDEN_DIR) / name; }

std::map<std::string, std::string> golden(std::string_view name) {
  return snapshot(goldenDir(name));
}

std::string visible(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

::testing::AssertionResult sameBytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const std::size_t lineStart = expected.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = lineStart == std::string_view::npos || at == 0 ? 0 : lineStart + 1;
  const auto lineNumber =
      1 + std::count(expected.begin(), expected.begin() + static_cast<long>(from), '\n');
  auto excerpt = [from](std::string_view bytes) {
    return visible(bytes.substr(std::min(from, bytes.size()), 120));
  };
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << at << ", line " << lineNumber << " (sizes "
         << expected.size() << " and " << actual.size() << ")\n  expected: " << excerpt(expected)
         << "\n  actual:   " << excerpt(actual);
}

std::vector<std::string> crlfLines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes);
      break;
    }
    lines.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

std::string Section::value(std::string_view key) const {
  const std::string prefix = std::string(key) + "=";
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "";
}

std::vector<Section> sections(std::string_view bytes) {
  std::vector<Section> found;
  for (const std::string& line : crlfLines(bytes)) {
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      const std::size_t space = line.find(' ');
      found.push_back(
          {line.substr(1, space - 1), line.substr(space + 1, line.size() - space - 2), {}});
    } else if (!found.empty()) {
      found.back().lines.push_back(line);
    }
  }
  return found;
}

}  // namespace tinkery::testing
