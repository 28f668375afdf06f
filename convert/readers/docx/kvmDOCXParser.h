// The DOCX reader's parsers: styles, numbering, theme and settings of the auxiliary parts,
// the main document (sections with their headers and footers, the body items, the core
// properties) and the parser that owns them all.
//
// Every part is read once per load: the main document part is parsed when first asked for
// and kept; each header or footer part is parsed once, however many sections name it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/core/layout/kvmWordParser.h"
#include "convert/readers/docx/kvDOCXHelper.h"
#include "convert/readers/docx/kvDOCXPackage.h"

namespace vellumo::kvconv {

class TkvDOCXParser;

// Parses the whole of a part's stream; an empty document for nullptr.
std::unique_ptr<TXMLDocument> ParseDocxPart(TStream* AStream);

class TkvDOCXStyleParser : public TkvStyleParser {
 public:
  TkvDOCXStyleParser(TkvDOCXParser* AParser, TkvDocumentMediator* AMediator);
  // New styles in file order; the caller owns them.
  std::vector<TkvStyle*> GetEnumerator() override;
  // New records (the caller owns them), or nullptr.
  TkvParagraphProperties* GetDocDefaultParagraphStyle() override;
  TkvRunProperties* GetDocDefaultRunStyle() override;

 private:
  std::unique_ptr<TkvStyle> GetStyle(PXMLNode E);
  std::unique_ptr<TkvStyle> GetTableStyle(PXMLNode E);
  TkvDocumentMediator* FMediator;
  std::unique_ptr<TXMLDocument> FStyleDoc;
  TkvDOCXHelperFunctions FHelper;
};

class TkvDOCXNumberParser : public TkvNumberParser {
 public:
  TkvDOCXNumberParser(TkvDOCXParser* AParser, TkvDocumentMediator* AMediator);
  // Fills the mediator's abstract and concrete numberings (a repeated id keeps the first);
  // returns nothing.
  std::vector<TkvNumber*> GetEnumerator() override;

 private:
  std::unique_ptr<TkvNumber> GetAbstractNumber(PXMLNode E);
  std::unique_ptr<TkvNumber> GetConcreteNumber(PXMLNode E);
  std::unique_ptr<TkvNumberLevel> GetNumberLevel(PXMLNode E);
  void ApplyLevelOverride(PXMLNode E, TkvNumberLevel& L, bool AWithStyle);
  static void MapSymbolBullet(TkvNumberLevel& L);
  TkvDocumentMediator* FMediator;
  std::unique_ptr<TXMLDocument> FNumberingDoc;
  TkvDOCXHelperFunctions FHelper;
};

class TkvDOCXThemeParser : public TkvThemeParser {
 public:
  TkvDOCXThemeParser(TkvDOCXParser* AParser, TkvDocumentMediator* AMediator);
  std::vector<TkvThemeFont> GetMajorThemeFonts() override { return Fonts("a:majorFont"); }
  std::vector<TkvThemeFont> GetMinorThemeFonts() override { return Fonts("a:minorFont"); }
  // The colour scheme: "dk1", "lt1", "dk2", "lt2", "accent1".."accent6", "hlink",
  // "folHlink" with their colours (a system colour by its last colour).
  std::map<std::string, TkvRGBColor> Colors() const;

