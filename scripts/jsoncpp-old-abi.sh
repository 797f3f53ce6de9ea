#!/usr/bin/env bash
# Builds jsoncpp for mipsel with the old string ABI (_GLIBCXX_USE_CXX11_ABI=0) from Debian's own
# source package and installs it into SYSROOT, for the build with KAR_CXX11_ABI=OFF. Debian ships
# jsoncpp only with the C++11 string ABI, so this is the jsoncpp an old-ABI controller would have.
# The deb-src entries live in a private apt configuration in WORK, made from this machine's own
# apt sources, so the machine's apt setup is left as it is.
# Usage: scripts/jsoncpp-old-abi.sh SYSROOT WORK [JOBS]
set -euo pipefail

sysroot=${1:?usage: jsoncpp-old-abi.sh SYSROOT WORK [JOBS]}
work=${2:?usage: jsoncpp-old-abi.sh SYSROOT WORK [JOBS]}
jobs=${3:-4}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
sysroot=$(cd "$sysroot" && pwd)
work=$(cd "$work" && pwd)

# deb-src twins of every deb entry, one-line and deb822 forms alike.
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$work/apt/sources.list"
else
  : >"$work/apt/sources.list"
fi
for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  twin=$work/apt/sources.list.d/$(basename "$file")
  case "$file" in
    *.list) sed -n 's/^deb \(.*\)/deb-src \1/p' "$file" >"$twin" ;;
    *.sources) sed 's/^Types:.*/Types: deb-src/' "$file" >"$twin" ;;
  esac
done
apt_private=(-o "Dir::Etc::SourceList=$work/apt/sources.list"
             -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
             -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
if [ ! -d "$work/src" ]; then
  apt-get "${apt_private[@]}" update -qq
  mkdir -p "$work/src.tmp"
  (cd "$work/src.tmp" && apt-get "${apt_private[@]}" source -qq libjsoncpp >/dev/null)
  mv "$(find "$work/src.tmp" -mindepth 1 -maxdepth 1 -type d -name 'libjsoncpp-*')" "$work/src"
  rm -rf "$work/src.tmp"
fi

# Only Boost's headers are needed from the sysroot folder by the toolchain file; jsoncpp uses none.
cmake -S "$work/src" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mipsel-linux-gnu.cmake" \
  -DKAR_MIPSEL_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-D_GLIBCXX_USE_CXX11_ABI=0 -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_LIBDIR=lib/mipsel-linux-gnu -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF \
  -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
  -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF >"$work/configure.log"
cmake --build "$work/build" -j "$jobs" >"$work/build.log"
DESTDIR="$sysroot" cmake --install "$work/build" >"$work/install.log"
