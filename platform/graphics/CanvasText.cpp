// Text on the canvas: fonts from the platform font layer, glyph outlines filled with cairo.
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/fonts/Fonts.h"
#include "platform/fonts/Shaping.h"
#include "platform/graphics/CanvasPainter.h"

namespace vellumo {

namespace {

bool SameDesc(const TFontDesc& A, const TFontDesc& B) {
  return A.Name == B.Name && A.Height == B.Height && A.Weight == B.Weight && A.Italic == B.Italic &&
         A.Underline == B.Underline && A.StrikeOut == B.StrikeOut && A.CharSet == B.CharSet && A.Pitch == B.Pitch &&
         A.Escapement == B.Escapement && A.Orientation == B.Orientation && A.Width == B.Width;
}

// Glyph outlines, cached per font instance and glyph. The cache keeps the instances it
// holds outlines of alive, so that a key is never reused by another instance.
class TGlyphCache {
 public:
  // Shared, so that an outline stays valid while the cache is emptied by another thread.
  std::shared_ptr<const TGlyphOutline> Get(const TFontInstancePtr& Font, uint32_t Glyph) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto Key = std::make_pair(Font.get(), Glyph);
    auto It = FOutlines.find(Key);
    if (It != FOutlines.end()) return It->second;
    if (FOutlines.size() >= kMaxGlyphs) {
      FOutlines.clear();
      FFonts.clear();
    }
    auto O = std::make_shared<TGlyphOutline>();
    if (!Font->GlyphOutline(Glyph, *O)) O->Commands.clear();
    FFonts[Font.get()] = Font;
    return FOutlines[Key] = O;
  }

 private:
  static constexpr size_t kMaxGlyphs = 20000;
  std::mutex FMutex;
  std::map<std::pair<const TFontInstance*, uint32_t>, std::shared_ptr<TGlyphOutline>> FOutlines;
  std::map<const TFontInstance*, TFontInstancePtr> FFonts;
};

TGlyphCache& GlyphCache() {
  static TGlyphCache Cache;
  return Cache;
}

// The code point at Text[I] and the number of code units it takes (1 or 2).
char32_t CodePointAt(const char16_t* Text, int32_t Count, int32_t I, int32_t& Units) {
  char16_t C = Text[I];
  Units = 1;
  if (C >= 0xD800 && C < 0xDC00 && I + 1 < Count && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
    Units = 2;
    return 0x10000 + ((char32_t(C) - 0xD800) << 10) + (char32_t(Text[I + 1]) - 0xDC00);
  }
  return C;
}

// Whether a text needs more than the font's own glyphs one by one: a character its face
// lacks (drawn by a fallback face), or a script that joins or reorders its letters
// (shaped). Latin text, the common case, is answered from the first 256 code points alone.
bool NeedsFallbackOrShaping(const TFontInstance& Font, const char16_t* Text, int32_t Count) {
  bool Wide = false;
  for (int32_t I = 0; I < Count;) {
    int32_t Units;
    const char32_t C = CodePointAt(Text, Count, I, Units);
    I += Units;
    if (C < 0x100) continue;
    Wide = true;
    if (C == 0x200B || C == 0x200C || C == 0x200D || C == 0xFEFF || C == 0x2028 || C == 0x2029)
      continue;
    if (Font.GlyphIndex(C) == 0) return true;
  }
  return Wide && IsComplexText(std::u16string_view(Text, size_t(Count)));
}

// Advances of texts with characters past Latin-1, per face, font description and text
// (without the canvas's character extra). Such a text needs the face's coverage checked and
// often the font fallback and shaping, and a document measures the same words and lines
// again and again (for each line a word may end, then again on its page); Latin-1 text is
// measured directly, from the face's table of those widths. An entry keeps its face
// alive, so that a face's address names it while the entry lives. Bounded by the bytes
// held: past the bound the cache starts again.
class TAdvanceCache {
 public:
  struct TAdvances {
    std::vector<int32_t> Adv;
    bool Shaped = false;  // measured from the fallback's and shaper's runs
  };

