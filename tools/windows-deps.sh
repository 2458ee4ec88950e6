#!/usr/bin/env bash
# Cross-builds the libraries the Windows programs link against, for
# x86_64-w64-mingw32, from Debian's source packages, into a prefix cached
# outside the checkout:
#
#   ${ZC_WINDOWS_DEPS_CACHE:-/var/cache/zorvexc/windows-deps}/<recipe hash>/
#
# Each library is built into its own folder under stages/, keyed by its
# recipe: the function below that builds it, the shared build settings, its
# pinned source version, the compiler and the keys of the libraries it builds
# against. A library is rebuilt only when its key changes or its build did
# not finish (".complete" is written last), so a new curl does not rebuild
# wxWidgets. The prefix merges the stages (hard links) and is keyed by all of
# them. Its path is the last line printed on standard output; the build talks
# on standard error. "current" beside the prefixes points at the last one
# made, which is where cmake/MinGW64.cmake looks by default.
#
# Everything is static except OpenAL Soft: it is LGPL, so it ships as
# OpenAL32.dll beside the programs, with its licence in share/licenses/.
#
#   bash tools/windows-deps.sh              build what is missing, print the prefix
#   ZC_WINDOWS_DEPS_JOBS=4 bash tools/...    more parallel jobs (default 2)
#   bash tools/windows-deps.sh --packages   only install the host packages
set -euo pipefail

host=x86_64-w64-mingw32
cache=${ZC_WINDOWS_DEPS_CACHE:-/var/cache/zorvexc/windows-deps}
jobs=${ZC_WINDOWS_DEPS_JOBS:-2}

# Source versions, pinned. bookworm's security archive is not mirrored where
# we fetch from (its pool answers 404), so these are the newest versions the
# main archive and bookworm-updates carry.
declare -A version=(
  [zlib]=1:1.2.13.dfsg-1
  [libpng1.6]=1.6.39-2+deb12u5
  [libsodium]=1.0.18-1+deb12u1
  [curl]=7.88.1-10+deb12u15
  [googletest]=1.12.1-0.2
  [benchmark]=1.7.1-1
  [wxwidgets3.2]=3.2.2+dfsg-2
)
# bookworm's openal-soft 1.19.1 is not in the archive we reach; trixie's
# upstream tarball is, and only that file (its .dsc and Debian tarball are
# missing), so it is taken on its own and checked against this hash.
openal_version=1.24.2
openal_sha256=7efd383d70508587fbc146e4c508771a2235a5fc8ae05bf6fe721c20a348bd7c
version[openal-soft]=$openal_version-sha256:$openal_sha256

# Build order, and what each library builds against.
order=(zlib libpng1.6 openal-soft libsodium googletest curl benchmark wxwidgets3.2)
declare -A needs=(
  [libpng1.6]="zlib"
  [curl]="zlib"
  [wxwidgets3.2]="zlib libpng1.6"
)
declare -A builder=(
  [zlib]=build_zlib [libpng1.6]=build_libpng [libsodium]=build_libsodium [curl]=build_curl
  [googletest]=build_googletest [benchmark]=build_benchmark [openal-soft]=build_openal
  [wxwidgets3.2]=build_wxwidgets
)

say() { printf 'windows-deps: %s\n' "$*" >&2; }

# --- host packages -------------------------------------------------------
host_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  binutils-mingw-w64-x86-64
  wine64 wine xvfb xauth xdotool x11-utils python3
  dpkg-dev autoconf automake libtool pkg-config make cmake ninja-build
  xz-utils bzip2
  nsis
)
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
# --packages: only the packages above, so that a caller can then build in the
# background without this apt-get running beside its own.
[ "${1:-}" != --packages ] || exit 0
# The posix-thread compilers: std::thread and std::mutex need them.
for tool in gcc g++; do
  [ -x "/usr/bin/$host-$tool-posix" ] || { say "missing /usr/bin/$host-$tool-posix"; exit 1; }
done

# --- how each library is built ---------------------------------------------
# $dest is the library's own stage; $work/<package> its unpacked source.
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
export CFLAGS="-O2 -pipe" CXXFLAGS="-O2 -pipe"
export SOURCE_DATE_EPOCH=1700000000
heavy=(nice -n 19)

