#!/usr/bin/env bash
# Builds the Windows (MinGW-w64, x86_64) libraries Kessvane links, from Debian's own source
# packages, into a sysroot outside the checkout:
#   ~/.cache/kessvane-win-sysroot/sysroot   (KV_WIN_CACHE overrides ~/.cache/kessvane-win-sysroot)
# The sysroot is finished for a key: a hash of this script, the toolchain file and the source
# package versions. A second run with the same inputs finds it finished and returns in seconds;
# a package whose version or recipe changed is rebuilt, and so is every package built on it.
#
#   bash scripts/windows/sysroot.sh            build what is missing, print the sysroot's path last
#   bash scripts/windows/sysroot.sh --path     print the path of a finished sysroot, or fail
#
# Sources: bookworm's (a deb-src entry is added if missing). The registry does not serve every
# bookworm source package whole; for those the newest whole one of trixie or sid is taken from
# the same registry, and failing that the upstream tarball Debian keeps (.orig.tar.*).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
toolchain=$repo/cmake/mingw-w64.cmake
host=x86_64-w64-mingw32
cache=${KV_WIN_CACHE:-$HOME/.cache/kessvane-win-sysroot}
jobs=${KV_WIN_JOBS:-$(nproc)}

# In build order (Qt builds in the background while the others do); each package's
# dependencies among them.
packages=(qt6-base openssl xz-utils sqlite3 nlohmann-json3 googletest libcbor libfido2 qtkeychain)
declare -A deps=([qtkeychain]="qt6-base" [libfido2]="openssl libcbor")

