#!/usr/bin/env python3
"""Draws the application's pictures and renders them into assets/.

Run from anywhere:

    python3 tools/artwork/make_artwork.py                     # all pictures
    python3 tools/artwork/make_artwork.py --sheet sheet.png   # also a contact sheet
    python3 tools/artwork/make_artwork.py --sheet sheet.png --sheet-scale 2

The contact sheet shows the pictures as the screens do: the logo 70 high
and the model pictures in 130 x 130 rounded frames on the screen colour,
the first frame of the animation on the loading panel's 200 x 200 surface.
Look at it (and at the pictures themselves) after every change.

Needs only the Python 3 standard library plus these Debian packages:

    apt-get install librsvg2-bin webp imagemagick gifsicle fonts-urw-base35

(rsvg-convert renders the SVG, cwebp encodes the logo, ImageMagick assembles
the animation, gifsicle shrinks it, URW Gothic is the wordmark's typeface).

The SVG sources are written to tools/artwork/svg/ and committed alongside
the pictures, so the build never needs any of these tools: run this script
only to change the artwork, then look at the results and commit both.
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SVG_DIR = os.path.join(HERE, "svg")
IMAGES = os.path.join(ROOT, "assets", "images")
ICONS = os.path.join(ROOT, "assets", "icons")

# Brand colours.
PRIMARY = "#16505C"
SECONDARY = "#E5F0EA"
DARK = "#0C343D"
SCREEN = "#F5F3F3"

WORDMARK_FONT = "URW Gothic"


# ---------------------------------------------------------------- helpers


def fmt(v):
    """Short decimal text for SVG coordinates."""
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def pts(points):
    return " ".join(f"{fmt(x)},{fmt(y)}" for x, y in points)


def smooth_closed(points, tension=1.0):
    """Closed Catmull-Rom curve through the points, as an SVG path."""
    n = len(points)
    d = [f"M{fmt(points[0][0])},{fmt(points[0][1])}"]
    for i in range(n):
        p0, p1 = points[i - 1], points[i]
        p2, p3 = points[(i + 1) % n], points[(i + 2) % n]
        c1 = (p1[0] + (p2[0] - p0[0]) * tension / 6, p1[1] + (p2[1] - p0[1]) * tension / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) * tension / 6, p2[1] - (p3[1] - p1[1]) * tension / 6)
        d.append(f"C{fmt(c1[0])},{fmt(c1[1])} {fmt(c2[0])},{fmt(c2[1])} {fmt(p2[0])},{fmt(p2[1])}")
    return "".join(d) + "Z"


def smooth_open(points, tension=1.0):
    """Open Catmull-Rom curve through the points, as an SVG path."""
    n = len(points)
    d = [f"M{fmt(points[0][0])},{fmt(points[0][1])}"]
    for i in range(n - 1):
        p0 = points[max(i - 1, 0)]
        p1, p2 = points[i], points[i + 1]
        p3 = points[min(i + 2, n - 1)]
        c1 = (p1[0] + (p2[0] - p0[0]) * tension / 6, p1[1] + (p2[1] - p0[1]) * tension / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) * tension / 6, p2[1] - (p3[1] - p1[1]) * tension / 6)
        d.append(f"C{fmt(c1[0])},{fmt(c1[1])} {fmt(c2[0])},{fmt(c2[1])} {fmt(p2[0])},{fmt(p2[1])}")
    return "".join(d)


def bezier(p0, p1, p2, p3, t):
    """Point and unit tangent of a cubic Bezier at t."""
    u = 1 - t
    x = u**3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t**3 * p3[0]
    y = u**3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t**3 * p3[1]
    dx = 3 * u * u * (p1[0] - p0[0]) + 6 * u * t * (p2[0] - p1[0]) + 3 * t * t * (p3[0] - p2[0])
    dy = 3 * u * u * (p1[1] - p0[1]) + 6 * u * t * (p2[1] - p1[1]) + 3 * t * t * (p3[1] - p2[1])
    n = math.hypot(dx, dy)
    return (x, y), (dx / n, dy / n)


def svg_doc(width, height, body, view_box=None):
    vb = view_box or f"0 0 {fmt(width)} {fmt(height)}"
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{fmt(width)}" height="{fmt(height)}" '
        f'viewBox="{vb}">\n{body}\n</svg>\n'
    )


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run(*args):
    subprocess.run(args, check=True)


def render_png(svg_path, png_path, width=None, height=None):
    args = ["rsvg-convert", "--format=png"]
    if width:
        args.append(f"--width={width}")
    if height:
        args.append(f"--height={height}")
    args += ["--output", png_path, svg_path]
    run(*args)


def optimise_png(png_path):
    """Rewrites a PNG with the best zlib settings ImageMagick offers, keeping alpha."""
    tmp = png_path + ".tmp.png"
    run("convert", png_path, "-strip", "-define", "png:compression-level=9",
        "-define", "png:compression-filter=5", "-define", "png:compression-strategy=1",
        "PNG32:" + tmp)
    if os.path.getsize(tmp) < os.path.getsize(png_path):
        os.replace(tmp, png_path)
    else:
        os.remove(tmp)


# ---------------------------------------------------------------- fish mark

# The brand mark: a fish facing right in a 120 x 80 box, with a separate
# tail and a wave across its body, the sea it comes from; below the wave the
# belly takes a second colour.


def fish_mark(ident, body, belly, wave, eye, tail=None):
    tail = tail or body
    return f"""<g>
  <clipPath id="{ident}-body"><path d="M31,40 C47,9 93,2 118,40 C93,78 47,71 31,40 Z"/></clipPath>
  <path d="M28,40 C21,30 12,20 2,13 C8,25 10,33 10,40 C10,47 8,55 2,67 C12,60 21,50 28,40 Z" fill="{tail}"/>
  <g clip-path="url(#{ident}-body)">
    <rect x="20" y="0" width="100" height="80" fill="{body}"/>
    <path d="M20,46 q12,-10 24,0 t24,0 t24,0 t24,0 L120,90 L20,90 Z" fill="{belly}"/>
    <path d="M20,46 q12,-10 24,0 t24,0 t24,0 t24,0" fill="none" stroke="{wave}" stroke-width="3"/>
  </g>
  <circle cx="99" cy="31" r="5" fill="{eye}"/>
