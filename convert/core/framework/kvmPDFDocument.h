// TkvmPDFDocument: PDF as a framework document. As an output it collects the pages of any
// other document (Assign, each call appends) and writes them as a new PDF through the
// installed PDF writer (Save, see SetPDFWritingEngine): one page per assigned page, each as
// large as its source page, in range order. Assign keeps only the source document and the
// page numbers; Save records each page into a metafile, plays it into the writer and frees
// it before the next, so memory stays that of one page however long the document is.
//
// As an input it wraps a PDF opened by the framework's PDF reading engine (convert/pdf),
// which the program installs at start-up (SetPDFReadingEngine): the core never includes
// that library. Without an engine, loading a PDF raises EPDFProcessor with a clear message.
#pragma once

#include <map>
#include <unordered_map>
#include <memory>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "convert/core/word/kvWordDOMClasses.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/Metafile.h"

namespace vellumo {
class TkvPDAnnot;
class TkvPDBookmark;
class TkvPDExportDevice;
class TkvPDFormField;
class TkvPDPage;
}  // namespace vellumo

namespace vellumo::kvexport {
class TkvCustomDocumentEngine;
class TkvCustomPDFEngine;
}

namespace vellumo::kvconv {

class TkvmPDFDocument;

// Failures of opening and writing files that the PDF document reports to its callers.
class ExPasswordRequired : public ExkvException {
 public:
  ExPasswordRequired() : ExkvException("Encrypted PDF: Password required for loading") {}
};
class ExFileNotFound : public ExkvException {
 public:
  ExFileNotFound() : ExkvException("File Not Found") {}
};
class ExFileOpenError : public ExkvException {
 public:
  ExFileOpenError() : ExkvException("File Open error") {}
};
class ExFileCreateError : public ExkvException {
 public:
  using ExkvException::ExkvException;
};

// The framework's PDF reading engine as the PDF document drives it: one per opened PDF.
class TkvPDFReadingEngine {
 public:
  virtual ~TkvPDFReadingEngine() = default;
  virtual void SetPassword(const std::string& Value) = 0;
  // The unit of the page sizes GetPageSize reports.
  virtual void SetMeasurementUnit(TkvMeasurementUnit Value) = 0;
  // A missing or wrong password raises ExPasswordRequired and leaves the engine ready for
  // another try with another password; a missing file ExFileNotFound, an unreadable one
  // ExFileOpenError; damaged files raise the engine's EPDFProcessor kinds.
  virtual void LoadDocument(const std::string& FileName) = 0;
  virtual void LoadDocument(TStream* Stream, bool FreeStream) = 0;
  virtual int32_t GetPageCount() = 0;
  // The engine's page Index (1-based), nullptr when there is none.
  virtual TkvPDPage* GetPage(int32_t Index) = 0;
  // Width and height of page Index (its crop box, else media box) in the unit, unturned.
  virtual TkvPageSize GetPageSize(int32_t Index) = 0;
  // The page's rotation in 0..270 (its own /Rotate, else the one it inherits).
  virtual int32_t GetPageRotate(int32_t Index) = 0;
  // Records page Index, as it is shown and turned by its rotation, at the resolutions as
  // one metafile whose frame is the page's pixel size; false when there is no such page.
  virtual bool RenderPage(int32_t Index, double hDPI, double vDPI, TMetafile& Metafile) = 0;
  // Draws page Index as RenderPage records it straight into Bitmap, which becomes a 32-bit
  // opaque bitmap of the page's pixel size. False when there is no such page or the engine
  // draws only through pictures.
  virtual bool RenderPageToBitmap(int32_t Index, double hDPI, double vDPI, TBitmap& Bitmap) {
    (void)Index;
    (void)hDPI;
    (void)vDPI;
    (void)Bitmap;
    return false;
  }
  // The pixel size RenderPageToBitmap gives page Index at the resolutions; false when the
  // engine cannot tell.
  virtual bool GetPagePixelSize(int32_t Index, double hDPI, double vDPI, int32_t& Width,
                                int32_t& Height) {
    (void)Index, (void)hDPI, (void)vDPI;
    Width = Height = 0;
    return false;
  }
  // The outline root (made in the document when it has no outlines).
  virtual TkvPDBookmark* GetBookmarkRoot() = 0;
  // Where outline item B leads: its destination's page number, with the destination's
  // left and top edge in points (Positioned), or the page of its go-to action's
  // destination (named destinations resolved). False when it leads to no page.
  virtual bool GetOutlineTarget(TkvPDBookmark* B, int32_t& PageNumber, bool& Positioned,
                                double& LeftPt, double& TopPt) = 0;
  virtual void SaveDocument(const std::string& FileName) = 0;
  virtual void SaveDocument(TStream* Stream) = 0;
  // Writes a text (note) annotation onto page Index (a reply when InReplyTo is given); other
  // kinds are not written (nullptr).
  virtual TkvPDAnnot* InsertAnnotation(int32_t Index, TkvPDAnnot& Annot, TkvPDAnnot* InReplyTo) = 0;
  // Shows page Index through Device (the page's content, then its annotations when
  // RenderAnnots); false when there is no such page or the engine cannot show pages.
  virtual bool DisplayPage(int32_t Index, TkvPDExportDevice* Device, double hDPI, double vDPI,
                           int32_t Rotate, bool UseMediaBox, bool Crop, bool Printing,
                           bool RenderAnnots) {
    (void)Index, (void)Device, (void)hDPI, (void)vDPI, (void)Rotate, (void)UseMediaBox, (void)Crop,
        (void)Printing, (void)RenderAnnots;
    return false;
  }
};

// Collects the positioned text runs of page Index of a loaded PDF (the page analysis
// installs it at start-up); the caller owns the elements.
using TkvPageTextExtractor =
    std::vector<std::unique_ptr<TkvTextElement>> (*)(TkvPDFReadingEngine& Engine, int32_t Index);
void SetPageTextExtractor(TkvPageTextExtractor Extractor);
TkvPageTextExtractor PageTextExtractor();
using TkvPDFReadingEngineMaker = std::unique_ptr<TkvPDFReadingEngine> (*)();
// Installs the maker of the engine every PDF document loads through (the program does at
// start-up; nullptr removes it).
void SetPDFReadingEngine(TkvPDFReadingEngineMaker Maker);
TkvPDFReadingEngineMaker PDFReadingEngine();

// The maker of the PDF writer Save plays the pages into. The program installs the
// framework's own (convert/export: kvmexport::RegisterPDFWritingEngine) at start-up, as the
// core never includes that library; without one, Save writes through the export engine's
// TkvPDFEngine. nullptr removes it.
using TkvPDFWritingEngineMaker = std::unique_ptr<kvexport::TkvCustomPDFEngine> (*)();
void SetPDFWritingEngine(TkvPDFWritingEngineMaker Maker);
TkvPDFWritingEngineMaker PDFWritingEngine();

// The pixels of a drawn page kept between drawings, as runs. Each row is a sequence of
// tokens: a word whose top bit marks a run (the next word repeated Count times) or a
// literal (Count words follow). A text page, mostly blank rows and white gaps, keeps a small
// part of its four bytes per pixel; a photograph no more than its pixels and one word per
// literal stretch.
class TkvPixelRuns {
 public:
  // Packs the pixels of Source, a 32-bit bitmap.
  void Pack(const TBitmap& Source);
  void Clear();
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  // Row Y (0 = top) into Out, Width() pixels.
  void UnpackRow(int32_t Y, uint32_t* Out) const;
  size_t Bytes() const { return FData.size() * sizeof(uint32_t) + FRows.size() * sizeof(size_t); }

