/*
 * Writes script text to one file at a time: open, then the write calls, then close or the
 * destructor. state_ gates the writes: after a failed open or write, later ones do nothing, so a
 * failure is told once per opened file. The two free functions at the end put an item's opening
 * and trailer through a writer.
 */
#include <cerrno>
#include <string>

#include "script/format.h"
#include "script/script.h"

namespace tinkery::script {

ScriptWriter::ScriptWriter(ScriptFolder& folder) : folder_(&folder) {}

ScriptWriter::ScriptWriter(ScriptWriter&& other) noexcept
    : folder_(other.folder_),
      file_(other.file_),
      fileName_(std::move(other.fileName_)),
      state_(other.state_),
      events_(other.events_),
      eventsBlock_(std::move(other.eventsBlock_)),
      eventsCopy_(std::move(other.eventsCopy_)),
      eventsKept_(other.eventsKept_),
      eventsKeptName_(std::move(other.eventsKeptName_)) {
  // With file_ null, the moved-from writer's destructor does not close the stream a second time.
  other.file_ = nullptr;
  other.state_ = State::closed;
}

ScriptWriter::~ScriptWriter() { close(); }

void ScriptWriter::open(std::string_view fileName) {
  // Closing comes before fileName_ changes, so a failed close is told under the old name.
  close();
  fileName_ = fileName;
  events_ = EventsState::unused;
  // A kept translation serves one script file; the next include after this reads the events file
  // again.
  eventsKept_.reset();
  errno = 0;
  // Binary mode: the CR LF line ends are written by us, on every platform.
  file_ = std::fopen(folder_->pathOf(fileName).string().c_str(), "wb");
  if (file_ == nullptr) {
    fail(dialogue::openError(errno, folder_->pathOf(fileName)));
    return;
  }
  state_ = State::good;
}

void ScriptWriter::writeLine(std::initializer_list<std::string_view> pieces) {
  if (state_ != State::good) return;
  for (std::string_view piece : pieces) writeBytes(piece);
  writeBytes("\r\n");
  flushLine();
}

void ScriptWriter::writeSpaceLine() { writeLine({" "}); }

void ScriptWriter::writeHeaderLine(HeaderLine header) { writeLine({headerLineText(header)}); }

void ScriptWriter::close() {
  if (file_ == nullptr) return;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  // fclose writes out what is still buffered, so it can fail too; after an earlier failure it is
  // not told again.
  if (!closed && state_ == State::good) fail(dialogue::systemError(errno));
  if (state_ == State::good) state_ = State::closed;
}

void ScriptWriter::writeBytes(std::string_view bytes) {
  if (state_ != State::good || bytes.empty()) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    fail(dialogue::systemError(errno));
  }
}

void ScriptWriter::flushLine() {
  if (state_ != State::good) return;
  errno = 0;
  if (std::fflush(file_) != 0) fail(dialogue::systemError(errno));
}

void ScriptWriter::fail(std::error_code reason) {
  state_ = State::failed;
  folder_->diagnostics().cannot("write", fileName_, reason);
}

void writeItemOpening(ScriptWriter& writer, std::string_view identifier,
                      std::string_view baseItem) {
  writer.writeLine({sectionLine(kItemSection, identifier)});
  writer.writeLine({"DEFNAME=", identifier});
  writer.writeLine({"ID=", baseItem});
}

void writeCreationTrailer(ScriptWriter& writer, std::string_view color, std::string_view hitpoints,
                          std::string_view eventsFileName) {
  writer.writeSpaceLine();
  writer.writeLine({kCreateTrigger});
  writer.writeLine({"COLOR=", color});
  writer.writeLine({"HITPOINTS=", hitpoints});
  writer.writeSpaceLine();
  // When the events file cannot be read, state_ stays good and the lines below are still written.
  writer.includeEvents(eventsFileName);
  writer.writeSpaceLine();
  writer.writeSpaceLine();
}

}  // namespace tinkery::script
