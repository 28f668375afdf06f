#include "convert/readers/doc/kvDOCSprm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vellumo::kvconv {

namespace {

// Explicit-flag ordinal of a paragraph's page break before, the one the style resolution
// reads: the record states the break, on or off.
constexpr uint8_t kPageBreakBeforeStated = 2;

// Twips to 96-dpi pixels.
long double TwipsToPixels(int64_t V) { return (long double)(V)*96.0L / 1440.0L; }
int32_t FloorPixels(int64_t V) { return int32_t(std::floor(TwipsToPixels(V))); }
int32_t RoundPixels(int64_t V) { return int32_t(std::nearbyint(TwipsToPixels(V))); }
int64_t Signed16(uint64_t V) { return int64_t(int16_t(uint16_t(V))); }

// The operand's first Size bytes, or false when the operand is shorter.
bool Operand(TkvBinaryReader& R, const TkvPRL& Prl, int32_t Size, uint64_t& V) {
  if (Prl.OperandSize < Size) return false;
  R.Seek(0, Prl.Offset);
  V = R.GetDecimalValue(Size);
  return true;
}

// A toggle's new state: 0 off, 1 on, 0x80 the style's value, 0x81 its opposite.
bool Toggle(uint64_t Operand, bool StyleValue) {
  switch (Operand) {
    case 0:
      return false;
    case 0x80:
      return StyleValue;
    case 0x81:
      return !StyleValue;
    default:
      return true;
  }
}

void SetStyle(TkvRunProperties& Run, TkvFontStyle S, uint8_t Ordinal, bool On) {
  if (On)
    Run.FontStyle.Include(S);
  else
    Run.FontStyle.Exclude(S);
  Run.SetExplicitly(Ordinal);
}

// The lines a border of kind brcType is drawn with: the double rule and the thin-and-thick
// pairs are two lines, the others one (dotted and dashed kinds by their pen).
TkvBorderLines BorderLines(uint64_t Kind) {
  switch (Kind) {
    case 3:
      return blDouble;
    case 11:
      return blThinThickSmallGap;
    case 12:
      return blThickThinSmallGap;
    case 14:
      return blThinThickMediumGap;
    case 15:
      return blThickThinMediumGap;
    case 17:
      return blThinThickLargeGap;
    case 18:
      return blThickThinLargeGap;
    default:
      return blSingle;
  }
}

// A paragraph border side from its modifier: the eight-byte form (colour by red, green
// and blue; sprmPBrcTop and after, ispmd 78 to 82) or the four-byte form Word 97 writes
// (colour by index; sprmPBrcTop80 and after, ispmd 36 to 40). A border of kind none (0) or
// nil (0xFF) states that the side has no line.
void ReadBorder(TkvParaBorder& PB, int32_t Ispmd, TkvBinaryReader& R, const TkvPRL& Prl) {
  const bool Long = Ispmd >= 78;
  if (Prl.OperandSize < (Long ? 8 : 4)) return;
  R.Seek(0, Prl.Offset);
  auto B = std::make_unique<TkvBorder>();
  if (Long) {
    B->Color.Red = uint8_t(R.GetDecimalValue(1));
    B->Color.Green = uint8_t(R.GetDecimalValue(1));
    B->Color.Blue = uint8_t(R.GetDecimalValue(1));
    R.Seek(1, 1);
  }
  // Line widths are eighths of a point; the model's whole points are rounded up, as the
  // other readers do (a half-point rule is the most common and must not vanish).
  const uint64_t Width = R.GetDecimalValue(1), Kind = R.GetDecimalValue(1);
  if (!Long) B->Color = IcoToRgb(int32_t(R.GetDecimalValue(1)));
  B->BorderWidth = int32_t(std::ceil(double(Width) / 8.0));
  switch (Kind) {
    case 6:
      B->PenStyle = dsDot;
      break;
    case 7:
      B->PenStyle = dsDash;
      break;
    case 8:
      B->PenStyle = dsDashDot;
      break;
    case 9:
      B->PenStyle = dsDashDotDot;
      break;
    default:
      B->PenStyle = dsSolid;
  }
  B->Lines = BorderLines(Kind);
  const uint64_t Last = R.GetDecimalValue(1);
  B->space = int32_t(Last & 0x1F);
  B->Shadow = (Last & 0x20) != 0;
  const int32_t Side = Ispmd - (Long ? 78 : 36);
  auto& Slot = Side == 0   ? PB.Top
               : Side == 1 ? PB.Left
               : Side == 2 ? PB.Bottom
               : Side == 3 ? PB.Right
                           : PB.Between;
  // Stated as no line, the side keeps a border of negative width: it takes away the side
  // an earlier record (the paragraph's style) gives and is never drawn.
  if (Kind == 0 || Kind == 0xFF) B->BorderWidth = -1;
  Slot = std::move(B);
}

// A length of a frame in pixels, kept within a page's reach as the other readers keep it.
int32_t FrameLength(uint64_t V) { return std::clamp(RoundPixels(Signed16(V)), -20000, 20000); }

// The frame modifiers: a paragraph that carries one stands in a frame of its own, with the
// frame properties a w:framePr gives. A frame anchors to the margins down the page and to
// the column across it until sprmPPc says otherwise (the paragraph record's defaults).
void ApplyFrameSprm(TkvParagraphProperties& P, TkvBinaryReader& R, const TkvPRL& Prl) {
  const int32_t Size = Prl.Ispmd == 27 || Prl.Ispmd == 35 ? 1 : 2;
  uint64_t V = 0;
  if (!Operand(R, Prl, Size, V)) return;
  if (!P.Frame) {
    P.Frame = std::make_unique<TkvParagraphFrame>();
    P.Frame->VAnchor = TkvParagraphFrame::faMargin;
  }
  TkvParagraphFrame& F = *P.Frame;
  // The wrap and the distance from the text alone set no frame (see ParseParagraphProperties).
  if (Prl.Ispmd != 35 && Prl.Ispmd != 47 && (Prl.Ispmd != 44 || (V & 7) != 0))
    DocSpecific(P).FramePlaced = true;
  switch (Prl.Ispmd) {
    case 27: {
      // Vertical code in bits 4-5 (margin, page, text; 3 keeps it), horizontal in bits
      // 6-7 (column, margin, page; 3 keeps it).
      static const TkvParagraphFrame::TAnchor Vert[] = {
          TkvParagraphFrame::faMargin, TkvParagraphFrame::faPage, TkvParagraphFrame::faText};
      static const TkvParagraphFrame::TAnchor Horz[] = {
          TkvParagraphFrame::faText, TkvParagraphFrame::faMargin, TkvParagraphFrame::faPage};
      if (((V >> 4) & 3) < 3) F.VAnchor = Vert[(V >> 4) & 3];
      if (((V >> 6) & 3) < 3) F.HAnchor = Horz[(V >> 6) & 3];
      break;
    }
    case 24:
      // A position from the anchor's left, or an alignment: -4 centre, -8 right, -12
      // inside, -16 outside.
      switch (Signed16(V)) {
        case -4:
          F.XAlign = TkvParagraphFrame::fxCenter;
          break;
        case -8:
          F.XAlign = TkvParagraphFrame::fxRight;
          break;
        case -12:
          F.XAlign = TkvParagraphFrame::fxInside;
          break;
        case -16:
          F.XAlign = TkvParagraphFrame::fxOutside;
          break;
        default:
          F.XAlign = TkvParagraphFrame::fxNone;
          F.X = FrameLength(V);
      }
      break;
    case 25:
      // A position from the anchor's top, or an alignment: -4 top, -8 centre, -12
      // bottom, -16 inside, -20 outside.
      switch (Signed16(V)) {
        case -4:
          F.YAlign = TkvParagraphFrame::fyTop;
          break;
        case -8:
          F.YAlign = TkvParagraphFrame::fyCenter;
          break;
        case -12:
          F.YAlign = TkvParagraphFrame::fyBottom;
          break;
        case -16:
          F.YAlign = TkvParagraphFrame::fyInside;
          break;
        case -20:
          F.YAlign = TkvParagraphFrame::fyOutside;
          break;
        default:
          F.YAlign = TkvParagraphFrame::fyNone;
          F.Y = FrameLength(V);
      }
      break;
    case 26:
      F.Width = std::max(FrameLength(V), 0);  // 0: as wide as its text
      break;
    case 35:
      // Auto, not beside, around, none, tight, through; any other value is auto.
      F.Wrap = V <= 5 ? TkvParagraphFrame::TWrap(V) : TkvParagraphFrame::fwAuto;
      break;
    case 44:
      // A drop cap: its kind in bits 0-2 (1 in the text, 2 in the margin), the lines it
      // spans in bits 3-7.
      F.DropCap = (V & 7) == 1 || (V & 7) == 2;
      F.InMargin = (V & 7) == 2;
      F.Lines = std::clamp(int32_t((V >> 3) & 0x1F), 1, 10);
      break;
    case 47:
      F.HSpace = std::max(FrameLength(V), 0);
      break;
  }
}

}  // namespace

