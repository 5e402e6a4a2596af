#!/usr/bin/env bash
# Runs a command inside a throw-away user session: a fresh temporary home and XDG folders, a
# private D-Bus session bus and, unless --no-keyring is given, an unlocked GNOME keyring that
# provides the Secret Service on that bus. The keyring daemon is stopped and the folders removed
# afterwards; the exit status is the command's.
#
#   scripts/with-keyring.sh [--no-keyring] CMD [ARGS...]
#
# The bus activates nothing on its own, so with --no-keyring there really is no secret service.
set -euo pipefail

if [ "${1:-}" = "__inside-session" ]; then
    # Second stage, run by dbus-run-session on the private bus.
    shift
    with_keyring=$1
    shift
    keyring_pid=
    stop_keyring() {
        if [ -n "$keyring_pid" ]; then
            kill "$keyring_pid" 2>/dev/null || true
            wait "$keyring_pid" 2>/dev/null || true
        fi
    }
    trap stop_keyring EXIT
    trap 'exit 143' TERM INT HUP
    if [ "$with_keyring" = 1 ]; then
        # A generated password: with an empty one the keyring would be kept unencrypted on disk.
        password=$(head -c 24 /dev/urandom | base64)
        printf '%s' "$password" |
            gnome-keyring-daemon --foreground --unlock --components=secrets \
                --control-directory="$XDG_RUNTIME_DIR/keyring" \
                >"$XDG_RUNTIME_DIR/keyring.env" 2>"$XDG_RUNTIME_DIR/keyring.log" &
        keyring_pid=$!
        # Ready once it owns the Secret Service name on the bus (at most 10 s).
        ready=0
        for _ in $(seq 1 100); do
            if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
                org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
                grep -q 'boolean true'; then
                ready=1
                break
            fi
            kill -0 "$keyring_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ "$ready" != 1 ]; then
            echo "with-keyring: gnome-keyring-daemon did not start:" >&2
            cat "$XDG_RUNTIME_DIR/keyring.log" >&2
            exit 1
        fi
        export GNOME_KEYRING_CONTROL="$XDG_RUNTIME_DIR/keyring"
        # Whatever else the daemon announces (it prints nothing in the foreground today).
        while IFS='=' read -r name value; do
            case "$name" in
            GNOME_KEYRING_CONTROL | SSH_AUTH_SOCK | GPG_AGENT_INFO) export "$name=$value" ;;
            esac
        done <"$XDG_RUNTIME_DIR/keyring.env"
    fi
    status=0
    "$@" || status=$?
    exit "$status"
fi

with_keyring=1
if [ "${1:-}" = "--no-keyring" ]; then
    with_keyring=0
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--no-keyring] CMD [ARGS...]" >&2
    exit 2
fi
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with-keyring: $tool is missing; run scripts/setup.sh" >&2
        exit 1
    fi
done

session=$(mktemp -d "${TMPDIR:-/tmp}/zelbrin-session.XXXXXX")
cleanup() { rm -rf "$session"; }
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
mkdir -p "$session/home" "$session/data" "$session/config" "$session/runtime" "$session/services"
chmod 0700 "$session/runtime"

cat >"$session/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$session/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$session/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

status=0
env -u GNOME_KEYRING_CONTROL -u SSH_AUTH_SOCK -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$session/home" XDG_DATA_HOME="$session/data" XDG_CONFIG_HOME="$session/config" \
    XDG_RUNTIME_DIR="$session/runtime" \
    dbus-run-session --config-file="$session/bus.conf" -- \
    bash "$0" __inside-session "$with_keyring" "$@" || status=$?
exit "$status"
