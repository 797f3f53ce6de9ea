#!/usr/bin/env bash
# An SDK whose sysroot carries an older jsoncpp, Debian 11's 1.9.4 (soname libjsoncpp.so.24), in
# one of the forms SDKs ship it, while KAR_MIPSEL_SYSROOT (needed for Boost) holds Debian 12's
# 1.9.5 (libjsoncpp.so.25): kar.so must be built against the sysroot's jsoncpp, found in the
# form given, bind its soname and fit the sysroot; a sysroot without jsoncpp must fail to
# configure, naming where it looked, until KAR_JSONCPP_ROOT pins one.
#   package  headers, CMake package (target jsoncpp_lib) and jsoncpp.pc, as Debian 11 ships
#            them; built by g++ 11 with the plug-in's sources as C++11 (-pedantic-errors -Werror);
#            then reconfigured with KAR_JSONCPP_ROOT naming another
#   pc       headers and jsoncpp.pc only; C++17, -Werror
#   headers  headers and the library only; a Debug build, -Werror
#   none     no jsoncpp; then the same with KAR_JSONCPP_ROOT naming a folder outside the sysroot
#            that holds one as an install prefix (include/json/, lib/)
# Debian's archive has no mipsel build of 1.9.4, so the library is a stand-in with its soname
# that defines what the plug-in's objects ask of jsoncpp (an empty one while configuring).
# Usage: sdk_jsoncpp_test.sh CASE SOURCE_DIR KAR_MIPSEL_SYSROOT JSONCPP_1_9_4 WORK
set -euo pipefail

case=$1
source_dir=$2
extras=$3
jsoncpp=$4   # made by scripts/jsoncpp-debian11.sh
work=$5
rm -rf "$work"
fail() { echo "sdk jsoncpp ($case): $*" >&2; exit 1; }

. "$(dirname "$0")/sdk_sysroot.sh"
sdk=$work/sdk
sysroot=$sdk/sysroot
flags=(-DCMAKE_CXX_FLAGS=-Werror)
case $case in
  package) make_sdk "$sdk" -11; flags=(-DKAR_PLUGIN_CXX_STANDARD=11) ;;
  headers) make_sdk "$sdk"; flags+=(-DCMAKE_BUILD_TYPE=Debug) ;;
  *) make_sdk "$sdk" ;;
esac
multiarch=usr/lib/mipsel-linux-gnu

# put_jsoncpp INCLUDE LIBDIR [cmake] [pkgconfig]: 1.9.4's headers (json/) into INCLUDE, the
# empty stand-in library into LIBDIR, and the package files named into LIBDIR.
put_jsoncpp() {
  local include=$1 libdir=$2 extra
  shift 2
  mkdir -p "$include" "$libdir"
  cp -a "$jsoncpp/usr/include/jsoncpp/json" "$include/"
  for extra in "$@"; do cp -a "$jsoncpp/$multiarch/$extra" "$libdir/"; done
  "$sdk/bin/mipsel-linux-gcc" -shared -nostdlib -o "$libdir/libjsoncpp.so.1.9.4" \
    -Wl,-soname,libjsoncpp.so.24 -x c /dev/null
  ln -s libjsoncpp.so.1.9.4 "$libdir/libjsoncpp.so.24"
  ln -s libjsoncpp.so.24 "$libdir/libjsoncpp.so"
}

# configure [FLAG...]: the README's recipe with this SDK; its output in $work/configure.log.
build=$work/build
configure() {
  rm -rf "$build"
  cmake -S "$source_dir" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mipsel-linux-gnu.cmake" \
    -DKAR_TOOLCHAIN_PREFIX="$sdk/bin/mipsel-linux-" -DCMAKE_SYSROOT="$sysroot" \
    -DKAR_MIPSEL_SYSROOT="$extras" -DBUILD_TESTING=OFF -DKAR_TOOLS=OFF "${flags[@]}" "$@" \
    >"$work/configure.log" 2>&1
}

