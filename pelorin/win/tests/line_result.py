"""Runs a test module's unittest cases and ends with one line a test, whatever the programs that the
tests started wrote in between: "windows test CLASS.METHOD: passed" (or FAILED), which scripts/test
reads; the class names a scene that several classes may run one body in."""
import sys
import unittest


def line_name(test):
    return ".".join(test.id().split(".")[-2:])


class LineResult(unittest.TextTestResult):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.outcomes = []

    def addSuccess(self, test):
        super().addSuccess(test)
        self.outcomes.append((line_name(test), "passed"))

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.outcomes.append((line_name(test), "FAILED"))

    def addError(self, test, err):
        super().addError(test, err)
        self.outcomes.append((line_name(test), "FAILED"))


def run_tests(unittest_args):
    """Runs the __main__ module's tests with unittest's own arguments; the exit code to return."""
    program = unittest.main(argv=[sys.argv[0]] + unittest_args, verbosity=2, exit=False,
                            testRunner=unittest.TextTestRunner(resultclass=LineResult, verbosity=2))
    for name, outcome in program.result.outcomes:
        print("windows test %s: %s" % (name, outcome))
    return 0 if program.result.wasSuccessful() else 1