 private:
  int32_t FWidth = 0, FHeight = 0;
  std::vector<uint32_t> FData;
  std::vector<size_t> FRows;  // where each row's tokens begin in FData
};

// A page of the PDF document: a page of another document assigned to it (page ASourcePage
// of ASource, AWidthPx x AHeightPx at 96 pixels per inch, drawn from its source each time
// it is drawn or saved), or a page of a loaded PDF.
class TkvmPDFPage : public TkvBasePage {
 public:
  TkvmPDFPage(TkvmPDFDocument* AOwner, TkvBaseDocument* ASource, int32_t ASourcePage,
              double AWidthPx, double AHeightPx);
  // A page of the loaded PDF.
  TkvmPDFPage(TkvmPDFDocument* AOwner, TkvPDFReadingEngine* AEngine, int32_t AIndex);
  // In the owner's measurement unit; a page of a loaded PDF turned by its rotation (90 and
  // 270 exchange width and height).
  TkvPageSize GetPageSize() override;
  ~TkvmPDFPage() override;
  // A page of a loaded PDF drawn onto a bitmap (turned by a multiple of 90 degrees) is drawn
  // by the engine's rasteriser to fill the target: at the caller's resolutions when the page
  // has the target's size at them, else at the resolutions that give it that size. On a
  // 32-bit bitmap of exactly that size whose canvas maps one to one and has no clip, the
  // page is rasterised straight into the target's pixels; on a 24-bit one, or turned, its
  // rows are written into the target's (no second drawing surface is made). Onto a
  // recording canvas it is recorded once, at the resolutions of the first call, and the
  // picture is played. Only the page drawn last keeps its drawing, its pixels packed as runs
  // (TkvPixelRuns), so that drawing it again, turned or into another target, does not
  // render it again; drawing another page of the document frees it.
  void Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t AxDPI, int32_t AyDPI,
            int32_t ARotation) override;
  // An assigned page recorded into a new metafile whose frame is its size in whole pixels
  // (at least 1 x 1); nullptr for a page of a loaded PDF. Raises ExInvalidPageError when
  // the source no longer has the page. ASpare, when given, is a buffer to record into (its
  // capacity kept; it is left empty): a caller recording page after page passes the bytes of
  // the last picture back (TMetafile::TakeData).
  std::unique_ptr<TMetafile> RecordSourcePage(std::vector<uint8_t>* ASpare = nullptr) const;
  // An assigned page drawn straight into the engine's items of its current page, when its
  // source page can (TkvBasePage::DrawItems): the same items as RecordSourcePage played
  // into the engine. False (nothing drawn) otherwise.
  bool DrawSourceItems(kvexport::TkvCustomDocumentEngine& AEngine) const;
  // Tells the source page it will not be drawn again (TkvBasePage::ReleaseAfterLastDraw).
  void ReleaseSourcePage() const;
  // The document and page (from 1) an assigned page is drawn from (nullptr, 0 otherwise).
  const TkvBaseDocument* Source() const { return FSource; }
  int32_t SourcePage() const { return FSourcePage; }
  // Bytes held by the page's kept pixels (0 when it keeps none).
  size_t KeptBytes() const { return FKept.Bytes(); }
  // Forgets the kept drawing, so that the next Draw renders the page again (its
  // annotations were changed, moved or added).
  void ReleaseDrawing();
  double HeightPt() const { return FHeight; }
  double WidthPt() const { return FWidth; }
  // The engine's page (nullptr for a metafile page).
  TkvPDPage* ParsedPage() const;
  // The annotations of a loaded page in /Annots order (form fields among them), and its
  // form fields; empty for a metafile page.
  std::vector<TkvPDAnnot*> GetAnnots();
  std::vector<TkvPDFormField*> GetAllFormFields();
  // A note (text annotation) written onto a loaded page; nullptr for other kinds and for a
  // metafile page.
  TkvPDAnnot* InsertAnnotation(TkvPDAnnot& Annot, TkvPDAnnot* InReplyTo = nullptr);
  // The text runs of a loaded page (TkvTextElement items, in the order they began on the
  // page), collected on the first call and kept; empty for a metafile page or when no text
  // extractor is installed.
  const std::vector<TkvDocItem*>& GetPageElements() override;

