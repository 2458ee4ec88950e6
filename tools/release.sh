#!/usr/bin/env bash
# Builds a release of ZorvexC, packs it and signs every file it publishes,
# laid out for the download area (what HopperHttp and Refitter fetch):
#
#   OUT/SERVER_PATH/Refitter.exe                  the updater
#   OUT/SERVER_PATH/release.txt                   version, archive name, size, hash, notes
#   OUT/SERVER_PATH/zorvexc-VERSION.tar.gz        the base folder of the new version
#   ... and a .minisig beside each of them; then, for updates that bring only
#   the files that changed (covered by release.txt's signature, which names
#   the list and its hash):
#   OUT/SERVER_PATH/files-VERSION.txt             every folder and file of the archive
#   OUT/SERVER_PATH/files/HASH.gz                 each file's bytes, once for all releases
#
#   tools/release.sh --version X.Y.Z --secret-key FILE --public-key FILE --out DIR
#                    [--server-path zorvexc] [--build-dir DIR] [--force] [NOTES] [-- CMAKE_ARGS...]
#   tools/release.sh --version X.Y.Z --secret-key FILE --out DIR --from DIR [--force] [NOTES]
#
# NOTES: --notes-en TEXT and --notes-ja TEXT, what is new in one line each
# (at most 1000 bytes), which the game reads to the player before asking
# whether to install; or --notes FILE, a file of "en TEXT" and "ja TEXT"
# lines. Without them the release says nothing of what changed.
#
# The first form configures and builds a Release tree for that version with
# the public key built in (the installed games must trust the same key),
# in one build folder (build-release, or --build-dir) kept from release to
# release, so only what changed is built again.
# The second packs a base folder that is already built (ZorvexC, HopperHttp,
# Refitter.exe, sound/, image/, locale/) and checks that its game is that
# version; a build's bin/ will do (its Refitter.exe is taken from the
# build's updater/ beside it, the desktop files from its packaging/).
# The desktop files (command, menu entry, metainfo, manual page) go into the
# archive's share/, from the base folder's own share/ when it has one: an
# update refreshes the installed ones.
# A version not newer than the one already published in OUT is refused
# (players never go back); --force publishes it anyway.
# The secret key is the maker's minisign key; it is read from where it
# lies and never copied anywhere. minisign asks for its password, if any,
# once: every file is signed in one go.
# OUT can be served as it is: the score server's /download/, or any static
# HTTP server.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  # The comment block at the top of this file, without its "# ".
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
  exit 2
}

version= secret= public= out= from= server_path=zorvexc build= force= notes_en= notes_ja=
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version=$2; shift 2 ;;
    --secret-key) secret=$2; shift 2 ;;
    --public-key) public=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --server-path) server_path=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --force) force=1; shift ;;
    --notes-en) notes_en=$2; shift 2 ;;
    --notes-ja) notes_ja=$2; shift 2 ;;
    --notes)
      [ -r "$2" ] || { echo "release.sh: cannot read the notes file $2" >&2; exit 2; }
      notes_en=$(sed -n 's/^en //p' "$2" | head -n 1)
      notes_ja=$(sed -n 's/^ja //p' "$2" | head -n 1)
      shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ -n "$version" ] && [ -n "$secret" ] && [ -n "$out" ] || usage
if ! [[ "$version" =~ ^(0|[1-9][0-9]{0,8})\.(0|[1-9][0-9]{0,8})\.(0|[1-9][0-9]{0,8})$ ]]; then
  echo "release.sh: the version must be three numbers such as 1.2.3 (got '$version')" >&2
  exit 2
fi
if ! [[ "$server_path" =~ ^[A-Za-z0-9._-]+(/[A-Za-z0-9._-]+)*$ ]]; then
  echo "release.sh: the server path must be folder names of letters, digits, . _ - (got '$server_path')" >&2
  exit 2
fi
# The notes are one line of printable text each: a line break or a control
# character would end the key in the description or garble what is said.
for n in "$notes_en" "$notes_ja"; do
  if [[ "$n" == *$'\n'* ]] || [ "$(printf '%s' "$n" | wc -c)" -gt 1000 ] ||
    printf '%s' "$n" | LC_ALL=C grep -q '[[:cntrl:]]'; then
    echo "release.sh: notes must be one line of at most 1000 bytes without control characters" >&2
    exit 2
  fi
