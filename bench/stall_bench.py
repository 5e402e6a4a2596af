#!/usr/bin/env python3
"""Measures how long the application's interface thread stalls: the real program, signed in to
the reference service, watching a folder, showing and speaking results.

Run through bench/stall.sh, which finds the programs. Each run starts the application with the
interface-thread probe on (ZELBRIN_STALL_PROBE: a 10 ms timer whose lateness is written down),
under its own private session (scripts/with-keyring.sh), speech server (scripts/with-speech.sh,
or none with --no-speech) and virtual display (xvfb-run), against a fresh reference service.
An empty window with the same probe (stall-floor) runs beside it: the lateness the machine alone
gives a timer. Times are on the monotonic clock, which the probe writes too. Prints figures,
asserts nothing.

Each run goes through, and the figures are given for:
  first 10 s      the start, untouched (the login screen; the speech engine starts at 0.5 s)
  to announcement from the start on: typing the address and password, the home screen,
                  choosing the sardine model, the folder in the folder dialog, up to the first
                  announcement heard (with speech) or 3 s after the folder is chosen (without)
  burst           PHOTOS photos dropped into the watched folder one every DROP_MS while the
                  analyses come back, each result shown and spoken, until 1 s after the last
"""
import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Where the widgets stand in the 480 x 820 window (its size at the start).
EMAIL_FIELD = (240, 440)
PASSWORD_FIELD = (240, 534)
SARDINE_TILE = (163, 275)

EMAIL = "bench@zelbrin.example"
PASSWORD = "stall-bench-password"


def now_ms():
    return time.monotonic() * 1000.0


class Output:
    """A child's standard output, kept line by line."""

    def __init__(self, stream, copy_path):
        self.lines = []
        self._lock = threading.Lock()
        self._copy = open(copy_path, "w", errors="replace")
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            stamp = now_ms()
            with self._lock:
                self.lines.append((stamp, line))
            self._copy.write(f"{stamp:.3f} {line}\n")
            self._copy.flush()

    def count(self, text):
        with self._lock:
            return sum(1 for _, line in self.lines if text in line)

    def first(self, text):
        with self._lock:
            for stamp, line in self.lines:
                if text in line:
                    return stamp, line
        return None


