#!/usr/bin/env bash
# Set up, build and start the game from its base folder (build/bin).
# Unless ZORVEX_SCORE_SERVER names a score server, a local one is started
# for this run on a free port of 127.0.0.1, keeping its scores under the
# user's data folder, and stopped when the game ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZC_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
cd build/bin
if [ -n "${ZORVEX_SCORE_SERVER:-}" ]; then
  exec ./ZorvexC
fi

data="${XDG_DATA_HOME:-}"
[[ "$data" == /* ]] || data="$HOME/.local/share"
mkdir -p "$data/zorvexc"
address=$(mktemp)
./zorvex-scored --listen 127.0.0.1:0 --db "sqlite:$data/zorvexc/scores.sqlite" \
  >"$address" 2>"$data/zorvexc/score-server.log" &
server=$!
stop_server() {
  kill -TERM "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$address"
}
trap stop_server EXIT
trap 'exit 130' INT TERM HUP

# The server prints the address it listens on once it is ready.
for _ in $(seq 100); do
  [ -s "$address" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -s "$address" ]; then
  ZORVEX_SCORE_SERVER=$(head -n1 "$address")
  export ZORVEX_SCORE_SERVER
else
  echo "The local score server did not start (see $data/zorvexc/score-server.log);" \
    "the score pages and registration will not work in this run." >&2
fi
./ZorvexC
