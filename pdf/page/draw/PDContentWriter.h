// Writing content into pages: TkvPDDrawResources (what the drawing of one document shares:
// written fonts, graphics states, the one-line q and Q streams) and TkvPDContentWriter, which
// appends operators to one content stream of a page (paths, colours, line style, opacity,
// text, images). Coordinates given to the writer are PDF units from the lower-left corner
// of the page as it is shown; one mapping (page box offset and /Rotate) turns them into the
// page's own space for every operator. Text is collected in a buffer and compressed once,
// when the stream is finished.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "pdf/page/device/PDFontIntf.h"
#include "pdf/page/draw/PDFaxEncoder.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDDocument;
class TkvPDPage;
class TkvPDStream;
class TkvPDDictionary;
class TkvPDBaseObject;
class TkvPDRect;
class TkvFont;
class TkvPD8bitFont;
class TkvPDCIDFont;
class TkvGlyphInfo;
class TBitmap;

// Scoped: the platform pen has join names of its own.
enum class TkvPenJoinStyle : uint8_t { pjsNone, pjsBevel, pjsMiter, pjsRound };
enum TkvPenCapStyle : uint8_t { pcsNone, pcsRound, pcsSquare, pcsFlat };
enum TTextRenderMode : uint8_t { trmFill, trmStroke, trmFillStroke };
// The format of image data handed to InsertImage. JPEG data is written as it is (DCT).
enum TkvOutFormat : uint8_t { ofBMP, ofPPM, ofPBM, ofJPEG };

// What the drawing into one document shares between its pages and layers: one font object
// per face and style (its program embedded once), one graphics state per pair of
// opacities, the one-line "q" and "Q" streams. Finish writes the glyph widths and text maps
// of the Type 0 fonts; call it (or let the destructor do it) before the document is saved.
class TkvPDDrawResources {
 public:
  explicit TkvPDDrawResources(TkvPDDocument& ADoc);
  ~TkvPDDrawResources();
  TkvPDDrawResources(const TkvPDDrawResources&) = delete;
  TkvPDDrawResources& operator=(const TkvPDDrawResources&) = delete;

  TkvPDDocument& GetDocument() const { return FDoc; }
  // Whether simple fonts carry the program of the installed face (on by default); a font
  // given a program of its own (file or stream) always carries it.
  void SetEmbedInstalledFonts(bool V) { FEmbedInstalled = V; }
  // A simple (WinAnsi) font for the face, style and size of AFont; nullptr when no face
  // could be found. Fonts of one face and style share one font dictionary.
  TkvPD8bitFont* SimpleFont(const TkvFont& AFont);
  // A Type 0 font for the face of AFont (glyphs recorded as text is written through it).
  TkvPDCIDFont* CompositeFont(const TkvFont& AFont);
  // The resource name under which Page lists the font dictionary Dict: the name it already
  // has there, else a new one (added to the page's resources).
  std::string ResourceTag(TkvPDPage& Page, int Kind, const TkvPDBaseObject* Obj);
  // The image XObject made earlier from the same data and output format, or nullptr;
  // Remember registers one. Pages showing the same picture share one object.
  TkvPDStream* FindImage(const std::string& Data, int Format) const;
  void RememberImage(const std::string& Data, int Format, TkvPDStream* Image);
  // The ExtGState with the two alpha values (made once per pair).
  TkvPDDictionary* GraphicsState(double Stroke, double Fill);
  // The object number of a shared stream holding Text ("q" or "Q").
  uint32_t OneLineStream(const std::string& Text);
  // Writes the Type 0 fonts' /W arrays and ToUnicode maps (again after more text).
  void Finish();

 private:
  struct TSimple {
    std::unique_ptr<TkvPD8bitFont> Font;
    TkvPD8bitFont* DictOwner = nullptr;
  };
  TkvPDDocument& FDoc;
  bool FEmbedInstalled = true;
  std::map<std::tuple<std::string, int, int, bool>, TSimple> FSimple;  // face, style, size, embed
  std::map<std::tuple<std::string, int, bool>, TkvPD8bitFont*> FSimpleDicts;  // face, style, embed
  std::map<std::string, std::unique_ptr<TkvPDCIDFont>> FComposite;  // face
  std::map<std::pair<int, int>, TkvPDDictionary*> FGStates;  // alphas in thousandths
  std::map<std::string, uint32_t> FOneLine;
  std::map<std::tuple<size_t, size_t, int>, TkvPDStream*> FImages;  // hash, size, format
};

class TkvPDContentWriter {
 public:
  // A writer appending to Layer (a stream object of Page's document).
  TkvPDContentWriter(TkvPDDrawResources& ARes, TkvPDPage& APage, TkvPDStream* ALayer);
  ~TkvPDContentWriter();

  // Puts the collected text into the stream object (Flate-compressed, /Length set). More
  // text may follow; the next Flush writes everything again.
  void Flush();
  // The content written so far (uncompressed).
  const std::string& GetText() const { return FText; }
  TkvPDStream* GetStreamObject() const { return FLayer; }
  TkvPDPage& GetPage() const { return FPage; }

