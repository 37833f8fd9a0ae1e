#!/usr/bin/env bash
# Times tinkery-add --dry-run --diff of three sets (Fire and Frost, metal with
# weapons, and Lightning, wood) on a stock-sized scripts tree: 800 files,
# about 24 MB, 700,000 lines and 44,000 sections, with a table script whose
# [RESOURCES] list loads them all. In the same run it times grep -rc '^\['
# over the same tree, and prints the ratio and both peak memories (GNU
# time's maximum resident set size), then the time of a real run on a fresh
# copy of the tree. Needs hyperfine and GNU time.
#   bench/add.sh            uses build/tinkery and build/tinkery-add, building them when missing
#   FILES=1600 bench/add.sh a tree of another size
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tinkery=${TINKERY:-$root/build/tinkery}
add=${TINKERY_ADD:-$root/build/tinkery-add}
files=${FILES:-800}
if [ ! -x "$tinkery" ] || [ ! -x "$add" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --target tinkery tinkery-add >/dev/null
fi
command -v hyperfine >/dev/null || { echo "bench: hyperfine is missing (apt-get install hyperfine)"; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: GNU time is missing (apt-get install time)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The tree: item, character and crafting files in folders, a few stock menus
# and region types among them, some files with CR LF line ends.
python3 - "$files" <<'PY'
import os, sys
files = int(sys.argv[1])
folders = ["items/weapons", "items/armor", "items/misc", "npcs", "crafting", "spells", "misc"]
table = ["// The table of the script files the server loads.", "[RESOURCES]"]
for folder in folders:
    os.makedirs("tree/" + folder, exist_ok=True)
    table.append(folder + "/")
table += ["regions/regiontypes.scp", "crafting/menus/stock menus.scp", "[EOF]", ""]
os.makedirs("tree/regions", exist_ok=True)
os.makedirs("tree/crafting/menus", exist_ok=True)
open("tree/spheretables.scp", "w").write("\n".join(table))
keys = ["ID=i_gold_{n}", "NAME=a generated thing of the timing tree, number {n}", "TYPE=t_normal // a plain item, of no use but its value", "WEIGHT=2 // in stones, as the stock items",
        "VALUE=120,240 // bought for the first, sold for the second", "CATEGORY=Provisions - Generated Items For Timing", "SUBSECTION=Generated Section Number {s} Of This File",
        "DESCRIPTION=A generated item, number {n}, that stands in for a stock item", "SKILLMAKE=BLACKSMITHING 45.0",
        "RESOURCES=4 i_ingot_iron", "ON=@CREATE", "COLOR=0", "HITPOINTS=30"]
n = 0
for f in range(files):
    end = "\r\n" if f % 5 == 0 else "\n"
    lines = ["// Generated script file %d" % f]
    for s in range(55):
        n += 1
        lines.append("[ITEMDEF i_generated_%d]" % n)
        lines.append("DEFNAME=i_generated_%d" % n)
        lines += [k.format(n=n, s=s) for k in keys]
        lines.append("")
    lines.append("[EOF]")
    folder = folders[f % len(folders)]
    open("tree/%s/generated_%04d.scp" % (folder, f), "w", newline="").write(end.join(lines) + end)
open("tree/crafting/menus/stock menus.scp", "w").write("""[SKILLMENU sm_blacksmith]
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
""")
open("tree/regions/regiontypes.scp", "w").write(
    "[REGIONTYPE r_default_rock t_rock]\nRESOURCES=10.0 mr_nothing\n\n"
    "[REGIONTYPE r_default_tree t_tree]\nRESOURCES=10.0 mr_logs\n\n[EOF]\n")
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

found_in="--found-in metal:r_default_rock=2.0 --found-in wood:r_default_tree=1.0"
ours="'$add' --dry-run --diff $found_in tree fire frost lightning > /dev/null"
plain="grep -rc '^\[' tree > /dev/null"
sh -c "$ours"  # a run that fails stops the bench here
hyperfine --style none --warmup 3 --min-runs 20 --export-json times.json "$ours" "$plain" >/dev/null
read -r mean_ours mean_plain < <(python3 -c "
import json
r = json.load(open('times.json'))['results']
print(r[0]['mean'] * 1000, r[1]['mean'] * 1000)")
peak() { /usr/bin/time -f %M -o peak sh -c "$1"; cat peak; }
printf '%-38s %10s %12s\n' command mean-ms peak-KiB
printf '%-38s %10.1f %12s\n' "tinkery-add --dry-run --diff (3 sets)" "$mean_ours" "$(peak "$ours")"
printf '%-38s %10.1f %12s\n' "grep -rc '^\\['" "$mean_plain" "$(peak "$plain")"
echo "ratio: $(python3 -c "print(round($mean_ours / $mean_plain, 2))") (target: at most 2)"

# A real run on a fresh copy of the tree each time: the lock, the
# temporaries, their syncs, the journal and the renames.
real="'$add' $found_in copy fire frost lightning > /dev/null"
hyperfine --style none --prepare "rm -rf copy && cp -r tree copy" --runs 10 \
  --export-json real.json "$real" >/dev/null
printf '%-38s %10.1f\n' "tinkery-add, a real run (3 sets)" \
  "$(python3 -c "import json; print(json.load(open('real.json'))['results'][0]['mean'] * 1000)")"
