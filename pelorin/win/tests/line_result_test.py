"""The lines that line_result.py ends a run with, and its exit code, for a module of planted tests: one
that passes, one that fails only in a sub-test, one that errs only in a sub-test, a skipped one, one
that errs, and a class whose setUpClass fails; and a run in which no test ran. Then how scripts/test
counts a run's lines (windows_check, scripts/windows-check.sh), also those of a run that printed no
line of a test. Run by scripts/test: python3 line_result_test.py."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOWS_CHECK = os.path.join(HERE, "..", "..", "..", "scripts", "windows-check.sh")

PLANTED = '''
import sys
import unittest
sys.path.insert(0, %r)
from line_result import run_tests


class Plain(unittest.TestCase):
    def test_passes(self):
        pass

    def test_fails_in_a_subtest(self):
        for n in (1, 2):
            with self.subTest(n=n):
                self.assertEqual(n, 1)

    def test_errs_in_a_subtest(self):
        with self.subTest(n=1):
            raise RuntimeError("planted")

    def test_skipped(self):
        self.skipTest("planted")

    def test_errs(self):
        raise RuntimeError("planted")


class BrokenSetUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raise RuntimeError("planted")

    def test_never_runs(self):
        pass


if __name__ == "__main__":
    sys.exit(run_tests(sys.argv[1:]))
''' % HERE


def planted_module(folder):
    module = os.path.join(folder, "planted_test.py")
    with open(module, "w") as f:
        f.write(PLANTED)
    return module


def run_planted(args):
    """The exit code and the "windows test" lines of a run of the planted module."""
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run([sys.executable, planted_module(folder)] + args, capture_output=True, text=True,
                              timeout=60)
    lines = [line for line in (done.stdout + done.stderr).splitlines() if line.startswith("windows test ")]
    return done.returncode, lines


class LineResultTest(unittest.TestCase):
    def test_every_test_has_one_line_whatever_happened(self):
        cases = [
            ([], 1, ["Plain.test_errs: FAILED", "Plain.test_errs_in_a_subtest: FAILED",
                     "Plain.test_fails_in_a_subtest: FAILED", "Plain.test_passes: passed",
                     "Plain.test_skipped: skipped", "BrokenSetUp.setUpClass: FAILED"]),
            (["Plain.test_passes", "Plain.test_skipped"], 0,
             ["Plain.test_passes: passed", "Plain.test_skipped: skipped"]),
            (["-k", "no_such_test"], 1, ["planted_test.tests: FAILED"]),
        ]
        for args, code, lines in cases:
            with self.subTest(args=args):
                got_code, got_lines = run_planted(args)
                self.assertEqual(sorted(got_lines), sorted("windows test " + line for line in lines))
                self.assertEqual(got_code, code)


class WindowsCheckTest(unittest.TestCase):
    def windows_check(self, command):
        """The lines that windows_check prints for a run of `command`, and its counts: passed, failed,
        skipped and the status."""
        with tempfile.TemporaryDirectory() as folder:
            script = ('source "$1"; log_dir="$2"; shift 2; passed=0 failed=0 skipped=0 status=0; '
                      'windows_check run "$@"; echo "counts $passed $failed $skipped $status"')
            command = [planted_module(folder) if part == "PLANTED" else part for part in command]
            done = subprocess.run(["bash", "-c", script, "bash", WINDOWS_CHECK, folder] + command,
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        out = done.stdout.splitlines()
        counts = [tuple(int(n) for n in line.split()[1:]) for line in out if line.startswith("counts ")]
        return [line for line in out if line.startswith("windows-program/")], counts

    def test_counts_each_line_and_a_run_without_one_as_a_failure(self):
        planted = [sys.executable, "PLANTED"]
        cases = [
            # The command, the lines that windows_check prints, and its counts (passed, failed,
            # skipped, status).
            (planted + ["Plain.test_passes", "Plain.test_skipped"],
             ["Plain.test_passes: passed", "Plain.test_skipped: skipped"], (1, 0, 1, 0)),
            (planted + ["Plain.test_passes", "Plain.test_fails_in_a_subtest"],
             ["Plain.test_passes: passed", "Plain.test_fails_in_a_subtest: FAILED"], (1, 1, 0, 1)),
            (["sh", "-c", "echo '[       OK ] Suite.Case (3 ms)'"], ["Suite.Case: passed"], (1, 0, 0, 0)),
            (["sh", "-c", "echo 'windows test A.b: passed'; exit 3"],
             ["A.b: passed", "run: FAILED (exit code 3)"], (1, 1, 0, 1)),
            (planted + ["-k", "no_such_test"], ["planted_test.tests: FAILED"], (0, 1, 0, 1)),
            (["true"], ["run: FAILED (no line of a test, exit code 0)"], (0, 1, 0, 1)),
            (["sh", "-c", "echo started; exit 0"], ["run: FAILED (no line of a test, exit code 0)"], (0, 1, 0, 1)),
            # Output that holds a NUL byte is read as text all the same.
            (["sh", "-c", r"printf 'wine: \000\n[       OK ] Suite.Case (3 ms)\n'"], ["Suite.Case: passed"],
             (1, 0, 0, 0)),
            (["sh", "-c", r"printf '\000\n[  FAILED  ] Suite.Case (3 ms)\n'; exit 1"], ["Suite.Case: FAILED"],
             (0, 1, 0, 1)),
        ]
        for command, lines, counts in cases:
            with self.subTest(command=command[-2:]):
                got_lines, got_counts = self.windows_check(command)
                self.assertEqual(sorted(got_lines), sorted("windows-program/" + line for line in lines))
                self.assertEqual(got_counts, [counts])


if __name__ == "__main__":
    unittest.main()
