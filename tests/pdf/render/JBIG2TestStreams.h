// Builders of JBIG2 streams for the decoder tests: symbol dictionaries (arithmetic and
// Huffman), text regions with and without refinement, pattern dictionaries and halftone
// regions, with the drawings the decoded pages should equal.
#pragma once

#include <algorithm>
#include <vector>

#include "pdf/render/JBIG2TestEncoder.h"

namespace jbig2test {

// A set of small glyph-like symbols of a few heights and widths.
inline std::vector<Bitmap> MakeSymbols(int n, uint64_t seed) {
  std::vector<Bitmap> syms;
  Rng r(seed);
  for (int i = 0; i < n; ++i) {
    const int w = r.Range(3, 14), h = r.Range(4, 12);
    // Each symbol gets its own seed, distinct within a set of up to 100. The noise is high because
    // the bitmaps are so small.
    Bitmap b = MakePicture(w, h, seed * 100 + static_cast<uint64_t>(i), 3, 80);
    // One black pixel is guaranteed, so no symbol is blank.
    b.Set(0, 0, 1);
    syms.push_back(b);
  }
  return syms;
}

// The smallest n with 2^n >= v: 1 gives 0, 5 and 8 both give 3.
inline int CeilLog2(int64_t v) {
  int n = 0;
  while ((int64_t(1) << n) < v) ++n;
  return n;
}

// Symbol dictionary, arithmetic coding, no refinement: symbols grouped by height.
inline Bytes SymbolDictArith(const std::vector<Bitmap>& syms, int tmpl,
                             const std::vector<int>& exportRuns) {
  Bytes d;
  // The template sits from bit 10 up; the zero bits elsewhere select arithmetic coding without
  // refinement.
  Put16(d, static_cast<uint16_t>(tmpl << 10));
  GenericOpts o;
  o.Template = tmpl;
  o.Nominal();
  const int nat = tmpl == 0 ? 4 : 1;
  for (int i = 0; i < nat; ++i) {
    d.push_back(static_cast<uint8_t>(static_cast<int8_t>(o.ATX[i])));
    d.push_back(static_cast<uint8_t>(static_cast<int8_t>(o.ATY[i])));
  }
  int numEx = 0;
  // The runs alternate between symbols left out and symbols exported, starting with left out: {0,
  // 5} exports all of five, {2, 3} drops two and exports three. Together they must cover every
  // symbol.
  for (size_t i = 0, flag = 0; i < exportRuns.size(); ++i, flag ^= 1) {
    if (flag) numEx += exportRuns[i];
  }
  Put32(d, static_cast<uint32_t>(numEx));
  Put32(d, static_cast<uint32_t>(syms.size()));
  // Symbols must be coded in the order they are numbered: the caller's order is kept and
  // a new height class starts whenever the height changes.
  MQEncoder e;
  // Each kind of integer adapts on its own, while the bitmap contexts carry over from symbol to
  // symbol. All of them feed the one encoder, so the coding order is the stream order.
  Contexts gcx(65536), iadh(512), iadw(512), iaex(512);
  int hc = 0;
  size_t i = 0;
  while (i < syms.size()) {
    const int h = syms[i].H;
    // Heights are coded as differences: classes of 5, 8 and 6 give 5, 3 and -2.
    EncodeInt(e, iadh, h - hc);
    hc = h;
    // Width differences start from 0 again in every height class.
    int symw = 0;
    for (; i < syms.size() && syms[i].H == h; ++i) {
      EncodeInt(e, iadw, syms[i].W - symw);
      symw = syms[i].W;
      EncodeGeneric(e, gcx, syms[i], o);
    }
    // No symbol count is stored per class, so out-of-band is what ends it.
    EncodeInt(e, iadw, 0, true);
  }
  for (int run : exportRuns) EncodeInt(e, iaex, run);
  const Bytes coded = e.Finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

struct Instance {
  int Id;
  int X, Y;  // top-left of the drawn bitmap
  bool Refine = false;
  // Size change and shift of the refined bitmap against symbol Id. Target must measure the
  // symbol's W + RDW by H + RDH.
  int RDW = 0, RDH = 0, RDX = 0, RDY = 0;
  Bitmap Target;  // the refined bitmap
};

struct TextOpts {
  // As Place reads it: 0 bottom left, 1 top left, 2 bottom right, 3 top right.
  int RefCorner = 1;
  bool Transposed = false;
  int CombOp = 0;
  int DefPixel = 0;
  // Stored in five bits as a signed number, so -16 to 15.
  int DsOffset = 0;
  int LogStrips = 0;
  bool Refine = false;
  int RTemplate = 0;
};

// Packs the options into the region's flag word. Refine, corner 1 and operator 2 give 2 + 0x10 +
// 0x100 = 0x112; a DsOffset of -1 is masked to 31 and fills bits 10 to 14.
inline uint16_t TextFlags(const TextOpts& t, bool huff) {
  return static_cast<uint16_t>((huff ? 1 : 0) | (t.Refine ? 2 : 0) | (t.LogStrips << 2) |
                               (t.RefCorner << 4) | (t.Transposed ? 0x40 : 0) | (t.CombOp << 7) |
                               (t.DefPixel << 9) | ((t.DsOffset & 0x1F) << 10) |
                               (t.RTemplate << 15));
}

// Orders instances the way the coder walks them and gives each its strip position.
struct Placed {
  // Points into the caller's instance list, which must outlive the result and not be resized.
  const Instance* I;
  int64_t T, S;  // strip coordinate and the S coordinate where the instance starts
  int W, H;
};

inline std::vector<Placed> Place(const std::vector<Instance>& inst, const std::vector<Bitmap>& syms,
                                 const TextOpts& t) {
  std::vector<Placed> p;
  // Only the corner's side across the strip matters for T, because S is kept as the starting edge.
  // With a bottom corner, Y = 10 and height 8 give T = 17; transposed regions look at left or
  // right instead.
  const bool right = t.RefCorner == 2 || t.RefCorner == 3,
             bottom = t.RefCorner == 0 || t.RefCorner == 2;
  for (const Instance& i : inst) {
    // A refined instance is placed by the size of its final bitmap, not of the symbol it came
    // from.
    const Bitmap& b = i.Refine ? i.Target : syms[static_cast<size_t>(i.Id)];
    Placed q{&i, 0, 0, b.W, b.H};
    if (!t.Transposed) {
      q.S = i.X;
      q.T = i.Y + (bottom ? b.H - 1 : 0);
    } else {
      q.S = i.Y;
      q.T = i.X + (right ? b.W - 1 : 0);
    }
    p.push_back(q);
  }
  const int strips = 1 << t.LogStrips;
  // By strip, then along it. The stable sort keeps instances with equal positions in the caller's
  // order.
  std::stable_sort(p.begin(), p.end(), [&](const Placed& a, const Placed& b) {
    const int64_t sa = a.T / strips, sb = b.T / strips;
    return sa != sb ? sa < sb : a.S < b.S;
  });
  return p;
}

inline Bytes TextRegionArith(const std::vector<Bitmap>& syms, const std::vector<Instance>& inst,
                             int w, int h, int x, int y, const TextOpts& t) {
  Bytes d = RegionInfo(w, h, x, y, 0);
  Put16(d, TextFlags(t, false));
  // Two adaptive pairs of (-1, -1), equal to the RefineOpts defaults used below; template 1 stores
  // none.
  if (t.Refine && t.RTemplate == 0) d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  Put32(d, static_cast<uint32_t>(inst.size()));
  const std::vector<Placed> placed = Place(inst, syms, t);
  const int strips = 1 << t.LogStrips;
  // A single symbol needs no bits for its number, so codeLen can be 0; iaid below still gets two
  // entries.
  const int codeLen = CeilLog2(static_cast<int64_t>(syms.size()));
  MQEncoder e;
  Contexts iadt(512), iafs(512), iads(512), iait(512), iari(512), iardw(512), iardh(512),
      iardx(512), iardy(512), iaid(size_t(1) << std::max(codeLen, 1)), grcx(8192);
  EncodeInt(e, iadt, 0);  // STRIPT starts at 0
  int64_t stript = 0, firsts = 0, curs = 0;
  size_t k = 0;
  while (k < placed.size()) {
    // T rounded to its strip: with strips of 4, T = 13 belongs to strip 12, and the remaining 1 is
    // coded through iait.
    const int64_t strip = placed[k].T / strips * strips;
    EncodeInt(e, iadt, (strip - stript) / strips);
    stript = strip;
    bool first = true;
    for (; k < placed.size() && placed[k].T / strips * strips == strip; ++k) {
      const Placed& p = placed[k];
      if (first) {
        // The first instance is measured from the first one of the previous strip, not from where
        // that strip ended.
        EncodeInt(e, iafs, p.S - firsts);
        firsts = p.S;
        first = false;
      } else {
        // Later ones are measured from the last column or row of their predecessor: one at S = 10
        // with width 5 sets curs to 14, so the next at 16 codes 2. DsOffset is taken off because a
        // decoder adds it back.
        EncodeInt(e, iads, p.S - curs - t.DsOffset);
      }
      if (strips > 1) EncodeInt(e, iait, p.T - stript);
      EncodeIAID(e, iaid, p.I->Id, codeLen);
      // The flag exists only in regions that allow refinement, so an instance may have Refine set
      // only when t.Refine is set too.
      if (t.Refine) EncodeInt(e, iari, p.I->Refine ? 1 : 0);
      if (p.I->Refine) {
        EncodeInt(e, iardw, p.I->RDW);
        EncodeInt(e, iardh, p.I->RDH);
        EncodeInt(e, iardx, p.I->RDX);
        EncodeInt(e, iardy, p.I->RDY);
        RefineOpts ro;
        ro.Template = t.RTemplate;
        // Half the size change, rounded down, plus the coded shift: RDW = -1 counts as -1, RDW = 1
        // as 0. MakeInstances must use the same formula, or Target no longer lines up with the
        // symbol.
        ro.DX = (p.I->RDW >> 1) + p.I->RDX;
        ro.DY = (p.I->RDH >> 1) + p.I->RDY;
        EncodeRefinement(e, grcx, p.I->Target, syms[static_cast<size_t>(p.I->Id)], ro);
      }
      curs = p.S + (t.Transposed ? p.H : p.W) - 1;
    }
    // Out-of-band in place of a distance ends the strip.
    EncodeInt(e, iads, 0, true);
  }
  const Bytes coded = e.Finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

// What a text region should look like, drawn directly.
inline Bitmap DrawText(const std::vector<Bitmap>& syms, const std::vector<Instance>& inst, int w,
                       int h, const TextOpts& t) {
  Bitmap out(w, h);
  for (auto& p : out.P) p = static_cast<uint8_t>(t.DefPixel);
  // Drawn in list order rather than strip order, which gives the same picture because the result
  // of each operator does not depend on the order of the instances.
  for (const Instance& i : inst) {
    const Bitmap& b = i.Refine ? i.Target : syms[static_cast<size_t>(i.Id)];
    for (int y = 0; y < b.H; ++y)
      for (int x = 0; x < b.W; ++x) {
        const int tx = i.X + x, ty = i.Y + y;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        const int a = out.Get(tx, ty), s = b.Get(x, y);
        // White symbol pixels take part as well: operator 1 clears the pixel under them, and the
        // last case inverts it.
        const int v = t.CombOp == 0   ? (a | s)
                      : t.CombOp == 1 ? (a & s)
                      : t.CombOp == 2 ? (a ^ s)
                                      : 1 - (a ^ s);
        out.Set(tx, ty, v);
      }
  }
  return out;
}

inline std::vector<Instance> MakeInstances(const std::vector<Bitmap>& syms, int n, int w, int h,
                                           uint64_t seed, bool refine) {
  std::vector<Instance> inst;
  Rng r(seed);
  for (int i = 0; i < n; ++i) {
    Instance in;
    // syms must not be empty, since Range(0, -1) would divide by zero.
    in.Id = r.Range(0, static_cast<int>(syms.size()) - 1);
    // Positions from -4 to w - 4 let instances stick out on every side, which exercises clipping.
    in.X = r.Range(-4, w - 4);
    in.Y = r.Range(-4, h - 4);
    // About one in three is refined. Without refine no number is drawn here, so the same seed
    // gives other positions in the two modes.
    if (refine && (r.Next() % 3) == 0) {
      in.Refine = true;
      const Bitmap& s = syms[static_cast<size_t>(in.Id)];
      in.RDW = r.Range(-1, 2);
      in.RDH = r.Range(-1, 2);
      in.RDX = r.Range(-1, 1);
      in.RDY = r.Range(-1, 1);
      in.Target = Bitmap(s.W + in.RDW, s.H + in.RDH);
      const int dx = (in.RDW >> 1) + in.RDX, dy = (in.RDH >> 1) + in.RDY;
      // Target starts as the symbol moved by the offset, with 0 where it has no pixels; the extra
      // black pixel afterwards gives the refinement something to change.
      for (int y = 0; y < in.Target.H; ++y)
        for (int x = 0; x < in.Target.W; ++x) in.Target.Set(x, y, s.Get(x - dx, y - dy));
      in.Target.Set(r.Range(0, in.Target.W - 1), r.Range(0, in.Target.H - 1), 1);
    }
    inst.push_back(in);
  }
  return inst;
}

// Huffman coded dictionary (uncompressed collective bitmaps) and text region with the
// standard tables.
inline Bytes SymbolDictHuffman(const std::vector<Bitmap>& syms) {
  Bytes d;
  Put16(d, 1);  // SDHUFF, tables B.4, B.2, B.1, B.1
  Put32(d, static_cast<uint32_t>(syms.size()));
  Put32(d, static_cast<uint32_t>(syms.size()));
  BitWriter w;
  int hc = 0;
  size_t i = 0;
  while (i < syms.size()) {
    const int h = syms[i].H;
    // Table 4 starts at 1, so heights must rise from class to class; a drop would abort.
    Std(4).Put(w, h - hc);
    hc = h;
    int symw = 0, total = 0;
    const size_t start = i;
    for (; i < syms.size() && syms[i].H == h; ++i) {
      // Table 2 starts at 0, so widths must not fall within a class. Sorting by height and then
      // width meets both rules.
      Std(2).Put(w, syms[i].W - symw);
      symw = syms[i].W;
      total += symw;
    }
    Std(2).PutOOB(w);
    Std(1).Put(w, 0);  // BMSIZE 0: uncompressed
    // The symbols of a class are stored side by side as one bitmap; a decoder cuts it up again by
    // the widths just written.
    Bitmap coll(total, h);
    int x = 0;
    for (size_t k = start; k < i; ++k) {
      for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < syms[k].W; ++xx) coll.Set(x + xx, yy, syms[k].Get(xx, yy));
      x += syms[k].W;
    }
    // Append pads the bits before the bitmap, and whole bytes go in, so the next class starts on a
    // byte boundary.
    w.Append(coll.Packed());
  }
  // Two export runs: none left out, then all exported.
  Std(1).Put(w, 0);
  Std(1).Put(w, static_cast<int64_t>(syms.size()));
  const Bytes coded = w.Take();
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

// Pattern dictionary and halftone region.
inline Bytes PatternDict(const std::vector<Bitmap>& pats, int tmpl) {
  // There must be at least one pattern, all of the size of the first, with sides that fit in one
  // byte.
  const int pw = pats[0].W, ph = pats[0].H;
  Bytes d;
  d.push_back(static_cast<uint8_t>(tmpl << 1));
  d.push_back(static_cast<uint8_t>(pw));
  d.push_back(static_cast<uint8_t>(ph));
  // The highest index is stored, not the count: 16 patterns give 15.
  Put32(d, static_cast<uint32_t>(pats.size() - 1));
  Bitmap coll(pw * static_cast<int>(pats.size()), ph);
  for (size_t i = 0; i < pats.size(); ++i)
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) coll.Set(static_cast<int>(i) * pw + x, y, pats[i].Get(x, y));
  GenericOpts o;
  o.Template = tmpl;
  // One pattern width to the left is the same pixel of the previous pattern. No positions are
  // written to the data: a decoder derives them from the pattern width and template, so they
  // cannot be chosen freely.
  o.ATX[0] = -pw;
  o.ATY[0] = 0;
  if (tmpl == 0) {
    o.ATX[1] = -3;
    o.ATY[1] = -1;
    o.ATX[2] = 2;
    o.ATY[2] = -2;
    o.ATX[3] = -2;
    o.ATY[3] = -2;
  }
  MQEncoder e;
  Contexts cx(65536);
  EncodeGeneric(e, cx, coll, o);
  const Bytes coded = e.Finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

struct HalftoneOpts {
  int Template = 0;
  int CombOp = 0;
  int DefPixel = 0;
  bool Skip = false;
  // Grid origin in 1/256 pixel; RX and RY, in the same unit, are the step from one cell to the
  // next.
  int64_t GX = 0, GY = 0;
  int RX = 0, RY = 0;
};

// AGray: the gray values; with skipping, the values of skipped cells become 0.
inline Bytes HalftoneRegion(std::vector<std::vector<int>>& gray, int numPats, int w, int h,
                            const HalftoneOpts& o, int pw = 4, int ph = 4) {
  // gray needs at least one row, and all rows the same length.
  const int gh = static_cast<int>(gray.size()), gw = static_cast<int>(gray[0].size());
  Bitmap skip(gw, gh);
  if (o.Skip)
    for (int mg = 0; mg < gh; ++mg)
      for (int ng = 0; ng < gw; ++ng) {
        // With RX = 1024 and the rest 0, cell 3 is at 3072 >> 8 = 12. The second axis is the first
        // turned by a right angle, hence the swapped RX and RY.
        const int64_t x = (o.GX + int64_t(mg) * o.RY + int64_t(ng) * o.RX) >> 8;
        const int64_t y = (o.GY + int64_t(mg) * o.RX - int64_t(ng) * o.RY) >> 8;
        // Only cells wholly outside the region are skipped, so pw and ph must equal the pattern
        // size of the dictionary.
        if (x + pw <= 0 || x >= w || y + ph <= 0 || y >= h) {
          skip.Set(ng, mg, 1);
          gray[static_cast<size_t>(mg)][static_cast<size_t>(ng)] = 0;
        }
      }
  Bytes d = RegionInfo(w, h, 0, 0, 0);
  // Template 1 with skipping and operator 2 gives 2 + 8 + 0x20 = 0x2A.
  d.push_back(static_cast<uint8_t>((o.Template << 1) | (o.Skip ? 8 : 0) | (o.CombOp << 4) |
                                   (o.DefPixel << 7)));
  Put32(d, static_cast<uint32_t>(gw));
  Put32(d, static_cast<uint32_t>(gh));
  Put32(d, static_cast<uint32_t>(static_cast<int32_t>(o.GX)));
  Put32(d, static_cast<uint32_t>(static_cast<int32_t>(o.GY)));
  Put16(d, static_cast<uint16_t>(o.RX));
  Put16(d, static_cast<uint16_t>(o.RY));
  // 16 patterns need 4 planes, a single one needs none. Gray values must be below numPats.
  const int bpp = CeilLog2(numPats);
  GenericOpts g;
  g.Template = o.Template;
  // Fixed positions that are not written to the data, so a decoder has to assume the same ones.
  g.ATX[0] = o.Template <= 1 ? 3 : 2;
  g.ATY[0] = -1;
  g.ATX[1] = -3;
  g.ATY[1] = -1;
  g.ATX[2] = 2;
  g.ATY[2] = -2;
  g.ATX[3] = -2;
  g.ATY[3] = -2;
  MQEncoder e;
  Contexts cx(65536);
  // Planes go from the highest bit down and share one encoder and one set of contexts.
  for (int j = bpp - 1; j >= 0; --j) {
    Bitmap plane(gw, gh);
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) {
        const int v = gray[static_cast<size_t>(y)][static_cast<size_t>(x)];
        // Gray coding: each bit is combined with the one above it, and the top plane stays as it
        // is. The value 5 (101) is sent as 1, 1, 1.
        plane.Set(x, y, ((v >> j) & 1) ^ (j + 1 < bpp ? (v >> (j + 1)) & 1 : 0));
      }
    EncodeGeneric(e, cx, plane, g, o.Skip ? &skip : nullptr);
  }
  const Bytes coded = e.Finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

}  // namespace jbig2test
