// Paragraph and character property modifiers applied to the Word model's records. Each
// modifier's operand is read where it lies (its PRL's offset in the reader's stream) and
// only when its size holds the value; a damaged modifier ends its list, not the load.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/core/word/kvWordDOMClasses.h"
#include "convert/readers/doc/kvDOCHelper.h"

namespace vellumo::kvconv {

// What the Word binary reader keeps of a paragraph or run beside the model's properties.
class TkvDocSpecificProperties : public TkvDocItem {
 public:
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;

  int64_t LocationOffset = 0;  // the picture record in the "Data" stream
  bool IsBinaryData = false;   // an OLE or binary object, not a picture
  bool IsSpecial = false;      // special characters (pictures, field marks, notes)
  bool IsSymbol = false;
  bool IsParaInTable = false;
  bool LastParaOfCell = false;  // ends a nested table's cell
  bool LastParaOfRow = false;
  bool IsEmbeddedObject = false;
  int32_t SymbolFontIndex = 0;
  int32_t TableNestedLevel = 1;
  char16_t SymbolChar = 0;
  // The alignment of the older modifier when it was the last one met (-1 otherwise): it
  // names the side on the page, where the newer one names the reading direction's side.
  int8_t PhysicalJc = -1;
  // A tracked deletion: the text is not part of the document as it reads now.
  bool IsDeleted = false;
  // Small capitals: -1 as the style says, 0 off, 1 on.
  int8_t SmallCaps = -1;
  // A frame modifier that places the paragraph (its anchors, position, width or a drop
  // cap) was met: the paragraph stands in a frame.
  bool FramePlaced = false;
};

struct TkvDOCSprmContext {
  // The name of a font-table index ("" when none).
  std::function<std::string(int32_t)> FontName;
  // The "Data" stream, for large paragraph property blocks.
  std::string_view DataStream;
  // Toggles with operand 0x80 or 0x81 take or invert the style's value.
  const TkvRunProperties* StyleRun = nullptr;
};

// The colour a shading of pattern Ipat shows (clear, solid, 5 % to 90 %; the hatches
// show their background); false when it shows nothing.
bool DocShading(TkvRGBColor Fore, bool ForeAuto, TkvRGBColor Back, bool BackAuto, uint32_t Ipat,
                TkvRGBColor& Out);

void ApplyParagraphSprm(TkvParagraphProperties& P, TkvBinaryReader& R, const TkvPRL& Prl,
                        const TkvDOCSprmContext& C, int32_t Depth = 0);
void ApplyCharacterSprm(TkvRunProperties& Run, TkvBinaryReader& R, const TkvPRL& Prl,
                        const TkvDOCSprmContext& C);

// Applies a list in order; a modifier whose operand cannot be read ends the list.
void ParseParagraphProperties(TkvParagraphProperties& P, const std::vector<TkvPRL>& List,
                              TkvBinaryReader& R, const TkvDOCSprmContext& C, int32_t Depth = 0);
void ParseTextRunProperties(TkvRunProperties& Run, const std::vector<TkvPRL>& List,
                            TkvBinaryReader& R, const TkvDOCSprmContext& C);

// The run's reader-specific record, made when absent.
TkvDocSpecificProperties& DocSpecific(TkvRunProperties& Run);
TkvDocSpecificProperties& DocSpecific(TkvParagraphProperties& P);

}  // namespace vellumo::kvconv
