#!/usr/bin/env python3
"""Measures a batch resumed after SIGKILL (crash-resume) against a loopback analysis service.

Run through bench/crash_resume.sh, which finds the programs. Each run, on fresh folders:

  1. crash-resume record watches a folder with the analysis service down (a closed loopback
     port); COUNT distinct small JPEGs are written into the folder and wait in the record as
     pending photos.
  2. Once the record holds all of them as pending, the program is killed with SIGKILL.
  3. crash-resume resume, the next start, opens the record, takes the batch it offers and
     resumes it against analysis-sink answering each upload in DELAY ms: time from the resume
     (the watch about to be made) to the last result, and from the process's start; peak RSS
     by GNU time; what the service received per photo and what the record holds afterwards.

In the same run the same COUNT photos are uploaded by curl to a fresh analysis-sink, four at a
time: one curl process with --parallel --parallel-max 4 (the lower bound any client reaches on
this machine), and xargs -P 4 starting a curl per photo. Times are taken on the monotonic clock
that crash-resume and analysis-sink print too. Prints figures, asserts nothing.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_bench import Lines, Sink, fmt, received, stop_group, table  # noqa: E402


def closed_port():
    """A loopback port nothing listens on: connections to it are refused."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def distinct_jpeg(sample, n):
    """The sample JPEG with a comment segment of its own after its start marker."""
    text = f"crash-resume photo {n}".encode()
    return sample[:2] + b"\xff\xfe" + (len(text) + 2).to_bytes(2, "big") + text + sample[2:]


def run_resume(args, workdir, sample):
    appdata = os.path.join(workdir, "appdata")
    watched = os.path.join(workdir, "watched")
    os.makedirs(watched)
    names = [f"photo-{i:04d}.jpg" for i in range(1, args.count + 1)]
    figures = {"kinds": {}, "record": {}}

    # The run that is killed.
    record_log = open(os.path.join(workdir, "record.log"), "wb")
    recorder = subprocess.Popen(
        [args.crash_resume, "record", appdata, watched,
         f"http://127.0.0.1:{closed_port()}/post/"],
        stdout=subprocess.PIPE, stderr=record_log, start_new_session=True)
    try:
        out = Lines(recorder.stdout)
        if not out.wait_for(r"^ready ", 30):
            raise RuntimeError("crash-resume record did not get ready")
        t_write = time.monotonic()
        for n, name in enumerate(names, 1):
            with open(os.path.join(watched, name), "wb") as photo:
                photo.write(distinct_jpeg(sample, n))
        figures["write_s"] = time.monotonic() - t_write
        found = out.wait_for(rf"^pending \S+ {args.count}$", args.limit)
        if not found:
            raise RuntimeError(f"the record never held {args.count} pending photos")
        figures["all_pending_s"] = float(found[1].split()[1]) / 1000 - t_write
        os.kill(recorder.pid, signal.SIGKILL)
        recorder.wait(30)
        figures["killed"] = recorder.returncode == -signal.SIGKILL
    finally:
        stop_group(recorder)
        record_log.close()

    # The next start.
    sink = Sink(args.sink, args.delay_ms, os.path.join(workdir, "sink.log"))
    time_report = os.path.join(workdir, "resume.time")
    resume_log = open(os.path.join(workdir, "resume.log"), "wb")
    resumer = None
    try:
        t_start = time.monotonic()
        resumer = subprocess.Popen(
            [args.time, "-v", "-o", time_report, args.crash_resume, "resume", "--time-limit",
             str(args.limit), appdata, sink.url, str(args.count)],
            stdout=subprocess.PIPE, stderr=resume_log, start_new_session=True)
        out = Lines(resumer.stdout)
        try:
            resumer.wait(args.limit + 60)
        except subprocess.TimeoutExpired:
            stop_group(resumer)
        out.join()
    finally:
        if resumer:
            stop_group(resumer)
        resume_log.close()
        counts = sink.stop()

    for _, line in out.lines:
        parts = line.split()
        if not parts:
            continue
        word = parts[0]
        if word in ("opened", "resume", "last-outcome"):
            figures[word] = None if parts[1] == "-" else float(parts[1])
        elif word == "interrupted":
            figures["offered"] = int(parts[2])
        elif word == "end":
            figures["end"] = parts[2]
        elif word == "outcome":
            figures["kinds"][parts[1]] = int(parts[2])
        elif word in ("final-outcomes", "retries", "duplicate-outcomes", "peak-in-flight"):
            figures[word] = int(parts[1])
        elif word == "record" and len(parts) > 2:
            figures["record"] = {parts[i]: int(parts[i + 1]) for i in range(1, len(parts) - 1, 2)}
    figures["rss_mb"] = None
    try:
        with open(time_report) as report:
            for line in report:
                if "Maximum resident set size (kbytes)" in line:
                    figures["rss_mb"] = int(line.rsplit(":", 1)[1]) / 1024
    except OSError:
        pass
    last, resumed, opened = (figures.get(k) for k in ("last-outcome", "resume", "opened"))
    figures["time_s"] = None if last is None or resumed is None else (last - resumed) / 1000
    figures["from_start_s"] = None if last is None else last / 1000 - t_start
    figures["open_s"] = None if opened is None else opened / 1000 - t_start
    figures["received"] = received(counts, names)
    figures["requests"] = counts.get("requests")
    figures["peak_concurrent"] = counts.get("peak-in-progress")
    return figures


