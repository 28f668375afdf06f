// The Word 97-2003 reader's front door: the document handler that reads a .doc file into
// the Word model and lays it out, and the parser the layout engine reads the model
// through (styles, sections with their headers and footers, body paragraphs).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/layout/kvWordLayoutManager.h"
#include "convert/core/layout/kvWordPageStore.h"
#include "convert/core/layout/kvmWordParser.h"
#include "convert/readers/doc/kvDOCDrawings.h"
#include "convert/readers/doc/kvDOCHelper.h"
#include "convert/readers/doc/kvDOCLists.h"
#include "convert/readers/doc/kvDOCStories.h"
#include "convert/readers/doc/kvDOCStyles.h"

namespace vellumo::kvconv {

class TkvDOCParser;
class TkvDocSpecificProperties;

class TkvDOCMainDocumentParser : public TkvMainDocumentParser {
 public:
  explicit TkvDOCMainDocumentParser(TkvDOCParser& AParser);
  ~TkvDOCMainDocumentParser() override;

  // Reads properties, settings, text and runs.
  void Initialize();
  // The main story's paragraphs, in order; the layout's sections take them over.
  std::vector<TkvDocItem*> GetEnumerator() override;
  std::unique_ptr<std::vector<TkvDocItem*>> Paragraphs() override { return nullptr; }
  // The sections with their page set-up, headers and footers (kept by this parser).
  std::unique_ptr<std::vector<TkvSection*>> Sections() override;

  // The paragraphs of story CPs [Start, End), resolved; the caller owns them.
  std::vector<TkvDocItem*> BuildStoryItems(const std::string& Story, int64_t Start, int64_t End);

  std::unique_ptr<TkvDOCStories> Stories;
  TkvDOCLists Lists;
  TkvDOCDrawings Drawings;
  std::vector<std::unique_ptr<TkvSection>> OwnedSections;
  std::vector<std::unique_ptr<TkvBorder>> SharedBorders;  // the tables point at them
  std::vector<int64_t> SectionEnds;                       // main-story CPs where sections end
  long double TabWidth = 0;                               // the default tab stop in pixels

 private:
  TkvDOCParser& FParser;
  bool FSectionsRead = false;
  void ReadDocumentSettings();
  void ReadSectionProperties(TkvSection& S, int64_t FcSepx);
  void ReadSectionHeaders(TkvSection& S, size_t Index, const std::vector<int64_t>& Headers,
                          TkvSection* Previous);
  // The picture of an inline picture character, or null.
  TkvDocItem* InlinePicture(const TkvDocSpecificProperties& D);
  // The floating picture or text box anchored at a main-story position, or null.
  TkvDocItem* DrawnObject(int64_t CP);
  // Adds a picture resource under Name (once) and returns whether it is there.
  bool AddPicture(const std::string& Name, std::string_view Bytes);
  std::map<int64_t, std::pair<int32_t, int32_t>> FInlineSizes;  // by picture position
  int32_t FNextResourceId = 1;
  TkvParagraph* BuildParagraph(const std::string& Story, const TkvDocParagraph& DP,
                               bool ClosesSection);
};

class TkvDOCParser : public TkvWordParser {
 public:
  // Reads the package's styles and prepares the body; errors end the load.
  TkvDOCParser(const TkvOLESSRoot& APackage, TkvDocumentMediator* AMediator);
  TkvStyleParser* GetStylesParser() override { return FStyleParser.get(); }
  TkvMainDocumentParser* GetDocumentParser() override { return FDocumentParser.get(); }

  const TkvOLESSRoot& Package;
  TkvDOCFontTable Fonts;

 private:
  std::unique_ptr<TkvDOCStyleParser> FStyleParser;
  std::unique_ptr<TkvDOCMainDocumentParser> FDocumentParser;
};

// Loads a Word binary file, builds its model and lays out its pages.
class TkvDOCDocumentHandler {
 public:
  explicit TkvDOCDocumentHandler(TkvBaseDocumentHandler* ADocument);
  ~TkvDOCDocumentHandler();
  // Raises ExFileNotFound "File Not Found" for a missing file, ExFileOpenError "File Open
  // error" for one that cannot be read, and the reader's errors for a damaged file.
  void LoadDocument(const std::string& AFileName);
  void LoadDocument(std::string_view Bytes);

  int32_t GetPageCount() const { return FStore ? FStore->PageCount() : 0; }
  bool IsLoaded() const { return FIsLoaded; }
  TkvDocumentMediator& Mediator() { return *FMediator; }
  const TkvWordDocumentInfo& Info() const { return FInfo; }

  // The laid-out pages, each recorded as it was made (nullptr before a load).
  const TkvWordPageStore* PageStore() const { return FStore.get(); }

 private:
  TkvBaseDocumentHandler* FDocument;
  // Destroyed in reverse order: the recorded pages, then engine and parser, then the
  // model's state.
  std::unique_ptr<TkvDocumentMediator> FMediator;
  std::unique_ptr<TkvOLESSRoot> FPackage;
  std::unique_ptr<TkvDOCParser> FParser;
  std::unique_ptr<TkvWordLayoutEngine> FEngine;
  std::unique_ptr<TkvWordPageStore> FStore;
  TkvWordDocumentInfo FInfo;
  bool FIsLoaded = false;
};

}  // namespace vellumo::kvconv