std::unique_ptr<TkvDocItem> TkvDocSpecificProperties::Clone() const {
  auto R = std::make_unique<TkvDocSpecificProperties>();
  Assign(*this, *R);
  return R;
}

void TkvDocSpecificProperties::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvDocItem::Assign(ASource, ADest);
  const auto* S = dynamic_cast<const TkvDocSpecificProperties*>(&ASource);
  auto* D = dynamic_cast<TkvDocSpecificProperties*>(&ADest);
  if (!S || !D) return;
  D->LocationOffset = S->LocationOffset;
  D->IsBinaryData = S->IsBinaryData;
  D->IsSpecial = S->IsSpecial;
  D->IsSymbol = S->IsSymbol;
  D->IsParaInTable = S->IsParaInTable;
  D->LastParaOfCell = S->LastParaOfCell;
  D->LastParaOfRow = S->LastParaOfRow;
  D->IsEmbeddedObject = S->IsEmbeddedObject;
  D->SymbolFontIndex = S->SymbolFontIndex;
  D->TableNestedLevel = S->TableNestedLevel;
  D->SymbolChar = S->SymbolChar;
  D->PhysicalJc = S->PhysicalJc;
  D->IsDeleted = S->IsDeleted;
  D->SmallCaps = S->SmallCaps;
  D->FramePlaced = S->FramePlaced;
}

