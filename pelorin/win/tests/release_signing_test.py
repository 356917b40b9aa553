#!/usr/bin/env python3
"""A release's signing order and its writer of the list of files, run on copies of the deployed program.

scripts/sign-release signs a copy of the deploy folder with a stand-in signer: osslsigncode with a key
and certificate made for the run (the key is thrown away with it), which notes each file it signs. The
list file must come out as the one signed last, with a signature that still holds, and the program's
own reader must find in it exactly the signed files of the folder, also when the signer reads its
standard input to the end, and when it reads a PIN for each file from the script's own standard input.
A step that fails (a signer that fails, a refused path, a symbolic link) must stop it with a message
that names the step and the file, and leave no list file; a folder where the list file goes stops it
before anything is signed. scripts/write-file-list must
refuse every path that the package check refuses, a folder's too, name it and leave the folder as it
was. Both take a folder whose name begins with "-" as a folder.

The list is read back by ProgramFile.TheListFileBesideItVouchesForEveryOtherFileOfItsFolder of the
Linux build's pelorin_program_file_tests, which checks the list file beside the program it is given.

Both scripts hold the paths to the package check's rules through RELEASE_PATHS, the checker that
scripts/windows-program builds from the check's own code (build/windows/release-paths/).

Usage: release_signing_test.py DEPLOY_DIR VERSION PROGRAM_FILE_TESTS RELEASE_PATHS [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from line_result import run_tests

DEPLOY = VERSION = PROGRAM_FILE_TESTS = RELEASE_PATHS = None
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
LIST_FILE = "pelorin-files.dll"
LIST_CHECK = "ProgramFile.TheListFileBesideItVouchesForEveryOtherFileOfItsFolder"

SIGNER = """#!/bin/sh
set -e
{reads}printf '%s\\n' "$1" >>"{log}"
osslsigncode sign -certs "{cert}" -key "{key}" -in "$1" -out "$1.signed" >/dev/null
mv "$1.signed" "$1"
"""
# A signer that notes each file it is given and signs nothing, and fails where `fails` (a shell test
# of the file "$1" and the count "$n" of files given so far) holds.
FAILING_SIGNER = """#!/bin/sh
printf '%s\\n' "$1" >>"{log}"
n=$(wc -l <"{log}")
if {fails}; then echo "cannot sign $1" >&2; exit 3; fi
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


def sign_release(folder, signer, cwd=None, stdin=None):
    """A run of sign-release; `stdin`, where given, is what its standard input holds (else nothing)."""
    given = {"input": stdin} if stdin is not None else {"stdin": subprocess.DEVNULL}
    return subprocess.run(["bash", os.path.join(ROOT, "scripts", "sign-release"), folder, VERSION, RELEASE_PATHS],
                          env=dict(os.environ, PELORIN_SIGN=signer), cwd=cwd, capture_output=True, text=True,
                          timeout=600, **given)


