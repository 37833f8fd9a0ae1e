// Sets of the older form: tinkery once wrote a region resource's ranges as
// SKILL_LO=, SKILL_HI=, AMOUNT_LO= and AMOUNT_HI= lines, which the server
// does not read. mendRanges writes each such pair in the range form that it
// reads, SKILL={lo},{hi} and AMOUNT={lo},{hi}, with the same values, where
// the _LO line stood; every other byte stays.
#ifndef TINKERY_SERVERSETS_OLDER_FORM_H_
#define TINKERY_SERVERSETS_OLDER_FORM_H_

#include <string>
#include <vector>

#include "serversets/set_files.h"

namespace tinkery::serverscripts {

// Mends the region resource blocks of `file` (its sections cut again) and
// gives the range lines written, "SKILL=98.4,100.0"; none for a file in the
// range form. A pair of which one line is missing is left as it is.
std::vector<std::string> mendRanges(SetFile& file);

}  // namespace tinkery::serverscripts

#endif  // TINKERY_SERVERSETS_OLDER_FORM_H_
