#!/usr/bin/env python3
"""Converts an xwd screen dump of a true-colour screen (ZPixmap) on stdin to a PNG file."""
import struct
import sys
import zlib


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: xwd -root | xwd2png.py OUT.png", file=sys.stderr)
        return 2
    data = sys.stdin.buffer.read()
    if len(data) < 100:
        print("xwd2png: no xwd dump on stdin", file=sys.stderr)
        return 1
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    stride = bits_per_pixel // 8
    if pixmap_format != 2 or bits_per_pixel not in (24, 32) or bytes_per_line < width * stride:
        print("xwd2png: only 24- and 32-bit ZPixmap dumps are supported", file=sys.stderr)
        return 1
    pixels = data[header_size + ncolors * 12:]
    little = byte_order == 0
    rows = bytearray()
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * stride]
        rows.append(0)
        for x in range(0, len(line), stride):
            value = int.from_bytes(line[x:x + stride], "little" if little else "big")
            rows += bytes(((value >> 16) & 255, (value >> 8) & 255, value & 255))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
