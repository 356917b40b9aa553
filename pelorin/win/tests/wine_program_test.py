#!/usr/bin/env python3
"""The deployed Windows program under wine, on the test run's X display, seen from outside.

The program is started from its deploy folder in a throw-away wine prefix with a settings file of the
test's own (usage data off: nothing leaves the machine). Keys and outside clicks come from xdotool
(XTest), which wine takes as real input; a small Win32 program of the test's own counts the clicks
that reach its window and lists the notification area's windows.

Usage: wine_program_test.py DEPLOY_DIR OBSERVER_EXE LAYOUT_PROBE_EXE UPDATE_STUB_EXE VERSION [unittest args]
Screenshots go to PELORIN_SHOTS_DIR when it is set.
"""
import getpass
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from line_result import run_tests

DEPLOY = OBSERVER = PROBE = UPDATE_STUB = VERSION = None
SHOTS = os.environ.get("PELORIN_SHOTS_DIR")
VERSION_TITLE = r"^Pelorin [0-9]+\.[0-9]+\.[0-9]+$"

# Where the observer's window lies, away from where the program opens its own.
OBSERVER_RECT = (1300, 600, 400, 300)


def eventually(pred, seconds, step=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        return f.read()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WinePrefix:
    """A fresh wine prefix for one test class; its wineserver ends with it."""

    def __init__(self, dpi=None, desktop=None):
        self.dir = tempfile.mkdtemp(prefix="pelorin-wine-")
        self.env = dict(os.environ)
        self.env.update(
            WINEPREFIX=self.dir,
            WINEDEBUG="-all",
            # No Mono or Gecko installer dialogs, no network.
            WINEDLLOVERRIDES="mscoree,mshtml=",
        )
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=False)
        if dpi:
            # The scale that Windows's display settings give, read by every program started after.
            self.run(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                      "/d", str(dpi), "/f"])
        if desktop:
            # Every program of the prefix on explorer's virtual desktop of that size, one X window.
            self.run(["reg", "add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/d", "Default", "/f"])
            self.run(["reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Default", "/d", desktop, "/f"])
            # The desktop that wineboot made is the X screen; the next program starts the virtual one.
            self.stop_server()
        self.appdata = os.path.join(self.dir, "drive_c", "users", getpass.getuser(), "AppData", "Roaming")
        self.data = os.path.join(self.appdata, "Vantorel.Pelorin")

    def stop_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)

    def close(self):
        self.stop_server()
        shutil.rmtree(self.dir, ignore_errors=True)

    def popen(self, argv, log, cwd=None):
        with open(log, "ab") as out:
            return subprocess.Popen(["wine"] + argv, env=self.env, cwd=cwd, stdout=out, stderr=subprocess.STDOUT)

    def run(self, argv, timeout=60):
        return subprocess.run(["wine"] + argv, env=self.env, capture_output=True, text=True, timeout=timeout)


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True).stdout


class Observer:
    """The test's Win32 window that writes down every press it receives."""

    def __init__(self, prefix, folder, rect=OBSERVER_RECT):
        self.log = os.path.join(folder, "observer.log")
        self.rect = rect
        self.process = prefix.popen([OBSERVER, "window", windows_path(self.log)] + [str(v) for v in rect],
                                    os.path.join(folder, "observer.out"))
        if not eventually(lambda: "ready" in read_text(self.log), 60):
            raise RuntimeError("the observer window did not show")
        time.sleep(0.5)

    def presses(self):
        out = []
        for line in read_text(self.log).splitlines():
            parts = line.split()
            if parts and parts[0] == "press":
                out.append((parts[1], int(parts[2]), int(parts[3]), int(parts[4])))
        return out

    def middle(self):
        x, y, w, h = self.rect
        return x + w // 2, y + h // 2

    def close(self):
        self.process.kill()
        self.process.wait()


