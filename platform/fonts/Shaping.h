// Text shaping in place of the system shaping engine: itemising a text by script and
// direction (FriBidi gives the bidirectional levels), the visual order of items,
// shaping and placing one item with a font (HarfBuzz), missing-glyph detection, and a
// whole-text analysis that falls back to other installed faces (fontconfig) for items
// the requested font cannot show.
//
// Offsets and lengths count UTF-16 code units. Glyph arrays are in visual order (left
// to right), character arrays in logical order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts/Fonts.h"

namespace vellumo {

// One script item of a text, in logical order.
struct TScriptItem {
  int32_t Start = 0;       // first code unit
  int32_t End = 0;         // one past the last code unit
  uint32_t Script = 0;     // ISO 15924 tag, e.g. 'Arab', 'Deva', 'Latn', 'Zyyy' (common)
  uint8_t Level = 0;       // bidirectional embedding level; odd: right to left
  bool IsComplex = false;  // the item's script needs shaping beyond one glyph per character
  bool IsRTL() const { return (Level & 1) != 0; }
  int32_t Length() const { return End - Start; }
};

// Splits a text into items where the script or the bidirectional level changes.
// Characters of no script of their own (blanks, punctuation, digits, marks) join the
// item of their neighbours. An empty text gives no items.
std::vector<TScriptItem> ItemizeText(std::u16string_view Text, bool RTLParagraph);

// Visual order of runs from their embedding levels: entry v is the logical index of
// the run shown at visual position v (left to right).
std::vector<int32_t> VisualOrder(const std::vector<uint8_t>& Levels);

// Whether any character of the text needs complex shaping (a complex script, or a
// right-to-left character).
bool IsComplexText(std::u16string_view Text);

// Position after the character that starts at Pos: past a surrogate pair and past the
// combining marks that follow (as a caret moves). Text.size() at or past the end.
size_t CharNext(std::u16string_view Text, size_t Pos);

// Attributes of a shaped glyph.
// gvaUnsafeToBreak: shaping the text cut before this glyph's cluster may give other glyphs or
// advances than the whole text does (kerning, ligatures or context across the cut).
enum : uint8_t { gvaClusterStart = 1, gvaDiacritic = 2, gvaZeroWidth = 4, gvaUnsafeToBreak = 8 };

// One item shaped with one font.
struct TShapedRun {
  TFontInstancePtr Font;       // the font that shaped the run
  int32_t Start = 0, End = 0;  // the run's code units in the whole text
  bool RTL = false;
  std::vector<uint16_t> Glyphs;     // glyph indices, visual order
  std::vector<int32_t> Advances;    // whole pixels (each advance rounded), visual order
  std::vector<int32_t> Advances64;  // 1/64 pixel, visual order
  std::vector<int32_t> XOffsets64;  // glyph offsets from the pen, 1/64 pixel, y upwards
  std::vector<int32_t> YOffsets64;
  std::vector<uint8_t> VisAttrs;  // gva* bits per glyph
  std::vector<int32_t> Clusters;  // per glyph: code unit (in the whole text) its cluster starts at
  // Per code unit of the run: the glyph (index into Glyphs) that begins its cluster in
  // reading order: the leftmost glyph of the cluster in a left-to-right run, the
  // rightmost in a right-to-left run.
  std::vector<uint32_t> LogClust;
  bool MissingGlyphs = false;  // some character the font cannot show gave glyph 0

  int32_t Width() const;  // sum of Advances
  int32_t GlyphCount() const { return static_cast<int32_t>(Glyphs.size()); }
};

// Shapes Item of Text with Font (the text around the item is context for shaping). Without
// Kerning the font's pair kerning is left out (mark positioning and the rest stay).
TShapedRun ShapeItem(const TFontInstancePtr& Font, std::u16string_view Text,
                     const TScriptItem& Item, bool Kerning = true);

// Whether the font offers ligatures (a 'liga' or 'rlig' feature).
bool FontHasLigatures(const TFontInstancePtr& Font);

// One run of a whole-text analysis, reported in visual order.
struct TAnalyzedRun {
  TScriptItem Item;
  int32_t RunIndex = 0;       // visual position of the run
  int32_t RunCount = 0;       // items of the text
  bool IsFontMapped = false;  // a fallback face shaped the run
  TShapedRun Shaped;
};

using TAnalyzedRunCallback =
    std::function<void(std::u16string_view RunText, const TAnalyzedRun& Run)>;

// Itemises, orders and shapes a whole text with the font of Desc. An item the font cannot
// show is cut into pieces: the characters the font shows stay with it, the others go to
// fallback faces (fontconfig's sorted fallback for their characters; a face already used
// in the item first, so a word stays in one face), and each piece is shaped, measured and
// reported with the face that draws it (a right-to-left item's pieces from its end).
// Characters no installed face shows are left out (no callback). This is the one font
// fallback of the system: every engine that measures and draws text goes through it.
// Returns the number of runs reported.
int32_t AnalyzeText(std::u16string_view Text, const TFontDesc& Desc, bool RTLParagraph,
                    const TAnalyzedRunCallback& Callback);

// The fallback face that shows all of Text (of the given script) for a font, as the run
// pieces of AnalyzeText find it; none when no installed face shows it all. For engines
// that give a whole item one face.
TFontInstancePtr FallbackFaceShowing(const TFontDesc& Desc, std::u16string_view Text,
                                     uint32_t Script);

// The font that draws one character for Font: Font itself when its face has it (or the
// character needs no glyph), else the fallback face AnalyzeText would draw it with alone;
// Font when no installed face has it. For engines that measure character by character.
TFontInstancePtr FaceForCharacter(const TFontInstancePtr& Font, char32_t Ch);

// Whether a face has TrueType outlines (a "glyf" table).
bool HasTrueTypeOutlines(const TFontFace& Face);
// Whether a face's outlines can go into a PDF: TrueType or CFF ones.
bool CanEmbedOutlines(const TFontFace& Face);

// A stretch of an item and the face with TrueType outlines that shows it; no face when no
// installed TrueType face shows the stretch.
struct TTrueTypePiece {
  int32_t Start = 0, End = 0;  // code units of the whole text
  TFontInstancePtr Font;
};

// Faces with TrueType outlines for Item of Text, for a writer that can embed only such
// faces: the first installed one (in the order of FallbackFonts for Desc) that shows the
// whole item; else pieces in logical order, where the characters Primary shows stay with
// it (when it has TrueType outlines) and each other character goes to the first TrueType
// face that shows it. Blanks and invisible controls need no glyph.
std::vector<TTrueTypePiece> TrueTypePieces(std::u16string_view Text, const TScriptItem& Item,
                                           const TFontDesc& Desc, const TFontInstancePtr& Primary);

// Placement of a whole line with one font, as a device places characters: glyphs and
// advances in visual order, and for every code unit its glyph slot and class.
struct TTextPlacement {
  std::vector<uint16_t> Glyphs;  // visual order
  std::vector<int32_t> Dx;       // whole pixels per glyph, visual order
  std::vector<int32_t> Order;    // per code unit: the visual glyph slot of its cluster
  std::vector<uint8_t> Classes;  // per code unit: 2 for a right-to-left character, else 1
  int32_t Width = 0;
};

TTextPlacement PlaceText(const TFontInstancePtr& Font, std::u16string_view Text, bool RTLParagraph);

}  // namespace vellumo
