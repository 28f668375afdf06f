#!/usr/bin/env python3
"""Writes a one-page PDF whose content stream draws one 64 MiB inline image (BI/ID/EI):
4096 x 5461 RGB samples, 8 bits each, unfiltered, in a Flate-compressed content stream.
The input of the render-inline-image job, whose figure of interest is the peak memory."""
import sys
import zlib

W, H = 4096, 5461
ramp = bytes(x * 255 // W for x in range(W))
rows = bytearray()
for y in range(H):
    row = bytearray(W * 3)
    row[0::3] = ramp
    row[1::3] = bytes([y * 255 // H]) * W
    row[2::3] = bytes([128]) * W
    rows += row
content = b"q 400 0 0 533 0 0 cm\nBI /W %d /H %d /BPC 8 /CS /RGB ID\n" % (W, H) + bytes(rows) + b"\nEI\nQ\n"
data = zlib.compress(content, 6)
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 533] /Contents 4 0 R /Resources << >> >>",
    b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream",
]
out = bytearray(b"%PDF-1.4\n")
offsets = []
for i, o in enumerate(objects):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for o in offsets:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
with open(sys.argv[1], "wb") as f:
    f.write(out)
