#!/usr/bin/env python3
"""Draws the program's icon and writes it as two ICO files, one picture in two colours.

The pictogram: a vertical beam coming down onto a point, from which short rays spread out, on a
transparent background; edge pixels carry their coverage as alpha. The dark variant is black,
for light taskbars (and the icon file the program writes and serves); the light variant is
white, for dark taskbars. They differ in the colour of their pixels only: same grid, same
sizes, same alpha. The light variant is white in every pixel, transparent ones too, so that a
picture scaled without premultiplied alpha gets no dark fringe at its edges.

Each size is laid out on its own pixel grid so that small sizes stay crisp: the beam and the
rays have whole-pixel, even widths centred on the icon's middle column boundary, and the
smallest sizes drop the rays that would blur into the beam.

Usage:
    make_icon.py DARK.ico LIGHT.ico              write the two icons
    make_icon.py DARK.ico LIGHT.ico PREVIEW_DIR  also write enlarged previews as PNG files

Needs only the standard library (zlib, struct).
"""

import math
import os
import struct
import sys
import zlib

# Directory order: a PNG for 256 px, then bitmaps from large to small.
PNG_SIDE = 256
BITMAP_SIDES = (128, 96, 72, 64, 48, 32, 24, 16)

# Samples per axis for pixels that straddle an edge.
SUPERSAMPLE = 16

# The pictogram's colour (red, green, blue) in each variant.
DARK = (0, 0, 0)
LIGHT = (255, 255, 255)


# ----- shapes: signed distance in pixels, negative inside ------------------------------------


def box(x0, y0, x1, y1):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2, (y1 - y0) / 2

    def sdf(x, y):
        dx = abs(x - cx) - hx
        dy = abs(y - cy) - hy
        outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
        return outside + min(max(dx, dy), 0.0)

    return sdf


def bar(ax, ay, angle, start, end, half_width):
    """A straight bar with square ends, from `start` to `end` pixels out from (ax, ay) along
    `angle` (radians, 0 pointing right, growing clockwise on screen since y points down)."""
    ux, uy = math.cos(angle), math.sin(angle)
    mid = (start + end) / 2
    half_len = (end - start) / 2

    def sdf(x, y):
        px, py = x - ax, y - ay
        along = px * ux + py * uy - mid
        across = -px * uy + py * ux
        dx = abs(along) - half_len
        dy = abs(across) - half_width
        outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
        return outside + min(max(dx, dy), 0.0)

    return sdf


