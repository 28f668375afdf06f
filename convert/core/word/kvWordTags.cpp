#include "convert/core/word/kvWordTags.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/fonts/Fonts.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/SafeMath.h"

namespace vellumo::kvconv {

// ---------------------------------------------------------------- measuring

namespace {

// Key of a font's measures: its size, style bits and name length as raw bytes, then the name,
// so that what the caller appends can never be mistaken for part of the name. Layout asks
// for several keys per word, so this formats nothing.
void FontKey(std::string& Key, const TkvFont& AFont) {
  const int32_t Size = AFont.Size;
  const uint64_t Bits = static_cast<uint64_t>(AFont.Style.Bits());
  const uint32_t NameLength = static_cast<uint32_t>(AFont.Name.size());
  char Head[sizeof Size + sizeof Bits + sizeof NameLength];
  std::memcpy(Head, &Size, sizeof Size);
  std::memcpy(Head + sizeof Size, &Bits, sizeof Bits);
  std::memcpy(Head + sizeof Size + sizeof Bits, &NameLength, sizeof NameLength);
  Key.assign(Head, sizeof Head);
  Key.append(AFont.Name);
}

}  // namespace

TSize MeasureTextInFont(TkvBaseCanvas* ACanvas, const TkvFont& AFont, const std::u16string& AText) {
  // One cache per thread: every canvas measures at 96 pixels per inch through the same
  // faces, so a word in a font has one size whichever canvas asks.
  thread_local std::unordered_map<std::string, TSize> Cache;
  // The key is built in one reused buffer: most calls find their word and allocate nothing.
  thread_local std::string Key;
  FontKey(Key, AFont);
  Key.append(reinterpret_cast<const char*>(AText.data()), AText.size() * sizeof(char16_t));
  auto It = Cache.find(Key);
  if (It != Cache.end()) return It->second;
  if (!ACanvas) return TSize();
  TkvFont F = AFont;
  TkvFont* Old = ACanvas->GetFont();
  ACanvas->SetFont(&F);
  const TSize S = ACanvas->Measure(AText);
  ACanvas->SetFont(Old);
  if (Cache.size() > 500000) Cache.clear();  // bounded memory
  Cache.emplace(Key, S);
  return S;
}

namespace {

struct TFontLineMetrics {
  int32_t Gap = 0, Descent = 0;
};

// The vertical metrics of a font beyond its height, measured once per font.
TFontLineMetrics FontLineMetrics(TkvBaseCanvas* ACanvas, const TkvFont& AFont) {
  thread_local std::unordered_map<std::string, TFontLineMetrics> Cache;
  thread_local std::string Key;
  FontKey(Key, AFont);
  auto It = Cache.find(Key);
  if (It != Cache.end()) return It->second;
  if (!ACanvas) return {};
  TkvFont F = AFont;
  TkvFont* Old = ACanvas->GetFont();
  ACanvas->SetFont(&F);
  TFontLineMetrics M;
  M.Gap = ACanvas->LineGap();
  M.Descent = ACanvas->Descent();
  ACanvas->SetFont(Old);
  if (Cache.size() > 10000) Cache.clear();
  Cache.emplace(Key, M);
  return M;
}

}  // namespace

int32_t FontLineGap(TkvBaseCanvas* ACanvas, const TkvFont& AFont) {
  return FontLineMetrics(ACanvas, AFont).Gap;
}

int32_t FontDescent(TkvBaseCanvas* ACanvas, const TkvFont& AFont) {
  return FontLineMetrics(ACanvas, AFont).Descent;
}

double FontDrawnAscent(const TkvFont& AFont) {
  // The ascent per point of a face, kept per name and style (the size only scales it).
  thread_local std::unordered_map<std::string, double> Cache;
  thread_local std::string Key;
  const bool Bold = AFont.Style.Contains(fsBold), Italic = AFont.Style.Contains(fsItalic);
  Key.assign(AFont.Name);
  Key += Bold ? '\1' : '\0';
  Key += Italic ? '\1' : '\0';
  auto It = Cache.find(Key);
  if (It == Cache.end()) {
    double PerPoint = -1;
    try {
      const auto Instance = TFontInstance::Get(
          TFontDesc::Make(AFont.Name.empty() ? "Arial" : AFont.Name, 12, Bold, Italic));
      const TFontFacePtr Face = Instance ? Instance->Face() : nullptr;
      if (Face && Face->UnitsPerEm() > 0) {
        // As the writer rounds it: thousandths of the em.
        const double Ascent =
            std::nearbyint(Face->Metrics().Ascender * 1000.0 / Face->UnitsPerEm());
        if (Ascent > 0) PerPoint = Ascent / 1000.0 * 96.0 / 72.0;
      }
    } catch (const std::exception&) {
      // No face for the name: the measured metrics stand.
    }
    if (Cache.size() > 4096) Cache.clear();  // bounded memory
    It = Cache.emplace(Key, PerPoint).first;
  }
  return It->second < 0 ? -1 : It->second * AFont.Size;
}

TkvFont MeasuringFont(const TkvRunProperties* ARunProperties) {
  TkvFont F;
  F.Name = "Arial";
  F.Size = 10;
  if (ARunProperties && ARunProperties->GetFont()) F = *ARunProperties->GetFont();
  if (ARunProperties && ARunProperties->TextAlignment != taBaseline)
    F.Size = RoundHalfEven(F.Size / 1.5);
  return F;
}

bool TakesCharacterSpacing(const std::u16string& AText) {
  for (char16_t C : AText)
    if ((C >= 0x0300 && C <= 0x036F) || (C >= 0x0590 && C <= 0x1CFF) ||
        (C >= 0x200C && C <= 0x200F) || (C >= 0x202A && C <= 0x202E) ||
        (C >= 0x20D0 && C <= 0x20FF) || (C >= 0xFB1D && C <= 0xFEFF))
      return false;
  return true;
}

TSize MeasureRunText(TkvBaseCanvas* ACanvas, const TkvRunProperties* ARunProperties,
                     const TkvFont& AFont, const std::u16string& AText) {
  const int32_t Spacing = ARunProperties ? ARunProperties->WordSpace : 0;
  if (Spacing == 0 || !TakesCharacterSpacing(AText))
    return MeasureTextInFont(ACanvas, AFont, AText);
  // Spaced text is drawn a character at a time, each after the advances of those before
  // it and their spacing: it is as wide as those advances add up to.
  TSize S;
  int32_t X = 0;
  for (size_t I = 0; I < AText.size();) {
    const size_t N = I + 1 < AText.size() && AText[I] >= 0xD800 && AText[I] <= 0xDBFF &&
                             AText[I + 1] >= 0xDC00 && AText[I + 1] <= 0xDFFF
                         ? 2
                         : 1;
    const TSize C = MeasureTextInFont(ACanvas, AFont, AText.substr(I, N));
    X = SatAdd(X, SatAdd(C.cx, Spacing));
    S.cy = std::max(S.cy, C.cy);
    I += N;
  }
  if (AText.empty()) S = MeasureTextInFont(ACanvas, AFont, AText);
  S.cx = std::max(0, X);
  return S;
}

TkvTextItemTag* TextItemTagOf(const TkvDocItem* AItem) {
  return AItem ? dynamic_cast<TkvTextItemTag*>(AItem->Tag.get()) : nullptr;
}

// ---------------------------------------------------------------- paragraph tag

TkvparagraphTag::TkvparagraphTag(TkvParagraph* AParentPara) : FParentPara(AParentPara) {
  AssociatedItem = AParentPara;
}

void TkvparagraphTag::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvparagraphTag*>(&ASource);
  auto* D = dynamic_cast<TkvparagraphTag*>(&ADest);
  if (!S || !D) return;
  D->ContainsField = S->ContainsField;
  D->Field = S->Field;
  D->IsNumParagraph = S->IsNumParagraph;
  D->IsNumRunAdded = S->IsNumRunAdded;
  D->NumberInText = S->NumberInText;
  D->ItemsBroken = S->ItemsBroken;
  D->MarkForDelete = S->MarkForDelete;
  D->NeedRecalculation = S->NeedRecalculation;
  D->NumberAlignment = S->NumberAlignment;
  D->OverflowedParagraph = S->OverflowedParagraph;
}

