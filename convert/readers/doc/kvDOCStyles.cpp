/*
 * Decodes the font names and the styles of a Word binary document from its table stream. The font
 * table has to be read before the styles, because font indexes in a style's modifiers are turned
 * into names through it. The two also share the default font name: the style sheet header sets it
 * first, and a parentless style fills it if it is still empty. Styles are read once, on the first
 * request, and reader errors met there end up in Warnings instead of reaching the caller.
 */
#include "convert/readers/doc/kvDOCStyles.h"

#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {

namespace {

// UTF-16 characters from At up to a zero or End.
std::u16string ZeroEnded(std::string_view B, int64_t At, int64_t End) {
  std::u16string R;
  for (int64_t P = At; P + 2 <= End; P += 2) {
    const char16_t C = char16_t(uint8_t(B[size_t(P)]) | uint8_t(B[size_t(P + 1)]) << 8);
    if (C == 0) break;
    R += C;
  }
  return R;
}

}  // namespace

void TkvDOCFontTable::Read(const TkvOLESSRoot& Package) {
  const TkvFIBBase& F = *Package.FIB;
  const std::string_view T = Package.TableStream;
  const int64_t Start = F.FcSttbfFfn, End = Start + int64_t(F.LcbSttbfFfn);
  if (F.LcbSttbfFfn < 4 || End > int64_t(T.size())) return;
  TkvBinaryReader R(T, F.TableStreamName());
  R.Seek(0, Start);
  const int64_t Count = int64_t(R.GetDecimalValue(2));
  R.Seek(1, 2);  // extra data size
  for (int64_t I = 0; I < Count && R.GetOffset() < End; ++I) {
    const int64_t Entry = R.GetOffset();
    // The stored length leaves out its own byte: a stored 51 makes an entry of 52 bytes.
    const int64_t Size = int64_t(R.GetDecimalValue(1)) + 1;  // cbFfnM1 + 1
    if (Size > End - Entry) break;
    std::u16string Name, Alt;
    if (Size > 40) {
      const int64_t Ixch = uint8_t(T[size_t(Entry + 5)]);
      Name = ZeroEnded(T, Entry + 40, Entry + Size);
      // Ixch counts characters from the start of the primary name, so 6 puts the alternative 12
      // bytes further, at Entry + 52.
      if (Ixch) Alt = ZeroEnded(T, Entry + 40 + 2 * Ixch, Entry + Size);
    }
    // The primary name; the alternative one only when there is no primary name. An entry
    // without a name still takes its index.
    Names.push_back(WideToUtf8(Name.empty() ? Alt : Name));
    R.Seek(0, Entry + Size);
  }
}

std::string TkvDOCFontTable::GetFontName(int32_t Index) const {
  if (Index < 0 || size_t(Index) >= Names.size() || Names[size_t(Index)].empty())
    return DefaultFontName;
  return Names[size_t(Index)];
}

TkvDOCStyleParser::TkvDOCStyleParser(const TkvOLESSRoot& Package, TkvDOCFontTable& Fonts)
    : FPackage(Package), FFonts(Fonts) {}

std::vector<TkvStyle*> TkvDOCStyleParser::GetEnumerator() {
  if (!FRead) Read();
  FRead = true;
  // The pointers are borrowed from FStyles, so after TakeStyles the list comes back empty, without
  // a second read.
  List.clear();
  for (auto& S : FStyles) List.push_back(S.get());
  return List;
}

