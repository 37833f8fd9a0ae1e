#!/usr/bin/env bash
# Times tinkery-add against grep -rc --include='*.scp' '^\[' over the same
# scripts tree, whose output goes to a file: grep then looks through every
# file to its end, as it must to count (with its output on /dev/null, GNU
# grep stops looking at each file's first match). The tree is stock-sized:
# 800 files, about 24 MB, 700,000 lines and 44,000 sections, with a table script whose
# [RESOURCES] list loads them all; the sets are Fire and Frost (metal with
# weapons) and Lightning (wood), made with the built tinkery. Each row runs
# the two commands in turn, tool then grep, PAIRS times (21 by default), and
# prints the median times, the median of the pairs' ratios and their
# interquartile range (bench/pairs.py):
#   - a dry run of the three sets;
#   - --list, and a removal's dry run of Fire, on the tree with the three
#     sets (made once with a real add);
#   - a real add of the three sets followed by a real removal of them, on a
#     fresh copy of the tree for each pair, against two greps;
#   - a dry run on a chain of 800 nested folders (CHAIN=N for another
#     depth), each listed in the table script and holding one file (the
#     bytes of the tree's files, in turn);
# and the peak memory (GNU time's maximum resident set size) of a dry run
# and of a real run when the menu file that the add edits holds one line of
# 100 MB, as a multiple of that file's size. Needs python3 and GNU time.
#   bench/add.sh            uses build/tinkery and build/tinkery-add, building them when missing
#   FILES=1600 bench/add.sh a tree of another size
#   CHAIN=1600 bench/add.sh a chain of another depth
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tinkery=${TINKERY:-$root/build/tinkery}
add=${TINKERY_ADD:-$root/build/tinkery-add}
files=${FILES:-800}
chain=${CHAIN:-800}
pairs=${PAIRS:-21}
if [ ! -x "$tinkery" ] || [ ! -x "$add" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --target tinkery tinkery-add >/dev/null
fi
[ -x /usr/bin/time ] || { echo "bench: GNU time is missing (apt-get install time)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The tree: item, character and crafting files in folders, a few stock menus
# and region types among them, some files with CR LF line ends. The chain:
# the same files' bytes, one in each of $chain nested folders, all listed.
python3 - "$files" "$chain" <<'PY'
import os, sys
files = int(sys.argv[1])
chain_depth = int(sys.argv[2])
folders = ["items/weapons", "items/armor", "items/misc", "npcs", "crafting", "spells", "misc"]
keys = ["ID=i_gold_{n}", "NAME=a generated thing of the timing tree, number {n}", "TYPE=t_normal // a plain item, of no use but its value", "WEIGHT=2 // in stones, as the stock items",
        "VALUE=120,240 // bought for the first, sold for the second", "CATEGORY=Provisions - Generated Items For Timing", "SUBSECTION=Generated Section Number {s} Of This File",
        "DESCRIPTION=A generated item, number {n}, that stands in for a stock item", "SKILLMAKE=BLACKSMITHING 45.0",
        "RESOURCES=4 i_ingot_iron", "ON=@CREATE", "COLOR=0", "HITPOINTS=30"]
menus = """[SKILLMENU sm_blacksmith]
Blacksmithing

ON=i_hammer_smith Repair
REPAIR

ON=i_decorative_armor Colored Armor
SKILLMENU=sm_colored_armor

[SKILLMENU sm_colored_armor]
Colored Armor

ON=i_platemail_chest Agapite Armor
SKILLMENU=sm_agapite_armor

[SKILLMENU sm_BOWCRAFT]
Bowcraft

ON=i_kindling Kindling
MAKEITEM=i_kindling

[EOF]
"""
regions = ("[REGIONTYPE r_default_rock t_rock]\nRESOURCES=10.0 mr_nothing\n\n"
           "[REGIONTYPE r_default_tree t_tree]\nRESOURCES=10.0 mr_logs\n\n[EOF]\n")

def generated(f):
    end = "\r\n" if f % 5 == 0 else "\n"
    lines = ["// Generated script file %d" % f]
    for s in range(55):
        n = f * 55 + s + 1
        lines.append("[ITEMDEF i_generated_%d]" % n)
        lines.append("DEFNAME=i_generated_%d" % n)
        lines += [k.format(n=n, s=s) for k in keys]
        lines.append("")
    lines.append("[EOF]")
    return (end.join(lines) + end).encode()

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(data if isinstance(data, bytes) else data.encode())

def stock(top, listed):
    table = ["// The table of the script files the server loads.", "[RESOURCES]"] + listed
    table += ["regions/regiontypes.scp", "crafting/menus/stock menus.scp", "[EOF]", ""]
    write(top + "/tables.scp", "\n".join(table))
    write(top + "/crafting/menus/stock menus.scp", menus)
    write(top + "/regions/regiontypes.scp", regions)

contents = [generated(f) for f in range(files)]
stock("tree", [folder + "/" for folder in folders])
for f in range(files):
    write("tree/%s/generated_%04d.scp" % (folders[f % len(folders)], f), contents[f])
stock("chain", ["d/" * (level + 1) for level in range(chain_depth)])
for level in range(chain_depth):
    write("chain/" + "d/" * (level + 1) + "generated_%04d.scp" % level, contents[level % files])
PY

make_set() {  # folder, then the answers
  mkdir "$1"
  (cd "$1" && printf '%s\n' "${@:2}" | "$tinkery" >/dev/null)
}
make_set fire 1 Fire 91.2 81.2 71.2 80 60 40 33 120 98.4 1 60
make_set frost 1 Frost 91.2 81.2 71.2 80 60 40 1152 120 98.4 1 60
make_set lightning 2 Lightning 91.2 81.2 71.2 1161 120 98.4 65

read -r size lines sections < <(
  echo "$(du -sb tree | cut -f1) $(find tree -name '*.scp' -exec cat {} + | wc -l) \
$(find tree -name '*.scp' -exec cat {} + | grep -c '^\[')")
echo "tree: $(find tree -name '*.scp' | wc -l) files, $size bytes, $lines lines, $sections sections"
echo "chain: $(find chain -name 'generated_*' | wc -l) nested folders of one file each," \
  "$(find chain -name '*.scp' -exec cat {} + | wc -c) bytes of files"

found_in="--found-in metal:r_default_rock=2.0 --found-in wood:r_default_tree=1.0"
sets="fire frost lightning"
grep_over() { echo "grep -rc --include='*.scp' '^\\[' '$1' > grep.out"; }

# The tree with the three sets on it, made once with a real add.
cp -r tree with-sets
"$add" $found_in with-sets $sets >/dev/null

printf '%-32s %13s %13s %6s %11s %6s %4s\n' run tinkery-add against ratio IQR goal met
met() { python3 -c "print('yes' if $1 <= $2 else 'no')"; }
row() {  # label, goal, tool, baseline, then an untimed command before each pair
  # A run that fails stops the bench here.
  if [ -n "${5:-}" ]; then sh -c "$5"; fi
  sh -c "$3" || exit 1
  sh -c "$4" || exit 1
  local times
  times=$(python3 "$root/bench/pairs.py" --pairs "$pairs" ${5:+--prepare "$5"} "$3" "$4")
  read -r ours plain ratio q1 q3 _ <<<"$times"
  printf '%-32s %13s %13s %6.2f %11s %6s %4s\n' "$1" "$(printf '%.1f ms' "$ours")" \
    "$(printf '%.1f ms' "$plain")" "$ratio" "$(printf '%.2f-%.2f' "$q1" "$q3")" "${2}x" \
    "$(met "$ratio" "$2")"
}
row "--dry-run, 3 sets" 1.0 \
  "'$add' --dry-run $found_in tree $sets > tool.out" "$(grep_over tree)"
row "--list (3 sets on the tree)" 1.0 \
  "'$add' --list with-sets > tool.out" "$(grep_over with-sets)"
row "--remove --dry-run Fire" 1.5 \
  "'$add' --remove --dry-run with-sets Fire > tool.out" "$(grep_over with-sets)"
row "add 3 sets, then remove them" 2.0 \
  "'$add' $found_in copy $sets > tool.out && '$add' --remove copy Fire Frost Lightning > tool.out" \
  "$(grep_over copy) && $(grep_over copy)" "rm -rf copy && cp -r tree copy"
row "--dry-run, a chain of $chain folders" 3.0 \
  "'$add' --dry-run $found_in chain $sets > tool.out" "$(grep_over chain)"

# One line of 100 MB in the menu file that the add edits.
menu="crafting/menus/stock menus.scp"
cp -r tree huge
python3 - "huge/$menu" <<'PY'
import sys
path = sys.argv[1]
text = open(path, "rb").read()
title = b"Blacksmithing\n"
line = b"// " + b"x" * (100_000_000 - 4) + b"\n"
open(path, "wb").write(text.replace(title, title + line, 1))
PY
menu_size=$(stat -c %s "huge/$menu")
peak_row() {  # label, the tree
  /usr/bin/time -f %M -o peak "$add" "${@:3}" $found_in "$2" $sets >/dev/null
  local kib
  kib=$(cat peak)
  printf '%-32s %13s %13s %6.2f %11s %6s %4s\n' "$1" "$((kib / 1024)) MiB peak" \
    "$((menu_size / 1000000)) MB file" "$(python3 -c "print($kib * 1024 / $menu_size)")" - 2.5x \
    "$(met "$kib * 1024 / $menu_size" 2.5)"
}
peak_row "peak, 100 MB line, --dry-run" huge --dry-run
rm -rf copy && cp -r huge copy
peak_row "peak, 100 MB line, real run" copy
echo "$pairs pairs each, the tool then grep (its output to a file); times are medians, the IQR is"
echo "that of the pairs' ratios; add and remove: a fresh copy of the tree (untimed) for each pair,"
echo "against two greps; peaks: GNU time's maximum resident set size, as a multiple of the file"
