#!/usr/bin/env python3
"""Writes the zlib stream (level 6) of a font file, as the PDF writer embeds it.

zlib's own compressor at level 6 with the default window and memory level, so
the bytes equal what the writer would produce at run time.
"""
import sys
import zlib

src, dst = sys.argv[1], sys.argv[2]
with open(src, "rb") as f:
    data = f.read()
with open(dst, "wb") as f:
    f.write(zlib.compress(data, 6))
