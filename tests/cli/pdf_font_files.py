#!/usr/bin/env python3
"""The font files a PDF embeds, one line each: the font's name, the stream's stored length and its
length inflated. Usage: pdf_font_files.py FILE.pdf"""
import re
import sys
import zlib

b = open(sys.argv[1], 'rb').read()
objs = {int(m.group(1)): m.group(2) for m in re.finditer(rb'(\d+) 0 obj\r\n(.*?)endobj', b, re.S)}
for o in objs.values():
    m = re.search(rb'/FontFile[23] (\d+) 0 R', o)
    if not m:
        continue
    name = re.search(rb'/FontName ?/([^/ \r]+)', o).group(1).decode()
    s = objs[int(m.group(1))]
    head = s[:s.index(b'stream\r\n')]
    data = s[s.index(b'stream\r\n') + 8:s.rindex(b'\r\nendstream')]
    raw = zlib.decompress(data) if b'FlateDecode' in head else data
    print(name, len(data), len(raw))
