"""The lines that line_result.py ends a run with, and its exit code, for a module of planted tests: one
that passes, one that fails only in a sub-test, one that errs only in a sub-test, a skipped one, one
that errs, and a class whose setUpClass fails. Run by scripts/test: python3 line_result_test.py."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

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


def run_planted(args):
    """The exit code and the "windows test" lines of a run of the planted module."""
    with tempfile.TemporaryDirectory() as folder:
        module = os.path.join(folder, "planted_test.py")
        with open(module, "w") as f:
            f.write(PLANTED)
        done = subprocess.run([sys.executable, module] + args, capture_output=True, text=True, timeout=60)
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
        ]
        for args, code, lines in cases:
            with self.subTest(args=args):
                got_code, got_lines = run_planted(args)
                self.assertEqual(sorted(got_lines), sorted("windows test " + line for line in lines))
                self.assertEqual(got_code, code)


if __name__ == "__main__":
    unittest.main()
