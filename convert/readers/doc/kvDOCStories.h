// The text of a Word binary document and its formatting runs. The piece table maps
// character positions (CPs) to the bytes of the "WordDocument" stream, one byte a
// character (Windows-1252) or two (UTF-16); the formatted disk pages (FKPs) give the
// paragraph and character property modifiers of ranges of stream positions, which are
// carried over to character positions through the pieces. The document's text is then cut
// into its seven stories, whose paragraphs and character runs carry story-relative CPs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/readers/doc/kvDOCHelper.h"

namespace vellumo::kvconv {

using TkvPRLList = std::shared_ptr<const std::vector<TkvPRL>>;  // shared by runs with one FKP entry

// A paragraph: its first character and its end (after its mark), its style index and its
// modifiers (operands in the "WordDocument" stream).
struct TkvDocParagraph {
  int64_t CP = 0, End = 0;
  int32_t ISTD = 0;
  TkvPRLList PRL;
  TkvPRLList PiecePRL;  // the modifiers of the piece that holds its mark (PieceSprms)
  // Split off the paragraph that follows it to hold only a page break: no paragraph of
  // the file, it has no spacing of its own.
  bool BreakOnly = false;
};

// A character run from CP on, up to the next run; modifiers in the "WordDocument" stream.
struct TkvDocCharacter {
  int64_t CP = 0;
  TkvPRLList PRL;
  TkvPRLList PiecePRL;  // the modifiers of its piece, applied after PRL (PieceSprms)
};

struct TkvDocPiece {
  int64_t CPStart = 0, CPEnd = 0;
  int64_t FC = 0;  // stream position of the first character
  bool IsCompressed = false;
  // The piece's own modifiers (a fast-saved file's last edits), operands in PieceSprms:
  // those of its paragraphs and those of its characters.
  TkvPRLList ParaPRL, CharPRL;
  int64_t BytesPerChar() const { return IsCompressed ? 1 : 2; }
};

// One formatted range of stream positions from an FKP.
struct TkvDocFkpRun {
  int64_t FCStart = 0, FCEnd = 0;
  int32_t ISTD = 0;
  TkvPRLList PRL;
};

class TkvDOCStories {
 public:
  // The story names in the order their text follows in the file.
  static const std::vector<std::string>& StoryNames();

  // Reads everything; the package must outlive this object. Raises EDOCReaderError for a
  // piece table that cannot be read (nothing could be shown without it); damaged bin
  // tables and FKPs lose only their formatting.
  explicit TkvDOCStories(const TkvOLESSRoot& Package);

  void ReadPieceTable();
  void ReadParagraphRuns();
  void ReadCharacterRuns();
  void ReadStories();

  std::vector<TkvDocPiece> Pieces;
  // The bytes the pieces' modifiers are read from: the modifier lists of the piece table,
  // and each one-modifier piece entry written out as a modifier with its operand.
  std::string PieceSprms;
  std::u16string Text;  // every story, CP-aligned
  std::vector<TkvDocFkpRun> ParagraphFkpRuns, CharacterFkpRuns;
  std::map<std::string, std::u16string> DocumentContent;
  std::map<std::string, std::vector<TkvDocParagraph>> ParagraphInDocSections;
  std::map<std::string, std::vector<TkvDocCharacter>> CharacterInDocSections;
  std::map<std::string, int64_t> StoryStart;  // document CP of each story's first character
  // Problems met while reading formatting (the text is still whole).
  std::vector<std::string> Warnings;

  // The text of document CPs [From, To), clipped to the text.
  std::u16string TextAt(int64_t From, int64_t To) const;
  // The stream position of a document CP, -1 outside every piece.
  int64_t FCOfCP(int64_t CP) const;
  // The piece that holds a document CP, or null.
  const TkvDocPiece* PieceAt(int64_t CP) const;

 private:
  const TkvOLESSRoot& FPackage;
  std::map<int64_t, TkvPRLList> FPapxCache, FChpxCache;  // by stream position of the entry
  void ReadPieceModifiers(const std::vector<uint16_t>& Prms,
                          const std::vector<std::pair<int64_t, int64_t>>& Lists);
  void ReadBinTable(bool Paragraphs, uint32_t Fc, uint32_t Lcb, std::vector<TkvDocFkpRun>& Out);
  // The runs of pages detached from their bin table's ranges, carried over to the pieces.
  void PlaceDetachedRuns(std::vector<TkvDocFkpRun>& Runs) const;
  // How many runs end right after a paragraph, cell or page mark.
  int64_t RunsEndingAtMarks(const std::vector<TkvDocFkpRun>& Runs) const;
  const TkvDocFkpRun* RunAt(const std::vector<TkvDocFkpRun>& Runs, int64_t FC) const;
};

// The text a reader sees: field codes left out (their results kept), field marks removed,
// paragraph, cell and row marks as line ends, other control characters as blanks.
std::u16string VisibleStoryText(const std::u16string& Story);

}  // namespace vellumo::kvconv
