#!/usr/bin/python3
"""Draws synthetic tray photos with known numbers of good and bad items.

Each photo is a plain light tray, slightly shaded and noisy like a real picture, with
fish-like items laid on it apart from one another: an elliptic body, a tail and an eye. Good
items are silver or blue-grey (prawns pinkish-grey); bad ones carry brown and green blotches
over much of their body, the colouring that the reference service judges as spoiled.

Uses Debian's python3-opencv and python3-numpy (hence /usr/bin/python3). Output is
deterministic for a given seed.

    make_samples.py                  writes the committed samples into the repository's samples/
    make_samples.py --out DIR        writes them into DIR
    make_samples.py --custom NAME GOOD BAD [--kind fish|prawn] [--width W --height H]
                                     writes one extra photo NAME.jpg into --out
"""

import argparse
import math
import pathlib

import cv2
import numpy as np

# Colours are BGR, as OpenCV takes them.
TRAY = (236, 238, 240)
FISH_BACK = {"sardine": (150, 140, 120), "mackerel": (140, 130, 105)}
FISH_BELLY = {"sardine": (200, 196, 190), "mackerel": (190, 188, 182)}
PRAWN_BODY = (170, 178, 214)
PRAWN_BAND = (150, 160, 200)
BROWN = [(40, 75, 120), (35, 65, 105), (50, 90, 140)]
GREEN = [(60, 120, 90), (50, 110, 95), (70, 130, 110)]
EYE = (30, 30, 30)

# name, kind, good, bad, seed: the photos committed under samples/ and listed in its README.
SAMPLES = [
    ("sardines_3good_1bad", "sardine", 3, 1, 11),
    ("mackerel_2good_2bad", "mackerel", 2, 2, 22),
    ("prawns_4good_0bad", "prawn", 4, 0, 33),
    ("sardines_0good_3bad", "sardine", 0, 3, 44),
    ("empty_tray", "sardine", 0, 0, 55),
]


def tray(width, height, rng):
    """A light tray with a gentle diagonal shading and sensor-like noise."""
    ys, xs = np.mgrid[0:height, 0:width].astype(np.float32)
    shade = 8.0 * ((xs / width) - 0.5) + 6.0 * ((ys / height) - 0.5)
    image = np.empty((height, width, 3), np.float32)
    for channel in range(3):
        image[:, :, channel] = TRAY[channel] + shade
    return image


def finish(image, rng):
    image = image + rng.normal(0.0, 2.5, image.shape).astype(np.float32)
    image = cv2.GaussianBlur(image, (3, 3), 0)
    return np.clip(image, 0, 255).astype(np.uint8)


def body_polygon(centre, length, height, angle):
    """The outline of an elliptic body as a polygon, plus the rotation used for it."""
    points = cv2.ellipse2Poly((int(centre[0]), int(centre[1])),
                              (int(length / 2), int(height / 2)), int(angle), 0, 360, 5)
    return points


def rotate(point, centre, angle):
    rad = math.radians(angle)
    x, y = point
    return (centre[0] + x * math.cos(rad) - y * math.sin(rad),
            centre[1] + x * math.sin(rad) + y * math.cos(rad))


def blotches(image, mask, centre, length, height, angle, rng, colours):
    """Covers much of the item with overlapping brown or green patches, inside its outline."""
    layer = image.copy()
    for _ in range(7):
        along = rng.uniform(-0.35, 0.35) * length
        across = rng.uniform(-0.2, 0.2) * height
        cx, cy = rotate((along, across), centre, angle)
        axes = (int(rng.uniform(0.18, 0.28) * length), int(rng.uniform(0.35, 0.55) * height))
        colour = colours[int(rng.integers(len(colours)))]
        cv2.ellipse(layer, (int(cx), int(cy)), axes, rng.uniform(0, 180), 0, 360, colour, -1)
    inside = mask > 0
    image[inside] = layer[inside]


def draw_fish(image, centre, length, angle, species, spoiled, rng):
    height = length * 0.32
    mask = np.zeros(image.shape[:2], np.uint8)
    cv2.fillPoly(mask, [body_polygon(centre, length, height, angle)], 255)
    tail = [rotate(p, centre, angle) for p in
            [(-length * 0.42, 0), (-length * 0.66, -height * 0.55), (-length * 0.62, 0),
             (-length * 0.66, height * 0.55)]]
    cv2.fillPoly(mask, [np.array(tail, np.int32)], 255)

    # Dark back fading to a pale belly across the body.
    ys, xs = np.nonzero(mask)
    rad = math.radians(angle)
    across = (-(xs - centre[0]) * math.sin(rad) + (ys - centre[1]) * math.cos(rad)) / height
    t = np.clip(across + 0.5, 0.0, 1.0)[:, None]
    back = np.array(FISH_BACK[species], np.float32)
    belly = np.array(FISH_BELLY[species], np.float32)
    image[ys, xs] = back * (1 - t) + belly * t
    if species == "mackerel":
        # Wavy dark stripes on the back, as mackerel have.
        for k in range(5):
            along = (-0.3 + 0.14 * k) * length
            a = rotate((along, -height * 0.35), centre, angle)
            b = rotate((along + 0.05 * length, -height * 0.05), centre, angle)
            stripe = np.zeros_like(mask)
            cv2.line(stripe, (int(a[0]), int(a[1])), (int(b[0]), int(b[1])), 255, 3)
            image[(stripe > 0) & (mask > 0)] = (95, 90, 70)
    if spoiled:
        blotches(image, mask, centre, length, height, angle, rng, BROWN + GREEN)
    eye = rotate((length * 0.36, -height * 0.1), centre, angle)
    cv2.circle(image, (int(eye[0]), int(eye[1])), max(2, int(height * 0.09)), EYE, -1)


