#!/usr/bin/env python3
"""Measures watch-folder against inotifywait -m -r and python3-watchdog on the same workloads.

Run through bench/watch.sh, which finds the programs. Each tool runs alone, on a fresh folder,
one workload at a time; every line a tool prints is stamped the moment it is read. Prints
figures, asserts nothing.

Workloads:
  1. 10,000 files written into 100 new nested folders as fast as possible
  2. a 5,000-file tree moved in with one rename
  3. 200 single files, 50 ms apart: latency from close to report
  4. start on an existing tree of 100,000 files in 1,000 folders: time until ready, peak RSS

A file counts as reported by inotifywait when it has a CLOSE_WRITE or MOVED_TO event (what a
script would use to pick up new files), by the others when it has an "added" line.
"""
import argparse
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CONTENT = b"x" * 1024


class Tool:
    def __init__(self, name, argv, ready_pattern):
        self.name = name
        self.argv = argv
        self.ready = re.compile(ready_pattern)

    def command(self, folder):
        return [part.replace("{folder}", folder) for part in self.argv]

    def added_path(self, line):
        """The file path when the line reports a file arriving, else None."""
        if self.name == "inotifywait":
            events, _, path = line.partition(" ")
            names = events.split(",")
            if "ISDIR" in names or not ({"CLOSE_WRITE", "MOVED_TO"} & set(names)):
                return None
            return os.path.normpath(path)
        kind, _, path = line.partition(" ")
        return os.path.normpath(path) if kind == "added" else None


class Running:
    """A started tool: its output lines, stamped as they are read."""

    def __init__(self, tool, folder, wrap=None):
        self.tool = tool
        self.lines = []
        self.errors = []
        self.ready_at = None
        self._ready = threading.Event()
        argv = (wrap or []) + tool.command(folder)
        self.started_at = time.monotonic()
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        start_new_session=True)
        self._threads = [threading.Thread(target=self._read_out, daemon=True),
                         threading.Thread(target=self._read_err, daemon=True)]
        for thread in self._threads:
            thread.start()

    def _read_out(self):
        for raw in self.process.stdout:
            self.lines.append((time.monotonic(), raw.decode("utf-8", "surrogateescape").rstrip("\n")))

    def _read_err(self):
        for raw in self.process.stderr:
            line = raw.decode("utf-8", "surrogateescape").rstrip("\n")
            self.errors.append(line)
            if not self._ready.is_set() and self.tool.ready.search(line):
                self.ready_at = time.monotonic()
                self._ready.set()

    def wait_ready(self, timeout=300):
        if not self._ready.wait(timeout):
            raise RuntimeError(f"{self.tool.name} did not get ready: {self.errors[-5:]}")

    def added(self):
        """[(stamp, path)] of the lines that report a file arriving."""
        result = []
        for stamp, line in list(self.lines):
            path = self.tool.added_path(line)
            if path is not None:
                result.append((stamp, path))
        return result

    def wait_quiet(self, done, quiet=1.0, idle=3.0, cap=180.0):
        """Until done() holds and nothing new came for `quiet` s, or nothing came for `idle` s."""
        start = last_change = time.monotonic()
        seen = len(self.lines)
        while True:
            time.sleep(0.05)
            now = time.monotonic()
            if len(self.lines) != seen:
                seen = len(self.lines)
                last_change = now
            if done() and now - last_change >= quiet:
                return
            if now - last_change >= idle or now - start >= cap:
                return

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGINT)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        for thread in self._threads:
            thread.join(5)


def write_file(path):
    with open(path, "wb") as out:
        out.write(CONTENT)


def arrival_figures(run, expected, t0):
    added = [(stamp, path) for stamp, path in run.added() if path in expected]
    reported = {path for _, path in added}
    last = max((stamp for stamp, _ in added), default=None)
    return {
        "reported": len(reported),
        "expected": len(expected),
        "duplicates": len(added) - len(reported),
        "time_ms": None if last is None else (last - t0) * 1000,
    }


