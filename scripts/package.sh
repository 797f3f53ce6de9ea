#!/usr/bin/env bash
# make package: kar-VERSION-mipsel.tar.gz from a mipsel build tree: its install tree with kar.so
# stripped and its debug information in kar.so.debug (linked by a GNU debuglink), the tools, the
# target checker, the examples, a MANIFEST and the deployment README. VERSION is git describe's,
# else the commit's.
# With ROOTs (the sysroot folders of the build) the packaged kar.so must pass the target checker
# against them, with the packaged stand-in host as the host.
# Usage: scripts/package.sh BUILD OUT_DIR [ROOT...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(cd "${1:?usage: package.sh BUILD OUT_DIR}" && pwd)
out=${2:?usage: package.sh BUILD OUT_DIR [ROOT...]}
shift 2
roots=("$@")
mkdir -p "$out"
out=$(cd "$out" && pwd)
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

version=$(git describe --tags --always --dirty 2>/dev/null || echo unknown)
name=kar-$version-mipsel
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage/install" cmake --install "$build" --prefix /usr/local >/dev/null
mv "$stage/install/usr/local" "$stage/$name"
pkg=$stage/$name

strip=$(cache CMAKE_STRIP)
objcopy=$(cache CMAKE_OBJCOPY)
plugin=$pkg/lib/kar/kar.so
# binutils warns for MIPS that the debug file's build-id note fits no segment; the file is right.
"$objcopy" --only-keep-debug "$plugin" "$plugin.debug" \
  2> >(grep -v -e "can't be allocated in segment" -e '^LOAD:' >&2)
"$strip" --strip-unneeded "$plugin"
(cd "$pkg/lib/kar" && "$objcopy" --add-gnu-debuglink=kar.so.debug kar.so)
for program in "$pkg"/bin/* "$pkg"/lib/kar/libkar_standin_host.so; do
  [ -f "$program" ] && "$strip" --strip-unneeded "$program"
done

compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
  "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
flags=$(sed -n 's/^CXX_FLAGS = //p' "$build/CMakeFiles/kar_plugin.dir/flags.make")
defines=$(sed -n 's/^CXX_DEFINES = //p' "$build/CMakeFiles/kar_plugin.dir/flags.make")
if [ "$(cache KAR_CXX11_ABI)" = OFF ]; then
  abi="old (GCC 4, _GLIBCXX_USE_CXX11_ABI=0): the host and jsoncpp must be built the same way"
else
  abi="C++11 (std::__cxx11, GCC 5 and later)"
fi
# The C library the build linked against: its sysroot's, else the cross toolchain's of this
# machine's Debian.
sysroot=$(cache CMAKE_SYSROOT)
glibc=$(printf '#include <features.h>\nglibc __GLIBC__.__GLIBC_MINOR__\n' |
  "$compiler" ${sysroot:+--sysroot="$sysroot"} -E -P -x c - | sed -n 's/^glibc //p' | tr -d ' ')
if [ -n "$sysroot" ]; then
  runtime="glibc $glibc of the sysroot $sysroot"
else
  runtime="glibc $glibc of $(sed -n 's/^PRETTY_NAME="\(.*\)"$/\1/p' /etc/os-release)"
fi
sed "s|@RUNTIME@|$runtime|" scripts/package-README.md >"$pkg/README"
scripts/manifest "$pkg" --version "$version" --runtime "$runtime" \
  --compiler "$compiler ($("$compiler" -dumpfullversion))" \
  --flags "$flags${defines:+ $defines}" --string-abi "$abi" >"$pkg/MANIFEST"
if [ ${#roots[@]} -gt 0 ]; then
  "$pkg/share/kar/check-target" "$plugin" "${roots[@]}" \
    --host-lib "$pkg/lib/kar/libkar_standin_host.so" >"$stage/check.txt" || {
    cat "$stage/check.txt" >&2; echo "package: the packaged kar.so does not fit" >&2; exit 1; }
fi
tar -czf "$out/$name.tar.gz" -C "$stage" --owner=0 --group=0 "$name"
echo "$out/$name.tar.gz"
