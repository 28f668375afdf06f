// The rich-text viewer: TCustomQuillet is a scrolling window that owns one root document
// (TQuilletQLData), refers to a style sheet it does not own, formats the document for its
// client width and paints it. It never needs a display: a widget (richtext/widget/) gives it
// its client size and shows what Paint draws; hidden viewers and tests use it directly.
// Selection, mouse, keyboard beyond scrolling, timers and posted messages are hooks that do
// nothing here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "richtext/layout/viewer/QLControlData.h"
#include "richtext/layout/viewer/QLScroller.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/writers/QLStreamLoad.h"

namespace vellumo::rtf {

class TQLRTFReaderProperties;
class TQLStyle;
class TQLClipboard;
class TCustomQuillet;

enum TQLOption : uint8_t {
  qloAllowSelection,
  qloSingleClick,
  qloScrollToEnd,
  qloClientTextWidth,
  qloShowCheckpoints,
  qloShowPageBreaks,
  qloShowSpecialCharacters,
  qloShowHiddenText,
  qloTagsArePChars,
  qloAutoCopyText,
  qloAutoCopyUnicodeText,
  qloAutoCopyQLF,
  qloAutoCopyImage,
  qloAutoCopyRTF,
  qloFormatInvalidate,
  qloDblClickSelectsWord,
  qloRClickDeselects,
  qloDisallowDrag,
  qloShowItemHints,
  qloShowGridLines,
  qloFastFormatting,
  qloPercentEncodedURL
};
using TQLOptions = TQLSet<TQLOption>;

enum TQLFlag : uint8_t {
  qlflUseJumps,
  qlflIgnoreMouseLeave,
  qlflTrim,
  qlflShareContents,
  qlflUseExternalLeading,
  qlflMouseXYAlwaysCorrect,
  qlflAllowCustomDrawItems,
  qlflPrinting,
  qlflRootEditor,
  qlflRoot,
  qlflDBQuilletEdit,
  qlflCanUseCustomPPI,
  qlflCanProcessGetText,
  qlflProcessedWidthHeight
};
using TQLFlags = TQLSet<TQLFlag>;

// Options of the suite's native document format.
enum TQLFOption : uint8_t {
  qlfoSavePicturesBody,
  qlfoSaveControlsBody,
  qlfoIgnoreUnknownPicFmt,
  qlfoIgnoreUnknownCtrls,
  qlfoConvUnknownStylesToZero,
  qlfoConvLargeImageIdxToZero,
  qlfoSaveBinary,
  qlfoUseStyleNames,
  qlfoSaveBack,
  qlfoLoadBack,
  qlfoSaveTextStyles,
  qlfoSaveParaStyles,
  qlfoSaveLayout,
  qlfoLoadLayout,
  qlfoSaveDocProperties,
  qlfoLoadDocProperties
};
using TQLFOptions = TQLSet<TQLFOption>;

enum TQLRTFOption : uint8_t {
  qlrtfSaveStyleSheet,
  qlrtfDuplicateUnicode,
  qlrtfSaveEMFAsWMF,
  qlrtfSaveJpegAsJpeg,
  qlrtfSavePngAsPng
};
using TQLRTFOptions = TQLSet<TQLRTFOption>;

enum TQLSearchOption : uint8_t {
  qlsroMatchCase,
  qlsroDown,
  qlsroWholeWord,
  qlsroFromStart,
  qlsroMultiItem,
  qlsroSmartStart
};
using TQLSearchOptions = TQLSet<TQLSearchOption>;

enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };
enum TQLAnimationMode : uint8_t { qlaniDisabled, qlaniManualStart, qlaniOnFormat };

// The viewer's root document: answers the document's questions from the viewer and maps
// the document's height onto the scroll bars.
class TQuilletQLData : public TQLControlData {
 public:
  explicit TQuilletQLData(TCustomQuillet& Quillet) : FQuillet(Quillet) {}

  TCustomQuillet& Quillet() const { return FQuillet; }
  bool IsRoot() const;

