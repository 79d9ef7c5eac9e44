#!/bin/sh
# Starts Lumora, or says in one line how to when there is no display.
set -eu
program="$1"
hint="to run it under a virtual display: xvfb-run -a make run"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Lumora needs a graphical display and none is set (DISPLAY is empty); $hint" >&2
    exit 1
fi
if [ -n "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] \
    && command -v xdpyinfo >/dev/null 2>&1 && ! xdpyinfo >/dev/null 2>&1; then
    echo "Lumora cannot reach the display $DISPLAY; $hint" >&2
    exit 1
fi
exec "$program"