</g>"""


# ---------------------------------------------------------------- logo


def logo_svg(view_box=None):
    body = f"""<g transform="translate(20,22) scale(1.2)">
{fish_mark("logo", PRIMARY, DARK, SECONDARY, SECONDARY)}
</g>
<text x="182" y="104" font-family="{WORDMARK_FONT}" font-weight="600" font-size="100"
      letter-spacing="-1" fill="{PRIMARY}">Zelbrin</text>"""
    if view_box:
        x, y, w, h = view_box
        return svg_doc(w, h, body, f"{fmt(x)} {fmt(y)} {fmt(w)} {fmt(h)}")
    return svg_doc(800, 160, body)


def ink_box(png_path):
    """Bounding box (x, y, w, h) of the non-transparent pixels."""
    out = subprocess.run(["convert", png_path, "-format", "%@", "info:"],
                         check=True, capture_output=True, text=True).stdout
    m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out.strip())
    w, h, x, y = (int(g) for g in m.groups())
    return x, y, w, h


def make_logo(tmp):
    # Lay the mark and the word out freely, then crop the drawing to its ink
    # plus an even margin so the picture's height is the logo's height.
    draft = os.path.join(tmp, "logo-draft.svg")
    write(draft, logo_svg())
    draft_png = os.path.join(tmp, "logo-draft.png")
    render_png(draft, draft_png)
    x, y, w, h = ink_box(draft_png)
    margin = 6
    height = 140  # twice the 70 it is shown at
    scale = height / (h + 2 * margin)
    box = (x - margin, y - margin, w + 2 * margin, h + 2 * margin)
    svg_path = os.path.join(SVG_DIR, "logo.svg")
    write(svg_path, logo_svg(box))
    png = os.path.join(tmp, "logo.png")
    render_png(svg_path, png, width=round(box[2] * scale), height=height)
    out = os.path.join(IMAGES, "logo.webp")
    run("cwebp", "-quiet", "-lossless", "-z", "9", png, "-o", out)
    return out


# ---------------------------------------------------------------- app icon


def icon_svg():
    body = f"""<rect x="8" y="8" width="240" height="240" rx="56" fill="{PRIMARY}"/>
<g transform="translate(32,64) scale(1.6)">
{fish_mark("icon", "#FFFFFF", SECONDARY, PRIMARY, PRIMARY)}
</g>"""
    return svg_doc(256, 256, body)


def make_icon():
    svg_path = os.path.join(ICONS, "zelbrin-app.svg")
    write(svg_path, icon_svg())
    png = os.path.join(ICONS, "zelbrin-app.png")
    render_png(svg_path, png, 256, 256)
    optimise_png(png)
    return [svg_path, png]


# ---------------------------------------------------------------- model tiles

# Each model picture is 260 x 260 (shown at 130 x 130): the animal in flat
# colours over a pale mint disc, on a transparent ground, so it sits well in
# the tile's rounded frame on the screen's light background.

TILE = 260


def tile_svg(content):
    body = f"""<circle cx="130" cy="130" r="112" fill="{SECONDARY}"/>
