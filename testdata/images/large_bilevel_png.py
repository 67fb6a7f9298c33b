#!/usr/bin/env python3
"""Writes a valid 1-bit greyscale PNG of WIDTH x HEIGHT white pixels to PATH.

The rows go through zlib as a stream, so the script needs little memory whatever the size, and
the file is as small as deflate can make it: a picture of gigapixels in a few hundred kilobytes,
as a hostile sender could hand one over.

Usage: large_bilevel_png.py WIDTH HEIGHT PATH
"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main():
    width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    row = b"\0" + b"\xff" * ((width + 7) // 8)  # filter byte "none", then the packed pixels
    deflate = zlib.compressobj(9)
    data = []
    for _ in range(height):
        data.append(deflate.compress(row))
    data.append(deflate.flush())
    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)  # 1 bit, grey, not interlaced
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", b"".join(data)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
