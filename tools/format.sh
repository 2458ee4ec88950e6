#!/usr/bin/env bash
# Formats every C++ file git knows with the project's .clang-format.
#   bash tools/format.sh          rewrites the files in place
#   bash tools/format.sh --check  changes nothing; lists the files that are
#                                 not formatted and fails (CI runs this)
# The layout depends on clang-format's version: we use Debian 12's (14).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  bad=()
  for f in "${files[@]}"; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
  done
  if [ ${#bad[@]} -ne 0 ]; then
    printf 'not formatted (run bash tools/format.sh):\n' >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files as .clang-format has them"
else
  clang-format -i "${files[@]}"
fi