namespace {

// The record in an AdditionalInfo slot, made when the slot holds none.
TkvDocSpecificProperties& SpecificIn(std::unique_ptr<TkvDocItem>& Slot) {
  auto* D = dynamic_cast<TkvDocSpecificProperties*>(Slot.get());
  if (!D) {
    Slot = std::make_unique<TkvDocSpecificProperties>();
    D = static_cast<TkvDocSpecificProperties*>(Slot.get());
  }
  return *D;
}

}  // namespace

bool DocShading(TkvRGBColor Fore, bool ForeAuto, TkvRGBColor Back, bool BackAuto, uint32_t Ipat,
                TkvRGBColor& Out) {
  // The share of the foreground in tenths of a percent: clear, solid, then 5 % to 90 %.
  static const int32_t Share[] = {0, 1000, 50, 100, 200, 250, 300, 400, 500, 600, 700, 750, 800, 900};
  return MixShading(Fore, ForeAuto, Back, BackAuto, Ipat < 14 ? Share[Ipat] : 0, Out);
}

TkvDocSpecificProperties& DocSpecific(TkvRunProperties& Run) {
  return SpecificIn(Run.AdditionalInfo);
}

TkvDocSpecificProperties& DocSpecific(TkvParagraphProperties& P) {
  return SpecificIn(P.AdditionalInfo);
}