# build_and_check LIBDIR ROOT...: builds kar.so against the stand-in made in LIBDIR and checks
# it against the ROOTs it will be deployed on.
build_and_check() {
  local libdir=$1
  shift
  cmake --build "$build" -j 4 --target kar_plugin >"$work/build.log"
  # The stand-in library: what the plug-in's objects leave undefined of namespace Json.
  find "$build/CMakeFiles/kar_plugin.dir" -name '*.o' -print0 |
    xargs -0 mipsel-linux-gnu-nm --undefined-only -P | awk '{ print $1 }' |
    grep -E '^_Z(T[IVS])?NK?4Json' | sort -u |
    awk '/^_ZT/ { print "char " $1 "[64];"; next } { print "void " $1 "(void) {}" }' \
    >"$work/jsoncpp-stand-in.c"
  [ -s "$work/jsoncpp-stand-in.c" ] || fail "the plug-in's objects ask nothing of jsoncpp"
  "$sdk/bin/mipsel-linux-gcc" -shared -fPIC -nostdlib -w -o "$libdir/libjsoncpp.so.1.9.4" \
    -Wl,-soname,libjsoncpp.so.24 "$work/jsoncpp-stand-in.c"
  cmake --build "$build" -j 4 --target kar >>"$work/build.log"

  local needed
  needed=$(readelf -d "$build/kar.so" | sed -n 's/.*(NEEDED).*\[\(libjsoncpp[^]]*\)\].*/\1/p')
  [ "$needed" = libjsoncpp.so.24 ] || fail "kar.so needs '${needed}' of jsoncpp, not libjsoncpp.so.24"
  "$source_dir/scripts/check-target" "$build/kar.so" "$@" >"$work/check-target.log" ||
    { cat "$work/check-target.log"; fail "kar.so does not fit $*"; }
}

# found FORM PLACE: the configure log says jsoncpp was taken in FORM from PLACE.
found() {
  grep -qF -- "-- jsoncpp: $1 $2" "$work/configure.log" ||
    fail "jsoncpp not taken as '$1' from $2: $(grep -- '-- jsoncpp' "$work/configure.log")"
}

case $case in
  package)
    put_jsoncpp "$sysroot/usr/include/jsoncpp" "$sysroot/$multiarch" cmake pkgconfig
    configure || { cat "$work/configure.log"; fail "configure failed"; }
    found "CMake package" "$sysroot/$multiarch/cmake/jsoncpp, target jsoncpp_lib"
    grep -q -- "-std=c++11" "$build/CMakeFiles/kar_plugin.dir/flags.make" ||
      fail "the plug-in's sources are not built as C++11"
    build_and_check "$sysroot/$multiarch" "$sysroot"
    # Pinned, another jsoncpp is taken instead of the sysroot's, also when reconfiguring.
    pinned=$work/jsoncpp-pinned
    put_jsoncpp "$pinned/include" "$pinned/lib"
    cmake "$build" -DKAR_JSONCPP_ROOT="$pinned" >"$work/configure.log" 2>&1 ||
      { cat "$work/configure.log"; fail "pinned: reconfigure failed"; }
    found "header" "$pinned/include, library $pinned/lib/libjsoncpp.so"
    ;;
  pc)
    put_jsoncpp "$sysroot/usr/include/jsoncpp" "$sysroot/$multiarch" pkgconfig
    configure || { cat "$work/configure.log"; fail "configure failed"; }
    found "pkg-config jsoncpp.pc of" "$sysroot: $sysroot/$multiarch/libjsoncpp.so"
    build_and_check "$sysroot/$multiarch" "$sysroot"
    ;;
  headers)
    put_jsoncpp "$sysroot/usr/include/jsoncpp" "$sysroot/$multiarch"
    configure || { cat "$work/configure.log"; fail "configure failed"; }
    found "header" "$sysroot/usr/include/jsoncpp, library $sysroot/$multiarch/libjsoncpp.so"
    build_and_check "$sysroot/$multiarch" "$sysroot"
    ;;
  none)
    if configure; then fail "configure took a jsoncpp the sysroot lacks"; fi
    for place in "jsoncpp not found in the sysroot $sysroot" "its CMake package" \
                 "jsoncpp.pc through pkg-config in $sysroot/$multiarch/pkgconfig" \
                 "the header json/json.h" "KAR_JSONCPP_ROOT"; do
      tr -s ' \n' ' ' <"$work/configure.log" | grep -qF -- "$place" ||
        { cat "$work/configure.log"; fail "the configure error does not say: $place"; }
    done
    pinned=$work/jsoncpp-1.9.4
    put_jsoncpp "$pinned/include" "$pinned/lib"
    configure -DKAR_JSONCPP_ROOT="$pinned" || { cat "$work/configure.log"; fail "pinned: configure failed"; }
    found "header" "$pinned/include, library $pinned/lib/libjsoncpp.so"
    build_and_check "$pinned/lib" "$sysroot" "$pinned"  # deployed with the sysroot's libc
    ;;
  *) fail "no such case" ;;
esac
rm -rf "$work"