def stage(workdir, sample, count):
    folder = os.path.join(workdir, "photos")
    os.makedirs(folder)
    names = [f"photo-{i:04d}.jpg" for i in range(1, count + 1)]
    for n, name in enumerate(names, 1):
        with open(os.path.join(folder, name), "wb") as photo:
            photo.write(distinct_jpeg(sample, n))
    return folder, names


def run_curl(args, workdir, sample, how):
    """The same uploads by curl, four at a time: one process, or a process per photo."""
    folder, names = stage(workdir, sample, args.count)
    sink = Sink(args.sink, args.delay_ms, os.path.join(workdir, "sink.log"))
    uploads = None
    try:
        if how == "parallel":
            config = os.path.join(workdir, "curl.config")
            with open(config, "w") as out:
                out.write("next\n".join(f'url = "{sink.url}"\n'
                                        f'form = "capture=@{os.path.join(folder, name)}"\n'
                                        'output = "/dev/null"\nwrite-out = "%{http_code}\\n"\n'
                                        for name in names))
            # Four connections at once from the start, rather than waiting to see whether the
            # first one could carry several transfers.
            argv = [args.curl, "-s", "--parallel", "--parallel-immediate", "--parallel-max", "4",
                    "--config", config]
            stdin = subprocess.DEVNULL
        else:
            argv = ["xargs", "-P", "4", "-I", "{}", args.curl, "-s", "-o", "/dev/null",
                    "-w", "%{http_code}\\n", "-F", "capture=@{}", sink.url]
            stdin = subprocess.PIPE
        t0 = time.monotonic()
        uploads = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        results = Lines(uploads.stdout)
        if how != "parallel":
            uploads.stdin.write("".join(os.path.join(folder, n) + "\n" for n in names).encode())
            uploads.stdin.close()
        try:
            uploads.wait(args.limit * 2)
        except subprocess.TimeoutExpired:
            stop_group(uploads)
        results.join()
    finally:
        if uploads:
            stop_group(uploads)
        counts = sink.stop()
    answered = [stamp for stamp, line in results.lines if line.strip() == "200"]
    return {
        "time_s": (max(answered) - t0) if answered else None,
        "received": received(counts, names),
        "requests": counts.get("requests"),
        "peak_concurrent": counts.get("peak-in-progress"),
        "failed": sum(1 for _, line in results.lines if line.strip() != "200"),
    }