void ApplyParagraphSprm(TkvParagraphProperties& P, TkvBinaryReader& R, const TkvPRL& Prl,
                        const TkvDOCSprmContext& C, int32_t Depth) {
  uint64_t V = 0;
  switch (Prl.Ispmd) {
    case 3:
    case 97:
      if (Operand(R, Prl, 1, V)) {
        P.SetHAlignment(V == 1 ? haCenter : V == 2 ? haRight : V == 3 ? haJustify : haLeft);
        DocSpecific(P).PhysicalJc = Prl.Ispmd == 3 ? int8_t(V) : -1;
      }
      break;
    case 7:
      // sprmPFPageBreakBefore (0x2407): the paragraph starts a page. Word processors write
      // their page breaks before a paragraph this way; without it they were lost.
      // The operand is stated either way: 0 takes away the break a style gives.
      if (Operand(R, Prl, 1, V)) {
        P.PageBreakBefore = V != 0;
        P.ExplicitlySetParaProperties |= uint16_t(1u << kPageBreakBeforeStated);
      }
      break;
    case 65:
      // sprmPFBiDi (0x2441): the paragraph reads right to left.
      if (Operand(R, Prl, 1, V)) P.BiDi = V != 0 ? 1 : 0;
      break;
    case 10:
      if (Operand(R, Prl, 1, V)) {
        P.ExplicitlySetParaProperties |= 0x10;
        P.NumberLevel = int32_t(V);
      }
      break;
    case 11:
      if (Operand(R, Prl, 2, V)) {
        P.ExplicitlySetParaProperties |= 0x100;
        P.NumberID = int32_t(V);
      }
      break;
    case 13:    // sprmPChgTabsPapx (0xC60D)
    case 21: {  // sprmPChgTabs (0xC615)
      // Tab stops taken away (their positions in twips; sprmPChgTabs adds a tolerance for
      // each), then tab stops added: positions, then one descriptor byte each (kind in bits
      // 0-2, leader in bits 3-5). Every count is checked against the operand's size; the
      // 255-byte form of the operand is not read.
      if (Prl.OperandSize < 2 || Prl.OperandSize == 255) break;
      R.Seek(0, Prl.Offset);
      int64_t Left = Prl.OperandSize;
      auto Take = [&](int32_t Size, uint64_t& Out) {
        if (Left < Size) return false;
        Left -= Size;
        Out = R.GetDecimalValue(Size);
        return true;
      };
      uint64_t Del = 0, Add = 0, X = 0;
      if (!Take(1, Del) || Left < int64_t(Del) * (Prl.Ispmd == 21 ? 4 : 2)) break;
      std::vector<int32_t> Gone(size_t(Del), 0), Close(size_t(Del), 0);
      for (int32_t& G : Gone) G = Take(2, X) ? Signed16(X) : 0;
      if (Prl.Ispmd == 21)
        for (int32_t& T : Close) T = Take(2, X) ? Signed16(X) : 0;
      auto& Tabs = P.GetTabs();
      for (size_t I = 0; I < Gone.size(); ++I) {
        const int32_t From = FloorPixels(Gone[I] - std::abs(Close[I]));
        const int32_t To = FloorPixels(Gone[I] + std::abs(Close[I]));
        std::erase_if(Tabs, [&](const std::unique_ptr<TkvTab>& T) {
          return T->Position >= From && T->Position <= To;
        });
      }
      if (!Take(1, Add) || Left < int64_t(Add) * 3) break;
      std::vector<int32_t> At(size_t(Add), 0);
      for (int32_t& A : At) A = Take(2, X) ? Signed16(X) : 0;
      for (const int32_t A : At) {
        if (!Take(1, X)) break;
        auto T = std::make_unique<TkvTab>();
        T->Position = FloorPixels(A);
        static const TkvTabStopValue Kinds[8] = {tsvStart, tsvCenter, tsvEnd,   tsvDecimal,
                                                 tsvBar,   tsvStart,  tsvNum,   tsvStart};
        static const TkvTabStopChar Leaders[8] = {tscNone,  tscDot,       tscHyphen, tscUnderscore,
                                                  tscHeavy, tscMiddleDot, tscNone,   tscNone};
        T->TabStopValue = Kinds[X & 7];
        T->LeadingChar = Leaders[(X >> 3) & 7];
        Tabs.push_back(std::move(T));
      }
      break;
    }
    case 14:
    case 93:
      if (Operand(R, Prl, 2, V)) P.RightIndent = FloorPixels(Signed16(V));
      break;
    case 15:
    case 94:
      if (Operand(R, Prl, 2, V)) P.LeftIndent = FloorPixels(Signed16(V));
      break;
    case 17:
    case 96:
      if (Operand(R, Prl, 2, V)) P.FirstLineIndent = FloorPixels(Signed16(V));
      break;
    case 18: {
      if (Prl.OperandSize < 4) break;
      R.Seek(0, Prl.Offset);
      const uint64_t Line = R.GetDecimalValue(2), Mult = R.GetDecimalValue(2);
      if (Line >= 33856) {  // negative: exactly this height
        P.LineSpacing = int32_t(65536 - Line + 20);
        P.LineSpacingRule = srExact;
      } else if (Line <= 31680 && (Mult == 0 || Mult == 1)) {
        P.LineSpacingRule = Mult == 1 ? srAuto : srAtleast;
        P.LineSpacing = int32_t(Line);
      }
      break;
    }
    case 19:
      if (Operand(R, Prl, 2, V)) P.SpaceBefore = FloorPixels(Signed16(V));
      break;
    case 20:
      if (Operand(R, Prl, 2, V)) P.SpaceAfter = FloorPixels(Signed16(V));
      break;
    case 22:
      if (Operand(R, Prl, 1, V)) DocSpecific(P).IsParaInTable = V != 0;
      break;
    case 23:
    case 76:
      if (Operand(R, Prl, 1, V) && V) DocSpecific(P).LastParaOfRow = true;
      break;
    case 73:
      if (Operand(R, Prl, 4, V))
        DocSpecific(P).TableNestedLevel = int32_t(std::min<uint64_t>(V, 64));
      break;
    case 75:
      if (Operand(R, Prl, 1, V) && V) DocSpecific(P).LastParaOfCell = true;
      break;
    case 70:
    case 107: {
      // A large property block in the "Data" stream; one level deep only.
      if (C.DataStream.empty() || Depth > 0 || !Operand(R, Prl, 4, V)) break;
      TkvBinaryReader D(C.DataStream, "Data");
      D.Seek(0, int64_t(V));
      const int64_t Len = int64_t(D.GetDecimalValue(2));
      ParseParagraphProperties(P, GetPRLs(D, Len), D, C, Depth + 1);
      break;
    }
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 78:
    case 79:
    case 80:
    case 81:
    case 82:
      if (!P.ParaBorder) P.ParaBorder = std::make_unique<TkvParaBorder>();
      ReadBorder(*P.ParaBorder, Prl.Ispmd, R, Prl);
      break;
    case 24:  // sprmPDxaAbs (0x8418)
    case 25:  // sprmPDyaAbs (0x8419)
    case 26:  // sprmPDxaWidth (0x841A)
    case 27:  // sprmPPc (0x261B)
    case 35:  // sprmPWr (0x2423)
    case 44:  // sprmPDcs (0x442C)
    case 47:  // sprmPDxaFromText (0x842F)
      ApplyFrameSprm(P, R, Prl);
      break;
    case 45:
      // sprmPShd80: foreground and background colour indexes (five bits each, 0
      // automatic) and the pattern (six bits).
      if (Operand(R, Prl, 2, V)) {
        const uint32_t Fore = V & 0x1F, Back = (V >> 5) & 0x1F;
        P.ShadeApplied = DocShading(IcoToRgb(int32_t(Fore)), Fore == 0, IcoToRgb(int32_t(Back)),
                                    Back == 0, uint32_t(V >> 10), P.ShadingColor);
      }
      break;
    case 77:
      // sprmPShd: foreground and background colours (red, green, blue, 0xFF for automatic),
      // then the pattern.
      if (Prl.OperandSize >= 10) {
        R.Seek(0, Prl.Offset);
        TkvRGBColor Fore, Back;
        bool Auto[2];
        for (int K = 0; K < 2; ++K) {
          TkvRGBColor& C = K ? Back : Fore;
          C.Red = uint8_t(R.GetDecimalValue(1));
          C.Green = uint8_t(R.GetDecimalValue(1));
          C.Blue = uint8_t(R.GetDecimalValue(1));
          Auto[K] = R.GetDecimalValue(1) == 0xFF;
        }
        const uint32_t Ipat = uint32_t(R.GetDecimalValue(2));
        P.ShadeApplied = DocShading(Fore, Auto[0], Back, Auto[1], Ipat, P.ShadingColor);
      }
      break;
    default:
      break;
  }
}