  TQLStyle* GetQLStyle() override;
  TQLRTFReaderProperties* GetRTFReadProperties() override;
  TQLBiDiMode GetBiDiMode() override;
  bool ShowHiddenText() override;
  TColor GetColor() override;
  TCanvas* GetCanvas() override;
  int32_t GetLeftMargin() override;
  int32_t GetRightMargin() override;
  int32_t GetTopMargin() override;
  int32_t GetBottomMargin() override;
  int32_t GetWidth() override;
  bool UseExternalLeading() override;
  int32_t GetHeight();
  int32_t GetAreaWidth();
  int32_t GetAreaHeight();
  int32_t GetFullDocumentHeight();
  void SetDocumentAreaSize(int32_t Width, int32_t Height, bool UpdateH, bool AllowEvents) override;
  // Keeps the vertical scroll range within 32000 steps by choosing the step.
  void AdjustVScrollUnits() override;
  int32_t GetHOffs() override;
  int32_t GetVOffs() override;
  // How far a document shorter than the window is moved down by the viewer's VAlign.
  int32_t GetQLDataExtraVOffs();
  void ScrollTo(int32_t Y, bool Redraw);
  void HScrollTo(int32_t X);
  int32_t GetVSmallStep();
  void Clear() override;
  // A changed selection repaints the viewer; a found text is scrolled into view; a search
  // without a selection starts in the visible area.
  void DoOnSelection(bool AllowScrolling) override;
  void ShowRectangle(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override;
  int32_t GetFirstItemVisible() override;
  int32_t GetLastItemVisible() override;

 private:
  TCustomQuillet& FQuillet;
};

class TCustomQuillet : public TQLScroller {
 public:
  using TDataFactory = std::function<std::unique_ptr<TQuilletQLData>(TCustomQuillet&)>;
  // MakeData chooses the root document's class (the viewer's own by default).
  explicit TCustomQuillet(const TDataFactory& MakeData = {});
  ~TCustomQuillet() override;

  TQuilletQLData& Data() const { return *QLData; }

  // ---- the document road
  void Clear();
  // Appends the file's document to what the viewer holds; true when it was read without
  // error. What was read before an error stays. Nothing is formatted or repainted.
  bool LoadRTF(const std::string& FileName);
  bool LoadRTFFromStream(TStream& Stream);
  void Format();
  void Reformat();
  void FormatTail();

