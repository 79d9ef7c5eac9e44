#!/bin/sh
# Screenshots of the main window, the options window and the map window
# during a simulated hunt for the README (docs/main-window.png,
# docs/main-window-hunt.png, docs/options-window.png, docs/map-window.png), taken under a virtual X
# display. Run by `make screenshots`; usage: sh scripts/screenshots.sh BUILD_DIR
set -eu

build="${1:-build}"
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(cd "$build" 2>/dev/null && pwd)/src/lumora
out="$root/docs"

if [ ! -x "$program" ]; then
    echo "No Lumora program at $build/src/lumora: build it first (make build)" >&2
    exit 1
fi
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is missing: install the Debian package xvfb (make deps does)" >&2
    exit 1
fi
if ! command -v python3 >/dev/null 2>&1; then
    echo "python3 is missing: it makes the pseudo-terminal that stands in for the serial port" >&2
    exit 1
fi

# xdotool clicks and finds the windows, ImageMagick's import captures them.
sh "$root/scripts/install-deps.sh" xdotool imagemagick

tmp=$(mktemp -d)
xvfb_pid=""
pty_pid=""
app_pid=""
cleanup() {
    for pid in $app_pid $pty_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $app_pid $pty_pid $xvfb_pid; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Waits up to about 10 s for a file to have content.
wait_for_file() {
    i=0
    while [ ! -s "$1" ]; do
        i=$((i + 1))
        [ "$i" -le 100 ] || return 1
        sleep 0.1
    done
}

# Xvfb picks a free display itself and writes its number when ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! wait_for_file "$tmp/display"; then
    echo "Xvfb did not start; it said:" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
fi
DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM 2>/dev/null || true

# A fresh home: default settings, and the user's own files stay untouched.
# COM1 leads to a pseudo-terminal, so the port opens and no warning box
# covers the window.
home="$tmp/home"
mkdir -p "$home/Vantor" "$tmp/runtime"
chmod 700 "$tmp/runtime"
# Once $tmp/go exists, the far end of the line drives round a transmitter
# as a GPS and a direction finder would, five times faster than life, with
# an @PLOT every two seconds, then holds the line open.
python3 -c 'import math, os, pty, sys, time
m, s = pty.openpty()
print(os.ttyname(s), flush=True)
go = sys.argv[1]
while not os.path.exists(go):
    time.sleep(0.1)
def send(text):
    os.write(m, text.encode("ascii"))
def nmea(body):
    sum = 0
    for c in body:
        sum ^= ord(c)
    send("$%s*%02X\r\n" % (body, sum))
def dm(value, width):
    a = abs(value)
    d = int(a)
    return "%0*d%06.3f" % (width, d, (a - d) * 60)
tx_lat, tx_lon = 34.500, -119.620
coslat = math.cos(math.radians(tx_lat))
steps = 200
for i in range(steps):
    # An arc round the transmitter, 5 to 7 km out.
    a = math.radians(200 + 150 * i / steps)
    r = 6000 + 1000 * math.sin(i / 15.0)
    lat = tx_lat + r * math.cos(a) / 111200
    lon = tx_lon + r * math.sin(a) / (111200 * coslat)
    course = (math.degrees(a) + 90) % 360
    north = (tx_lat - lat) * 111200
    east = (tx_lon - lon) * 111200 * coslat
    bearing = math.degrees(math.atan2(east, north)) % 360
    relative = (bearing - course + 4 * math.sin(i * 1.7)) % 360
    t = 90000 + i
    hms = "%02d%02d%02d" % (t // 10000, t // 100 % 100, t % 100)
    nmea("GPRMC,%s,A,%s,N,%s,W,25.0,%05.1f,070326,," % (hms, dm(lat, 2), dm(lon, 3), course))
    send("%%%03d\r\n" % round(relative))
    if i % 10 == 9:
        send("@PLOT\r\n")
    time.sleep(0.2)
time.sleep(600)' "$tmp/go" >"$tmp/pty" &
pty_pid=$!
if ! wait_for_file "$tmp/pty"; then
    echo "No pseudo-terminal could be made for the serial port" >&2
    exit 1
fi
ln -s "$(head -n 1 "$tmp/pty")" "$home/Vantor/COM1"

HOME="$home" XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=xcb "$program" >"$tmp/lumora.log" 2>&1 &
app_pid=$!

# Prints the id of the visible window titled like $2, waiting up to $1 s.
find_window() {
    id=$(timeout "$1" xdotool search --sync --onlyvisible --name "$2" | head -n 1) || true
    if [ -z "$id" ]; then
        echo "The window $2 did not appear; Lumora said:" >&2
        cat "$tmp/lumora.log" >&2
        exit 1
    fi
    echo "$id"
}

main=$(find_window 30 '^Lumora [0-9]') || exit 1
# Time for the first paint.
sleep 1

mkdir -p "$out"
# -strip leaves out the capture time, so an unchanged window gives the same file.
import -window "$main" -strip "$out/main-window.png"

# SHOW OPTIONS: the CONTROL frame stands at (792, 8), the button at (8, 16)
# in it, 97 x 33 pixels.
xdotool mousemove --window "$main" 848 40 click 1
options=$(find_window 10 '^Lumora Options$') || exit 1
sleep 1
import -window "$options" -strip "$out/options-window.png"

# Sources on the instruments and 5-mile lines (RANGE once: 10 MI), then
# the hunt runs for about 40 s. POSIT SOURCE and DF SOURCE stand at (8, 24)
# in frames at (8, 8) and (488, 8); RANGE at (8, 16) in the frame at (632, 8).
touch "$tmp/go"
sleep 1.5
xdotool mousemove --window "$main" 36 56 click 1
sleep 0.5
xdotool mousemove --window "$main" 516 56 click 1
sleep 0.5
xdotool mousemove --window "$main" 672 40 click 1
sleep 40
# The main window during the hunt: the fix in the identification label.
import -window "$main" -strip "$out/main-window-hunt.png"
# A click on the fix label brings the map to the front.
xdotool mousemove --window "$main" 300 120 click 1
map=$(find_window 10 '^Lumora Map$') || exit 1
sleep 1
import -window "$map" -strip "$out/map-window.png"

echo "Wrote $out/main-window.png, $out/main-window-hunt.png, $out/options-window.png and $out/map-window.png"
