#!/usr/bin/python3
"""scripts/check-target against the build's own sysroot and against sysroots broken on purpose,
each made here from the real libraries: one library missing, a libstdc++ or libc replaced by a
stub, the build machine's native libraries, a host built with the other string ABI.

Environment (set by tests/runtime/CMakeLists.txt): KAR_SO, CHECK_TARGET, KAR_ROOTS (the build's
sysroot folders, ':'-separated), KAR_STANDIN_HOST, KAR_CC, KAR_CXX, KAR_NM, KAR_CXX11_ABI (1/0),
KAR_SOURCE_DIR, KAR_HOST_INCLUDES (':'-separated).
"""
import concurrent.futures
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

ENV = os.environ
ROOTS = ENV["KAR_ROOTS"].split(":")
LIB_DIRS = ["lib", "usr/lib", "usr/lib/mipsel-linux-gnu", "lib/mipsel-linux-gnu"]


def run_check(*args):
    result = subprocess.run([ENV["CHECK_TARGET"], ENV["KAR_SO"], *args],
                            capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def needed_symbols(library):
    """version -> names that kar.so needs from library, read with the cross nm (a fixture of its
    own, independent of the checker)."""
    out = subprocess.run([ENV["KAR_NM"], "-D", "--undefined-only", "--with-symbol-versions",
                          ENV["KAR_SO"]], capture_output=True, text=True, check=True).stdout
    wanted = {}
    versions_of = {"libc.so.6": ("GLIBC_",), "libstdc++.so.6": ("GLIBCXX_", "CXXABI_")}[library]
    for line in out.splitlines():
        name = line.split()[-1]
        if "@" in name:
            symbol, version = name.split("@", 1)
            if version.startswith(versions_of):
                wanted.setdefault(version, []).append(symbol)
    return wanted


def library_farm(folder, leave_out=()):
    """folder/lib holding links to every library of the build's sysroot but those named."""
    lib = os.path.join(folder, "lib")
    os.makedirs(lib, exist_ok=True)
    for root in ROOTS:
        for sub in LIB_DIRS:
            for path in glob.glob(os.path.join(root, sub, "*.so*")):
                name = os.path.basename(path)
                if not any(name.startswith(out) for out in leave_out) and \
                   not os.path.exists(os.path.join(lib, name)):
                    # relative: the checker takes an absolute link inside the sysroot
                    os.symlink(os.path.relpath(os.path.realpath(path), lib),
                               os.path.join(lib, name))
    return lib


def build_stub(lib_folder, soname, versions, cflags=()):
    """A library soname in lib_folder that defines each symbol of versions (version -> names)
    with that version, and nothing else."""
    source = os.path.join(lib_folder, soname + ".c")
    script = os.path.join(lib_folder, soname + ".map")
    with open(source, "w") as c_file:
        for names in versions.values():
            c_file.writelines(f"void {name}(void) {{}}\n" for name in names)
    with open(script, "w") as map_file:
        previous = ""
        for version, names in versions.items():
            body = " ".join(f"{n};" for n in names)
            map_file.write(f"{version} {{ global: {body} }} {previous};\n")
            previous = version
    subprocess.run([ENV["KAR_CC"], "-shared", "-fPIC", "-nostdlib", "-fno-builtin", "-w", *cflags,
                    "-o", os.path.join(lib_folder, soname), f"-Wl,-soname,{soname}",
                    f"-Wl,--version-script={script}", source], check=True)


class CheckTarget(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="check-target-")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def assert_fails(self, roots, *words, host_libs=()):
        code, out = run_check(*roots, *[f"--host-lib={h}" for h in host_libs])
        self.assertEqual(code, 1, out)
        self.assertIn("kar.so does NOT fit", out)
        for word in words:
            self.assertIn(word, out)
        return out

    def test_the_builds_own_sysroot_and_host_fit(self):
        code, out = run_check(*ROOTS, f"--host-lib={ENV['KAR_STANDIN_HOST']}")
        self.assertEqual(code, 0, out)
        self.assertNotIn("FAIL", out)
        self.assertIn("kar.so fits", out)

    def test_a_missing_jsoncpp_is_named(self):
        self.assert_fails([os.path.dirname(library_farm(self.scratch, ["libjsoncpp"]))],
                          "FAIL  every NEEDED library",
                          "libjsoncpp.so.25, needed by kar.so, is not in the sysroot")

    def test_a_libstdcxx_without_the_newest_version_needed_is_named(self):
        # GLIBCXX_3.4.21 (GCC 5) with the C++11 string ABI: a runtime older than kar.so needs
        lib = library_farm(self.scratch, ["libstdc++"])
        versions = needed_symbols("libstdc++.so.6")
        newest = max((v for v in versions if v.startswith("GLIBCXX_")),
                     key=lambda v: [int(p) for p in v.split("_")[1].split(".")])
        if ENV["KAR_CXX11_ABI"] == "1":
            self.assertEqual(newest, "GLIBCXX_3.4.21")
        del versions[newest]
        build_stub(lib, "libstdc++.so.6", versions)
        out = self.assert_fails([self.scratch], f"lacks version {newest}, needed for: ")
        self.assertEqual(out.count("lacks version"), 1, out)

    def test_a_soft_float_libc_is_named(self):
        lib = library_farm(self.scratch, ["libc.so"])
        build_stub(lib, "libc.so.6", needed_symbols("libc.so.6"), ["-msoft-float"])
        out = self.assert_fails([self.scratch], "float ABI: kar.so hard float",
                                "libc soft float: they do not link together")
        self.assertIn("ok    every versioned symbol", out)  # only the float ABI is wrong

    def test_the_native_libraries_do_not_fit(self):
        libc = subprocess.run(["gcc", "-print-file-name=libc.so.6"], capture_output=True,
                              text=True, check=True).stdout.strip()
        native = os.path.dirname(os.path.realpath(libc))
        self.assert_fails([native], "libc.so.6, needed by kar.so, is not in the sysroot as a "
                          "32-bit little-endian MIPS library; found only", "X86_64",
                          "machine and ABI fit the libc")

    def test_a_host_of_the_other_string_abi_leaves_its_string_operations_unbound(self):
        other_abi = "0" if ENV["KAR_CXX11_ABI"] == "1" else "1"
        host = os.path.join(self.scratch, "libhost.so")
        sources = glob.glob(os.path.join(ENV["KAR_SOURCE_DIR"], "standin_host", "*.cpp"))
        flags = ["-std=c++17", "-fPIC", f"-D_GLIBCXX_USE_CXX11_ABI={other_abi}",
                 f"-I{ENV['KAR_SOURCE_DIR']}", *[f"-I{d}" for d in
                                                 ENV["KAR_HOST_INCLUDES"].split(":") if d]]

        def compile_one(source):
            obj = os.path.join(self.scratch, os.path.basename(source) + ".o")
            subprocess.run([ENV["KAR_CXX"], *flags, "-c", source, "-o", obj], check=True)
            return obj
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            objects = list(pool.map(compile_one, sources))
        subprocess.run([ENV["KAR_CXX"], "-shared", "-o", host, *objects], check=True)
        string = "std::__cxx11::basic_string" if other_abi == "0" else "std::basic_string"
        out = self.assert_fails(ROOTS, "FAIL  every unversioned symbol",
                                f"SMDVDevice::CheckAOReport({string}", host_libs=[host])
        self.assertIn("ok    every NEEDED library", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
