// TkvPDExportDevice: the output device the content interpreter drives. The
// interpreter keeps every graphics-state value in a TkvPDState and after each
// change or painting operator calls one of these operations, always with the
// current state; the device reads what it needs from the state and never
// parses content itself. The base bodies do nothing (see docs/pdf-content.md
// for the call order per operator). Devices: the page rasteriser, the text
// search and text export devices, the image extractor, test recorders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/kvObject.h"
#include "pdf/page/device/PDFontIntf.h"
#include "pdf/page/device/PDOptionalContent.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDMatrix.h"

namespace vellumo {

class TkvPDImage;
class TkvPDForm;
class TkvPDShadingPattern;

using TkvUnicodes = std::vector<uint16_t>;

class TkvPDExportDevice : public TkvObject {
 public:
  TkvPDExportDevice() = default;
  ~TkvPDExportDevice() override = default;

  // 0: keeps the page's initial matrix and its inverse.
  virtual void SetDefaultCTM(const TkvPDMatrix& Matrix);
  virtual void WriteFromStoredMetafile(int32_t A, int32_t I) {
    (void)A;
    (void)I;
  }
  // The page, its resolutions, rotation and slice (−1 for the whole page);
  // false stops the page display.
  virtual bool CheckPageSlice(TkvObject* Page, double hDPI, double vDPI, int32_t Rotate,
                              bool UseMediaBox, bool Crop, double SliceX, double SliceY,
                              double SliceW, double SliceH);
  virtual void StartPage(int32_t nPage, TkvPDState* State) {
    (void)nPage;
    (void)State;
  }
  virtual void EndPage() {}
  virtual void ClearFonts() {}
  virtual void Dump() {}
  virtual void ConvertDevToUser(double Dx, double Dy, double& Ux, double& Uy);
  virtual void ConvertUserToDev(double Ux, double Uy, double& Dx, double& Dy);
  virtual void SaveState(TkvPDState* State) { (void)State; }
  virtual void RestoreState(TkvPDState* State) { (void)State; }
  // Calls the line, colour, opacity, overprint and transfer updates in a fixed
  // order; never UpdateCTM or a text operation.
  virtual void UpdateAll(TkvPDState* State);
  // CTM is the matrix just concatenated (the whole CTM is the state's).
  virtual void UpdateCTM(TkvPDState* State, const TkvPDMatrix& CTM) {
    (void)State;
    (void)CTM;
  }
  virtual void UpdateLineDash(TkvPDState* State) { (void)State; }
  virtual void UpdateFlatness(TkvPDState* State) { (void)State; }
  virtual void UpdateLineJoin(TkvPDState* State) { (void)State; }
  virtual void UpdateLineCap(TkvPDState* State) { (void)State; }
  virtual void UpdateMiterLimit(TkvPDState* State) { (void)State; }
  virtual void UpdateLineWidth(TkvPDState* State) { (void)State; }
  virtual void UpdateStrokeAdjust(TkvPDState* State) { (void)State; }
  virtual void UpdateFillColorSpace(TkvPDState* State) { (void)State; }
  virtual void UpdateStrokeColorSpace(TkvPDState* State) { (void)State; }
  virtual void UpdateFillColor(TkvPDState* State) { (void)State; }
  virtual void UpdateStrokeColor(TkvPDState* State) { (void)State; }
  virtual void UpdateBlendMode(TkvPDState* State) { (void)State; }
  virtual void UpdateFillOpacity(TkvPDState* State) { (void)State; }
  virtual void UpdateStrokeOpacity(TkvPDState* State) { (void)State; }
  virtual void UpdateFillOverPrint(TkvPDState* State) { (void)State; }
  virtual void UpdateStrokeOverPrint(TkvPDState* State) { (void)State; }
  virtual void UpdateTransfer(TkvPDState* State) { (void)State; }
  virtual void ClearSoftMask(TkvPDState* State) { (void)State; }
  virtual void UpdateExGStateforGroup(TkvPDState* State) { (void)State; }
  virtual void EndExGState(TkvPDState* State) { (void)State; }
  virtual void UpdateFont(TkvPDState* State) { (void)State; }
  virtual void UpdateTextMatrix(TkvPDState* State) { (void)State; }
  virtual void UpdateCharSpace(TkvPDState* State) { (void)State; }
  virtual void UpdateRender(TkvPDState* State) { (void)State; }
  virtual void UpdateRise(TkvPDState* State) { (void)State; }
  virtual void UpdateWordSpace(TkvPDState* State) { (void)State; }
  virtual void UpdateHorizScaling(TkvPDState* State) { (void)State; }
  virtual void UpdateTextPos(TkvPDState* State) { (void)State; }
  // Shift: the number taken from the TJ array (thousandths of text space).
  virtual void UpdateTextShift(TkvPDState* State, double Shift) {
    (void)State;
    (void)Shift;
  }
  virtual void Stroke(TkvPDState* State) { (void)State; }
  virtual void Fill(TkvPDState* State) { (void)State; }
  virtual void EvenOddFill(TkvPDState* State) { (void)State; }
  virtual void Clip(TkvPDState* State) { (void)State; }
  virtual void EvenOddClip(TkvPDState* State) { (void)State; }
  virtual void ClipToStrokePath(TkvPDState* State) { (void)State; }
  virtual void DoPathShade(TkvPDState* State) { (void)State; }
  virtual void ProcessShadingPattern(TkvPDState* State, TkvPDShadingPattern* AshadingPattern,
                                     const TkvPDMatrix& ACTM, bool IsSCN) {
    (void)State;
    (void)AshadingPattern;
    (void)ACTM;
    (void)IsSCN;
  }
  virtual void BeginStringOp(TkvPDState* State) { (void)State; }
  virtual void EndStringOp(TkvPDState* State) { (void)State; }
  virtual void BeginString(TkvPDState* State, const std::string& Str) {
    (void)State;
    (void)Str;
  }
  virtual void EndString(TkvPDState* State) { (void)State; }
  // (X, Y): the text position before the text matrix; (Dx, Dy): the advance.
  virtual void DrawChar(TkvPDState* State, double X, double Y, double Dx, double Dy, int32_t Code,
                        const std::string& CharName) {
    (void)State;
    (void)X;
    (void)Y;
    (void)Dx;
    (void)Dy;
    (void)Code;
    (void)CharName;
  }
  virtual void DrawString(const std::string& Str, TkvPDState* State) {
    (void)Str;
    (void)State;
  }
  virtual bool BeginType3Char(TkvPDState* State, double X, double Y, double Dx, double Dy,
                              int32_t Code, const TkvUnicodes& Unicode, int32_t Len) {
    (void)State;
    (void)X;
    (void)Y;
    (void)Dx;
    (void)Dy;
    (void)Code;
    (void)Unicode;
    (void)Len;
    return false;
  }
  virtual void EndType3Char(TkvPDState* State) { (void)State; }
  virtual void EndTextObject(TkvPDState* State) { (void)State; }
  virtual void DrawImage(TkvPDState* State, TkvPDImage* Image) {
    (void)State;
    (void)Image;
  }
  // A device that wants a form's content runs it itself (DispalyObject).
  virtual void DrawFormXObject(TkvPDState* State, TkvPDForm* Form) {
    (void)State;
    (void)Form;
  }
  virtual void ResetDevice(TkvPDState* State) { (void)State; }
  virtual void RawTextOut(TkvPDState* State, double X, double Y, const std::string& AText) {
    (void)State;
    (void)X;
    (void)Y;
    (void)AText;
  }

