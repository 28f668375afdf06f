// The bases every registered document class and its pages derive from: pages that paint
// themselves onto a platform canvas, documents that can be filled from another document,
// the class descriptions the registry holds, and the framework's exceptions.
#pragma once

#include <memory>
#include <string>

#include "convert/core/framework/kvClasses.h"
#include "platform/graphics/Canvas.h"

namespace vellumo::kvconv {

// A page that paints itself onto a canvas (a bitmap's or a recording metafile canvas) of
// AWidth x AHeight pixels at the given resolutions, turned by ARotation degrees.
class TkvEngineCanvas;

class TkvBasePage : public TkvPage {
 public:
  virtual void Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t AxDPI, int32_t AyDPI,
                    int32_t ARotation) = 0;
  // Draws the page, unturned at AWidth x AHeight pixels, straight into the export engine's
  // items through ACanvas: the same items as Draw onto a recording canvas played into the
  // engine, without the recording. False (nothing drawn) for a page that paints only onto
  // a platform canvas.
  virtual bool DrawItems(TkvEngineCanvas& /*ACanvas*/, int32_t /*AWidth*/, int32_t /*AHeight*/) {
    return false;
  }
  // The page will not be drawn again (its document is written and about to go): what it
  // keeps only for drawing may be freed. Drawn afterwards, it may show a blank page.
  virtual void ReleaseAfterLastDraw() {}
  void Add(TkvDocItem* /*AItem*/) override {}
  const std::vector<TkvDocItem*>& GetPageElements() override { return FNoElements; }

 private:
  std::vector<TkvDocItem*> FNoElements;
};

class TkvBaseDocument;

// What the registry knows of a document class: its name, what it can do, and how to
// make an instance (the class's virtual constructor).
struct TkvDocumentClassInfo {
  const char* Name;
  TkvEngineCapabilities Capabilities;
  std::unique_ptr<TkvBaseDocument> (*Create)();
};
using TkvDocumentClass = const TkvDocumentClassInfo*;

class TkvBaseDocument : public TkvBaseDocumentHandler {
 public:
  // Fills this document with the pages of SourceDocument named by the page-range text
  // (empty: all pages).
  virtual void Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) = 0;
  // The class description this document was made from.
  virtual TkvDocumentClass ClassType() const = 0;
  TkvEngineCapabilities GetEngineCapabilities() const override { return ClassType()->Capabilities; }

 protected:
  // The page loop of an Assign that draws pages: parses PageRange against the source's
  // pages, raises BeginAssignPage, hands each source page with its size in pixels at 96
  // per inch to Copy, which returns the new page's number, and raises EndAssignPage.
  void CopyPages(TkvBaseDocument& SourceDocument, const std::string& PageRange,
                 const std::function<int32_t(TkvBasePage& Page, int32_t N, double WidthPx,
                                             double HeightPx)>& Copy);
};

// Root of the framework's own exceptions.
class ExkvException : public Exception {
 public:
  using Exception::Exception;
};

// The base of the exceptions of the framework's PDF reading engine.
class EPDFProcessor : public ExkvException {
 public:
  using ExkvException::ExkvException;
};

// Raised by the image documents.
class EImageExceptions : public ExkvException {
 public:
  using ExkvException::ExkvException;
};
class ExInvalidImageFormat : public EImageExceptions {
 public:
  using EImageExceptions::EImageExceptions;
};

// "Invalid page range": a page-range text that names a page outside the document.
class ExInvalidPageError : public ExkvException {
 public:
  ExInvalidPageError() : ExkvException("Invalid page range") {}
};

// An input whose format no registered class reads.
class ExUnsupportedFormat : public ExkvException {
 public:
  using ExkvException::ExkvException;
};

// An input that could not be opened for want of its password.
class ExPasswordError : public ExkvException {
 public:
  using ExkvException::ExkvException;
};

// An input that was read but holds no page.
class ExNoPages : public ExkvException {
 public:
  using ExkvException::ExkvException;
};

// A document without pages asked to save.
class ExNothingToSave : public ExkvException {
 public:
  using ExkvException::ExkvException;
};

}  // namespace vellumo::kvconv