std::unique_ptr<TkvDocItem> TkvparagraphTag::Clone() const {
  auto R = std::make_unique<TkvparagraphTag>(FParentPara);
  Assign(*this, *R);
  return R;
}

void TkvparagraphTag::Add(TkvField* AField) {
  FParentPara->Add(AField);
  ContainsField = true;
}

TkvDocItem* TkvparagraphTag::RemoveNumberRun() {
  if (!IsNumRunAdded || FParentPara->GetCount() == 0) return nullptr;
  IsNumRunAdded = false;
  return FParentPara->RemoveAt(0);
}

bool TkvparagraphTag::Intersects(const TRect& ARect) const {
  return HasCornerInside(FParentPara->GetBoundingRect(), ARect);
}

bool TkvparagraphTag::HasDecimalTab() const {
  TkvParagraphProperties* P = FParentPara->ParagraphProperties.get();
  if (!P || !P->HasTabs()) return false;
  for (const auto& T : P->GetTabs())
    if (T->TabStopValue == tsvDecimal) return true;
  return false;
}

bool IsIdeograph(char16_t C) {
  // CJK symbols and punctuation, kana, CJK ideographs (with extension A), compatibility
  // ideographs and full-width forms: scripts written without blanks between words.
  return (C >= 0x2E80 && C <= 0x9FFF) || (C >= 0xF900 && C <= 0xFAFF) ||
         (C >= 0xFF00 && C <= 0xFFEF);
}