# The libraries' toolchain: cmake/MinGW64.cmake's core, kept here so that the
# recipe is this one file and the programs' toolchain can change without
# rebuilding every library.
write_toolchain() { # file, then the prefixes to search
  local file=$1
  shift
  cat >"$file" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH $* /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
EOF
}

cmake_lib() { # source dir, then cache options
  local src=$1
  shift
  rm -rf "$src/_build"
  "${heavy[@]}" cmake -S "$src" -B "$src/_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$dest" -DCMAKE_PREFIX_PATH="$dep_list" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  "${heavy[@]}" ninja -C "$src/_build" -j"$jobs"
  "${heavy[@]}" ninja -C "$src/_build" install
}

build_zlib() {
  cd "$work/zlib"
  # zlib's own configure knows mingw from CHOST; --static leaves out the DLL.
  CHOST=$host "${heavy[@]}" ./configure --static --prefix="$dest"
  "${heavy[@]}" make -j"$jobs" libz.a
  make install
}

build_libpng() {
  cd "$work/libpng1.6"
  "${heavy[@]}" ./configure --host=$host --prefix="$dest" --disable-shared --enable-static \
    --disable-tests --disable-tools
  "${heavy[@]}" make -j"$jobs"
  make install
}

build_libsodium() {
  cd "$work/libsodium"
  # The release tarball's generated files do not match Debian's patched
  # configure.ac; regenerating them is what the Debian build does too.
  "${heavy[@]}" autoreconf -fi
  "${heavy[@]}" ./configure --host=$host --prefix="$dest" --disable-shared --enable-static \
    --disable-pie --disable-ssp
  "${heavy[@]}" make -j"$jobs"
  make install
  # A static libsodium must be declared so, or its headers ask for dllimport.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DSODIUM_STATIC/' "$dest/lib/pkgconfig/libsodium.pc"
}

build_curl() {
  # Schannel verifies against the Windows certificate store, unless a CA
  # file is named: curl would otherwise bake in the build machine's
  # /etc/ssl/certs/ca-certificates.crt, which Windows does not have.
  cmake_lib "$work/curl" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_UNICODE=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_WOLFSSL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DENABLE_MANUAL=OFF -DCURL_LTO=OFF
  # libcurl.pc says nothing of the static build; without CURL_STATICLIB the
  # headers declare every function dllimport and the link fails. Its link
  # line also carries the compiler's own libraries (-lpthread among them,
  # which CMake resolves to winpthread's DLL) and zlib as a bare file path,
  # which CMake puts before the objects: both are cleaned to what curl needs.
  sed -i -E -e 's/^Cflags: (.*)$/Cflags: \1 -DCURL_STATICLIB/' \
    -e '/^Libs/{s# -l(mingw32|gcc|moldname|mingwex|pthread|kernel32|shell32|user32)\b##g;s# [^ ]*/libz\.a# -lz#g}' \
    "$dest/lib/pkgconfig/libcurl.pc"
  grep -q CURL_STATICLIB "$dest/lib/pkgconfig/libcurl.pc"
  if grep -q 'define CURL_CA_BUNDLE' "$work/curl/_build/lib/curl_config.h"; then
    echo "curl was built with a CA bundle path"
    return 1
  fi
}

build_googletest() {
  cmake_lib "$work/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_benchmark() {
  # Debian's patches take the version from GIT_VERSION, as its rules do.
  cmake_lib "$work/benchmark" -DGIT_VERSION=1.7.1 -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF \
    -DBENCHMARK_ENABLE_LTO=OFF
}

