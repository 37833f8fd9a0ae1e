#!/usr/bin/env bash
# Times a full metal run with weapons (19 weapon and 21 armor blocks, each
# with a copy of its events file) for events files of 0, 1 and 8 MiB, side
# by side with cat writing the same bytes into the same five files, and
# prints the ratios and the tool's own peak memory in each run (GNU time's
# maximum resident set size). The two run in turn, 21 pairs (PAIRS=...),
# each started with descriptors 0-2 alone, as cron starts a program, and
# each ratio is the median of the pairs' ratios, with their interquartile
# range (bench/pairs.py). Needs python3 and GNU time.
#   bench/run.sh            uses build/tinkery, building it when missing
#   TINKERY=path bench/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tinkery=${TINKERY:-$root/build/tinkery}
if [ ! -x "$tinkery" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --target tinkery >/dev/null
fi
[ -x /usr/bin/time ] || { echo "bench: GNU time is missing (apt-get install time)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' 1 Fire 91.2 81.2 71.2 80 60 40 33 120 98.4 1 60 >"$work/answers"
pairs=${PAIRS:-21}
files="item_weapons.scp item_armors.scp item_ores.scp item_ingots.scp item_skillmenu.scp"

peak_kib() {  # the tool's own peak resident memory in one run, in KiB
  python3 "$root/bench/pairs.py" --peak "cd '$1' && '$tinkery' < '$work/answers' > /dev/null"
}

printf '%-8s %12s %12s %8s %13s %10s\n' events tinkery-ms cat-ms ratio ratio-IQR peak-KiB
for mib in 0 1 8; do
  run=$work/run-$mib copy=$work/copy-$mib reference=$work/reference-$mib
  mkdir -p "$run" "$copy" "$reference"
  # LF-terminated event lines, so that the copy has line ends to translate.
  python3 -c "
import sys
line = b'EVENTS=e_fire_glow_and_burn_%08d\n'
data = bytearray()
i = 0
while len(data) < $mib * 1048576:
    data += line % i
    i += 1
sys.stdout.buffer.write(bytes(data[:$mib * 1048576]))
" >"$run/events-armors.ini"
  cp "$run/events-armors.ini" "$run/events-weapons.ini"
  (cd "$run" && "$tinkery" <"$work/answers" >/dev/null)
  for f in $files; do cp "$run/$f" "$reference/$f"; done
  cat_command="cd '$copy'"
  for f in $files; do cat_command+=" && cat '$reference/$f' > $f"; done
  times=$(python3 "$root/bench/pairs.py" --pairs "$pairs" \
    "cd '$run' && '$tinkery' < '$work/answers' > /dev/null" "$cat_command")
  read -r ours plain ratio q1 q3 _ <<<"$times"
  printf '%-8s %12.1f %12.1f %8.2f %13s %10s\n' "${mib} MiB" "$ours" "$plain" "$ratio" \
    "$(printf '%.2f-%.2f' "$q1" "$q3")" "$(peak_kib "$run")"
done
echo "bytes written per run: $(cat "$work"/reference-8/* | wc -c) with 8 MiB events files; $pairs pairs, medians"