def workload_burst(tool, workdir, scale):
    root = os.path.join(workdir, "watched")
    os.makedirs(root)
    run = Running(tool, root)
    try:
        run.wait_ready()
        folders, per_folder = 10, int(100 * scale)
        expected = set()
        t0 = time.monotonic()
        for i in range(folders):
            for j in range(folders):
                folder = os.path.join(root, f"a{i}", f"b{j}")
                os.makedirs(folder)
                for k in range(per_folder):
                    path = os.path.join(folder, f"f{k}.jpg")
                    write_file(path)
                    expected.add(path)
        run.wait_quiet(lambda: len({p for _, p in run.added()} & expected) >= len(expected))
        return arrival_figures(run, expected, t0)
    finally:
        run.stop()


def workload_move_in(tool, workdir, scale):
    root = os.path.join(workdir, "watched")
    source = os.path.join(workdir, "outside", "tree")
    os.makedirs(root)
    expected = set()
    per_folder = int(100 * scale)
    for i in range(10):
        for j in range(5):
            folder = os.path.join(source, f"a{i}", f"b{j}")
            os.makedirs(folder)
            for k in range(per_folder):
                name = os.path.join(f"a{i}", f"b{j}", f"f{k}.jpg")
                write_file(os.path.join(source, name))
                expected.add(os.path.join(root, "moved", name))
    run = Running(tool, root)
    try:
        run.wait_ready()
        t0 = time.monotonic()
        os.rename(source, os.path.join(root, "moved"))
        run.wait_quiet(lambda: len({p for _, p in run.added()} & expected) >= len(expected))
        return arrival_figures(run, expected, t0)
    finally:
        run.stop()


def percentile(sorted_values, fraction):
    return sorted_values[max(0, math.ceil(fraction * len(sorted_values)) - 1)]


def workload_latency(tool, workdir, count):
    root = os.path.join(workdir, "watched")
    os.makedirs(root)
    run = Running(tool, root)
    try:
        run.wait_ready()
        closed = {}
        start = time.monotonic()
        for k in range(count):
            delay = start + k * 0.05 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            path = os.path.join(root, f"single{k}.jpg")
            write_file(path)
            closed[path] = time.monotonic()
        run.wait_quiet(lambda: len({p for _, p in run.added()} & set(closed)) >= len(closed))
        first = {}
        for stamp, path in run.added():
            first.setdefault(path, stamp)
        latencies = sorted((first[p] - closed[p]) * 1000 for p in closed if p in first)
        if not latencies:
            return {"missed": count}
        return {
            "p50": statistics.median(latencies),
            "p99": percentile(latencies, 0.99),
            "missed": count - len(latencies),
        }
    finally:
        run.stop()


def make_big_tree(root, scale):
    per_folder = int(100 * scale)
    for i in range(10):
        for j in range(100):
            folder = os.path.join(root, f"d{i}", f"e{j}")
            os.makedirs(folder)
            for k in range(per_folder):
                open(os.path.join(folder, f"p{k}.jpg"), "wb").close()
    return 10 * 100 * per_folder


def workload_start(tool, tree, time_program):
    report = tempfile.NamedTemporaryFile(prefix="watch-bench-time-", delete=False)
    report.close()
    run = Running(tool, tree, wrap=[time_program, "-v", "-o", report.name])
    try:
        run.wait_ready()
        ready_ms = (run.ready_at - run.started_at) * 1000
        time.sleep(1.0)  # whatever it does right after it is ready counts too
    finally:
        run.stop()
    with open(report.name) as stats:
        text = stats.read()
    os.unlink(report.name)
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    return {"ready_ms": ready_ms, "rss_mb": int(match.group(1)) / 1024 if match else None}


