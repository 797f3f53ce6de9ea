#!/usr/bin/env bash
# The toolchain file with an SDK's conventions: a compiler prefix that is not Debian's and a
# sysroot holding libc, libstdc++ and jsoncpp. The SDK is made here from Debian's cross
# compiler (behind mipsel-linux-gcc / -g++ wrappers) and its mipsel libraries. kar.so must be
# built by the prefixed compilers with that sysroot, bind the sysroot's jsoncpp, and fit it.
# Usage: sdk_build_test.sh SOURCE_DIR KAR_MIPSEL_SYSROOT WORK
set -euo pipefail

source_dir=$1
extras=$2
work=$3
rm -rf "$work"
sdk=$work/sdk
sysroot=$sdk/sysroot
. "$(dirname "$0")/sdk_sysroot.sh"
make_sdk "$sdk"
cp -a "$extras"/usr/lib/mipsel-linux-gnu/* "$sysroot/usr/lib/mipsel-linux-gnu/"
cp -a "$extras"/usr/include/jsoncpp "$sysroot/usr/include/"

build=$work/build
cmake -S "$source_dir" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mipsel-linux-gnu.cmake" \
  -DKAR_TOOLCHAIN_PREFIX="$sdk/bin/mipsel-linux-" -DCMAKE_SYSROOT="$sysroot" \
  -DKAR_MIPSEL_SYSROOT="$extras" -DBUILD_TESTING=OFF -DKAR_TOOLS=OFF >"$work/configure.log"
cmake --build "$build" -j 4 --target kar >"$work/build.log"

fail() { echo "sdk build: $*" >&2; exit 1; }
grep -q "set(CMAKE_CXX_COMPILER \"$sdk/bin/mipsel-linux-g++\")" \
  "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake || fail "the compiler is not the prefixed one"
grep -q -- "--sysroot=$sysroot" "$build/CMakeFiles/kar.dir/link.txt" ||
  fail "kar.so is not linked with the sysroot"
grep -q "^jsoncpp_DIR:PATH=$sysroot/" "$build/CMakeCache.txt" || fail "jsoncpp is not the sysroot's"
"$source_dir/scripts/check-target" "$build/kar.so" "$sysroot" ||
  fail "kar.so does not fit the sysroot"
