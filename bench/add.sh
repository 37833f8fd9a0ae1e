#!/usr/bin/env bash
# Times tinkery-add against grep -rc --include='*.scp' '^\[' over the same
# scripts tree, whose output goes to a file: grep then looks through every
# file to its end, as it must to count (with its output on /dev/null, GNU
# grep stops looking at each file's first match). The tree is stock-sized:
# 800 files in 106 folders, about 24 MB, 700,000 lines and 44,000 sections,
# with a table script whose [RESOURCES] list loads them all; the sets are
# Fire and Frost (metal with weapons) and Lightning (wood), made with the
# built tinkery. Each row runs the two commands in turn, tool then grep,
# PAIRS times (21 by default), each started with descriptors 0-2 alone, as
# cron starts a program, and prints the median wall and CPU times, the
# median of the pairs' ratios of each and their interquartile range
# (bench/pairs.py):
#   - a dry run of the three sets;
#   - --list, and a removal's dry run of Fire, on the tree with the three
#     sets (made once with a real add);
#   - a real add of the three sets followed by a real removal of them, on a
#     fresh copy of the tree for each pair, against two greps;
#   - a dry run on a chain of 800 nested folders (CHAIN=N for another
#     depth), each listed in the table script and holding one file (the
#     bytes of the tree's files, in turn);
#   - a dry run on the tree with one more loaded file of 200 MB, which the
#     add does not edit: the tree's files over and over, so the server reads
#     it up to the [EOF] of the first; and the same file without its [EOF]
#     lines, which the server reads to its end;
#   - the dry run started so against the same dry run started with
#     descriptor 255 open too, as bash starts a program;
# and the peak memory (the maximum resident set size) of a dry run and of a
# real run when the menu file that the add edits holds one line of 100 MB,
# and of a dry run when it holds 2,500,000 short lines, as a multiple of
# that file's size. Needs python3 and GNU time.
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
[ -x /usr/bin/time ] || { echo "bench: GNU time is missing (apt-get install time)"; exit 1; }

# The tree: item, character and crafting files in 106 folders, each listed,
# a few stock menus and region types among them, some files with CR LF line
# ends. A process started with descriptors 0-2 has a table of 64, which the
# kernel grows to 128 and then 256 as it needs: the folders a dry run keeps
# open, with the run's other descriptors, come within three of 128 just as
# the scan's threads start (a tool that grows its table only as it fills it
# then grows it under them, as the stock pack's fills 64). The chain:
# the same files' bytes, one in each of $chain nested folders, all listed.
python3 - "$files" "$chain" <<'PY'
import os, sys
files = int(sys.argv[1])
chain_depth = int(sys.argv[2])
kinds = ["items/weapons", "items/armor", "items/misc", "items/food", "npcs/people", "npcs/animals",
         "crafting", "spells", "houses", "misc"]
folders = ["%s/part_%02d" % (kind, part) for kind in kinds for part in range(11)][:106]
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
# One more loaded file of 200 MB, the tree's files' bytes over and over;
# and the same without its [EOF] lines, read to its end.
big = bytearray()
while len(big) < 200_000_000:
    big += contents[len(big) % files]
open("big.scp", "wb").write(bytes(big))
open("whole.scp", "wb").write(bytes(big).replace(b"[EOF]\r\n", b"").replace(b"[EOF]\n", b""))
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

# The tree with one more loaded file of 200 MB, which the add does not edit.
cp -r tree big
mv big.scp big/misc/part_00/generated_big.scp
cp -r tree whole
mv whole.scp whole/misc/part_00/generated_big.scp

