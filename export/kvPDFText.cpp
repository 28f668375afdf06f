// Text of the PDF writer: a text item's first line is shaped into runs (script, direction
// and font), each run written as a text object in a simple Windows-1252 font when its
// characters allow, else in a Unicode (Type 0) font of glyph identifiers; then the fonts
// themselves are written at the end of the document.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "export/kvPDFEngine.h"
#include "export/kvPDFHelpers.h"
#include "export/kvPDFRuns.h"
#include "export/kvTextUtils.h"
#include "platform/fonts/Shaping.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvexport {

namespace {

// Four upper-case hex digits of the low 16 bits, appended.
void AppendHex4(std::string& Out, uint32_t V) {
  static const char D[] = "0123456789ABCDEF";
  const char B[4] = {D[V >> 12 & 15], D[V >> 8 & 15], D[V >> 4 & 15], D[V & 15]};
  Out.append(B, 4);
}

// What the runs of a line depend on: the logical font (with the face name the item gives
// it), the paragraph direction and the text; written into K.
void ShapedLineKey(const TFontDesc& Desc, std::string_view ItemFontName, bool RTL,
                   const std::u16string& Line, std::string& K) {
  K.clear();
  K.reserve(Desc.Name.size() + ItemFontName.size() + Line.size() * 2 + 40);
  // The numbers as raw bytes, in one append: the key is only compared, never read.
  const int32_t Numbers[] = {Desc.Height,    Desc.Weight,  Desc.Italic,           Desc.Underline,
                             Desc.StrikeOut, Desc.CharSet, int32_t(Desc.Pitch), RTL};
  K += Desc.Name;
  K += '\0';
  K += ItemFontName;
  K += '\0';
  K.append(reinterpret_cast<const char*>(Numbers), sizeof Numbers);
  K.append(reinterpret_cast<const char*>(Line.data()), Line.size() * sizeof(char16_t));
}

// Whether the text has a mark that every link has: "www." (any case), the ":" of "://" and
// of a drive, or an "@". Most runs have none and are not searched further.
bool MayHoldLink(std::u16string_view T) {
  auto Lower = [](char16_t C) { return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C; };
  for (size_t I = 0; I < T.size(); ++I) {
    const char16_t C = T[I];
    if (C == u'@' || C == u':') return true;
    if (C == u'.' && I >= 3 && Lower(T[I - 1]) == u'w' && Lower(T[I - 2]) == u'w' &&
        Lower(T[I - 3]) == u'w')
      return true;
  }
  return false;
}

}  // namespace

std::string TkvCustomPDFEngine::Encode1252(const std::u16string& Text, bool& AllEncodable) const {
  std::string B = WideToMultiByte(1252, Text);
  AllEncodable = MultiByteToWide(1252, B) == Text && B.find('\0') == std::string::npos;
  for (unsigned char C : B)
    if (C < 32) AllEncodable = false;
  return B;
}

TkvPDFFont& TkvCustomPDFEngine::FindRunFont(const TFontInstancePtr& Font, const std::string& Name,
                                            bool Bold, bool Italic, TkvFontEncoding Encoding,
                                            bool IdentityH) {
  if (Encoding == feWinAnsi) IdentityH = true;
  for (auto& F : FFontTable)
    if (F->IsEqual(*Font->Face(), Bold, Italic, Encoding, IdentityH)) return *F;
  bool Excluded =
      std::any_of(FontEmbedExcludeList.begin(), FontEmbedExcludeList.end(),
                  [&](const std::string& E) { return strcasecmp(E.c_str(), Name.c_str()) == 0; });
  bool Subset = PDFPreferences.EmbedTrueTypeFonts == etfSubset && !Excluded;
  FFontTable.push_back(
      std::make_unique<TkvPDFFont>(Font, Name, Bold, Italic, NewObjNo(), Encoding, Subset));
  FFontTable.back()->SetIsIdentityH(IdentityH);
  return *FFontTable.back();
}

