#!/usr/bin/env bash
# Runs a command against a private speech server whose sound goes to a file instead of a
# sound card, so tests can hear what was spoken.
#
#   scripts/with-speech.sh CMD...              speech-dispatcher with espeak-ng; the raw audio
#                                              (22050 Hz, signed 16-bit little-endian, mono) is
#                                              appended to the file named by ZELBRIN_TEST_TTS_RAW
#   scripts/with-speech.sh --no-speech CMD...  no speech server at all, and none can be spawned
#
# ZELBRIN_TEST_SPEECH tells the command which of the two it runs under ("file" or "none").
#
# Everything lives in a temporary folder used as HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR;
# the server is stopped and the folder removed on exit. The exit status is the command's.
set -euo pipefail

mode="file"
if [ "${1:-}" = "--no-speech" ]; then
    mode="none"
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--no-speech] CMD..." >&2
    exit 2
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelbrin-speech.XXXXXX")
chmod 700 "$tmp"
server_pid=
child_pid=

# shellcheck disable=SC2317 # called by the traps
cleanup() {
    local pid
    for pid in $server_pid $(cat "$tmp"/runtime/speech-dispatcher/pid/*.pid 2>/dev/null || true); do
        kill "$pid" 2>/dev/null || true
        # A test may have frozen the server with SIGSTOP; a stopped process ignores TERM.
        kill -CONT "$pid" 2>/dev/null || true
    done
    # Give the server a moment to stop its output modules before the folder goes.
    for _ in $(seq 50); do
        local alive=
        for pid in $server_pid; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ -z "$alive" ] && break
        sleep 0.1
    done
    rm -rf "$tmp"
}
# The command runs in the background so that a signal (a test timeout) is handled at once:
# the command is stopped too, and nothing is left behind.
# shellcheck disable=SC2317
on_signal() {
    [ -n "$child_pid" ] && kill "$child_pid" 2>/dev/null
    exit "$1"
}
trap cleanup EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

run() {
    set +e
    "$@" &
    child_pid=$!
    wait "$child_pid"
    local status=$?
    child_pid=
    set -e
    return "$status"
}

export HOME="$tmp/home"
export XDG_CONFIG_HOME="$tmp/config"
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
# libspeechd reads the voice list (thousands of espeak-ng voices) with repeated strstr() calls;
# AddressSanitizer's strstr check measures the whole rest of the reply on every call, which
# turns creating a speech engine into minutes. That check is of no use on that library.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strstr=0"
# No desktop sound server may catch the output instead of the file.
unset PULSE_SERVER PULSE_RUNTIME_PATH SPEECHD_ADDRESS

conf="$XDG_CONFIG_HOME/speech-dispatcher"
mkdir -p "$conf/modules"

export ZELBRIN_TEST_SPEECH="$mode"
if [ "$mode" = none ]; then
    # A configuration that refuses to start: libspeechd's autospawn finds no server.
    printf 'DisableAutoSpawn\n' >"$conf/speechd.conf"
    status=0
    run "$@" || status=$?
    exit "$status"
fi

raw="$tmp/tts.raw"
: >"$raw"
export ZELBRIN_TEST_TTS_RAW="$raw"

if [ -f /etc/speech-dispatcher/modules/espeak-ng.conf ]; then
    cp /etc/speech-dispatcher/modules/espeak-ng.conf "$conf/modules/"
fi
cat >"$conf/speechd.conf" <<CONF
LogLevel 2
LogDir "$tmp/log"
DefaultVolume 100
DefaultRate 0
DefaultPitch 0
DefaultLanguage "en"
AudioOutputMethod "alsa"
AudioALSADevice "file:FILE=$raw,FORMAT=raw"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
CONF
mkdir -p "$tmp/log"

# Started here rather than autospawned so that its process is known and stopped at the end.
speech-dispatcher --run-single --timeout 0 --config-dir "$conf" \
    --pid-file "$tmp/speechd.pid" >"$tmp/log/server.out" 2>&1 &
server_pid=$!
socket="$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"
for _ in $(seq 100); do
    [ -S "$socket" ] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
        echo "with-speech: speech-dispatcher did not start:" >&2
        cat "$tmp/log/server.out" "$tmp"/log/*.log >&2 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done
if [ ! -S "$socket" ]; then
    echo "with-speech: speech-dispatcher opened no socket at $socket" >&2
    exit 1
fi

status=0
run "$@" || status=$?
exit "$status"