std::vector<std::u16string> TkvparagraphTag::SplitAsListAndKeep(const std::u16string& AStr,
                                                                bool AHasDecimalTab,
                                                                bool AKeepSpaces) {
  std::vector<std::u16string> R;
  std::u16string Word;
  bool PrevDigit = false;
  auto Emit = [&] {
    if (!Word.empty()) R.push_back(std::move(Word));
    Word.clear();
  };
  for (char16_t C : AStr) {
    // A line may break after an optional hyphen, and before and after an ideograph.
    if (C == kSoftHyphen) {
      Word += C;
      Emit();
      PrevDigit = false;
      continue;
    }
    if (IsIdeograph(C)) {
      Emit();
      Word += C;
      Emit();
      PrevDigit = false;
      continue;
    }
    if (C == u' ' || C == 0xF020) {
      if (!AKeepSpaces) Word += C;
      Emit();
      if (AKeepSpaces) R.emplace_back(1, C);
      PrevDigit = false;
      continue;
    }
    const bool Digit = C >= u'0' && C <= u'9';
    if (AHasDecimalTab && C == u'.') {
      Emit();
      R.emplace_back(1, C);
    } else if (AHasDecimalTab && PrevDigit && !Digit) {
      Emit();
      R.emplace_back(1, C);
    } else {
      Word += C;
    }
    PrevDigit = Digit;
  }
  Emit();
  return R;
}

int32_t TkvparagraphTag::BreakTextRun(bool AHasDecimalTab, TkvRun* ARun, int32_t ATabsSeen) {
  std::vector<TkvDocItem*> Old = ARun->Items();
  ARun->Clear();
  const TkvParagraphProperties* FP = FParentPara->GetFinalParagraphProperties();
  const bool KeepSpaces = FP && FP->GetHAlignment() != haLeft;
  for (TkvDocItem* C : Old) {
    if (auto* B = dynamic_cast<TkvBreak*>(C)) {
      if (B->BreakType == btTab) {
        if (ATabsSeen < 4096) ++ATabsSeen;
        delete B;
      } else {
        ARun->Add(B);
      }
      continue;
    }
    auto* T = dynamic_cast<TkvTextitem*>(C);
    if (!T) {
      ARun->Add(C);
      continue;
    }
    const std::vector<std::u16string> Pieces =
        SplitAsListAndKeep(T->Text, AHasDecimalTab, KeepSpaces);
    for (size_t I = 0; I < Pieces.size(); ++I) {
      auto* N = new TkvTextitem(Pieces[I], T->RunProperties);
      auto Tag = std::make_unique<TkvTextItemTag>(N);
      Tag->IsTabbed = ATabsSeen > 0;
      Tag->TabCount = ATabsSeen;
      N->Tag = std::move(Tag);
      if (I == 0 || I + 1 == Pieces.size()) N->PreserveSpaces = T->PreserveSpaces;
      N->baseLineOffset = T->baseLineOffset;
      ARun->Add(N);
      ATabsSeen = 0;
    }
    delete T;
  }
  return ATabsSeen;
}