  static std::string Key(const TFontInstance& Font, std::u16string_view Text) {
    const TFontDesc& D = Font.Desc();
    std::string K;
    K.reserve(D.Name.size() + 64 + Text.size() * 2);
    const uintptr_t Face = reinterpret_cast<uintptr_t>(Font.Face().get());
    K.append(reinterpret_cast<const char*>(&Face), sizeof Face);
    const int32_t Fields[] = {D.Height,      D.Weight,       int32_t(D.Italic),
                              int32_t(D.Underline), int32_t(D.StrikeOut), int32_t(D.CharSet),
                              int32_t(D.Pitch),     D.Escapement,   D.Orientation,
                              D.Width,       int32_t(Font.SyntheticBold()),
                              int32_t(Font.SyntheticItalic())};
    K.append(reinterpret_cast<const char*>(Fields), sizeof Fields);
    K.append(D.Name);
    K.push_back('\0');
    K.append(reinterpret_cast<const char*>(Text.data()), Text.size() * sizeof(char16_t));
    return K;
  }

  bool Find(const std::string& Key, TAdvances& Out) {
    std::lock_guard<std::mutex> Lock(FMutex);
    auto It = FEntries.find(Key);
    if (It == FEntries.end()) return false;
    Out.Adv.assign(It->second.Adv.begin(), It->second.Adv.end());
    Out.Shaped = It->second.Shaped;
    return true;
  }

  void Keep(std::string Key, const TFontInstance& Font, const TAdvances& Entry) {
    const size_t Bytes = Key.size() + Entry.Adv.size() * sizeof(int32_t) + 96;
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FBytes + Bytes > kMaxBytes) {
      FEntries.clear();
      FFaces.clear();
      FBytes = 0;
    }
    if (FEntries.emplace(std::move(Key), Entry).second) {
      FBytes += Bytes;
      FFaces.emplace(Font.Face().get(), Font.Face());
    }
  }

 private:
  static constexpr size_t kMaxBytes = size_t(16) << 20;
  std::mutex FMutex;
  std::unordered_map<std::string, TAdvances> FEntries;
  std::unordered_map<const TFontFace*, TFontFacePtr> FFaces;
  size_t FBytes = 0;
};

TAdvanceCache& AdvanceCache() {
  static TAdvanceCache Cache;
  return Cache;
}

// Whether the first strong character of a text reads from right to left.
bool StartsRightToLeft(std::u16string_view Text) {
  for (char16_t Ch : Text) {
    if ((Ch >= 0x0590 && Ch <= 0x08FF) || (Ch >= 0xFB1D && Ch <= 0xFDFF) || (Ch >= 0xFE70 && Ch <= 0xFEFC))
      return true;
    if ((Ch >= u'A' && Ch <= u'Z') || (Ch >= u'a' && Ch <= u'z') || (Ch >= 0xC0 && Ch < 0x590) ||
        (Ch >= 0x0900 && Ch < 0xD800))
      return false;
  }
  return false;
}

// One glyph to draw: its font, glyph index and place from the start of the base line
// (along it and downwards across it, logical units).
struct TPlacedGlyph {
  const TFontInstancePtr* Font;
  uint32_t Glyph;
  double X, Y;
};

// Advances of a text the face shows one glyph per character: each character's width at
// its first code unit (0 at a trailing surrogate).
void PlainAdvances(const TFontInstance& Font, std::u16string_view Text, std::vector<int32_t>& Adv) {
  const int32_t Count = int32_t(Text.size());
  Adv.assign(Text.size(), 0);
  for (int32_t i = 0; i < Count;) {
    int32_t Units;
    char32_t C = CodePointAt(Text.data(), Count, i, Units);
    Adv[size_t(i)] = Font.CharWidth(C);
    i += Units;
  }
}

