#!/usr/bin/env python3
"""Measures the running program against its peers and floors and prints one table.

Started by scripts/bench, which builds the programs and gives this a virtual display of its own
(DISPLAY). Every row is measured in this run, the program and its peer or floor one after the other
on the same display:

- clicks at 1 ms and 10 ms: the program started with a settings file and F6, against
  `xdotool click --repeat N --delay MS`, both judged by one independent XInput2 listener; at 1 ms also
  the machine's floor, a bare XTest loop with the click runner's deadline rule and one that catches up;
- idle: CPU, thread wake-ups and resident memory of the program and of a minimal Qt Quick window;
- start-up to the main window mapped, against the minimal window;
- playback of a 1000-step recording through the real program (its file in the data folder, the Record &
  Playback window opened with the main window's button, the Play hotkey pressed), against the player
  alone in a process of its own, both judged by the listener;
- the recording file of 500 000 steps written and read, against reading its bytes alone;
- a click of "Pick location" to the overlay on the screen, at 1920 x 1080 and 3840 x 2160 (each on a
  virtual display of its own), with a still, a redrawing and a terminal window below (xterm), without and
  with a compositing manager (xcompmgr).

`bench.py overlay` measures the last rows alone.
"""
import datetime
import os
import platform
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PELORIN_BENCH_BUILD", os.path.join(ROOT, "build", "linux"))
BENCH = os.path.join(BUILD, "bench")
PROGRAM = os.path.join(BUILD, "pelorin", "qt", "pelorin")
LAYOUT_PROBE = os.path.join(BUILD, "pelorin", "qt", "pelorin_layout_probe")
FLOOR = os.path.join(BENCH, "bench_quick_floor")
DEFAULT_SETTINGS = os.path.join(ROOT, "quelk_core", "tests", "data", "settings-default.json")
CLICKS = int(os.environ.get("PELORIN_BENCH_CLICKS", "2000"))
IDLE_SECONDS = float(os.environ.get("PELORIN_BENCH_IDLE_SECONDS", "30"))
STARTS = int(os.environ.get("PELORIN_BENCH_STARTS", "5"))
PICKS = int(os.environ.get("PELORIN_BENCH_PICKS", "25"))


def bench(name):
    return os.path.join(BENCH, "bench_" + name)


