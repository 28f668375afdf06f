// The framework document of DOCX and DOTX files: it loads the file through its handler and
// offers the pages of the handler's page store, each playing its recorded picture onto a
// canvas. It only reads.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "convert/core/framework/kvmClasses.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/common/kvmWordStorePage.h"
#include "convert/readers/docx/kvDOCXDocumentHandler.h"

namespace vellumo::kvconv {

class TkvmDOCXDocument;

class TkvmDOCXPage : public TkvBasePage, public IkvWordStoredPage {
 public:
  // Page AIndex (from 0) of the store; APictures, the document's decoded pictures (not
  // owned; nullptr decodes at every draw).
  TkvmDOCXPage(TkvmDOCXDocument* ADocument, const TkvWordPageStore* AStore, int32_t AIndex,
               TkvDecodedPictures* APictures = nullptr);
  // The model items that lie on the page.
  const std::vector<TkvDocItem*>& GetPageElements() override {
    return FStore->Page(FIndex).RawElements;
  }
  const TkvStoredPage& StoredPage() const override { return FStore->Page(FIndex); }
  // In the document's measurement unit.
  TkvPageSize GetPageSize() override;
  void SetPageSize(const TkvPageSize& APageSize) { FPageSize = APageSize; }
  // Paints the page into (0, 0, AWidth, AHeight): white, then its items, turned by
  // ARotation (0, ±90, ±180, ±270); any other angle leaves the page white.
  void Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t AxDPI, int32_t AyDPI,
            int32_t ARotation) override;
  bool DrawItems(TkvEngineCanvas& ACanvas, int32_t AWidth, int32_t AHeight) override;
  void ReleaseAfterLastDraw() override { FStore->ReleasePicture(FIndex); }

 private:
  TkvmDOCXDocument* FDocument;
  const TkvWordPageStore* FStore;  // the handler's
  int32_t FIndex;
  TkvDecodedPictures* FPictures;
  TkvPageSize FPageSize;  // pixels
};

class TkvmDOCXDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvmDOCXDocument();
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  // Raises ExFileNotFound, ExFileOpenError, and ExkvException naming the format for a file
  // whose leading bytes are not a zip package's.
  void LoadFromFile(const std::string& FileName, const std::string& Password) override;
  void LoadFromStream(TStream* Stream, const std::string& Password, bool FreeStream) override;
  int32_t GetPageCount() override { return FHandler.GetPageCount(); }
  TkvPage* GetPage(int32_t Index) override;
  // A reader only: nothing is assigned.
  void Assign(TkvBaseDocument&, const std::string&) override {}
  const TkvWordDocumentInfo* GetWordDocumentInfo() const override {
    return FHandler.DocumentInfo();
  }
  TkvDOCXDocumentHandler& DOCHandler() { return FHandler; }

 private:
  void BuildPages();
  TkvDOCXDocumentHandler FHandler;
  std::map<int32_t, std::unique_ptr<TkvmDOCXPage>> FPageCollection;
};

// Registers ".docx" and ".dotx" (the start-up registration calls it).
void RegisterDOCXDocuments(TkvStaveloFramework& AFramework);

// Whether the stream is a compound file holding an encrypted Word package (a password-
// protected DOCX); reads the stream from its start.
bool IsEncryptedPackage(TStream& AStream);

}  // namespace vellumo::kvconv