void TkvparagraphTag::BreakTextRuns() {
  const bool Decimal = HasDecimalTab();
  int32_t TabSeen = 0;
  for (TkvDocItem* C : FParentPara->Items()) {
    if (auto* F = dynamic_cast<TkvField*>(C)) {
      for (TkvRun* R : F->Result()) TabSeen = BreakTextRun(Decimal, R, TabSeen);
    } else if (auto* R = dynamic_cast<TkvRun*>(C)) {
      TabSeen = BreakTextRun(Decimal, R, TabSeen);
    }
    ItemsBroken = true;
  }
  ItemsBroken = true;
}

namespace {

// Merges the run's consecutive text items of one run property record into one item.
// AKeptSpaces: the paragraph was broken with blanks as items of their own (aligned
// paragraphs); a word that ends in a blank then had a line's trailing blank folded into it
// by the layout, which is taken off again.
void JoinTextRun(TkvRun* ARun, bool AKeptSpaces) {
  std::vector<TkvDocItem*> Old = ARun->Items();
  bool Broken = false;
  for (TkvDocItem* C : Old)
    if (C->Tag && dynamic_cast<TkvTextItemTag*>(C->Tag.get())) Broken = true;
  if (!Broken) return;
  ARun->Clear();
  TkvTextitem* Open = nullptr;
  for (TkvDocItem* C : Old) {
    auto* T = dynamic_cast<TkvTextitem*>(C);
    if (!T || T->IsPageCount || T->TextSource) {
      Open = nullptr;
      ARun->Add(C);
      continue;
    }
    const TkvTextItemTag* Tag = TextItemTagOf(T);
    const bool Tabbed = Tag && Tag->IsTabbed;
    std::u16string Typed = Tag && !Tag->FActualString.empty() ? Tag->FActualString : T->Text;
    if (AKeptSpaces && Typed.size() > 1 && Typed.back() == u' ') Typed.pop_back();
    if (Tabbed) {
      for (int32_t K = 0; K < std::max<int32_t>(1, Tag->TabCount); ++K)
        ARun->Add(new TkvBreak(btTab));
      Open = nullptr;
    }
    if (Open && Open->RunProperties == T->RunProperties) {
      Open->Text += Typed;
      delete T;
      continue;
    }
    auto* N = new TkvTextitem(Typed, T->RunProperties);
    N->PreserveSpaces = T->PreserveSpaces;
    N->baseLineOffset = T->baseLineOffset;
    delete T;
    ARun->Add(N);
    Open = N;
  }
}

}  // namespace

void TkvparagraphTag::JoinTextRuns() {
  if (!ItemsBroken) return;
  const TkvParagraphProperties* FP = FParentPara->GetFinalParagraphProperties();
  const bool KeptSpaces = FP && FP->GetHAlignment() != haLeft;
  for (TkvDocItem* C : FParentPara->Items())
    if (auto* R = dynamic_cast<TkvRun*>(C)) {
      JoinTextRun(R, KeptSpaces);
      R->Tag.reset();
    }
  ItemsBroken = false;
  NeedRecalculation = true;
  FoldedWords.clear();  // the words are merged back
}

void TkvparagraphTag::Measure(const TRect& ADisplayRgn, TkvBaseCanvas* ACanvas) {
  auto MeasureRun = [&](TkvRun* R) {
    if (!dynamic_cast<TkvTextRunTag*>(R->Tag.get())) R->Tag = std::make_unique<TkvTextRunTag>(R);
    static_cast<TkvTextRunTag*>(R->Tag.get())->Measure(ADisplayRgn, ACanvas);
  };
  for (TkvDocItem* C : FParentPara->Items()) {
    if (auto* F = dynamic_cast<TkvField*>(C)) {
      for (TkvRun* R : F->Result()) MeasureRun(R);
    } else if (auto* R = dynamic_cast<TkvRun*>(C)) {
      MeasureRun(R);
    }
  }
  if (HasDecimalTab()) DecimalTabPass();
  TabSegmentPass();
  NeedRecalculation = false;
}

void TkvparagraphTag::TabSegmentPass() {
  TkvTextItemTag* Open = nullptr;
  auto Walk = [&Open](TkvRun* R) {
    for (TkvDocItem* I : R->Items()) {
      if (auto* B = dynamic_cast<TkvBreak*>(I)) {
        if (B->BreakType != btNone) Open = nullptr;
      } else if (auto* T = dynamic_cast<TkvTextitem*>(I)) {
        TkvTextItemTag* Tag = TextItemTagOf(T);
        if (Tag && Tag->IsTabbed) {
          Open = Tag;
          Open->TabSegmentWidth = 0;
        }
        if (Open) Open->TabSegmentWidth = SatAdd(Open->TabSegmentWidth, std::max(0, T->GetWidth()));
      }
    }
  };
  for (TkvDocItem* C : FParentPara->Items()) {
    if (auto* F = dynamic_cast<TkvField*>(C)) {
      for (TkvRun* R : F->Result()) Walk(R);
    } else if (auto* R = dynamic_cast<TkvRun*>(C)) {
      Walk(R);
    }
  }
}