done
# Paths as given, from where we were called; the build runs in the sources.
abs() { [ -z "$1" ] || realpath -m -- "$1"; }
secret=$(abs "$secret") public=$(abs "$public") out=$(abs "$out") from=$(abs "$from") build=$(abs "$build")
[ -r "$secret" ] || { echo "release.sh: cannot read the secret key $secret" >&2; exit 2; }
command -v minisign >/dev/null || { echo "release.sh: minisign is needed (apt-get install minisign)" >&2; exit 2; }

# Before anything is built: what the download area offers now.
dest="$out/$server_path"
published=
[ ! -f "$dest/release.txt" ] || published=$(sed -n 's/^version \([0-9.]*\)$/\1/p' "$dest/release.txt")
if [ -n "$published" ] && [ -z "$force" ]; then
  IFS=. read -r a1 a2 a3 <<<"$version"
  IFS=. read -r b1 b2 b3 <<<"$published"
  if ! ((a1 > b1 || (a1 == b1 && (a2 > b2 || (a2 == b2 && a3 > b3))))); then
    echo "release.sh: $dest already offers $published; $version is not newer (--force publishes it anyway)" >&2
    exit 1
  fi
fi

if [ -z "$from" ]; then
  [ -r "${public:-}" ] || { echo "release.sh: --public-key FILE is needed to build a release" >&2; exit 2; }
  key_line=$(sed -n 2p "$public")
  build=${build:-$source_dir/build-release}
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZC_BUILD_TESTS=OFF -DZC_VERSION="$version" \
    -DZC_UPDATE_PUBLIC_KEY="$key_line" "$@"
  cmake --build "$build" -j"$(nproc)" --target ZorvexC HopperHttp Refitter assets zc_catalogs
  from=$(mktemp -d)
  from_tmp=$from
  trap 'rm -rf "$from_tmp"' EXIT
  cp -a "$build/bin/." "$from/"
  cp "$build/updater/Refitter.exe" "$from/Refitter.exe"
  cmake --build "$build" --target zc_manpage
  packaging=$build/packaging
  strip "$from/ZorvexC" "$from/HopperHttp" "$from/Refitter.exe"
fi

# A build's bin/: the updater is built beside it, kept out of the game's folder.
if [ ! -e "$from/Refitter.exe" ] && [ -x "$from/../updater/Refitter.exe" ]; then
  refitter=$(realpath -- "$from/../updater/Refitter.exe")
else
  refitter=$from/Refitter.exe
fi
# The desktop files: the base folder's share/, else a build's packaging/.
packaging=${packaging:-$from/../packaging}
share=
if [ -d "$from/share" ]; then
  share=$from/share
