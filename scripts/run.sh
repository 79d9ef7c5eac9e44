#!/bin/sh
# Starts Lumora, or says in one line how to when there is no display.
set -eu
program="$1"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Lumora needs a graphical display and none is set (DISPLAY is empty); to run it under a virtual display: xvfb-run -a make run" >&2
    exit 1
fi
exec "$program"
