#!/usr/bin/env python3
"""A release's signing order and its writer of the list of files, run on copies of the deployed program.

scripts/sign-release signs a copy of the deploy folder with a stand-in signer: osslsigncode with a key
and certificate made for the run (the key is thrown away with it), which notes each file it signs. The
list file must come out as the one signed last, with a signature that still holds, and the program's
own reader must find in it exactly the signed files of the folder. scripts/write-file-list must refuse
every path that the updater's reader of the list refuses, name the file and leave the folder as it was.

The list is read back by ProgramFile.TheListFileBesideItVouchesForEveryOtherFileOfItsFolder of the
Linux build's pelorin_program_file_tests, which checks the list file beside the program it is given.

Usage: release_signing_test.py DEPLOY_DIR VERSION PROGRAM_FILE_TESTS [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from line_result import run_tests

DEPLOY = VERSION = PROGRAM_FILE_TESTS = None
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
LIST_FILE = "pelorin-files.dll"
LIST_CHECK = "ProgramFile.TheListFileBesideItVouchesForEveryOtherFileOfItsFolder"

SIGNER = """#!/bin/sh
set -e
printf '%s\\n' "$1" >>"{log}"
osslsigncode sign -certs "{cert}" -key "{key}" -in "$1" -out "$1.signed" >/dev/null
mv "$1.signed" "$1"
"""


def paths_of(folder):
    """The path of every file under the folder, relative to it (bytes, "/" between folders)."""
    for top, _, names in os.walk(os.fsencode(folder)):
        for name in names:
            yield os.path.relpath(os.path.join(top, name), os.fsencode(folder))


def files_of(folder):
    """Every file under the folder: its path there and its content."""
    found = {}
    for path in paths_of(folder):
        with open(os.path.join(os.fsencode(folder), path), "rb") as f:
            found[path] = f.read()
    return found


class ListCheck:
    def assert_list_vouches_for_its_folder(self, program):
        """The program's own check of the list file beside `program` passes."""
        run = subprocess.run([PROGRAM_FILE_TESTS, "--gtest_filter=" + LIST_CHECK, program],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("[       OK ] " + LIST_CHECK, run.stdout)


class ReleaseSigning(unittest.TestCase, ListCheck):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="pelorin-signing-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, ignore_errors=True)
        j = lambda name: os.path.join(cls.dir, name)
        cls.cert, cls.log, cls.folder = j("signer.pem"), j("signed.log"), j("deploy")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", j("key.pem"),
                        "-out", cls.cert, "-days", "2", "-subj", "/CN=Pelorin Test Signer",
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
        with open(j("sign"), "w") as f:
            f.write(SIGNER.format(log=cls.log, cert=cls.cert, key=j("key.pem")))
        os.chmod(j("sign"), 0o755)
        shutil.copytree(DEPLOY, cls.folder)
        cls.signing = subprocess.run(["bash", os.path.join(ROOT, "scripts", "sign-release"), cls.folder, VERSION],
                                     env=dict(os.environ, PELORIN_SIGN=j("sign")), capture_output=True, text=True,
                                     timeout=600)

    def setUp(self):
        self.assertEqual(self.signing.returncode, 0, self.signing.stdout + self.signing.stderr)

    def signature_holds(self, name):
        return subprocess.run(["osslsigncode", "verify", "-in", os.path.join(self.folder, name), "-CAfile", self.cert],
                              capture_output=True, timeout=60).returncode == 0

    def test_signs_each_program_file_once_then_the_written_list_last(self):
        with open(self.log) as f:
            signed = [os.path.relpath(line.rstrip("\n"), self.folder) for line in f]
        program_files = [os.fsdecode(p) for p in paths_of(self.folder) if p.lower().endswith((b".exe", b".dll"))]
        self.assertIn("pelorin.exe", program_files)
        self.assertEqual(signed[-1:], [LIST_FILE])
        self.assertCountEqual(signed, program_files)
        # A list file written or changed after its signing would fail its signature.
        self.assertTrue(self.signature_holds(LIST_FILE))
        self.assertTrue(self.signature_holds("pelorin.exe"))

    def test_list_holds_the_signed_files_as_shipped(self):
        self.assert_list_vouches_for_its_folder(os.path.join(self.folder, "pelorin.exe"))


class ListWriter(unittest.TestCase, ListCheck):
    # What the folder holds besides the paths of each case; the program is the deployed one, so that
    # the program's own check can read the list beside it.
    def make_folder(self, paths):
        folder = tempfile.mkdtemp(prefix="pelorin-list-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        shutil.copy(os.path.join(DEPLOY, "pelorin.exe"), folder)
        for path in [b"qt.conf", b"qml/QtQuick/Controls/Fusion/qmldir"] + paths:
            full = os.path.join(os.fsencode(folder), path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(b"the content of " + path)
        return folder

    def write_list(self, folder):
        return subprocess.run(["bash", os.path.join(ROOT, "scripts", "write-file-list"), folder, VERSION],
                              capture_output=True, timeout=120)

    def test_refuses_each_path_that_the_updater_refuses_and_writes_nothing(self):
        cases = [
            # A path made in the folder, and what the writer says of it.
            (b"a\x1fb.qml", r"cannot list $'a\037b.qml': the path holds a control character"),
            (b"qml/line\nbreak/qmldir", r"cannot list $'qml/line\nbreak/qmldir': the path holds a control character"),
            (b"qml/Old\x7fStyle/qmldir", r"cannot list $'qml/Old\177Style/qmldir': the path holds DEL"),
            (b"plugins\\styles.dll", r'cannot list plugins\\styles.dll: the path holds a "\"'),
            (b"\xff.txt", r"cannot list $'\377.txt': the path is not text in UTF-8"),
            # An overlong "/", a surrogate, one past U+10FFFF, and a character cut short.
            (b"a\xc0\xafb", r"cannot list $'a\300\257b': the path is not text in UTF-8"),
            (b"\xed\xa0\x80.qml", r"cannot list $'\355\240\200.qml': the path is not text in UTF-8"),
            (b"\xf4\x90\x80\x80.qml", r"cannot list $'\364\220\200\200.qml': the path is not text in UTF-8"),
            (b"qml/cut\xe2\x82", r"cannot list $'qml/cut\342\202': the path is not text in UTF-8"),
            (b"QT.CONF", "cannot list qt.conf: the path differs from QT.CONF only in letter case"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                # An earlier list, which a refusal must not lose.
                folder = self.make_folder([path, LIST_FILE.encode()])
                before = files_of(folder)
                run = self.write_list(folder)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(b"write-file-list: " + os.fsencode(message) + b"\n", run.stderr)
                self.assertEqual(files_of(folder), before)

    def test_lists_every_path_that_the_updater_takes(self):
        # Characters next to those refused, a name in two folders, an earlier list to be replaced, and
        # what the installer framework's packer adds, which is left out.
        folder = self.make_folder([
            b"with space ~.qml", b"caf\xc3\xa9.txt", b"\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf.qml",
            b"\xf0\x9f\x98\x80/\xf4\x8f\xbf\xbf", b"one/A.qml", b"two/a.qml", LIST_FILE.encode(),
            b"Squirrel.exe", b"qml/SQ.VERSION"])
        run = self.write_list(folder)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assert_list_vouches_for_its_folder(os.path.join(folder, "pelorin.exe"))


def main():
    global DEPLOY, VERSION, PROGRAM_FILE_TESTS
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    DEPLOY, VERSION, PROGRAM_FILE_TESTS = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    return run_tests(sys.argv[4:])


if __name__ == "__main__":
    sys.exit(main())