<ellipse cx="130" cy="206" rx="78" ry="7" fill="{PRIMARY}" opacity="0.10"/>
{content}"""
    return svg_doc(TILE, TILE, body)


def sardine_svg():
    body = "M234,127 C226,110 198,100 152,99 C114,99 86,112 64,121 L64,136 C86,146 114,158 152,158 C198,157 226,146 234,131 Z"
    return tile_svg(f"""<g transform="rotate(-14 130 130) translate(-2,2)">
  <clipPath id="sardine-body"><path d="{body}"/></clipPath>
  <path d="M64,121 C54,112 40,100 22,90 C32,106 38,118 44,128.5 C38,139 32,151 22,167 C40,157 54,145 64,136 Z" fill="#5C84A6"/>
  <path d="M126,101 L138,76 C148,80 158,91 163,100 Z" fill="#4C7397"/>
  <path d="M142,156 C134,162 126,168 118,171 C121,165 124,160 126,156 Z" fill="#8FAAC2"/>
  <path d="M102,148 C94,154 86,159 78,161 C81,155 83,149 84,143 Z" fill="#8FAAC2"/>
  <path d="{body}" fill="#E9EFF4"/>
  <g clip-path="url(#sardine-body)">
    <path d="M40,80 L240,80 L240,126 C196,120 140,121 40,128 Z" fill="#2F5F8A"/>
    <path d="M40,128 C140,121 196,120 240,126 L240,133 C196,128 140,130 40,136 Z" fill="#8DB3D1"/>
    <path d="M40,141 C140,140 196,138 240,134 L240,170 L40,170 Z" fill="#FFFFFF" opacity="0.55"/>
  </g>
  <g fill="#1D3F5E">
    <circle cx="174" cy="115" r="3.6"/><circle cx="160" cy="116" r="3.2"/>
    <circle cx="146" cy="117" r="2.9"/><circle cx="132" cy="118" r="2.6"/>
    <circle cx="118" cy="119.5" r="2.3"/>
  </g>
  <path d="M194,104 C184,118 184,138 194,152" fill="none" stroke="#1D3F5E" stroke-width="2.4" stroke-linecap="round" opacity="0.55"/>
  <path d="M186,136 C174,139 162,146 154,154 C168,152 180,147 188,142 Z" fill="#9DB8CE"/>
  <circle cx="211" cy="120" r="9" fill="#F6F9FB"/>
  <circle cx="212.5" cy="120" r="5.2" fill="#12202C"/>
  <circle cx="214.5" cy="117.8" r="1.8" fill="#FFFFFF"/>
  <path d="M234,131 C228,133 222,134 216,134" fill="none" stroke="#1D3F5E" stroke-width="1.6" stroke-linecap="round" opacity="0.6"/>