 private:
  std::vector<TkvThemeFont> Fonts(const std::string& AGroup) const;
  std::unique_ptr<TXMLDocument> FThemeDoc;
  PXMLNode FFontScheme;
};

class TkvDOCXSettingsParser : public TkvSettingsParser {
 public:
  TkvDOCXSettingsParser(TkvDOCXParser* AParser, TkvDocumentMediator* AMediator);
};

class TkvDOCXMainDocumentParser : public TkvMainDocumentParser {
 public:
  TkvDOCXMainDocumentParser(TkvDOCXParser* AParser, TkvDocumentMediator* AMediator);
  ~TkvDOCXMainDocumentParser() override;
  // The body's outermost paragraphs and tables in order; the caller (the layout) gives
  // them to the sections, which own them.
  // Endnotes follow the body's last paragraph; footnotes are kept for Footnotes.
  std::vector<TkvDocItem*> GetEnumerator() override;
  // The footnotes whose marks the body holds, in the marks' order (this parser owns their
  // paragraphs).
  const std::vector<TkvFootnote>* Footnotes() override { return &FFootnotes; }
  std::unique_ptr<std::vector<TkvDocItem*>> Paragraphs() override;
  // The sections (never none); this parser owns them until TakeSections.
  std::unique_ptr<std::vector<TkvSection*>> Sections() override;
  std::vector<std::unique_ptr<TkvSection>> TakeSections() { return std::move(FSections); }
  // The core properties, or nullptr without them.
  std::unique_ptr<TkvWordDocumentInfo> GetDocumentProperties();
  // Takes theme fonts, document properties, styles, numbering and settings into the
  // mediator, in that order.
  void Initialize();
  // The core properties Initialize read, or nullptr.
  std::unique_ptr<TkvWordDocumentInfo> DocumentInfo;
  // Frees the parsed XML of the main document, headers and footers (read again if asked
  // for later); the items read from it stay.
  void ReleaseParsedParts();
  // The main document part's bytes, already unpacked by the caller: the first parse of the
  // part reads them instead of unpacking the part again.
  void UseMainDocumentStream(std::unique_ptr<TMemoryStream> AStream) {
    FMainStream = std::move(AStream);
  }

 private:
  PXMLNode DocumentElement();
  std::unique_ptr<TkvSection> ReadSection(PXMLNode E, TkvSection* APrevious);
  void ReadHeadersFooters(PXMLNode E, TkvSection& S, bool AFooters);
  TXMLDocument* PartDocument(const TkvDocXPackagePart& APart);
  // Reads the texts of the notes whose marks the body gave: footnotes into FFootnotes,
  // endnotes appended to ABody.
  void ReadNotes(std::vector<TkvDocItem*>& ABody);
  void ClearFootnotes();
  // Reads the embedded document ("w:altChunk") into AItems, or tells the log why not.
  void ImportAltChunk(PXMLNode AElement, std::vector<TkvDocItem*>& AItems);
  // Whether a section read so far has a header or footer with items.
  bool HasHeaderFooterItems() const;
  TkvDOCXParser* FParser;
  TkvDOCXPackage* FPackage;
  TkvDocumentMediator* FMediator;
  TkvDOCXHelperFunctions FHelper;
  std::unique_ptr<TXMLDocument> FDocument;
  std::unique_ptr<TMemoryStream> FMainStream;
  std::vector<std::unique_ptr<TkvSection>> FSections;
  std::map<std::string, std::unique_ptr<TXMLDocument>> FPartDocuments;
  std::vector<std::unique_ptr<TkvDocXPackagePart>> FParts;  // parts items were read from
  std::vector<TkvDocItem*> FUnclaimed;  // body items not yet handed to the layout
  TkvDOCXNoteMarks FNoteMarks;
  std::vector<TkvFootnote> FFootnotes;
  // An embedded document's part as read once for all the chunks that name it: the RTF text
  // the RTF reader takes (a web document's converted), what one reading of it brings into
  // the model, or why it is left out (then Source is empty).
  struct TAltChunkPart {
    std::string Kind;  // "RTF document", "HTML document", ...
    std::unique_ptr<TStream> Source;
    int64_t Bytes = 0, Paragraphs = 0;
    // Items (paragraphs and cells, runs, breaks, rows, pictures) and characters of text one
    // reading brings, counted from the RTF text (a bound from above).
    int64_t Items = 0, Characters = 0;
    bool Cut = false;     // the source stops where the bound was reached
    std::string Skipped;  // why it is left out
  };
  TAltChunkPart ReadAltChunkPart(const std::string& AId, const std::string& AName);
  // The parts of the chunks of the body being read, by their names in the package.
  std::map<std::string, TAltChunkPart> FAltChunkParts;
  // What the embedded documents imported so far brought (bytes of their RTF text or source,
  // each counting at least kAltChunkLeastCost; paragraphs and table cells; items and
  // characters of text), every chunk naming a part counting what the part brings, and the
  // most all of them may bring. Whether one was left out for it (told once).
  int64_t FAltChunkBytes = 0;
  int64_t FAltChunkParagraphs = 0;
  int64_t FAltChunkItems = 0;
  int64_t FAltChunkCharacters = 0;
  bool FAltChunksCut = false;
  static constexpr int64_t kMaxAltChunkBytes = int64_t(128) << 20;
  static constexpr int64_t kAltChunkLeastCost = int64_t(64) << 10;
  static constexpr int64_t kMaxAltChunkParagraphs = 50000;
  static constexpr int64_t kMaxAltChunkItems = 250000;
  static constexpr int64_t kMaxAltChunkCharacters = 8000000;