void TkvparagraphTag::DecimalTabPass() {
  std::vector<TkvTextitem*> Items;
  for (TkvDocItem* C : FParentPara->Items())
    if (auto* R = dynamic_cast<TkvRun*>(C))
      for (TkvDocItem* I : R->Items())
        if (auto* T = dynamic_cast<TkvTextitem*>(I)) Items.push_back(T);
  bool Active = false, EndsWithDigit = false;
  size_t Start = 0;
  int32_t Acc = 0;
  auto IsDigit = [](char16_t C) { return C >= u'0' && C <= u'9'; };
  for (size_t I = 0; I < Items.size(); ++I) {
    TkvTextitem* T = Items[I];
    TkvTextItemTag* Tag = TextItemTagOf(T);
    if (Tag && Tag->IsTabbed) {
      Active = true;
      Start = I;
      Acc = 0;
      EndsWithDigit = false;
    }
    if (Active) {
      const std::u16string& S = T->Text;
      if ((!S.empty() && S[0] == u'.') || (EndsWithDigit && (S.empty() || !IsDigit(S[0])))) {
        for (size_t J = Start; J < I; ++J) {
          if (TkvTextItemTag* JT = TextItemTagOf(Items[J])) JT->Tab_SpaceBeforeDecimal = Acc;
          Acc -= Items[J]->GetWidth();
        }
        Active = false;
        Acc = 0;
      } else {
        Acc += T->GetWidth();
        if (Tag) Tag->TabAccumulatedWidth += T->GetWidth();
      }
    }
    if (Active && !T->Text.empty()) EndsWithDigit = IsDigit(T->Text.back());
  }
}

// ---------------------------------------------------------------- run tag

void TkvTextRunTag::Measure(const TRect& ADisplayRgn, TkvBaseCanvas* ACanvas) {
  std::vector<TkvDocItem*> Old = FtextRun->Items();
  FtextRun->Clear();
  TkvRunProperties* RP = FtextRun->GetFinalRunProperties();
  const int32_t RegionWidth = ADisplayRgn.Right - ADisplayRgn.Left;
  // Measuring again (a numbered paragraph resolved again) gives the same size.
  int32_t W = 0, H = 0;
  for (TkvDocItem* C : Old) {
    auto* T = dynamic_cast<TkvTextitem*>(C);
    if (!T) {
      FtextRun->Add(C);
      continue;
    }
    if (!TextItemTagOf(T)) T->Tag = std::make_unique<TkvTextItemTag>(T);
    TkvTextItemTag* Tag = TextItemTagOf(T);
    Tag->Measure(ADisplayRgn, RP, ACanvas);
    // A region narrower than the word's first character (a cell scaled down to a sliver)
    // holds no piece of it: cut there, the word would become an item and a line for every
    // character. It stays whole and reaches past the region on a line of its own.
    if (T->GetWidth() <= RegionWidth || T->Text.size() <= 1 ||
        !Tag->FirstCharacterFits(ADisplayRgn, RP, ACanvas)) {
      W += T->GetWidth();
      H = std::max(H, T->GetHeight());
      FtextRun->Add(T);
      continue;
    }
    std::vector<TkvTextitem*> Pieces = Tag->BreakTextItemsAsPerWindowSize(ADisplayRgn, RP, ACanvas);
    for (TkvTextitem* P : Pieces) {
      if (auto* PT = TextItemTagOf(P)) {
        PT->IsTabbed = false;
        PT->TabCount = 0;
      }
      W += P->GetWidth();
      H = std::max(H, P->GetHeight());
      FtextRun->Add(P);
    }
    if (!Pieces.empty()) {
      if (auto* First = TextItemTagOf(Pieces.front())) {
        First->IsTabbed = Tag->IsTabbed;
        First->TabCount = Tag->TabCount;
      }
    }
    delete T;
  }
  FtextRun->SetWidth(W);
  FtextRun->SetHeight(H);
}