void ApplyCharacterSprm(TkvRunProperties& Run, TkvBinaryReader& R, const TkvPRL& Prl,
                        const TkvDOCSprmContext& C) {
  const TkvRunProperties* S = C.StyleRun;
  uint64_t V = 0;
  switch (Prl.Ispmd) {
    case 0:
      // sprmCFRMarkDel (0x0800): a tracked deletion, left out as the document reads now.
      if (Prl.Sgc == 2 && Operand(R, Prl, 1, V)) DocSpecific(Run).IsDeleted = Toggle(V, false);
      break;
    case 2:
    case 24:
    case 60:
      if (Operand(R, Prl, 1, V)) Run.Hidden = Toggle(V, S && S->Hidden);
      break;
    case 3:
      if (Operand(R, Prl, 4, V)) DocSpecific(Run).LocationOffset = int64_t(V);
      break;
    case 6:
      if (Operand(R, Prl, 1, V)) DocSpecific(Run).IsBinaryData = V == 1;
      break;
    case 9:
      if (Prl.OperandSize >= 4) {
        R.Seek(0, Prl.Offset);
        auto& D = DocSpecific(Run);
        D.IsSymbol = true;
        D.SymbolFontIndex = int32_t(R.GetDecimalValue(2));
        D.SymbolChar = char16_t(R.GetDecimalValue(2));
      }
      break;
    case 10:
    case 86:
      if (Operand(R, Prl, 1, V)) DocSpecific(Run).IsEmbeddedObject = V != 0;
      break;
    case 12:
      if (Operand(R, Prl, 1, V)) {
        Run.IsHighLightColor = V != 0;  // 0: no highlight
        if (V) Run.SetHighLightColor(IcoToRgb(int32_t(V)));
      }
      break;
    case 48:
      if (Operand(R, Prl, 2, V)) Run.StyleID = std::to_string(V);
      break;
    case 53:
      if (Operand(R, Prl, 1, V))
        SetStyle(Run, fsBold, esvBold, Toggle(V, S && S->FontStyle.Contains(fsBold)));
      break;
    case 54:
      if (Operand(R, Prl, 1, V))
        SetStyle(Run, fsItalic, esvItalic, Toggle(V, S && S->FontStyle.Contains(fsItalic)));
      break;
    case 55:
      if (Operand(R, Prl, 1, V))
        SetStyle(Run, fsStrikeOut, esvStrikeOut,
                 Toggle(V, S && S->FontStyle.Contains(fsStrikeOut)));
      break;
    case 58:
      // sprmCFSmallCaps (0x083A): small letters shown as smaller capitals.
      if (Operand(R, Prl, 1, V)) {
        const auto* SD =
            S ? dynamic_cast<const TkvDocSpecificProperties*>(S->AdditionalInfo.get()) : nullptr;
        DocSpecific(Run).SmallCaps = Toggle(V, SD && SD->SmallCaps == 1) ? 1 : 0;
      }
      break;
    case 59:
      if (Operand(R, Prl, 1, V)) Run.Caps = Toggle(V, S && S->Caps);
      break;
    case 62:
      if (Operand(R, Prl, 1, V)) SetStyle(Run, fsUnderline, esvUnderline, V != 0);  // kind 0: none
      break;
    case 64:
      // sprmCDxaSpace (0x8840): twips added after every character (condensed below 0).
      if (Operand(R, Prl, 2, V)) {
        Run.WordSpace = RoundPixels(Signed16(V));
        Run.SetExplicitly(esvCharacterSpacing);
      }
      break;
    case 66:
      if (Operand(R, Prl, 1, V)) {
        Run.Brush->Color = IcoToRgb(int32_t(V));
        Run.SetExplicitly(esvTextColor);
      }
      break;
    case 67:  // half-points; the complex-script size (97) stays apart
      if (Operand(R, Prl, 2, V)) {
        // Word shows no text smaller than a point: a size of 0 or 1 half-point (a damaged
        // or careless file) would draw the text as nothing.
        Run.FontSize = std::max(1, int32_t(std::nearbyint(double(V) / 2.0)));
        Run.SetExplicitly(esvFontSize);
      }
      break;
    case 72:
      if (Operand(R, Prl, 1, V))
        Run.TextAlignment = V == 1 ? taSuperscript : V == 2 ? taSubscript : taBaseline;
      break;
    case 79:
      if (Operand(R, Prl, 2, V) && C.FontName)
        if (const std::string N = C.FontName(int32_t(V)); !N.empty()) Run.SetFontName(N);
      break;
    case 80:  // East Asian and other fonts: kept apart from the Latin font
      if (Operand(R, Prl, 2, V) && C.FontName) Run.EastAsia = C.FontName(int32_t(V));
      break;
    case 81:
      if (Operand(R, Prl, 2, V) && C.FontName) Run.CS = C.FontName(int32_t(V));
      break;
    case 83:  // sprmCFDStrike (0x2A53): two strike-out lines
      if (Operand(R, Prl, 1, V)) {
        Run.DoubleStrikeOut = Toggle(V, S && S->DoubleStrikeOut);
        Run.SetExplicitly(esvDoubleStrikeOut);
      }
      break;
    case 84:  // sprmCFImprint (0x0854): engraved
      if (Operand(R, Prl, 1, V)) {
        Run.Engrave = Toggle(V, S && S->Engrave);
        Run.SetExplicitly(esvEngrave);
      }
      break;
    case 85:
      if (Operand(R, Prl, 1, V)) DocSpecific(Run).IsSpecial = Toggle(V, false);
      break;
    case 88:  // sprmCFEmboss (0x0858): embossed
      if (Operand(R, Prl, 1, V)) {
        Run.Emboss = Toggle(V, S && S->Emboss);
        Run.SetExplicitly(esvEmboss);
      }
      break;
    case 112:
      if (Prl.OperandSize >= 3) {
        R.Seek(0, Prl.Offset);
        Run.Brush->Color.Red = uint8_t(R.GetDecimalValue(1));
        Run.Brush->Color.Green = uint8_t(R.GetDecimalValue(1));
        Run.Brush->Color.Blue = uint8_t(R.GetDecimalValue(1));
        Run.SetExplicitly(esvTextColor);
      }
      break;
    default:
      break;
  }
}

void ParseParagraphProperties(TkvParagraphProperties& P, const std::vector<TkvPRL>& List,
                              TkvBinaryReader& R, const TkvDOCSprmContext& C, int32_t Depth) {
  try {
    for (const TkvPRL& Prl : List)
      if (Prl.Sgc != 5) ApplyParagraphSprm(P, R, Prl, C, Depth);  // table modifiers go to tables
  } catch (const EDOCReaderError&) {
    // An operand outside its stream ends this list; what came before stays.
  }
  // Frame modifiers that give no place (only a wrap or a distance from the text) leave the
  // paragraph in the flow.
  if (Depth == 0 && P.Frame)
    if (const auto* D = dynamic_cast<const TkvDocSpecificProperties*>(P.AdditionalInfo.get());
        !D || !D->FramePlaced)
      P.Frame.reset();
}

void ParseTextRunProperties(TkvRunProperties& Run, const std::vector<TkvPRL>& List,
                            TkvBinaryReader& R, const TkvDOCSprmContext& C) {
  try {
    for (const TkvPRL& Prl : List) ApplyCharacterSprm(Run, R, Prl, C);
  } catch (const EDOCReaderError&) {
  }
}

}  // namespace vellumo::kvconv
