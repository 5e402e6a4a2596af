#!/usr/bin/env python3
"""Measures the photos' road (road-burst) against a loopback analysis service (analysis-sink).

Run through bench/road.sh, which finds the programs. Every tool runs alone, on fresh folders,
against a fresh analysis-sink that answers each upload after a fixed delay. Times are taken on
the monotonic clock that road-burst and analysis-sink print too. Prints figures, asserts
nothing.

Scenarios:
  1. Burst: COUNT copies of a complete JPEG arrive at once, either as one folder moved into the
     watched folder with one rename, or copied in with one cp of the files. Time from the copy
     to the last result, peak RSS of road-burst, peak requests in progress at the service, and
     how many photos the service received once, twice or never. The peer, measured the same
     way, is inotifywait -m -r piped into xargs -P 4 running curl -F (no retries).
  2. Outage: the service is not listening while OUTAGE_COUNT photos arrive, and listens again on
     the same port some seconds later: time from its return to the last result.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time


class Lines:
    """A child's standard output, line by line, each stamped the moment it is read."""

    def __init__(self, stream):
        self.lines = []
        self._changed = threading.Condition()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "surrogateescape").rstrip("\n")
            with self._changed:
                self.lines.append((time.monotonic(), line))
                self._changed.notify_all()

    def wait_for(self, pattern, timeout, start=0):
        """The first (stamp, line) at index >= start matching pattern, or None after timeout."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for stamp, line in self.lines[start:]:
                    if regex.search(line):
                        return stamp, line
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._changed.wait(min(left, 0.2))

    def join(self, timeout=5):
        self._thread.join(timeout)


def stop_group(process, timeout=10):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class Sink:
    """A running analysis-sink; its counts once stopped."""

    def __init__(self, program, delay_ms, log_path):
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen([program, "--delay", str(delay_ms)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._log, start_new_session=True)
        self.out = Lines(self.process.stdout)
        found = self.out.wait_for(r"^port \d+$", 10)
        if not found:
            self.stop()
            raise RuntimeError("analysis-sink did not start")
        self.url = f"http://127.0.0.1:{found[1].split()[1]}/post/"

    def command(self, word):
        """Sends a command; the sink's own time of it (ms), from its acknowledgement."""
        start = len(self.out.lines)
        self.process.stdin.write(word.encode() + b"\n")
        self.process.stdin.flush()
        found = self.out.wait_for(rf"^{word}(-failed)? ", 10, start)
        if not found or found[1].startswith(f"{word}-failed"):
            raise RuntimeError(f"analysis-sink: {word}: {found}")
        return float(found[1].split()[1])

    def stop(self):
        """Stops it and returns its counts."""
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"quit\n")
                self.process.stdin.close()
            except BrokenPipeError:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                stop_group(self.process)
        self.out.join()
        self._log.close()
        counts = {"files": {}}
        for _, line in self.out.lines:
            word, _, rest = line.partition(" ")
            if word == "file":
                number, _, name = rest.partition(" ")
                counts["files"][name] = int(number)
            elif word in ("requests", "peak-in-progress", "peak-connections"):
                counts[word] = int(rest)
            elif word in ("first-request", "last-reply"):
                counts[word] = None if rest == "-" else float(rest)
        return counts


