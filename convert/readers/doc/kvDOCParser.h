// The Word 97-2003 reader's front door: the document handler that reads a .doc file into
// the Word model and lays it out, and the parser the layout engine reads the model
// through (styles, sections with their headers and footers, body paragraphs).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "convert/core/layout/kvWordLayoutManager.h"
#include "convert/core/layout/kvWordPageStore.h"
#include "convert/core/layout/kvmWordParser.h"
#include "convert/readers/common/kvWordDocumentHandler.h"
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

  // The footnotes of the body, each with the run record of its reference mark (after
  // GetEnumerator); the parser keeps their paragraphs.
  const std::vector<TkvFootnote>* Footnotes() override { return &FFootnotes; }

  // Frees the decoded stories and the picture store's bytes once the model is read
  // (GetEnumerator then gives nothing).
  void ReleaseSourceData();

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
  // A footnote or endnote: its reference mark in the main story, its text's range in its
  // own story, the mark shown for it (empty for a mark the author typed) and, once the
  // body is built, the run that shows the mark.
  struct TNote {
    bool Endnote = false;
    int64_t RefCP = 0, TextStart = 0, TextEnd = 0;
    std::u16string Mark;
    TkvRun* RefRun = nullptr;
  };
  std::vector<TNote> FNotes;                 // footnotes, then endnotes, each in text order
  std::map<int64_t, size_t> FNoteAtRef;      // main-story CP of a reference mark -> note
  std::map<int64_t, size_t> FNoteTextAt[2];  // footnotes, endnotes: text start -> note
  std::vector<TkvFootnote> FFootnotes;       // owns the paragraphs
  void ReadNotes(bool AEndnote, uint32_t AFcRef, uint32_t ALcbRef, uint32_t AFcTxt,
                 uint32_t ALcbTxt);
  // The note a mark at story CP ACP stands for (reference or the note's own mark), or null.
  TNote* NoteOfMark(const std::string& Story, int64_t ACP);
  void ReadDocumentSettings();
  void ReadSectionProperties(TkvSection& S, int64_t FcSepx);
  void ReadSectionHeaders(TkvSection& S, size_t Index, const std::vector<int64_t>& Headers,
                          TkvSection* Previous);
  // The picture of an inline picture character, or null.
  TkvDocItem* InlinePicture(const TkvDocSpecificProperties& D);
  // The floating pictures, text boxes and shapes anchored at a main-story position (one,
  // or a group's members), or none. AInLine: the object stands in its line (the result of
  // a SHAPE field), at its anchor's size. AHeader: anchored in the header story (its text
  // boxes in the header text-box story).
  std::vector<TkvDocItem*> DrawnObject(int64_t CP, bool AInLine = false, bool AHeader = false);
  // Whether the shape anchored at CP is placed by its character and line (a drawing in
  // line with the text, as a SHAPE field's result holds one).
  bool StandsInLine(int64_t CP, bool AHeader) const;
  // The picture or box of shape Lid in Rect, placed by anchor A (AWrap: with its wrap).
  TkvDocItem* DrawnShape(const TkvSPA& A, int64_t Lid, const TRect& Rect, bool AInLine,
                         bool AHeader, bool AWrap);
  void PlaceDrawing(const TkvSPA& A, const TRect& Rect, bool AInLine, bool AHeader, bool AWrap,
                    TkvDocItem& Item, TkvDrawingPlacement& P);
  // Adds a picture resource under Name (once) and returns whether it is there.
  bool AddPicture(const std::string& Name, std::string_view Bytes);
  std::map<int64_t, std::pair<int32_t, int32_t>> FInlineSizes;  // by picture position
  // Store pictures cut down by a shape's crop, by the picture and the crop (left, top, right,
  // bottom): shapes that show one picture with one crop cut it once.
  std::map<std::tuple<const std::string*, int32_t, int32_t, int32_t, int32_t>, std::string>
      FCroppedPictures;
  int32_t FNextResourceId = 1;
  // The bytes of the pictures read, by a hash of them: a picture stored again for each of
  // its places is held once while any resource holds it.
  std::unordered_multimap<size_t, std::weak_ptr<const std::vector<uint8_t>>> FPictureBytes;
  TkvParagraph* BuildParagraph(const std::string& Story, const TkvDocParagraph& DP,
                               bool ClosesSection);
  // Whether the paragraph's text and mark are all tracked deletions.
  bool IsWhollyDeleted(const std::string& Story, const TkvDocParagraph& DP) const;
  // A section with Word's defaults for what a section's modifiers may leave out.
  static std::unique_ptr<TkvSection> NewSection();
  // Gives the small letters of small capitals their smaller size.
  void ShrinkSmallCaps(TkvParagraph& P);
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

// Loads a Word binary file, builds its model and lays out its pages. The parser owns the
// sections and stays for as long as the pages; the package's streams stay with it.
class TkvDOCDocumentHandler : public TkvWordDocumentHandler {
 public:
  explicit TkvDOCDocumentHandler(TkvBaseDocumentHandler* ADocument)
      : TkvWordDocumentHandler(ADocument) {}
  ~TkvDOCDocumentHandler() override;
  // Raises ExFileNotFound "File Not Found" for a missing file, ExFileOpenError "File Open
  // error" for one that cannot be read, and the reader's errors for a damaged file.
  void LoadDocument(const std::string& AFileName);
  void LoadDocument(std::string_view Bytes);
  // The same with the file's bytes handed over: they are freed as soon as the compound
  // file's streams are read, before the layout (the streams are copies).
  void LoadDocumentFrom(std::string Bytes);

 private:
  // AOwned (when given) holds the bytes Bytes views, freed once the streams are read.
  void Load(std::string_view Bytes, std::string* AOwned);
  // Freed after the parser that reads it (the destructor resets the load first).
  std::unique_ptr<TkvOLESSRoot> FPackage;
};

}  // namespace vellumo::kvconv
