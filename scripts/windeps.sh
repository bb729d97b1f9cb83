#!/usr/bin/env bash
# Cross-builds the libraries of the Windows programs from Debian's own source
# packages (with Debian's patches applied) for both Windows architectures:
# SDL2 as SDL2.dll with its import library, libvpx (VP8), libogg, libopus,
# opusfile and libzip as static libraries; zlib is Debian's MinGW build.
#
# Each one lands in a prefix of its own in the cache, keyed by architecture,
# package and version:
#   ${GLARVEX_CACHE:-$HOME/.cache/glarvex}/mingw/<arch>/<package>-<version>/
# A prefix counts only once its stamp is written (last step of its build) and
# the stamp matches the recipe below, so a half-built or outdated one is built
# again and a complete one is never touched.
#
# Usage: scripts/windeps.sh                  build whatever is missing
#        scripts/windeps.sh --prefixes ARCH  print the prefixes of ARCH
#                                            (x86_64 or i686), ';'-separated;
#                                            fails unless all are complete
# WINDEPS_JOBS sets the make jobs of each library build (default: nproc).
set -euo pipefail

cache=${GLARVEX_CACHE:-$HOME/.cache/glarvex}
arches=(x86_64 i686)
# Longest first (zlib, Debian's MinGW build, is only copied and stays first);
# each waits for what it needs.
packages=(zlib libsdl2 libvpx libzip libogg opus opusfile)
jobs=${WINDEPS_JOBS:-$(nproc)}

die() { echo "windeps: $*" >&2; exit 1; }

# The prefixes end up in pkg-config files and compiler flags, which split at
# blanks.
case $cache in
  *[[:space:]]* | *';'*) die "the cache folder must not contain blanks or ';': $cache (set GLARVEX_CACHE)" ;;
esac

# Source package versions that apt-get source fetches (the .dsc names hold
# them), asked in one go: apt reads its whole cache on every call.
declare -A version
read_versions() {
  local pkg dsc dscs
  dscs=$(apt-get source --print-uris -qq "${packages[@]:1}" 2>/dev/null | awk '{print $2}' | grep '\.dsc$') \
    || die "no Debian source packages (run scripts/setup.sh)"
  for pkg in "${packages[@]:1}"; do
    dsc=$(grep -m1 "^${pkg}_" <<<"$dscs") || die "no Debian source package for $pkg (run scripts/setup.sh)"
    dsc=${dsc%.dsc}
    version[$pkg]=${dsc#"${pkg}"_}
  done
  version[zlib]=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null) \
    || die "libz-mingw-w64-dev is not installed (run scripts/setup.sh)"
}

# Everything that decides how a library is built; a prefix whose stamp holds
# another recipe is rebuilt.
recipe() {
  local pkg=$1
  { declare -f cross_env cmake_cross "build_$pkg"; "${arch_host}-gcc-posix" --version | head -1; } \
    | sha256sum | cut -c1-16
}

prefix_of() { echo "$cache/mingw/$1/$2-${version[$2]}"; }

complete() {
  local prefix=$1 pkg=$2
  [ -f "$prefix/.complete" ] && [ "$(cat "$prefix/.complete")" = "$(arch_host=$3-w64-mingw32 recipe "$pkg")" ]
}

# --- the recipes ------------------------------------------------------------
# Nothing of the MinGW runtime may end up as a DLL the installer does not ship:
# libgcc, libstdc++ and winpthread are linked statically; no stack protector
# (it would need libssp-0.dll).
cross_env() {
  export CC="$arch_host-gcc-posix" CXX="$arch_host-g++-posix"
  export AR="$arch_host-ar" RANLIB="$arch_host-ranlib" STRIP="$arch_host-strip"
  export RC="$arch_host-windres" WINDRES="$arch_host-windres"
  export CFLAGS="-O2" CXXFLAGS="-O2"
  export LDFLAGS="-static-libgcc -static-libstdc++"
  export PKG_CONFIG_LIBDIR="$1" PKG_CONFIG_PATH=""
  unset PKG_CONFIG_SYSROOT_DIR
  # Each library is built once per machine: a compiler cache would only fill up.
  unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
}