  // ---- files (QuilletFiles.cpp). With SelectionOnly only the selection is saved (false
  // without one). Saves to a file write a temporary file in the same folder and rename it,
  // so that a failed save leaves no partial file. Loading replaces the document; nothing is
  // formatted or repainted.
  bool SaveRTF(const std::string& FileName, bool SelectionOnly);
  bool SaveRTFToStream(TStream& Stream, bool SelectionOnly);
  bool SaveDocX(const std::string& FileName, bool SelectionOnly);
  bool SaveDocXToStream(TStream& Stream, bool SelectionOnly);
  bool SaveHTML(const std::string& FileName, const std::u16string& Title);
  bool SaveHTMLToStream(TStream& Stream, const std::u16string& Title);
  // The page on the viewer's actual colour, with pictures as files Path + ImagesPrefix +
  // number (numbered from 1 at each save; embedded with an empty prefix), ExtraStyles added
  // to its style element and ExternalCSS linked from its head. SaveHTMLEx's Path is the
  // file's folder.
  bool SaveHTMLEx(const std::string& FileName, const std::u16string& Title,
                  const std::string& ImagesPrefix, const std::string& ExtraStyles,
                  const std::string& ExternalCSS, bool OverrideImages = false);
  bool SaveHTMLToStreamEx(TStream& Stream, const std::string& Path, const std::u16string& Title,
                          const std::string& ImagesPrefix, const std::string& ExtraStyles,
                          const std::string& ExternalCSS, bool OverrideImages = false);
  // 8-bit text in CodePage (0: the document's), or UTF-16 with its byte-order mark.
  bool SaveText(const std::string& FileName, int32_t LineWidth, uint32_t CodePage = 0);
  bool SaveTextW(const std::string& FileName, int32_t LineWidth);
  bool SaveTextToStream(TStream& Stream, int32_t LineWidth, bool SelectionOnly, bool TextOnly,
                        uint32_t CodePage = 0);
  bool SaveTextToStreamW(TStream& Stream, int32_t LineWidth, bool SelectionOnly, bool TextOnly);
  bool SaveQLF(const std::string& FileName, bool SelectionOnly);
  bool SaveQLFToStream(TStream& Stream, bool SelectionOnly);
  bool LoadQLF(const std::string& FileName);
  bool LoadQLFFromStream(TStream& Stream);
  // Native-format content added to the document (see QLInsertNativeFromStream and
  // QLAppendNativeFromStream); the stream's layout is not applied.
  bool InsertQLFFromStream(TStream& Stream, int32_t Index);
  bool AppendQLFFromStream(TStream& Stream, int32_t ParaNo);
  // Plain text appended to the document, as the document's LoadText* operations do.
  bool LoadText(const std::string& FileName, int32_t StyleNo, int32_t ParaNo,
                bool AsSingleParagraph, uint32_t CodePage = 0);
  bool LoadTextFromStream(TStream& Stream, int32_t StyleNo, int32_t ParaNo, bool AsSingleParagraph,
                          uint32_t CodePage = 0);
  bool LoadTextW(const std::string& FileName, int32_t StyleNo, int32_t ParaNo,
                 bool DefAsSingleParagraph);
  bool LoadTextFromStreamW(TStream& Stream, int32_t StyleNo, int32_t ParaNo,
                           bool DefAsSingleParagraph);
  // Text, RTF or the native format, detected from the stream's position.
  bool LoadFromStream(TStream& Stream, TQLYesNoAuto IsTextUnicode);
  bool LoadFromStreamEx(TStream& Stream, TQLYesNoAuto IsTextUnicode, TQLLoadFormats AllowedFormats,
                        bool AllowLoadText, bool& Unicode, TQLLoadFormat& LoadedFormat);

  // ---- window
  // Paints into Canvas's clip rectangle (window coordinates).
  virtual void Paint(TCanvas& Canvas);
  TCanvas* GetCanvas() const { return FCanvas; }
  TColor GetActualColor() const;
  TPoint ClientToDocument(TPoint P) const;
  TPoint DocumentToClient(TPoint P) const;

  // ---- properties
  TQLStyle* GetStyle() const { return FStyle; }
  virtual void SetStyle(TQLStyle* Value);
  TQLRTFReaderProperties& GetRTFReadProperties();
  bool RTFReaderAssigned() const { return FRTFReadProperties != nullptr; }
  TQLDocParameters& GetDocParameters();
  bool DocParametersAssigned() const { return FDocParameters != nullptr; }
  void SetVSmallStep(int32_t Value) override;
  void SetBiDiMode(TQLBiDiMode Value) override;
  TTextLayout GetVAlign() const { return FVAlign; }
  void SetVAlign(TTextLayout Value) { FVAlign = Value; }

  TColor Color = clNone;
  TQLOptions Options{qloAllowSelection,      qloScrollToEnd,      qloShowPageBreaks,
                     qloAutoCopyUnicodeText, qloAutoCopyQLF,      qloAutoCopyImage,
                     qloAutoCopyRTF,         qloFormatInvalidate, qloDblClickSelectsWord,
                     qloRClickDeselects,     qloShowGridLines,    qloFastFormatting};
  TQLFOptions QLFOptions{qlfoSavePicturesBody, qlfoSaveControlsBody, qlfoSaveBinary,
                         qlfoSaveDocProperties, qlfoLoadDocProperties};
  TQLRTFOptions RTFOptions{qlrtfDuplicateUnicode, qlrtfSaveEMFAsWMF, qlrtfSaveJpegAsJpeg,
                           qlrtfSavePngAsPng};
  TQLFlags Flags{qlflUseJumps, qlflTrim, qlflRoot, qlflCanUseCustomPPI, qlflCanProcessGetText};
  int32_t FLeftMargin = 5, FRightMargin = 5, FTopMargin = 5, FBottomMargin = 5;
  int32_t FMaxTextWidth = 0, FMinTextWidth = 0, FMaxLength = 0;
  bool FWordWrap = true;
  std::u16string FNoteText = u"?";
  TQLAnimationMode FAnimationMode = qlaniManualStart;
  std::function<void(TCustomQuillet& Sender, TCanvas& Canvas, bool Prepaint)> OnPaint;

