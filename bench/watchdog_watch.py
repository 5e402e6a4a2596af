#!/usr/bin/env python3
"""python3-watchdog's Observer, printing in watch-folder's format for bench/watch.sh.

"watching FOLDER" on standard error once the observer runs, then one line per file event on
standard output: "added <path>" (created, or moved in under that name), "modified <path>" or
"removed <path>". Folder events are left out, as watch-folder leaves them out.
"""
import sys
import time

from watchdog.events import FileSystemEventHandler
from watchdog.observers import Observer


class Printer(FileSystemEventHandler):
    def _print(self, kind, path):
        print(f"{kind} {path}", flush=True)

    def on_created(self, event):
        if not event.is_directory:
            self._print("added", event.src_path)

    def on_moved(self, event):
        if not event.is_directory:
            self._print("removed", event.src_path)
            self._print("added", event.dest_path)

    def on_modified(self, event):
        if not event.is_directory:
            self._print("modified", event.src_path)

    def on_deleted(self, event):
        if not event.is_directory:
            self._print("removed", event.src_path)


def main():
    if len(sys.argv) != 2:
        print("usage: watchdog_watch.py FOLDER", file=sys.stderr)
        return 2
    observer = Observer()
    observer.schedule(Printer(), sys.argv[1], recursive=True)
    observer.start()  # places every watch before it returns
    print(f"watching {sys.argv[1]}", file=sys.stderr, flush=True)
    try:
        while observer.is_alive():
            time.sleep(1)
    except KeyboardInterrupt:
        pass
    observer.stop()
    observer.join()
    return 0


if __name__ == "__main__":
    sys.exit(main())
