// The checks: every rule an addition must keep, each adding its refusals
// to `problems` ("fire_axe_war is already defined in items/custom.scp:12").
//
// The sets must differ; their values must be ones the server can evaluate;
// what they define must be new to the server and to each other, and no set
// put on by hand may have their word or the menus they join; what an old
// file of a set defined and the set no longer does must not be linked to;
// the region types named must be there, of the sets' terrain, and loaded
// after the tool's folder; and no file written may share its name with
// another *.scp of the tree or of the load order, since the server loads a
// name once.
#ifndef TINKERY_SERVERCHANGE_CHECKS_H_
#define TINKERY_SERVERCHANGE_CHECKS_H_

#include <string>
#include <vector>

#include "serverchange/serverchange.h"
#include "serverchange/survey.h"

namespace tinkery::serverscripts {

// No two sets of `request` write the same file.
void checkSetsDiffer(const Request& request, std::vector<std::string>& problems);

// Each value that tinkery writes as a number is a number (isNumber),
// or a name that a [DEFNAME] section of the loaded files defines: a word
// the server could not evaluate is refused once a set, at its first line.
// A damage whose low end is below 0 is read, though it is none that was
// meant: a warning, once a set.
void checkValues(const Survey& survey, std::vector<std::string>& problems,
                 std::vector<std::string>& warnings);

// A set of a word that a set put on by hand has is refused once, naming
// that set's files.
void checkClashes(const Survey& survey, std::vector<std::string>& problems);
// No file of a set put on by hand is joined: a shared menu whose block
// that counts stands in one is refused, once for each such set. Once the
// tool's folder is placed (placeOwnFolder).
void checkHandPutMenus(const Survey& survey, std::vector<std::string>& problems);
void checkDroppedParts(const Survey& survey, std::vector<std::string>& problems);
// A region type named is defined; when it is not, those defined within
// two edits of its name (a letter added, dropped or changed) are offered.
void checkRegionTypes(const Survey& survey, std::vector<std::string>& problems);
// A region type whose section line names a terrain lists only what is
// found there: ores in rock (t_rock), logs in trees (t_tree). Each set that
// a --found-in would put in the wrong one is refused with the form to use.
void checkTerrains(const Survey& survey, std::vector<std::string>& problems);

// The warning for a set whose region resource no region type lists, with
// the --found-in that lists it in the first region type of its terrain
// that the server loads ("metal:" or "wood:" before it when the run holds
// a set of the other kind too).
std::string unlistedWarning(const Survey& survey, const Set& set);

// Decides where the tool's folder is loaded: at its list line when that
// comes before every file whose region types name a set's resource or are
// to list the sets; else at a line put first in the list. A region type in
// the table script is loaded before any list line: a refusal.
void placeOwnFolder(Survey& survey, std::vector<std::string>& problems);

// The files to be written (`written`, relative paths) have names that no
// other *.scp of the tree has, nor any file the server loads from outside it.
void checkWrittenNames(const Survey& survey, const std::vector<std::string>& written,
                       std::vector<std::string>& problems);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERCHANGE_CHECKS_H_