</g>""")


def finlets(curve, ts, colour, side):
    """Small triangular finlets standing out of a body edge, leaning to the tail."""
    out = []
    for t in ts:
        (x, y), (tx, ty) = bezier(*curve, t)
        # The curve runs towards the tail on the back and away from it on the belly.
        back = (tx, ty) if side == "top" else (-tx, -ty)
        nx, ny = (-back[1], back[0]) if side == "top" else (back[1], -back[0])
        a = (x - back[0] * 3.5 - nx * 2, y - back[1] * 3.5 - ny * 2)
        b = (x + back[0] * 3.5 - nx * 2, y + back[1] * 3.5 - ny * 2)
        tip = (x + nx * 8 + back[0] * 6, y + ny * 8 + back[1] * 6)
        out.append(f'<polygon points="{pts([a, tip, b])}" fill="{colour}"/>')
    return "".join(out)


def mackerel_svg():
    top = ((150, 88), (112, 89), (86, 108), (62, 122))
    bottom = ((62, 134), (86, 148), (112, 164), (150, 165))
    body = (
        "M238,128 C230,104 196,88 150,88 C112,89 86,108 62,122 L62,134 "
        "C86,148 112,164 150,165 C198,164 230,150 238,132 Z"
    )
    back = "M40,70 L245,70 L245,124 C200,130 150,126 110,128 C90,129 70,130 40,130 Z"
    stripes = []
    for i, x0 in enumerate(range(74, 184, 12)):
        line = []
        for k in range(9):
            f = k / 8
            wave = 3.2 * math.sin(f * math.pi * 3 + i * 0.9)
            line.append((x0 - 16 * f + wave, 80 + 50 * f))
        width = 4.4 if i % 2 == 0 else 3.4
        stripes.append(
            f'<path d="{smooth_open(line)}" fill="none" stroke="#0E2F34" '
            f'stroke-width="{width}" stroke-linecap="round"/>'
        )
    return tile_svg(f"""<g transform="rotate(-14 130 130) translate(-4,2)">
  <clipPath id="mackerel-body"><path d="{body}"/></clipPath>
  <clipPath id="mackerel-back"><path d="{back}"/></clipPath>
  <path d="M62,122 C50,108 36,90 18,76 C26,98 34,116 42,128 C34,140 26,158 18,180 C36,166 50,148 62,134 Z" fill="#1B5E5E"/>
  <path d="M156,91 L168,64 C178,70 186,80 190,93 Z" fill="#1B5E5E"/>
  <path d="M118,95 L126,80 C131,84 134,89 136,93 Z" fill="#1B5E5E"/>
  <path d="M118,160 L112,174 C118,172 126,168 134,164 Z" fill="#A9BDBD"/>
  {finlets(top, (0.6, 0.7, 0.8, 0.9), "#1B5E5E", "top")}
  {finlets(bottom, (0.1, 0.2, 0.3, 0.4), "#9DB3B3", "bottom")}
  <path d="{body}" fill="#E8EEEE"/>
  <g clip-path="url(#mackerel-body)">
    <path d="{back}" fill="#1F7C74"/>
    <g clip-path="url(#mackerel-back)">{"".join(stripes)}</g>
    <path d="M40,130 C70,130 90,129 110,128 C150,126 200,130 245,124 L245,131 C200,137 150,133 110,135 C90,136 70,137 40,137 Z" fill="#7DBDB3"/>
    <path d="M40,146 C100,150 180,152 245,140 L245,175 L40,175 Z" fill="#FFFFFF" opacity="0.6"/>
  </g>
  <path d="M196,96 C184,114 184,140 196,158" fill="none" stroke="#0E2F34" stroke-width="2.4" stroke-linecap="round" opacity="0.5"/>
  <path d="M188,138 C176,140 164,147 156,155 C170,153 182,148 190,143 Z" fill="#2A6F6A"/>
  <circle cx="214" cy="118" r="9.5" fill="#F6F9FB"/>
  <circle cx="215.5" cy="118" r="5.6" fill="#10201F"/>
  <circle cx="217.6" cy="115.8" r="1.9" fill="#FFFFFF"/>
  <path d="M238,132 C232,135 224,136 218,136" fill="none" stroke="#0E2F34" stroke-width="1.6" stroke-linecap="round" opacity="0.6"/>
</g>""")


def make_tiles():
    made = []
    for name, draw in (("sardine", sardine_svg), ("mackerel", mackerel_svg), ("prawnsModel", prawn_svg)):
        svg_path = os.path.join(SVG_DIR, f"{name}.svg")
        write(svg_path, draw())
        png = os.path.join(IMAGES, f"{name}.png")
        render_png(svg_path, png, TILE, TILE)
        optimise_png(png)
        made.append(png)
    return made


def lerp_profile(profile, u):
    """Piecewise linear value of [(u, value), ...] at u."""
    for (u0, v0), (u1, v1) in zip(profile, profile[1:]):
        if u <= u1:
            f = (u - u0) / (u1 - u0) if u1 > u0 else 0
            return v0 + (v1 - v0) * f
    return profile[-1][1]


class Spine:
    """A curve given by its start, heading and a curvature that grows along it.

    The prawn's body is drawn around it: the back on one side, the belly on
    the other, so the curl follows from the curvature alone.
    """

    def __init__(self, start, heading_deg, length, turn_deg, steps=240):
        self.length = length
        self.samples = []
        x, y = start
        theta = math.radians(heading_deg)
        # curvature k(u) = a + b u, integrating to the whole turn
        a_share, b_share = 0.15, 1.7
        total = a_share + b_share / 2
        for i in range(steps + 1):
            u = i / steps
            self.samples.append((x, y, theta))
            k = math.radians(turn_deg) / length * (a_share + b_share * u) / total
            ds = length / steps
            x += math.cos(theta) * ds
            y += math.sin(theta) * ds
            theta -= k * ds
        self.steps = steps

    def at(self, u):
        i = min(max(round(u * self.steps), 0), self.steps)
        return self.samples[i]

    def offset(self, u, dist):
        """Point dist away from the spine at u; positive is the inner (belly) side."""
        x, y, th = self.at(u)
        return (x + math.sin(th) * dist, y - math.cos(th) * dist)

    def heading(self, u):
        return self.at(u)[2]


def rotate_vec(v, deg):
    c, s_ = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return (v[0] * c - v[1] * s_, v[0] * s_ + v[1] * c)


def leaf(base, direction, length, width, bend=0.0):
    """A pointed leaf shape from base along direction (unit vector)."""
    dx, dy = direction
    nx, ny = -dy, dx
    tip = (base[0] + dx * length, base[1] + dy * length)
    mid = (base[0] + dx * length * 0.45, base[1] + dy * length * 0.45)
    a = (mid[0] + nx * width / 2 + nx * bend, mid[1] + ny * width / 2 + ny * bend)
    b = (mid[0] - nx * width / 2 + nx * bend, mid[1] - ny * width / 2 + ny * bend)
    return (
        f"M{fmt(base[0])},{fmt(base[1])} Q{fmt(a[0])},{fmt(a[1])} {fmt(tip[0])},{fmt(tip[1])} "
        f"Q{fmt(b[0])},{fmt(b[1])} {fmt(base[0])},{fmt(base[1])} Z"
    )


def blade(base, direction, length, width):
    """A blade widening to a blunt point, one of the prawn's tail fan."""
    dx, dy = direction
    nx, ny = -dy, dx

    def at(f, g):
        return (base[0] + dx * length * f + nx * width * g, base[1] + dy * length * f + ny * width * g)

    ring = [at(0, 0), at(0.4, 0.4), at(0.8, 0.42), at(1.0, 0.05),
            at(0.8, -0.42), at(0.4, -0.4)]
    return smooth_closed(ring)