cmake_cross() {
  cmake -G "Unix Makefiles" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_SYSTEM_PROCESSOR="$arch" \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_RC_COMPILER="$RC" \
    -DCMAKE_FIND_ROOT_PATH="/usr/$arch_host;$deps_prefixes" \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib "$@"
}

# Debian's MinGW zlib, static library only (the import library beside it in
# /usr would make every "-lz" need zlib1.dll).
build_zlib() {
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp "/usr/$arch_host/include/zlib.h" "/usr/$arch_host/include/zconf.h" "$prefix/include/"
  cp "/usr/$arch_host/lib/libz.a" "$prefix/lib/"
  sed -e "s|^prefix=.*|prefix=$prefix|" -e 's|^libdir=.*|libdir=${prefix}/lib|' \
      -e 's|^includedir=.*|includedir=${prefix}/include|' -e 's|^sharedlibdir=.*|sharedlibdir=${libdir}|' \
      "/usr/$arch_host/lib/pkgconfig/zlib.pc" > "$prefix/lib/pkgconfig/zlib.pc"
}

build_libogg() {
  "$src/configure" --host="$arch_host" --prefix="$prefix" --libdir="$prefix/lib" \
    --disable-shared --enable-static
  make -j"$jobs"
  make install
}

build_opus() {
  # Its configure adds _FORTIFY_SOURCE unless set, which would need libssp too.
  CFLAGS="$CFLAGS -D_FORTIFY_SOURCE=0" "$src/configure" --host="$arch_host" --prefix="$prefix" --libdir="$prefix/lib" \
    --disable-shared --enable-static --disable-doc --disable-extra-programs \
    --disable-stack-protector
  make -j"$jobs"
  make install
}

build_opusfile() {
  "$src/configure" --host="$arch_host" --prefix="$prefix" --libdir="$prefix/lib" \
    --disable-shared --enable-static --disable-http --disable-examples --disable-doc
  make -j"$jobs"
  make install
}

build_libvpx() {
  local target=x86_64-win64-gcc extra=""
  if [ "$arch" = i686 ]; then
    # Threads made by CreateThread start with a 4-byte aligned stack; the SSE
    # code must not assume more.
    target=x86-win32-gcc extra="--extra-cflags=-mstackrealign"
  fi
  CROSS="$arch_host-" "$src/configure" --target="$target" --prefix="$prefix" --libdir="$prefix/lib" \
    --enable-vp8 --disable-vp9 --disable-examples --disable-tools --disable-docs \
    --disable-unit-tests --disable-install-bins --disable-install-srcs \
    --enable-static --disable-shared --as=nasm $extra
  CROSS="$arch_host-" make -j"$jobs"
  CROSS="$arch_host-" make install
}

build_libsdl2() {
  cmake_cross -S "$src" -B . -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF \
    -DSDL_INSTALL_TESTS=OFF
  make -j"$jobs"
  make install
  "$STRIP" --strip-unneeded "$prefix/bin/SDL2.dll"
}

build_libzip() {
  cmake_cross -S "$src" -B . -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_INCLUDE_DIR="$(prefix_of "$arch" zlib)/include" \
    -DZLIB_LIBRARY="$(prefix_of "$arch" zlib)/lib/libz.a"
  make -j"$jobs"
  make install
  # A static libzip is used without dllimport.
  sed -i -e 's|^Cflags: .*|& -DZIP_STATIC|' "$prefix/lib/pkgconfig/libzip.pc"
}

# Which prefixes each build reads through pkg-config.
deps_of() {
  case $1 in
    opusfile) echo libogg opus ;;
    libzip) echo zlib ;;
  esac
}

# --- sources ------------------------------------------------------------------
# apt-get source unpacks with dpkg-source, which applies Debian's patches.
fetch_source() {
  local pkg=$1 dir="$cache/src/$1-${version[$1]}"
  [ "$pkg" = zlib ] && return 0
  [ -f "$dir/.complete" ] && return 0
  rm -rf "$dir" "$dir.tmp"
  mkdir -p "$dir.tmp"
  local sandbox=()
  # Root downloads into a folder apt's own user may not write: say so up front.
  [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
  (cd "$dir.tmp" && apt-get source -qq "${sandbox[@]}" "$pkg=${version[$pkg]}" >/dev/null) \
    || die "apt-get source $pkg=${version[$pkg]} failed"
  local tree
  tree=$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)
  mv "$tree" "$dir"
  rm -rf "$dir.tmp"
  touch "$dir/.complete"
}

