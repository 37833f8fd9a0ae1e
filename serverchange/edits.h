// The edits: what each set changes in the tree, file by file, in memory.
//
// A set's own file is written whole. Each shared menu is joined to the
// block that the server reads last (the entries that are not there yet,
// after the block's last entry), or defined in the tool's menu file when
// the server has none. A region type named by --found-in gets the set's
// resource on a RESOURCES= line after its last one, or, when it lists the
// resource already with another weight, that weight changed in place. The
// comment and space lines that end a block stay before the next block. The
// [RESOURCES] list gets the tool's folder when the survey asks for it. Every file keeps its own
// line ends (and a byte order mark at its start). A file outside the scripts folder is never
// changed: an edit that would change one is refused.
#ifndef TINKERY_SERVERCHANGE_EDITS_H_
#define TINKERY_SERVERCHANGE_EDITS_H_

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "serverchange/serverchange.h"
#include "serverchange/survey.h"
#include "servertree/script_text.h"

namespace tinkery::serverscripts {

// A file the plan changes, as it stands on disk and as it is to become.
struct Touched {
  fs::path path;  // where it stands
  std::string before;
  std::string after;
  bool existed = false;
  bool own = false;  // one of the tool's files
  bool read = true;  // false: it could not be read, which is told; it gets no edit
  int order = 0;     // in the order the edits first touched the files
};

class Edits {
 public:
  // What the edits do is told in `plan.summary`, in a dry run's words when
  // the request is one; a file that cannot be
  // read, or a block that is not where the survey found it, in `plan.problems`.
  Edits(const Survey& survey, Plan& plan) : survey_(survey), plan_(plan) {}

  void addSet(const Set& set);
  // "tinkery/" as the first line of the [RESOURCES] list.
  void addListLine();

  const std::map<std::string, Touched>& touched() const { return touched_; }
  // The same, for the plan to take the bytes from: they are moved, not
  // copied, once the edits are done.
  std::map<std::string, Touched>& touched() { return touched_; }
  // The region resources that no region type lists, before or after the run.
  const std::vector<std::string>& unlisted() const { return unlisted_; }

 private:
  Touched& touch(const std::string& relative);
  bool isOutside(const std::string& file, std::string_view what);
  std::optional<std::string> menuFile(const std::string& key) const;
  void joinMenu(const SharedMenu& menu);
  void defineMenu(const SharedMenu& menu);
  void addToRegionType(const Set& set, const FoundIn& foundIn);
  std::optional<Block> blockIn(const std::string& file, std::string_view kind,
                               const std::string& name);

  const Survey& survey_;
  Plan& plan_;
  std::map<std::string, Touched> touched_;
  std::set<std::string> menusDefine_;  // shared menus new in the tool's menu file
  std::vector<std::string> unlisted_;
};

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERCHANGE_EDITS_H_
