// Text of a page: the search device collects every glyph's text and rectangle into text
// elements, and the line analyzer turns them into lines with spaces, tabs and character
// rectangles.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/kvObject.h"
#include "pdf/core/util/kvWidestrings.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/page/graphics/PDMatrix.h"
#include "platform/graphics/Canvas.h"

namespace vellumo {

class TkvPDFontIntf;
class TkvPDFont;

class TkvFormatingRect : public TkvObject {
 public:
  TkvFormatingRect(double AX, double AY, double AWidth, double AHeight)
      : FX(AX), FY(AY), FHeight(AHeight), FWidth(AWidth) {}
  double GetX() const { return FX; }
  double GetY() const { return FY; }
  double GetWidth() const { return FWidth; }
  double GetHeight() const { return FHeight; }
  void SetX(double V) { FX = V; }
  void SetY(double V) { FY = V; }
  void SetWidth(double V) { FWidth = V; }
  void SetHeight(double V) { FHeight = V; }
  double Left() const { return FX; }
  double Top() const { return FY; }
  double Right() const { return FX + FWidth; }
  double Bottom() const { return FY + FHeight; }

 private:
  double FX, FY, FHeight, FWidth;
};

enum TkvFormatingTextAlignment { ftaBaseLine, ftaSuperScript, ftaSubScript };

// The font description of a text element: what a space is measured with.
struct TkvElementFont {
  std::string Name;
  TFontStyles Style = 0;
  int32_t Size = 0;
  TColor Color = 0;
};

// A run of characters from one text object, one rectangle per glyph.
class TkvFormatingTextElement : public TkvObject {
 public:
  std::u16string Text;
  TkvElementFont Font;
  std::unique_ptr<TkvFormatingRect> BoundingRect;
  std::vector<TkvFormatingRect> CharBoundingRect;
  // The box of each glyph's outline where the embedded program gave one, else the same
  // rectangle as CharBoundingRect; in step with it. The lines report these, while the
  // line analysis measures gaps and heights on the advance boxes of CharBoundingRect.
  std::vector<TkvFormatingRect> InkRect;
  // The text each glyph added (several units for a ligature or a surrogate pair), in step
  // with CharBoundingRect; Text is their concatenation until spaces are inserted.
  std::vector<std::u16string> CharText;
  TkvFormatingTextAlignment TextAlignment = ftaBaseLine;
  // Glyphs of vertical writing (a font with WMode 1): read in columns, not in lines.
  bool Vertical = false;

  // Width from the first to the last character rectangle, height of the tallest.
  void Close();
};

// One output line: its text and one rectangle per character.
class TkvLine : public TkvObject {
 public:
  const std::u16string& GetText() const { return FText; }
  void SetText(const std::u16string& V) { FText = V; }
  void AddRect(std::unique_ptr<TkvPDRect> aRect, int32_t /*Index*/) {
    FRects.push_back(std::move(aRect));
  }
  int32_t GetRectSize() const { return static_cast<int32_t>(FRects.size()); }
  const TkvPDRect* GetRect(int32_t I) const {
    return I >= 0 && I < GetRectSize() ? FRects[I].get() : nullptr;
  }
  int32_t GetStartY() const { return FStartY; }
  int32_t getYFactor() const { return FYFactor; }
  void SetYFactor(int32_t V) { FYFactor = V; }

 private:
  std::u16string FText;
  std::vector<std::unique_ptr<TkvPDRect>> FRects;
  int32_t FStartY = 0;
  int32_t FYFactor = 0;
};

// Puts the right-to-left runs of a line's text, given in visual order, into reading order
// (numbers inside them keep their own order).
void kvVisualToLogical(std::u16string& S);

// Width of a space in an element's font, measured on the screen and given in points, the
// unit of the rectangles it is compared with (cached per font description).
using TkvSpaceMeasurer = double (*)(const TkvElementFont& Font);
double kvMeasureSpace(const TkvElementFont& Font);

class TkvLineAnalyzer : public TkvObject {
 public:
  TkvLineAnalyzer(std::vector<std::unique_ptr<TkvFormatingTextElement>>& ATextItemList,
                  TkvWideStringList* AFinalList);
  void Analyze();
  bool GetNeedFormatting() const { return FNeedFormatting; }
  void SetNeedFormatting(bool V) { FNeedFormatting = V; }
  // Replaces the space measuring (tests measure with fixed widths).
  void SetSpaceMeasurer(TkvSpaceMeasurer M) { FMeasure = M; }