 private:
  std::vector<std::unique_ptr<TkvTextElement>> FElements;
  std::vector<TkvDocItem*> FElementRefs;
  bool FElementsRead = false;
  TkvmPDFDocument* FDocument;
  // An assigned page: its source and the page number there (not owned).
  TkvBaseDocument* FSource = nullptr;
  int32_t FSourcePage = 0;
  double FHeight = 0, FWidth = 0;             // points
  int32_t FPixelWidth = 0, FPixelHeight = 0;  // an assigned page's picture frame
  TkvPDFReadingEngine* FEngine = nullptr;
  int32_t FIndex = 0;
  // The last drawing of a loaded page: its pixels at FKeptXDPI x FKeptYDPI (unturned), or
  // the picture.
  std::unique_ptr<TMetafile> FMetafile;
  TkvPixelRuns FKept;
  double FKeptXDPI = 0, FKeptYDPI = 0;
  // Draws onto a bitmap target; false when the page must be played as a picture.
  bool DrawPixels(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t R, double HDpi,
                  double VDpi);
  // Makes this page the document's drawn page, freeing the drawing of the one before.
  void BecomeDrawnPage();
};

// A node of the outline tree over the engine's outline items: children are wrapped as
// they are first asked for and live as long as the root.
struct TkvPageDestination {
  int32_t PageNumber = 0;
  int32_t X = 0, Y = 0;
};
class TkvPDFOutline {
 public:
  TkvPDFOutline(TkvmPDFDocument* ADocument, TkvPDBookmark* ABookmark, TkvPDFOutline* AParent);
  TkvPDFOutline* GetFirstChild();
  TkvPDFOutline* GetNext();
  TkvPDFOutline* GetPrev();
  std::u16string GetTitle();
  // The page and place (pixels at 96 per inch from the page's top left) the item goes
  // to; false when it goes nowhere in the document.
  bool GetDestination(TkvPageDestination& Dest);
  TkvPDBookmark* Bookmark() const { return FBookmark; }

