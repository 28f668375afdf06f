/*
 * Builds fonts from style descriptions, measures text with them and gives a text section's runs
 * their metrics. Make hands out one shared object per description from a process-wide cache under
 * a lock. Character advances are then measured on first use and kept in that object, and TextWidth
 * and FitCharacters add them up. A run copies the metrics of its font, so its font has to be
 * changed through SetFont, as SetLinkLooks and SetVisited do.
 */
#include "html/model/HtmlFonts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/fonts/Fonts.h"
#include "platform/fonts/Shaping.h"

namespace vellumo::html {

std::shared_ptr<const TMyFont> TMyFont::Make(const ThtFontInfo& FI) {
  static std::mutex Lock;
  static std::map<std::tuple<std::string, int32_t, uint8_t, TColor, TColor, uint8_t, int32_t>, std::shared_ptr<TMyFont>>
      Cache;
  // Points become pixels at 96 per inch, negative to mean em height: 12 pt gives 96 * 12 / 72 =
  // 16, so -16.
  int32_t Height = -int32_t(std::lround(96.0 * std::clamp(FI.iSize, 1.0, 1000.0) / 72.0));
  auto Key = std::make_tuple(FI.iName, Height, FI.iStyle, FI.iColor, FI.ibgColor, FI.iCharSet, FI.iCharExtra);
  std::lock_guard<std::mutex> G(Lock);
  auto It = Cache.find(Key);
  if (It != Cache.end()) return It->second;
  auto F = std::make_shared<TMyFont>();
  F->Font.SetName(FI.iName);
  F->Font.SetHeight(Height);
  F->Font.SetStyle(FI.iStyle);
  F->Font.SetColor(FI.iColor);
  F->Font.SetCharset(FI.iCharSet);
  F->bgColor = FI.ibgColor;
  F->CharExtra = FI.iCharExtra;
  F->FInstance = TFontInstance::Get(F->Font.Desc());
  const TTextMetric& M = F->FInstance->TextMetric();
  F->tmHeight = M.tmHeight;
  F->tmDescent = M.tmDescent;
  F->tmExternalLeading = M.tmExternalLeading;
  F->tmAveCharWidth = M.tmAveCharWidth;
  F->tmMaxCharWidth = std::max(M.tmMaxCharWidth, 1);
  // Keep the cache from growing without end on documents with endless font variety.
  if (Cache.size() > 4096) Cache.clear();
  // Emptying the cache before this insertion keeps the new entry. Runs still own the fonts dropped
  // from it, and asking for such a description again makes a second object.
  Cache.emplace(Key, F);
  return F;
}

int32_t TMyFont::CharWidth(char16_t C) const {
  // Being 0 wide, it fits wherever the first half did, so FitCharacters takes a proper pair whole.
  if (C >= 0xDC00 && C < 0xE000) return 0;  // the low half of a pair
  if (FAdvance.empty()) FAdvance.assign(65536, -1);
  int16_t& A = FAdvance[C];
  if (A < 0) {
    char32_t Ch = C;
    if (C >= 0xD800 && C < 0xDC00) Ch = 0x1F600;  // a pair's width: a typical wide character
    // A character the face lacks is as wide as in the face the font fallback draws it
    // with: the missing glyph's advance piled wide glyphs (CJK) on each other.
    A = int16_t(std::clamp(FaceForCharacter(FInstance, Ch)->CharWidth(Ch), 0, 30000));
  }
  // The table holds the bare advance, so a negative CharExtra cannot be mistaken for the -1 mark.
  return A + CharExtra;
}

int32_t TMyFont::TextWidth(const char16_t* S, int32_t N) const {
  int64_t W = 0;
  for (int32_t I = 0; I < N; ++I) W += CharWidth(S[I]);
  return int32_t(std::min<int64_t>(W, 1 << 30));
}

int32_t TMyFont::FitCharacters(const char16_t* S, int32_t N, int32_t MaxExtent, int32_t& Extent) const {
  Extent = 0;
  if (MaxExtent <= 0) return 0;
  int32_t I = 0;
  int64_t W = 0;
  for (; I < N; ++I) {
    int32_t A = CharWidth(S[I]);
    // An exact fit still counts: three advances of 8 in 20 give 2 characters and Extent 16, in 24
    // all three.
    if (W + A > MaxExtent) break;
    W += A;
  }
  // A surrogate pair is never split.
  if (I > 0 && I < N && S[I - 1] >= 0xD800 && S[I - 1] < 0xDC00) {
    --I;
    W -= CharWidth(S[I]);
  }
  Extent = int32_t(W);
  return I;
}

void TMyFont::AssignToCanvas(TCanvas& Canvas) const {
  Canvas.Font() = Font;
  Canvas.SetTextCharacterExtra(CharExtra);
}

void TFontObj::SetFont(std::shared_ptr<const TMyFont> F) {
  TheFont = std::move(F);
  tmHeight = TheFont->tmHeight;
  FontHeight = TheFont->tmHeight + TheFont->tmExternalLeading;
  tmMaxCharWidth = TheFont->tmMaxCharWidth;
  Descent = TheFont->tmDescent;
  Overhang = (TheFont->Font.GetStyle() & fsItalic) ? TheFont->tmHeight / 10 : 0;
}

void TFontObj::SetLinkLooks(const TProperties& Prop, TColor LinkC, TColor VisitedC) {
  ThtFontInfo FI = Prop.GetFontInfo();
  if (!TheFont) SetFont(TMyFont::Make(FI));
  NormalFont = TheFont;
  LinkColor = LinkC;
  LinkVisitedColor = VisitedC;
  Visited = false;
  // A run with a colour of its own keeps it after a visit.
  if (FI.iColor == LinkC && VisitedC != LinkC && VisitedC != NoColor) {
    FI.iColor = VisitedC;
    VisitedFont = TMyFont::Make(FI);
  } else {
    VisitedFont = NormalFont;
  }
}

void TFontObj::SetVisited(bool Value) {
  if (Value == Visited || !NormalFont || !VisitedFont) return;
  Visited = Value;
  SetFont(Value ? VisitedFont : NormalFont);
}

}  // namespace vellumo::html
