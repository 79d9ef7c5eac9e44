#!/bin/sh
# Installs the Debian packages Lumora needs to build, test and run, when
# any is missing; with arguments, those packages instead. Uses sudo when
# not run as root.
set -eu

PACKAGES="${*:-build-essential cmake qt6-base-dev qt6-serialport-dev libgl-dev \
libgeographiclib-dev libqt6sql6-sqlite fonts-liberation libxml2-utils gdal-bin xvfb xauth x11-utils \
openssl iproute2}"
# Node and npm from Debian unless the machine has them already (e.g. from
# NodeSource, whose nodejs carries its own npm).
if [ $# -eq 0 ]; then
    command -v node >/dev/null 2>&1 || PACKAGES="$PACKAGES nodejs"
    command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES npm"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

# The team tests read what Lumora sends with an independent CoT parser,
# the npm package pinned in tests/cot/package-lock.json.
install_cot_checker() {
    [ $# -gt 0 ] && return 0
    cot="$(dirname "$0")/../tests/cot"
    [ -d "$cot/node_modules/@tak-ps/node-cot" ] && return 0
    echo "Installing the CoT checker's npm packages into tests/cot"
    (cd "$cot" && npm ci --no-audit --no-fund --loglevel=error)
}

if [ -z "$missing" ]; then
    install_cot_checker "$@"
    exit 0
fi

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
install_cot_checker "$@"
