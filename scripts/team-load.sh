#!/bin/sh
# The whole program under a team's load, as a user would try it: Lumora under
# Xvfb with its map open, in a network namespace of its own with multicast on
# lo, while 20 stations send CoT bearings to the mesh group: the first
# SIM_SECONDS of a hunt fast (RATE bearings a second), then 20 a second. Prints
# Lumora's share of a core over MEASURE seconds of the steady part.
# Usage: sh scripts/team-load.sh BUILD_DIR [SIM_SECONDS [RATE [MEASURE]]]
#   e.g. sh scripts/team-load.sh build 7200 2000 30   (144,000 bearings)
set -eu
build=$(cd "${1:-build}" && pwd)
sim=${2:-1800}
rate=${3:-2000}
measure=${4:-30}
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool python3 unshare ip; do
    command -v "$tool" >/dev/null 2>&1 || { echo "team-load: $tool is missing" >&2; exit 1; }
done
if [ "${TEAM_LOAD_INSIDE:-}" != 1 ]; then
    TEAM_LOAD_INSIDE=1 exec unshare -rn sh "$0" "$build" "$sim" "$rate" "$measure"
fi
ip link set lo up
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo
tmp=$(mktemp -d)
mkdir -p "$tmp/home/Vantor" "$tmp/runtime"
chmod 700 "$tmp/runtime"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
while [ ! -s "$tmp/display" ]; do sleep 0.1; done
export DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"
HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" "$build/src/lumora" --station HOME --team >"$tmp/lumora.log" 2>&1 &
app=$!
sleep 3
xdotool key Return || true # the box that says there is no serial port
python3 "$here/team_load_sender.py" "$sim" $((measure + 40)) "$rate" >"$tmp/send.log" &
sender=$!
while ! grep -q STEADY "$tmp/send.log"; do sleep 1; done
sleep 20 # the bearings sent fast are taken in
threads() { # tid name ticks, one line per thread
    for t in /proc/"$app"/task/*; do
        echo "${t##*/} $(tr ' ' _ <"$t/comm") $(sed 's/.*) //' "$t/stat" | awk '{print $12 + $13}')"
    done
}
a=$(awk '{print $14 + $15}' "/proc/$app/stat")
threads >"$tmp/threads.0"
t0=$(date +%s.%N)
sleep "$measure"
b=$(awk '{print $14 + $15}' "/proc/$app/stat")
threads >"$tmp/threads.1"
t1=$(date +%s.%N)
ticks=$(getconf CLK_TCK)
share=$(awk -v a="$a" -v b="$b" -v k="$ticks" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.1f", (b - a) / k / (t1 - t0) * 100 }')
echo "Lumora: $share % of a core over $measure s," \
    "$(grep -c '<Placemark' "$tmp/home/Vantor/Current_Hunt.kml") placemarks in the hunt"
# Each thread's share, busiest first (threads of the same name summed).
awk -v k="$ticks" -v s="$(awk -v t0="$t0" -v t1="$t1" 'BEGIN { print t1 - t0 }')" '
    FNR == NR { before[$1] = $3; next }
    { used[$2] += $3 - before[$1] }
    END { for (n in used) if (used[n] > 0) printf "  %-16s %5.1f %%\n", n, used[n] / k / s * 100 }
' "$tmp/threads.0" "$tmp/threads.1" | sort -k2 -rn
kill "$sender" "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
rm -rf "$tmp"