PRAWN = {
    "body": "#F2875E",
    "belly": "#F8B596",
    "shell": "#EC7550",
    "line": "#C95535",
    "legs": "#F4A07E",
    "tail": "#E2684A",
    "tail_inner": "#EE8763",
    "tail_edge": "#B9472E",
    "eye": "#2B1A16",
}


def prawn_svg():
    sp = Spine(start=(0, 0), heading_deg=192, length=236, turn_deg=190)
    back = [(0, 6), (0.04, 17), (0.12, 28), (0.2, 31), (0.33, 30), (0.36, 28), (1.0, 12)]
    front = [(0, 2), (0.06, 10), (0.15, 23), (0.2, 25), (0.33, 24), (0.36, 23), (1.0, 10)]
    n = 60
    us = [i / n for i in range(n + 1)]
    outline = [sp.offset(u, -lerp_profile(back, u)) for u in us]
    outline += [sp.offset(u, lerp_profile(front, u)) for u in reversed(us)]
    body = smooth_closed(outline)

    # Belly band: the inner 40 % of the body, lighter.
    belly = [sp.offset(u, lerp_profile(front, u) * 0.2) for u in us]
    belly += [sp.offset(u, lerp_profile(front, u) + 4) for u in reversed(us)]

    # Carapace over the front third, a shade darker, ending in a curved edge.
    cu = 0.34
    cn = 24
    cus = [cu * i / cn for i in range(cn + 1)]
    shell = [sp.offset(u, -lerp_profile(back, u) - 1.5) for u in cus]
    for k in range(1, 6):
        f = k / 6
        d = -lerp_profile(back, cu) * (1 - f) + lerp_profile(front, cu) * f
        shell.append(sp.offset(cu + 0.035 * math.sin(f * math.pi), d))
    shell += [sp.offset(u, lerp_profile(front, u) + 1.5) for u in reversed(cus)]

    # Segment edges across the abdomen, bowed towards the tail.
    segs = []
    bounds = [0.34 + (1 - 0.34) * k / 6 for k in range(1, 6)]
    for ub in bounds:
        line = []
        for k in range(5):
            f = k / 4
            d = -lerp_profile(back, ub) * (1 - f) + lerp_profile(front, ub) * 0.3 * f
            line.append(sp.offset(ub + 0.022 * math.sin(f * math.pi * 0.8), d))
        segs.append(f'<path d="{smooth_open(line)}" fill="none" stroke="{PRAWN["line"]}" '
                    f'stroke-width="2.6" stroke-linecap="round"/>')

    # Swimmerets under the abdomen, walking legs under the carapace.
    legs = []
    for k in range(5):
        u = 0.40 + k * 0.105
        base = sp.offset(u, lerp_profile(front, u) - 3)
        th = sp.heading(u)
        nrm = (math.sin(th), -math.cos(th))
        d = rotate_vec(nrm, -25)
        legs.append(f'<path d="{leaf(base, d, 17 - k, 7)}" fill="{PRAWN["legs"]}"/>')
    for k in range(5):
        u = 0.07 + k * 0.05
        x0, y0 = sp.offset(u, lerp_profile(front, u) - 3)
        th = sp.heading(u)
        nrm = (math.sin(th), -math.cos(th))
        d1 = rotate_vec(nrm, 18 - k * 8)
        knee = (x0 + d1[0] * 14, y0 + d1[1] * 14)
        d2 = rotate_vec(d1, 28)
        foot = (knee[0] + d2[0] * 12, knee[1] + d2[1] * 12)
        legs.append(f'<polyline points="{pts([(x0, y0), knee, foot])}" fill="none" '
                    f'stroke="{PRAWN["legs"]}" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>')

    # Tail fan at the end of the spine.
    ex, ey, eth = sp.at(1.0)
    h = (math.cos(eth), math.sin(eth))
    fan = []
    root = (ex - h[0] * 4, ey - h[1] * 4)
    for k, (ang, length, width, colour) in enumerate(
            ((-27, 44, 23, PRAWN["tail"]), (27, 44, 23, PRAWN["tail"]), (0, 41, 13, PRAWN["tail_inner"]))):
        d = rotate_vec(h, ang)
        shape = leaf(root, d, length, width)
        tip = (root[0] + d[0] * length, root[1] + d[1] * length)
        fan.append(f'<clipPath id="prawn-fan{k}"><path d="{shape}"/></clipPath>'
                   f'<path d="{shape}" fill="{colour}"/>'
                   f'<circle cx="{fmt(tip[0])}" cy="{fmt(tip[1])}" r="{fmt(length * 0.3)}" '
                   f'fill="{PRAWN["tail_edge"]}" clip-path="url(#prawn-fan{k})"/>')

    # Head: rostrum, eye, antennae.
    hx, hy, hth = sp.at(0.0)
    fwd = (-math.cos(hth), -math.sin(hth))
    upv = (-math.sin(hth), math.cos(hth))  # away from the belly
    rb = sp.offset(0.03, -lerp_profile(back, 0.03) + 4)
    rostrum_tip = (rb[0] + fwd[0] * 44 + upv[0] * 9, rb[1] + fwd[1] * 44 + upv[1] * 9)
    rostrum_root = sp.offset(0.07, -lerp_profile(back, 0.07) + 9)
    teeth = []
    for k in range(1, 5):
        f = k / 5.5
        px = rb[0] + (rostrum_tip[0] - rb[0]) * f
        py = rb[1] + (rostrum_tip[1] - rb[1]) * f
        teeth.append((px + upv[0] * 4.5 - fwd[0] * 3, py + upv[1] * 4.5 - fwd[1] * 3))
        teeth.append((px + upv[0] * 1.5 + fwd[0] * 2, py + upv[1] * 1.5 + fwd[1] * 2))
    rostrum = [rostrum_root, rb] + teeth + [rostrum_tip, sp.offset(0.0, 2)]
    eye = sp.offset(0.03, -lerp_profile(back, 0.03) * 0.35)
    eye = (eye[0] + fwd[0] * 6, eye[1] + fwd[1] * 6)
    a0 = sp.offset(0.0, 4)
    antennae = []
    antenna_ends = []
    for k, (reach, rise, back_) in enumerate(((44, 76, 104), (34, 60, 72))):
        p0 = a0
        c1 = (p0[0] + fwd[0] * reach, p0[1] + fwd[1] * reach)
        c2 = (p0[0] + fwd[0] * reach * 0.9 + upv[0] * rise, p0[1] + fwd[1] * reach * 0.9 + upv[1] * rise)
        p3 = (p0[0] - fwd[0] * back_ + upv[0] * rise, p0[1] - fwd[1] * back_ + upv[1] * rise)
        antennae.append(
            f'<path d="M{fmt(p0[0])},{fmt(p0[1])} C{fmt(c1[0])},{fmt(c1[1])} {fmt(c2[0])},{fmt(c2[1])} '
            f'{fmt(p3[0])},{fmt(p3[1])}" fill="none" stroke="{PRAWN["line"]}" '
            f'stroke-width="{2.4 - k * 0.4:.1f}" stroke-linecap="round"/>'
        )
        antenna_ends += [p3, c2]

    # Centre the animal (body and tail) in the picture.
    # The antennae trail back over the body and only count for the height.
    xs = [p[0] for p in outline] + [ex + h[0] * 44, rostrum_tip[0]]
    ys = [p[1] for p in outline + antenna_ends] + [ey + h[1] * 44 + 12]
    cx = (min(xs) + max(xs)) / 2
    cy = (min(ys) + max(ys)) / 2
    placing = f"translate(130,126) scale(0.92) translate({fmt(-cx)},{fmt(-cy)})"

    return tile_svg(f"""<g transform="{placing}">
  <clipPath id="prawn-body"><path d="{body}"/></clipPath>
  {"".join(antennae)}
  {"".join(legs)}
  {"".join(fan)}
  <path d="{body}" fill="{PRAWN["body"]}"/>
  <g clip-path="url(#prawn-body)">
    <path d="{smooth_closed(belly)}" fill="{PRAWN["belly"]}"/>
    {"".join(segs)}
  </g>
  <clipPath id="prawn-shell"><path d="{smooth_closed(shell)}"/></clipPath>
  <path d="{smooth_closed(shell)}" fill="{PRAWN["shell"]}"/>
  <path d="{smooth_closed(belly)}" fill="{PRAWN["belly"]}" opacity="0.6" clip-path="url(#prawn-shell)"/>
  <polygon points="{pts(rostrum)}" fill="{PRAWN["shell"]}" stroke="{PRAWN["shell"]}" stroke-width="1" stroke-linejoin="round"/>
  <circle cx="{fmt(eye[0])}" cy="{fmt(eye[1])}" r="6.5" fill="{PRAWN["eye"]}"/>
  <circle cx="{fmt(eye[0] + 2)}" cy="{fmt(eye[1] - 2)}" r="1.8" fill="#FFFFFF"/>
</g>""")