 private:
  TkvPDFOutline* Wrap(TkvPDBookmark* B);
  TkvmPDFDocument* FDocument;
  TkvPDBookmark* FBookmark;
  TkvPDFOutline* FParent;
  std::vector<std::unique_ptr<TkvPDFOutline>> FChildren;
  std::unordered_map<TkvPDBookmark*, TkvPDFOutline*> FByBookmark;
  bool FDestRead = false, FHasDest = false;
  TkvPageDestination FDest;
};

class TkvmPDFDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvDocumentType GetDocumentType() const override { return dtFixed; }

  TkvmPDFDocument();
  ~TkvmPDFDocument() override;

  void SetMeasurementUnit(TkvMeasurementUnit Value) override;
  // The assigned page Index, else page Index of the loaded PDF; nullptr when none.
  TkvPage* GetPage(int32_t Index) override;
  // The loaded PDF's pages, else the assigned ones.
  int32_t GetPageCount() override;
  // Loads through the engine. A password the file does not take raises no error: the
  // document asks OnNeedPassword for another and tries again until it opens or the prompt
  // stops (no handler, or Cancel), which leaves it not loaded.
  void LoadFromFile(const std::string& FileName, const std::string& Password) override;
  void LoadFromStream(TStream* Stream, const std::string& Password, bool FreeStream) override;
  // The loaded PDF written back whole; nothing before a load.
  void SaveToFile(const std::string& FileName) override;
  void SaveToStream(TStream* Stream) override;
  // The outline root, nullptr before a load.
  TkvPDFOutline* GetBookmarkRoot();
  TkvPDFReadingEngine* Engine() const { return FEngine.get(); }
  // Appends the pages of SourceDocument named by PageRange. The pages are drawn from
  // SourceDocument when they are drawn or saved: it must live until then, or be handed
  // over with KeepSource.
  void Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) override;
  // Keeps a source document alive as long as this document (a caller that assigns from a
  // document it would free before Save hands it over here).
  void KeepSource(std::unique_ptr<TkvBaseDocument> Source);
  // Set by a caller that saves once and then lets the sources go (the converter): Save
  // tells each source page, once written for the last time, that it will not be drawn
  // again, so that a long document does not keep every page's drawing to the end.
  bool ReleaseSourcePagesWhenWritten = false;
  // Writes the pages through the export engine to the output RequestOutput obtains, each
  // drawn from its source, played into the engine and freed before the next.
  // A document without pages raises ExNothingToSave and writes nothing.
  bool Save() override;

 private:
  // Loads with FPassword, asking for others while the engine wants one.
  void LoadWithPasswords(const std::function<void()>& Load);

  std::string FPassword;
  std::unique_ptr<TkvPDFReadingEngine> FEngine;
  bool FEngineLoaded = false;
  std::unique_ptr<TkvPDFOutline> FBookmarkRoot;
  // The loaded page that keeps its last drawing (see TkvmPDFPage::Draw); declared before
  // the pages, which clear it as they go.
  friend class TkvmPDFPage;
  TkvmPDFPage* FDrawnPage = nullptr;
  // Source documents handed over by KeepSource; declared before the pages that refer to them.
  std::vector<std::unique_ptr<TkvBaseDocument>> FKeptSources;
  std::map<int32_t, std::unique_ptr<TkvmPDFPage>> FPages;
};

// The rotation a /Rotate value stands for: modulo 360 (-90 is 270); a value that is not a
// multiple of 90 counts as 0.
int32_t NormalizePageRotation(int32_t Rotate);
// Width and height of a page of WidthPt x HeightPt points turned by /Rotate.
TkvPageSize RotatedPageSize(double WidthPt, double HeightPt, int32_t Rotate);

}  // namespace vellumo::kvconv