build_openal() {
  # A DLL with only the Windows backends and the wave writer (which the
  # tests record through); libstdc++, libgcc and winpthread are linked in, so
  # it needs nothing beside it but Windows.
  cmake_lib "$work/openal-soft" \
    -DLIBTYPE=SHARED -DBUILD_SHARED_LIBS=ON \
    -DALSOFT_UTILS=OFF -DALSOFT_NO_CONFIG_UTIL=ON -DALSOFT_EXAMPLES=OFF -DALSOFT_TESTS=OFF \
    -DALSOFT_INSTALL_CONFIG=OFF -DALSOFT_INSTALL_HRTF_DATA=OFF -DALSOFT_INSTALL_AMBDEC_PRESETS=OFF \
    -DALSOFT_INSTALL_EXAMPLES=OFF -DALSOFT_INSTALL_UTILS=OFF -DALSOFT_EMBED_HRTF_DATA=ON \
    -DALSOFT_BACKEND_WASAPI=ON -DALSOFT_REQUIRE_WASAPI=ON \
    -DALSOFT_BACKEND_DSOUND=ON -DALSOFT_REQUIRE_DSOUND=ON \
    -DALSOFT_BACKEND_WINMM=ON -DALSOFT_REQUIRE_WINMM=ON \
    -DALSOFT_BACKEND_WAVE=ON \
    -DALSOFT_BACKEND_PIPEWIRE=OFF -DALSOFT_BACKEND_PULSEAUDIO=OFF -DALSOFT_BACKEND_JACK=OFF \
    -DALSOFT_BACKEND_PORTAUDIO=OFF -DALSOFT_BACKEND_SDL2=OFF -DALSOFT_BACKEND_SDL3=OFF \
    -DALSOFT_BACKEND_OTHERIO=OFF -DALSOFT_BACKEND_COREAUDIO=OFF -DALSOFT_BACKEND_OBOE=OFF \
    -DALSOFT_BACKEND_OPENSL=OFF
  [ -f "$dest/bin/OpenAL32.dll" ] || { echo "no OpenAL32.dll"; return 1; }
  # Shipped beside the programs, so its licence ships with it.
  install -D -m 644 "$work/openal-soft/COPYING" "$dest/share/licenses/openal-soft/COPYING"
  [ ! -f "$work/openal-soft/BSD-3Clause" ] ||
    install -m 644 "$work/openal-soft/BSD-3Clause" "$dest/share/licenses/openal-soft/BSD-3Clause"
  # The DLL must not pull in the compiler's own DLLs.
  if "$host-objdump" -p "$dest/bin/OpenAL32.dll" | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
    echo "OpenAL32.dll depends on a MinGW runtime DLL"
    return 1
  fi
}

build_wxwidgets() {
  # base, core and adv only, with accessibility (MSAA, which screen readers
  # read); no library the programs do not use. zlib and libpng come from
  # their stages (Debian's source carries no copy of them).
  cmake_lib "$work/wxwidgets3.2" \
    -DwxBUILD_SHARED=OFF -DwxBUILD_MONOLITHIC=OFF -DwxBUILD_SAMPLES=OFF -DwxBUILD_TESTS=OFF \
    -DwxBUILD_DEMOS=OFF -DwxBUILD_BENCHMARKS=OFF -DwxBUILD_PRECOMP=ON -DwxBUILD_INSTALL=ON \
    -DwxUSE_ACCESSIBILITY=ON -DwxUSE_UNICODE=ON \
    -DwxUSE_ZLIB=sys -DwxUSE_LIBPNG=sys -DwxUSE_LIBJPEG=OFF -DwxUSE_LIBTIFF=OFF \
    -DwxUSE_EXPAT=OFF -DwxUSE_REGEX=builtin -DwxUSE_NANOSVG=OFF -DwxUSE_LIBLZMA=OFF \
    -DwxUSE_XML=OFF -DwxUSE_XRC=OFF -DwxUSE_HTML=OFF -DwxUSE_WXHTML_HELP=OFF -DwxUSE_AUI=OFF \
    -DwxUSE_PROPGRID=OFF -DwxUSE_RIBBON=OFF -DwxUSE_STC=OFF -DwxUSE_RICHTEXT=OFF \
    -DwxUSE_MEDIACTRL=OFF -DwxUSE_WEBVIEW=OFF -DwxUSE_OPENGL=OFF -DwxUSE_SOCKETS=OFF \
    -DwxUSE_IPC=OFF -DwxUSE_FS_INET=OFF -DwxUSE_URL=OFF -DwxUSE_PROTOCOL=OFF \
    -DwxUSE_WEBREQUEST=OFF -DwxUSE_DEBUGREPORT=OFF -DwxUSE_SECRETSTORE=OFF
}