def disk(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


# ----- layout ----------------------------------------------------------------------------------


def even_px(value, least=2):
    """The nearest even whole number of pixels, at least `least`."""
    return max(least, 2 * round(value / 2))


def layout(n):
    """The shapes of the pictogram for an n x n pixel grid."""
    mid_x = n / 2  # a pixel boundary: every side is even
    beam_w = even_px(0.11 * n)
    ray_w = even_px(0.065 * n)
    radius = max(3, round(0.13 * n))
    # At 16 px the point needs its 6 px to stand out from a 2 px beam, so the rays move in.
    gap = 1 if n <= 16 else max(2, round(0.06 * n))
    ray_len = max(3, round(0.16 * n))
    bottom = max(0, round(0.03 * n))
    top = max(1, round(0.035 * n))

    reach = radius + gap + ray_len
    centre_y = n - bottom - reach  # whole pixel, so the horizontal rays sit on the grid

    small = n <= 24
    shapes = [box(mid_x - beam_w / 2, top, mid_x + beam_w / 2, centre_y)]
    if small:
        # A round disk this small is all grey edge; a square without its corner pixels reads
        # as round and stays sharp.
        shapes += [
            box(mid_x - radius, centre_y - radius + 1, mid_x + radius, centre_y + radius - 1),
            box(mid_x - radius + 1, centre_y - radius, mid_x + radius - 1, centre_y + radius),
        ]
    else:
        shapes.append(disk(mid_x, centre_y, radius))

    # Directions in degrees, clockwise from pointing right; 270 (straight up) is the beam.
    if small:
        # Too few pixels for the rays next to the beam: they would merge with it.
        directions = (0, 45, 90, 135, 180)
    elif n <= 48:
        directions = (0, 45, 90, 135, 180, 225, 315)
    else:
        directions = (0, 30, 60, 90, 120, 150, 180, 210, 240, 300, 330)

    start = radius + gap
    for deg in directions:
        a = math.radians(deg)
        end = start + ray_len
        if deg % 90 == 0:
            # Square ends on the axis-aligned rays land on pixel boundaries.
            shapes.append(bar(mid_x, centre_y, a, start, end, ray_w / 2))
        elif small and deg % 45 == 0:
            # A diagonal stroke two pixels wide only blurs at this size: draw it as a
            # staircase of whole-pixel squares, one pixel step apart.
            sx, sy = round(math.cos(a)), round(math.sin(a))
            for k in range(round(start / math.sqrt(2)) + 1, round(end / math.sqrt(2)) + 1):
                x, y = mid_x + sx * k, centre_y + sy * k
                shapes.append(box(x - ray_w / 2, y - ray_w / 2, x + ray_w / 2, y + ray_w / 2))
        else:
            # Shortened a little so the corners reach no further than the straight rays.
            shapes.append(bar(mid_x, centre_y, a, start, end - ray_w / 2 * 0.6, ray_w / 2))
    return shapes


# ----- rasterising ---------------------------------------------------------------------------


def coverage(shapes, n):
    """Rows (top first) of alpha values 0..255 for the union of `shapes` on an n x n grid."""
    half_diag = math.sqrt(0.5) + 1e-9
    step = 1.0 / SUPERSAMPLE
    offsets = [(k + 0.5) * step for k in range(SUPERSAMPLE)]
    rows = []
    for j in range(n):
        row = []
        for i in range(n):
            cx, cy = i + 0.5, j + 0.5
            near = []
            inside = False
            for s in shapes:
                d = s(cx, cy)
                if d <= -half_diag:
                    inside = True
                    break
                if d < half_diag:
                    near.append(s)
            if inside:
                row.append(255)
                continue
            if not near:
                row.append(0)
                continue
            hits = 0
            for oy in offsets:
                y = j + oy
                for ox in offsets:
                    x = i + ox
                    for s in near:
                        if s(x, y) <= 0:
                            hits += 1
                            break
            row.append(round(255 * hits / (SUPERSAMPLE * SUPERSAMPLE)))
        rows.append(row)
    return rows


def render(n):
    return coverage(layout(n), n)


# ----- file formats ----------------------------------------------------------------------------


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_bytes(rgba_rows, width, height):
    """A PNG file: 8-bit RGBA, not interlaced. Each row takes the filter that makes it
    smallest by the usual sum-of-magnitudes guess."""
    bpp = 4
    raw = bytearray()
    prev = bytes(width * bpp)
    for row in rgba_rows:
        cur = bytes(row)
        candidates = []
        for ftype in range(5):
            out = bytearray(len(cur))
            for k, x in enumerate(cur):
                a = cur[k - bpp] if k >= bpp else 0
                b = prev[k]
                c = prev[k - bpp] if k >= bpp else 0
                if ftype == 0:
                    pred = 0
                elif ftype == 1:
                    pred = a
                elif ftype == 2:
                    pred = b
                elif ftype == 3:
                    pred = (a + b) // 2
                else:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                out[k] = (x - pred) & 0xFF
            score = sum(v if v < 128 else 256 - v for v in out)
            candidates.append((score, ftype, out))
        _, ftype, out = min(candidates, key=lambda t: (t[0], t[1]))
        raw.append(ftype)
        raw += out
        prev = cur
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + png_chunk(b"IHDR", ihdr)
        + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        + png_chunk(b"IEND", b"")
    )


def rgba_rows(alpha_rows, colour):
    return [[v for a in row for v in (*colour, a)] for row in alpha_rows]