header='%-34s %9s %9s %5s %9s %9s %9s %5s %9s %5s %3s\n'
printf "$header" run tool-wall grep-wall ratio IQR tool-cpu grep-cpu ratio IQR goal met
# Whether each ratio is at most the goal; for "within", within it of 1 either way.
met() { python3 -c "import sys; g = float(sys.argv[1]); r = [float(x) for x in sys.argv[2:]]
print('yes' if all(x <= g and (sys.argv[1][0] != '+' or x >= 1 / g) for x in r) else 'no')" "$@"; }
ms() { printf '%.1f ms' "$1"; }
iqr() { printf '%.2f-%.2f' "$1" "$2"; }
# label, goal, what it judges (wall, or both: wall and CPU), tool, baseline,
# then an untimed command before each pair, or the descriptor that the
# baseline starts with (--hold N).
row() {
  local label=$1 goal=$2 judged=$3 tool=$4 baseline=$5 extra=()
  if [ -n "${6:-}" ]; then
    case $6 in --hold*) extra=($6) ;; *) extra=(--prepare "$6"); sh -c "$6" ;; esac
  fi
  # A run that fails stops the bench here.
  sh -c "$tool" || exit 1
  sh -c "$baseline" || exit 1
  local times
  times=$(python3 "$root/bench/pairs.py" --pairs "$pairs" "${extra[@]}" "$tool" "$baseline")
  read -r ours plain ratio q1 q3 _ _ cpu_ours cpu_plain cpu_ratio cq1 cq3 _ <<<"$times"
  local judge=$ratio
  [ "$judged" = both ] && judge="$ratio $cpu_ratio"
  printf "$header" "$label" "$(ms "$ours")" "$(ms "$plain")" "$(printf %.2f "$ratio")" \
    "$(iqr "$q1" "$q3")" "$(ms "$cpu_ours")" "$(ms "$cpu_plain")" "$(printf %.2f "$cpu_ratio")" \
    "$(iqr "$cq1" "$cq3")" "${goal#+}x" "$(met "$goal" $judge)"
}
dry_run="'$add' --dry-run $found_in tree $sets > tool.out"
row "--dry-run, 3 sets" 1.0 both "$dry_run" "$(grep_over tree)"
row "--list (3 sets on the tree)" 1.0 both \
  "'$add' --list with-sets > tool.out" "$(grep_over with-sets)"
row "--remove --dry-run Fire" 1.5 both \
  "'$add' --remove --dry-run with-sets Fire > tool.out" "$(grep_over with-sets)"
row "add 3 sets, then remove them" 2.0 wall \
  "'$add' $found_in copy $sets > tool.out && '$add' --remove copy Fire Frost Lightning > tool.out" \
  "$(grep_over copy) && $(grep_over copy)" "rm -rf copy && cp -r tree copy"
row "--dry-run, a chain of $chain folders" 3.0 wall \
  "'$add' --dry-run $found_in chain $sets > tool.out" "$(grep_over chain)"
row "--dry-run, one 200 MB file more" 1.5 wall \
  "'$add' --dry-run $found_in big $sets > tool.out" "$(grep_over big)"
row "--dry-run, 200 MB read to its end" 1.5 wall \
  "'$add' --dry-run $found_in whole $sets > tool.out" "$(grep_over whole)"
# Within 1.15 of each other, either way: the baseline is the tool itself.
row "--dry-run, fds 0-2 against fd 255" +1.15 wall "$dry_run" "$dry_run" "--hold 255"

# The menu file that the add edits, with one line of 100 MB, and with
# 2,500,000 short lines.
menu="crafting/menus/stock menus.scp"
cp -r tree huge
cp -r tree many
python3 - "huge/$menu" "many/$menu" <<'PY'
import sys
title = b"Blacksmithing\n"
text = open(sys.argv[1], "rb").read()
line = b"// " + b"x" * (100_000_000 - 4) + b"\n"
open(sys.argv[1], "wb").write(text.replace(title, title + line, 1))
lines = b"".join(b"ON=i_kindling Kindling %d\nMAKEITEM=i_kindling\n" % (n % 1000)
                 for n in range(1_250_000))
open(sys.argv[2], "wb").write(text.replace(title, title + lines, 1))
PY
peak_row() {  # label, the tree, then the tool's options
  local size kib ratio
  size=$(stat -c %s "$2/$menu")
  kib=$(python3 "$root/bench/pairs.py" --peak "'$add' ${*:3} $found_in '$2' $sets > /dev/null")
  ratio=$(python3 -c "print('%.2f' % ($kib * 1024 / $size))")
  printf '%-34s %61s %9s %5s %3s\n' "$1" "$((kib / 1024)) MiB peak, a file of $((size / 1000000)) MB" \
    "${ratio}x" 2.5x "$(met 2.5 "$ratio")"
}
peak_row "peak, 100 MB line, --dry-run" huge --dry-run
rm -rf copy && cp -r huge copy
peak_row "peak, 100 MB line, real run" copy
peak_row "peak, 2.5 M lines, --dry-run" many --dry-run
echo "$pairs pairs each, the tool then grep (its output to a file), each started with fds 0-2"
echo "alone; times are medians, each IQR that of the pairs' ratios; add and remove: a fresh copy"
echo "of the tree (untimed) for each pair, against two greps; fd 255: the same dry run started"
echo "with descriptor 255 open, as bash starts it; peaks: the maximum resident set size, as a"
echo "multiple of the menu file"