# The cross compilers, the build machine's Qt tools of the same version, apt-get source's
# unpacker, and what the build and test scripts after this one run (Wine, NSIS, zip).
ensure_packages() {
  local p missing=()
  for p in g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev dpkg-dev \
           cmake ninja-build pkg-config qt6-base-dev-tools qt6-translations-l10n tcl wine64 wine nsis zip \
           xvfb xdotool; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

ensure_deb_src() {
  if apt-get source --print-uris -qq openssl >/dev/null 2>&1; then return; fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "sysroot: no deb-src entry; add one for bookworm, bookworm-updates and bookworm-security" >&2
    exit 1
  fi
  cat >/etc/apt/sources.list.d/debian-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq
}

# A private apt configuration for the newer suites, so that the machine's own apt never sees them.
newer_apt=()
newer_suites() {
  local dir=$cache/apt
  newer_apt=(-o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/none"
             -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache")
  [[ -f $dir/updated ]] && return
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/none"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  printf 'deb-src [signed-by=%s] http://deb.debian.org/debian %s main\n' \
    "$keyring" trixie "$keyring" sid >"$dir/sources.list"
  apt-get "${newer_apt[@]}" update -qq >/dev/null
  touch "$dir/updated"
}

source_complete() { # <dsc>: the .dsc and every file it lists are here
  [[ -f $1 ]] || return 1
  local f
  for f in $(awk '/^Files:/{f=1; next} /^[^ ]/{f=0} f{print $3}' "$1"); do
    [[ -f $cache/sources/$f ]] || return 1
  done
}

# Tries every version the index lists, newest first; prints the first whole .dsc.
try_versions() { # <pkg> [apt options...]
  local pkg=$1 v dsc
  shift
  for v in $(apt-cache "$@" showsrc "$pkg" 2>/dev/null |
             awk -v p="$pkg" '/^Package: /{n=$2} /^Version: /{if (n == p) print $2}' | sort -rV); do
    dsc=$cache/sources/${pkg}_${v#*:}.dsc
    # A version the registry did not serve whole is not asked for again.
    grep -qxF "$pkg=$v" "$cache/sources/unserved" 2>/dev/null && continue
    if [[ -n $offline ]] && ! source_complete "$dsc"; then continue; fi
    if ! source_complete "$dsc"; then
      (cd "$cache/sources" && apt-get "$@" source --download-only -qq "$pkg=$v") >/dev/null 2>&1 || true
    fi
    if source_complete "$dsc"; then echo "$dsc"; return; fi
    echo "$pkg=$v" >>"$cache/sources/unserved"
  done
}

# Prints the .dsc (or, as a last resort, the .orig tarball) the package is built from. Fetched
# files stay in $cache/sources, so a second run downloads nothing.
pick_source() {
  local pkg=$1 found
  mkdir -p "$cache/sources"
  found=$(try_versions "$pkg")
  if [[ -z $found && -n $offline ]]; then
    newer_apt=(-o "Dir::Etc::SourceList=$cache/apt/sources.list" -o "Dir::Etc::SourceParts=$cache/apt/none"
               -o "Dir::State::Lists=$cache/apt/lists" -o "Dir::Cache=$cache/apt/cache")
    [[ -f $cache/apt/updated ]] && found=$(try_versions "$pkg" "${newer_apt[@]}")
  elif [[ -z $found ]]; then
    newer_suites
    found=$(try_versions "$pkg" "${newer_apt[@]}")
  fi
  if [[ -z $found ]]; then
    local tarballs=() f
    for f in "$cache/sources/${pkg}_"*.orig.tar.*; do
      [[ -f $f && $f != *.asc ]] && tarballs+=("$f")
    done
    if ((${#tarballs[@]})); then found=$(printf '%s\n' "${tarballs[@]}" | sort -rV | head -n1); fi
  fi
  [[ -n $found ]] || { echo "sysroot: no source of $pkg can be fetched" >&2; exit 1; }
  echo "$found"
}

# Unpacks the package's source (Debian's patches applied); prints its folder. A build that was
# interrupted goes on in the same folder when the package's stamp is unchanged.
source_dir() {
  local pkg=$1 dir=$work/src/$1 from=${src[$1]}
  if [[ -f $dir.stamp && $(cat "$dir.stamp") == "${stamp[$pkg]}" ]]; then
    echo "$dir"
    return
  fi
  rm -rf "$dir" "$dir.stamp"
  mkdir -p "$work/src"
  if [[ $from == *.dsc ]]; then
    dpkg-source --no-check -x "$from" "$dir" >"$work/$pkg-unpack.log" 2>&1 ||
      { tail -n 20 "$work/$pkg-unpack.log" >&2; exit 1; }
  else
    mkdir -p "$dir"
    tar -xf "$from" -C "$dir" --strip-components=1
  fi
  echo "${stamp[$pkg]}" >"$dir.stamp"
  echo "$dir"
}

cmake_package() { # <source dir> <build dir> [cmake args...]
  local source=$1 build=$2 id
  id=$(echo "$source $*" | sha256sum | cut -c1-16)
  shift 2
  if [[ ! -f $build/.kv-configured || $(cat "$build/.kv-configured") != "$id" ]]; then
    rm -rf "$build"
    cmake -S "$source" -B "$build" -G Ninja -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE="$cache/mingw-w64.cmake" -DKV_WIN_SYSROOT="$prefix" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build.log" 2>&1 ||
      { tail -n 40 "$build.log" >&2; exit 1; }
    echo "$id" >"$build/.kv-configured"
  fi
  # Built first: some projects (libcbor) install without building.
  { nice ninja -C "$build" -j"$jobs" && ninja -C "$build" install; } >>"$build.log" 2>&1 ||
    { tail -n 60 "$build.log" >&2; exit 1; }
}

# The openssl program too: the Windows tests use it as an independent witness, as the Linux
# tests use Debian's.
build_openssl() {
  local dir
  dir=$(source_dir openssl)
  (cd "$dir" &&
    { [[ -f configdata.pm ]] ||
      ./Configure mingw64 shared no-tests --prefix="$prefix" --libdir=lib \
        --openssldir="$prefix/ssl" >"$work/openssl.log" 2>&1; } &&
    nice make -j"$jobs" build_sw >>"$work/openssl.log" 2>&1 &&
    make install_sw >>"$work/openssl.log" 2>&1) ||
    { tail -n 40 "$work/openssl.log" >&2; exit 1; }
}

build_xz-utils() {
  local dir
  dir=$(source_dir xz-utils)
  (cd "$dir" &&
    ./configure --host=$host --prefix="$prefix" --enable-shared --disable-static \
      --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-scripts \
      --disable-lzma-links --disable-doc --disable-nls >"$work/xz.log" 2>&1 &&
    nice make -j"$jobs" -C src/liblzma >>"$work/xz.log" 2>&1 &&
    make -C src/liblzma install >>"$work/xz.log" 2>&1) ||
    { tail -n 40 "$work/xz.log" >&2; exit 1; }
}

# Debian ships SQLite's full source tree: the amalgamation is generated with the build
# machine's compiler and tclsh, then compiled as one DLL.
build_sqlite3() {
  local dir build=$work/sqlite3-build version
  dir=$(source_dir sqlite3)
  rm -rf "$build" && mkdir -p "$build"
  (cd "$build" && CC=gcc "$dir/configure" --disable-tcl >"$work/sqlite3.log" 2>&1 &&
    nice make sqlite3.c >>"$work/sqlite3.log" 2>&1) ||
    { tail -n 40 "$work/sqlite3.log" >&2; exit 1; }
  version=$(cat "$dir/VERSION")
  mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
  nice "$CC" -O2 -shared -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 \
    -o "$prefix/bin/libsqlite3-0.dll" -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a" \
    "$build/sqlite3.c"
  cp "$build/sqlite3.h" "$build/sqlite3ext.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

build_nlohmann-json3() {
  cmake_package "$(source_dir nlohmann-json3)" "$work/json-build" \
    -DJSON_BuildTests=OFF -DJSON_Install=ON
}

build_googletest() {
  cmake_package "$(source_dir googletest)" "$work/googletest-build" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# Only what Kessvane uses: Core, Gui, Widgets, Test, the windows and offscreen platform plugins
# and the styles (Fusion is part of Widgets). Debian's source has no Wintab, which the windows
# plugin needs for tablet events; OpenGL stays on because that plugin does not build without it
# in this version (it loads opengl32.dll only when asked). Direct2D is off (its plugin is not
# used), and Gui then leaves out the DirectWrite font database, which the windows plugin of this
# version still asks for: the plugin is made to ask under the same condition as Gui.
build_qt6-base() {
  local dir
  dir=$(source_dir qt6-base)
  local plugin=$dir/src/plugins/platforms/windows/qwindowsintegration.cpp
  grep -q 'QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)' "$plugin" ||
    sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$plugin"
  cmake_package "$dir" "$work/qtbase-build" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_MANUAL_TESTS=OFF -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_vulkan=OFF -DFEATURE_sql_sqlite=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_jpeg=OFF -DFEATURE_direct2d=OFF
}

# The Windows Credential Manager backend (its default on Windows). Its build passes MSVC's
# /utf-8 to any Windows compiler; GCC reads UTF-8 sources already and takes the flag for a file.
build_qtkeychain() {
  local dir
  dir=$(source_dir qtkeychain)
  sed -i 's#add_definitions( /utf-8 -DUNICODE )#add_definitions( -DUNICODE )#' "$dir/qtkeychain/CMakeLists.txt"
  cmake_package "$dir" "$work/qtkeychain-build" \
    -DBUILD_WITH_QT6=ON -DBUILD_TRANSLATIONS=OFF -DBUILD_TEST_APPLICATION=OFF \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
}

build_libcbor() {
  cmake_package "$(source_dir libcbor)" "$work/libcbor-build" \
    -DBUILD_SHARED_LIBS=ON -DWITH_EXAMPLES=OFF -DWITH_TESTS=OFF
}

build_libfido2() {
  cmake_package "$(source_dir libfido2)" "$work/libfido2-build" \
    -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_MANPAGES=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_TESTS=OFF
}

# What a package was built from and how: its stamp.
stamp_of() {
  { echo "${src[$1]##*/}"; declare -f "build_$1"; cat "$toolchain"; } |
    sha256sum | cut -c1-16
}

main() {
  # --path looks only at what is here: no download, no change to apt's configuration.
  offline=
  if [[ ${1:-} == --path ]]; then
    offline=1
    [[ -d $cache/sysroot ]] || { echo "sysroot: not built; run scripts/windows/sysroot.sh" >&2; exit 1; }
  else
    ensure_packages
    ensure_deb_src
  fi
  declare -gA src=()
  local p d
  for p in "${packages[@]}"; do src[$p]=$(pick_source "$p") || exit 1; done
  key=$( { cat "$0" "$toolchain"; for p in "${packages[@]}"; do echo "$p ${src[$p]##*/}"; done; } |
         sha256sum | cut -c1-16)
  prefix=$cache/sysroot
  work=$cache/work
  if [[ -f $prefix/.complete && $(cat "$prefix/.complete") == "$key" ]]; then
    [[ ${1:-} == --path ]] || echo "sysroot: up to date" >&2
    echo "$prefix"
    exit 0
  fi
  if [[ ${1:-} == --path ]]; then
    echo "sysroot: not built for these sources and scripts ($prefix); run scripts/windows/sysroot.sh" >&2
    exit 1
  fi

  # One run at a time: two would build in the same folders.
  mkdir -p "$cache"
  exec 9>"$cache/.lock"
  flock -n 9 || { echo "sysroot: another run is under way (lock $cache/.lock)" >&2; exit 1; }
  rm -f "$prefix/.complete"
  # The build folders name the toolchain file: a copy of it beside them keeps them usable from
  # any checkout, also after the one that started them is gone.
  cmp -s "$toolchain" "$cache/mingw-w64.cmake" || cp "$toolchain" "$cache/mingw-w64.cmake"
  mkdir -p "$prefix/.stamps" "$work"
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:$prefix/share/pkgconfig:/usr/$host/lib/pkgconfig
  export PKG_CONFIG_PATH=
  export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib RC=$host-windres
  local start=$SECONDS
  declare -gA stamp=()
  declare -A rebuilt=() running=()
  for p in "${packages[@]}"; do stamp[$p]=$(stamp_of "$p"); done
  mkdir -p "$work/logs"
  for p in "${packages[@]}"; do
    local stale=0
    [[ -f $prefix/.stamps/$p && $(cat "$prefix/.stamps/$p") == "${stamp[$p]}" ]] || stale=1
    for d in ${deps[$p]:-}; do
      # A dependency still building in the background must be in place first.
      if [[ -n ${running[$d]:-} ]]; then
        wait "${running[$d]}" || { echo "sysroot: $d failed, see $work/logs/$d.log" >&2; exit 1; }
        unset "running[$d]"
      fi
      [[ -n ${rebuilt[$d]:-} ]] && stale=1
    done
    ((stale)) || continue
    printf 'sysroot: [%5ds] building %s from %s\n' $((SECONDS - start)) "$p" "${src[$p]##*/}" >&2
    rm -f "$prefix/.stamps/$p"
    rebuilt[$p]=1
    if [[ $p == qt6-base ]]; then
      # The longest by far and needed by nothing before QtKeychain: it builds meanwhile.
      ( "build_$p" && echo "${stamp[$p]}" >"$prefix/.stamps/$p" ) >"$work/logs/$p.log" 2>&1 &
      running[$p]=$!
      continue
    fi
    "build_$p"
    echo "${stamp[$p]}" >"$prefix/.stamps/$p"
  done
  for p in "${!running[@]}"; do
    wait "${running[$p]}" || { echo "sysroot: $p failed, see $work/logs/$p.log" >&2; exit 1; }
  done

  # The MinGW runtime the programs and libraries need beside them.
  local gcc_dir
  gcc_dir=$(dirname "$($CXX -print-libgcc-file-name)")
  cp "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" "/usr/$host/lib/libwinpthread-1.dll" \
    "/usr/$host/lib/zlib1.dll" "$prefix/bin/"

  # Qt's own Japanese texts (the standard buttons, the file dialog): Debian's translations of
  # the same Qt version are the same files on every system.
  mkdir -p "$prefix/translations"
  cp /usr/share/qt6/translations/qtbase_ja.qm "$prefix/translations/"

  rm -rf "$work"
  echo "$key" >"$prefix/.complete"
  printf 'sysroot: [%5ds] done\n' $((SECONDS - start)) >&2
  echo "$prefix"
}

# Parsed whole before it runs: the script may be edited while a long build is under way.
main "$@"
exit $?
