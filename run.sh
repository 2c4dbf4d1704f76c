#!/usr/bin/env bash
# Installs what is missing, builds, starts our ranking server on loopback (unless one already
# answers there) and runs the game against it. Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build

server=build/server/pawsdrop-server
port=8443
server_pid=""
if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  "$server" --host 127.0.0.1 --port "$port" &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
fi
build/pawsdrop --server-url "https://127.0.0.1:$port/" --ca-file "$("$server" --print-ca)" "$@"