// The runs of a line in visual order: script, direction, font and glyphs of each, with the
// face that will be embedded for it.
std::vector<TkvRunToWrite> TkvCustomPDFEngine::ShapeLine(const std::u16string& Line,
                                                         const TFontDesc& Desc,
                                                         const std::string& ItemFontName,
                                                         bool RightToLeft,
                                                         const TFontInstancePtr& Primary) {
  bool Bold = Desc.IsBold(), Italic = Desc.Italic;
  std::vector<TkvRunToWrite> Runs;
  // The primary face's ascent, as its font object states it (see TkvPDFFont::Measure).
  const TFontFace& PrimaryFace = *Primary->Face();
  const double Upem = PrimaryFace.UnitsPerEm() ? PrimaryFace.UnitsPerEm() : 1000.0;
  const double Ascent = std::nearbyint(PrimaryFace.Metrics().Ascender * 1000.0 / Upem);
  auto Finish = [&](TkvRunToWrite& R, const TShapedRun& Shaped, std::u16string_view Text,
                    bool Complex) {
    R.Font = Shaped.Font;
    R.Ascent = Ascent;
    R.FontName = R.Font->Face() == Primary->Face() ? ItemFontName : R.Font->Face()->FamilyName();
    bool Encodable = false;
    std::string Codes = Encode1252(std::u16string(Text), Encodable);
    // A simple font is a TrueType program; a CFF face is always written as a Unicode font.
    R.Plain = Encodable && !Complex && !R.RTL && HasTrueTypeOutlines(*R.Font->Face());
    if (R.Plain) R.Codes = Codes;
    R.Glyphs = Shaped.Glyphs;
    R.Clusters = Shaped.Clusters;
  };
  // The runs come with the faces that show them (the font's own, or fallback faces, a run
  // cut into pieces where no one face shows it all); those are the faces that measured the
  // text. A face that cannot be embedded (neither TrueType nor CFF outlines) gives way to
  // Arial.
  AnalyzeText(Line, Desc, RightToLeft, [&](std::u16string_view RunText, const TAnalyzedRun& A) {
    TkvRunToWrite R;
    R.Start = A.Item.Start;
    R.End = A.Item.End;
    R.RTL = A.Item.IsRTL();
    if (!A.Shaped.Font) return;
    if (CanEmbedOutlines(*A.Shaped.Font->Face())) {
      Finish(R, A.Shaped, RunText, A.Item.IsComplex);
    } else {
      auto Arial = TFontInstance::Get(TFontDesc::Make("Arial", Desc.PointSize(), Bold, Italic));
      Finish(R, ShapeItem(Arial, Line, A.Item), RunText, A.Item.IsComplex);
    }
    Runs.push_back(std::move(R));
  });
  return Runs;
}

void TkvCustomPDFEngine::RenderTextItem(TkvTextItem& Item) {
  if (!(ItemsToRender & irText) || Item.Lines.empty()) return;
  double SavedX = Item.X;
  std::u16string Line = PrepareTextLine(Item, SavedX);
  // The item is drawn again on later pages (bands): its position stays as recorded.
  struct TRestore {
    TkvTextItem& I;
    double X;
    ~TRestore() { I.X = X; }
  } Restore{Item, SavedX};
  if (Line.empty()) return;
  TFontDesc Desc = Item.Font.Desc();
  Desc.Escapement = Desc.Orientation = 0;
  // An "@" face is the vertical form of the face after the "@": its CJK text is written
  // upright, one character below the other; the face itself is found by its own name.
  std::string_view ItemFontName = Item.Font.GetName();
  const bool Vertical = !ItemFontName.empty() && ItemFontName[0] == '@';
  if (Vertical) ItemFontName.remove_prefix(1);
  if (!Desc.Name.empty() && Desc.Name[0] == '@') Desc.Name.erase(0, 1);
  bool Bold = Desc.IsBold(), Italic = Desc.Italic;
  auto Primary = TFontInstance::Get(Desc);
  if (!FShapedLines) FShapedLines = std::make_unique<TkvShapedLineCache>();
  std::string& Key = FShapedLines->Key;
  ShapedLineKey(Desc, ItemFontName, Item.RightToLeft, Line, Key);
  auto Cached = FShapedLines->Lines.find(Key);
  if (Cached == FShapedLines->Lines.end()) {
    std::vector<TkvRunToWrite> Shaped =
        ShapeLine(Line, Desc, std::string(ItemFontName), Item.RightToLeft, Primary);
    size_t Size = Key.size() + 64;
    for (const auto& R : Shaped)
      Size += sizeof R + R.Codes.size() + R.Glyphs.size() * 6 + R.FontName.size();
    if (FShapedLines->Bytes + Size > TkvShapedLineCache::kMaxBytes) FShapedLines->Clear();
    FShapedLines->Bytes += Size;
    Cached = FShapedLines->Lines.emplace(Key, std::move(Shaped)).first;
  }
  const std::vector<TkvRunToWrite>& Runs = Cached->second;
  if (Runs.empty()) return;
  FRunTextX = Item.X;
  FRunTextY = Item.Y;
  const double Th = Item.HorizontalScale > 0 && std::isfinite(Item.HorizontalScale)
                        ? Item.HorizontalScale
                        : 1;
  auto PlainWidth = [&](const TkvRunToWrite& R) {
    TkvPDFFont& F = FindRunFont(R.Font, R.FontName, Bold, Italic, feWinAnsi);
    const double Em = R.Font->PixelSize() * Item.FontScale * Th;
    double W = 0;
    for (unsigned char C : R.Codes) W += F.FontInfo().FfiWidths[C - 32] * Em / 1000;
    return W;
  };
  // Text the engine placed itself was measured on the screen: a line of simple-font runs
  // gets the difference between that width and the font's widths spread over its
  // characters, so that it ends where the engine measured it to end.
  double Spacing = 0;
  const bool AllPlain =
      std::all_of(Runs.begin(), Runs.end(), [](const TkvRunToWrite& R) { return R.Plain; });
  if (AllPlain && !Item.IsFromMetafile && PDFPreferences.ApplyEmfCharSpacing && !Vertical &&
      Line.size() >= 2) {
    const double Measured = Primary->TextExtent(Line).cx * Item.FontScale * Th;
    double Natural = 0;
    for (const auto& R : Runs) Natural += PlainWidth(R);
    if (Measured > 0 && std::isfinite(Measured)) Spacing = (Measured - Natural) / double(Line.size() - 1);
  }
  if (Item.RightToLeft && !Item.IsFromMetafile) {
    double Total = 0;
    for (size_t I = 0; I < Runs.size(); ++I) {
      const TkvRunToWrite& R = Runs[I];
      if (R.Plain) {
        Total += PlainWidth(R) + Spacing * (double(R.Codes.size()) - (I + 1 == Runs.size() ? 1 : 0));
      } else {
        TkvPDFFont& F = FindRunFont(R.Font, R.FontName, Bold, Italic, feCID);
        const double Em = R.Font->PixelSize() * Item.FontScale;
        for (uint16_t G : R.Glyphs) Total += F.GlyphWidth1000(G) * Em / 1000;
      }
    }
    FRunTextX -= Total;
  }
  for (size_t I = 0; I < Runs.size(); ++I)
    WriteRun(Item, Line, Runs[I], I + 1 == Runs.size(), Spacing, Vertical);
}

