#!/usr/bin/env bash
# Installs everything that building, running and testing the application need, on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    # build
    cmake ninja-build g++ clang clang-format pkg-config libgl-dev libxkbcommon-dev
    qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev qtkeychain-qt6-dev
    qt6-speech-dev qt6-declarative-dev
    # the Debian package: dependencies from dpkg-shlibdeps, which CPack finds with file
    dpkg-dev file
    # the Windows branches compiled for Windows (scripts/check-windows-syntax.sh)
    g++-mingw-w64-x86-64-posix
    # reference service (tools/reference_service)
    libcpp-httplib-dev libsodium-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
    nlohmann-json3-dev
    # run
    libsecret-1-0 qt6-image-formats-plugins qt6-speech-speechd-plugin libqt6sql6-sqlite
    speech-dispatcher speech-dispatcher-espeak-ng
    # test: private session bus with a keyring, virtual display and screenshots; poppler's
    # pdftotext, pdfinfo and pdftoppm read the exported PDF report
    dbus dbus-bin gnome-keyring xvfb xauth imagemagick xdotool poppler-utils
    # benchmarks: peer tools and libraries, and the peak-memory meter
    curl time python3-pil inotify-tools python3-watchdog libsimdjson-dev
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: these Debian packages are missing: ${missing[*]}" >&2
        echo "setup: run this script as root (for example: sudo $0), or install them with" >&2
        echo "       sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Font Awesome, pinned by package-lock.json; only fetched when the pinned copy is absent.
installed=$(node -p "require('./node_modules/@fortawesome/fontawesome-free/package.json').version" \
    2>/dev/null || true)
if [ "$installed" != "6.7.2" ] || [ ! -f node_modules/@fortawesome/fontawesome-free/webfonts/fa-solid-900.ttf ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi
echo "setup: done"
