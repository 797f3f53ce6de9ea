#!/usr/bin/env bash
# Puts Debian 11's jsoncpp 1.9.4 development files (headers, CMake package, jsoncpp.pc) into
# DIR, re-pointed to mipsel: the jsoncpp of an SDK one Debian release older than ours, for the
# tests that build kar.so against it. The archive has Debian 11's amd64 packages only; headers,
# CMake package and .pc are the same for every architecture but for the library folder's name.
# The library itself is not among them (the tests make one with its soname).
# Fetched once through a private apt configuration in DIR, made from this machine's own Debian
# archive, so the machine's apt setup is left as it is. A second run needs no network.
# Usage: scripts/jsoncpp-debian11.sh DIR
set -euo pipefail

dir=${1:?usage: jsoncpp-debian11.sh DIR}
[ -f "$dir/.complete" ] && exit 0
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/sources.list.d"
dir=$(cd "$dir" && pwd)

# The machine's Debian archive: the URI of the entry for its own release, one-line or deb822.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
uri=$({ sed -n "s/^deb \(\[[^]]*\] \)\?\([^ ]*\) $codename .*/\2/p" /etc/apt/sources.list \
          2>/dev/null
        cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
          awk -v RS= -v suite="$codename" '
            $0 ~ "Suites:[^\n]* " suite "([ \n]|$)" && match($0, /URIs: *[^ \n]+/) {
              uri = substr($0, RSTART, RLENGTH); sub(/URIs: */, "", uri); print uri }'
      } | head -n 1)
uri=${uri:-http://deb.debian.org/debian}
echo "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bullseye main" \
  >"$dir/apt/sources.list"
apt_private=(-o "Dir::Etc::SourceList=$dir/apt/sources.list"
             -o "Dir::Etc::SourceParts=$dir/apt/sources.list.d"
             -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache"
             -o "Dir::State::status=/dev/null" -o "APT::Architecture=amd64"
             -o "APT::Architectures::=amd64" -o "Acquire::Languages=none"
             -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
debs=$dir/debs
if ! compgen -G "$debs/libjsoncpp-dev_1.9.4-*_amd64.deb" >/dev/null; then
  apt-get "${apt_private[@]}" update -qq
  mkdir -p "$debs"
  (cd "$debs" && apt-get "${apt_private[@]}" download -qq 'libjsoncpp-dev=1.9.4-*')
fi

rm -rf "$dir/usr" "$dir/unpacked"
dpkg-deb -x "$debs"/libjsoncpp-dev_1.9.4-*_amd64.deb "$dir/unpacked"
mkdir -p "$dir/usr/lib/mipsel-linux-gnu"
mv "$dir/unpacked/usr/include" "$dir/usr/"
for sub in cmake pkgconfig; do
  mv "$dir/unpacked/usr/lib/x86_64-linux-gnu/$sub" "$dir/usr/lib/mipsel-linux-gnu/"
done
grep -rlZ x86_64-linux-gnu "$dir/usr/lib" | xargs -0 sed -i 's/x86_64-linux-gnu/mipsel-linux-gnu/g'
# The package's version file takes only a build of its pointer size: 4 bytes on mipsel, not 8.
sed -i 's/"8"/"4"/g; s/8 \* 8/4 * 8/' "$dir/usr/lib/mipsel-linux-gnu/cmake/jsoncpp/jsoncppConfigVersion.cmake"
rm -rf "$dir/unpacked"
touch "$dir/.complete"
