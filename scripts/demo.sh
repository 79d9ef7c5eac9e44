#!/bin/sh
# Lumora with lumora-sim on port 1: a vehicle driving near a hidden
# transmitter. The simulator stops when Lumora exits.
set -eu
build="${1:-build}"
sim="$build/tools/lumora-sim"
program="$build/src/lumora"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Lumora needs a graphical display and none is set (DISPLAY is empty); to run the demo under a virtual display: xvfb-run -a make demo" >&2
    exit 1
fi

"$sim" --port 1 &
sim_pid=$!
# SIGTERM lets the simulator remove its link ~/Vantor/COM1.
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

# Lumora probes the port at start-up: the link must be there first.
tries=0
while [ ! -L "${HOME}/Vantor/COM1" ]; do
    if ! kill -0 "$sim_pid" 2>/dev/null || [ "$tries" -ge 50 ]; then
        echo "lumora-sim did not start; see its message above" >&2
        exit 1
    fi
    sleep 0.1
    tries=$((tries + 1))
done

echo "Demo: press MAN POS (POSITION becomes GPS) and MAN BRG (DF becomes DF); the simulator sends @PLOT every 15 s."
echo "The simulator is port 1: if Lumora says \"COM port not available\", step the COM PORT button under SHOW OPTIONS to 1."
status=0
"$program" || status=$?
exit "$status"
