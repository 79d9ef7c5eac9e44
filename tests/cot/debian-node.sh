#!/bin/sh
# Runs the CoT checker under Debian 12's own Node (nodejs 18 from the
# Debian archive), on a machine whose node comes from elsewhere: the
# packages are downloaded (not installed) into a temporary folder and
# unpacked there. Debian's node loads some of its built-in modules from
# /usr/share/nodejs, so it runs in a user and mount namespace of its own
# with the unpacked /usr/share laid over the machine's.
#   sh tests/cot/debian-node.sh [check.mjs arguments]
# Without arguments it reads a two-point line made by node-cot back in.
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
# Debian's own release of nodejs, whatever another archive offers.
version="$(apt-cache madison nodejs | awk -F'|' '$3 ~ /debian/ { gsub(/ /, "", $2); print $2; exit }')"
[ -n "$version" ] || { echo "no nodejs in the Debian archive (apt-get update?)" >&2; exit 1; }
apt-get download -qq "nodejs=$version" "libnode108=$version" node-acorn node-cjs-module-lexer node-undici \
    node-busboy node-xtend 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2 || true
for deb in *.deb; do
    dpkg -x "$deb" root
done
node="$work/root/usr/bin/node"
export LD_LIBRARY_PATH="$work/root/usr/lib/x86_64-linux-gnu"
run() {
    unshare -rm sh -c 'mount -t overlay overlay -o lowerdir="$0"/root/usr/share:/usr/share /usr/share &&
        exec "$0"/root/usr/bin/node "$@"' "$work" "$@"
}
echo "node $(run --version) from $(ls nodejs_*.deb)"
if [ $# -gt 0 ]; then
    run "$here/check.mjs" "$@"
else
    run "$here/check.mjs" line 34.4 -119.8 34.5 -119.7 KRAKEN >line.xml
    run "$here/check.mjs" parse line.xml
fi
