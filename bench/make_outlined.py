#!/usr/bin/env python3
"""Writes a 520-page PDF whose outline has 546 items: 26 chapter headings, each on the
first page of its 20 pages, with one item per page below it. Every page has a name in the
Dests dictionary and a link to the next page. The input of the remove-pages job; a
second argument gives another page count (a multiple of 20), to see the work grow
linearly with the file."""
import sys

PAGES = int(sys.argv[2]) if len(sys.argv) > 2 else 520
CHAPTER = 20
CHAPTERS = PAGES // CHAPTER


def page(p):  # object number of page p (1-based)
    return 4 + 3 * (p - 1)


objects = {}
first_outline = 4 + 3 * PAGES
root = first_outline
heads = [root + 1 + c * (CHAPTER + 1) for c in range(CHAPTERS)]
dests = " ".join("/p%d [%d 0 R /Fit]" % (p, page(p)) for p in range(1, PAGES + 1))
objects[1] = "<< /Type /Catalog /Pages 2 0 R /Outlines %d 0 R /Dests << %s >> >>" % (root, dests)
objects[2] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (
    " ".join("%d 0 R" % page(p) for p in range(1, PAGES + 1)), PAGES)
objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
for p in range(1, PAGES + 1):
    text = "BT /F1 24 Tf 72 700 Td (Page %d of the outlined file) Tj ET" % p
    objects[page(p)] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                        " /Resources << /Font << /F1 3 0 R >> >> /Annots [%d 0 R] >>"
                        % (page(p) + 1, page(p) + 2))
    objects[page(p) + 1] = "<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text)
    objects[page(p) + 2] = ("<< /Type /Annot /Subtype /Link /Rect [72 600 300 620] /Border [0 0 0]"
                            " /Dest [%d 0 R /Fit] >>" % page(p % PAGES + 1))
objects[root] = "<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (
    heads[0], heads[-1], CHAPTERS)


def item(title, parent, prev, nxt, rest):
    s = "<< /Title (%s) /Parent %d 0 R" % (title, parent)
    if prev:
        s += " /Prev %d 0 R" % prev
    if nxt:
        s += " /Next %d 0 R" % nxt
    return s + " " + rest + " >>"


for c, h in enumerate(heads):
    first = c * CHAPTER + 1
    kids = [h + 1 + i for i in range(CHAPTER)]
    objects[h] = item("Chapter %d" % (c + 1), root, heads[c - 1] if c else 0,
                      heads[c + 1] if c + 1 < CHAPTERS else 0,
                      "/Dest [%d 0 R /Fit] /First %d 0 R /Last %d 0 R /Count -%d"
                      % (page(first), kids[0], kids[-1], CHAPTER))
    for i, k in enumerate(kids):
        objects[k] = item("Page %d" % (first + i), h, kids[i - 1] if i else 0,
                          kids[i + 1] if i + 1 < CHAPTER else 0, "/Dest /p%d" % (first + i))

count = max(objects)
out = bytearray(b"%PDF-1.4\n")
offsets = [0] * (count + 1)
for n in range(1, count + 1):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objects[n].encode("latin-1") + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (count + 1)
for n in range(1, count + 1):
    out += b"%010d 00000 n \n" % offsets[n]
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count + 1, xref)
with open(sys.argv[1], "wb") as f:
    f.write(out)
