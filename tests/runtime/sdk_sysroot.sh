# Sourced by the SDK-style build tests. make_sdk SDK [SUFFIX] makes an SDK as a controller's
# vendor ships one, from Debian's cross compiler and its mipsel libraries: SDK/bin holds
# mipsel-linux-gcc and -g++ (wrappers of mipsel-linux-gnu-gcc / -g++, with SUFFIX, e.g. -11) and
# SDK/sysroot libc and libstdc++ with their headers, and an empty usr/lib/mipsel-linux-gnu for
# jsoncpp.
make_sdk() {
  local sdk=$1 suffix=${2:-} tool f
  local sysroot=$sdk/sysroot
  mkdir -p "$sdk/bin" "$sysroot/usr/lib/mipsel-linux-gnu" "$sysroot/usr/include"
  for tool in gcc g++; do
    printf '#!/bin/sh\nexec mipsel-linux-gnu-%s%s "$@"\n' "$tool" "$suffix" \
      >"$sdk/bin/mipsel-linux-$tool"
    chmod +x "$sdk/bin/mipsel-linux-$tool"
  done
  ln -s /usr/mipsel-linux-gnu/lib "$sysroot/lib"
  for f in /usr/mipsel-linux-gnu/lib/*; do ln -s "$f" "$sysroot/usr/lib/"; done
  for f in /usr/mipsel-linux-gnu/include/*; do ln -s "$f" "$sysroot/usr/include/"; done
}
