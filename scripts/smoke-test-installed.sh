#!/usr/bin/env bash
# Starts an installed copy of the application under Xvfb with an empty home, checks that it
# shows a window titled "Zelbrin App" with the login screen, closes that window as a user
# would, and expects a clean exit.
#   scripts/smoke-test-installed.sh [BUILD_DIR]  installs the build into a staging folder
#                                                (DESTDIR) and tests that copy
#   scripts/smoke-test-installed.sh --system     tests the copy installed on this machine under
#                                                /usr (by the Debian package)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "${1:-}" = --system ]; then
    root=
    prefix=/usr
else
    build_dir=$(realpath "${1:-build}")
    root="$work/root"
    prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
    DESTDIR="$root" cmake --install "$build_dir" >/dev/null
fi
# The settings file goes where GNUInstallDirs puts it, which is where the program looks.
case "$prefix" in
    / | /usr) sysconfdir=/etc ;;
    *) sysconfdir="$prefix/etc" ;;
esac
app="$root$prefix/bin/zelbrin-app"
test -x "$app"
test -f "$root$sysconfdir/zelbrin-app.ini"
test -f "$root$prefix/share/applications/zelbrin-app.desktop"

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
unset XDG_DATA_HOME XDG_CONFIG_HOME QT_QPA_PLATFORM
# Under AddressSanitizer: libxkbcommon-x11 (a system library, not ours) reads past the end of a
# keymap string that Xvfb hands it, inside strndup; and libspeechd's strstr over thousands of
# voices takes minutes when intercepted. Those two interceptors are switched off.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strndup=0:intercept_strstr=0"
export WORK="$work" APP="$app" TOOLS="$PWD/tools"

xvfb-run -a -s "-screen 0 800x900x24" bash -euo pipefail -c '
    "$APP" >"$WORK/app.log" 2>&1 &
    app=$!
    window=
    for _ in $(seq 150); do
        window=$(xdotool search --onlyvisible --name "^Zelbrin App$" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        kill -0 "$app" 2>/dev/null || { echo "smoke: the application exited early"; cat "$WORK/app.log"; exit 1; }
        sleep 0.2
    done
    [ -n "$window" ] || { echo "smoke: no window titled Zelbrin App"; exit 1; }
    sleep 1 # let the first frame settle
    import -window "$window" "$WORK/window.png"
    # The login screen draws its heading and Login button in the brand colour.
    brand=$(convert "$WORK/window.png" -depth 8 txt:- | grep -ci "#16505C" || true)
    [ "$brand" -gt 500 ] || { echo "smoke: the login screen is not showing ($brand brand pixels)"; exit 1; }
    python3 "$TOOLS/close_x11_window.py" "$window"
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app" 2>/dev/null; then echo "smoke: the application did not close"; kill "$app"; exit 1; fi
    wait "$app" || { echo "smoke: the application exited with status $?"; cat "$WORK/app.log"; exit 1; }
    echo "smoke: $APP started, showed the login screen and closed cleanly"
'