# ---------------------------------------------------------------- loading animation

# The brand's fish swimming round a ring, beating its tail, with a trail of
# mint bubbles: the loading panel's spinner. Frames are drawn on the panel's
# own colour and that colour is then made transparent, so the soft edges
# blend exactly into the panel they are shown on.

ANIM_SIZE = 100
ANIM_FRAMES = 36
ANIM_DELAY_CS = 4  # hundredths of a second per frame
ANIM_RING = 32
ANIM_SCALE = 0.41  # of the brand mark, whose fish is 116 long
ANIM_LENGTH = 116 * ANIM_SCALE

# The brand mark's outlines (see fish_mark) as Bezier pieces in its 120 x 80 box.
MARK_BODY = [((31, 40), (47, 9), (93, 2), (118, 40)), ((118, 40), (93, 78), (47, 71), (31, 40))]
MARK_TAIL = [((28, 40), (21, 30), (12, 20), (2, 13)), ((2, 13), (8, 25), (10, 33), (10, 40)),
             ((10, 40), (10, 47), (8, 55), (2, 67)), ((2, 67), (12, 60), (21, 50), (28, 40))]


def quad_as_cubic(p0, q, p1):
    return (p0, (p0[0] + 2 / 3 * (q[0] - p0[0]), p0[1] + 2 / 3 * (q[1] - p0[1])),
            (p1[0] + 2 / 3 * (q[0] - p1[0]), p1[1] + 2 / 3 * (q[1] - p1[1])), p1)