namespace {

// A face's underline and strike-out, as shares of the em up from the base line.
struct TLineMetrics {
  bool Known = false;
  double UnderlinePosition = 0, UnderlineSize = 0, StrikePosition = 0, StrikeSize = 0;
};

// The line metrics of a run's face, read once a face at an em of a thousand pixels: at
// the run's own size they are whole pixels, a good part of a point off.
const TLineMetrics& LineMetricsOf(const TFontInstance& Font) {
  static std::mutex Lock;
  // Keyed by the face itself (held, so that its address names no other face later).
  static std::map<std::tuple<TFontFacePtr, bool, bool>, TLineMetrics> Known;
  const std::lock_guard<std::mutex> Hold(Lock);
  const auto Key = std::make_tuple(Font.Face(), Font.SyntheticBold(), Font.SyntheticItalic());
  auto [It, New] = Known.try_emplace(Key);
  if (!New || !Font.Face()) return It->second;
  TFontDesc Big = Font.Desc();
  Big.Height = -1000;
  const auto At1000 =
      TFontInstance::ForFace(Font.Face(), Big, Font.SyntheticBold(), Font.SyntheticItalic());
  TOutlineTextMetric OTM;
  const double Em = At1000 ? At1000->PixelSize() : 0;
  if (Em <= 0 || !At1000->GetOutlineTextMetric(OTM)) return It->second;
  TLineMetrics& M = It->second;
  M.Known = true;
  M.UnderlinePosition = OTM.otmsUnderscorePosition / Em;
  M.UnderlineSize = OTM.otmsUnderscoreSize / Em;
  // Through the middle of the small letters, where the face gives their height; at its
  // strike-out position otherwise.
  M.StrikePosition =
      (OTM.otmsXHeight > 0 ? OTM.otmsXHeight / 2.0 : double(OTM.otmsStrikeoutPosition)) / Em;
  M.StrikeSize = OTM.otmsStrikeoutSize / Em;
  return M;
}

}  // namespace