def percentile(values, p):
    if not values:
        return float("nan")
    v = sorted(values)
    rank = max(1, -(-len(v) * p // 100))  # nearest rank
    return v[min(len(v), int(rank)) - 1]


# ---- what the kernel knows about a process ----

def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []


def thread_cpu(pid):
    """CPU time of each live thread of the process, in nanoseconds (schedstat)."""
    out = {}
    for t in tasks(pid):
        try:
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                out[t] = int(f.read().split()[0])
        except OSError:
            pass
    return out


def cpu_seconds(pid):
    """CPU time of the live threads of the process, to the nanosecond."""
    return sum(thread_cpu(pid).values()) / 1e9


class CpuWatch:
    """The CPU time of a process over a while, threads that end meanwhile included: /proc keeps no
    nanosecond figure of ended threads, so each thread's last reading is kept, taken every 2 ms."""

    def __init__(self, pid):
        self.pid = pid
        self.start = thread_cpu(pid)
        self.last = dict(self.start)
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.done.wait(0.002):
            self.last.update(thread_cpu(self.pid))

    def seconds(self):
        self.done.set()
        self.thread.join()
        self.last.update(thread_cpu(self.pid))
        return sum(v - self.start.get(t, 0) for t, v in self.last.items()) / 1e9


def wakeups(pid):
    """Voluntary context switches of every thread: each is a sleep that ended in a wake-up."""
    total = 0
    for t in tasks(pid):
        try:
            with open(f"/proc/{pid}/task/{t}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


# ---- the program ----

class Program:
    """The real program with a data folder of its own, started with a prepared settings file."""

    def __init__(self, interval_ms=100, count=None, main_at=None, recorder_at=None):
        self.home = tempfile.mkdtemp(prefix="pelorin-bench-")
        self.folder = folder = os.path.join(self.home, "config", "Vantorel.Pelorin")
        os.makedirs(folder)
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        with open(DEFAULT_SETTINGS) as f:
            text = f.read()
        text = text.replace('"millis": 100', f'"millis": {interval_ms}')
        # A measurement sends no usage data anywhere.
        text = text.replace('"usage_data": true', '"usage_data": false')
        if count is not None:
            text = text.replace('"counted": false,\n    "count": 1,', f'"counted": true,\n    "count": {count},')
        for key, place in (("window_position", main_at), ("recorder_position", recorder_at)):
            if place:
                text = text.replace(f'"{key}": null', f'"{key}": [{place[0]}, {place[1]}]')
        with open(os.path.join(folder, "settings.json"), "w") as f:
            f.write(text)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb", QT_QUICK_BACKEND="software")
        self.log = open(os.path.join(self.home, "pelorin.log"), "w")
        self.process = None

    def start(self):
        self.process = subprocess.Popen([PROGRAM], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def wait_window(name, limit=20):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        ids = xdotool("search", "--onlyvisible", "--name", name).split()
        if ids:
            return ids[0]
        time.sleep(0.05)
    raise RuntimeError(f"no window named {name} appeared")


def geometry(window):
    """x, y, width and height of a window on the screen."""
    g = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split() if "=" in line)
    return tuple(int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def away_from(window):
    """A point of the screen that no window of the program covers: right of or below the window."""
    x, y, w, h = geometry(window)
    return (x + w + 100, y + h // 2) if x + w + 200 < 1920 else (max(50, x - 100), y + h // 2)


# ---- the listener ----

class Listener:
    def __init__(self, presses, timeout):
        self.ready = tempfile.mktemp(prefix="pelorin-listen-")
        self.out = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([bench("listen"), "--presses", str(presses), "--timeout-s", str(timeout),
                                         "--ready", self.ready], stdout=self.out)
        end = time.monotonic() + 10
        while not os.path.exists(self.ready) and time.monotonic() < end:
            time.sleep(0.01)
        os.unlink(self.ready)

    def events(self):
        self.process.wait()
        self.out.seek(0)
        events = []
        for line in self.out:
            t, kind, _ = line.split()
            events.append((int(t) / 1e6, kind))
        return events


def judge_clicks(events, interval_ms):
    presses = [t for t, kind in events if kind == "p"]
    result = {"seen": len(presses)}
    if len(presses) >= 2:
        gaps = [b - a for a, b in zip(presses, presses[1:])]
        run = presses[-1] - presses[0]
        result["drift"] = (run / ((len(presses) - 1) * interval_ms) - 1) * 100
        errors = [abs(g - interval_ms) for g in gaps]
        result["p50"] = percentile(errors, 50)
        result["p99"] = percentile(errors, 99)
    return result


def children_cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def clicks_row(interval_ms):
    timeout = CLICKS * interval_ms / 1000 * 3 + 20
    program = Program(interval_ms, CLICKS).start()
    try:
        window = wait_window("^Pelorin [0-9]")
        time.sleep(1.0)  # let the start-up settle: its work is not the clicks'
        x, y = away_from(window)
        xdotool("mousemove", str(x), str(y))
        listener = Listener(CLICKS, timeout)
        watch = CpuWatch(program.process.pid)
        xdotool("key", "F6")
        ours = judge_clicks(listener.events(), interval_ms)
        time.sleep(0.3)  # the run's end reaches the window
        ours["cpu"] = watch.seconds() / max(ours["seen"], 1) * 1000
    finally:
        program.stop()

    listener = Listener(CLICKS, timeout)
    before = children_cpu()
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(CLICKS), "--delay",
                    str(interval_ms), "1"], check=False)
    cpu = children_cpu() - before
    peer = judge_clicks(listener.events(), interval_ms)
    peer["cpu"] = cpu / max(peer["seen"], 1) * 1000
    return ours, peer, (x, y)


def xtest_loop_row(interval_ms, x, y):
    """The floor of the machine: a bare XTest loop on absolute deadlines (bench_x11_click), once with
    the click runner's rule (a wait that ended more than one gap late starts the next gap from then)
    and once catching up with the missed instants, judged by the same listener."""
    out = {}
    for rule in ("start-again", "catch-up"):
        listener = Listener(CLICKS, CLICKS * interval_ms / 1000 * 3 + 20)
        extra = ["--start-again"] if rule == "start-again" else []
        subprocess.run([bench("x11_click"), "--count", str(CLICKS), "--interval-ms", str(interval_ms), "--x", str(x),
                        "--y", str(y), *extra], capture_output=True, check=False)
        out[rule] = judge_clicks(listener.events(), interval_ms)
    return out


def idle_row():
    program = Program().start()
    floor_log = tempfile.TemporaryFile()
    floor = subprocess.Popen([FLOOR], env=dict(os.environ, QT_QPA_PLATFORM="xcb", QT_QUICK_BACKEND="software"),
                             stdout=floor_log, stderr=subprocess.STDOUT)
    try:
        wait_window("^Pelorin [0-9]")
        wait_window("^Quick floor$")
        time.sleep(3)
        pids = {"ours": program.process.pid, "floor": floor.pid}
        cpu0 = {k: cpu_seconds(p) for k, p in pids.items()}
        wake0 = {k: wakeups(p) for k, p in pids.items()}
        time.sleep(IDLE_SECONDS)
        out = {}
        for k, p in pids.items():
            out[k] = {"cpu": (cpu_seconds(p) - cpu0[k]) / IDLE_SECONDS * 1000,
                      "wakeups": (wakeups(p) - wake0[k]) / IDLE_SECONDS, "rss": rss_mib(p)}
        return out["ours"], out["floor"]
    finally:
        program.stop()
        floor.terminate()
        floor.wait()


def startup_row():
    ours, floor = [], []
    for _ in range(STARTS):
        program = Program()
        r = subprocess.run([bench("startup"), "--title", "Pelorin ", "--", PROGRAM], env=program.env,
                           capture_output=True, text=True)
        program.stop()
        if r.returncode == 0:
            ours.append(float(r.stdout))
        r = subprocess.run([bench("startup"), "--title", "Quick floor", "--", FLOOR],
                           env=dict(os.environ, QT_QPA_PLATFORM="xcb", QT_QUICK_BACKEND="software"),
                           capture_output=True, text=True)
        if r.returncode == 0:
            floor.append(float(r.stdout))
    med = lambda v: statistics.median(v) if v else float("nan")
    return med(ours), med(floor)


# The presses of the recording land right of both windows, which the settings place at the left.
PLAY_AREA = (900, 150, 900, 800)
MAIN_AT, RECORDER_AT = (40, 40), (40, 620)


def judge_playback(expect, seen):
    with open(expect) as f:
        wanted = [(float(t), kind) for t, kind in (line.split() for line in f)]
    result = {"seen": len(seen), "wanted": len(wanted)}
    if len(seen) == len(wanted) and [k for _, k in seen] == [k for _, k in wanted]:
        errors = [abs((b[0] - a[0]) - (d[0] - c[0])) for a, b, c, d in zip(seen, seen[1:], wanted, wanted[1:])]
        result["p50"] = percentile(errors, 50)
        result["p99"] = percentile(errors, 99)
    return result


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def playback_row():
    """The recording played by the program as a user plays it: the file in the data folder, the Record &
    Playback window opened with the main window's button (which reads the file), the Play hotkey."""
    expect = tempfile.mktemp(prefix="pelorin-expect-")
    area = [str(v) for v in PLAY_AREA]
    program = Program(main_at=MAIN_AT, recorder_at=RECORDER_AT)
    try:
        subprocess.run([bench("playback"), "--expect", expect, "--area", *area, "--write",
                        os.path.join(program.folder, "recording.json")], check=True)
        program.start()
        main = wait_window("^Pelorin [0-9]")
        probe = subprocess.run([LAYOUT_PROBE, "AppWindow", "shortcut_text=F6", "record_playback_button"],
                               env=program.env, capture_output=True, text=True).stdout.split()
        bx, by, bw, bh = (int(v) for v in probe[probe.index("record_playback_button") + 1:][:4])
        x, y, _, _ = geometry(main)
        recorder = None
        for _ in range(5):  # a window still drawing may miss the first click
            time.sleep(1.0)
            xdotool("mousemove", str(x + bx + bw // 2), str(y + by + bh // 2), "click", "1")
            try:
                recorder = wait_window("^Record & Playback$", 5)
                break
            except RuntimeError:
                pass
        if recorder is None:
            raise RuntimeError("the Record & Playback window did not open")
        time.sleep(1.0)  # the window settles
        for window in (main, recorder):
            if overlaps(geometry(window), PLAY_AREA):
                raise RuntimeError("a window of the program lies where the recording presses")
        xdotool("mousemove", str(PLAY_AREA[0]), str(PLAY_AREA[1]))
        listener = Listener(250, 120)
        xdotool("key", "ctrl+1")
        ours = judge_playback(expect, listener.events())
    finally:
        program.stop()

    # The player alone, and when its presses and releases left for the X server: how much of the
    # error is the player's own lateness.
    sent = tempfile.mktemp(prefix="pelorin-sent-")
    listener = Listener(250, 120)
    subprocess.run([bench("playback"), "--expect", expect, "--area", *area, "--play", "--sent", sent])
    alone = judge_playback(expect, listener.events())
    with open(sent) as f:
        sends = judge_playback(expect, [(int(t) / 1e6, kind) for t, kind, _ in (line.split() for line in f)])
    os.unlink(sent)
    os.unlink(expect)
    return ours, alone, sends


def file_row():
    folder = tempfile.mkdtemp(prefix="pelorin-file-")
    path = os.path.join(folder, "recording.json")
    try:
        def run(mode):
            r = subprocess.run([bench("recording_file"), mode, path], capture_output=True, text=True)
            if r.returncode != 0:
                return float("nan"), float("nan")
            ms, mib = r.stdout.split()
            return float(ms), float(mib)
        write = run("write")
        size = os.path.getsize(path) / 2**20 if os.path.exists(path) else float("nan")
        read = run("read")
        raw = run("bytes")
        return write, read, raw, size
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# The scenes of a location pick: the screen's size, what lies below the hidden main window, and whether a
# compositing manager runs.
OVERLAY_SIZES = ("1920x1080", "3840x2160")
OVERLAY_BELOW = (("still", "still below"), ("redrawing", "redrawing below"), ("terminal", "terminal below"))


class OwnDisplay:
    """A virtual display of the given size for the rows of one screen size, as DISPLAY while it runs."""

    def __init__(self, size):
        self.size = size
        self.server = None
        self.before = os.environ.get("DISPLAY")

    def __enter__(self):
        number = next(n for n in range(140, 400) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                      and not os.path.exists(f"/tmp/.X{n}-lock"))
        self.server = subprocess.Popen(["Xvfb", f":{number}", "-ac", "-noreset", "-screen", "0", f"{self.size}x24"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
            time.sleep(0.05)
        os.environ["DISPLAY"] = f":{number}"
        return self

    def __exit__(self, *exc):
        if self.before is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.before
        self.server.terminate()
        self.server.wait()


def overlay_row(below, composited):
    """PICKS location picks, each timed from the click of "Pick location" (the overlay started and a stand-in
    main window hidden, as the program does) to the overlay on the screen (bench_overlay_shown); xcompmgr
    runs meanwhile when asked."""
    compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) \
        if composited else None
    out = {"screen": "?", "times": [], "hidden": 0, "late": 0, "error": None}
    try:
        r = subprocess.run([bench("overlay_shown"), "--below", below, "--picks", str(PICKS),
                            *(["--compositor"] if composited else [])],
                           capture_output=True, text=True, timeout=PICKS * 10 + 30)
        if r.returncode != 0:
            out["error"] = (r.stderr.strip().splitlines() or ["failed"])[-1]
        for line in r.stdout.splitlines():
            if line.startswith("screen "):
                out["screen"] = line.split()[1]
            elif line == "hidden":
                out["hidden"] += 1
            elif line == "timeout":
                out["late"] += 1
            else:
                out["times"].append(float(line))
    except subprocess.TimeoutExpired:
        out["error"] = "did not end"
    finally:
        if compositor:
            compositor.terminate()
            try:
                compositor.wait(5)
            except subprocess.TimeoutExpired:
                compositor.kill()
                compositor.wait()
    return out


# ---- the table ----

def f(value, form):
    return "n/a" if value is None or value != value else form.format(value)


def program_rows(row):
    for interval in (1, 10):
        ours, peer, point = clicks_row(interval)
        name = f"clicks every {interval} ms, {CLICKS}"
        row(f"{name}: clicks seen", f"{ours['seen']}/{CLICKS}", f"{peer['seen']}/{CLICKS} (xdotool)",
            "every one")
        row(f"{name}: drift of the run", f(ours.get("drift"), "{:+.3f} %"), f(peer.get("drift"), "{:+.3f} %"),
            "within 0.1 %" if interval == 1 else "")
        row(f"{name}: gap error p50 / p99",
            f(ours.get("p50"), "{:.3f}") + " / " + f(ours.get("p99"), "{:.3f} ms"),
            f(peer.get("p50"), "{:.3f}") + " / " + f(peer.get("p99"), "{:.3f} ms"), "")
        row(f"{name}: CPU per 1000 clicks", f(ours["cpu"], "{:.3f} s"), f(peer["cpu"], "{:.3f} s"),
            "below xdotool")
        if interval == 1:
            floor = xtest_loop_row(interval, *point)
            row(f"{name}: drift of a bare XTest loop", "",
                f(floor["start-again"].get("drift"), "{:+.3f} %") + " same rule, " +
                f(floor["catch-up"].get("drift"), "{:+.3f} %") + " catching up", "")

    ours, floor = idle_row()
    row(f"idle over {IDLE_SECONDS:.0f} s: CPU", f(ours["cpu"], "{:.2f} ms/s"),
        f(floor["cpu"], "{:.2f} ms/s") + " (Quick window)", "near zero")
    row(f"idle over {IDLE_SECONDS:.0f} s: thread wake-ups", f(ours["wakeups"], "{:.1f} /s"),
        f(floor["wakeups"], "{:.1f} /s") + " (Quick window)", "no polling")
    row("idle: resident memory", f(ours["rss"], "{:.1f} MiB"), f(floor["rss"], "{:.1f} MiB") + " (Quick window)",
        "within 50 MB")

    ours, floor = startup_row()
    row(f"start to main window mapped (median of {STARTS})", f(ours, "{:.0f} ms"),
        f(floor, "{:.0f} ms") + " (Quick window)", "within 0.5 s")

    ours, alone, sends = playback_row()
    p50_p99 = lambda r: f(r.get("p50"), "{:.3f}") + " / " + f(r.get("p99"), "{:.3f} ms")
    row("playback of 1000 steps: events seen", f"{ours['seen']}/{ours['wanted']}",
        f"{alone['seen']}/{alone['wanted']} (the player alone)", "every one")
    row("playback of 1000 steps: gap error p50 / p99", p50_p99(ours), p50_p99(alone) + " (the player alone)",
        "p99 within 2 ms")
    row("playback, the player alone: its sends' gap error", "", p50_p99(sends) + " (as it sent them)", "")

    write, read, raw, size = file_row()
    row(f"recording file, 500 000 steps ({f(size, '{:.1f}')} MiB): write", f(write[0], "{:.0f} ms") + ", " +
        f(write[1], "{:.1f} MiB peak"), "", "")
    row("recording file, 500 000 steps: read", f(read[0], "{:.0f} ms") + ", " + f(read[1], "{:.1f} MiB peak"),
        f(raw[0], "{:.0f} ms") + ", " + f(raw[1], "{:.1f} MiB peak") + " (its bytes alone)", "within 1 s and 50 MB")


def overlay_rows(row):
    for size in OVERLAY_SIZES:
        with OwnDisplay(size):
            for below, name in OVERLAY_BELOW:
                for composited in (False, True):
                    r = overlay_row(below, composited)
                    times = r["times"]
                    seen = f"{len(times)}/{PICKS} shown"
                    if r["hidden"]:
                        seen += f", {r['hidden']} veiling the hidden window"
                    if r["late"]:
                        seen += f", {r['late']} not within 2 s"
                    if r["error"]:
                        seen += f"; {r['error']}"
                    scene = f"{name}, {'under xcompmgr' if composited else 'no compositing manager'}"
                    row(f"pick to overlay shown, {scene} ({r['screen']}): p50 / p90",
                        f(statistics.median(times) if times else None, "{:.0f}") + " / " +
                        f(percentile(times, 90), "{:.0f} ms") + f" ({seen})", "", "at most 30 ms (p50)")


def main():
    overlay_only = sys.argv[1:] == ["overlay"]
    if sys.argv[1:] and not overlay_only:
        sys.exit("usage: bench.py [overlay]")
    needed = [bench("overlay_shown")]
    if not overlay_only:
        needed += [PROGRAM, FLOOR, LAYOUT_PROBE, bench("listen"), bench("x11_click"), bench("startup"),
                   bench("playback"), bench("recording_file")]
    for path in needed:
        if not os.access(path, os.X_OK):
            sys.exit(f"missing: {path} (scripts/bench builds it)")
    rows = []

    def row(what, ours, peer, goal):
        rows.append((what, ours, peer, goal))
        print(f"  measured: {what}", file=sys.stderr, flush=True)

    if not overlay_only:
        program_rows(row)
    overlay_rows(row)

    cpu = platform.processor() or ""
    try:
        with open("/proc/cpuinfo") as c:
            cpu = next((l.split(":", 1)[1].strip() for l in c if l.startswith("model name")), cpu)
    except OSError:
        pass
    load = os.getloadavg()[0]
    print(f"Pelorin bench, {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, {cpu}, "
          f"{os.cpu_count()} cores, load {load:.1f}, Xvfb without a window manager")
    widths = [max(len(r[i]) for r in rows + [("measure", "Pelorin", "peer or floor", "goal")]) for i in range(4)]
    header = ("measure", "Pelorin", "peer or floor", "goal")
    for r in [header] + rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main()
