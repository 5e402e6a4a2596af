#!/usr/bin/env python3
"""The statements of the batch record, run by Python's sqlite3 on the same file as record-bench:
the peer in record.sh. Prints one line per figure: "name median_ms p90_ms".

    record_peer.py FOLDER [BATCHES] [REPEATS]
"""
import os
import random
import sqlite3
import sys
import time

ANALYSED = "o.outcome_kind IN ('analysed', 'nothing_detected')"
TOTALS = (f"coalesce(sum({ANALYSED}), 0), coalesce(sum(NOT ({ANALYSED})), 0), "
          f"coalesce(sum(CASE WHEN {ANALYSED} THEN o.detected END), 0), "
          f"coalesce(sum(CASE WHEN {ANALYSED} THEN o.good END), 0), "
          f"coalesce(sum(CASE WHEN {ANALYSED} THEN o.bad END), 0)")
LIST = ("WITH chosen AS (SELECT * FROM batches ORDER BY started_at DESC, id DESC LIMIT ? "
        "OFFSET ?) SELECT chosen.id, chosen.started_at, chosen.ended_at, chosen.folder, "
        "chosen.category, chosen.part, chosen.ml_model, chosen.fish_name, " + TOTALS +
        " FROM chosen LEFT JOIN outcomes o ON o.batch_id = chosen.id GROUP BY chosen.id "
        "ORDER BY chosen.started_at DESC, chosen.id DESC")
TOTAL = "SELECT " + TOTALS + " FROM outcomes o WHERE o.batch_id = ?"
OUTCOMES = ("SELECT id, recorded_at, relative_path, outcome_kind, reason, species, detected, "
            "good, bad, picture_file FROM outcomes WHERE batch_id = ? ORDER BY id DESC")
INSERT = ("INSERT INTO outcomes(batch_id, recorded_at, relative_path, outcome_kind, reason, "
          "species, detected, good, bad) VALUES (?, ?, ?, 'analysed', '', 'sardine', 4, 3, 1)")


def report(name, ms):
    ms.sort()
    print(f"{name} {ms[len(ms) // 2]:.3f} {ms[len(ms) * 9 // 10]:.3f}", flush=True)


def timed(repeats, step):
    ms = []
    for _ in range(repeats):
        start = time.perf_counter_ns()
        step()
        ms.append((time.perf_counter_ns() - start) / 1e6)
    return ms


def main():
    folder = sys.argv[1]
    batches = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    db = sqlite3.connect(os.path.join(folder, "record.sqlite"), isolation_level=None)
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA synchronous = NORMAL")
    db.execute("PRAGMA foreign_keys = ON")
    report("list_first_page_20", timed(repeats, lambda: db.execute(LIST, (20, 0)).fetchall()))
    report("total_one_batch", timed(repeats, lambda: db.execute(
        TOTAL, (random.randint(1, batches),)).fetchone()))
    report("outcomes_of_one_batch", timed(repeats, lambda: db.execute(
        OUTCOMES, (random.randint(1, batches),)).fetchall()))

    batch = db.execute("INSERT INTO batches(started_at, folder, category, part, ml_model, "
                       "fish_name) VALUES (?, '/photos/peer', 'Fish', 'body', 'FISH', "
                       "'sardine')", (int(time.time() * 1000),)).lastrowid
    counter = iter(range(1 << 30))
    picture = b"\x89PNG\r\n\x1a\n" + b"p" * (200 * 1024)
    pictures = os.path.join(folder, "pictures")

    def record(with_picture):
        n = next(counter)
        db.execute("BEGIN IMMEDIATE")
        row = db.execute(INSERT, (batch, int(time.time() * 1000), f"peer-{n}.jpg")).lastrowid
        if with_picture:
            name = f"{row}.png"
            with open(os.path.join(pictures, name), "wb") as file:
                file.write(picture)
            db.execute("UPDATE outcomes SET picture_file = ?, picture_bytes = ? WHERE id = ?",
                       (name, len(picture), row))
        db.execute("COMMIT")

    report("record_one_outcome", timed(repeats, lambda: record(False)))
    report("record_one_outcome_with_200kb_picture", timed(repeats, lambda: record(True)))


if __name__ == "__main__":
    main()