def fmt(value, pattern="{:.0f}"):
    return "-" if value is None else pattern.format(value)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--watch-folder", required=True)
    parser.add_argument("--inotifywait")
    parser.add_argument("--watchdog-python", help="a python3 that can import watchdog")
    parser.add_argument("--time", default="/usr/bin/time", help="GNU time, for peak memory")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="fraction of the file counts (for a quick try)")
    parser.add_argument("--workdir", default=None, help="where the folders go (one file system)")
    args = parser.parse_args()

    here = os.path.dirname(os.path.abspath(__file__))
    tools = [Tool("watch-folder", [args.watch_folder, "{folder}"], r"^watching ")]
    if args.inotifywait:
        stdbuf = shutil.which("stdbuf")
        tools.append(Tool("inotifywait",
                          ([stdbuf, "-oL"] if stdbuf else []) +
                          [args.inotifywait, "-m", "-r", "-e", "close_write", "-e", "moved_to",
                           "--format", "%e %w%f", "{folder}"],
                          r"Watches established"))
    if args.watchdog_python:
        tools.append(Tool("watchdog", [args.watchdog_python,
                                       os.path.join(here, "watchdog_watch.py"), "{folder}"],
                          r"^watching "))

    base = tempfile.mkdtemp(prefix="watch-bench-", dir=args.workdir)
    results = {tool.name: {} for tool in tools}
    try:
        def fresh():
            path = tempfile.mkdtemp(dir=base)
            os.makedirs(os.path.join(path, "outside"))
            return path

        burst_files = 100 * int(100 * args.scale)
        move_files = 50 * int(100 * args.scale)
        singles = max(20, int(200 * args.scale))
        for tool in tools:
            print(f"[{tool.name}] (1) burst of {burst_files} files", file=sys.stderr, flush=True)
            results[tool.name]["burst"] = workload_burst(tool, fresh(), args.scale)
            print(f"[{tool.name}] (2) tree of {move_files} files moved in", file=sys.stderr,
                  flush=True)
            results[tool.name]["move"] = workload_move_in(tool, fresh(), args.scale)
            print(f"[{tool.name}] (3) {singles} single files 50 ms apart", file=sys.stderr,
                  flush=True)
            results[tool.name]["latency"] = workload_latency(tool, fresh(), singles)

        tree = os.path.join(fresh(), "big")
        print("building the tree for (4) ...", file=sys.stderr, flush=True)
        big_files = make_big_tree(tree, args.scale)
        for tool in tools:
            print(f"[{tool.name}] (4) start on {big_files} files", file=sys.stderr, flush=True)
            results[tool.name]["start"] = workload_start(tool, tree, args.time)
    finally:
        shutil.rmtree(base, ignore_errors=True)

    names = [tool.name for tool in tools]
    rows = []

    def arrival_rows(label, key):
        rows.append((label, "files reported",
                     [f"{results[n][key]['reported']}/{results[n][key]['expected']}"
                      for n in names]))
        rows.append(("", "duplicates", [str(results[n][key]["duplicates"]) for n in names]))
        rows.append(("", "first write to last report, ms",
                     [fmt(results[n][key]["time_ms"]) for n in names]))

    arrival_rows(f"(1) {burst_files} files, 100 new nested folders", "burst")
    arrival_rows(f"(2) {move_files}-file tree moved in", "move")
    rows.append((f"(3) {singles} files 50 ms apart", "latency p50, ms",
                 [fmt(results[n]["latency"].get("p50"), "{:.1f}") for n in names]))
    rows.append(("", "latency p99, ms",
                 [fmt(results[n]["latency"].get("p99"), "{:.1f}") for n in names]))
    rows.append(("", "files missed", [str(results[n]["latency"]["missed"]) for n in names]))
    rows.append((f"(4) start on {big_files} files", "time until ready, ms",
                 [fmt(results[n]["start"]["ready_ms"]) for n in names]))
    rows.append(("", "peak RSS, MB",
                 [fmt(results[n]["start"]["rss_mb"], "{:.1f}") for n in names]))

    widths = [max(len(r[0]) for r in rows), max(len(r[1]) for r in rows)]
    widths += [max(len(n), *(len(r[2][i]) for r in rows)) for i, n in enumerate(names)]
    line = lambda cells: "  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()
    print(line(["workload", "figure"] + names))
    print(line(["-" * w for w in widths]))
    for label, figure, values in rows:
        print(line([label, figure] + values))

    ours = results["watch-folder"]
    goals = [
        ("(1) nothing lost or duplicated",
         ours["burst"]["reported"] == ours["burst"]["expected"] and not ours["burst"]["duplicates"]),
        ("(2) nothing lost or duplicated",
         ours["move"]["reported"] == ours["move"]["expected"] and not ours["move"]["duplicates"]),
        ("(3) p99 within 30 ms of the 100 ms quiet period",
         ours["latency"].get("p99") is not None and ours["latency"]["p99"] <= 130),
        ("(4) ready in under 0.5 s", ours["start"]["ready_ms"] < 500),
        ("(4) peak RSS under 25 MB",
         ours["start"]["rss_mb"] is not None and ours["start"]["rss_mb"] < 25),
    ]
    print()
    print("watch-folder goals:")
    for text, met in goals:
        print(f"  {'met   ' if met else 'MISSED'} {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