// Advances of a text that needs the font fallback or shaping. Characters the face lacks
// take the advances of the faces the font fallback draws them with, and scripts that join
// or reorder their letters the advances of their shaped glyphs: the same runs the drawing
// and the PDF writer use (AnalyzeText), so that measured text is as wide as drawn text.
// Text no face shows keeps the face's advances.
void ShapedAdvances(const TFontInstance& Font, std::u16string_view View, std::vector<int32_t>& Adv) {
  const int32_t Count = int32_t(View.size());
  const char16_t* Text = View.data();
  Adv.assign(View.size(), 0);
  std::vector<int64_t> Adv64(size_t(Count), 0);
  for (int32_t i = 0; i < Count;) {
    int32_t Units;
    char32_t C = CodePointAt(Text, Count, i, Units);
    Adv64[size_t(i)] = int64_t(Font.CharWidth(C)) * 64;
    i += Units;
  }
  AnalyzeText(View, Font.Desc(), StartsRightToLeft(View), [&](std::u16string_view, const TAnalyzedRun& R) {
    const TShapedRun& S = R.Shaped;
    if (!S.Font || (!R.IsFontMapped && !R.Item.IsComplex && !R.Item.IsRTL())) return;
    for (int32_t U = std::max(0, S.Start); U < std::min(S.End, Count); ++U) Adv64[size_t(U)] = 0;
    const size_t Glyphs = std::min(S.Clusters.size(), S.Advances64.size());
    for (size_t G = 0; G < Glyphs; ++G)
      if (S.Clusters[G] >= 0 && S.Clusters[G] < Count) Adv64[size_t(S.Clusters[G])] += S.Advances64[G];
  });
  // Rounded at the ends, so that the whole text is as wide as its exact advances.
  int64_t X64 = 0, Prev = 0;
  for (int32_t i = 0; i < Count; ++i) {
    X64 += Adv64[size_t(i)];
    const int64_t End = (X64 + 32) >> 6;
    Adv[size_t(i)] = int32_t(std::clamp<int64_t>(End - Prev, INT32_MIN, INT32_MAX));
    Prev = End;
  }
}

}  // namespace

TFontDesc TFont::Desc() const {
  TFontDesc D;
  D.Name = FName;
  D.Height = FHeight;
  D.Weight = (FStyle & fsBold) ? FW_BOLD : FW_NORMAL;
  D.Italic = FStyle & fsItalic;
  D.Underline = FStyle & fsUnderline;
  D.StrikeOut = FStyle & fsStrikeOut;
  D.CharSet = FCharset;
  D.Pitch = FPitch;
  D.Escapement = FOrientation;
  D.Orientation = FOrientation;
  D.Width = FWidth;
  return D;
}

std::shared_ptr<TFontInstance> TCanvas::FontInstance() {
  TFontDesc D = FState.Font.Desc();
  if (!FFontInstance || !SameDesc(D, FFontDesc)) {
    FFontInstance = TFontInstance::Get(D);
    FFontDesc = D;
  }
  return FFontInstance;
}

void TCanvas::CharAdvances(const TFontInstance& Font, const char16_t* Text, int32_t Count, std::vector<int32_t>& Adv) {
  const std::u16string_view View(Text, size_t(std::max(0, Count)));
  bool Wide = false;
  for (char16_t C : View)
    if (C >= 0x100) {
      Wide = true;
      break;
    }
  TAdvanceCache::TAdvances Measured;
  std::string Key;
  if (Wide) Key = TAdvanceCache::Key(Font, View);
  if (!Wide || !AdvanceCache().Find(Key, Measured)) {
    Measured.Shaped = Wide && NeedsFallbackOrShaping(Font, Text, Count);
    if (Measured.Shaped)
      ShapedAdvances(Font, View, Measured.Adv);
    else
      PlainAdvances(Font, View, Measured.Adv);
    if (Wide) AdvanceCache().Keep(std::move(Key), Font, Measured);
  }
  Adv = std::move(Measured.Adv);
  if (FState.CharExtra == 0) return;
  // The character extra goes to every character: to the first code unit of each (a plain
  // text's trailing surrogates have no advance of their own), or to every code unit but
  // trailing surrogates after the first of a shaped text.
  for (int32_t i = 0; i < Count;) {
    int32_t Units = 1;
    if (Measured.Shaped) {
      if (i == 0 || !(Text[i] >= 0xDC00 && Text[i] < 0xE000)) Adv[size_t(i)] += FState.CharExtra;
    } else {
      CodePointAt(Text, Count, i, Units);
      Adv[size_t(i)] += FState.CharExtra;
    }
    i += Units;
  }
}