# --- one build ------------------------------------------------------------------
build_one() {
  local arch=$1 pkg=$2
  local arch_host=$arch-w64-mingw32
  local prefix src log build deps_prefixes="" d
  prefix=$(prefix_of "$arch" "$pkg")
  src="$cache/src/$pkg-${version[$pkg]}"
  log="$prefix.log"
  build="$cache/mingw/$arch/build/$pkg-${version[$pkg]}"
  local pc=""
  for d in $(deps_of "$pkg"); do
    deps_prefixes+="${deps_prefixes:+;}$(prefix_of "$arch" "$d")"
    pc+="${pc:+:}$(prefix_of "$arch" "$d")/lib/pkgconfig"
  done
  rm -rf "$prefix" "$build"
  mkdir -p "$build"
  local start=$SECONDS rc=0
  # Its own job, so that errexit holds inside: any failing step fails the build.
  (set -e; cd "$build"; cross_env "$pc"; "build_$pkg") >"$log" 2>&1 &
  wait $! || rc=$?
  if [ $rc != 0 ]; then
    echo "windeps: building $pkg for $arch failed; the end of $log:" >&2
    tail -n 30 "$log" >&2
    return 1
  fi
  rm -rf "$build"
  recipe "$pkg" > "$prefix/.complete"
  echo "windeps: built $pkg ${version[$pkg]} for $arch ($((SECONDS - start)) s)"
}

# Builds one architecture: independent libraries at once, opusfile after the
# two it needs.
build_arch() {
  local arch=$1 pkg pids=() failed=0 built=0
  local -A pid_of
  wait_for() {
    local p
    for p in "$@"; do
      [ -n "${pid_of[$p]:-}" ] || continue
      wait "${pid_of[$p]}" || failed=1
      pid_of[$p]=""
    done
  }
  for pkg in "${packages[@]}"; do
    complete "$(prefix_of "$arch" "$pkg")" "$pkg" "$arch" && continue
    # shellcheck disable=SC2046
    wait_for $(deps_of "$pkg")
    [ $failed = 0 ] || break
    build_one "$arch" "$pkg" &
    pid_of[$pkg]=$!
    built=$((built + 1))
  done
  wait_for "${packages[@]}"
  [ $failed = 0 ] && echo "windeps: $arch: $built built, $((${#packages[@]} - built)) reused from $cache/mingw/$arch"
  return $failed
}

mode=build
if [ "${1:-}" = --prefixes ]; then
  mode=prefixes arch=${2:-}
  case $arch in
    x86_64 | i686) ;;
    *) die "--prefixes needs one of: ${arches[*]}" ;;
  esac
elif [ $# -gt 0 ]; then
  die "unknown argument: $1"
fi

read_versions

if [ $mode = prefixes ]; then
  out=""
  for pkg in "${packages[@]}"; do
    p=$(prefix_of "$arch" "$pkg")
    complete "$p" "$pkg" "$arch" || die "$pkg for $arch is not built yet (run scripts/windeps.sh)"
    out+="${out:+;}$p"
  done
  echo "$out"
  exit 0
fi

mkdir -p "$cache/mingw"
# One builder at a time per cache; others wait and then find the work done.
exec 9>"$cache/mingw/.lock"
flock 9

for pkg in "${packages[@]}"; do
  fetch_source "$pkg"
done

# Background builds ignore the interrupt a terminal sends: stop them (and
# what they started) when this script is interrupted or terminated, so no
# build goes on behind the user's back. Their prefixes stay unstamped.
stop_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do stop_tree "$child"; done
  kill -TERM "$1" 2>/dev/null || true
}
on_signal() {
  trap - INT TERM
  local child
  for child in $(ps -o pid= --ppid $$ 2>/dev/null); do stop_tree "$child"; done
  echo "windeps: stopped; unfinished libraries are built again next time" >&2
  exit 130
}
trap on_signal INT TERM

status=0
pids=()
for arch in "${arches[@]}"; do
  build_arch "$arch" &
  pids+=($!)
done
for p in "${pids[@]}"; do
  wait "$p" || status=1
done
[ $status = 0 ] || die "some libraries failed to build"