elif [ -f "$packaging/zorvexc.6.gz" ]; then
  share=$(mktemp -d)
  share_tmp=$share
  trap 'rm -rf ${from_tmp:+"$from_tmp"} "$share_tmp"' EXIT
  cp "$packaging/zorvexc" "$packaging/zorvexc.6.gz" "$packaging"/*.metainfo.xml "$source_dir"/packaging/*.desktop.in "$share/"
fi
for f in ZorvexC HopperHttp; do
  [ -x "$from/$f" ] || { echo "release.sh: $from/$f is missing" >&2; exit 1; }
done
[ -x "$refitter" ] || { echo "release.sh: $from/Refitter.exe is missing" >&2; exit 1; }
for d in sound image locale; do
  [ -d "$from/$d" ] || { echo "release.sh: $from/$d/ is missing" >&2; exit 1; }
done
# The game must be the version it is published as: the updater trusts the
# version written in release.txt.
said=$("$from/ZorvexC" --version)
if [ "$said" != "ZorvexC $version" ]; then
  echo "release.sh: $from/ZorvexC says '$said', not 'ZorvexC $version'" >&2
  exit 1
fi

mkdir -p "$dest"
work=$(mktemp -d "$dest/.release-XXXXXX")
trap 'rm -rf "$work" ${from_tmp:+"$from_tmp"} ${share_tmp:+"$share_tmp"}' EXIT

# The base folder exactly as it is installed: programs, assets, version.
stage="$work/stage"
mkdir -p "$stage"
cp -a "$from/ZorvexC" "$from/HopperHttp" "$from/sound" "$from/image" "$from/locale" "$stage/"
cp -a "$refitter" "$stage/Refitter.exe"
[ -z "$share" ] || cp -a "$share" "$stage/share"
printf '%s\n' "$version" > "$stage/version"
chmod -R u=rwX,go=rX "$stage"
archive="zorvexc-$version.tar.gz"
# Every file dated when it was released (or SOURCE_DATE_EPOCH, for a
# release made again byte for byte); the updater unpacks them with it.
released_at=${SOURCE_DATE_EPOCH:-$(date +%s)}
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$released_at" \
  -C "$stage" -cf - . | gzip -n > "$work/$archive"
# The same folder file by file (format in updater/FileList.h), in name order
# so that each folder comes before what it holds. Only folders and regular
# files can be listed; a base folder with anything else is offered whole.
files_list=
if [ -z "$(find "$stage" ! -type d ! -type f -print -quit)" ]; then
  files_list="files-$version.txt"
  mkdir -p "$work/files"
  declare -A hash_of packed_size
  # One b2sum for all of them; --zero ends each "HASH  ./path" with a NUL
  # and leaves the name as it is.
  while IFS= read -r -d '' line; do
    hash_of[${line:132}]=${line:0:128}
  done < <(cd "$stage" && find . -type f -print0 | xargs -0 -r b2sum -l 512 --zero)
  # Each file's bytes are published once: an earlier release's copy
  # serves this one too.
  for p in "${!hash_of[@]}"; do
    h=${hash_of[$p]}
    [ -e "$dest/files/$h.gz" ] || [ -e "$work/files/$h.gz" ] || gzip -n -c "$stage/$p" > "$work/files/$h.gz"
  done
  while read -r name size; do
    packed_size[${name%.gz}]=$size
  done < <(find "$work/files" ${dest:+"$dest/files"} -maxdepth 1 -name '*.gz' -printf '%f %s\n' 2>/dev/null)
  {
    echo "zorvexc-files 1"
    echo "d 755 $released_at ."
    # By name, a tab after it: a folder comes before what it holds.
    while IFS=$'\t' read -r -d '' p kind size mode; do
      if ! [[ "$p" =~ ^[A-Za-z0-9._+@-]+(/[A-Za-z0-9._+@-]+)*$ ]]; then
        echo "release.sh: the name '$p' in the base folder is not one the file list can hold" >&2
        exit 1
      fi
      if [ "$kind" = d ]; then
        echo "d 755 $released_at $p"
      else
        h=${hash_of[$p]}
        echo "f $mode $released_at $size ${packed_size[$h]} $h $p"
      fi
    done < <(cd "$stage" && find . -mindepth 1 -printf '%P\t%y\t%s\t%m\0' | LC_ALL=C sort -z)
  } > "$work/$files_list"
fi
rm -rf "$stage"
cp "$refitter" "$work/Refitter.exe"
{
  echo "zorvexc-release 1"
  echo "version $version"
  echo "archive $archive"
  echo "size $(stat -c %s "$work/$archive")"
  echo "blake2b $(b2sum -l 512 "$work/$archive" | cut -d' ' -f1)"
  # Keys that updaters before them skip, so every updater out there still
  # reads this description.
  [ -z "$notes_en" ] || echo "notes-en $notes_en"
  [ -z "$notes_ja" ] || echo "notes-ja $notes_ja"
  if [ -n "$files_list" ]; then
    echo "files $files_list"
    echo "files-blake2b $(b2sum -l 512 "$work/$files_list" | cut -d' ' -f1)"
  fi
} > "$work/release.txt"
# Every reader refuses a larger description.
if [ "$(stat -c %s "$work/release.txt")" -gt 4096 ]; then
  echo "release.sh: release.txt is larger than 4096 bytes; shorten the notes" >&2
  exit 1
fi

# One minisign call for all of them: a password is asked for once.
minisign -S -s "$secret" -t "zorvexc $version" -m "$work/$archive" "$work/Refitter.exe" "$work/release.txt"
for f in "$archive" Refitter.exe release.txt; do
  if [ -n "$public" ]; then
    minisign -V -q -p "$public" -m "$work/$f" -x "$work/$f.minisig" ||
      { echo "release.sh: the secret and public keys do not belong together" >&2; exit 1; }
  fi
done

# Into place file by file, the archive before the text that names it, so a
# server never offers a release whose archive is not there yet.
chmod 0644 "$work"/*.*
if [ -n "$files_list" ]; then
  mkdir -p "$dest/files"
  find "$work/files" -type f -exec chmod 0644 {} + -exec mv -f -t "$dest/files" {} +
  mv -f "$work/$files_list" "$dest/$files_list"
fi
for f in "$archive" "$archive.minisig" Refitter.exe Refitter.exe.minisig release.txt.minisig release.txt; do
  mv -f "$work/$f" "$dest/$f"
done
echo "Released ZorvexC $version into $dest"
