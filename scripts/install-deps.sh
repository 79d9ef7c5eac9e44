#!/bin/sh
# Installs the Debian packages Lumora needs to build, test and run, when
# any is missing; with arguments, those packages instead. Uses sudo when
# not run as root.
set -eu

PACKAGES="${*:-build-essential cmake qt6-base-dev qt6-serialport-dev libgl-dev \
libgeographiclib-dev libqt6sql6-sqlite fonts-liberation libxml2-utils gdal-bin xvfb xauth x11-utils}"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "Lumora needs these packages and cannot install them without root or sudo:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