# The prefix: hard links to the stages; files and symbolic links that name a
# stage's path (pkg-config and CMake files, wx-config) are rewritten to name
# the prefix (sed -i writes a new file, so the stage keeps its own).
assemble() {
  assembly=$cache/.assembly-$recipe_hash
  rm -rf "$assembly"
  mkdir -p "$assembly"
  local p link stage_path="$stages/[A-Za-z0-9.+-]+-[0-9a-f]{16}"
  for p in "${order[@]}"; do
    cp -al "$(stage_of "$p")/." "$assembly/"
  done
  rm -f "$assembly/.complete"
  { grep -rlIZ -e "$stages/" "$assembly" || true; } | xargs -0 -r sed -i -E "s#$stage_path#$prefix#g"
  find "$assembly" -type l -lname "$stages/*" -print0 |
    while IFS= read -r -d '' link; do
      ln -sfn "$(readlink "$link" | sed -E "s#$stage_path#$prefix#")" "$link"
    done
  {
    echo "recipe $recipe_hash"
    for p in "${order[@]}"; do echo "$p ${version[$p]} (stage ${key[$p]})"; done
  } >"$assembly/share/zorvexc-windows-deps/versions.txt"
}

# --- keys -------------------------------------------------------------------
compiler=$("$host-gcc-posix" --version | head -1)
shared_recipe=$(
  declare -f write_toolchain cmake_lib
  echo "$host $CFLAGS $CXXFLAGS $SOURCE_DATE_EPOCH $compiler"
)
declare -A key
for p in "${order[@]}"; do
  key[$p]=$(
    {
      echo "$shared_recipe"
      declare -f "${builder[$p]}"
      echo "$p ${version[$p]}"
      for d in ${needs[$p]-}; do echo "needs $d ${key[$d]}"; done
    } | sha256sum | cut -c1-16
  )
done
recipe_hash=$(
  {
    for p in "${order[@]}"; do echo "$p ${key[$p]}"; done
    declare -f assemble
  } | sha256sum | cut -c1-16
)
prefix=$cache/$recipe_hash
stages=$cache/stages
stage_of() { echo "$stages/$1-${key[$1]}"; }

finish() {
  ln -sfn "$recipe_hash" "$cache/current"
  echo "$prefix"
  exit 0
}
if [ -f "$prefix/.complete" ]; then
  say "cached: $prefix"
  finish
fi
mkdir -p "$cache" "$stages"
exec 9>"$cache/.lock"
flock 9   # a second run waits for the first and then finds its prefix
[ ! -f "$prefix/.complete" ] || finish

# --- sources ------------------------------------------------------------------
# A private apt configuration with deb-src lines for the Debian mirror the
# machine itself uses, so the system's apt setup stays as it is.
apt_setup() { # name, then the sources.list lines
  local name=$1 dir=$cache/apt/$1
  shift
  mkdir -p "$dir"/{lists/partial,cache/archives/partial,parts,prefs}
  printf '%s\n' "$@" >"$dir/sources.list.new"
  local stale=1
  if cmp -s "$dir/sources.list.new" "$dir/sources.list" &&
    [ -n "$(find "$dir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null)" ]; then
    stale=0
  fi
  mv "$dir/sources.list.new" "$dir/sources.list"
  apt_opts=(
    -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/parts"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
    -o "Dir::Etc::Preferences=$dir/prefs/none" -o "Dir::Etc::PreferencesParts=$dir/prefs"
    -o "APT::Sandbox::User=root"
  )
  if [ "$stale" = 1 ]; then
    say "apt update ($name)"
    apt-get "${apt_opts[@]}" -qq update >&2
  fi
}
debian_uri=$(
  cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ && $2 ~ /\/debian\/?$/ {print $2; exit}'
)
if [ -z "$debian_uri" ]; then
  debian_uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^(https?|file):.*\/debian\/?$/) {print $i; exit}}')
