#!/bin/bash
# Operating-system headers belong in platform/ (and in the score server, the
# tests, the benchmarks and the build-time generators, which are free to use
# them). Anything else that includes one is listed and the check fails, so
# that a second system only ever needs a second platform/ folder.
set -euo pipefail
cd "$(dirname "$0")/.."

pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'
pattern+='(gtk/|gdk/|atk/|X11/|gio/|glib/|glib\.h|glib-object\.h|libspeechd|speech-dispatcher/|'
pattern+='unistd\.h|fcntl\.h|sys/|dlfcn\.h|signal\.h|spawn\.h|pwd\.h|dirent\.h|poll\.h|'
pattern+='windows\.h|winsock2?\.h|ws2tcpip\.h)'

# Files not yet committed count too (a build folder is ignored by git).
if offenders=$(git grep --untracked -n -i -E "$pattern" -- \
    '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.in' \
    ':!platform/' ':!server/' ':!tests/' ':!bench/' ':!build*/' \
    ':!assets/ImageGen.cpp' ':!packaging/IconGen.cpp'); then
  echo "Operating-system headers outside platform/ (move the calls behind platform/*.h):"
  echo "$offenders"
  exit 1
fi

# The interfaces themselves are portable: the system's headers go in
# platform/<system>/ only.
if offenders=$(git grep --untracked -n -i -E "$pattern" -- ':(glob)platform/*.h' ':(glob)platform/*.cpp' ':(glob)platform/*.in'); then
  echo "Operating-system headers in platform/'s portable files (they belong in platform/linux/ or platform/windows/):"
  echo "$offenders"
  exit 1
fi
echo "No operating-system headers outside platform/<system>/."