// ---------------------------------------------------------------- text-item tag

void TkvTextItemTag::Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const {
  TkvDocItem::Assign(ASource, ADest);
  auto* S = dynamic_cast<const TkvTextItemTag*>(&ASource);
  auto* D = dynamic_cast<TkvTextItemTag*>(&ADest);
  if (!S || !D) return;
  D->Tab_SpaceBeforeDecimal = S->Tab_SpaceBeforeDecimal;
  D->TabAccumulatedWidth = S->TabAccumulatedWidth;
  D->TabSegmentWidth = S->TabSegmentWidth;
  D->IsTabbed = S->IsTabbed;
  D->TabCount = S->TabCount;
}

std::unique_ptr<TkvDocItem> TkvTextItemTag::Clone() const {
  auto R = std::make_unique<TkvTextItemTag>(FTextItem);
  Assign(*this, *R);
  return R;
}

void TkvTextItemTag::Measure(const TRect& ADisplayRgn, TkvRunProperties* ARunProperties,
                             TkvBaseCanvas* ACanvas) {
  FbackupDisplayRgn = ADisplayRgn;
  const bool Optional = FTextItem->Text.find(kSoftHyphen) != std::u16string::npos ||
                        FActualString.find(kSoftHyphen) != std::u16string::npos;
  if ((ARunProperties && ARunProperties->Caps) || Optional) {
    // The text as typed stays in FActualString; the item shows it in capitals and without
    // its optional hyphens.
    if (FActualString.empty()) FActualString = FTextItem->Text;
    std::u16string Shown;
    for (char16_t C : FActualString)
      if (C != kSoftHyphen) Shown += C;
    if (ARunProperties && ARunProperties->Caps) Shown = WideUpperCase(Shown);
    FTextItem->SetText(Shown);
  }
  SoftHyphenEnd = !FActualString.empty() && FActualString.back() == kSoftHyphen;
  const TkvFont Font = MeasuringFont(ARunProperties);
  const TSize S = MeasureRunText(ACanvas, ARunProperties, Font, FTextItem->Text);
  FTextItem->SetWidth(S.cx);
  FTextItem->SetHeight(S.cy);
  HyphenWidth = SoftHyphenEnd ? MeasureTextInFont(ACanvas, Font, u"-").cx : 0;
  FHyphenShown = false;
  FNeedRecalculation = false;
}

void TkvTextItemTag::ShowHyphen(bool AShow) {
  if (!SoftHyphenEnd || !FTextItem) return;
  if (AShow == FHyphenShown) return;
  FHyphenShown = AShow;
  const int32_t W = FTextItem->GetWidth();
  if (AShow) {
    FTextItem->SetText(FTextItem->Text + u"-");
    FTextItem->SetWidth(W + HyphenWidth);
  } else {
    FTextItem->SetText(FTextItem->Text.substr(0, FTextItem->Text.size() - 1));
    FTextItem->SetWidth(std::max(0, W - HyphenWidth));
  }
}

void TkvTextItemTag::MeasureCharBBoxes(TkvBaseCanvas* ACanvas) {
  CharBBoxes.clear();
  const TkvRunProperties* RP = FTextItem ? FTextItem->RunProperties : nullptr;
  // The run font's name, style and size; a third smaller raised or lowered.
  const TkvFont Font = MeasuringFont(RP);
  const std::u16string& Text = FTextItem ? FTextItem->Text : FActualString;
  for (size_t I = 0; I < Text.size();) {
    const bool Pair = I + 1 < Text.size() && Text[I] >= 0xD800 && Text[I] <= 0xDBFF &&
                      Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF;
    const size_t N = Pair ? 2 : 1;
    const TSize S = MeasureRunText(ACanvas, RP, Font, Text.substr(I, N));
    CharBBoxes.emplace_back(0, 0, S.cx + FPixelGapForSuperscriptAndSubscript, S.cy);
    I += N;
  }
}

bool TkvTextItemTag::FirstCharacterFits(const TRect& ADisplayRgn, TkvRunProperties* ARunProperties,
                                        TkvBaseCanvas* ACanvas) const {
  const std::u16string& Text = FTextItem->Text;
  if (Text.empty()) return true;
  const bool Pair = Text.size() > 1 && Text[0] >= 0xD800 && Text[0] <= 0xDBFF &&
                    Text[1] >= 0xDC00 && Text[1] <= 0xDFFF;
  const TSize S = MeasureRunText(ACanvas, ARunProperties, MeasuringFont(ARunProperties),
                                 Text.substr(0, Pair ? 2 : 1));
  return S.cx + FPixelGapForSuperscriptAndSubscript <= ADisplayRgn.Right - ADisplayRgn.Left;
}