def draw_prawn(image, centre, length, angle, spoiled, rng):
    """A curled prawn: a thick arc of segments ending in a tail fan, with an eye."""
    radius = length * 0.38
    thickness = max(6, int(length * 0.16))
    mask = np.zeros(image.shape[:2], np.uint8)
    arc = cv2.ellipse2Poly((int(centre[0]), int(centre[1])), (int(radius), int(radius * 0.8)),
                           int(angle), 200, 440, 8)
    cv2.polylines(mask, [arc], False, 255, thickness)
    end = arc[-1]
    before = arc[-2]
    direction = np.array(end, np.float32) - np.array(before, np.float32)
    direction /= max(1e-3, float(np.linalg.norm(direction)))
    normal = np.array([-direction[1], direction[0]])
    fan = [end, end + direction * thickness * 1.2 + normal * thickness * 0.9,
           end + direction * thickness * 1.2 - normal * thickness * 0.9]
    cv2.fillPoly(mask, [np.array(fan, np.int32)], 255)
    inside = mask > 0
    image[inside] = PRAWN_BODY
    for k in range(1, len(arc) - 1, 3):
        band = np.zeros_like(mask)
        cv2.circle(band, tuple(int(v) for v in arc[k]), max(2, thickness // 4), 255, -1)
        image[(band > 0) & inside] = PRAWN_BAND
    if spoiled:
        blotches(image, mask, centre, length * 1.3, length * 0.8, angle, rng, BROWN + GREEN)
    head = arc[0]
    cv2.circle(image, (int(head[0]), int(head[1])), max(2, thickness // 4), EYE, -1)


def photo(kind, good, bad, seed, width=640, height=480):
    rng = np.random.default_rng(seed)
    image = tray(width, height, rng)
    count = good + bad
    if count:
        columns = math.ceil(math.sqrt(count * width / height))
        rows = math.ceil(count / columns)
        cell_w, cell_h = width / columns, height / rows
        cells = [(r, c) for r in range(rows) for c in range(columns)][:count]
        spoiled = [False] * good + [True] * bad
        rng.shuffle(spoiled)
        for (r, c), bad_one in zip(cells, spoiled):
            centre = ((c + 0.5) * cell_w + rng.uniform(-0.06, 0.06) * cell_w,
                      (r + 0.5) * cell_h + rng.uniform(-0.06, 0.06) * cell_h)
            # Sized so that a turned item still fits inside its cell with a margin.
            length = 0.62 * min(cell_w, cell_h * 1.4, width * 0.45)
            angle = rng.uniform(-35, 35)
            if kind == "prawn":
                draw_prawn(image, centre, length, angle + 90, bad_one, rng)
            else:
                draw_fish(image, centre, length, angle, kind, bad_one, rng)
    return finish(image, rng)


def write(path, image):
    if not cv2.imwrite(str(path), image, [cv2.IMWRITE_JPEG_QUALITY, 88]):
        raise SystemExit(f"cannot write {path}")
    print(f"{path} ({path.stat().st_size} bytes)")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    here = pathlib.Path(__file__).resolve().parent
    parser.add_argument("--out", type=pathlib.Path, default=here.parent.parent / "samples")
    parser.add_argument("--custom", nargs=3, metavar=("NAME", "GOOD", "BAD"))
    parser.add_argument("--kind", choices=["sardine", "mackerel", "prawn"], default="sardine")
    parser.add_argument("--width", type=int, default=640)
    parser.add_argument("--height", type=int, default=480)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    if args.custom:
        name, good, bad = args.custom[0], int(args.custom[1]), int(args.custom[2])
        write(args.out / f"{name}.jpg",
              photo(args.kind, good, bad, args.seed, args.width, args.height))
        return
    for name, kind, good, bad, seed in SAMPLES:
        write(args.out / f"{name}.jpg", photo(kind, good, bad, seed))


if __name__ == "__main__":
    main()