TSize TCanvas::TextExtent(const std::u16string& Text) {
  TSize S;
  GetTextExtentExPoint(Text.data(), int32_t(Text.size()), -1, nullptr, nullptr, S);
  return S;
}

bool TCanvas::GetTextExtentExPoint(const char16_t* Text, int32_t Count, int32_t MaxExtent, int32_t* Fit, int32_t* Dx,
                                   TSize& Size) {
  if (Count < 0 || (Count > 0 && !Text)) return false;
  TFontInstancePtr F = FontInstance();
  std::vector<int32_t> Adv;
  CharAdvances(*F, Text, Count, Adv);
  int64_t X = 0;
  int32_t Fitting = 0;
  bool StillFits = true;
  for (int32_t i = 0; i < Count; ++i) {
    X += Adv[size_t(i)];
    int32_t XI = int32_t(std::clamp<int64_t>(X, INT32_MIN, INT32_MAX));
    if (Dx) Dx[i] = XI;
    if (StillFits && (MaxExtent < 0 || X <= MaxExtent))
      Fitting = i + 1;
    else
      StillFits = false;
  }
  if (Fit) *Fit = Fitting;
  Size = TSize{int32_t(std::clamp<int64_t>(X, INT32_MIN, INT32_MAX)), F->TextMetric().tmHeight};
  return true;
}

bool TCanvas::GetTextMetrics(TTextMetric& Metric) {
  Metric = FontInstance()->TextMetric();
  return true;
}

uint32_t TCanvas::GetOutlineTextMetrics(TOutlineTextMetric& Metric) {
  return FontInstance()->GetOutlineTextMetric(Metric) ? uint32_t(sizeof(TOutlineTextMetric)) : 0;
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::u16string& Text) {
  // As the visual canvas does: the background is the brush colour unless the brush is clear.
  int32_t OldMode = FState.BkMode;
  TColor OldColor = FState.BkColor;
  FState.BkMode = FState.Brush.GetStyle() == bsClear ? TRANSPARENT : OPAQUE;
  FState.BkColor = FState.Brush.GetColor();
  ExtTextOut(X, Y, 0, nullptr, Text.data(), int32_t(Text.size()), nullptr);
  FState.BkMode = OldMode;
  FState.BkColor = OldColor;
}

void TCanvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::u16string& Text) {
  uint32_t Options = ETO_CLIPPED;
  int32_t OldMode = FState.BkMode;
  TColor OldColor = FState.BkColor;
  if (FState.Brush.GetStyle() != bsClear) Options |= ETO_OPAQUE;
  FState.BkMode = FState.Brush.GetStyle() == bsClear ? TRANSPARENT : OPAQUE;
  FState.BkColor = FState.Brush.GetColor();
  ExtTextOut(X, Y, Options, &Rect, Text.data(), int32_t(Text.size()), nullptr);
  FState.BkMode = OldMode;
  FState.BkColor = OldColor;
}