MARK_WAVE = [quad_as_cubic((20 + 24 * k, 46), (32 + 24 * k, 36 if k % 2 == 0 else 56), (44 + 24 * k, 46))
             for k in range(4)]


def sample(pieces, per_piece=24):
    out = []
    for piece in pieces:
        for k in range(per_piece):
            out.append(bezier(*piece, k / per_piece)[0])
    last = pieces[-1][3]
    out.append(last)
    return out


def loading_frame(i):
    c = ANIM_SIZE / 2
    phase = i / ANIM_FRAMES
    head = -math.pi / 2 + phase * 2 * math.pi  # clockwise, starting at the top
    beat = phase * 2 * math.pi * 4  # four tail beats per turn

    def place(u, v):
        """A point of the mark (nose at u = 118, back up) bent onto the ring."""
        x = (118 - u) * ANIM_SCALE  # behind the nose
        y = (40 - v) * ANIM_SCALE  # outwards from the ring
        swing = max(0.0, (x - 16) / (ANIM_LENGTH - 16))
        y += 3.4 * math.sin(beat - x / 10) * swing ** 1.6
        phi = head - x / ANIM_RING
        r = ANIM_RING + y
        return (c + r * math.cos(phi), c + r * math.sin(phi))

    body = [place(*p) for p in sample(MARK_BODY)]
    tail = [place(*p) for p in sample(MARK_TAIL)]
    wave = [place(*p) for p in sample(MARK_WAVE, 12)]
    belly = wave + [place(120, 90), place(20, 90)]
    eye = place(99, 31)

    bubbles = []
    for k in range(6):
        x = ANIM_LENGTH + 6 + k * 11
        phi = head - x / ANIM_RING
        r = ANIM_RING + 1.6 * math.sin(phase * 2 * math.pi * 3 + k * 1.3)
        bubbles.append(
            f'<circle cx="{fmt(c + r * math.cos(phi))}" cy="{fmt(c + r * math.sin(phi))}" '
            f'r="{fmt(3.4 - k * 0.42)}" fill="{SECONDARY}" opacity="{fmt(0.9 - k * 0.14)}"/>'
        )
    drawing = f"""<rect width="{ANIM_SIZE}" height="{ANIM_SIZE}" fill="{PRIMARY}"/>
<clipPath id="body"><polygon points="{pts(body)}"/></clipPath>
{"".join(bubbles)}
<polygon points="{pts(tail)}" fill="{SECONDARY}"/>
<polygon points="{pts(body)}" fill="#FFFFFF"/>
<g clip-path="url(#body)">
  <polygon points="{pts(belly)}" fill="{SECONDARY}"/>
  <polyline points="{pts(wave)}" fill="none" stroke="{PRIMARY}" stroke-width="{fmt(3 * ANIM_SCALE * 1.2)}"/>
</g>
<circle cx="{fmt(eye[0])}" cy="{fmt(eye[1])}" r="{fmt(5 * ANIM_SCALE)}" fill="{PRIMARY}"/>"""
    return svg_doc(ANIM_SIZE, ANIM_SIZE, drawing)