 public:
  // For tests: sets the most paragraphs the embedded documents of one body may bring (the
  // program's bound is kMaxAltChunkParagraphs; 0 or less restores it) and returns the bound
  // that was in force. A lower bound lets a small input reach it, be cut with its one log
  // line and have the body after it read, where 50,000 paragraphs take seconds to build
  // under the sanitizers. Bodies read after the call use it.
  static int64_t SetAltChunkParagraphBoundForTesting(int64_t ABound);
  // The bound in force.
  static int64_t AltChunkParagraphBound();
  // For tests, as above: the most items (paragraphs and cells, runs, breaks, rows, pictures)
  // and characters of text the embedded documents of one body may bring (the program's
  // bounds are kMaxAltChunkItems and kMaxAltChunkCharacters; 0 or less restores them).
  // Returns the bounds that were in force.
  static std::pair<int64_t, int64_t> SetAltChunkItemBoundsForTesting(int64_t AItems,
                                                                     int64_t ACharacters);
  static std::pair<int64_t, int64_t> AltChunkItemBounds();
};

class TkvDOCXParser : public TkvWordParser {
 public:
  TkvDOCXParser(TkvDOCXPackage* ADocPackage, TkvDocumentMediator* ADocumentMediator,
                std::vector<std::unique_ptr<TkvBorder>>* ABorderPool);
  TkvStyleParser* GetStylesParser() override { return FStyleParser.get(); }
  TkvMainDocumentParser* GetDocumentParser() override { return FDocumentParser.get(); }
  TkvNumberParser* GetNumberParser() override { return FNumberParser.get(); }
  TkvThemeParser* GetThemeParser() override { return FThemeParser.get(); }
  TkvSettingsParser* GetSettingsParser() override { return FSettingsParser.get(); }
  TkvDOCXMainDocumentParser* MainDocumentParser() { return FDocumentParser.get(); }
  // The theme's colour scheme, read by Initialize (empty without a theme).
  std::map<std::string, TkvRGBColor> ThemeColors;
  TkvDOCXPackage* Package() const { return FPackage; }
  std::vector<std::unique_ptr<TkvBorder>>* BorderPool() const { return FBorderPool; }

 private:
  TkvDOCXPackage* FPackage;
  std::vector<std::unique_ptr<TkvBorder>>* FBorderPool;
  std::unique_ptr<TkvDOCXStyleParser> FStyleParser;
  std::unique_ptr<TkvDOCXMainDocumentParser> FDocumentParser;
  std::unique_ptr<TkvDOCXNumberParser> FNumberParser;
  std::unique_ptr<TkvDOCXThemeParser> FThemeParser;
  std::unique_ptr<TkvDOCXSettingsParser> FSettingsParser;
};

}  // namespace vellumo::kvconv