 private:
  struct TLineElement;
  double SpaceOf(const TkvFormatingTextElement& E);
  void Bounds(TLineElement& L);
  void InsertInnerSpaces();
  void MergeNeighbours(std::vector<std::unique_ptr<TLineElement>>& Lines);
  void JoinSplitLines(std::vector<std::unique_ptr<TLineElement>>& Lines);
  // The glyphs of vertical elements as columns, each column one output line: top to
  // bottom, columns from right to left.
  void AnalyzeVertical(const std::vector<TkvFormatingTextElement*>& Items);

  std::vector<std::unique_ptr<TkvFormatingTextElement>>& FTextItemList;
  TkvWideStringList* FFinalList;
  bool FNeedFormatting = false;
  TkvSpaceMeasurer FMeasure = kvMeasureSpace;
  std::map<std::string, double> FSpaceCache;
};

// The rectangle at a 0-based index of a line, or null.
const TkvPDRect* LineRectAt(const TkvLine* Line, int32_t Index);
struct TkvIntRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// The rectangle of the 1-based character CharIndex of line LineIndex, as whole units.
bool GetLineCharRect(const TkvWideStringList* List, int32_t LineIndex, int32_t CharIndex,
                     TkvIntRect& Rect);
void GetLineText(std::u16string& S, const TkvWideStringList* List, int32_t Index);
bool FreeLineList(std::unique_ptr<TkvWideStringList>& List);
int32_t CompareLinesByStartY(TkvWideStringList& List, int32_t Index1, int32_t Index2);

// One glyph as a text device sees it: its Unicode text and its box in device space (y
// down), zero when it could not be measured.
struct TkvShownGlyph {
  std::u16string Text;
  double X = 0, Y = 0, W = 0, H = 0;
  // The box of the glyph's outline, from the font's embedded program; zero when there is
  // no program, no outline (a space) or the text is invisible.
  double InkX = 0, InkY = 0, InkW = 0, InkH = 0;
  bool Vertical = false;  // shown in vertical writing
};

// Reads the glyphs of the strings a page shows, alongside the interpreter: the string's
// bytes (BeginString) give each glyph's own code, by which a ToUnicode map is keyed
// whatever code the font hands the devices; the box comes from the font's advance and its
// ascent and descent, taken through the text matrix and the page transform; and, for a
// font with an embedded program, the box of the glyph's outline (font-program engine).
class TkvGlyphReader {
 public:
  // Str must stay alive until EndString.
  void BeginString(const std::string& Str);
  void EndString() { FInString = false; }
  // The glyph DrawChar reports; false when it gives no text (code 0, an empty mapping).
  // Sets the state's font size to 8 when it is 0.
  bool Read(TkvPDState* State, double X, double Y, double Dx, int32_t Code, TkvShownGlyph& G);
  // Boxes of the page's glyphs as on the page turned back upright: for a page with a
  // rotation, what State (the page's first state) shows on its rotated surface is mapped
  // back to the unrotated one. Until called, boxes are on the surface the states give.
  void SetUnrotatedPage(const TkvPDState* State);
  // Whether Read measures the glyph's outline (InkX ... InkH) too; a reader that uses the
  // advance box only turns it off and spares an outline lookup per character.
  void SetMeasureInk(bool Value) { FMeasureInk = Value; }

 private:
  // A point through the text matrix and the CTM, into device space (y down).
  void ToDevice(const TkvPDState* State, double X, double Y, double& DX, double& DY) const;

  void InkBox(TkvPDState* State, TkvPDFont& F, double X, double Y, int64_t Raw, int32_t FontCode,
              const std::string& CharName, TkvShownGlyph& G);