  // The page-space point of a point of the shown page (box offset and /Rotate).
  void MapPoint(double X, double Y, double& OX, double& OY) const;
  // False for a /Rotate that is no multiple of 90: nothing is written then.
  bool CanWrite() const { return FValid; }

  // Paths and painting.
  void Save();
  void Restore();
  void MoveTo(double AX, double AY);
  void LineTo(double AX, double AY);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  // (X1, Y1) upper-left, (X2, Y2) lower-right corner.
  void Rectangle(double X1, double Y1, double X2, double Y2);
  void ClosePath();
  void EndPath();
  void StrokePath();
  void CloseAndStrokePath();
  void FillPath();
  void FillAndStrokePath();
  void CloseFillAndStrokePath();

  // Colours, line style, opacity.
  void SetPenColor(uint8_t AR, uint8_t AG, uint8_t AB);
  void SetBrushColor(uint8_t AR, uint8_t AG, uint8_t AB);
  void SetPenWidth(double AValue);
  void SetTextRenderMode(TTextRenderMode AValue);
  void SetDashPattern();
  void SetBrushStyle(TBrushStyle) {}
  static std::string GetPattern(TBrushStyle aBrushStyle);
  // Percentages; one ExtGState per pair of values.
  void SetOpacity(int32_t AStrokeValue, int32_t AFillValue);

  bool GetEvenOddFillMode() const { return FEvenOddFillMode; }
  void SetEvenOddFillMode(bool V) { FEvenOddFillMode = V; }
  TkvPenJoinStyle GetPenJoinStyle() const { return FPenJoinStyle; }
  void SetPenJoinStyle(TkvPenJoinStyle V) { FPenJoinStyle = V; }
  TkvPenCapStyle GetPenCapStyle() const { return FPenCapStyle; }
  void SetPenCapStyle(TkvPenCapStyle V) { FPenCapStyle = V; }
  TPenStyle GetPenStyle() const { return FPenStyle; }
  void SetPenStyle(TPenStyle V) { FPenStyle = V; }

  // Text in a simple font (8-bit text, Windows-1252). AY is the top of the text.
  void TextOut(const std::string& Text, const TkvFont& AFont, double AX, double AY,
               TkvWritingMode AWritingMode, int32_t AAngle);
  // The same, each text block clipped to aClipRect (PDF units of the shown page).
  void TextOut(const std::string& Text, const TkvFont& AFont, double AX, double AY,
               const TkvPDRect& aClipRect, TkvWritingMode AWritingMode, int32_t AAngle);
  // Shaped glyphs of AGlyphInfoList in a Type 0 font of AFont's face.
  void TextOutEx(const std::u16string& Text, const TkvFont& AFont, double AX, double AY,
                 bool AIsComplex, const std::vector<std::unique_ptr<TkvGlyphInfo>>& AGlyphInfoList,
                 TkvWritingMode AWritingMode, int32_t AAngle);
  // Unicode text, shaped and written run by run in Type 0 fonts (fallback faces where the
  // face lacks characters). AFont's name ends as the last run's face.
  void UniCodeTextOut(const std::u16string& Text, TkvFont& AFont, double AX, double AY,
                      TkvWritingMode AWritingMode, int32_t AAngle);

  // An image with its upper-left corner at (AX, AY), AWidth x AHeight units, turned by
  // AAngle degrees about that corner. Raises the codec's error for unreadable data.
  void InsertImage(double AX, double AY, TStream& AStream, TkvOutFormat AImageFormat,
                   bool AInLine, double AWidth, double AHeight, int32_t AAngle,
                   TkvImageOutFormat AOutFormat);

 private:
  void Append(const std::string& S) { FText += S; }
  void Point(double X, double Y);
  // "q" and the matrix from the shown page to page space (nothing for /Rotate 0).
  std::string PageMatrix() const;
  void WriteTextBlocks(const std::string& Text, const TkvFont& AFont, double AX, double AY,
                       const TkvPDRect* aClipRect, TkvWritingMode AWritingMode, int32_t AAngle);
  void DrawTextDecoration(const TkvFont& AFont, double X, double Y, double W, double Size);

  TkvPDDrawResources& FRes;
  TkvPDPage& FPage;
  TkvPDStream* FLayer;
  std::string FText;
  bool FValid = true;
  int32_t FRotate = 0;
  double FOffX = 0, FOffY = 0, FWidth = 612, FHeight = 792;
  bool FEvenOddFillMode = false;
  TkvPenJoinStyle FPenJoinStyle = TkvPenJoinStyle::pjsNone;
  TkvPenCapStyle FPenCapStyle = pcsNone;
  TPenStyle FPenStyle = psSolid;
  std::string FPrevGStateTag;
  double FPrevStroke = -1, FPrevFill = -1;
};

// Escapes a byte string for a literal string: backslash, parentheses and the line-end bytes.
std::string kvEscapeLiteral(const std::string& S);

}  // namespace vellumo