def mask_row_bytes(n):
    return ((n + 31) // 32) * 4


def bitmap_bytes(alpha_rows, n, colour):
    """An icon bitmap: information header, BGRA rows bottom first, then the AND mask (bit set
    where the pixel is fully transparent), rows bottom first, each padded to 4 bytes."""
    mask_bytes = n * mask_row_bytes(n)
    image_size = n * n * 4 + mask_bytes
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, image_size, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    red, green, blue = colour
    for row in reversed(alpha_rows):
        for a in row:
            pixels += bytes((blue, green, red, a))
        bits = bytearray(mask_row_bytes(n))
        for i, a in enumerate(row):
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + pixels + mask


def ico_bytes(entries):
    """entries: (side, data) in directory order."""
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for side, data in entries:
        dim = 0 if side == 256 else side
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in entries:
        out += data
    return bytes(out)


# ----- previews --------------------------------------------------------------------------------


# Preview backgrounds (grey levels): a light taskbar for the dark variant, a dark one (as
# Windows 11 draws it in dark mode) for the light variant; the second of each pair makes the
# checkerboard.
LIGHT_BACKGROUND = (255, 200)
DARK_BACKGROUND = (32, 64)


def blend(colour_level, background, a):
    return (colour_level * a + background * (255 - a)) // 255


def over_background(alpha_rows, scale, colour_level, background):
    """RGBA rows of the icon drawn over a checkerboard of the two `background` grey levels and
    enlarged `scale` times without smoothing, so single pixels stay visible."""
    rows = []
    for j, row in enumerate(alpha_rows):
        for sj in range(scale):
            line = []
            for i, a in enumerate(row):
                for si in range(scale):
                    bg = background[((i * scale + si) // 8 + (j * scale + sj) // 8) % 2]
                    v = blend(colour_level, bg, a)
                    line += (v, v, v, 255)
            rows.append(line)
    return rows


def write_previews(directory, images):
    os.makedirs(directory, exist_ok=True)
    variants = (("dark", DARK[0], LIGHT_BACKGROUND), ("light", LIGHT[0], DARK_BACKGROUND))
    for name, level, background in variants:
        for side, scale in ((256, 2), (48, 8), (32, 12), (24, 16), (16, 24)):
            rows = over_background(images[side], scale, level, background)
            path = os.path.join(directory, f"icon_{name}_{side}_x{scale}.png")
            with open(path, "wb") as f:
                f.write(png_bytes(rows, side * scale, side * scale))
    # Every size at its own scale, side by side, as a desktop would show them: the dark
    # variant on a light band, the light variant on a dark band below it.
    sides = (PNG_SIDE,) + BITMAP_SIDES
    width = sum(sides) + 10 * (len(sides) + 1)
    band = PNG_SIDE + 20
    sheet = []
    for _, level, background in variants:
        rows = [[background[0]] * (width * 4) for _ in range(band)]
        x = 10
        for side in sides:
            for j, row in enumerate(images[side]):
                for i, a in enumerate(row):
                    v = blend(level, background[0], a)
                    p = (x + i) * 4
                    rows[10 + j][p : p + 4] = [v, v, v, 255]
            x += side + 10
        for row in rows:
            for p in range(3, width * 4, 4):
                row[p] = 255
        sheet += rows
    with open(os.path.join(directory, "icon_sheet.png"), "wb") as f:
        f.write(png_bytes(sheet, width, 2 * band))


def ico_for(images, colour):
    """The ICO file of the pictogram in one colour: the PNG first, then the bitmaps."""
    entries = [(PNG_SIDE, png_bytes(rgba_rows(images[PNG_SIDE], colour), PNG_SIDE, PNG_SIDE))]
    entries += [(side, bitmap_bytes(images[side], side, colour)) for side in BITMAP_SIDES]
    return ico_bytes(entries), len(entries[0][1])


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    images = {side: render(side) for side in (PNG_SIDE,) + BITMAP_SIDES}
    for path, colour in ((argv[1], DARK), (argv[2], LIGHT)):
        data, png_size = ico_for(images, colour)
        with open(path, "wb") as f:
            f.write(data)
        print(f"{path}: {len(data)} bytes, PNG entry {png_size} bytes")
    if len(argv) == 4:
        write_previews(argv[3], images)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