void TkvCustomPDFEngine::WriteRun(TkvTextItem& Item, const std::u16string& Line,
                                  const TkvRunToWrite& Run, bool LastRun, double Spacing,
                                  bool Vertical) {
  const TFontStyles Style = Item.Font.GetStyle();
  const bool Bold = Style & fsBold, Italic = Style & fsItalic;
  // CJK text of an "@" face stands upright, each character below the one before (vertical
  // glyph positioning), turned a quarter against the line; other text of the line lies
  // along it as the face draws it. Runs are cut by script, so kana, CJK punctuation and
  // full-width forms start runs of their own: they stand upright like the ideographs.
  auto IsCJK = [](char16_t C) {
    return (C >= 0x3000 && C <= 0x30FF) || (C >= 0x3400 && C <= 0x4DBF) ||
           (C >= 0x4E00 && C <= 0x9FFF) || (C >= 0xF900 && C <= 0xFAFF) ||
           (C >= 0xFF00 && C <= 0xFFEF);
  };
  const bool Upright = Vertical && !Run.Plain && Run.Start < Run.End &&
                       size_t(Run.Start) < Line.size() && IsCJK(Line[size_t(Run.Start)]);
  TkvPDFFont& F = FindRunFont(Run.Font, Run.FontName, Bold, Italic,
                              Run.Plain ? feWinAnsi : feCID, !Upright);
  int32_t FontIndex = 0;
  for (size_t I = 0; I < FFontTable.size(); ++I)
    if (FFontTable[I].get() == &F) FontIndex = static_cast<int32_t>(I);
  // The em in device units: the run font's, at the item's exact size.
  const double Scale = Item.FontScale;
  double EmPx = Run.Font->PixelSize() * Scale;
  double Unit = XToPoints(1);           // device unit in content units
  double Size = EmPx * Unit;            // Tf size
  double A = DegreesToRadians(Item.RotationAngle);
  // Glyphs stretched across (Tz), and the side of the base line their tops are on.
  const double Th = Item.HorizontalScale > 0 && std::isfinite(Item.HorizontalScale)
                        ? Item.HorizontalScale
                        : 1;
  const double Up = Item.Mirrored ? -1 : 1;
  // The text matrix's angle: a quarter turn more for upright vertical text.
  const int32_t TextAngle = Item.RotationAngle + (Upright ? 90 : 0);
  const double TA = DegreesToRadians(TextAngle);
  const bool Turned = TextAngle % 360 != 0 || Item.Mirrored;
  // Vertical glyphs advance a whole em each: recorded horizontal advances do not apply.
  bool Adjust = PDFPreferences.ApplyEmfCharSpacing && Item.IsFromMetafile &&
                Item.CharSpaceArray.size() == Line.size() && !Run.RTL && !Upright;
  // One face and character set keep their own advances (see TkvPDFWriterOptions).
  if (WriterOptions.TJExceptionForOneFace && Item.Font.GetCharset() == 161 &&
      Item.Font.GetName() == "Arial Unicode MS")
    Adjust = false;
  // The text and its width in device units.
  std::string& T = FShapedLines->Show;
  T.clear();
  double Width = 0;
  if (Run.Plain) {
    F.AddUsedCharacters(Run.Codes);
    auto FontAdvance = [&](unsigned char C) {
      return F.FontInfo().FfiWidths[C - 32] * EmPx * Th / 1000;
    };
    if (Adjust) {
      // Each character is its own string, so a tab in it is escaped from column 0.
      T.reserve(Run.Codes.size() * 13 + 8);
      T += '[';
      for (size_t I = 0; I < Run.Codes.size(); ++I) {
        if (I > 0) {
          double Prev = Item.CharSpaceArray[Run.Start + I - 1];
          AppendNumber(T, (FontAdvance(Run.Codes[I - 1]) - Prev) / (EmPx * Th) * 1000);
        }
        T += '(';
        AppendEscapedPDFLiteral(T, std::string_view(&Run.Codes[I], 1));
        T += ')';
      }
      T += "] TJ";
      for (int32_t I = Run.Start; I < Run.End; ++I) Width += Item.CharSpaceArray[I];
    } else {
      T += '(';
      AppendEscapedPDFLiteral(T, Run.Codes);
      T += ") Tj";
      for (unsigned char C : Run.Codes) Width += FontAdvance(C);
    }
  } else {
    // A cluster's characters are shared out over its glyphs in drawing order, so that
    // the glyphs read back, one after the other, as the cluster's text (a vowel sign
    // drawn before its consonant reads as the consonant, the consonant as the sign).
    size_t N = Run.Glyphs.size();
    std::vector<int32_t> Starts(Run.Clusters.begin(), Run.Clusters.end());
    Starts.resize(N, Run.End);
    // Glyphs of each cluster in reading order (left to right, or right to left in a
    // right-to-left run): the glyphs in reading order, kept in that order within a
    // cluster, sorted by the cluster's start.
    std::vector<uint32_t> Reading(N);
    for (size_t V = 0; V < N; ++V) Reading[V] = static_cast<uint32_t>(Run.RTL ? N - 1 - V : V);
    auto ByStart = [&](uint32_t A, uint32_t B) { return Starts[A] < Starts[B]; };
    if (!std::is_sorted(Reading.begin(), Reading.end(), ByStart))
      std::stable_sort(Reading.begin(), Reading.end(), ByStart);
    // The clusters' starts in order; a cluster ends where the next one starts.
    std::vector<int32_t> Sorted;
    Sorted.reserve(N);
    for (uint32_t K : Reading)
      if (Sorted.empty() || Sorted.back() != Starts[K]) Sorted.push_back(Starts[K]);
    auto ClusterEnd = [&](int32_t S) {
      auto It = std::upper_bound(Sorted.begin(), Sorted.end(), S);
      return It == Sorted.end() ? Run.End : *It;
    };
    std::vector<TkvPDFFont::TGlyphText> Chars(N);
    for (size_t From = 0; From < N;) {
      const int32_t S = Starts[Reading[From]];
      size_t To = From + 1;
      while (To < N && Starts[Reading[To]] == S) ++To;
      const int32_t E = std::min<int32_t>(ClusterEnd(S), static_cast<int32_t>(Line.size()));
      if (S >= 0 && S < E) {
        const size_t M = To - From, C = size_t(E - S);
        for (size_t I = 0; I < M; ++I) {
          const size_t A = I * C / M, B = I + 1 == M ? C : (I + 1) * C / M;
          Chars[Reading[From + I]] = {S + int32_t(A), int32_t(B - A)};
        }
      }
      From = To;
    }
    std::vector<uint16_t> Cids = F.AddUsedGlyphs(Run.Glyphs, Line, Chars);
    if (Adjust) {
      // One adjustment per cluster: the font's advance of the cluster against the
      // advances the metafile recorded for its characters.
      T += '[';
      double ClusterFont = 0, ClusterRecorded = 0;
      for (size_t K = 0; K < N; ++K) {
        bool NewCluster = K > 0 && Starts[K] != Starts[K - 1];
        if (NewCluster) {
          AppendNumber(T, (ClusterFont - ClusterRecorded) / (EmPx * Th) * 1000);
          Width += ClusterRecorded;
          ClusterFont = ClusterRecorded = 0;
        }
        if (K == 0 || NewCluster)
          for (int32_t C = Starts[K];
               C < ClusterEnd(Starts[K]) && C < static_cast<int32_t>(Line.size()); ++C)
            ClusterRecorded += Item.CharSpaceArray[C];
        ClusterFont += F.GlyphWidth1000(Run.Glyphs[K]) * EmPx * Th / 1000;
        T += '<';
        AppendHex4(T, Cids[K]);
        T += '>';
      }
      Width += ClusterRecorded;
      T += "] TJ";
    } else {
      T += '<';
      for (size_t K = 0; K < N; ++K) {
        AppendHex4(T, Cids[K]);
        Width += Upright ? EmPx : F.GlyphWidth1000(Run.Glyphs[K]) * EmPx * Th / 1000;
      }
      T += "> Tj";
    }
  }
  if (Run.Plain && Spacing != 0)
    Width += Spacing * (double(Run.Codes.size()) - (LastRun ? 1 : 0));
  double X0 = XToPoints(FRunTextX), Y0 = YToPoints(FCurrentPage, FRunTextY);
  // The base line lies the font size below the item's top, or the ascent of the item's
  // font for a writer that places text that way (the top is that font's: a run drawn by a
  // fallback face of other metrics stays on the line's base line).
  const double Drop = WriterOptions.TextOriginFromAscent ? Size * Run.Ascent / 1000.0 : Size;
  double OX = X0 + Up * Drop * std::sin(A), OY = Y0 - Up * Drop * std::cos(A);
  if (Upright) {
    // Vertical glyphs hang from the current point, centred on it: the point lies half the
    // em across the line from its top edge, where the line's middle is.
    OX = X0 + Up * Size / 2 * std::sin(A);
    OY = Y0 - Up * Size / 2 * std::cos(A);
  }
  // Written straight into the page's content.
  std::string& Out = FContentStream;
  Out += "\r\n";
  // Background of the run.
  if (Item.Brush.GetStyle() != bsClear &&
      (ColorToRGB(Item.Brush.GetColor()) & 0xFFFFFF) != 0xFFFFFF) {
    double H = Run.Font->TextMetric().tmHeight * Scale * Unit, W = Width * Unit;
    double TRX = X0 + W * std::cos(A), TRY = Y0 + W * std::sin(A);
    double BLX = X0 + Up * H * std::sin(A), BLY = Y0 - Up * H * std::cos(A);
    double BRX = TRX + Up * H * std::sin(A), BRY = TRY - Up * H * std::cos(A);
    std::string P = Fmt(BLX) + " " + Fmt(BLY) + " m " + Fmt(BRX) + " " + Fmt(BRY) + " l " +
                    Fmt(TRX) + " " + Fmt(TRY) + " l " + Fmt(X0) + " " + Fmt(Y0) + " l h";
    if (Item.Brush.GetStyle() == bsSolid) {
      Out += "\r\nq\r\n" + GetCSForFill(ColorToPDFRGBText(Item.Brush.GetColor())) + " " + P +
             " f\r\nQ";
    } else {
      Out += "\r\nq\r\n/CSP cs " + ColorToPDFRGBText(Item.Brush.GetColor()) + " /" +
             GetHatchPatternName(Item.Brush.GetStyle()) + " scn n " + P + " f\r\nQ";
    }
  }
  Out += "\r\n q ";
  if (Item.IsClipRect) {
    const TkvRect& C = Item.ClipRect;
    Out += PX(C.Left) + " " + PY(C.Bottom) + " " + Fmt((C.Right - C.Left) * Unit) + " " +
           Fmt((C.Bottom - C.Top) * Unit * InputYRes / InputXRes) + " re W n\r\n";
  }
  static const char* Modes[] = {"0 Tr", "1 Tr", "2 Tr", "3 Tr"};
  std::string Effects = Modes[Item.TextEffects.TextRenderMode];
  if (Item.TextEffects.TextRise == trSuperscript) Effects += " " + Fmt(Size / 2) + " Ts";
  if (Item.TextEffects.TextRise == trSubscript) Effects += " " + Fmt(-Size / 2) + " Ts";
  // Mirrored glyphs lie on the page in the reverse of their reading order; the run's
  // characters say what they read as.
  if (Item.Mirrored && Run.End > Run.Start && size_t(Run.End) <= Line.size())
    Out += "/Span <</ActualText <" +
           EncodeTextString(Line.substr(Run.Start, Run.End - Run.Start)) + ">>> BDC\r\n";
  Out += "BT\r\n";
  Out += Effects;
  Out += "\r\n";
  // Under PDF/A the colour goes through the output intent's colour space.
  Out += GetCSForFill(ColorToPDFRGBText(Item.Font.GetColor()));
  Out += "\r\n/F";
  Out += std::to_string(FontIndex);
  Out += ' ';
  AppendNumber(Out, Size);
  Out += " Tf\r\n";
  if (Th != 1) {
    AppendNumber(Out, Th * 100);
    Out += " Tz\r\n";
  }
  if (Item.TextEffects.Opacity <= 99) Out += AddOpacityState("", Item.TextEffects.Opacity) + "\r\n";
  if (Run.Plain && Spacing != 0) {
    // The character spacing of the line (word spacing stays none).
    Out += " 0 Tw\r\n";
    AppendNumber(Out, Spacing * Unit / Th);
    Out += " Tc\r\n";
  }
  if (Turned) {
    Out += Fmt(std::cos(TA)) + " " + Fmt(std::sin(TA)) + " " + Fmt(-Up * std::sin(TA)) + " " +
           Fmt(Up * std::cos(TA)) + " " + Fmt(OX) + " " + Fmt(OY) + " Tm \r\n" + T + "\r\nET" +
           (Item.Mirrored ? " EMC" : "") + " Q \r\n";
  } else {
    AppendNumber(Out, OX);
    Out += ' ';
    AppendNumber(Out, OY);
    Out += " Td ";
    Out += T;
    Out += "\r\nET Q \r\n";
  }
  // Underline and strike-out along the run.
  bool Decorated = false;
  const TLineMetrics* Lines =
      (Style & TFontStyles(fsUnderline)) || (Style & TFontStyles(fsStrikeOut))
          ? &LineMetricsOf(*Run.Font)
          : nullptr;
  for (TFontStyles D : {TFontStyles(fsUnderline), TFontStyles(fsStrikeOut)}) {
    if (!(Style & D)) continue;
    double Thick = EmPx / 14, Pos = D == fsUnderline ? -EmPx / 8 : EmPx * 0.3;
    if (Lines && Lines->Known) {
      if (D == fsUnderline) {
        Thick = std::max(Scale, Lines->UnderlineSize * EmPx);
        // Between an eighth and a sixth of the em below the base line: the metric
        // substitutes of common fonts put their underline on the glyphs' feet (the sans
        // and serif faces) or twice as deep as the face they stand for (the monospaced).
        Pos = std::clamp(Lines->UnderlinePosition * EmPx, -EmPx / 6, -EmPx / 8);
      } else {
        Thick = std::max(Scale, Lines->StrikeSize * EmPx);
        Pos = Lines->StrikePosition * EmPx;
      }
    }
    // Pos counts up from the base line, in device units; the base line lies where the
    // text's origin was put above (upright glyphs keep the em below the line's top).
    const double Down = (Upright ? Size : Drop) - Pos * Unit;
    double SX = X0 + Up * Down * std::sin(A), SY = Y0 - Up * Down * std::cos(A);
    double W = Width * Unit;
    Out += "\r\nq\r\n" + GetCSForStroke(ColorToPDFRGBText(Item.Font.GetColor())) + " " +
           Fmt(Thick * Unit) + " w " + Fmt(SX) + " " + Fmt(SY) + " m " + Fmt(SX + W * std::cos(A)) +
           " " + Fmt(SY + W * std::sin(A)) + " l S\r\nQ";
    Decorated = true;
  }
  if (Decorated) Out += "\r\n";
  if (Preferences.ActiveHyperLinks && !Upright && Item.RotationAngle % 360 == 0 && !Item.Mirrored) {
    double H = Run.Font->TextMetric().tmHeight * Scale * Unit;
    WriteLinks(Item, Run, X0, Y0, Y0 - H);
  }
  if (FInsertClipDepth > 0) {
    Append(CloseOwnClips());
    for (; FInsertClipDepth > 0; --FInsertClipDepth) Append(" Q \r\n");
  }
  FRunTextX += std::cos(A) * Width;
  FRunTextY -= std::sin(A) * Width;
}