void TkvDOCStyleParser::Read() {
  const TkvFIBBase& F = *FPackage.FIB;
  const std::string_view T = FPackage.TableStream;
  const int64_t Start = F.FcStshf, End = Start + int64_t(F.LcbStshf);
  if (F.LcbStshf < 2 || End > int64_t(T.size())) {
    if (F.LcbStshf) Warnings.push_back("the style sheet does not lie in the table stream");
    return;
  }
  TkvBinaryReader R(T, F.TableStreamName());
  TkvDOCSprmContext Ctx;
  Ctx.FontName = [this](int32_t I) { return FFonts.GetFontName(I); };
  Ctx.DataStream = FPackage.DataStream;
  try {
    R.Seek(0, Start);
    const int64_t CbStshi = int64_t(R.GetDecimalValue(2));
    const int64_t Info = R.GetOffset();
    if (CbStshi < 4 || CbStshi > End - Info) throw EDOCReaderError("style sheet header");
    const int64_t Cstd = int64_t(R.GetDecimalValue(2));
    const int64_t CbBase = int64_t(R.GetDecimalValue(2));
    // The two font indexes sit at bytes 16 to 19 of the header, so a shorter header has none; the
    // second counts only when the first is zero.
    if (CbStshi >= 20) {
      R.Seek(0, Info + 16);
      const uint64_t Other = R.GetDecimalValue(2), Bi = R.GetDecimalValue(2);
      FFonts.DefaultFontName = FFonts.GetFontName(int32_t(Other ? Other : Bi));
    }
    R.Seek(0, Info + CbStshi);
    for (int64_t I = 0; I < Cstd && R.GetOffset() + 2 <= End; ++I) {
      const int64_t Cb = int64_t(R.GetDecimalValue(2));
      const int64_t Std = R.GetOffset(), StdEnd = Std + Cb;
      if (Cb == 0) continue;  // an empty slot; later styles keep their indices
      if (Cb > End - Std) {
        Warnings.push_back("style " + std::to_string(I) + " runs past the style sheet");
        break;
      }
      // The view starts at 0, so offsets stay those of the stream, and it stops at StdEnd, so a
      // damaged style cannot read into the next one.
      TkvBinaryReader E(T.substr(0, size_t(StdEnd)), F.TableStreamName());
      try {
        E.Seek(0, Std + 2);
        const uint32_t W1 = uint32_t(E.GetDecimalValue(2)), W2 = uint32_t(E.GetDecimalValue(2));
        // W1 = 0x0021 gives kind 1 and base 2; a base of 0x0FFF means the style has no parent.
        const uint32_t Stk = W1 & 0x000F, Base = (W1 >> 4) & 0x0FFF, Next = (W2 >> 4) & 0x0FFF;
        E.Seek(0, Std + CbBase);
        const int64_t NameLen = int64_t(E.GetDecimalValue(2));
        std::u16string Name;
        for (int64_t K = 0; K < NameLen; ++K) Name += char16_t(E.GetDecimalValue(2));
        E.Seek(1, 2);  // the name's terminating zero
        auto S = std::make_unique<TkvStyle>(std::to_string(I));
        S->StyleName = WideToUtf8(Name);
        S->Next = std::to_string(Next);
        S->DefaultStyle = Base == 0x0FFF;
        if (!S->DefaultStyle) S->BasedOn = std::to_string(Base);
        auto Align = [&] {
          // Blocks start at an even distance from Std, not from the stream's start: with Std at
          // 101, offset 106 moves to 107.
          if ((E.GetOffset() - Std) & 1) E.Seek(1, 1);
        };
        auto ParagraphUpx = [&] {
          Align();
          const int64_t CbUpx = int64_t(E.GetDecimalValue(2));
          const int64_t At = E.GetOffset();
          auto P = std::make_unique<TkvParagraphProperties>();
          // A style without a parent has nothing to inherit, so these measures start at zero
          // before the modifiers are applied.
          if (S->DefaultStyle) {
            P->FirstLineIndent = P->Hanging = P->LeftIndent = P->LineSpacing = P->RightIndent = 0;
            P->SpaceAfter = P->SpaceBefore = 0;
          }
          if (CbUpx >= 2) {
            E.Seek(1, 2);  // the style index
            ParseParagraphProperties(*P, GetPRLs(E, CbUpx - 2), E, Ctx);
          }
          // The block's stated length decides where reading goes on, however much the modifiers
          // used.
          E.Seek(0, std::min(At + CbUpx, StdEnd));
          S->ParagraphProperties = std::move(P);
        };
        auto CharacterUpx = [&] {
          Align();
          const int64_t CbUpx = int64_t(E.GetDecimalValue(2));
          const int64_t At = E.GetOffset();
          auto Run = std::make_unique<TkvRunProperties>();
          Run->AdditionalInfo = std::make_unique<TkvDocSpecificProperties>();
          ParseTextRunProperties(*Run, GetPRLs(E, CbUpx), E, Ctx);
          E.Seek(0, std::min(At + CbUpx, StdEnd));
          S->RunProperties = std::move(Run);
        };
        switch (Stk) {
          case 1:
            S->StyleType = stParagraph;
            ParagraphUpx();
            CharacterUpx();
            // A clone, because the style and its paragraph properties each own a set of run
            // properties.
            S->ParagraphProperties->RunProperties = S->RunProperties->Clone();
            break;
          case 2:
            S->StyleType = stCharecter;
            CharacterUpx();
            break;
          case 3:
            S->StyleType = stTable;
            break;
          case 4:
            S->StyleType = stLinked;
            ParagraphUpx();
            break;
          default:
            break;
        }
        if (S->DefaultStyle && FFonts.DefaultFontName.empty() && S->RunProperties)
          FFonts.DefaultFontName = S->RunProperties->GetFontName();
        // Empty and damaged slots add nothing, so a position in FStyles may differ from the
        // style's index; the id holds the index.
        FStyles.push_back(std::move(S));
      } catch (const EDOCReaderError& Err) {
        Warnings.push_back(std::string("style ") + std::to_string(I) + ": " + Err.what());
      }
      R.Seek(0, StdEnd);
    }
  } catch (const EDOCReaderError& Err) {
    Warnings.push_back(Err.what());
  }
}

}  // namespace vellumo::kvconv
