#!/usr/bin/env bash
# The server's pages checked by axe-core in Debian's Chromium (headless,
# driven by puppeteer-core; no browser is ever downloaded). Every page kind
# is loaded from a real zorvex-scored and must show no violation of any
# axe rule.
# Usage: PagesAxeTest.sh ZORVEX_SCORED WORK_FOLDER
set -euo pipefail
scored=${1:?zorvex-scored}
work=${2:?work folder}
here=$(cd "$(dirname "$0")" && pwd)
chromium=${ZC_CHROMIUM:-/usr/bin/chromium}
[ -x "$chromium" ] || { echo "no $chromium"; exit 77; }

# axe-core and puppeteer-core from npm, once, into the build tree.
modules="$work/node"
if [ ! -f "$modules/node_modules/axe-core/axe.min.js" ] || [ ! -d "$modules/node_modules/puppeteer-core" ]; then
  mkdir -p "$modules"
  (cd "$modules" && [ -f package.json ] || echo '{"private": true}' >"$modules/package.json")
  PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$modules" --no-audit --no-fund --loglevel=error \
    axe-core puppeteer-core >/dev/null
fi

data=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$data"' EXIT
"$scored" --listen 127.0.0.1:0 --db "sqlite:$data/scores.sqlite" --rate-limit 0 --page-size 3 \
  >"$data/address" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$data/address" ] && break; sleep 0.1; done
url=$(head -n1 "$data/address")

register() {  # area name score
  curl -s -o /dev/null -G "$url/game/zorvex/GameSet.asp" --data-urlencode "aria=$1" \
    --data-urlencode "name=$2" -d mode=0 -d level=1 -d "score=$3"
}
register Japan "太郎" 300
register Israel "שלום" 250
register Egypt "مرحبا" 120
register UK "<b>Tom</b> & Jerry" 90
register USA "Zoë" 60
register Japan "Hanako" 40
register France "Émile" 10

cd "$here"
NODE_PATH="$modules/node_modules" node PagesAxeTest.js "$chromium" \
  "$url/" \
  "$url/game/zorvex/GameResult.asp?data=1" \
  "$url/game/zorvex/GameResult.asp?data=1&page=2" \
  "$url/game/zorvex/GameResult.asp?data=1&page=3" \
  "$url/game/zorvex/GameResult.asp?data=0" \
  "$url/game/zorvex/GameResult.asp?data=0&page=2" \
  "$url/game/zorvex/GameResult.asp?data=2" \
  "$url/game/zorvex/GameResult.asp?data=2&page=2" \
  "$url/game/zorvex/GameResult.asp?data=9" \
  "$url/game/zorvex/GameSet.asp?aria=Japan&name=Taro&mode=0&level=1&score=500" \
  "$url/game/zorvex/GameSet.asp?aria=Japan&name=&mode=0&level=1&score=500"