// Link annotations over the web addresses, e-mail addresses and file paths of a run.
void TkvCustomPDFEngine::WriteLinks(const TkvTextItem& Item, const TkvRunToWrite& Run, double X1,
                                    double TopPt, double BottomPt) {
  // Rectangles in the page's own units (past the size limit a unit is more than a point).
  const double Unit = PageUnit(FCurrentPage);
  const std::u16string& Line = Item.Lines[0];
  if (Run.Start < 0 || Run.End <= Run.Start || size_t(Run.Start) >= Line.size()) return;
  if (!MayHoldLink(std::u16string_view(Line).substr(size_t(Run.Start), size_t(Run.End - Run.Start))))
    return;
  std::u16string Text = Line.substr(Run.Start, Run.End - Run.Start);
  auto Measure = [&](const std::u16string& S) {
    return XToPoints(Run.Font->TextExtent(S).cx * Item.FontScale);
  };
  // A trailing line break is not part of the text searched.
  if (Text.size() >= 2 && Text.compare(Text.size() - 2, 2, u"\r\n") == 0)
    Text.resize(Text.size() - 2);
  size_t Pos = 0;
  while (Pos < Text.size()) {
    std::u16string Link;
    FindLinkInText(Text, Pos, Link);
    if (Link.empty()) break;
    const size_t Start = Pos, End = Pos + Link.size();
    const TkvLinkKind Kind = LinkKindOf(Link);
    double L = X1 + Measure(Text.substr(0, Start));
    double R = L + Measure(Link);
    int32_t No = NewObjNo();
    FAnnots += " " + ObjRef(No);
    std::string Action;
    std::string Bytes = WideToMultiByte(1252, Link);
    if (Kind == lkMail) {
      Action = "/S/URI /URI<" + BytesToHexText("mailto:" + Bytes) + ">\r\n";
    } else if (Kind == lkPath) {
      std::string P = Bytes;
      size_t D = P.find(":\\");
      if (D != std::string::npos) P.replace(D, 2, "/");
      std::replace(P.begin(), P.end(), '\\', '/');
      if (P.find('/') != std::string::npos && P.find("..") == std::string::npos) P = "/" + P;
      Action = "/Type /Action/S /Launch/F (" + EscapePDFLiteral(P) + ") /NewWindow true";
    } else {
      Action = "/S/URI /URI<" + BytesToHexText(Bytes) + ">\r\n";
    }
    // PDF/A wants every annotation printable.
    WriteObject(std::string("/Type/Annot/Border [0 0 0]/H/I/Subtype/Link") +
                    (IsPDFA(PDFVersion) ? "/F 4" : "/F 0") + "/C [0 0 0]/Rect [" + Fmt(L / Unit) +
                    " " + Fmt(BottomPt / Unit) + " " + Fmt(R / Unit) + " " + Fmt(TopPt / Unit) +
                    "]\r\n/A\r\n<<\r\n" + Action + ">>\r\n",
                No, true);
    Pos = End;
  }
}