  // ---- input hooks: selection, mouse, timers and posted messages belong to editing;
  // a viewer that only shows documents leaves them empty.
  virtual void MouseDown(int32_t /*Button*/, uint32_t /*Shift*/, int32_t /*X*/, int32_t /*Y*/) {}
  virtual void MouseMove(uint32_t /*Shift*/, int32_t /*X*/, int32_t /*Y*/) {}
  virtual void MouseUp(int32_t /*Button*/, uint32_t /*Shift*/, int32_t /*X*/, int32_t /*Y*/) {}
  virtual void DblClick() {}
  virtual void Deselect();
  virtual void TimerTick(int32_t /*TimerId*/) {}
  virtual void PostedMessage(int32_t /*Message*/, intptr_t /*Data*/) {}

  // ---- selection, clipboard and search (richtext/layout/select/QuilletSelect.cpp): the
  // root document's operations. Clipboard is the window's clipboard, set by the widget;
  // without one nothing is copied.
  TQLClipboard* Clipboard = nullptr;
  void SelectAll();
  bool SelectionExists();
  void GetSelectionBounds(int32_t& StartItemNo, int32_t& StartItemOffs, int32_t& EndItemNo,
                          int32_t& EndItemOffs, bool Normalize);
  void SetSelectionBounds(int32_t StartItemNo, int32_t StartItemOffs, int32_t EndItemNo,
                          int32_t EndItemOffs);
  TGraphic* GetSelectedImage();
  // The window rectangle the selection covers, within the window (the table holding a chosen
  // cell's selection stands for it); the window's rectangle without a selection.
  TRect GetSelectionRect();
  // Selects the word under a point of the window (with qloAllowSelection); true when one was.
  bool SelectWordAt(int32_t X, int32_t Y);
  std::u16string GetSelText();
  std::string GetSelTextA();
  bool CopyText();
  bool CopyTextA();
  bool CopyTextW();
  bool CopyImage();
  bool CopyRTF();
  bool CopyQLF();
  // Every format; the formats the auto-copy options name.
  bool Copy();
  bool CopyDef();
  bool SearchTextA(const std::string& S, TQLSearchOptions SrchOptions);
  bool SearchTextW(const std::u16string& S, TQLSearchOptions SrchOptions);
  bool SearchText(const std::u16string& S, TQLSearchOptions SrchOptions) {
    return SearchTextW(S, SrchOptions);
  }

 protected:
  void Resize() override;
  void ResetScrollPos() override;
  void ResetScrollBars() override;
  void FormatData(bool OnlyResized, bool ForceFormat, bool OnlyTail, bool NoCaching,
                  bool Reformatting, bool CallOnFormat);
  // The "Style is not defined" text, word-wrapped into the client area.
  void PaintMessage(TCanvas& Canvas, const std::u16string& Text);
  TCanvas& FormatCanvas();

 private:
  std::unique_ptr<TQuilletQLData> QLData;
  TQLStyle* FStyle = nullptr;
  std::unique_ptr<TQLRTFReaderProperties> FRTFReadProperties;
  std::unique_ptr<TQLDocParameters> FDocParameters;
  TTextLayout FVAlign = tlTop;
  TCanvas* FCanvas = nullptr;
  // The canvas formatting measures on: screen resolution, one pixel (never drawn on).
  std::unique_ptr<TBitmap> FFormatBitmap;
  std::unique_ptr<TCanvas> FFormatCanvas;
};

// The published form of the viewer; the same class.
class TQuillet : public TCustomQuillet {
 public:
  using TCustomQuillet::TCustomQuillet;
};

}  // namespace vellumo::rtf