  bool GetCIDToGIDNeeded() const { return FCIDToGIDNeeded; }
  void SetCIDToGIDNeeded(bool V) { FCIDToGIDNeeded = V; }
  // Set by the interpreter when a Tj operator begins, so that a device grouping glyphs into
  // runs starts a new run there; the device clears it. (The text search device keeps a flag
  // of the same name of its own, set by text positioning, which hides this one.)
  bool GetNewTJ() const { return FNewTJ; }
  void SetNewTJ(bool V) { FNewTJ = V; }
  // On a device that takes raw codes of CID fonts (no CIDToGIDNeeded), a hexadecimal string
  // of a CID font gives one code per four digits (a short last group is padded with leading
  // zeros), whatever the font's code space; each code is shown as a string of its own.
  // Off: the font's code space splits the bytes of the string.
  bool GetHexCIDCodesInFours() const { return FHexCIDCodesInFours; }
  void SetHexCIDCodesInFours(bool V) { FHexCIDCodesInFours = V; }
  const TkvPDMatrix* GetDefaultInverseCTM() const { return FDefaultInverseCTM.get(); }
  bool GetUseShadedFill() const { return FUseShadedFill; }
  bool GetNeedNonText() const { return FNeedNonText; }
  bool GetInterpretType3Chars() const { return FInterpretType3Chars; }
  bool GetUseDrawChar() const { return FUseDrawChar; }
  bool GetUseDrawForm() const { return FUseDrawForm; }
  bool GetUseTillingPatternFill() const { return FUseTillingPatternFill; }
  const TkvPDMatrix* GetDefaultCTM() const { return FDefaultCTM.get(); }
  bool GetUpsideDown() const { return FUpsideDown; }
  bool GetCurrentDrawingIsSMask() const { return FCurrentDrawingIsSMask; }
  void SetCurrentDrawingIsSMask(bool V) { FCurrentDrawingIsSMask = V; }
  // The soft-mask dictionary of the ExtGState being applied (its /S, /BC, /TR), set by the
  // interpreter just before it draws the mask's group and cleared after
  // UpdateExGStateforGroup; null otherwise. Not owned.
  TkvPDBaseObject* GetCurrentSMask() const { return FCurrentSMask; }
  void SetCurrentSMask(TkvPDBaseObject* V) { FCurrentSMask = V; }
  // The maker of the font objects the interpreter shows this device's text with:
  // the text layer's (kvTextFontFactory, pdf/text/PDFont.h) for every device that
  // draws or reads glyphs; nullptr, the default, gives the built-in simple font
  // (widths only, no glyph names or programs).
  TkvPDFontFactory GetFontFactory() const { return FFontFactory; }
  void SetFontFactory(TkvPDFontFactory V) { FFontFactory = V; }
  // Devices that draw pages (the rasteriser, on screen, to pictures and to paper) leave out
  // the content that the document's optional content hides; the others read every layer.
  bool GetHonoursOptionalContent() const { return FHonoursOptionalContent; }
  // The optional content of Doc as this device shows it, read once per document: nullptr
  // for a device that reads every layer.
  const TkvPDOptionalContent* GetOptionalContent(TkvPDDocIntf* Doc);

 protected:
  bool FCIDToGIDNeeded = false;
  bool FNewTJ = false;
  bool FHexCIDCodesInFours = false;
  std::unique_ptr<TkvPDMatrix> FDefaultInverseCTM;
  bool FUseShadedFill = false;
  bool FNeedNonText = false;
  bool FInterpretType3Chars = false;
  bool FUseDrawChar = false;
  bool FUseDrawForm = false;
  bool FUseTillingPatternFill = false;
  std::unique_ptr<TkvPDMatrix> FDefaultCTM;
  bool FUpsideDown = false;
  bool FCurrentDrawingIsSMask = false;
  TkvPDBaseObject* FCurrentSMask = nullptr;
  TkvPDFontFactory FFontFactory = nullptr;
  bool FHonoursOptionalContent = false;

 private:
  std::unique_ptr<TkvPDOptionalContent> FOptionalContent;
  TkvPDDocIntf* FOptionalContentDoc = nullptr;
};

}  // namespace vellumo