class Road:
    """A running road-burst under GNU time."""

    def __init__(self, program, time_program, folder, url, count, limit_s, workdir):
        self.time_report = os.path.join(workdir, "road-burst.time")
        self.log_path = os.path.join(workdir, "road-burst.log")
        self._log = open(self.log_path, "wb")
        argv = [time_program, "-v", "-o", self.time_report,
                program, "--time-limit", str(limit_s), folder, url, str(count)]
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=self._log,
                                        start_new_session=True)
        self.out = Lines(self.process.stdout)
        self.limit_s = limit_s

    def wait_ready(self):
        if not self.out.wait_for(r"^ready ", 30):
            self.finish()
            with open(self.log_path, errors="replace") as log:
                tail = log.read()[-2000:]
            raise RuntimeError(f"road-burst did not get ready:\n{tail}")

    def finish(self):
        """Waits for it to end (it has its own time limit) and returns what it printed."""
        try:
            self.process.wait(self.limit_s + 30)
        except subprocess.TimeoutExpired:
            stop_group(self.process)
        self.out.join()
        self._log.close()
        figures = {"kinds": {}}
        for _, line in self.out.lines:
            parts = line.split()
            if not parts:
                continue
            word = parts[0]
            if word in ("ready", "first-report", "last-outcome"):
                figures[word] = None if parts[1] == "-" else float(parts[1])
            elif word == "end":
                figures["end"] = parts[2]
            elif word == "outcome":
                figures["kinds"][parts[1]] = int(parts[2])
            elif word in ("final-outcomes", "retries", "duplicate-outcomes", "peak-in-flight",
                          "peak-pending"):
                figures[word] = int(parts[1])
            elif word == "reports":
                figures["added"], figures["modified"] = int(parts[2]), int(parts[4])
            elif word in ("trouble-started", "trouble-ended"):
                figures.setdefault(word, []).append(float(parts[1]))
        figures["rss_mb"] = None
        try:
            with open(self.time_report) as report:
                match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read())
            if match:
                figures["rss_mb"] = int(match.group(1)) / 1024
        except OSError:
            pass
        return figures


def stage_photos(photo, folder, count):
    """Copies of one JPEG, each with bytes of its own after its end (as cameras leave): the
    watch analyses a content only once per batch, and every photo here is meant to be sent."""
    os.makedirs(folder)
    names = [f"photo-{i:04d}.jpg" for i in range(1, count + 1)]
    with open(photo, "rb") as source:
        picture = source.read()
    for name in names:
        with open(os.path.join(folder, name), "wb") as out:
            out.write(picture + f"trailer {name}".encode())
    return names


def arrive(how, staged, watched, names):
    """Brings the staged photos into the watched folder; returns the monotonic time it began."""
    started = time.monotonic()
    if how == "rename":
        os.rename(staged, os.path.join(watched, "photos"))
    else:
        subprocess.run(["cp", "-t", watched, "--"] + [os.path.join(staged, n) for n in names],
                       check=True, timeout=120)
    return started


def received(counts, names):
    files = counts["files"]
    once = sum(1 for n in names if files.get(n) == 1)
    twice = sum(1 for n in names if files.get(n, 0) >= 2)
    never = sum(1 for n in names if n not in files)
    return once, twice, never


def run_road(args, workdir, how, count):
    watched = os.path.join(workdir, "watched")
    staged = os.path.join(workdir, "stage", "photos")
    os.makedirs(watched)
    names = stage_photos(args.photo, staged, count)
    sink = Sink(args.sink, args.delay_ms, os.path.join(workdir, "sink.log"))
    road = None
    try:
        road = Road(args.road_burst, args.time, watched, sink.url, count, args.limit, workdir)
        road.wait_ready()
        t0 = arrive(how, staged, watched, names)
        figures = road.finish()
    finally:
        if road:
            stop_group(road.process)
        counts = sink.stop()
    last = figures.get("last-outcome")
    first = figures.get("first-report")
    figures["time_s"] = None if last is None else (last / 1000 - t0)
    figures["first_s"] = None if first is None else (first / 1000 - t0)
    figures["received"] = received(counts, names)
    figures["requests"] = counts.get("requests")
    figures["peak_concurrent"] = counts.get("peak-in-progress")
    return figures


