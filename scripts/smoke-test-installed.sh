#!/usr/bin/env bash
# Installs the application from a build folder into a temporary prefix, starts the installed
# binary under Xvfb with an empty home, checks that it shows a window titled "Zelbrin App" with
# the login screen, closes that window as a user would, and expects a clean exit.
#   scripts/smoke-test-installed.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/zelbrin-app"
test -f "$work/prefix/etc/zelbrin-app.ini"
test -f "$work/prefix/share/applications/zelbrin-app.desktop"

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
unset XDG_DATA_HOME XDG_CONFIG_HOME QT_QPA_PLATFORM
# Under AddressSanitizer: libxkbcommon-x11 (a system library, not ours) reads past the end of a
# keymap string that Xvfb hands it, inside strndup; and libspeechd's strstr over thousands of
# voices takes minutes when intercepted. Those two interceptors are switched off.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strndup=0:intercept_strstr=0"
export WORK="$work" TOOLS="$PWD/tools"

xvfb-run -a -s "-screen 0 800x900x24" bash -euo pipefail -c '
    "$WORK/prefix/bin/zelbrin-app" >"$WORK/app.log" 2>&1 &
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
    echo "smoke: installed application started, showed the login screen and closed cleanly"
'
