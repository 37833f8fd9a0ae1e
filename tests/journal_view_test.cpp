// The tree as a stopped run's journal would leave it, read without a
// change, on a small tree in memory.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commit/commit.h"
#include "testing/memory_disk.h"
#include "tests/support.h"

namespace tinkery::commit {
namespace {

using disk::Kind;
using disk::MemoryDisk;
using testing::gave;

// Checks that a stopped run's leftovers can be read as its journal would leave them while the disk
// below stays as it was. The tests plant one small tree and pair it with one list of steps, then
// either wrap both in a view directly or plant the journal as a file and open a session that reads
// it. Reads, statuses and listings go through the view, and snapshots of the memory disk show
// whether anything was written. Two tests pick the weapons step by its index, so they depend on
// the order of that list.
const fs::path kScripts = "/srv/scripts";

// A stopped run's leftovers: a.scp's new bytes ready, b.scp edited by hand
// since, a new tinkery/tinkery_c.scp ready, tinkery/tinkery_gone.scp still
// there, an old copy of a.scp to drop, and weapons/w.scp where the weapons
// link leads.
void plantStopped(MemoryDisk& memory) {
  memory.addFile(kScripts / "a.scp", "old a");
  // Six bytes against the five of "old a", so a view that gave the new bytes with the old file's
  // size would fail the size check.
  memory.addFile(kScripts / "a.scp.tinkery-add-new", "new a!");
  memory.addFile(kScripts / "a.scp.tinkery-add-old", "old a");
  memory.addFile(kScripts / "b.scp", "edited b");
  // These bytes must not be put in place: b.scp holds "edited b", not the "old b" that its step
  // expects.
  memory.addFile(kScripts / "b.scp.tinkery-add-new", "new b");
  // Only the new bytes are planted, not tinkery_c.scp itself, which agrees with a step that
  // expects no file there.
  memory.addFile(kScripts / "tinkery/tinkery_c.scp.tinkery-add-new", "new c");
  memory.addFile(kScripts / "tinkery/tinkery_gone.scp", "gone");
  memory.addLink(kScripts / "weapons", "/srv/weapons");
  memory.addFile("/srv/weapons/w.scp", "old w");
  memory.addFile("/srv/weapons/w.scp.tinkery-add-new", "new w");
}

// Each step carries a path, whether that path leads through a link, and what is expected there
// before the step acts; Expected::of(std::nullopt) expects no file. The expectation decides the
// outcome: a.scp holds "old a" as expected and reads as "new a!", while b.scp differs from "old b"
// and keeps its edit. The weapons step has to stay at index 4.
std::vector<Action> journal() {
  const auto bytes = [](const char* text) { return Expected::of(std::string(text)); };
  return {
      {Action::Kind::putNew, "a.scp", false, bytes("old a")},
      {Action::Kind::putNew, "b.scp", false, bytes("old b")},
      {Action::Kind::putNew, "tinkery/tinkery_c.scp", false, Expected::of(std::nullopt)},
      {Action::Kind::remove, "tinkery/tinkery_gone.scp", false, bytes("gone")},
      {Action::Kind::putNew, "weapons/w.scp", true, bytes("old w")},
      {Action::Kind::dropOld, "a.scp", false, {}},
  };
}

// The view of `actions` over `memory`; none, and why told as a failure,
// when it cannot be made.
std::unique_ptr<JournalView> viewOf(MemoryDisk& memory,
                                    const std::vector<Action>& actions = journal()) {
  // A refusal comes back as a null pointer besides the recorded failure, so a test has to assert
  // the view before it uses it.
  disk::Result<std::unique_ptr<JournalView>> view = JournalView::of(memory, kScripts, actions);
  EXPECT_TRUE(view) << view.problem().words;
  return view ? std::move(*view) : nullptr;
}

// Marks an entry that is not a file with "?", so that one list of strings checks names, kinds and
// order together: the folder tinkery and the link weapons both get the mark.
std::vector<std::string> namesAndKinds(const std::vector<disk::Entry>& entries) {
  std::vector<std::string> shown;
  for (const disk::Entry& entry : entries) {
    shown.push_back(entry.name.string() + (entry.kind == Kind::file ? "" : "?"));
  }
  return shown;
}

TEST(JournalView, ReadsEachFileAsCarryingOutTheJournalLeavesIt) {
  MemoryDisk memory;
  plantStopped(memory);
  const auto planted = memory.snapshot();
  const std::unique_ptr<JournalView> view = viewOf(memory);
  ASSERT_TRUE(view);

  struct Case {
    fs::path path;
    std::optional<std::string> bytes;  // nothing: missing
  };
  const Case cases[] = {
      {kScripts / "a.scp", "new a!"},
      {kScripts / "a.scp.tinkery-add-new", std::nullopt},
      {kScripts / "a.scp.tinkery-add-old", std::nullopt},
      {kScripts / "b.scp", "edited b"},
      {kScripts / "b.scp.tinkery-add-new", std::nullopt},
      {kScripts / "tinkery/tinkery_c.scp", "new c"},
      {kScripts / "tinkery/tinkery_gone.scp", std::nullopt},
      {kScripts / "weapons/w.scp", "new w"},
      {"/srv/weapons/w.scp.tinkery-add-new", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string bytes;
    const std::error_code read = gave(view->read(c.path, {}), bytes);
    // None of these paths ends in a link, so both settings must give the same answer, also for
    // weapons/w.scp, where the link is on the way.
    for (const bool followLinks : {false, true}) {
      disk::Status status;
      // A missing path is no error here: status succeeds with Kind::missing and size 0, while read
      // fails for the same path.
      ASSERT_FALSE(gave(view->status(c.path, {}, followLinks), status));
      EXPECT_EQ(status.kind, c.bytes ? Kind::file : Kind::missing);
      EXPECT_EQ(status.size, c.bytes ? c.bytes->size() : 0u);
    }
    if (c.bytes) {
      EXPECT_FALSE(read);
      EXPECT_EQ(bytes, *c.bytes);
    } else {
      EXPECT_EQ(read, std::errc::no_such_file_or_directory);
    }
  }

  // The run's own -new and -old files stay hidden, and so does tinkery_gone.scp. tinkery_c.scp is
  // listed although the disk holds its bytes only under the longer name.
  const std::map<fs::path, std::vector<std::string>> listed = {
      {kScripts, {"a.scp", "b.scp", "tinkery?", "weapons?"}},
      {kScripts / "tinkery", {"tinkery_c.scp"}},
      {kScripts / "weapons", {"w.scp"}},
  };
  for (const auto& [folder, names] : listed) {
    std::vector<disk::Entry> entries;
    ASSERT_FALSE(gave(view->list(folder, {}), entries)) << folder;
    EXPECT_EQ(namesAndKinds(entries), names) << folder;
  }
  EXPECT_EQ(memory.snapshot(), planted);
}

// A path is found however it is spelt; here no step acts through a link,
// so no link on the way is looked at either.
TEST(JournalView, FindsAPathSpeltAnotherWay) {
  MemoryDisk memory;
  plantStopped(memory);
  std::vector<Action> actions = journal();
  // Takes out the weapons step, the only one with throughLink set.
  actions.erase(actions.begin() + 4);
  const std::unique_ptr<JournalView> view = viewOf(memory, actions);
  ASSERT_TRUE(view);
  std::string bytes;
  EXPECT_FALSE(gave(view->read(kScripts / "tinkery/../a.scp", {}), bytes));
  EXPECT_EQ(bytes, "new a!");
  disk::Status status;
  ASSERT_FALSE(gave(view->status(kScripts / "./tinkery//tinkery_gone.scp", {}, false), status));
  EXPECT_EQ(status.kind, Kind::missing);
}

TEST(JournalView, RefusesEveryCallThatWouldChangeTheDisk) {
  MemoryDisk memory;
  plantStopped(memory);
  const auto planted = memory.snapshot();
  const std::unique_ptr<JournalView> view = viewOf(memory);
  ASSERT_TRUE(view);
  const disk::RelPath a = testing::rel("a.scp");
  std::unique_ptr<disk::File> file;
  std::unique_ptr<disk::Lock> lock;
  bool wasLeft = false;
  // The braced list makes all the calls, in order, before the first result is compared. Syncing,
  // canReplace and a shared lock are refused too, not only the calls that alter an entry.
  for (const std::error_code error : {
           gave(view->createNew(kScripts, testing::rel("new.scp")), file),
           view->rename(kScripts, testing::rel("a.scp.tinkery-add-new"), a),
           view->remove(kScripts, a),
           view->link(kScripts, a, kScripts, testing::rel("a.scp.tinkery-add-old")),
           view->makeFolder(kScripts, testing::rel("made")),
           view->removeFolder(kScripts, testing::rel("tinkery")),
           view->syncFolder(kScripts, {}),
           view->canReplace(kScripts, a),
           gave(view->lock(kScripts, testing::rel("tinkery-add.lock"), disk::LockMode::shared),
                lock, wasLeft),
       }) {
    EXPECT_EQ(error, std::errc::read_only_file_system);
  }
  EXPECT_FALSE(file);
  EXPECT_FALSE(lock);
  EXPECT_EQ(memory.snapshot(), planted);
}

// A reader is given the view, or told that it reads the tree as it stands
// when carrying the journal out would be refused.
TEST(JournalView, AReaderOfAStoppedRunIsGivenTheViewOrToldWhyNot) {
  const std::string journalFile = disk::utf8Of(fs::absolute("/srv/scripts") / kJournalName);
  struct Case {
    bool throughLink;  // of the weapons step
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {true,
       {"a run before this one was stopped; the next run that writes carries out its journal, " +
        journalFile + ", and this run reads the tree as that would leave it"}},
      {false,
       {journalFile +
            " is not one this tool wrote: its step 5 names a path through a link "
            "(weapons/w.scp); nothing was changed; remove it by hand once you know where it "
            "came from",
        "this run reads the tree as it stands"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.throughLink);
    MemoryDisk memory;
    plantStopped(memory);
    std::vector<Action> actions = journal();
    // Index 4 is the step that the refusal calls step 5, since it counts from one. With false the
    // step denies the link that the planted tree has on its way, and the journal is refused for
    // that. The change must come before journalBytes, or the planted file would not carry it.
    actions[4].throughLink = c.throughLink;
    memory.addFile(journalFile, journalBytes(actions));
    Opened<Reading> opened = Session::openToRead(memory, kScripts);
    ASSERT_TRUE(opened.result) << opened.result.problem().words;
    Reading* reading = &*opened.result;
    EXPECT_EQ(opened.notes, c.notes);
    // The steps are handed over in both cases, also when no view could be made from them.
    EXPECT_EQ(reading->stopped, actions);
    ASSERT_EQ(bool(reading->view), c.throughLink);
    if (reading->view) {
      std::string bytes;
      EXPECT_FALSE(gave(reading->view->read(kScripts / "a.scp", {}), bytes));
      EXPECT_EQ(bytes, "new a!");
    }
    reading->close();
  }
}

}  // namespace
}  // namespace tinkery::commit