def run_peer(args, workdir, how, count):
    watched = os.path.join(workdir, "watched")
    staged = os.path.join(workdir, "stage", "photos")
    os.makedirs(watched)
    names = stage_photos(args.photo, staged, count)
    sink = Sink(args.sink, args.delay_ms, os.path.join(workdir, "sink.log"))
    watch = upload = None
    watch_log = open(os.path.join(workdir, "inotifywait.log"), "wb")
    try:
        stdbuf = shutil.which("stdbuf")
        watch = subprocess.Popen(([stdbuf, "-oL"] if stdbuf else []) +
                                 [args.inotifywait, "-m", "-r", "-e", "close_write,moved_to",
                                  "--format", "%w%f", watched],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 start_new_session=True)
        upload = subprocess.Popen(["xargs", "-P", "4", "-I", "{}", args.curl, "-s",
                                   "-o", "/dev/null", "-w", "%{http_code}\\n",
                                   "-F", "capture=@{}", sink.url],
                                  stdin=watch.stdout, stdout=subprocess.PIPE,
                                  start_new_session=True)
        watch.stdout.close()  # xargs holds it now
        watch_err = Lines(watch.stderr)
        if not watch_err.wait_for(r"Watches established", 30):
            raise RuntimeError("inotifywait did not get ready")
        results = Lines(upload.stdout)
        t0 = arrive(how, staged, watched, names)
        # Until every photo has an answer, or nothing more comes for a few seconds.
        deadline = t0 + args.limit
        seen, last_change = 0, time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            if len(results.lines) != seen:
                seen, last_change = len(results.lines), time.monotonic()
            if seen >= count or time.monotonic() - last_change >= 3:
                break
    finally:
        if watch:
            stop_group(watch)
        if upload:
            try:
                upload.wait(30)
            except subprocess.TimeoutExpired:
                stop_group(upload)
        watch_log.close()
        counts = sink.stop()
    answered = [stamp for stamp, line in results.lines if line.strip() == "200"]
    photos = received(counts, names)
    return {
        # A folder handed to curl is no result: without a photo received there is no time.
        "time_s": (max(answered) - t0) if answered and photos[0] + photos[1] else None,
        "received": photos,
        "requests": counts.get("requests"),
        "peak_concurrent": counts.get("peak-in-progress"),
        "rss_mb": None,
        "failed_uploads": sum(1 for _, line in results.lines if line.strip() != "200"),
    }


def run_outage(args, workdir):
    watched = os.path.join(workdir, "watched")
    staged = os.path.join(workdir, "stage", "photos")
    os.makedirs(watched)
    names = stage_photos(args.photo, staged, args.outage_count)
    sink = Sink(args.sink, args.delay_ms, os.path.join(workdir, "sink.log"))
    road = None
    try:
        sink.command("down")
        road = Road(args.road_burst, args.time, watched, sink.url, args.outage_count,
                    args.limit + int(args.outage_seconds + 1), workdir)
        road.wait_ready()
        t0 = arrive("rename", staged, watched, names)
        time.sleep(max(0.0, t0 + args.outage_seconds - time.monotonic()))
        back_ms = sink.command("up")
        figures = road.finish()
    finally:
        if road:
            stop_group(road.process)
        counts = sink.stop()
    last = figures.get("last-outcome")
    figures["recovery_s"] = None if last is None else (last - back_ms) / 1000
    figures["down_s"] = back_ms / 1000 - t0
    ended = figures.get("trouble-ended")
    figures["probe_s"] = None if not ended else (ended[-1] - back_ms) / 1000
    figures["received"] = received(counts, names)
    figures["peak_concurrent"] = counts.get("peak-in-progress")
    return figures


def fmt(value, pattern="{:.2f}"):
    return "-" if value is None else pattern.format(value)