// The fonts, at the end of the document: for a Unicode font its Type 0 dictionary, the
// CID font, the descriptor, the ToUnicode map and the program; for a simple font its
// dictionary, the descriptor and the program.
void TkvCustomPDFEngine::WriteFonts() {
  for (size_t I = 0; I < FFontTable.size(); ++I) {
    TkvPDFFont& F = *FFontTable[I];
    const TkvPDFFontInfo& Info = F.FontInfo();
    bool Excluded = std::any_of(
        FontEmbedExcludeList.begin(), FontEmbedExcludeList.end(),
        [&](const std::string& E) { return strcasecmp(E.c_str(), F.Name().c_str()) == 0; });
    bool Embed =
        PDFPreferences.EmbedTrueTypeFonts != etfNone && !Excluded && Info.FfiType == ftTrueType;
    // A face with CFF outlines goes in as the subset of its used glyphs, whatever the
    // embedding asked for: whole, a CJK face is megabytes, and without it the glyphs of a
    // script no standard font has are not shown at all.
    std::vector<uint8_t> CffProgram;
    if (F.IsCff() && F.FontEncoding() == feCID) {
      CffProgram = F.GetFontFile3Subset();
      Embed = !CffProgram.empty();
    }
    std::string Name = EscapeName(F.BaseFont());
    int32_t FileNo = 0;
    if (F.FontEncoding() == feCID) {
      int32_t U = NewObjNo(), D = NewObjNo();
      std::string Type0 = "/Type/Font/Subtype/Type0/Name/F" + std::to_string(I) + "/BaseFont/" +
                          F.SubsetPrefix() + Name +
                          (F.IsIdentityH() ? "/Encoding/Identity-H" : "/Encoding/Identity-V") +
                          "/ToUnicode " + ObjRef(U) + "/DescendantFonts [" + ObjRef(D) + "]\r\n";
      WriteObject(Type0, Info.FfiFontObjRef, true);
      int32_t N = NewObjNo();
      std::string Map = F.GetCIDToGIDMap();
      int32_t MapNo = Map.empty() ? 0 : NewObjNo();
      std::string CID = F.GetCIDFontDictionary(ObjRef(N), "<" + BytesToHexText("Adobe") + ">",
                                               "<" + BytesToHexText("Identity") + ">");
      size_t BF = CID.find("/BaseFont/");
      size_t BFEnd = CID.find("/FontDescriptor");
      CID.replace(BF, BFEnd - BF, "/BaseFont/" + F.SubsetPrefix() + Name);
      if (MapNo) CID += "/CIDToGIDMap " + ObjRef(MapNo);
      WriteObject("<<" + CID + ">>", D, true);
      if (Embed) FileNo = NewObjNo();
      std::string Desc = F.GetFontDescriptor(FileNo ? ObjRef(FileNo) : "");
      size_t FN = Desc.find("/FontName/"), FNEnd = Desc.find("/Flags");
      Desc.replace(FN, FNEnd - FN, "/FontName/" + F.SubsetPrefix() + Name);
      WriteObject(Desc, N, true);
      WriteStreamObject("", F.GetCMap(), U, true);
      if (MapNo) WriteStreamObject("", Map, MapNo, true);
    } else {
      int32_t M = NewObjNo();
      // The used codes map back to their characters, so that copied text is right even
      // where a reader ignores the encoding of an embedded subset.
      const std::string ToUnicode = F.GetSimpleCMap();
      const int32_t U = ToUnicode.empty() ? 0 : NewObjNo();
      std::string Widths;
      for (double W : Info.FfiWidths) Widths += FloatToTextGeneral(W) + " ";
      if (!Widths.empty()) Widths.pop_back();
      bool Prefix = PDFPreferences.EmbedTrueTypeFonts == etfSubset && !Excluded;
      WriteObject("/Type /Font/Subtype /TrueType/Name /F" + std::to_string(I) + "/BaseFont /" +
                      (Prefix ? F.SubsetTag() : "") + Name +
                      " /Encoding /WinAnsiEncoding/FirstChar 32/LastChar 255/Widths [" + Widths +
                      "]/FontDescriptor " + ObjRef(M) + (U ? "/ToUnicode " + ObjRef(U) : "") +
                      "\r\n",
                  Info.FfiFontObjRef, true);
      if (U) WriteStreamObject("", ToUnicode, U, true);
      char Box[96];
      std::snprintf(Box, sizeof Box, "/FontBBox[%d %d %d %d]", Info.BBoxLeft, Info.BBoxBottom,
                    Info.BBoxRight, Info.BBoxTop);
      int32_t Angle = F.Italic() && Info.FfiItalicAngle == 0 ? -12 : Info.FfiItalicAngle;
      std::string Desc =
          "/Type /FontDescriptor/FontName /" + std::string(Prefix ? F.SubsetTag() : "") + Name +
          " /Flags " + std::to_string(Info.FfiFlags) + Box + "/Ascent " +
          FloatToTextGeneral(Info.FfiAscent) + "/Descent " + FloatToTextGeneral(Info.FfiDescent) +
          "/CapHeight " + FloatToTextGeneral(Info.FfiCapHeight) + "/AvgWidth " +
          std::to_string(Info.FfiAvgWidth) + "/MaxWidth " + std::to_string(Info.FfiMaxWidth) +
          "/MissingWidth " + std::to_string(Info.FfiMaxWidth) + "/StemH " +
          std::to_string(Info.FfiStemV) + "/StemV " + std::to_string(Info.FfiStemV) +
          "/FontWeight " + std::to_string(Info.FfiFontWeight) + "/ItalicAngle " +
          std::to_string(Angle);
      if (Embed) {
        FileNo = NewObjNo();
        Desc += "/FontFile2 " + ObjRef(FileNo);
      }
      WriteObject(Desc + "\r\n", M, true);
    }
    if (FileNo && !CffProgram.empty()) {
      WriteStreamObject("/Subtype/CIDFontType0C",
                        std::string(CffProgram.begin(), CffProgram.end()), FileNo, true);
    } else if (FileNo) {
      std::vector<uint8_t> Program = PDFPreferences.EmbedTrueTypeFonts == etfFull || !F.Subset()
                                         ? F.GetFontFile2()
                                         : F.GetFontFile2Subset();
      WriteStreamObject("/Length1 " + std::to_string(Program.size()),
                        std::string(Program.begin(), Program.end()), FileNo, true);
    }
  }
}

}  // namespace vellumo::kvexport