def span(values, pattern="{:.2f}"):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    low, high = min(values), max(values)
    return pattern.format(low) if pattern.format(low) == pattern.format(high) else \
        f"{pattern.format(low)}–{pattern.format(high)}"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--crash-resume", required=True)
    parser.add_argument("--sink", required=True, help="analysis-sink")
    parser.add_argument("--photo", required=True, help="a complete JPEG to make the photos of")
    parser.add_argument("--curl")
    parser.add_argument("--time", default="/usr/bin/time", help="GNU time, for peak memory")
    parser.add_argument("--count", type=int, default=1000, help="photos waiting at the kill")
    parser.add_argument("--delay-ms", type=int, default=20, help="the service's answer time")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--limit", type=int, default=120, help="seconds allowed for one step")
    parser.add_argument("--workdir", default=None, help="where the folders go")
    args = parser.parse_args()

    with open(args.photo, "rb") as photo:
        sample = photo.read()
    if sample[:2] != b"\xff\xd8":
        parser.error(f"{args.photo} is not a JPEG")

    base = tempfile.mkdtemp(prefix="crash-resume-bench-", dir=args.workdir)
    runs, peers = [], {"parallel": [], "xargs": []}
    try:
        for run in range(1, args.runs + 1):
            print(f"[crash-resume] run {run}: {args.count} photos waiting, SIGKILL, resume",
                  file=sys.stderr, flush=True)
            runs.append(run_resume(args, tempfile.mkdtemp(dir=base), sample))
            if args.curl:
                for how in peers:
                    print(f"[curl, {how}] run {run}: {args.count} uploads", file=sys.stderr,
                          flush=True)
                    peers[how].append(run_curl(args, tempfile.mkdtemp(dir=base), sample, how))
    finally:
        shutil.rmtree(base, ignore_errors=True)

    budget = 1.5 * (args.count * args.delay_ms / 1000 / 4 + 0.1)
    print(f"Crash resume: {args.count} photos waiting in the record (the service down), "
          f"SIGKILL, the next start resumes; the service answers each upload in "
          f"{args.delay_ms} ms, so four at a time need {args.count * args.delay_ms / 4000:.2f} s")
    rows = []
    for run, f in enumerate(runs, 1):
        rows.append([f"crash-resume resume, run {run}", fmt(f["time_s"]),
                     fmt(f["from_start_s"]),
                     fmt(None if not f["time_s"] else args.count / f["time_s"], "{:.0f}"),
                     fmt(f["rss_mb"], "{:.1f}"), fmt(f["requests"], "{}"),
                     fmt(f["peak_concurrent"], "{}"), "/".join(map(str, f["received"]))])
    labels = {"parallel": "curl --parallel-max 4 (one process)",
              "xargs": "xargs -P 4 curl (a process per photo)"}
    for how, results in peers.items():
        for run, f in enumerate(results, 1):
            rows.append([f"{labels[how]}, run {run}", fmt(f["time_s"]), "-",
                         fmt(None if not f["time_s"] else args.count / f["time_s"], "{:.0f}"),
                         "-", fmt(f["requests"], "{}"), fmt(f["peak_concurrent"], "{}"),
                         "/".join(map(str, f["received"]))])
    table(["tool", "resume (curl: its start) to last result, s", "start to last result, s",
           "photos/s", "peak RSS, MB", "requests", "peak concurrent",
           "received once/twice/never"], rows)
    print()
    details = []
    for run, f in enumerate(runs, 1):
        r = f["record"]
        details.append([f"run {run}", fmt(f.get("all_pending_s")),
                        "yes" if f.get("killed") else "no", fmt(f["open_s"], "{:.3f}"),
                        f.get("offered", "-"), f.get("final-outcomes", "-"),
                        " ".join(f"{k} {v}" for k, v in f["kinds"].items()) or "-",
                        f.get("retries", "-"), f.get("duplicate-outcomes", "-"),
                        f"{r.get('batches', '-')} / {r.get('same-batch', '-')}",
                        f"{r.get('analysed', '-')} / {r.get('pending', '-')} / "
                        f"{r.get('photos-once', '-')}",
                        f"{r.get('ended', '-')} / {r.get('ended-unexpectedly', '-')}",
                        f.get("end", "-")])
    table(["crash-resume", "written to all pending, s", "SIGKILL", "start to record open, s",
           "offered pending", "final outcomes", "kinds", "retries", "duplicates",
           "record: batches / same id", "analysed / pending / paths once",
           "ended / unexpectedly", "ended"], details)
    for how, results in peers.items():
        for run, f in enumerate(results, 1):
            if f["failed"]:
                print(f"({labels[how]}, run {run}: {f['failed']} uploads without a 200)")
    if not args.curl:
        print("(peers left out: curl missing)")

    print()
    print(f"Over {len(runs)} runs: resume to last result {span([f['time_s'] for f in runs])} s "
          f"({span([args.count / f['time_s'] for f in runs if f['time_s']], '{:.0f}')} "
          f"photos/s), from the start {span([f['from_start_s'] for f in runs])} s, peak RSS "
          f"{span([f['rss_mb'] for f in runs], '{:.1f}')} MB")
    for how, results in peers.items():
        if results:
            print(f"  {labels[how]}: {span([f['time_s'] for f in results])} s")

    goals = []
    for run, f in enumerate(runs, 1):
        r = f["record"]
        goals.append((f"run {run}: every photo analysed once, in the same batch, none pending",
                      f["received"] == (args.count, 0, 0) and
                      f["kinds"].get("analysed") == args.count and
                      not f.get("duplicate-outcomes") and r.get("batches") == 1 and
                      r.get("same-batch") == 1 and r.get("analysed") == args.count and
                      r.get("pending") == 0 and r.get("photos-once") == args.count and
                      r.get("ended") == 1 and r.get("ended-unexpectedly") == 0))
        goals.append((f"run {run}: resume to last result within 1.5 × ({args.count} × "
                      f"{args.delay_ms} ms / 4 + 100 ms) = {budget:.2f} s",
                      f["time_s"] is not None and f["time_s"] <= budget))
        goals.append((f"run {run}: at most 4 requests at once",
                      f["peak_concurrent"] is not None and f["peak_concurrent"] <= 4))
    print()
    print("crash-resume goals:")
    for text, met in goals:
        print(f"  {'met   ' if met else 'MISSED'} {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