def table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda cells: "  ".join(str(c).ljust(w) for c, w in zip(cells, widths)).rstrip()
    print(line(header))
    print(line(["-" * w for w in widths]))
    for row in rows:
        print(line(row))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--road-burst", required=True)
    parser.add_argument("--sink", required=True, help="analysis-sink")
    parser.add_argument("--photo", required=True, help="a complete JPEG to copy")
    parser.add_argument("--inotifywait")
    parser.add_argument("--curl")
    parser.add_argument("--time", default="/usr/bin/time", help="GNU time, for peak memory")
    parser.add_argument("--count", type=int, default=1000, help="photos in the burst")
    parser.add_argument("--delay-ms", type=int, default=20, help="the service's answer time")
    parser.add_argument("--outage-count", type=int, default=100)
    parser.add_argument("--outage-seconds", type=float, default=5.0)
    parser.add_argument("--limit", type=int, default=60, help="seconds allowed for one run")
    parser.add_argument("--workdir", default=None, help="where the folders go (one file system)")
    args = parser.parse_args()

    base = tempfile.mkdtemp(prefix="road-bench-", dir=args.workdir)
    burst, peers = {}, {}
    try:
        def fresh():
            return tempfile.mkdtemp(dir=base)

        for how in ("rename", "cp"):
            print(f"[road-burst] burst of {args.count} photos, {how}", file=sys.stderr, flush=True)
            burst[how] = run_road(args, fresh(), how, args.count)
        if args.inotifywait and args.curl:
            for how in ("rename", "cp"):
                print(f"[inotifywait | xargs curl] burst of {args.count} photos, {how}",
                      file=sys.stderr, flush=True)
                peers[how] = run_peer(args, fresh(), how, args.count)
        print(f"[road-burst] {args.outage_count} photos while the service is down for "
              f"{args.outage_seconds:g} s", file=sys.stderr, flush=True)
        outage = run_outage(args, fresh())
    finally:
        shutil.rmtree(base, ignore_errors=True)

    arrivals = {"rename": "folder moved in", "cp": "cp of the files"}
    print(f"Burst: {args.count} photos at once, the service answering in {args.delay_ms} ms")
    rows = []
    for how, f in burst.items():
        rows.append([f"road-burst, {arrivals[how]}", fmt(f["time_s"]), fmt(f["first_s"]),
                     fmt(f["rss_mb"], "{:.1f}"), fmt(f["requests"], "{}"),
                     fmt(f["peak_concurrent"], "{}"), "/".join(map(str, f["received"]))])
    for how, f in peers.items():
        rows.append([f"inotifywait | xargs -P 4 curl, {arrivals[how]}", fmt(f["time_s"]), "-",
                     "-", fmt(f["requests"], "{}"), fmt(f["peak_concurrent"], "{}"),
                     "/".join(map(str, f["received"]))])
    table(["tool, arrival", "copy to last result, s", "to first report, s", "peak RSS, MB",
           "requests", "peak concurrent", "received once/twice/never"], rows)
    print()
    details = [[f"road-burst, {arrivals[how]}", f.get("final-outcomes", "-"),
                " ".join(f"{k} {v}" for k, v in f["kinds"].items()) or "-",
                f.get("retries", "-"), f.get("duplicate-outcomes", "-"),
                f.get("peak-in-flight", "-"), f.get("peak-pending", "-"), f.get("end", "-")]
               for how, f in burst.items()]
    table(["road-burst run", "final outcomes", "kinds", "retries", "duplicate outcomes",
           "peak in flight", "peak pending", "ended"], details)
    if not peers:
        print("(peer left out: inotifywait or curl missing)")
    for how, f in peers.items():
        if f["failed_uploads"]:
            print(f"(peer, {arrivals[how]}: {f['failed_uploads']} curl runs without a 200)")
        if how == "rename" and f["received"][2] == args.count:
            print(f"(peer, {arrivals[how]}: inotifywait reports the folder moved in, not the "
                  "photos in it, so none is sent)")

    print()
    print(f"Outage: {args.outage_count} photos arrive while the service is not listening; it "
          f"listens again after {outage['down_s']:.1f} s")
    table(["tool", "return to last result, s", "return to trouble ended, s", "peak RSS, MB",
           "retries", "peak concurrent", "received once/twice/never", "ended"],
          [["road-burst", fmt(outage["recovery_s"]), fmt(outage["probe_s"]),
            fmt(outage["rss_mb"], "{:.1f}"), outage.get("retries", "-"),
            fmt(outage["peak_concurrent"], "{}"), "/".join(map(str, outage["received"])),
            outage.get("end", "-")]])

    budget = 1.5 * (args.count * args.delay_ms / 1000 / 4 + 0.1)
    goals = []
    for how, f in burst.items():
        label = arrivals[how]
        goals.append((f"burst, {label}: every photo analysed once",
                      f["received"] == (args.count, 0, 0) and
                      f["kinds"].get("analysed") == args.count and
                      not f.get("duplicate-outcomes")))
        goals.append((f"burst, {label}: peak RSS under 80 MB",
                      f["rss_mb"] is not None and f["rss_mb"] < 80))
        goals.append((f"burst, {label}: copy to last result within {budget:.2f} s",
                      f["time_s"] is not None and f["time_s"] <= budget))
        goals.append((f"burst, {label}: at most 4 requests at once",
                      f["peak_concurrent"] is not None and f["peak_concurrent"] <= 4))
    goals.append(("outage: every photo analysed once",
                  outage["received"] == (args.outage_count, 0, 0) and
                  outage["kinds"].get("analysed") == args.outage_count))
    goals.append(("outage: return to last result under 35 s",
                  outage["recovery_s"] is not None and outage["recovery_s"] < 35))
    print()
    print("road-burst goals:")
    for text, met in goals:
        print(f"  {'met   ' if met else 'MISSED'} {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