bool TCanvas::ExtTextOut(int32_t X, int32_t Y, uint32_t Options, const TRect* Rect, const char16_t* Text,
                         int32_t Count, const int32_t* Dx) {
  if (Count < 0 || (Count > 0 && !Text)) return false;
  TFontInstancePtr F = FontInstance();
  const TTextMetric& TM = F->TextMetric();

  // Glyphs and their advances.
  std::vector<uint32_t> Glyphs;
  std::vector<int32_t> Adv;
  Glyphs.reserve(size_t(Count));
  Adv.reserve(size_t(Count));
  // Text that needs the font fallback or shaping: glyphs from the runs the fallback gives
  // (each in the face that shows it, shaped), placed in visual order, each run spread over
  // the advances of its characters.
  std::vector<TFontInstancePtr> RunFonts;
  std::vector<TPlacedGlyph> Placed;
  if (!(Options & ETO_GLYPH_INDEX) && NeedsFallbackOrShaping(*F, Text, Count)) {
    std::vector<int32_t> UnitAdv;
    if (!Dx) CharAdvances(*F, Text, Count, UnitAdv);
    for (int32_t i = 0; i < Count; ++i) Adv.push_back(Dx ? Dx[i] : UnitAdv[size_t(i)]);
    const std::u16string_view View(Text, size_t(Count));
    std::vector<TShapedRun> Runs;
    AnalyzeText(View, F->Desc(), StartsRightToLeft(View),
                [&](std::u16string_view, const TAnalyzedRun& R) { Runs.push_back(R.Shaped); });
    RunFonts.reserve(Runs.size());
    double Pen = 0;
    for (const TShapedRun& S : Runs) {
      int64_t Room = 0;
      for (int32_t U = std::max(0, S.Start); U < std::min(S.End, Count); ++U) Room += Adv[size_t(U)];
      int64_t Shaped64 = 0;
      for (int32_t A : S.Advances64) Shaped64 += A;
      const double Scale = Shaped64 > 0 ? double(Room) * 64 / double(Shaped64) : 1;
      RunFonts.push_back(S.Font);
      double X = Pen;
      for (size_t G = 0; G < S.Glyphs.size() && G < S.Advances64.size(); ++G) {
        const double XOff = G < S.XOffsets64.size() ? S.XOffsets64[G] / 64.0 : 0;
        const double YOff = G < S.YOffsets64.size() ? S.YOffsets64[G] / 64.0 : 0;
        Placed.push_back({nullptr, S.Glyphs[G], X + XOff, -YOff});
        X += S.Advances64[G] / 64.0 * Scale;
      }
      Pen += double(Room);
    }
    // The fonts are in place now: the glyphs point at them.
    size_t K = 0;
    for (size_t Run = 0; Run < Runs.size(); ++Run)
      for (size_t G = 0; G < Runs[Run].Glyphs.size() && G < Runs[Run].Advances64.size(); ++G)
        Placed[K++].Font = &RunFonts[Run];
  } else if (Options & ETO_GLYPH_INDEX) {
    for (int32_t i = 0; i < Count; ++i) {
      Glyphs.push_back(Text[i]);
      Adv.push_back(Dx ? Dx[i] : F->GlyphWidth(Text[i]) + FState.CharExtra);
    }
  } else {
    std::vector<int32_t> CharAdv;
    if (!Dx) CharAdvances(*F, Text, Count, CharAdv);
    for (int32_t i = 0; i < Count;) {
      int32_t Units;
      char32_t C = CodePointAt(Text, Count, i, Units);
      Glyphs.push_back(F->GlyphIndex(C));
      int32_t A = 0;
      for (int32_t k = 0; k < Units; ++k) A += Dx ? Dx[i + k] : CharAdv[size_t(i + k)];
      Adv.push_back(A);
      i += Units;
    }
  }
  if (Placed.empty()) {
    double X = 0;
    for (size_t g = 0; g < Glyphs.size(); ++g) {
      Placed.push_back({&F, Glyphs[g], X, 0});
      X += Adv[g];
    }
  }
  int64_t Width = 0;
  for (int32_t A : Adv) Width += A;

  // The base line: its direction from the escapement, its start from the alignment.
  double Angle = FState.Font.GetOrientation() / 10.0 * kPi / 180.0;
  double UX = std::cos(Angle), UY = -std::sin(Angle);  // along the base line
  double VX = -UY, VY = UX;                           // downwards across it
  uint32_t Align = FState.TextAlign;
  double OX = X, OY = Y;
  if (Align & TA_UPDATECP) OX = FState.PenPos.X, OY = FState.PenPos.Y;
  double Shift = 0;
  if ((Align & TA_CENTER) == TA_CENTER)
    Shift = -double(Width) / 2;
  else if ((Align & TA_CENTER) == TA_RIGHT)
    Shift = -double(Width);
  double Down = 0;  // from the reference point to the base line
  if ((Align & TA_BASELINE) == TA_BASELINE)
    Down = 0;
  else if (Align & TA_BOTTOM)
    Down = -TM.tmDescent;
  else
    Down = TM.tmAscent;
  double BX = OX + UX * Shift + VX * Down, BY = OY + UY * Shift + VY * Down;
  if (Align & TA_UPDATECP) {
    double EX = OX + UX * (Shift + double(Width)), EY = OY + UY * (Shift + double(Width));
    if ((Align & TA_CENTER) == TA_CENTER) EX = OX, EY = OY;
    if ((Align & TA_CENTER) == TA_RIGHT) EX = OX + UX * Shift, EY = OY + UY * Shift;
    FState.PenPos = TPoint{int32_t(std::lround(EX)), int32_t(std::lround(EY))};
  }

  auto ToDevice = [this](double LX, double LY, double& DX, double& DY) {
    DX = FM[0] * LX + FM[2] * LY + FM[4];
    DY = FM[1] * LX + FM[3] * LY + FM[5];
  };

  // Walks the glyph outlines in device space: each contour a move, lines and cubic curves
  // (quadratic ones raised to cubic), and a close after the last contour of every glyph.
  auto WalkOutlines = [&](auto&& MoveTo, auto&& LineTo, auto&& CurveTo, auto&& Close) {
    for (const TPlacedGlyph& P : Placed) {
      std::shared_ptr<const TGlyphOutline> O = GlyphCache().Get(*P.Font, P.Glyph);
      const double PX = BX + UX * P.X + VX * P.Y, PY = BY + UY * P.X + VY * P.Y;
      auto Pt = [&](double GX, double GY, double& DX, double& DY) {
        ToDevice(PX + UX * GX + VX * GY, PY + UY * GX + VY * GY, DX, DY);
      };
      double CurX = 0, CurY = 0, A, B, Cc, D, E, Fv;
      for (const TOutlineCommand& C : O->Commands) {
        switch (C.Kind) {
          case 1:
            Close();
            Pt(C.X1, C.Y1, A, B);
            MoveTo(A, B);
            CurX = C.X1, CurY = C.Y1;
            break;
          case 2:
            Pt(C.X1, C.Y1, A, B);
            LineTo(A, B);
            CurX = C.X1, CurY = C.Y1;
            break;
          case 3: {
            double C1X = CurX + (C.X1 - CurX) * 2 / 3, C1Y = CurY + (C.Y1 - CurY) * 2 / 3;
            double C2X = C.X2 + (C.X1 - C.X2) * 2 / 3, C2Y = C.Y2 + (C.Y1 - C.Y2) * 2 / 3;
            Pt(C1X, C1Y, A, B);
            Pt(C2X, C2Y, Cc, D);
            Pt(C.X2, C.Y2, E, Fv);
            CurveTo(A, B, Cc, D, E, Fv);
            CurX = C.X2, CurY = C.Y2;
            break;
          }
          case 4:
            Pt(C.X1, C.Y1, A, B);
            Pt(C.X2, C.Y2, Cc, D);
            Pt(C.X3, C.Y3, E, Fv);
            CurveTo(A, B, Cc, D, E, Fv);
            CurX = C.X3, CurY = C.Y3;
            break;
          default:
            break;
        }
      }
      Close();
    }
  };

  if (FPathOpen) {
    // Inside a path bracket the glyph outlines join the path.
    WalkOutlines(
        [this](double X, double Y) {
          FPath.push_back({0, X, Y});
        },
        [this](double X, double Y) {
          FPath.push_back({1, X, Y});
        },
        [this](double X1, double Y1, double X2, double Y2, double X3, double Y3) {
          FPath.push_back({2, X1, Y1});
          FPath.push_back({2, X2, Y2});
          FPath.push_back({2, X3, Y3});
        },
        [this] {
          if (!FPath.empty() && FPath.back().Kind != 3) FPath.push_back({3, 0, 0});
        });
    return true;
  }

  cairo_t* Cr = Context();
  auto Quad = [&](double LX, double LY, double W, double H) {
    // The box from (LX, LY) W along the base line and H across it, in device pixels.
    double DX, DY;
    cairo_new_path(Cr);
    ToDevice(LX, LY, DX, DY);
    cairo_move_to(Cr, DX, DY);
    ToDevice(LX + UX * W, LY + UY * W, DX, DY);
    cairo_line_to(Cr, DX, DY);
    ToDevice(LX + UX * W + VX * H, LY + UY * W + VY * H, DX, DY);
    cairo_line_to(Cr, DX, DY);
    ToDevice(LX + VX * H, LY + VY * H, DX, DY);
    cairo_line_to(Cr, DX, DY);
    cairo_close_path(Cr);
  };
  auto RectPath = [&](const TRect& R) {
    double DX, DY;
    cairo_new_path(Cr);
    double PX[4] = {double(R.Left), double(R.Right), double(R.Right), double(R.Left)};
    double PY[4] = {double(R.Top), double(R.Top), double(R.Bottom), double(R.Bottom)};
    for (int i = 0; i < 4; ++i) {
      ToDevice(PX[i], PY[i], DX, DY);
      if (i == 0)
        cairo_move_to(Cr, DX, DY);
      else
        cairo_line_to(Cr, DX, DY);
    }
    cairo_close_path(Cr);
  };
  double R, G, B;
  cairo_save(Cr);
  if (Rect && (Options & ETO_OPAQUE)) {
    RectPath(*Rect);
    ColorParts(FState.BkColor, R, G, B);
    cairo_set_source_rgb(Cr, R, G, B);
    cairo_fill(Cr);
  }
  if (Rect && (Options & ETO_CLIPPED)) {
    RectPath(*Rect);
    cairo_clip(Cr);
  }
  if (FState.BkMode == OPAQUE && Width > 0) {
    Quad(BX - VX * TM.tmAscent, BY - VY * TM.tmAscent, double(Width), TM.tmHeight);
    ColorParts(FState.BkColor, R, G, B);
    cairo_set_source_rgb(Cr, R, G, B);
    cairo_fill(Cr);
  }
  // Glyphs, smoothed as screen text is.
  cairo_new_path(Cr);
  WalkOutlines([Cr](double X, double Y) { cairo_move_to(Cr, X, Y); },
               [Cr](double X, double Y) { cairo_line_to(Cr, X, Y); },
               [Cr](double X1, double Y1, double X2, double Y2, double X3, double Y3) {
                 cairo_curve_to(Cr, X1, Y1, X2, Y2, X3, Y3);
               },
               [Cr] { cairo_close_path(Cr); });
  TColor TextColor = FState.Font.GetColor();
  ColorParts(TextColor, R, G, B);
  cairo_set_source_rgb(Cr, R, G, B);
  cairo_set_antialias(Cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_fill_rule(Cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(Cr);
  // Underline and strike-out lines.
  TFontStyles St = FState.Font.GetStyle();
  if ((St & (fsUnderline | fsStrikeOut)) && Width > 0) {
    TOutlineTextMetric OTM;
    bool HasOtm = F->GetOutlineTextMetric(OTM);
    cairo_set_antialias(Cr, CAIRO_ANTIALIAS_NONE);
    if (St & fsUnderline) {
      double Pos = HasOtm ? -OTM.otmsUnderscorePosition : std::max(1, TM.tmDescent / 2);
      double Size = HasOtm ? std::max(1, OTM.otmsUnderscoreSize) : 1;
      Quad(BX + VX * (Pos - Size / 2), BY + VY * (Pos - Size / 2), double(Width), Size);
      cairo_fill(Cr);
    }
    if (St & fsStrikeOut) {
      double Pos = HasOtm ? OTM.otmsStrikeoutPosition : TM.tmAscent / 3.0;
      double Size = HasOtm ? std::max<double>(1, OTM.otmsStrikeoutSize) : 1;
      Quad(BX - VX * (Pos + Size / 2), BY - VY * (Pos + Size / 2), double(Width), Size);
      cairo_fill(Cr);
    }
  }
  cairo_restore(Cr);
  return true;
}

}  // namespace vellumo
