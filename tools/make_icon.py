#!/usr/bin/env python3
"""Draws Orvel's application icon and writes it as a Windows .ico file.

The picture: a monitor whose top-left corner (orange) is shown again, enlarged, in a small
window on the same screen, joined by a faint beam. Pure Python, no imaging library:
    python3 tools/make_icon.py src/platform/win32/Orvel.ico packaging/orvel.png
The PNG, for the Linux package's menu entry, is the .ico's 256-pixel image, byte for byte.
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SUPERSAMPLE = 4

BEZEL = (46, 58, 72, 255)
SCREEN_TOP = (74, 176, 245, 255)
SCREEN_BOTTOM = (28, 95, 168, 255)
CORNER = (255, 178, 63, 255)
CORNER_STRIPE = (214, 96, 40, 255)
FRAME = (245, 247, 250, 255)
BEAM = (255, 255, 255, 70)


def inside_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_quad(x, y, corners):
    """Convex quadrilateral given clockwise (y grows downwards)."""
    for i in range(4):
        (x0, y0), (x1, y1) = corners[i], corners[(i + 1) % 4]
        if (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0) < 0:
            return False
    return True


def over(dst, src):
    """src composited over dst, straight alpha, 0..255 channels."""
    sa = src[3] / 255.0
    da = dst[3] / 255.0
    out_a = sa + da * (1 - sa)
    if out_a == 0:
        return (0, 0, 0, 0)
    rgb = [(src[i] * sa + dst[i] * da * (1 - sa)) / out_a for i in range(3)]
    return (rgb[0], rgb[1], rgb[2], out_a * 255)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


def corner_picture(x, y, left, top, right, bottom):
    """The captured corner: orange with a darker stripe, the same at any scale."""
    v = (y - top) / (bottom - top)
    return CORNER_STRIPE if 0.55 <= v <= 0.75 else CORNER


def sample(x, y):
    """Colour at (x, y) in the unit square."""
    colour = (0, 0, 0, 0)
    if inside_rounded(x, y, 0.43, 0.72, 0.57, 0.86, 0.0) or \
            inside_rounded(x, y, 0.26, 0.83, 0.74, 0.91, 0.03):
        colour = over(colour, BEZEL)
    if inside_rounded(x, y, 0.04, 0.08, 0.96, 0.76, 0.07):
        colour = over(colour, BEZEL)
    if inside_rounded(x, y, 0.10, 0.14, 0.90, 0.70, 0.02):
        colour = over(colour, mix(SCREEN_TOP, SCREEN_BOTTOM, (y - 0.14) / 0.56))
        capture = (0.14, 0.18, 0.40, 0.34)
        mirror = (0.44, 0.36, 0.86, 0.66)
        beam = [(capture[2], capture[1]), (mirror[2], mirror[1]),
                (mirror[0], mirror[3]), (capture[0], capture[3])]
        if inside_quad(x, y, beam):
            colour = over(colour, BEAM)
        if inside_rounded(x, y, *capture, 0.0):
            colour = over(colour, corner_picture(x, y, *capture))
        if inside_rounded(x, y, mirror[0] - 0.03, mirror[1] - 0.03,
                          mirror[2] + 0.03, mirror[3] + 0.03, 0.01):
            colour = over(colour, FRAME)
        if inside_rounded(x, y, *mirror, 0.0):
            colour = over(colour, corner_picture(x, y, *mirror))
    return colour


def render(size):
    """Rows of (r, g, b, a) bytes, top row first, supersampled."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    c = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    a = c[3]
                    for i in range(3):
                        acc[i] += c[i] * a  # premultiplied, so edges do not darken
                    acc[3] += a
            alpha = acc[3] / (n * n)
            rgb = [acc[i] / acc[3] if acc[3] else 0 for i in range(3)]
            row.append(tuple(int(round(v)) for v in (*rgb, alpha)))
        rows.append(row)
    return rows


def bmp_entry(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png_entry(rows):
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_icon.py OUTPUT.ico [OUTPUT.png]")
    images = [(s, png_entry(render(s)) if s >= 256 else bmp_entry(render(s))) for s in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + entries + b"".join(data for _, data in images))
    if len(sys.argv) == 3:
        with open(sys.argv[2], "wb") as out:
            out.write(dict(images)[256])


if __name__ == "__main__":
    main()
