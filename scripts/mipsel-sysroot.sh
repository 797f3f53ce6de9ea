#!/usr/bin/env bash
# Builds the folder of mipsel libraries that the cross build links against: jsoncpp from Debian's
# mipsel packages (downloaded and unpacked, never installed, so apt sees no version skew) and the
# header-only Boost from the machine's own headers. With old-abi, jsoncpp is built from Debian's
# source package with the old string ABI instead (scripts/jsoncpp-old-abi.sh).
# Usage: scripts/mipsel-sysroot.sh SYSROOT [old-abi [JOBS]]
set -euo pipefail

sysroot=${1:?usage: mipsel-sysroot.sh SYSROOT [old-abi [JOBS]]}
stamp="$sysroot/.complete"
[ -f "$stamp" ] && exit 0
mkdir -p "$sysroot/usr/include"

if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
  "${as_root[@]}" dpkg --add-architecture mipsel
  "${as_root[@]}" apt-get update -qq
fi

# Boost's headers are the same for every architecture; the cross compiler must not see the rest
# of the native /usr/include, so only the boost folder is linked in.
ln -sfn /usr/include/boost "$sysroot/usr/include/boost"
if [ "${2:-}" = old-abi ]; then
  "$(dirname "$0")/jsoncpp-old-abi.sh" "$sysroot" "$sysroot.work" "${3:-4}"
  touch "$stamp"
  exit 0
fi

# The library's package is named by its soname's version (libjsoncpp25 in Debian 12, 24 in 11):
# the one the archive's libjsoncpp-dev depends on.
jsoncpp_packages() {
  local depends
  depends=$(apt-cache show --no-all-versions libjsoncpp-dev:mipsel 2>/dev/null) || return 1
  [[ $depends =~ Depends:\ ([^$'\n']*,\ )?(libjsoncpp[0-9]+) ]] || return 1
  echo "libjsoncpp-dev:mipsel ${BASH_REMATCH[2]}:mipsel"
}
debs="$sysroot/debs"
mkdir -p "$debs"
if ! packages=$(jsoncpp_packages) ||
   ! (cd "$debs" && apt-get download -qq $packages 2>/dev/null); then
  "${as_root[@]}" apt-get update -qq
  packages=$(jsoncpp_packages) ||
    { echo "mipsel-sysroot: the archive has no libjsoncpp-dev:mipsel" >&2; exit 1; }
  (cd "$debs" && apt-get download -qq $packages)
fi
for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
touch "$stamp"
