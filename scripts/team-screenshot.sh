#!/bin/sh
# The picture of a team hunt for the README (docs/team-hunt.png): Lumora as
# station VAN1 beside three other stations (tests/team_station, the real
# network layer) on the TAK mesh, all inside a network namespace of their
# own, under a virtual X display. Usage: sh scripts/team-screenshot.sh BUILD_DIR
set -eu

build="${1:-build}"
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
if [ -z "${LUMORA_IN_NETNS:-}" ]; then
    exec unshare -rn env LUMORA_IN_NETNS=1 sh "$0" "$build"
fi
ip link set lo up
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo

program="$build/src/lumora"
station="$build/tests/team_station"
out="$root/docs"
[ -x "$program" ] && [ -x "$station" ] || { echo "Build lumora and team_station first" >&2; exit 1; }

tmp=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids="$pids $!"
i=0
while [ ! -s "$tmp/display" ]; do i=$((i + 1)); [ "$i" -le 100 ] || exit 1; sleep 0.1; done
DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM 2>/dev/null || true

home="$tmp/home"
mkdir -p "$home/Vantor" "$tmp/runtime"
chmod 700 "$tmp/runtime"
HOME="$home" XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=xcb "$program" --station VAN1 --team \
    >"$tmp/lumora.log" 2>&1 &
pids="$pids $!"
map=$(timeout 30 xdotool search --sync --onlyvisible --name '^Lumora Map$' | head -n 1)

# Three stations drive arcs round a transmitter at 34.50 N 119.62 W and
# take a bearing every second (here every 0.3 s).
python3 - "$station" <<'PY' &
import math, subprocess, sys, time
tx_lat, tx_lon = 34.500, -119.620
coslat = math.cos(math.radians(tx_lat))
stations = []
for name, start in (("VAN2", 20), ("VAN3", 140), ("VAN4", 260)):
    p = subprocess.Popen([sys.argv[1], name, "239.2.3.1", "6969"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    stations.append((p, start))
time.sleep(1)
for i in range(14):
    for k, (p, start) in enumerate(stations):
        a = math.radians(start + 5 * i)
        r = 6000 + 800 * k
        lat = tx_lat + r * math.cos(a) / 111200
        lon = tx_lon + r * math.sin(a) / (111200 * coslat)
        north = (tx_lat - lat) * 111200
        east = (tx_lon - lon) * 111200 * coslat
        b = round(math.degrees(math.atan2(east, north)) + 3 * math.sin(i * 1.3 + k)) % 360
        p.stdin.write(("pos %.5f %.5f\ntake %.5f %.5f %d\n" % (lat, lon, lat, lon, b)).encode())
        p.stdin.flush()
    time.sleep(0.3)
time.sleep(600)
PY
pids="$pids $!"
sleep 12
mkdir -p "$out"
import -window "$map" -strip "$out/team-hunt.png"
echo "Wrote $out/team-hunt.png"