def wait_until(predicate, timeout_s, what, step_s=0.02):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step_s)
    raise RuntimeError(f"timed out waiting for {what}")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def find_window(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def click(window, point):
    xdotool("mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1")


def read_ticks(path):
    """The probe's ticks: (monotonic ms, lateness ms), in order."""
    ticks = []
    try:
        with open(path) as ticks_file:
            for line in ticks_file:
                if line.startswith("#"):
                    continue
                stamp, late = line.split()
                ticks.append((float(stamp), float(late)))
    except OSError:
        pass
    return ticks


def figures(ticks, begin, end):
    """Lateness of the ticks in [begin, end): longest, 99th percentile, how many over 50 ms, the
    time of the longest, and how many ticks. The first tick of a probe is left out (it is the
    start, not a stall of a running loop)."""
    late = [(value, stamp) for stamp, value in ticks[1:] if begin <= stamp < end]
    if not late:
        return {"ticks": 0}
    values = sorted(value for value, _ in late)
    worst = max(late)
    return {
        "ticks": len(values),
        "max": worst[0],
        "max_at": worst[1],
        "p99": values[min(len(values) - 1, len(values) * 99 // 100)],
        "over50": sum(1 for value in values if value > 50.0),
    }


def run_once(args):
    """One run of the application, inside the session, speech server and display."""
    speech = os.environ.get("ZELBRIN_TEST_SPEECH") == "file"
    work = tempfile.mkdtemp(prefix="zelbrin-stall.")
    data, watched = os.path.join(work, "service"), os.path.join(work, "watched")
    os.makedirs(data, mode=0o700)
    os.makedirs(watched)
    children = []
    try:
        subprocess.run([args.service, "--data", data, "add-account", EMAIL],
                       input=PASSWORD.encode(), check=True, capture_output=True)
        service = subprocess.Popen([args.service, "--data", data, "--port", "0"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        children.append(service)
        first_line = service.stdout.readline().decode()
        port = first_line.rsplit(":", 1)[1].split()[0] if "listening on" in first_line else None
        if not port:
            raise RuntimeError(f"the reference service did not start: {first_line!r}")

        config = os.path.join(os.environ["XDG_CONFIG_HOME"], "Zelbrin")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "zelbrin-app.ini"), "w") as ini:
            ini.write(f"[services]\nauthBaseUrl=http://127.0.0.1:{port}\n"
                      f"analysisUrl=http://127.0.0.1:{port}/post/\n")

        app_probe, floor_probe = os.path.join(work, "app.ticks"), os.path.join(work, "floor.ticks")
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb")
        environment.pop("QT_QPA_PLATFORMTHEME", None)
        floor = subprocess.Popen([args.floor, "600"], env=dict(environment,
                                                              ZELBRIN_STALL_PROBE=floor_probe),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(floor)
        started = now_ms()
        app = subprocess.Popen(shlex.split(args.wrap) + [args.app],
                               env=dict(environment, ZELBRIN_STALL_PROBE=app_probe),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        children.append(app)
        out = Output(app.stdout, os.path.join(work, "app.log"))
        window = wait_until(lambda: find_window("^Zelbrin App$"), 30, "the window")
        events = {"window": now_ms() - started}

        # start: untouched.
        time.sleep(max(0.0, (started + 10000 - now_ms()) / 1000))

        # sign-in: address, password, Return; the home screen; the sardine model; the folder.
        click(window, EMAIL_FIELD)
        xdotool("type", "--delay", "5", EMAIL)
        click(window, PASSWORD_FIELD)
        xdotool("type", "--delay", "5", PASSWORD)
        xdotool("key", "Return")
        wait_until(lambda: out.first("Login Successful"), 30, "the sign-in")
        events["signed_in"] = now_ms() - started
        time.sleep(1.0)
        click(window, SARDINE_TILE)
        wait_until(lambda: find_window("^Find Directory"), 30, "the folder dialog")
        events["dialog"] = now_ms() - started
        time.sleep(0.5)
        xdotool("type", "--delay", "5", watched + "/")
        xdotool("key", "Return")
        wait_until(lambda: not find_window("^Find Directory"), 30, "the folder dialog to close")
        chosen = now_ms()
        events["folder_chosen"] = chosen - started
        raw = os.environ.get("ZELBRIN_TEST_TTS_RAW")
        if speech and raw:
            wait_until(lambda: os.path.getsize(raw) > 0, 30, "the first announcement")
            announced = now_ms()
            events["first_announcement"] = announced - started
            announced_end = announced
        else:
            time.sleep(3.0)
            announced_end = now_ms()
        time.sleep(max(0.0, 1.0 - (now_ms() - announced_end) / 1000))

        # burst: photos dropped while results come back.
        burst = now_ms()
        events["burst"] = burst - started
        for index in range(args.photos):
            name = f"photo-{index:03d}.jpg"
            shutil.copyfile(args.photo, os.path.join(watched, ".part-" + name))
            os.rename(os.path.join(watched, ".part-" + name), os.path.join(watched, name))
            time.sleep(args.drop_ms / 1000)
        wait_until(lambda: out.count('"Fishes detected"') >= args.photos, 120,
                   "every result")
        last_result = now_ms()
        events["results"] = out.count('"Fishes detected"')
        events["burst_s"] = (last_result - burst) / 1000
        time.sleep(1.0)
        burst_end = now_ms()

        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "close_x11_window.py"),
                        window], check=False)
        try:
            app.wait(20)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
        floor.terminate()
        floor.wait(10)

        app_ticks, floor_ticks = read_ticks(app_probe), read_ticks(floor_probe)
        result = {"speech": speech, "events_ms": events,
                  "first_turn_ms": app_ticks[0][1] + 10.0 if app_ticks else None,
                  "exit": app.returncode}
        # Up to the first announcement (or 3 s after the folder is chosen, without speech).
        windows = {"start": (started, started + 10000),
                   "to-announcement": (started, announced_end),
                   "burst": (burst, burst_end), "whole": (started, burst_end)}
        for label, (begin, end) in windows.items():
            for key, ticks in (("", app_ticks), ("floor ", floor_ticks)):
                figure = figures(ticks, begin, end)
                if "max_at" in figure:
                    figure["max_at"] = round(figure["max_at"] - started)
                result[key + label] = figure
        return result
    except Exception:
        try:
            with open(os.path.join(work, "app.log"), errors="replace") as log:
                tail = log.readlines()[-20:]
            print("stall_bench: the application's last lines:\n" + "".join(tail), file=sys.stderr)
        except OSError:
            pass
        raise
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
        if args.keep:
            print(f"stall_bench: kept {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


def one_variant(args, speech):
    """Starts one run in a fresh session; returns its figures."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as handle:
        result_path = handle.name
    try:
        command = [os.path.join(ROOT, "scripts", "with-keyring.sh"),
                   os.path.join(ROOT, "scripts", "with-speech.sh")]
        if not speech:
            command.append("--no-speech")
        command += ["xvfb-run", "-a", "-s", "-screen 0 1024x900x24",
                    sys.executable, os.path.abspath(__file__), "--inside", result_path,
                    "--app", args.app, "--service", args.service, "--floor", args.floor,
                    "--photo", args.photo, "--photos", str(args.photos),
                    "--drop-ms", str(args.drop_ms)]
        if args.keep:
            command.append("--keep")
        if args.wrap:
            command += ["--wrap", args.wrap]
        finished = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True, timeout=600)
        try:
            with open(result_path) as result_file:
                return json.load(result_file)
        except (OSError, ValueError):
            tail = "\n".join(finished.stdout.splitlines()[-30:])
            raise RuntimeError(f"the run failed:\n{tail}")
    finally:
        os.unlink(result_path)


def show(results):
    """One row per window; per program, the longest stall (median and range over the runs),
    the median 99th percentile, and the stalls over 50 ms in each run."""

    def cell(values):
        values = [value for value in values if value.get("ticks")]
        if not values:
            return "-"
        longest = [value["max"] for value in values]
        p99 = statistics.median(value["p99"] for value in values)
        over = [value["over50"] for value in values]
        return (f"{statistics.median(longest):.0f} ({min(longest):.0f}-{max(longest):.0f})"
                f" p99 {p99:.0f}, >50: {sum(over)} in {sum(1 for n in over if n)}/{len(over)}")

    runs = len(next(iter(results.values())))
    names = list(results) + ["empty window (floor)"]
    print(f"\nInterface-thread stalls, ms: the longest lateness of a 10 ms timer, median (range) "
          f"of {runs} runs; the median 99th percentile; stalls over 50 ms, in how many runs")
    print(f"{'window':<22}" + "".join(f"{name:<36}" for name in names))
    windows = (("start", "first 10 s"), ("to-announcement", "start to announcement"),
               ("burst", "burst"))
    for key, label in windows:
        cells = [cell([run[key] for run in runs_of]) for runs_of in results.values()]
        floor = [run["floor " + key] for runs_of in results.values() for run in runs_of
                 if "floor " + key in run]
        cells.append(cell(floor) if floor else "")
        print(f"{label:<22}" + "".join(f"{text:<36}" for text in cells))
    for variant, runs_of in results.items():
        starts = [run["first_turn_ms"] for run in runs_of if run["first_turn_ms"] is not None]
        worst = ", ".join(f"+{run['to-announcement'].get('max_at', 0) / 1000:.1f} s"
                          for run in runs_of)
        burst_worst = ", ".join(
            f"+{(run['burst'].get('max_at', 0) - run['events_ms']['burst']) / 1000:.1f} s"
            for run in runs_of)
        events = runs_of[0]["events_ms"]
        print(f"{variant}: the event loop's first turn {statistics.median(starts):.0f} ms after "
              f"the start; the longest stall before the announcement at {worst} from the "
              f"start, in the burst at {burst_worst} from its first photo; run 1: "
              f"signed in +{events['signed_in'] / 1000:.1f} s, folder dialog "
              f"+{events['dialog'] / 1000:.1f} s, folder chosen "
              f"+{events['folder_chosen'] / 1000:.1f} s"
              + (f", first announcement +{events['first_announcement'] / 1000:.1f} s"
                 if "first_announcement" in events else "")
              + f", {events['results']} results in {events['burst_s']:.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--photo", default=os.path.join(ROOT, "samples",
                                                        "sardines_3good_1bad.jpg"))
    parser.add_argument("--photos", type=int, default=40, help="photos in the burst")
    parser.add_argument("--drop-ms", type=int, default=100, help="time between two photos")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep", action="store_true", help="keep each run's folder")
    parser.add_argument("--wrap", default="",
                        help="a command that runs the application, e.g. 'perf record -g -o FILE'")
    parser.add_argument("--inside", metavar="RESULT", help=argparse.SUPPRESS)
    args = parser.parse_args()
    for name in ("app", "service", "floor", "photo"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    if args.inside:
        result = run_once(args)
        with open(args.inside, "w") as result_file:
            json.dump(result, result_file)
        return

    results = {"with speech": [], "without speech server": []}
    for run in range(args.runs):
        for variant in results:
            try:
                result = one_variant(args, variant == "with speech")
            except RuntimeError as error:
                # The shared machine sometimes fails a run (a window that never shows); one
                # more try, then give up.
                print(f"run {run + 1} {variant} failed, once more: {error}", file=sys.stderr)
                result = one_variant(args, variant == "with speech")
            results[variant].append(result)
            print(f"run {run + 1} {variant}: longest stall {result['whole'].get('max', 0):.0f} ms "
                  f"(first 10 s {result['start'].get('max', 0):.0f}, to the announcement "
                  f"{result['to-announcement'].get('max', 0):.0f}, burst "
                  f"{result['burst'].get('max', 0):.0f}; empty window "
                  f"{result['floor whole'].get('max', 0):.0f}); "
                  f"{result['events_ms'].get('results', 0)} results", flush=True)
    show(results)


if __name__ == "__main__":
    main()
