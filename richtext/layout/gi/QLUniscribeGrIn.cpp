// The shaping graphic interface: whole strings itemised by script and direction, shaped by
// HarfBuzz with fallback faces where the canvas font lacks characters, measured as logical
// widths (a cluster's width spread over the characters that start in it, a combining mark
// or the second half of a surrogate pair taking 0) and drawn as glyphs, or, for recording
// canvases, as characters with advances.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/fonts/Fonts.h"
#include "platform/fonts/Shaping.h"
#include "platform/rtl/SafeMath.h"
#include "richtext/layout/gi/QLTextAccess.h"
#include "richtext/layout/gi/QLWinGrIn.h"

namespace vellumo::rtf {

namespace {

// One shaped run of a string, in visual order.
struct TRun {
  TFontInstancePtr Font;
  std::string Family;  // non-empty for a fallback face
  bool RTL = false;
  int32_t Start = 0, End = 0;
  int32_t X = 0, Width = 0;
  std::vector<uint16_t> Glyphs;
  std::vector<int32_t> Adv;  // whole pixels, visual order (after any given advances)
  std::vector<int32_t> XOff, YOff;
  std::vector<int32_t> Clusters;
  std::vector<uint8_t> Vis;       // gva* bits per glyph
  std::vector<uint32_t> LogClust;  // per character of the run: its cluster's glyph
};

// The analysis of a string: what the system's string analysis answers.
struct TStringAnalysis {
  bool Ok = false;
  int32_t Length = 0;
  std::u16string Text;
  std::vector<TRun> Runs;
  std::vector<int32_t> LogWidths;  // per character
  std::vector<int32_t> GlyphPos;   // per character: visual position of its cluster's glyph
  std::vector<int32_t> Lead, Trail;
  int32_t Width = 0, Height = 0;
  int32_t OutChars = 0;
  std::vector<vellumo::TScriptItem> Items;
};

// Items shaped by this interface kind, for the tests that count shaping work.
int64_t GShapedItems = 0;

// Whether a font shows a character, remembered for the characters below U+0800 of the few
// fonts asked last (each kept alive while remembered, so that an address is never another
// font's).
bool ShowsChar(const TFontInstancePtr& Font, char32_t c) {
  constexpr char32_t kKept = 0x800;
  if (c >= kKept) return Font->GlyphIndex(c) != 0;
  struct TKnown {
    TFontInstancePtr Font;
    std::array<uint8_t, kKept> State{};  // 0 not asked, 1 shown, 2 missing
  };
  thread_local std::array<TKnown, 4> Known;
  thread_local size_t Next = 0;
  TKnown* K = nullptr;
  for (TKnown& E : Known)
    if (E.Font == Font) K = &E;
  if (!K) {
    K = &Known[Next];
    Next = (Next + 1) % Known.size();
    K->Font = Font;
    K->State.fill(0);
  }
  uint8_t& S = K->State[c];
  if (S == 0) S = Font->GlyphIndex(c) != 0 ? 1 : 2;
  return S == 1;
}

// Whether the character at I (a surrogate pair taken whole) needs another face than Font;
// N answers its length in code units. Controls and marks of no glyph of their own never do.
bool NeedsOtherFace(const TFontInstancePtr& Font, std::u16string_view Text, size_t I, size_t& N) {
  char32_t c = Text[I];
  N = 1;
  if (c >= 0xD800 && c < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 &&
      Text[I + 1] < 0xE000) {
    c = 0x10000 + ((c - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
    N = 2;
  }
  return c >= 0x20 && c != 0x00AD && !(c >= 0x200B && c <= 0x200F) &&
         !(c >= 0x202A && c <= 0x202E) && !(c >= 0x2060 && c <= 0x2064) && c != 0xFEFF &&
         !ShowsChar(Font, c);
}

// Cuts the items at the edges between what Font shows and what it does not (clusters kept
// whole), so that the letters around a character of another face are measured with the
// face that draws them, not with the face found for that character.
std::vector<vellumo::TScriptItem> CutAtFaceChanges(const TFontInstancePtr& Font,
                                                   std::u16string_view Text,
                                                   const std::vector<vellumo::TScriptItem>& Items) {
  std::vector<vellumo::TScriptItem> Out;
  Out.reserve(Items.size());
  for (const vellumo::TScriptItem& Item : Items) {
    int32_t PieceStart = Item.Start;
    int Shown = -1;  // of the piece being built: 1 shown by Font, 0 not, -1 nothing yet
    for (size_t p = size_t(Item.Start); p < size_t(Item.End);) {
      const size_t Next = std::min(vellumo::CharNext(Text, p), size_t(Item.End));
      bool Missing = false;
      for (size_t i = p, n = 1; i < Next && !Missing; i += n) Missing = NeedsOtherFace(Font, Text, i, n);
      const int S = Missing ? 0 : 1;
      if (Shown >= 0 && S != Shown) {
        vellumo::TScriptItem Piece = Item;
        Piece.Start = PieceStart;
        Piece.End = int32_t(p);
        Out.push_back(Piece);
        PieceStart = int32_t(p);
      }
      Shown = S;
      p = std::max(Next, p + 1);
    }
    vellumo::TScriptItem Piece = Item;
    Piece.Start = PieceStart;
    Out.push_back(Piece);
  }
  return Out;
}

// The font of an item: the canvas font, or the first installed face that shows it all.
TFontInstancePtr FontForItem(
    const TFontInstancePtr& Primary, const vellumo::TFontDesc& Desc, std::u16string_view ItemText,
    uint32_t Script, std::string& Family,
    std::map<std::u16string, std::pair<TFontInstancePtr, std::string>>& Cache) {
  Family.clear();
  bool Missing = false;
  for (size_t i = 0, n = 1; i < ItemText.size() && !Missing; i += n)
    Missing = NeedsOtherFace(Primary, ItemText, i, n);
  if (!Missing) return Primary;
  const std::u16string Key(ItemText);
  auto It = Cache.find(Key);
  if (It != Cache.end()) {
    Family = It->second.second;
    return It->second.first;
  }
  // The platform's one font fallback chooses the face, as for every other engine.
  TFontInstancePtr Font = Primary;
  if (TFontInstancePtr Face = vellumo::FallbackFaceShowing(Desc, ItemText, Script)) {
    Font = Face;
    Family = Face->Face()->FamilyName();
  }
  Cache.emplace(Key, std::make_pair(Font, Family));
  return Font;
}

// Analyses a string with the canvas font. Advances (per character, logical order) replace
// the shaped widths when given. With Clip, OutChars counts the characters, from the start,
// whose widths fit in Limit (clusters kept whole). Without Positions only the widths are
// answered (no caret edges, glyph positions or glyph offsets): what measuring needs.
TStringAnalysis Analyse(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode,
                        const int32_t* Advances, bool Clip, int32_t Limit,
                        bool Positions = true) {
  TStringAnalysis A;
  if (Length <= 0 || Str == nullptr) return A;
  A.Length = Length;
  A.Text = QLTextOf(Canvas, Str, Length, Unicode);
  const std::u16string& T = A.Text;
  TFontInstancePtr Primary = Canvas.FontInstance();
  const vellumo::TFontDesc Desc = Canvas.Font().Desc();
  const bool RTLReading = (Canvas.GetTextAlign() & TA_RTLREADING) != 0;
  std::vector<vellumo::TScriptItem> Items =
      CutAtFaceChanges(Primary, T, vellumo::ItemizeText(T, RTLReading));
  if (Items.empty()) return A;
  std::vector<uint8_t> Levels;
  for (const auto& It : Items) Levels.push_back(It.Level);
  const std::vector<int32_t> Order = vellumo::VisualOrder(Levels);
  std::map<std::u16string, std::pair<TFontInstancePtr, std::string>> FallbackCache;

  A.LogWidths.assign(size_t(Length), 0);
  if (Positions) {
    A.GlyphPos.assign(size_t(Length), 0);
    A.Lead.assign(size_t(Length), 0);
    A.Trail.assign(size_t(Length), 0);
  }
  std::vector<int32_t> RunOfItem(Items.size(), 0);
  std::vector<std::pair<int32_t, int32_t>> ClusterWidth;
  std::vector<int32_t> Starts;
  int32_t GlyphBase = 0;
  for (size_t v = 0; v < Order.size(); ++v) {
    const vellumo::TScriptItem& Item = Items[size_t(Order[v])];
    TRun R;
    R.Font = FontForItem(Primary, Desc,
                         std::u16string_view(T).substr(size_t(Item.Start), size_t(Item.Length())),
                         Item.Script, R.Family, FallbackCache);
    // Text is measured and drawn with the advances of its glyphs alone, as the system's
    // shaping places them: no pair kerning.
    vellumo::TShapedRun S = vellumo::ShapeItem(R.Font, T, Item, false);
    ++GShapedItems;
    R.RTL = Item.IsRTL();
    R.Start = Item.Start;
    R.End = Item.End;
    R.Glyphs = std::move(S.Glyphs);
    R.Adv = std::move(S.Advances);
    if (Positions) {
      R.XOff.resize(S.XOffsets64.size());
      R.YOff.resize(S.YOffsets64.size());
      for (size_t g = 0; g < S.XOffsets64.size(); ++g)
        R.XOff[g] = int32_t(std::lround(S.XOffsets64[g] / 64.0));
      for (size_t g = 0; g < S.YOffsets64.size(); ++g)
        R.YOff[g] = int32_t(std::lround(S.YOffsets64[g] / 64.0));
    }
    R.Clusters = std::move(S.Clusters);
    R.Vis = std::move(S.VisAttrs);
    // Cluster widths onto the characters: a cluster runs from its start to the next start.
    // (cluster start, width) by start: the glyphs' clusters ascend in a left-to-right run and
    // descend in a right-to-left one; equal starts are one cluster.
    ClusterWidth.clear();
    for (size_t g = 0; g < R.Glyphs.size(); ++g) ClusterWidth.emplace_back(R.Clusters[g], R.Adv[g]);
    if (!std::is_sorted(ClusterWidth.begin(), ClusterWidth.end(),
                        [](const auto& a, const auto& b) { return a.first < b.first; })) {
      if (std::is_sorted(ClusterWidth.begin(), ClusterWidth.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; }))
        std::reverse(ClusterWidth.begin(), ClusterWidth.end());
      else
        std::stable_sort(ClusterWidth.begin(), ClusterWidth.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    size_t Merged = 0;
    for (size_t i = 0; i < ClusterWidth.size(); ++i) {
      if (Merged > 0 && ClusterWidth[Merged - 1].first == ClusterWidth[i].first)
        ClusterWidth[Merged - 1].second =
            SatAdd(ClusterWidth[Merged - 1].second, ClusterWidth[i].second);
      else
        ClusterWidth[Merged++] = ClusterWidth[i];
    }
    ClusterWidth.resize(Merged);
    for (size_t i = 0; i < ClusterWidth.size(); ++i) {
      const int32_t cs = std::max(ClusterWidth[i].first, Item.Start);
      const int32_t ce =
          i + 1 == ClusterWidth.size() ? Item.End : std::min(ClusterWidth[i + 1].first, Item.End);
      if (cs >= ce) continue;
      Starts.clear();
      const std::u16string_view Cl = std::u16string_view(T).substr(size_t(cs), size_t(ce - cs));
      for (size_t p = 0; p < Cl.size(); p = vellumo::CharNext(Cl, p))
        Starts.push_back(cs + int32_t(p));
      const int32_t k = int32_t(Starts.size()), w = ClusterWidth[i].second;
      for (int32_t s = 0; s < k; ++s)
        A.LogWidths[size_t(Starts[size_t(s)])] = s == 0 ? w - (k - 1) * (w / k) : w / k;
    }
    if (Positions && !S.LogClust.empty())
      for (int32_t c = Item.Start; c < Item.End; ++c)
        A.GlyphPos[size_t(c)] = GlyphBase + int32_t(S.LogClust[size_t(c - Item.Start)]);
    R.LogClust = std::move(S.LogClust);
    GlyphBase += int32_t(R.Glyphs.size());
    RunOfItem[size_t(Order[v])] = int32_t(A.Runs.size());
    A.Runs.push_back(std::move(R));
  }
  if (Advances)
    for (int32_t c = 0; c < Length; ++c) A.LogWidths[size_t(c)] = Advances[c];
  // Clipping in logical order.
  A.OutChars = Length;
  if (Clip) {
    int64_t Sum = 0;
    int32_t Kept = 0;
    const std::u16string_view TV(T);
    for (size_t p = 0; p < TV.size();) {
      const size_t q = vellumo::CharNext(TV, p);
      int64_t w = 0;
      for (size_t c = p; c < q; ++c) w += A.LogWidths[c];
      if (Sum + w > Limit) break;
      Sum += w;
      Kept = int32_t(q);
      p = q;
    }
    A.OutChars = Kept;
  }
  // Runs placed left to right; caret edges of each character. The sums are kept in 64 bits
  // and saturate where stored: a word of a million letters at a large size passes 32 bits.
  int64_t X = 0;
  for (TRun& R : A.Runs) {
    R.X = ClampTo<int32_t>(X);
    int64_t W = 0;
    for (int32_t c = R.Start; c < R.End; ++c)
      if (c < A.OutChars) W += A.LogWidths[size_t(c)];
    R.Width = ClampTo<int32_t>(W);
    int64_t Before = 0;
    for (int32_t c = R.Start; Positions && c < R.End; ++c) {
      const int32_t w = A.LogWidths[size_t(c)];
      if (R.RTL) {
        A.Lead[size_t(c)] = ClampTo<int32_t>(X + W - Before);
        A.Trail[size_t(c)] = ClampTo<int32_t>(X + W - Before - w);
      } else {
        A.Lead[size_t(c)] = ClampTo<int32_t>(X + Before);
        A.Trail[size_t(c)] = ClampTo<int32_t>(X + Before + w);
      }
      Before += w;
    }
    X += W;
  }
  A.Width = ClampTo<int32_t>(X);
  A.Height = Primary->TextMetric().tmHeight;
  A.Items = std::move(Items);
  A.Ok = true;
  return A;
}

// The analysis with the canvas's character extra folded into the widths.
TStringAnalysis AnalyseWithExtra(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode,
                                 int32_t Extra, bool Clip = false, int32_t Limit = 0) {
  TStringAnalysis A = Analyse(Canvas, Str, Length, Unicode, nullptr, Clip, Limit);
  if (!A.Ok || Extra == 0) return A;
  std::vector<int32_t> W = A.LogWidths;
  TQLGraphicInterface::AdjustDXByCharExtra(Str, Length, Extra, W.data(), Unicode);
  return Analyse(Canvas, Str, Length, Unicode, W.data(), Clip, Limit);
}

// Draws an analysed string as glyphs with the left of its box at X (the canvas alignment
// moving it as it would move one text).
void DrawAnalysis(TCanvas& Canvas, int32_t X, int32_t Y, const TStringAnalysis& A) {
  const uint32_t Align = Canvas.GetTextAlign();
  if ((Align & TA_CENTER) == TA_CENTER)
    X = SatSub(X, A.Width / 2);
  else if ((Align & TA_CENTER) == TA_RIGHT)
    X = SatSub(X, A.Width);
  const bool Opaque = Canvas.Brush().GetStyle() != bsClear;
  const TFont SavedFont = Canvas.Font();
  const int32_t OldMode = Canvas.GetBkMode();
  if (Opaque) {
    const TTextMetric& TM = Canvas.FontInstance()->TextMetric();
    int32_t Top = Y;
    if ((Align & TA_BASELINE) == TA_BASELINE)
      Top = Y - TM.tmAscent;
    else if (Align & TA_BOTTOM)
      Top = Y - TM.tmHeight;
    Canvas.FillColorRect(vellumo::Rect(X, Top, SatAdd(X, A.Width), Top + TM.tmHeight),
                         Canvas.Brush().GetColor());
  }
  Canvas.SetBkMode(TRANSPARENT);
  // Every run stands on the baseline of the canvas's own face: a face found for characters
  // the font lacks has other ascent and descent, and aligned by its own top or bottom its
  // glyphs would sit above or below the line's text (and reach into the next line).
  int32_t BaseY = Y;
  if ((Align & TA_BASELINE) != TA_BASELINE) {
    const TTextMetric& TM = Canvas.FontInstance()->TextMetric();
    BaseY = (Align & TA_BOTTOM) ? SatSub(Y, TM.tmDescent) : SatAdd(Y, TM.tmAscent);
  }
  Canvas.SetTextAlign((Align & ~uint32_t(TA_CENTER | TA_UPDATECP | TA_BASELINE)) | TA_BASELINE);
  try {
    for (const TRun& R : A.Runs) {
      if (R.Glyphs.empty() || R.Width <= 0) continue;
      if (!R.Family.empty()) Canvas.Font().SetName(R.Family);
      // Glyph advances: the shaped ones, or, with given widths, each cluster's width on its
      // first glyph in the run's visual order.
      std::vector<int32_t> Adv = R.Adv;
      {
        std::vector<int32_t> Starts(R.Clusters);
        std::sort(Starts.begin(), Starts.end());
        Starts.erase(std::unique(Starts.begin(), Starts.end()), Starts.end());
        std::unordered_map<int32_t, int64_t> Given, Shaped;  // per cluster start
        for (int32_t c = R.Start; c < R.End; ++c) {
          auto It = std::upper_bound(Starts.begin(), Starts.end(), c);
          const int32_t cs = It == Starts.begin() ? R.Start : *(It - 1);
          Given[cs] += c < A.OutChars ? A.LogWidths[size_t(c)] : 0;
        }
        for (size_t g = 0; g < R.Glyphs.size(); ++g) Shaped[R.Clusters[g]] += R.Adv[g];
        // The cluster's width goes to its first glyph; its other glyphs keep their own
        // advances, taken back from the first so that the cluster keeps its width.
        std::unordered_map<int32_t, bool> Done;
        for (size_t g = 0; g < R.Glyphs.size(); ++g) {
          const int32_t cs = R.Clusters[g];
          if (Done[cs]) continue;
          Done[cs] = true;
          Adv[g] = int32_t(Given[cs] - (Shaped[cs] - R.Adv[g]));
        }
      }
      int64_t Pen = int64_t{X} + R.X;
      for (size_t g = 0; g < R.Glyphs.size(); ++g) {
        const char16_t Glyph = R.Glyphs[g];
        const int32_t GX = ClampTo<int32_t>(Pen + (g < R.XOff.size() ? R.XOff[g] : 0));
        const int32_t GY = BaseY - (g < R.YOff.size() ? R.YOff[g] : 0);
        if (R.Clusters[g] < A.OutChars)
          Canvas.ExtTextOut(GX, GY, ETO_GLYPH_INDEX, nullptr, &Glyph, 1, &Adv[g]);
        Pen += Adv[g];
      }
      if (!R.Family.empty()) Canvas.Font() = SavedFont;
    }
  } catch (...) {
    Canvas.Font() = SavedFont;
    Canvas.SetTextAlign(Align);
    Canvas.SetBkMode(OldMode);
    throw;
  }
  Canvas.Font() = SavedFont;
  Canvas.SetTextAlign(Align);
  Canvas.SetBkMode(OldMode);
}

// Text recorded for a metafile stands on its baseline: a top-aligned record (TextOut's
// default) leaves the baseline to the player, whose idea of the ascent need not be the font's,
// and the text would land lower or higher than it was laid out. Same place, same text.
void RecordTextOut(TCanvas& Canvas, int32_t X, int32_t Y, const char16_t* Text, int32_t Count,
                   const int32_t* Dx) {
  const uint32_t Align = Canvas.GetTextAlign();
  std::shared_ptr<TFontInstance> Font;
  if ((Align & TA_BASELINE) == 0 && Canvas.Font().GetOrientation() == 0)
    Font = Canvas.FontInstance();
  if (!Font) {
    Canvas.ExtTextOut(X, Y, 0, nullptr, Text, Count, Dx);
    return;
  }
  Canvas.SetTextAlign(Align | TA_BASELINE);
  try {
    Canvas.ExtTextOut(X, Y + Font->TextMetric().tmAscent, 0, nullptr, Text, Count, Dx);
  } catch (...) {
    Canvas.SetTextAlign(Align);
    throw;
  }
  Canvas.SetTextAlign(Align);
}

inline bool IsInvisible(char16_t c) { return c == 0x00AD || c == 0x200B || c == 0x2060; }

}  // namespace

void TQLUniscribeGraphicInterface::TextOut(TCanvas& Canvas, int32_t X, int32_t Y, const void* Str,
                                           int32_t Length, bool Unicode, bool ForMetafile) {
  if (Length <= 0 || Str == nullptr) {
    TQLWinGraphicInterface::TextOut(Canvas, X, Y, Str, Length, Unicode, ForMetafile);
    return;
  }
  TCharExtraZero Extra(Canvas);
  TStringAnalysis A = AnalyseWithExtra(Canvas, Str, Length, Unicode, Extra.Old());
  if (!A.Ok) {
    TQLWinGraphicInterface::TextOut(Canvas, X, Y, Str, Length, Unicode, ForMetafile);
    return;
  }
  if (ForMetafile) {
    // Characters, unshaped: the recording keeps text as text.
    RecordTextOut(Canvas, X, Y, A.Text.data(), int32_t(A.Text.size()), nullptr);
    return;
  }
  DrawAnalysis(Canvas, X, Y, A);
}

int64_t TQLUniscribeGraphicInterface::ShapedItemCount() { return GShapedItems; }

bool TQLUniscribeGraphicInterface::BeginPrefixWidths(TCanvas& Canvas, const void* Str,
                                                     int32_t Length, bool Unicode) {
  FSession = TPrefixSession();
  if (!FPrefixCacheOn || Str == nullptr || Length <= 1 || Canvas.GetTextCharacterExtra() != 0)
    return false;
  TStringAnalysis A = Analyse(Canvas, Str, Length, Unicode, nullptr, false, 0, false);
  // Pieces are answered only for left-to-right strings of one character per character of
  // Str whose items (one run each, in logical order) are all in the canvas's own face.
  const bool RTLReading = (Canvas.GetTextAlign() & TA_RTLREADING) != 0;
  if (!A.Ok || RTLReading || A.Text.size() != size_t(Length) || A.Items.empty() ||
      A.Runs.size() != A.Items.size())
    return false;
  for (size_t i = 0; i < A.Items.size(); ++i) {
    const TRun& R = A.Runs[i];
    if (A.Items[i].Level != 0 || R.Start != A.Items[i].Start || R.End != A.Items[i].End ||
        !R.Family.empty() || R.Font != Canvas.FontInstance() ||
        R.LogClust.size() != size_t(R.End - R.Start))
      return false;
  }
  // A string of level-0 items holds nothing that raises a level (no right-to-left letters or
  // digits, no embeddings), so neither does any piece of it. A piece is itemised as the
  // string is, within it, when it holds a character of a script of its own (a strong one)
  // and the characters of no script of their own before its first strong one are of that
  // one's script in the string: the others of no script of their own join the strong one
  // before them, in the piece as in the string.
  TPrefixSession& P = FSession;
  P.NextStrong.assign(size_t(Length) + 1, Length);
  P.LeadOk.assign(size_t(Length) + 1, 0);
  {
    std::vector<uint32_t> Script(size_t(Length), 0);
    for (const vellumo::TScriptItem& It : A.Items)
      for (int32_t c = It.Start; c < It.End; ++c) Script[size_t(c)] = It.Script;
    // Whether a character is of its item's script of its own, asked once per distinct
    // (character, script) (a document holds few).
    std::unordered_map<uint64_t, bool>& Strong = FStrongChars;
    if (Strong.size() > 4096) Strong.clear();
    for (int32_t c = Length - 1; c >= 0; --c) {
      const char16_t Ch = A.Text[size_t(c)];
      const uint64_t Key = (uint64_t{Script[size_t(c)]} << 16) | Ch;
      auto It = Strong.find(Key);
      if (It == Strong.end()) {
        const std::vector<vellumo::TScriptItem> One =
            vellumo::ItemizeText(std::u16string_view(A.Text).substr(size_t(c), 1), false);
        It = Strong.emplace(Key, One.size() == 1 && One[0].Script == Script[size_t(c)]).first;
      }
      P.NextStrong[size_t(c)] = It->second ? c : P.NextStrong[size_t(c) + 1];
      const int32_t n = P.NextStrong[size_t(c)];
      P.LeadOk[size_t(c)] = n < Length && Script[size_t(n)] == Script[size_t(c)];
    }
  }
  if (P.NextStrong[0] >= Length) {
    FSession = TPrefixSession();
    return false;
  }
  P.Canvas = &Canvas;
  P.Str = Str;
  P.KeepFont = Canvas.FontInstance();
  P.Font = P.KeepFont.get();
  P.Length = Length;
  P.Unicode = Unicode;
  P.RTLReading = RTLReading;
  P.CharSize = Unicode ? int32_t(sizeof(char16_t)) : 1;
  P.Height = A.Height;
  P.Cum.assign(size_t(Length) + 1, 0);
  P.Safe.assign(size_t(Length) + 1, 0);
  for (int32_t c = 0; c < Length; ++c) P.Cum[size_t(c) + 1] = P.Cum[size_t(c)] + A.LogWidths[size_t(c)];
  P.Safe[0] = 1;                // the string's own start
  P.Safe[size_t(Length)] = 1;  // and its end
  // The cut falls at the start of a cluster whose first glyph the shaper lets be cut before:
  // both sides of it shape alone as they do in the whole. The cluster's first glyph is found
  // by its mark, not through the per-character glyph index, which counts 16 bits and wraps
  // in a run of more glyphs than that (a word of a million letters).
  for (const TRun& R : A.Runs) {
    for (size_t g = 0; g < R.Glyphs.size() && g < R.Clusters.size() && g < R.Vis.size(); ++g) {
      const int32_t c = R.Clusters[g];
      if (c >= std::max(R.Start, 1) && c < R.End && (R.Vis[g] & gvaClusterStart) &&
          !(R.Vis[g] & gvaUnsafeToBreak))
        P.Safe[size_t(c)] = 1;
    }
  }
  P.Active = true;
  return true;
}

void TQLUniscribeGraphicInterface::EndPrefixWidths() { FSession = TPrefixSession(); }

bool TQLUniscribeGraphicInterface::PrefixFromSession(TCanvas& Canvas, const void* Str,
                                                     int32_t Length, bool Unicode, TSize& Size) {
  const TPrefixSession& P = FSession;
  if (!P.Active || P.Canvas != &Canvas || P.Unicode != Unicode || Length > P.Length ||
      P.Font != Canvas.FontInstance().get() || Canvas.GetTextCharacterExtra() != 0 ||
      ((Canvas.GetTextAlign() & TA_RTLREADING) != 0) != P.RTLReading)
    return false;
  // The piece must lie in the session's string, starting on a character.
  const uintptr_t Base = reinterpret_cast<uintptr_t>(P.Str), At = reinterpret_cast<uintptr_t>(Str);
  if (At < Base) return false;
  const uintptr_t Bytes = At - Base;
  if (Bytes % uintptr_t(P.CharSize) != 0) return false;
  const uintptr_t OffU = Bytes / uintptr_t(P.CharSize);
  if (OffU > uintptr_t(P.Length - Length)) return false;
  const int32_t Off = int32_t(OffU), End = Off + Length;
  if (!P.Safe[size_t(Off)] || !P.Safe[size_t(End)]) return false;
  // A shorter piece must be itemised as the string is within it.
  if ((Off > 0 || End < P.Length) && (P.NextStrong[size_t(Off)] >= End || !P.LeadOk[size_t(Off)]))
    return false;
  Size = TSize{ClampTo<int32_t>(P.Cum[size_t(End)] - P.Cum[size_t(Off)]), P.Height};
  return true;
}

TSize TQLUniscribeGraphicInterface::TextSizeBasic(TCanvas& Canvas, const void* Str, int32_t Length,
                                                  bool Unicode, bool BiDi) {
  if (Length <= 0 || Str == nullptr)
    return TQLWinGraphicInterface::TextSizeBasic(Canvas, Str, Length, Unicode, BiDi);
  TSize FromSession;
  if (PrefixFromSession(Canvas, Str, Length, Unicode, FromSession)) return FromSession;
  TTextSizeMemo& M = FTextSizeMemo;
  const bool RTLReading = (Canvas.GetTextAlign() & TA_RTLREADING) != 0;
  const bool Memoable = Unicode && Length <= 256;
  if (Memoable && M.Font && M.Font == Canvas.FontInstance() && M.Text.size() == size_t(Length) &&
      M.Extra == Canvas.GetTextCharacterExtra() && M.RTLReading == RTLReading &&
      std::memcmp(M.Text.data(), Str, size_t(Length) * sizeof(char16_t)) == 0)
    return M.Size;
  TCharExtraZero Extra(Canvas);
  TStringAnalysis A = Extra.Old() == 0
                          ? Analyse(Canvas, Str, Length, Unicode, nullptr, false, 0, false)
                          : AnalyseWithExtra(Canvas, Str, Length, Unicode, Extra.Old());
  if (!A.Ok) return TQLWinGraphicInterface::TextSizeBasic(Canvas, Str, Length, Unicode, BiDi);
  const TSize Size{A.Width, A.Height};
  // Kept only when no other face showed a character: then the size depends on the face, the
  // characters, the spacing and the reading order alone.
  const bool OwnFace =
      std::all_of(A.Runs.begin(), A.Runs.end(), [](const TRun& R) { return R.Family.empty(); });
  if (!Memoable || !OwnFace || A.Text.size() != size_t(Length)) {
    M = TTextSizeMemo();
    return Size;
  }
  M.Font = Canvas.FontInstance();
  M.Text = std::move(A.Text);
  M.Extra = Extra.Old();
  M.RTLReading = RTLReading;
  M.Size = Size;
  return Size;
}

bool TQLUniscribeGraphicInterface::GetTextExtentExPoint(TCanvas& Canvas, const void* Str,
                                                        int32_t Length, int32_t MaxExtent,
                                                        bool Unicode, bool BiDi, int32_t* PCoords,
                                                        int32_t& Fit, TSize& Size) {
  // Cumulative coordinates are the device kind's answer.
  if (Length <= 0 || Str == nullptr || PCoords != nullptr)
    return TQLWinGraphicInterface::GetTextExtentExPoint(Canvas, Str, Length, MaxExtent, Unicode,
                                                        BiDi, PCoords, Fit, Size);
  TStringAnalysis A;
  TQLStringAdjRecord Rec;
  int32_t e = 0, d = 0;
  {
    TCharExtraZero Extra(Canvas);
    e = Extra.Old();
    d = GetTextWidthAdjustingDeltaEx(Canvas, Str, Length, Unicode, Rec);
    const int64_t Limit64 = MaxExtent == QL_MAXEXTENT ? int64_t(MaxExtent) : int64_t(MaxExtent) - d;
    const int32_t Limit = int32_t(std::clamp<int64_t>(Limit64, INT32_MIN, INT32_MAX));
    const bool Clip = e == 0 && Limit >= 0;
    A = AnalyseWithExtra(Canvas, Str, Length, Unicode, e, Clip, Limit);
  }
  if (!A.Ok)
    return TQLWinGraphicInterface::GetTextExtentExPoint(Canvas, Str, Length, MaxExtent, Unicode,
                                                        BiDi, PCoords, Fit, Size);
  Size = TSize{A.Width, A.Height};
  if (e != 0) {
    Fit = -1;
    int64_t Sum = 0;
    for (int32_t i = 0; i < A.Length; ++i) {
      const int32_t w = Unicode && IsInvisible(A.Text[size_t(i)]) ? 0 : A.LogWidths[size_t(i)];
      if (Sum + w > MaxExtent) {
        Fit = i;
        Size.cx = int32_t(Sum);
        break;
      }
      Sum += w;
    }
    if (Fit < 0) Fit = A.Length;
    return true;
  }
  Fit = A.OutChars;
  if (d != 0) {
    for (;;) {
      Size.cx += GetTextWidthAdjustingDeltaEx(Canvas, Str, Fit, true, Rec);
      if (Fit < 1 || Size.cx <= MaxExtent) break;
      --Fit;
      Size = TextSizeBasic(Canvas, Str, Fit, Unicode, false);
    }
  }
  return true;
}

std::unique_ptr<TCustomQLGlyphDXData> TQLUniscribeGraphicInterface::GetGlyphDX(
    TCanvas& Canvas, const void* Str, int32_t Length, int32_t SpaceCount, int32_t ExtraSpaceWidth,
    bool Unicode, bool BiDi, bool NeedDX, bool NeedCoords, int32_t LeftNoExpIndex,
    int32_t RightNoExpIndex) {
  auto Make = [&](const std::vector<int32_t>& LogWidths, const std::vector<int32_t>& Lead,
                  const std::vector<int32_t>& Trail) {
    auto Data = std::make_unique<TQLUniscribeGlyphDXData>();
    if (NeedDX) {
      Data->PDX = LogWidths;
      if (SpaceCount > 0)
        ExpandSpacesInDX(Str, Length, Unicode, Data->PDX.data(), SpaceCount, ExtraSpaceWidth,
                         nullptr);
      else if (SpaceCount == QL_SPACECOUNT_DISTRIBUTE)
        DistributeSpacingToDX(Str, Length, Unicode, Data->PDX.data(), ExtraSpaceWidth,
                              LeftNoExpIndex, RightNoExpIndex, nullptr);
    }
    if (NeedCoords) {
      Data->PXL.resize(size_t(Length));
      Data->PXR.resize(size_t(Length));
      for (int32_t i = 0; i < Length; ++i) {
        Data->PXL[size_t(i)] = std::min(Lead[size_t(i)], Trail[size_t(i)]);
        Data->PXR[size_t(i)] = std::max(Lead[size_t(i)], Trail[size_t(i)]);
      }
      if (SpaceCount > 0)
        ExpandSpacesInCoords(Str, Length, Unicode, Data->PXL.data(), Data->PXR.data(), nullptr,
                             SpaceCount, ExtraSpaceWidth);
      else if (SpaceCount == QL_SPACECOUNT_DISTRIBUTE)
        DistributeSpacingInCoords(Str, Length, Unicode, Data->PXL.data(), Data->PXR.data(),
                                  nullptr, ExtraSpaceWidth, LeftNoExpIndex, RightNoExpIndex);
    }
    return Data;
  };
  // A string drawn again (the same characters, face, spacing and reading order) takes the
  // widths and edges its last analysis gave. Only short strings are kept: a line's worth.
  TGlyphDXMemo& M = FGlyphDXMemo;
  const bool RTLReading = (Canvas.GetTextAlign() & TA_RTLREADING) != 0;
  const bool Memoable = Unicode && Length > 0 && Length <= 256 && Str != nullptr;
  if (Memoable && M.Font && M.Font == Canvas.FontInstance() && M.Text.size() == size_t(Length) &&
      M.Extra == Canvas.GetTextCharacterExtra() && M.RTLReading == RTLReading &&
      std::memcmp(M.Text.data(), Str, size_t(Length) * sizeof(char16_t)) == 0)
    return Make(M.LogWidths, M.Lead, M.Trail);
  TStringAnalysis A;
  if (Length > 0 && Str != nullptr) {
    TCharExtraZero Extra(Canvas);
    A = AnalyseWithExtra(Canvas, Str, Length, Unicode, Extra.Old());
  }
  if (!A.Ok)
    return TQLWinGraphicInterface::GetGlyphDX(Canvas, Str, Length, SpaceCount, ExtraSpaceWidth,
                                              Unicode, BiDi, NeedDX, NeedCoords, LeftNoExpIndex,
                                              RightNoExpIndex);
  const bool OwnFace =
      std::all_of(A.Runs.begin(), A.Runs.end(), [](const TRun& R) { return R.Family.empty(); });
  if (!Memoable || !OwnFace || A.Text.size() != size_t(Length)) {
    M = TGlyphDXMemo();
    return Make(A.LogWidths, A.Lead, A.Trail);
  }
  M.Font = Canvas.FontInstance();
  M.Text = std::move(A.Text);
  M.Extra = Canvas.GetTextCharacterExtra();
  M.RTLReading = RTLReading;
  M.LogWidths = std::move(A.LogWidths);
  M.Lead = std::move(A.Lead);
  M.Trail = std::move(A.Trail);
  return Make(M.LogWidths, M.Lead, M.Trail);
}

void TQLUniscribeGraphicInterface::TextOutWithDX(TCanvas& Canvas, int32_t X, int32_t Y,
                                                 const void* Str, int32_t Length, bool Unicode,
                                                 bool ForMetafile, TCustomQLGlyphDXData& Data) {
  if (Length <= 0 || Str == nullptr || dynamic_cast<TQLWinGlyphDXData*>(&Data) != nullptr) {
    TQLWinGraphicInterface::TextOutWithDX(Canvas, X, Y, Str, Length, Unicode, ForMetafile, Data);
    return;
  }
  const bool HasDX = static_cast<int32_t>(Data.PDX.size()) >= Length;
  if (ForMetafile && HasDX) {
    // The recording keeps the characters with the advances given: no shaping is needed.
    RecordWithDX(Canvas, X, Y, Str, Length, Unicode, Data);
    return;
  }
  TStringAnalysis A;
  {
    TCharExtraZero Extra(Canvas);
    A = HasDX ? Analyse(Canvas, Str, Length, Unicode, Data.PDX.data(), false, 0)
              : AnalyseWithExtra(Canvas, Str, Length, Unicode, Extra.Old());
  }
  if (!ForMetafile) {
    if (A.Ok)
      DrawAnalysis(Canvas, X, Y, A);
    else
      TQLWinGraphicInterface::TextOut(Canvas, X, Y, Str, Length, Unicode, ForMetafile);
    return;
  }
  if (!A.Ok) {
    TQLWinGraphicInterface::TextOut(Canvas, X, Y, Str, Length, Unicode, ForMetafile);
    return;
  }
  RecordTextOut(Canvas, X, Y, A.Text.data(), int32_t(A.Text.size()), nullptr);
}

void TQLUniscribeGraphicInterface::RecordWithDX(TCanvas& Canvas, int32_t X, int32_t Y,
                                                const void* Str, int32_t Length, bool Unicode,
                                                TCustomQLGlyphDXData& Data) {
  const std::u16string Text = QLTextOf(Canvas, Str, Length, Unicode);
  if (Text.empty()) {
    TQLWinGraphicInterface::TextOut(Canvas, X, Y, Str, Length, Unicode, true);
    return;
  }
  if (Unicode && QLWinNTPlatform) {
    // Each cluster's advances summed on its first character, 0 on the others.
    int32_t First = 0;
    for (int32_t i = 1; i < Length; ++i) {
      if (IsClusterStart(Str, Length, Unicode, i)) {
        First = i;
      } else {
        Data.PDX[size_t(First)] += Data.PDX[size_t(i)];
        Data.PDX[size_t(i)] = 0;
      }
    }
  }
  RecordTextOut(Canvas, X, Y, Text.data(), int32_t(Text.size()), Data.PDX.data());
}

int32_t TQLUniscribeGraphicInterface::GetExpandableCharCount(TCanvas& Canvas, const void* Str,
                                                             int32_t Length, bool Unicode,
                                                             bool BiDi) {
  if (Length <= 0 || Str == nullptr) return 0;
  TStringAnalysis A = Analyse(Canvas, Str, Length, Unicode, nullptr, false, 0);
  if (!A.Ok)
    return TQLWinGraphicInterface::GetExpandableCharCount(Canvas, Str, Length, Unicode, BiDi);
  int32_t n = 0;
  for (int32_t i = 0; i < Length; ++i)
    if (A.LogWidths[size_t(i)] != 0 && IsClusterStart(Str, Length, Unicode, i)) ++n;
  return n;
}

void TQLUniscribeGraphicInterface::GetOutermostNonExpandableCharacters(
    TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode, bool BiDi, bool Left,
    bool Right, int32_t& LeftIndex, int32_t& RightIndex) {
  LeftIndex = RightIndex = -1;
  if (Length <= 0 || Str == nullptr || (!Left && !Right)) return;
  TStringAnalysis A = Analyse(Canvas, Str, Length, Unicode, nullptr, false, 0);
  if (!A.Ok) {
    TQLWinGraphicInterface::GetOutermostNonExpandableCharacters(Canvas, Str, Length, Unicode, BiDi,
                                                                Left, Right, LeftIndex, RightIndex);
    return;
  }
  LeftIndex = 0;
  RightIndex = Length - 1;
  int32_t MinPos = INT32_MAX, MaxPos = INT32_MIN;
  for (int32_t i = 0; i < Length; ++i) {
    if (A.LogWidths[size_t(i)] == 0 || !IsClusterStart(Str, Length, Unicode, i)) continue;
    const int32_t p = A.GlyphPos[size_t(i)];
    if (p < MinPos) MinPos = p, LeftIndex = i;
    if (p > MaxPos) MaxPos = p, RightIndex = i;
  }
  const bool RTLReading = (Canvas.GetTextAlign() & TA_RTLREADING) != 0;
  auto RunsLTR = [&](int32_t k) {
    const int32_t p = A.GlyphPos[size_t(k)];
    for (int32_t j = k - 1; j >= 0; --j)
      if (A.GlyphPos[size_t(j)] != p) return A.GlyphPos[size_t(j)] < p;
    // No neighbour tells: the character's own direction.
    const bool IsRTL =
        !vellumo::ItemizeText(std::u16string_view(A.Text).substr(size_t(k), 1), false).empty() &&
        vellumo::ItemizeText(std::u16string_view(A.Text).substr(size_t(k), 1), false)[0].IsRTL();
    if (!RTLReading) return !IsRTL;
    const char16_t c = A.Text[size_t(k)];
    const bool Digit =
        (c >= u'0' && c <= u'9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
    return Digit ||
           (!IsRTL &&
            vellumo::IsComplexText(std::u16string_view(A.Text).substr(size_t(k), 1)) == false &&
            ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c >= 0x00C0));
  };
  if (!(Left && !RunsLTR(LeftIndex))) LeftIndex = -1;
  if (!(Right && RunsLTR(RightIndex))) RightIndex = -1;
}

bool TQLUniscribeGraphicInterface::GetCaretPositions(
    TCanvas& Canvas, const void* Str, int32_t Length, int32_t SpaceCount, int32_t ExtraSpaceWidth,
    bool Unicode, bool BiDi, int32_t* PCP, int32_t LeftNoExpIndex, int32_t RightNoExpIndex) {
  if (Length <= 0 || Str == nullptr || PCP == nullptr)
    return TQLWinGraphicInterface::GetCaretPositions(Canvas, Str, Length, SpaceCount,
                                                     ExtraSpaceWidth, Unicode, BiDi, PCP,
                                                     LeftNoExpIndex, RightNoExpIndex);
  TStringAnalysis A;
  {
    TCharExtraZero Extra(Canvas);
    A = AnalyseWithExtra(Canvas, Str, Length, Unicode, Extra.Old());
  }
  if (!A.Ok)
    return TQLWinGraphicInterface::GetCaretPositions(Canvas, Str, Length, SpaceCount,
                                                     ExtraSpaceWidth, Unicode, BiDi, PCP,
                                                     LeftNoExpIndex, RightNoExpIndex);
  std::vector<int32_t> L(static_cast<size_t>(Length)), R(static_cast<size_t>(Length));
  PCP[0] = A.Lead[0];
  for (int32_t i = 0; i < Length; ++i) {
    PCP[i + 1] = A.Trail[size_t(i)];
    L[size_t(i)] = std::min(A.Lead[size_t(i)], A.Trail[size_t(i)]);
    R[size_t(i)] = std::max(A.Lead[size_t(i)], A.Trail[size_t(i)]);
  }
  if (Unicode) {
    // Invisible characters collapse at their left edges; the shifts of several add up, so
    // they are applied in one pass over sorted edges.
    std::vector<std::pair<int32_t, int32_t>> Cuts;  // left edge, width
    for (int32_t i = 0; i < Length; ++i)
      if (IsInvisible(A.Text[size_t(i)]) && R[size_t(i)] > L[size_t(i)])
        Cuts.emplace_back(L[size_t(i)], R[size_t(i)] - L[size_t(i)]);
    if (!Cuts.empty()) {
      std::sort(Cuts.begin(), Cuts.end());
      std::vector<int64_t> Prefix(Cuts.size() + 1, 0);
      for (size_t k = 0; k < Cuts.size(); ++k) Prefix[k + 1] = Prefix[k] + Cuts[k].second;
      auto Shift = [&](int32_t& v) {
        // Cuts wholly left of v take their width; the one v lies in, the part before v.
        const size_t k =
            std::lower_bound(Cuts.begin(), Cuts.end(), std::make_pair(v, INT32_MIN)) - Cuts.begin();
        if (k == 0) return;
        const auto& [x, w] = Cuts[k - 1];
        v = int32_t(v - (Prefix[k - 1] + std::min<int64_t>(w, int64_t(v) - x)));
      };
      for (int32_t i = 0; i <= Length; ++i) Shift(PCP[i]);
      for (int32_t i = 0; i < Length; ++i) Shift(L[size_t(i)]), Shift(R[size_t(i)]);
    }
  }
  if (SpaceCount > 0)
    ExpandSpacesInCoords(Str, Length, Unicode, L.data(), R.data(), PCP, SpaceCount,
                         ExtraSpaceWidth);
  else if (SpaceCount == QL_SPACECOUNT_DISTRIBUTE)
    DistributeSpacingInCoords(Str, Length, Unicode, L.data(), R.data(), PCP, ExtraSpaceWidth,
                              LeftNoExpIndex, RightNoExpIndex);
  return true;
}

bool TQLUniscribeGraphicInterface::DoesTextOutSupportSpacing(int32_t Length, bool BiDi) {
  return Length != 0 ? true : TQLWinGraphicInterface::DoesTextOutSupportSpacing(Length, BiDi);
}

bool TQLUniscribeGraphicInterface::PreferMaxFit(TCanvas& Canvas, bool BiDi, bool UseFormatCanvas,
                                                int32_t Length, int32_t EstimFit) {
  (void)BiDi;
  (void)UseFormatCanvas;
  const int32_t Ratio = Length / std::max(EstimFit, 1);
  return Canvas.GetTextCharacterExtra() != 0 ? Ratio < 8 : Ratio < 4;
}

}  // namespace vellumo::rtf
