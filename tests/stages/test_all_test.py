#!/usr/bin/python3
"""make test's stage runner (scripts/test-all.sh) on a machine whose archive lacks packages: the
stages that need them are named and not run, the others run in one make run, and the run never
ends as passed while something was skipped. make and the archive check are stand-ins here."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../..")
STAGES = ["test-native", "test-browser", "test-prometheus", "test-mipsel", "package",
          "test-controller"]
LAST = ["fuzz", "FUZZ_SECONDS=30"]

FAKE_LACKING = """#!/bin/sh
[ "$1" = --lacking ] || exit 99
[ ! -f "$(dirname "$0")/../lacking/$2" ] || cat "$(dirname "$0")/../lacking/$2"
"""
FAKE_MAKE = """#!/bin/sh
echo "$*" >>"$(dirname "$0")/make.log"
for goal in "$@"; do [ ! -f "$(dirname "$0")/fails-$goal" ] || exit 2; done
"""


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, mode)


class StageRunner(unittest.TestCase):
    def run_stages(self, lacking=None, failing=()):
        """(exit status, output, the make runs) of test-all.sh with LACKING {set: packages}."""
        work = tempfile.mkdtemp(prefix="kar-test-all-")
        self.addCleanup(shutil.rmtree, work)
        os.makedirs(os.path.join(work, "scripts"))
        shutil.copy(os.path.join(SOURCE, "scripts/test-all.sh"), os.path.join(work, "scripts"))
        write(os.path.join(work, "scripts/install-deps.sh"), FAKE_LACKING, 0o755)
        write(os.path.join(work, "make"), FAKE_MAKE, 0o755)
        for package_set, packages in (lacking or {}).items():
            write(os.path.join(work, "lacking", package_set), "".join(p + "\n" for p in packages))
        for goal in failing:
            write(os.path.join(work, "fails-" + goal), "")
        done = subprocess.run([os.path.join(work, "scripts/test-all.sh"), *STAGES, "--", *LAST],
                              env=dict(os.environ, MAKE=os.path.join(work, "make")),
                              capture_output=True, text=True, timeout=60)
        log = os.path.join(work, "make.log")
        runs = open(log).read().splitlines() if os.path.exists(log) else []
        return done.returncode, done.stdout + done.stderr, runs

    def test_everything_there_runs_every_stage_in_order_and_passes(self):
        status, output, runs = self.run_stages()
        self.assertEqual(status, 0, output)
        self.assertEqual(runs, ["--no-print-directory " + " ".join(STAGES),
                                "--no-print-directory " + " ".join(LAST)])
        self.assertNotIn("skipped", output)

    def test_a_lacking_package_skips_its_stages_names_it_and_fails_the_run(self):
        cases = [  # (lacking, the stages left out)
            ({"mipsel": ["libjsoncpp-dev:mipsel"]}, ["test-mipsel", "package"]),
            ({"controller": ["busybox-static:mipsel", "linux-image-4kc-malta:mipsel"]},
             ["test-controller"]),
            ({"fuzz": ["clang"]}, ["fuzz"]),
            ({"prometheus": ["prometheus"]}, ["test-prometheus"]),
        ]
        for lacking, left_out in cases:
            with self.subTest(lacking=lacking):
                status, output, runs = self.run_stages(lacking)
                self.assertNotEqual(status, 0, output)
                ran = " ".join(runs).split()
                for stage in STAGES + LAST[:1]:
                    self.assertEqual(stage in ran, stage not in left_out, (stage, runs))
                packages = ", ".join(next(iter(lacking.values())))
                for stage in left_out:
                    self.assertIn(f"make test: {stage} cannot run here: this machine's apt "
                                  f"archive has no {packages}.", output)
                    self.assertIn(f"    {stage} (no {packages})", output)
                self.assertIn(f"NOT PASSED: {len(left_out)} stages were skipped", output)

    def test_a_failing_stage_fails_the_run_before_the_last_stage(self):
        status, output, runs = self.run_stages(failing=["package"])
        self.assertEqual(status, 2, output)
        self.assertEqual(len(runs), 1, runs)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