def make_loading(tmp):
    frames = []
    for i in range(ANIM_FRAMES):
        svg_path = os.path.join(tmp, f"loading-{i:02d}.svg")
        write(svg_path, loading_frame(i))
        png = os.path.join(tmp, f"loading-{i:02d}.png")
        render_png(svg_path, png)
        frames.append(png)
    # The first frame is kept as the source that shows the drawing.
    write(os.path.join(SVG_DIR, "FisLoading-frame0.svg"), loading_frame(0))
    raw = os.path.join(tmp, "loading.gif")
    run("convert", "-delay", str(ANIM_DELAY_CS), "-loop", "0", "-dispose", "Background",
        *frames, "-alpha", "off", "-transparent", PRIMARY, raw)
    out = os.path.join(IMAGES, "FisLoading.gif")
    run("gifsicle", "--no-warnings", "-O3", "--colors", "64", raw, "-o", out)
    return out


# ---------------------------------------------------------------- contact sheet


def make_sheet(path, tmp, scale):
    """The pictures at the size the screens show them, for checking by eye."""
    logo_png = os.path.join(tmp, "sheet-logo.png")
    run("convert", os.path.join(IMAGES, "logo.webp"), logo_png)
    frame_png = os.path.join(tmp, "sheet-frame.png")
    run("convert", os.path.join(IMAGES, "FisLoading.gif") + "[0]", frame_png)
    logo_w = 70 * int(subprocess.run(["identify", "-format", "%w", logo_png], check=True,
                                     capture_output=True, text=True).stdout) / 140

    def tile(x, y, name):
        # librsvg reads only files beside the drawing or below it
        shutil.copy(os.path.join(IMAGES, name), tmp)
        href = "file://" + os.path.join(tmp, name)
        return (f'<image x="{x}" y="{y}" width="130" height="130" href="{href}"/>'
                f'<rect x="{x - 0.75}" y="{y - 0.75}" width="131.5" height="131.5" rx="15" '
                f'fill="none" stroke="{PRIMARY}" stroke-width="1.5"/>')

    width, height = 820, 460
    home_x = 40
    col = home_x + 190  # centre of the home column
    body = f"""<rect width="{width}" height="{height}" fill="{SCREEN}"/>
<image x="{col - logo_w / 2}" y="40" width="{logo_w}" height="70" href="file://{logo_png}"/>
{tile(col - 140, 140, "sardine.png")}
{tile(col + 10, 140, "mackerel.png")}
{tile(col - 65, 290, "prawnsModel.png")}
<rect x="560" y="130" width="200" height="200" rx="4" fill="{PRIMARY}"/>
<image x="{660 - ANIM_SIZE / 2}" y="{230 - (ANIM_SIZE + 20 + 16) / 2}" width="{ANIM_SIZE}"
       height="{ANIM_SIZE}" href="file://{frame_png}"/>
<text x="660" y="{230 + (ANIM_SIZE + 20 + 16) / 2 - 4}" text-anchor="middle" font-family="DejaVu Sans"
      font-size="14" fill="#FFFFFF"> Loading...</text>"""
    sheet_svg = os.path.join(tmp, "sheet.svg")
    write(sheet_svg, svg_doc(width, height, body))
    render_png(sheet_svg, path, width * scale, height * scale)


# ---------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sheet", help="also write a contact sheet PNG to this path")
    parser.add_argument("--sheet-scale", type=int, default=1, help="device pixels per pixel of the sheet")
    args = parser.parse_args()

    for tool in ("rsvg-convert", "cwebp", "convert", "gifsicle"):
        if not shutil.which(tool):
            sys.exit(f"make_artwork: {tool} is missing; see the top of this script")
    # librsvg falls back to another typeface without a word, so check first.
    fonts = subprocess.run(["fc-list", ":family=" + WORDMARK_FONT, "family"],
                           capture_output=True, text=True).stdout
    if not fonts.strip():
        sys.exit(f"make_artwork: the font {WORDMARK_FONT} is missing; see the top of this script")

    os.makedirs(SVG_DIR, exist_ok=True)
    os.makedirs(IMAGES, exist_ok=True)
    os.makedirs(ICONS, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        made = [make_logo(tmp)]
        made += make_icon()
        made += make_tiles()
        made.append(make_loading(tmp))
        if args.sheet:
            make_sheet(args.sheet, tmp, args.sheet_scale)
    for path in made:
        print(f"{os.path.relpath(path, ROOT)}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
