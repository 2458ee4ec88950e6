#!/usr/bin/env bash
# Measures zorvex-scored with wrk (64 connections, 2 threads):
#   1. registrations per second and their 99th percentile,
#   2. each page with 1,000,000 stored scores, side by side with the floor:
#      nginx serving the same page, saved as a file, at the same URL,
#   3. a player's page answers under slow-client attacks (SlowClients.py),
#   3. SIGKILL in the middle of registrations: every registration that was
#      answered as stored must be in the store after a restart.
# Usage: server/bench/run.sh BUILD_DIR [sqlite|postgresql] [SECONDS]
# For postgresql run it under pg_virtualenv (it reads the PG* variables and
# uses the database zorvex_bench, created afresh).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
kind=${2:-sqlite}
seconds=${3:-30}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill -9 "$server" 2>/dev/null; rm -rf "$work"' EXIT

fresh_db() {
  if [ "$kind" = sqlite ]; then
    rm -f "$work"/scores.sqlite*
    db="sqlite:$work/scores.sqlite"
  else
    psql -q -d postgres -c "DROP DATABASE IF EXISTS zorvex_bench WITH (FORCE)" -c "CREATE DATABASE zorvex_bench"
    db="postgresql:///zorvex_bench"
  fi
}
sql() {
  if [ "$kind" = sqlite ]; then sqlite3 "$work/scores.sqlite"; else psql -q -v ON_ERROR_STOP=1 -d zorvex_bench; fi
}
start() {
  # A fresh file, so the address of a server before is never read.
  rm -f "$work/address"
  "$build/bin/zorvex-scored" --listen 127.0.0.1:0 --db "$db" --rate-limit 0 --downloads "$work/download" \
    --max-connections-per-address 100000 "$@" >"$work/address" 2>/dev/null &
  server=$!
  for _ in $(seq 100); do [ -s "$work/address" ] && break; sleep 0.1; done
  url=$(head -n1 "$work/address")
}
stop() {
  kill -TERM "$server"
  wait "$server" || true
  server=""
}
measure() {  # title, wrk arguments...
  local title=$1
  shift
  echo "== $title"
  wrk -t2 -c64 -d"${seconds}s" --latency "$@" | grep -E "Requests/sec|Latency |^ +(50|99)%|Non-2xx|Socket errors"
}

mkdir -p "$work/download"
head -c $((64 << 20)) /dev/zero >"$work/download/big.bin"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), store $kind"

fresh_db
start
measure "registrations" -s "$here/register.lua" "$url"
stop

# A million scores, written straight into the store, with the sums the
# server keeps beside them.
if [ "$kind" = sqlite ]; then
  rows="WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
        INSERT INTO scores(created, aria, name, level, score)
        SELECT 1700000000 + i, CASE i % 5 WHEN 0 THEN 'Japan' WHEN 1 THEN 'USA' WHEN 2 THEN 'UK'
               WHEN 3 THEN 'France' ELSE 'Secret' END, 'p' || i, 1, ((i * 7919) % 300 + 1) * 10 FROM n;"
else
  rows="INSERT INTO scores(created, aria, name, level, score)
        SELECT 1700000000 + i, (ARRAY['Japan','USA','UK','France','Secret'])[1 + i % 5], 'p' || i, 1,
               ((i::bigint * 7919) % 300 + 1) * 10 FROM generate_series(1, 1000000) i;"
fi
sql <<SQL
BEGIN;
DELETE FROM scores; DELETE FROM score_tally; DELETE FROM aria_tally; DELETE FROM aria_best;
$rows
INSERT INTO score_tally(score, n) SELECT score, COUNT(*) FROM scores GROUP BY score;
INSERT INTO aria_tally(aria, score, n) SELECT aria, score, COUNT(*) FROM scores GROUP BY aria, score;
INSERT INTO aria_best(aria, score_id, score, name, registrations)
  SELECT b.aria, s.id, s.score, s.name, b.n
  FROM (SELECT aria, MAX(score) AS best, COUNT(*) AS n FROM scores GROUP BY aria) b
  JOIN scores s ON s.id = (SELECT MIN(id) FROM scores WHERE aria = b.aria AND score = b.best);
COMMIT;
SQL
[ "$kind" = sqlite ] || echo "ANALYZE;" | sql
start
# The floor: nginx (Debian's) serving each page as a static file of the
# same size at the same URL, measured right before the server's own.
nport=$((20000 + RANDOM % 20000))
mkdir -p "$work/www/game/zorvex"
cat >"$work/nginx.conf" <<NGINX
user root;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$nport;
    root $work/www;
    location / { default_type "text/html; charset=utf-8"; }
  }
}
NGINX
nginx -c "$work/nginx.conf" -p "$work"
trap '[ -n "$server" ] && kill -9 "$server" 2>/dev/null; [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")"; rm -rf "$work"' EXIT
for page in "data=1" "data=1&page=100" "data=1&page=20000" "data=0" "data=2"; do
  curl -s "$url/game/zorvex/GameResult.asp?$page" >"$work/www/game/zorvex/GameResult.asp"
  measure "floor: nginx, the same $(wc -c <"$work/www/game/zorvex/GameResult.asp") bytes" \
    "http://127.0.0.1:$nport/game/zorvex/GameResult.asp?$page"
  measure "GameResult.asp?$page, 1,000,000 scores" "$url/game/zorvex/GameResult.asp?$page"
done
measure "registrations beside 1,000,000 scores" -s "$here/register.lua" "$url"
python3 "$here/SlowClients.py" "${url##*:}" "/game/zorvex/GameResult.asp?data=1" /download/big.bin 15
stop

echo "== SIGKILL under load"
fresh_db
start
"$build/bench/scored_kill_check" "$url" 64 "$work/answered" >"$work/driver.log" &
driver=$!
sleep 5
kill -9 "$server"
wait "$server" 2>/dev/null || true
server=""
wait "$driver"
cat "$work/driver.log"
start  # the store is opened (and recovered) as after a crash
stop
answered=$(wc -l <"$work/answered")
if [ "$kind" = sqlite ]; then
  stored=$(printf 'CREATE TEMP TABLE answered(name TEXT);\n.import %s answered\nSELECT COUNT(*) FROM answered WHERE name IN (SELECT name FROM scores);\n' "$work/answered" | sqlite3 "$work/scores.sqlite")
else
  stored=$(printf 'CREATE TEMP TABLE answered(name TEXT);\n\\copy answered FROM %s\nSELECT COUNT(*) FROM answered WHERE name IN (SELECT name FROM scores);\n' "$work/answered" | psql -qtA -d zorvex_bench | tail -n1)
fi
echo "answered as stored: $answered; of those in the store after restart: $stored"
[ "$answered" -gt 0 ] && [ "$answered" = "$stored" ]
