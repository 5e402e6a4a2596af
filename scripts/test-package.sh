#!/usr/bin/env bash
# Makes the Debian package from a built folder (configured with -DCMAKE_INSTALL_PREFIX=/usr),
# installs it into this machine with apt (dependencies resolved), smoke-tests the installed
# program, /usr/bin/zelbrin-app, and purges the package again. Installing needs root or sudo.
#   scripts/test-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
if [ "$prefix" != /usr ]; then
    echo "package: $build_dir is configured for $prefix; the package needs -DCMAKE_INSTALL_PREFIX=/usr" >&2
    exit 1
fi
# The test purges what it installed, settings file included: never do that to a real installation.
status=$(dpkg-query -W -f='${Status}' zelbrin-app 2>/dev/null || true)
if [ -n "$status" ] && [ "${status##* }" != not-installed ]; then
    echo "package: a zelbrin-app package is already installed here; remove it first" \
        "(sudo apt-get purge zelbrin-app)" >&2
    exit 1
fi

out="$build_dir/packages"
rm -rf "$out"
log=$(mktemp)
purge() {
    "${as_root[@]}" dpkg --purge zelbrin-app >>"$log" 2>&1 || true
}
trap 'purge; rm -f "$log"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$out" >"$log" 2>&1 ||
    { cat "$log"; exit 1; }
deb=$(echo "$out"/zelbrin-app_*.deb)
dpkg-deb -f "$deb" Package Version Depends Recommends | sed 's/^/package: /'
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zelbrin-app ./etc/zelbrin-app.ini ./usr/share/applications/zelbrin-app.desktop \
    ./usr/share/doc/zelbrin-app/copyright; do
    grep -q " $path\$" <<<"$contents" || { echo "package: $path is missing"; exit 1; }
done
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles)" = /etc/zelbrin-app.ini ] ||
    { echo "package: /etc/zelbrin-app.ini is not a conffile"; exit 1; }

# Recommends are left out: setup.sh has already installed them, and the test must not download.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$deb" >>"$log" 2>&1 || { cat "$log"; exit 1; }
[ "$(dpkg-query -S /usr/bin/zelbrin-app)" = "zelbrin-app: /usr/bin/zelbrin-app" ] ||
    { echo "package: /usr/bin/zelbrin-app does not come from the package"; exit 1; }

scripts/smoke-test-installed.sh --system

purge
if [ -e /usr/bin/zelbrin-app ] || [ -e /etc/zelbrin-app.ini ]; then
    echo "package: purging left files behind"
    exit 1
fi
echo "package: $(basename "$deb") built, installed, smoke-tested and purged"
