#!/usr/bin/env bash
# Sets up, builds and runs the whole road on this machine: the reference service on
# 127.0.0.1:8000 (the address the application's default settings point at), with a demo account
# made on first run, and the application. The service stops when the application closes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

service=build/tools/reference_service/zelbrin-reference-service
data="${XDG_DATA_HOME:-$HOME/.local/share}/zelbrin-reference-service"
account="$data/demo-account"
port=8000

# The demo account's password is generated once and kept beside the service's accounts,
# readable by this user only.
mkdir -p "$data"
chmod 700 "$data"
if [ ! -s "$account" ]; then
    (
        umask 077
        email="demo@zelbrin.example"
        password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=' | head -c 20)
        printf '%s' "$password" | "$service" --data "$data" add-account "$email" >/dev/null
        printf '%s\n%s\n' "$email" "$password" >"$account"
    )
fi
email=$(sed -n 1p "$account")
password=$(sed -n 2p "$account")

if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "run: port $port is already in use; stop what listens there first" >&2
    exit 1
fi
"$service" --data "$data" --port "$port" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$service_pid" 2>/dev/null || { echo "run: the reference service did not start" >&2; exit 1; }
    sleep 0.1
done

cat <<INFO

  Reference service: http://127.0.0.1:$port
  Sign in with   e-mail:   $email
                 password: $password
  Then choose a model, choose a folder, and copy a photo from samples/ into it.

INFO
build/src/zelbrin-app
