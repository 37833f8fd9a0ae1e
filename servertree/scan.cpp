#include "servertree/scan.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <thread>

#include "servertree/files.h"
#include "servertree/scanner.h"

namespace tinkery::serverscripts {

std::vector<FileHits> scanEach(disk::Disk& disk, const fs::path& scripts, const Query& query,
                               const std::vector<LoadedFile>& files,
                               const std::vector<const HeldText*>& held) {
  // Files are read and scanned by a few threads, each with its own buffer;
  // each file's hits and problem stand at its index.
  std::vector<FileHits> scanned(files.size());
  // Each file is read below the folder's full path, which names it as well
  // as the path given: the disk reaches it from the folder its listing kept
  // open without asking which folder is current.
  const fs::path root = disk.fullPath(scripts);
  std::atomic<std::size_t> next{0};
  const std::size_t threads = std::min<std::size_t>(
      {std::size_t{disk.readers()}, std::max(1u, std::thread::hardware_concurrency()),
       files.size() / 64 + 1});
  // What a thread could not finish, such as an allocation that failed: it
  // stops, the others stop once the files run out, and this thread throws it.
  std::vector<std::exception_ptr> thrown(threads);
  auto work = [&](std::size_t thread) {
    try {
      disk::ReadBuffer bytes;  // reused for every piece of every file the thread reads
      Scanner scanner(query);
      for (std::size_t i = next++; i < files.size(); i = next++) {
        const HeldText* text = i < held.size() ? held[i] : nullptr;
        if (text != nullptr) {
          scanner.scan(text->bytes, i, text, scanned[i].hits);
          continue;
        }
        FileHits& file = scanned[i];
        file.problem = readScriptFileBelow(
            disk, root, files[i].relative, bytes, [&] { scanner.start(i, nullptr, file.hits); },
            [&scanner](std::string_view piece, bool atEnd) { return scanner.take(piece, atEnd); });
        if (file.problem) {
          file.hits.clear();
        } else {
          scanner.finish();
        }
      }
    } catch (...) {
      thrown[thread] = std::current_exception();
      next = files.size();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work, t);
    work(0);
  }  // the helpers are joined here
  for (const std::exception_ptr& exception : thrown) {
    if (exception) std::rethrow_exception(exception);
  }
  return scanned;
}

std::optional<std::vector<Hit>> scanFiles(disk::Disk& disk, const fs::path& scripts,
                                          const Query& query, const std::vector<LoadedFile>& files,
                                          std::vector<std::string>& problems) {
  std::vector<FileHits> scanned = scanEach(disk, scripts, query, files);
  std::vector<Hit> all;
  for (FileHits& file : scanned) {
    if (file.problem) {
      problems.push_back(std::move(file.problem.words));
      return std::nullopt;
    }
    std::move(file.hits.begin(), file.hits.end(), std::back_inserter(all));
  }
  return all;
}

}  // namespace tinkery::serverscripts