class ProgramTest(unittest.TestCase):
    settings = {"version": 1, "usage_data": False,
                "click": {"interval": {"hours": 0, "minutes": 0, "seconds": 0, "millis": 50}}}
    dpi = None  # the system's, 96
    desktop = None  # the X screen; a size such as "1920x1080" for wine's virtual desktop

    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix(cls.dpi, cls.desktop)
        cls.folder = tempfile.mkdtemp(prefix="pelorin-wine-test-")
        os.makedirs(cls.prefix.data, exist_ok=True)
        with open(os.path.join(cls.prefix.data, "settings.json"), "w") as f:
            json.dump(cls.settings, f)
        cls.observer = Observer(cls.prefix, cls.folder)
        cls.started = []

    @classmethod
    def tearDownClass(cls):
        cls.observer.close()
        cls.prefix.close()
        for process in cls.started:
            if process.poll() is None:
                process.kill()
            process.wait()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, *args, log="pelorin.log"):
        process = self.prefix.popen([os.path.join(DEPLOY, "pelorin.exe")] + list(args),
                                    os.path.join(self.folder, log), cwd=DEPLOY)
        self.started.append(process)
        return process

    def start_with_settings(self, settings, log):
        """Starts the program with that settings file; gives its main window's title."""
        with open(os.path.join(self.prefix.data, "settings.json"), "w") as f:
            json.dump(settings, f)
        self.start(log=log)
        window = eventually(self.main_window, 90)
        self.assertTrue(window, self.log_text(log))
        return xdotool("getwindowname", window[0]).strip()

    def end_program(self):
        """Ends the running copy, so that the next start is a first one again."""
        self.prefix.run(["taskkill", "/F", "/IM", "pelorin.exe"])
        self.assertTrue(eventually(lambda: not self.main_window(), 30), "the ended copy's window stayed")

    def log_text(self, log="pelorin.log"):
        return read_text(os.path.join(self.folder, log))

    def main_window(self):
        return xdotool("search", "--onlyvisible", "--name", VERSION_TITLE).split()

    def window_named(self, name):
        return xdotool("search", "--onlyvisible", "--name", name).split()

    def tray_icon(self):
        """Where the program's tray icon lies on the screen, from what Win32 tells of the notification
        area: the system's rectangle of the icon of the program's tray window, or, where the system
        gives none (wine 8 has no Shell_NotifyIconGetRect), the first cell of the visible window that
        shows the icons. None when the program has no icon there."""
        lines = self.prefix.run([OBSERVER, "tray", "quelk_win.tray.", "1"]).stdout.splitlines()
        icons = [line.split() for line in lines if line.startswith(("icon ", "no-icon "))]
        if len(icons) != 1:
            return None
        if icons[0][0] == "icon":
            left, top, right, bottom = (int(v) for v in icons[0][1:5])
            return (left + right) // 2, (top + bottom) // 2, right - left
        shown = [line[len("tray "):].split("|") for line in lines if line.startswith("tray ")]
        if not shown:
            return None
        area = self.client_area(shown[0][1])
        if not area or area[3] <= 0:
            return None
        side = area[3]
        return area[0] + side // 2, area[1] + side // 2, side

    def drawn_icon_pixels(self, x, y, side):
        """How many pixels of the square around (x, y) have the blue of the program's icon."""
        shot = os.path.join(self.folder, "tray.png")
        subprocess.run(["import", "-window", "root", shot], capture_output=True)
        crop = "%dx%d+%d+%d" % (side, side, x - side // 2, y - side // 2)
        out = subprocess.run(["convert", shot, "-crop", crop, "+repage", "-fuzz", "8%", "-fill", "white",
                              "-opaque", "rgb(0,113,227)", "-fill", "black", "+opaque", "white",
                              "-format", "%[fx:mean*w*h]", "info:"], capture_output=True, text=True).stdout
        try:
            return int(float(out.strip()))
        except ValueError:
            return 0

    def screenshot(self, window, name):
        if SHOTS and window:
            os.makedirs(SHOTS, exist_ok=True)
            subprocess.run(["import", "-window", window, os.path.join(SHOTS, name)], capture_output=True)

    def point_at_observer(self):
        x, y = self.observer.middle()
        xdotool("mousemove", x, y)
        time.sleep(0.3)
        return x, y

    def shown_menu(self):
        out = self.prefix.run([OBSERVER, "menu"]).stdout.split()
        return tuple(int(v) for v in out[1:5]) if out[:1] == ["menu"] else None

    def client_area(self, title):
        """Where the client area of the program's window with that title lies: (left, top, width, height)."""
        out = self.prefix.run([OBSERVER, "client", title]).stdout.split()
        return tuple(int(v) for v in out[1:5]) if out[:1] == ["client"] else None

    def frame_of(self, title):
        """What the frame of the program's window with that title offers: ["maximize", M, "sizing", S]."""
        return self.prefix.run([OBSERVER, "frame", title]).stdout.split()[1:5]

    def focus_of(self, title):
        """Which windows the thread of the program's window with that title holds as its active window
        and its keyboard focus, as the thread itself sees them, and which window is in the foreground:
        (active, focus, foreground), each a title or "-"."""
        out = self.prefix.run([OBSERVER, "focus", title]).stdout.strip().split("|")
        return tuple(out[1:4]) if out[:1] == ["focus"] else None

    def outer_rect(self, title):
        """Where the outer frame of the program's window with that title lies: (left, top, right, bottom)."""
        out = self.prefix.run([OBSERVER, "frame", title]).stdout.split()
        return tuple(int(v) for v in out[6:10]) if out[5:6] == ["outer"] else None

    def element(self, window, element):
        """Where an element of one of the program's windows lies in it, measured under wine by the
        program's own UI, fonts and platform, and the window's size, in the toolkit's pixels:
        (x, y, width, height, window width, window height)."""
        probe_dir = os.path.join(self.folder, "probe")
        if not os.path.exists(probe_dir):
            shutil.copytree(DEPLOY, probe_dir)
            shutil.copy(PROBE, probe_dir)
        result = self.prefix.run([os.path.join(probe_dir, os.path.basename(PROBE)), window, element], timeout=120)
        found = {}
        for line in result.stdout.splitlines():
            parts = line.split()
            if parts:
                found[parts[0]] = tuple(int(float(v)) for v in parts[1:5])
        if element in found and "window" in found:
            return found[element] + found["window"]
        self.fail("the layout probe found no %s in %s:\n%s%s" % (element, window, result.stdout, result.stderr))

    def click_element(self, title, window, element):
        area = eventually(lambda: self.client_area(title), 30)
        self.assertTrue(area, "no window titled %r" % title)
        x, y, w, h, window_width, _ = self.element(window, element)
        # The probe measures in the toolkit's pixels, which the display's scale makes larger on the screen.
        scale = area[2] / window_width
        xdotool("mousemove", area[0] + round((x + w / 2) * scale), area[1] + round((y + h / 2) * scale))
        time.sleep(0.3)
        xdotool("click", 1)

    def wait_exit(self, process, seconds):
        try:
            return process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None


class StartClickTrayQuit(ProgramTest):
    """One run: the main window, the tray icon, F6 clicks, a second start, Quit from the tray."""

    def test_a_windows_users_run(self):
        program = self.start()
        window = eventually(self.main_window, 90)
        self.assertTrue(window, "no main window titled 'Pelorin x.y.z':\n" + self.log_text())
        version = xdotool("getwindowname", window[0]).split()[1]
        self.screenshot(window[0], "windows-main-window.png")

        # The window, of a fixed size, offers no maximise button and no sizing border; the taskbar knows
        # the program by the id that the installer framework gives its shortcuts, as the running process
        # itself answers (a wine that does not keep the id answers E_NOTIMPL).
        title = "Pelorin " + version
        self.assertEqual(self.frame_of(title), ["maximize", "0", "sizing", "0"])
        app_id = self.prefix.run([OBSERVER, "app-id", title]).stdout.split()
        self.assertTrue(app_id, "the observer could not ask the program")
        if app_id != ["no-app-id", "0x80004001"]:
            self.assertEqual(app_id, ["app-id", "velopack.Vantorel.Pelorin"])

        # The tray icon, as Win32 sees the notification area, showing the program's picture.
        icon = eventually(self.tray_icon, 20)
        self.assertTrue(icon, "the notification area holds no icon of the program:\n" + self.log_text())
        self.assertGreaterEqual(self.drawn_icon_pixels(*icon), 40, "the tray icon does not show the program's picture")

        # F6 clicks at the cursor, on the observer's window, until the second F6.
        self.point_at_observer()
        before = len(self.observer.presses())
        xdotool("key", "F6")
        started = eventually(lambda: len(self.observer.presses()) > before, 5, 0.02)
        self.assertTrue(started, "F6 made no click:\n" + self.log_text())
        time.sleep(1.0)
        xdotool("key", "F6")
        time.sleep(0.5)
        clicks = self.observer.presses()[before:]
        first = clicks[0][3]
        in_first_second = [c for c in clicks if c[3] - first < 1000]
        self.assertGreaterEqual(len(in_first_second), 5, clicks)
        x, y = self.observer.middle()
        self.assertTrue(all(c[0] == "left" and (c[1], c[2]) == (x, y) for c in clicks), clicks)
        after_stop = len(self.observer.presses())
        time.sleep(1.0)
        self.assertEqual(len(self.observer.presses()), after_stop, "clicks went on after the second F6")

        # A second copy ends at once, leaving the first running.
        second = self.start(log="second.log")
        self.assertEqual(self.wait_exit(second, 30), 0, self.log_text("second.log"))
        self.assertIsNone(program.poll())

        # Quit from the tray icon's menu: its last entry, taken with the mouse (the keyboard goes to
        # the focused window, which a display without a window manager does not hand to the menu).
        xdotool("mousemove", icon[0], icon[1])
        time.sleep(0.3)
        xdotool("click", 3)
        menu = eventually(self.shown_menu, 10)
        self.assertTrue(menu, "the tray icon's menu did not open")
        left, top, right, bottom = menu
        xdotool("mousemove", (left + right) // 2, bottom - 8)
        time.sleep(0.3)
        xdotool("click", 1)
        code = self.wait_exit(program, 30)
        self.assertEqual(code, 0, self.log_text())

        # The settings file is the run's: whole, with the test's choices kept.
        with open(os.path.join(self.prefix.data, "settings.json")) as f:
            stored = json.load(f)
        self.assertFalse(stored["usage_data"])
        self.assertEqual(stored["click"]["interval"]["millis"], 50)
        self.assertEqual(stored["shortcut"], "F6")
        self.assertEqual(stored.get("last_run_version"), version)
        self.assertFalse(os.path.exists(os.path.join(self.prefix.data, "settings.json.tmp")))


class RecordAndPlayback(ProgramTest):
    """Play with nothing recorded gives the system's message box; then the Record hotkey, three clicks
    made from outside, the Record hotkey again, then Play: the mouse hook recorded them, and SendInput
    plays them back at their points."""

    def test_records_three_outside_clicks_and_plays_them_back(self):
        self.start()
        window = eventually(self.main_window, 90)
        self.assertTrue(window, self.log_text())
        title = xdotool("getwindowname", window[0]).strip()
        self.click_element(title, "AppWindow", "record_playback_button")
        recorder = eventually(lambda: self.window_named("^Record & Playback$"), 30)
        self.assertTrue(recorder, "the Record & Playback window did not open:\n" + self.log_text())
        time.sleep(0.5)
        self.screenshot(recorder[0], "windows-recorder-window.png")
        self.assertEqual(self.frame_of("Record & Playback"), ["maximize", "0", "sizing", "0"])

        # Play with nothing recorded: the notice is the system's own message box, which OK closes.
        self.point_at_observer()
        xdotool("key", "ctrl+1")
        notice = eventually(lambda: self.prefix.run([OBSERVER, "dialog", "Pelorin"]).stdout, 20)
        self.assertIn("text Nothing is recorded yet. Press the red button to record first.", notice)
        self.prefix.run([OBSERVER, "dialog", "Pelorin", "close"])
        self.assertTrue(eventually(lambda: self.prefix.run([OBSERVER, "dialog", "Pelorin"]).returncode == 1, 10),
                        "the notice did not close")

        ox, oy, ow, oh = self.observer.rect
        points = [(ox + 60, oy + 50), (ox + ow - 80, oy + 120), (ox + 150, oy + oh - 40)]
        self.point_at_observer()
        xdotool("key", "ctrl+3")
        time.sleep(1.0)
        before = len(self.observer.presses())
        for x, y in points:
            xdotool("mousemove", x, y)
            time.sleep(0.3)
            xdotool("click", 1)
            time.sleep(0.4)
        made = [(p[1], p[2]) for p in self.observer.presses()[before:]]
        self.assertEqual(made, points, "the observer did not get the outside clicks")
        self.point_at_observer()
        xdotool("key", "ctrl+3")
        time.sleep(1.0)

        recorded = len(self.observer.presses())
        xdotool("key", "ctrl+1")
        played = eventually(lambda: len(self.observer.presses()) >= recorded + 3, 20)
        self.assertTrue(played, "playback gave %s:\n%s" % (self.observer.presses()[recorded:], self.log_text()))
        time.sleep(1.0)
        again = [(p[0], p[1], p[2]) for p in self.observer.presses()[recorded:]]
        self.assertEqual(again, [("left", x, y) for x, y in points])
        with open(os.path.join(self.prefix.data, "recording.json")) as f:
            self.assertTrue(json.load(f))


class RecordAndPlaybackBesideTheMainWindow(ProgramTest):
    """At 144 DPI on the 1920x1080 screen the Record & Playback window opens where it covers nothing of
    the main window: right of it, top edges level, when the main window opens centred and leaves no
    room below; below it, left edges level, when the main window stands near the top. The frames are
    the system's own (GetWindowRect)."""

    dpi = 144

    def open_both(self, window_position):
        settings = dict(self.settings)
        if window_position:
            settings["window_position"] = list(window_position)
        title = self.start_with_settings(settings, "beside.log")
        self.click_element(title, "AppWindow", "record_playback_button")
        recorder = eventually(lambda: self.window_named("^Record & Playback$"), 30)
        self.assertTrue(recorder, "the Record & Playback window did not open:\n" + self.log_text("beside.log"))
        time.sleep(0.5)
        return self.outer_rect(title), self.outer_rect("Record & Playback")

    def test_the_two_frames_do_not_overlap(self):
        screen_w, screen_h = 1920, 1080
        # (name, stored place of the main window, where the Record & Playback window goes)
        cases = [("main window centred", None, "right"), ("main window near the top", (90, 60), "below")]
        for name, stored, side in cases:
            with self.subTest(name):
                try:
                    main, recorder = self.open_both(stored)
                    self.assertTrue(main and recorder, (main, recorder))
                    self.screenshot("root", "windows-144-dpi-%s.png" % side)
                    overlap = (main[0] < recorder[2] and recorder[0] < main[2] and
                               main[1] < recorder[3] and recorder[1] < main[3])
                    self.assertFalse(overlap, "main %s, Record & Playback %s" % (main, recorder))
                    self.assertGreaterEqual(min(recorder[0], recorder[1]), 0, recorder)
                    self.assertLessEqual(recorder[2], screen_w, recorder)
                    self.assertLessEqual(recorder[3], screen_h, recorder)
                    # Level to the pixel that the toolkit's grid of 1.5 system pixels reaches.
                    if side == "right":
                        self.assertLessEqual(abs(recorder[0] - main[2]), 1, (main, recorder))
                        self.assertLessEqual(abs(recorder[1] - main[1]), 1, (main, recorder))
                    else:
                        self.assertLessEqual(abs(recorder[0] - main[0]), 1, (main, recorder))
                        self.assertLessEqual(abs(recorder[1] - main[3]), 1, (main, recorder))
                finally:
                    self.end_program()


class CountdownKeys:
    """Lock after playback: one click recorded on another program's window and played, then the
    countdown notice. The program's own UI thread holds the notice as its active window and keyboard
    focus, it is the foreground window, and the display's keyboard goes to it; Esc, and Tab to Cancel
    and Return, call the countdown off, and no lock is asked of the system. Left alone, the lock is
    asked for (wine refuses it with error 120, which the log tells). One program start serves every
    round; the classes below are the desktops it runs on."""

    settings = dict(ProgramTest.settings, on_finish="Lock")
    refused = "the power action was not carried out"

    def notice(self):
        return self.window_named("^Pelorin$")

    def play_to_the_countdown(self):
        xdotool("key", "ctrl+1")
        notice = eventually(self.notice, 20)
        self.assertTrue(notice, "no countdown notice:\n" + self.log_text())
        return notice[0]

    def test_keys_call_the_countdown_off(self):
        self.start()
        window = eventually(self.main_window, 90)
        self.assertTrue(window, self.log_text())
        title = xdotool("getwindowname", window[0]).strip()
        self.click_element(title, "AppWindow", "record_playback_button")
        self.assertTrue(eventually(lambda: self.window_named("^Record & Playback$"), 30), self.log_text())
        time.sleep(0.5)
        self.point_at_observer()
        xdotool("key", "ctrl+3")
        time.sleep(1.0)
        xdotool("click", 1)
        time.sleep(0.5)
        xdotool("key", "ctrl+3")
        time.sleep(1.0)

        for keys in (["Escape"], ["Tab", "Return"]):
            with self.subTest(" ".join(keys)):
                notice = self.play_to_the_countdown()
                shown = time.monotonic()
                self.screenshot(notice, self.shot)
                self.assertEqual(eventually(lambda: self.focus_of(title), 5), ("Pelorin", "Pelorin", "Pelorin"),
                                 "the notice is not the active, focused and foreground window")
                # Wine hands the display's key events to the window that holds X's input focus.
                self.assertTrue(eventually(lambda: xdotool("getwindowfocus").strip() == notice, 5),
                                "the display's keyboard stayed with %r" % xdotool("getwindowfocus", "getwindowname"))
                for key in keys:
                    xdotool("key", key)
                    time.sleep(0.3)
                self.assertTrue(eventually(lambda: not self.notice(), 5), "the countdown went on after %s" % keys)
                # Past its ten seconds, no lock was asked for.
                time.sleep(max(0.0, shown + 12 - time.monotonic()))
                self.assertNotIn(self.refused, self.log_text())
                self.assertFalse(self.notice(), "a notice came up: " + self.log_text())

        # Left alone, the countdown asks for the lock: what the checks above would have seen.
        self.play_to_the_countdown()
        self.assertTrue(eventually(lambda: self.refused in self.log_text(), 20), self.log_text())
        self.assertIn("(Windows error code 120)", self.log_text())


class CountdownFromTheKeyboard(CountdownKeys, ProgramTest):
    """At 144 DPI, on a desktop with a window manager (openbox), which gives the notice X's input
    focus. A window manager is part of the scene because on a bare X display wine moves that focus
    only to its unmanaged windows (popups such as the observer's): a notice made active there never
    gets the keys, whatever the program does, while Windows gives them to the foreground window."""

    dpi = 144
    shot = "windows-countdown-notice.png"

    @classmethod
    def setUpClass(cls):
        cls.wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        eventually(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout, 20)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.wm.terminate()
        cls.wm.wait()


class CountdownFromTheKeyboardOnWinesDesktop(CountdownKeys, ProgramTest):
    """At 96 DPI, on wine's virtual desktop (explorer's desktop, one X window holding a child window for
    each of the programs' windows), where wine itself decides activation and keyboard focus as Windows
    does, and moves X's input focus to the window it makes active, with no window manager in between."""

    desktop = "1920x1080"
    shot = "windows-countdown-notice-wine-desktop.png"


class ThemeFollowsTheSystem(ProgramTest):
    """The main window takes the system's light or dark setting, and a change of it while it runs."""

    personalize = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"

    def use_light_theme(self, light):
        self.prefix.run(["reg", "add", self.personalize, "/v", "AppsUseLightTheme", "/t", "REG_DWORD",
                         "/d", "1" if light else "0", "/f"])

    def background(self, window):
        """The colour of the main window's background, just inside its top-left corner."""
        shot = os.path.join(self.folder, "theme.png")
        subprocess.run(["import", "-window", window, shot], capture_output=True)
        out = subprocess.run(["convert", shot, "-crop", "1x1+4+4", "+repage", "-depth", "8", "txt:-"],
                             capture_output=True, text=True).stdout
        match = re.search(r"#([0-9A-Fa-f]{6})", out)
        return match.group(1).upper() if match else None

    def test_a_change_to_dark_while_running_darkens_the_main_window(self):
        self.use_light_theme(True)
        self.start()
        window = eventually(self.main_window, 90)
        self.assertTrue(window, self.log_text())
        time.sleep(1.0)
        self.assertEqual(self.background(window[0]), "FAFAFA")
        self.use_light_theme(False)
        self.prefix.run([OBSERVER, "setting", "ImmersiveColorSet"])
        self.assertTrue(eventually(lambda: self.background(window[0]) == "1C1C1C", 10),
                        "the main window stayed %s" % self.background(window[0]))
        self.use_light_theme(True)
        self.prefix.run([OBSERVER, "setting", "ImmersiveColorSet"])
        self.assertTrue(eventually(lambda: self.background(window[0]) == "FAFAFA", 10),
                        "the main window stayed %s" % self.background(window[0]))


class StoredPlaces(ProgramTest):
    """A stored place of the main window that would leave part of it off the screen opens it whole on
    the screen, moved no further than that; one on no monitor leaves the placing to the system."""

    def test_the_main_window_opens_whole_on_the_screen(self):
        screen_w, screen_h = 1920, 1080
        # (name, stored place, the edge the frame must reach: None, "right" or "bottom")
        cases = [("inside", (200, 150), None),
                 ("bottom off", (200, screen_h - 40), "bottom"),
                 ("right off", (screen_w - 60, 150), "right"),
                 ("on no monitor", (screen_w + 500, screen_h + 500), None)]
        for name, stored, edge in cases:
            with self.subTest(name):
                try:
                    title = self.start_with_settings(dict(self.settings, window_position=[stored[0], stored[1]]),
                                                     "places.log")
                    time.sleep(0.5)
                    rect = self.outer_rect(title)
                    self.assertTrue(rect, "no frame of %r" % title)
                    left, top, right, bottom = rect
                    self.assertGreaterEqual(left, 0, rect)
                    self.assertGreaterEqual(top, 0, rect)
                    self.assertLessEqual(right, screen_w, rect)
                    self.assertLessEqual(bottom, screen_h, rect)
                    # Moved no further than keeps it whole (the work area may leave room for a taskbar).
                    if name != "on no monitor":
                        self.assertLessEqual(abs(left - min(stored[0], screen_w - (right - left))), 1, rect)
                        self.assertLessEqual(abs(top - min(stored[1], screen_h - (bottom - top))), 80, rect)
                    if edge == "right":
                        self.assertGreaterEqual(right, screen_w - 1, rect)
                finally:
                    self.end_program()


class InstalledCopy(ProgramTest):
    """The deploy folder laid out as the installer framework lays it out: the program's folder
    "current" beside Update.exe (a stand-in that writes down its arguments)."""

    run_key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"

    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix()
        cls.folder = tempfile.mkdtemp(prefix="pelorin-wine-test-")
        cls.started = []
        cls.observer = None
        cls.root = os.path.join(cls.folder, "Pelorin")
        shutil.copytree(DEPLOY, os.path.join(cls.root, "current"))
        shutil.copy(UPDATE_STUB, os.path.join(cls.root, "Update.exe"))
        # The framework's note of the installed package, which tells the program it is installed.
        with open(os.path.join(cls.root, "current", "sq.version"), "w") as f:
            f.write('<?xml version="1.0" encoding="utf-8"?>\n'
                    '<package xmlns="http://schemas.microsoft.com/packaging/2010/07/nuspec.xsd">\n  <metadata>\n'
                    '    <id>Vantorel.Pelorin</id>\n    <version>%s</version>\n    <title>Pelorin</title>\n'
                    '    <authors>Vantorel</authors>\n    <mainExe>pelorin.exe</mainExe>\n'
                    '    <shortcutAumid>velopack.Vantorel.Pelorin</shortcutAumid>\n    <channel>win</channel>\n'
                    '  </metadata>\n</package>\n' % VERSION)

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def run_key_value(self):
        out = self.prefix.run(["reg", "query", self.run_key, "/v", "Vantorel.Pelorin"]).stdout
        for line in out.splitlines():
            parts = line.split(None, 2)
            if parts[:2] == ["Vantorel.Pelorin", "REG_SZ"]:
                return parts[2].strip() if len(parts) > 2 else ""
        return None

    def test_the_install_hook_turns_on_starting_with_windows_and_ends_with_0(self):
        program = os.path.join(self.root, "current", "pelorin.exe")
        self.assertFalse(os.path.exists(self.prefix.data))
        self.assertIsNone(self.run_key_value())
        result = self.prefix.run([program, "--veloapp-install", VERSION], timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        command = self.run_key_value()
        self.assertIsNotNone(command, "no startup entry in the registry:\n" + result.stdout + result.stderr)
        self.assertIn(windows_path(program).lower(), command.lower())
        self.assertIn("--startup", command)
        # The hook opens no window and hands nothing to Update.exe.
        self.assertFalse(os.path.exists(os.path.join(self.root, "update-args.txt")))


def main():
    global DEPLOY, OBSERVER, PROBE, UPDATE_STUB, VERSION
    if len(sys.argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    DEPLOY, OBSERVER, PROBE, UPDATE_STUB = (os.path.abspath(p) for p in sys.argv[1:5])
    VERSION = sys.argv[5]
    if not os.environ.get("DISPLAY"):
        print("no X display: DISPLAY is unset", file=sys.stderr)
        return 2
    return run_tests(sys.argv[6:])


if __name__ == "__main__":
    sys.exit(main())
