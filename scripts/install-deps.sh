#!/bin/sh
# Installs the Debian packages Lumora needs to build, test and run, when
# any is missing; with arguments, those packages instead. Uses sudo when
# not run as root. Without arguments it also installs the team tests' CoT
# checker from npm.
set -eu

PACKAGES="${*:-build-essential cmake qt6-base-dev qt6-serialport-dev libgl-dev \
libgeographiclib-dev libqt6sql6-sqlite fonts-liberation libxml2-utils gdal-bin xvfb xauth x11-utils \
gpsd gpsd-clients openssl iproute2}"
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
# The tests run gpsd themselves, as an ordinary process on a port of their
# own: installing it must not start (or enable) the system's daemon, so
# service starts are refused while the packages go in, unless the machine
# already refuses them.
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
fi
status=0
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing || status=$?
[ -n "$own_policy" ] && $SUDO rm -f "$policy"
case " $missing " in
*" gpsd "*)
    # Debian enables gpsd's socket for the next boot; the hunt set-up in the
    # README says how to turn it on when it is wanted.
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
        $SUDO systemctl disable --now gpsd.socket gpsd.service >/dev/null 2>&1 || true
    fi
    ;;
esac
[ "$status" -eq 0 ] || exit "$status"
install_cot_checker "$@"
