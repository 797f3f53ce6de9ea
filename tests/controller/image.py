"""The emulated controller's initramfs: busybox, the mipsel runtime, the unpacked package, the
mipsel build's unit test programs at their own absolute paths (stripped copies, with the files
they name), the unaligned-load probe and the guest's /init.

Written as a newc archive by hand, so that building it needs no root, no cpio and no mknod: the
kernel makes /dev/console from the archive's entry when it unpacks it.
"""
import json
import os
import re
import shlex
import stat
import subprocess
import tarfile
import tempfile

CROSS_ROOT = "/usr/mipsel-linux-gnu"
STRIP = "mipsel-linux-gnu-strip"
READELF = "mipsel-linux-gnu-readelf"
TEST_ROOTS = ("/usr/mipsel-linux-gnu/lib",)  # where the loader and libc of the guest come from


class Archive:
    """A newc archive in memory: directories are made before what they hold."""

    def __init__(self):
        self.entries = {}  # path -> (mode, data, rdev)

    def directory(self, path):
        parts = path.strip("/").split("/")
        for n in range(1, len(parts) + 1):
            self.entries.setdefault("/".join(parts[:n]), (stat.S_IFDIR | 0o755, b"", (0, 0)))

    def file(self, path, data, mode=0o755):
        self.directory(os.path.dirname(path))
        self.entries[path.strip("/")] = (stat.S_IFREG | mode, data, (0, 0))

    def symlink(self, path, target):
        self.directory(os.path.dirname(path))
        self.entries[path.strip("/")] = (stat.S_IFLNK | 0o777, target.encode(), (0, 0))

    def char_device(self, path, major, minor):
        self.directory(os.path.dirname(path))
        self.entries[path.strip("/")] = (stat.S_IFCHR | 0o600, b"", (major, minor))

    def has(self, path):
        return path.strip("/") in self.entries

    def newc(self):
        out = bytearray()

        def entry(ino, name, mode, data, rdev):
            encoded = name.encode() + b"\0"
            fields = (ino, mode, 0, 0, 2 if stat.S_ISDIR(mode) else 1, 0, len(data), 0, 0,
                      rdev[0], rdev[1], len(encoded), 0)
            out.extend(b"070701" + b"".join(b"%08X" % f for f in fields) + encoded)
            out.extend(b"\0" * (-len(out) % 4))
            out.extend(data)
            out.extend(b"\0" * (-len(out) % 4))

        for ino, name in enumerate(sorted(self.entries), start=1):
            entry(ino, name, *self.entries[name])
        entry(0, "TRAILER!!!", 0, b"", (0, 0))
        return bytes(out)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def stripped(path):
    """The file's bytes without symbols and debug information."""
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "copy")
        subprocess.run([STRIP, "--strip-unneeded", "-o", copy, path], check=True)
        return read(copy)


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def dynamic(path):
    """The libraries an ELF file needs and the folders its run path names."""
    text = subprocess.run([READELF, "-d", path], check=True, capture_output=True,
                          text=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", text)
    runpath = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[(.*)\]", text)
    origin = os.path.dirname(os.path.abspath(path))
    folders = [p.replace("$ORIGIN", origin) for rp in runpath for p in rp.split(":") if p]
    return needed, folders


class Image:
    def __init__(self, sysroot):
        self.archive = Archive()
        self.library_roots = list(TEST_ROOTS) + [
            os.path.join(sysroot, "usr/lib/mipsel-linux-gnu"), os.path.join(sysroot, "usr/lib")]
        self.resolved = set()

    def program(self, guest_path, host_path):
        """An ELF program or library (stripped) and every library it needs."""
        self.archive.file(guest_path, stripped(host_path))
        self.libraries(host_path, guest_path)

    def libraries(self, host_path, guest_path):
        needed, folders = dynamic(host_path)
        guest_origin = os.path.dirname(guest_path)
        host_origin = os.path.dirname(os.path.abspath(host_path))
        for name in needed:
            if name in self.resolved:
                continue
            if name.startswith("/"):  # linked by its path: found there
                if not self.archive.has(name):
                    self.program(name, name)
                continue
            for folder in folders:
                if os.path.exists(os.path.join(folder, name)):
                    # Found by the run path: the same place relative to the program.
                    guest_folder = os.path.normpath(
                        os.path.join(guest_origin, os.path.relpath(folder, host_origin)))
                    guest_lib = os.path.join(guest_folder, name)
                    if not self.archive.has(guest_lib):
                        self.program(guest_lib, os.path.realpath(os.path.join(folder, name)))
                    break
            else:
                for root in self.library_roots:
                    host_lib = os.path.join(root, name)
                    if os.path.exists(host_lib):
                        self.resolved.add(name)
                        self.program("/lib/" + name, os.path.realpath(host_lib))
                        break
                else:
                    raise SystemExit("image: no %s for %s" % (name, host_path))

    def tree(self, host_folder, guest_folder):
        """Every file under host_folder, ELF files stripped."""
        for top, _, files in os.walk(host_folder):
            for name in files:
                host = os.path.join(top, name)
                guest = os.path.join(guest_folder, os.path.relpath(host, host_folder))
                if os.path.islink(host):
                    self.archive.symlink(guest, os.readlink(host))
                elif is_elf(host):
                    self.program(guest, host)
                else:
                    self.archive.file(guest, read(host), os.stat(host).st_mode & 0o777)


def unit_tests(build, leave_out):
    """The mipsel build's ctests of label unit, grouped by program: one run of each program with
    a filter of its tests. leave_out: {regex: why} of test names not to run in the guest.
    Returns [(name, cwd, env, argv, count)] and {why: [names left out]}."""
    listing = json.loads(subprocess.run(
        ["ctest", "--show-only=json-v1", "-L", "unit"], cwd=build, check=True,
        capture_output=True, text=True).stdout)
    groups = {}
    left_out = {}
    for test in listing["tests"]:
        why = next((w for pattern, w in leave_out.items() if re.search(pattern, test["name"])),
                   None)
        if why:
            left_out.setdefault(why, []).append(test["name"])
            continue
        command = list(test["command"])
        if os.path.basename(command[0]).startswith("qemu-"):  # the qemu-user emulator, and -L
            command = command[3:] if command[1:2] == ["-L"] else command[1:]
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        cwd = props.get("WORKING_DIRECTORY", build)
        env = tuple(props.get("ENVIRONMENT", []))
        filters = [a for a in command[1:] if a.startswith("--gtest_filter=")]
        rest = tuple(a for a in command[1:] if not a.startswith("--gtest_filter="))
        key = (command[0], cwd, env, rest)
        groups.setdefault(key, []).extend(f[len("--gtest_filter="):] for f in filters)
    runs = []
    for (program, cwd, env, rest), filters in groups.items():
        argv = [program] + list(rest) + (["--gtest_filter=" + ":".join(filters)] if filters else [])
        runs.append((os.path.basename(program), cwd, list(env), argv, max(len(filters), 1)))
    return runs, left_out


def named_paths(path, roots):
    """Absolute paths under roots written into a program (its sources' and build's files)."""
    found = set()
    for match in re.finditer(rb"/[A-Za-z0-9_./+-]{3,}", read(path)):
        text = match.group().decode()
        if any(text.startswith(r + "/") for r in roots) and os.path.exists(text):
            found.add(text)
    return found


def unit_test_script(runs):
    """The guest's list of test runs: one shell line each, reporting its outcome."""
    lines = ["# Made by tests/controller/image.py: the unit tests of the mipsel build."]
    for name, cwd, env, argv, count in runs:
        assignments = " ".join(shlex.quote(e) for e in env)
        lines.append("run_unit %s %d %s %s" % (shlex.quote(name), count, shlex.quote(cwd),
                                               shlex.quote(" ".join(
                                                   ([("env " + assignments)] if env else [])
                                                   + [shlex.quote(a) for a in argv]))))
    return "\n".join(lines) + "\n"


def build(args):
    image = Image(args.sysroot)
    a = image.archive
    for folder in ("proc", "sys", "dev", "tmp", "run", "var/lock", "root"):
        a.directory(folder)
    a.char_device("/dev/console", 5, 1)
    a.file("/bin/busybox", read(os.path.join(args.busybox, "bin/busybox")))
    a.file("/init", read(os.path.join(os.path.dirname(os.path.abspath(__file__)), "init.sh")))

    with tempfile.TemporaryDirectory() as scratch:
        with tarfile.open(args.package) as tar:
            tar.extractall(scratch)
        (top,) = os.listdir(scratch)
        image.tree(os.path.join(scratch, top), "/opt/" + top)
        a.symlink("/opt/kar", top)
    image.program("/kar/probe", args.probe)
    for program in args.bench_programs:  # at its build path, as its run path wants
        image.program(os.path.abspath(program), program)
        a.symlink("/kar/bench/" + os.path.basename(program), os.path.abspath(program))

    runs, left_out = unit_tests(args.mipsel_build, args.leave_out) if args.mipsel_build \
        else ([], {})
    roots = [os.path.abspath(args.source), os.path.abspath(args.mipsel_build or args.source)]
    for _, _, _, argv, _ in runs:
        if not a.has(argv[0]):
            image.program(argv[0], argv[0])
        for named in sorted(named_paths(argv[0], roots)):
            if a.has(named):
                continue
            if os.path.isdir(named):
                image.tree(named, named)
            elif is_elf(named):
                image.program(named, named)
            else:
                a.file(named, read(named), 0o644)
    for _, cwd, _, _, _ in runs:
        a.directory(cwd)
    a.file("/kar/unit-tests.sh", unit_test_script(runs).encode(), 0o644)
    with open(args.out, "wb") as f:
        f.write(a.newc())
    return runs, left_out
