#!/usr/bin/env python3
"""The same work as reply-decode, done by Python: parse the reply, decode the base64 picture
and decode the PNG (Pillow). Prints the median of several runs."""
import base64
import io
import json
import statistics
import sys
import time

from PIL import Image

body = open(sys.argv[1], "rb").read()
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
totals = []
for _ in range(runs):
    start = time.perf_counter()
    reply = json.loads(body.decode("utf-8"))
    picture = Image.open(io.BytesIO(base64.b64decode(reply["Image"], validate=True)))
    picture.load()
    totals.append((time.perf_counter() - start) * 1000)
print(f"python peer: median of {runs} runs: total {statistics.median(totals):.1f} ms")