  // The string being shown, the interpreter's own: it outlives the glyphs read from it
  // (BeginString to EndString), so it is not copied.
  const std::string* FString = nullptr;
  int32_t FStringPos = 1;
  bool FInString = false;
  // From the rotated surface (before its y flip) to the upright one (y down), when set.
  bool FUnrotate = false;
  TkvPDMatrix FUpright;
  bool FMeasureInk = true;
  // The state's font interface last read and the PDF font it is.
  TkvPDFontIntf* FCastFrom = nullptr;
  TkvPDFont* FCastTo = nullptr;
  bool FCastDone = false;
};

class TkvSearchDevice : public TkvPDExportDevice {
 public:
  explicit TkvSearchDevice(TkvWideStringList* AStrList);
  ~TkvSearchDevice() override;

  // Remembers the page, for the annotations shown on screen only.
  bool CheckPageSlice(TkvObject* Page, double, double, int32_t, bool, bool, double, double, double,
                      double) override {
    FPage = Page;
    return true;
  }
  // The display's annotation pass begins (it draws those that print): with
  // SetReadScreenAnnots, the appearances of those that show on screen without printing
  // (not hidden, not NoView) are drawn here too.
  void ResetDevice(TkvPDState* State) override;
  void StartPage(int32_t nPage, TkvPDState* State) override;
  void EndPage() override;
  void UpdateTextMatrix(TkvPDState* State) override;
  void UpdateTextPos(TkvPDState* State) override;
  void BeginString(TkvPDState* State, const std::string& Str) override;
  void EndString(TkvPDState* State) override;
  void DrawChar(TkvPDState* State, double X, double Y, double Dx, double Dy, int32_t Code,
                const std::string& CharName) override;
  // Runs the form's content through this device.
  void DrawFormXObject(TkvPDState* State, TkvPDForm* Form) override;

  const std::vector<std::unique_ptr<TkvFormatingTextElement>>& GetTextItems() const {
    return FTextItems;
  }
  bool GetNewTJ() const { return FNewTJ; }
  void SetNewTJ(bool V) { FNewTJ = V; }
  bool GetMaintainTableAndColumn() const { return FMaintainTableAndColumn; }
  void SetMaintainTableAndColumn(bool V) { FMaintainTableAndColumn = V; }
  // Plain-text reading: lines as on the page turned upright, whatever its rotation.
  void SetReadUpright(bool V) { FReadUpright = V; }
  // Plain-text reading: text of every annotation a viewer shows, printed or not.
  void SetReadScreenAnnots(bool V) { FReadScreenAnnots = V; }
  bool GetTrimSpaces() const { return FTrimSpaces; }
  void SetTrimSpaces(bool V) { FTrimSpaces = V; }
  // Installed font names (name without spaces = name); kept for the callers that set it.
  void SetFontList(const std::vector<std::pair<std::string, std::string>>& V) { FFontList = V; }
  void SetSpaceMeasurer(TkvSpaceMeasurer M) { FMeasure = M; }

 protected:
  TkvWideStringList* FLines;  // the caller's result list (not owned)

 private:
  void AddGlyph(const TkvShownGlyph& G, TkvPDState* State);

  bool FSingleString = true;
  std::vector<std::unique_ptr<TkvFormatingTextElement>> FTextItems;
  bool FNewTJ = false;
  int32_t FTJCount = 0;
  bool FMaintainTableAndColumn = false;
  bool FTrimSpaces = false;
  bool FReadUpright = false;
  bool FReadScreenAnnots = false;
  TkvObject* FPage = nullptr;  // not owned; between CheckPageSlice and EndPage
  std::vector<std::pair<std::string, std::string>> FFontList;
  TkvSpaceMeasurer FMeasure = kvMeasureSpace;
  // The description of the last glyph's font, kept while font, size and colour stay.
  bool FHaveFont = false;
  TkvElementFont FLastElementFont;
  const TkvPDFontIntf* FLastFont = nullptr;
  double FLastSize = 0;
  TkvRGB FLastRGB;
  TkvGlyphReader FReader;
};

}  // namespace vellumo