std::vector<TkvTextitem*> TkvTextItemTag::BreakTextItemsAsPerWindowSize(
    const TRect& ADisplayRgn, TkvRunProperties* ARunProperties, TkvBaseCanvas* ACanvas) {
  std::vector<TkvTextitem*> R;
  const int32_t RegionWidth = ADisplayRgn.Right - ADisplayRgn.Left;
  const TkvFont Font = MeasuringFont(ARunProperties);
  const std::u16string& Text = FTextItem->Text;
  int32_t MaxH = 0;
  auto Emit = [&](const std::u16string& Piece, const TSize& S) {
    auto* N = new TkvTextitem(Piece, ARunProperties);
    N->Tag = std::make_unique<TkvTextItemTag>(N);
    N->baseLineOffset = FTextItem->baseLineOffset;
    N->SetWidth(S.cx);
    N->SetHeight(std::max(MaxH, S.cy));
    R.push_back(N);
  };
  // Each piece is the longest run of characters from where the last one ended that fits
  // the region with the gap (at least one character). Widths grow with the length, so the
  // length is found by doubling and then halving: a few measurements a piece, not one per
  // character of ever longer texts (a very long word would cost time quadratic in it).
  const int32_t Gap = FPixelGapForSuperscriptAndSubscript;
  auto Measure = [&](size_t AStart, size_t ALength) {
    const TSize S = MeasureRunText(ACanvas, ARunProperties, Font, Text.substr(AStart, ALength));
    MaxH = std::max(MaxH, S.cy);
    return S;
  };
  auto IsHigh = [](char16_t C) { return C >= 0xD800 && C <= 0xDBFF; };
  auto IsLow = [](char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; };
  for (size_t I = 0; I < Text.size();) {
    const size_t Left = Text.size() - I;
    size_t Good = 1, Bad = Left + 1;  // Good fits (or is the one character); Bad does not
    TSize GoodSize = Measure(I, 1);
    for (size_t Len = std::min<size_t>(2, Left); Len > Good; Len = std::min(Len * 2, Left)) {
      const TSize S = Measure(I, Len);
      if (S.cx + Gap > RegionWidth) {
        Bad = Len;
        break;
      }
      Good = Len;
      GoodSize = S;
    }
    while (Bad - Good > 1) {
      const size_t Mid = Good + (Bad - Good) / 2;
      const TSize S = Measure(I, Mid);
      if (S.cx + Gap > RegionWidth) {
        Bad = Mid;
      } else {
        Good = Mid;
        GoodSize = S;
      }
    }
    // A character of two units stays whole.
    if (Good < Left && IsHigh(Text[I + Good - 1]) && IsLow(Text[I + Good])) {
      Good = Good > 1 ? Good - 1 : 2;
      GoodSize = Measure(I, Good);
    }
    Emit(Text.substr(I, Good), GoodSize);
    I += Good;
  }
  return R;
}

// ---------------------------------------------------------------- table tag

std::unique_ptr<TkvDocItem> TkvTableTag::Clone() const {
  auto R = std::make_unique<TkvTableTag>(FTable);
  R->Processed = Processed;
  R->RenderHeaderRows = RenderHeaderRows;
  R->HeaderRowIndices = HeaderRowIndices;
  return R;
}

// ---------------------------------------------------------------- geometry

bool HasCornerInside(const TRect& ARect, const TRect& AOther) {
  auto In = [&](int32_t X, int32_t Y) {
    return ARect.Left <= X && X <= ARect.Right && ARect.Top <= Y && Y <= ARect.Bottom;
  };
  return In(AOther.Left, AOther.Top) || In(AOther.Right, AOther.Top) ||
         In(AOther.Left, AOther.Bottom) || In(AOther.Right, AOther.Bottom);
}

bool PathBoundsHit(const TkvPath& APath, const TRect& ARect) {
  if (APath.IsEmpty()) return false;
  return HasCornerInside(APath.Bounds(), ARect);
}

}  // namespace vellumo::kvconv
