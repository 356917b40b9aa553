"""Runs a test module's unittest cases and ends with one line a test, whatever the programs that the
tests started wrote in between and whatever happened to the test: "windows test CLASS.METHOD: passed",
FAILED (a failure or an error, also in one of its sub-tests only) or skipped, which scripts/test reads;
the class names a scene that several classes may run one body in. An error outside every test (in
setUpClass, tearDownClass, setUpModule...) is a FAILED line of its own, named CLASS.setUpClass or
MODULE.setUpModule. A run in which no test ran (the tests are gone, or the names given match none)
ends with "windows test MODULE.tests: FAILED" and fails, so that it is not counted as nothing."""
import os
import re
import sys
import unittest

# What a test ends as when several things were said of it (sub-tests, then the test itself): a
# failure anywhere fails it, and a test that also ran in part is not reported as skipped.
RANK = {"skipped": 0, "passed": 1, "FAILED": 2}


def line_name(test):
    # A sub-test is reported under its test; an error outside the tests comes as a stand-in whose id
    # is a description such as "setUpClass (module.Class)".
    test = getattr(test, "test_case", test)
    outside = re.fullmatch(r"(\w+) \(([^ ]+)\)", test.id())
    full = "%s.%s" % (outside.group(2), outside.group(1)) if outside else test.id()
    return ".".join(full.split(".")[-2:])


class LineResult(unittest.TextTestResult):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.outcomes = {}

    def note(self, test, outcome):
        name = line_name(test)
        if name not in self.outcomes or RANK[outcome] > RANK[self.outcomes[name]]:
            self.outcomes[name] = outcome

    def addSuccess(self, test):
        super().addSuccess(test)
        self.note(test, "passed")

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.note(test, "FAILED")

    def addError(self, test, err):
        super().addError(test, err)
        self.note(test, "FAILED")

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self.note(test, "FAILED")

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self.note(test, "skipped")

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self.note(test, "passed")

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self.note(test, "FAILED")


def run_tests(unittest_args):
    """Runs the __main__ module's tests with unittest's own arguments; the exit code to return."""
    program = unittest.main(argv=[sys.argv[0]] + unittest_args, verbosity=2, exit=False,
                            testRunner=unittest.TextTestRunner(resultclass=LineResult, verbosity=2))
    sys.stderr.flush()
    # A program that a test started may have left its last line open.
    print()
    outcomes = dict(program.result.outcomes)
    if not outcomes:
        outcomes[os.path.splitext(os.path.basename(sys.argv[0]))[0] + ".tests"] = "FAILED"
    for name, outcome in outcomes.items():
        print("windows test %s: %s" % (name, outcome))
    return 0 if program.result.wasSuccessful() and "FAILED" not in outcomes.values() else 1