fi
: "${debian_uri:=http://deb.debian.org/debian}"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
srcdir=$cache/sources
mkdir -p "$srcdir"

unpack() { # package: the source, with Debian's patches, into $work/<package>
  local p=$1
  if [ "$p" = openal-soft ]; then
    local tarball=$srcdir/openal-soft_$openal_version.orig.tar.gz
    if ! echo "$openal_sha256  $tarball" | sha256sum -c --status 2>/dev/null; then
      apt_setup trixie "deb-src [signed-by=$keyring] $debian_uri trixie main"
      local uri
      uri=$(cd "$srcdir" && apt-get "${apt_opts[@]}" -qq source --print-uris "openal-soft" |
        awk -v f="openal-soft_$openal_version.orig.tar.gz" '$2 == f {gsub(/\047/, "", $1); print $1}')
      [ -n "$uri" ] || { say "trixie has no openal-soft $openal_version"; exit 1; }
      say "fetching $uri"
      /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$uri" "$tarball" "SHA256:$openal_sha256" >&2
    fi
    echo "$openal_sha256  $tarball" | sha256sum -c --status
    mkdir -p "$work/openal-soft"
    tar -xzf "$tarball" -C "$work/openal-soft" --strip-components=1
    return
  fi
  local v=${version[$p]}
  local dsc="${p}_${v#*:}.dsc"
  if [ ! -f "$srcdir/$dsc" ]; then
    apt_setup bookworm \
      "deb-src [signed-by=$keyring] $debian_uri bookworm main" \
      "deb-src [signed-by=$keyring] $debian_uri bookworm-updates main"
    say "fetching $p $v"
    (cd "$srcdir" && apt-get "${apt_opts[@]}" -qq source --download-only "$p=$v" >&2)
  fi
  # dpkg-source checks every file against the .dsc (whose own hashes apt
  # checked against the signed index) and applies Debian's patches.
  dpkg-source --no-check -x "$srcdir/$dsc" "$work/$p" >/dev/null
}

# --- building -------------------------------------------------------------------
cpu_seconds() { awk -v t="$(getconf CLK_TCK)" '{printf "%.1f", ($14 + $15 + $16 + $17) / t}' /proc/$$/stat; }

for p in "${order[@]}"; do
  dest=$(stage_of "$p")
  [ ! -f "$dest/.complete" ] || continue
  work=$cache/build/$p
  rm -rf "$dest" "$work"
  mkdir -p "$dest" "$work"
  unpack "$p"
  dep_list=
  incs=
  libs=
  pcs=
  for d in ${needs[$p]-}; do
    ds=$(stage_of "$d")
    dep_list+="${dep_list:+;}$ds"
    incs+=" -I$ds/include"
    libs+=" -L$ds/lib"
    pcs+="${pcs:+:}$ds/lib/pkgconfig"
  done
  toolchain=$work/toolchain.cmake
  write_toolchain "$toolchain" "$dest" ${dep_list//;/ }
  say "building $p ${version[$p]}"
  t0=$(date +%s)
  c0=$(cpu_seconds)
  (
    cd "$work"
    export CPPFLAGS="${incs# }" LDFLAGS="${libs# }" PKG_CONFIG_LIBDIR="$pcs" PKG_CONFIG_PATH=
    "${builder[$p]}"
  ) >"$work/build.log" 2>&1 || {
    say "$p failed; the last lines of $work/build.log:"
    tail -n 40 "$work/build.log" >&2
    exit 1
  }
  line=$(printf '%-14s cold build: wall %5d s, cpu %7.1f s' "$p" $(($(date +%s) - t0)) \
    "$(echo "$(cpu_seconds) - $c0" | bc)")
  say "$line"
  mkdir -p "$dest/share/zorvexc-windows-deps"
  echo "$line" >"$dest/share/zorvexc-windows-deps/timing-$p.txt"
  rm -rf "$work"
  touch "$dest/.complete"
done

# --- the prefix -------------------------------------------------------------------
assemble
rm -rf "$prefix"
mv "$assembly" "$prefix"
touch "$prefix/.complete"
say "done: $prefix"
finish