class ReleaseFolder:
    # What the folder holds besides the paths of each case (a path that ends in "/" is an empty
    # folder); the program is the deployed one, so that the program's own check can read the list
    # beside it. The folder is made inside a folder of its own, under `name`.
    def make_folder(self, paths, name="deploy"):
        top = tempfile.mkdtemp(prefix="pelorin-list-")
        self.addCleanup(shutil.rmtree, top, ignore_errors=True)
        folder = os.path.join(top, name)
        os.mkdir(folder)
        shutil.copy(os.path.join(DEPLOY, "pelorin.exe"), folder)
        for path in [b"qt.conf", b"qml/QtQuick/Controls/Fusion/qmldir"] + paths:
            full = os.path.join(os.fsencode(folder), path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if not path.endswith(b"/"):
                with open(full, "wb") as f:
                    f.write(b"the content of " + path)
        return folder

    def noting_signer(self, fails="false"):
        """A signer of FAILING_SIGNER's kind in a folder of the test's own: its path and its log."""
        work = tempfile.mkdtemp(prefix="pelorin-signer-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        signer, log = os.path.join(work, "sign"), os.path.join(work, "signed.log")
        with open(signer, "w") as f:
            f.write(FAILING_SIGNER.format(log=log, fails=fails))
        os.chmod(signer, 0o755)
        return signer, log

    def assert_list_vouches_for_its_folder(self, program):
        """The program's own check of the list file beside `program` passes."""
        run = subprocess.run([PROGRAM_FILE_TESTS, "--gtest_filter=" + LIST_CHECK, program],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("[       OK ] " + LIST_CHECK, run.stdout)


class ReleaseSigning(unittest.TestCase, ReleaseFolder):
    # What the signer does first with its standard input: nothing here; and what the script's own
    # standard input holds: nothing.
    reads = ""
    stdin = None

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
            f.write(SIGNER.format(reads=cls.reads, log=cls.log, cert=cls.cert, key=j("key.pem")))
        os.chmod(j("sign"), 0o755)
        # The deployed folder holds the list that its deploy wrote; "FOLDER//" is the folder all the same.
        shutil.copytree(DEPLOY, cls.folder)
        cls.signing = sign_release(cls.folder + "//", j("sign"), stdin=cls.stdin)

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


class ReleaseSigningBySignerThatReadsItsInput(ReleaseSigning):
    # A signer that asks for a PIN, or runs ssh, reads its standard input to the end.
    reads = "cat >/dev/null\n"


class ReleaseSigningBySignerThatAsksForAPin(ReleaseSigning):
    # A signer that asks for a PIN takes one line of the script's own standard input for each file, and
    # fails without it: one started without that input, or one given the names of the files there.
    reads = 'read -r pin && [ "$pin" = 2468 ] || { echo "no PIN given" >&2; exit 5; }\n'
    stdin = "2468\n" * 10000


class SigningFailures(unittest.TestCase, ReleaseFolder):
    def test_a_failed_step_names_the_step_and_the_file_and_leaves_no_list(self):
        cases = [
            # What the folder holds besides a list from before (a file, a symbolic link to qt.conf), when
            # the signer fails, and the file that a "sign-release:" line names (None: the first file that
            # the signer was given).
            ("the signer fails on the first program file", None, None, '[ "$n" -eq 1 ]', None),
            ("the signer fails on the list", None, None, '[ "${1##*/}" = pelorin-files.dll ]', LIST_FILE),
            ("a path that the package check refuses", b"qml/CON.txt", None, "false", "qml/CON.txt"),
            ("a symbolic link", None, "link.conf", "false", "link.conf"),
        ]
        for name, path, link, fails, named in cases:
            with self.subTest(name):
                folder = self.make_folder([LIST_FILE.encode()] + ([path] if path else []))
                if link:
                    os.symlink("qt.conf", os.path.join(folder, link))
                signer, log = self.noting_signer(fails)
                run = sign_release(folder, signer)
                self.assertNotEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertFalse(os.path.lexists(os.path.join(folder, LIST_FILE)), run.stderr)
                if named is None:
                    with open(log) as f:
                        named = os.path.relpath(f.readline().rstrip("\n"), folder)
                said = [line for line in run.stderr.splitlines() if line.startswith("sign-release: ")]
                self.assertTrue(any(named in line for line in said), run.stderr)

    def test_a_folder_where_the_list_goes_is_named_and_nothing_is_signed(self):
        folder = self.make_folder([LIST_FILE.encode() + b"/"])
        signer, log = self.noting_signer()
        run = sign_release(folder, signer)
        self.assertNotEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertFalse(os.path.exists(log), run.stderr)
        self.assertTrue(os.path.isdir(os.path.join(folder, LIST_FILE)))
        self.assertIn("sign-release: %s is a folder, where the list file goes" % os.path.join(folder, LIST_FILE),
                      run.stderr)


class ListWriter(unittest.TestCase, ReleaseFolder):
    def write_list(self, folder, stdin=b"", cwd=None):
        return subprocess.run(["bash", os.path.join(ROOT, "scripts", "write-file-list"), folder, VERSION,
                               RELEASE_PATHS], input=stdin, cwd=cwd, capture_output=True, timeout=120)

    def test_refuses_each_path_that_the_updater_refuses_and_writes_nothing(self):
        char = ("the path is not plain: it holds a character other than ASCII letters and digits, blank and "
                ". _ - + ( ) [ ]")
        note = ("the path is one that the package check reads as a note of the installer framework, which only its "
                "packer writes")
        cases = [
            # A path made in the folder, and what the writer says of it.
            (b"a\x1fb.qml", r"cannot list $'a\037b.qml': " + char),
            (b"qml/line\nbreak/qmldir", r"cannot list $'qml/line\nbreak/qmldir': " + char),
            (b"qml/Old\x7fStyle/qmldir", r"cannot list $'qml/Old\177Style/qmldir': " + char),
            (b"plugins\\styles.dll", r"cannot list plugins\\styles.dll: " + char),
            (b"\xff.txt", r"cannot list $'\377.txt': " + char),
            # An overlong "/", a surrogate, one past U+10FFFF, a character cut short, and one in UTF-8.
            (b"a\xc0\xafb", r"cannot list $'a\300\257b': " + char),
            (b"\xed\xa0\x80.qml", r"cannot list $'\355\240\200.qml': " + char),
            (b"\xf4\x90\x80\x80.qml", r"cannot list $'\364\220\200\200.qml': " + char),
            (b"qml/cut\xe2\x82", r"cannot list $'qml/cut\342\202': " + char),
            (b"caf\xc3\xa9.txt", r"cannot list $'caf\303\251.txt': " + char),
            (b"a,b.qml", r"cannot list a\,b.qml: " + char),
            (b"#x.qml", r"cannot list \#x.qml: " + char),
            (b"a@2x.png", "cannot list a@2x.png: " + char),
            (b"with space ~.qml", r"cannot list with\ space\ ~.qml: " + char),
            (b"qml/trailing.", "cannot list qml/trailing.: the path is not plain: a piece ends in a dot or a blank"),
            (b" leading.qml", r"cannot list \ leading.qml: the path is not plain: a piece begins with a blank"),
            (b"qml/CON.txt", "cannot list qml/CON.txt: the path is not plain: a piece is the name of a device"),
            (b"sub/Squirrel.exe", "cannot list sub/Squirrel.exe: the path ends in Squirrel.exe, and only "
                                  "lib/app/Squirrel.exe may"),
            (b"squirrel.exe", "cannot list squirrel.exe: the path ends in Squirrel.exe, and only "
                              "lib/app/Squirrel.exe may"),
            (b"qml/x__symlink", "cannot list qml/x__symlink: the path ends in __symlink, which Velopack makes a "
                                "link of"),
            (b"mylib/deeper/x.txt", "cannot list mylib/deeper/x.txt: the path holds lib/<name>/ a second time"),
            (b"Update_ExecutionStub.exe", "cannot list Update_ExecutionStub.exe: the path lands on Update.exe, where "
                                          "only the helper lands"),
            (b"QT.CONF", "cannot list qt.conf: the path is in the package twice, in letters of either case"),
            (b"PELORIN-FILES.DLL", "cannot list PELORIN-FILES.DLL: the path is in the package twice, in letters of "
                                   "either case"),
            (b"QML", "cannot list qml/: the file qml lands on the name of a folder of the package"),
            # Files that the package check reads as notes of the installer framework, and holds to a
            # note's rules, beside the one that its packer writes at the top.
            (b"x.nuspec", "cannot list x.nuspec: " + note),
            (b"qml/Old.NuSpec", "cannot list qml/Old.NuSpec: " + note),
            (b"sub/sq.version", "cannot list sub/sq.version: " + note),
            (b"sub/SQ.VERSION", "cannot list sub/SQ.VERSION: " + note),
            # Empty folders, which the package holds all the same.
            (b"bad,dir/", r"cannot list bad\,dir/: " + char),
            (b"sub/CON/", "cannot list sub/CON/: the path is not plain: a piece is the name of a device"),
            (b"qml/x__symlink/", "cannot list qml/x__symlink/: the path ends in __symlink, which Velopack makes a "
                                 "link of"),
            (LIST_FILE.encode() + b"/", "cannot list pelorin-files.dll/: the file pelorin-files.dll lands on the "
                                        "name of a folder of the package"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                # An earlier list, which a refusal must not lose, unless the case puts a folder there.
                earlier = [] if path.startswith(LIST_FILE.encode()) else [LIST_FILE.encode()]
                folder = self.make_folder([path] + earlier)
                before = files_of(folder)
                run = self.write_list(folder)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(b"write-file-list: " + os.fsencode(message) + b"\n", run.stderr)
                self.assertEqual(files_of(folder), before)

    def test_lists_every_path_that_the_updater_takes(self):
        # Every character that a name may hold, names next to those refused, a name in two folders, a
        # stub that lands beside the app, an earlier list to be replaced, and what the installer
        # framework's packer adds, which is left out.
        folder = self.make_folder([
            b"with blank (1) [2]+_-.qml", b".hidden", b"lib/one.qml", b"CONSOLE.txt", b"COM10.txt",
            b"x__symlink.qml", b"squirrel.exe.txt", b"one/A.qml", b"two/a.qml", b"sub/Tool_ExecutionStub.exe",
            b"sq.version.txt", b"nuspec", b"empty/", b"qml/also empty/", LIST_FILE.encode(), b"Squirrel.exe",
            b"sq.version"])
        run = self.write_list(folder)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assert_list_vouches_for_its_folder(os.path.join(folder, "pelorin.exe"))

    def test_takes_a_folder_whose_name_begins_with_a_dash_as_a_folder(self):
        signer, _ = self.noting_signer()
        for name, run in [("write-file-list", lambda folder, cwd: self.write_list(folder, cwd=cwd)),
                          ("sign-release", lambda folder, cwd: sign_release(folder, signer, cwd=cwd))]:
            with self.subTest(name):
                folder = self.make_folder([b"-x.qml"], name="-deploy")
                done = run("-deploy", os.path.dirname(folder))
                self.assertEqual(done.returncode, 0, done)
                self.assert_list_vouches_for_its_folder(os.path.join(folder, "pelorin.exe"))

    def test_hashes_a_file_named_dash_as_its_bytes_and_not_its_input(self):
        folder = self.make_folder([b"-"])
        run = self.write_list(folder, stdin=b"other bytes")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assert_list_vouches_for_its_folder(os.path.join(folder, "pelorin.exe"))


def main():
    global DEPLOY, VERSION, PROGRAM_FILE_TESTS, RELEASE_PATHS
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    DEPLOY, VERSION = os.path.abspath(sys.argv[1]), sys.argv[2]
    PROGRAM_FILE_TESTS, RELEASE_PATHS = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    return run_tests(sys.argv[5:])


if __name__ == "__main__":
    sys.exit(main())
