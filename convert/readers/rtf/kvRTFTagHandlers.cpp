/*
 * Turns the token stream of an RTF document into runs, paragraphs, fields, sections and document
 * information. StartParsing hands the tokenizer to Dispatch, which looks control words up in the
 * tables RegisterWords filled and calls either a group handler, given the tokenizer, or a word
 * handler, given only the parameter text. Formatting words change a current run or paragraph
 * record, which text and paragraph ends then copy into the items they make. Ended paragraphs go to
 * a table cell or to the list FTarget points at, which the header and field readers swap while
 * they read. ReadGroup recurses into Dispatch and puts the character state back afterwards. FWord
 * names the word being handled, so a handler that reads on has to look at it or copy it first.
 */
#include "convert/readers/rtf/kvRTFTagHandlers.h"

#include <algorithm>

#include "convert/core/framework/kvUtils.h"
#include "convert/core/word/kvWordStyles.h"
#include "convert/readers/kvSymbolBullets.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ReaderNotes.h"

namespace vellumo::kvconv {

namespace {

// An inch is 1440 twips and 96 pixels, so one pixel is 15 twips: 720 twips give 48. A half goes to
// the even neighbour.
int32_t TwipsToPixels(int32_t Twips) { return RoundHalfEven(double(Twips) / 15.0); }
// A missing or unreadable parameter counts as 0 pixels.
int32_t Pixels(const std::string& A) { return TwipsToPixels(RTFIntParam(A, 0)); }

// The widest gap between columns read, in pixels either way: wider than any page, and small
// enough that the gaps of the most columns a section keeps add up inside 32 bits.
constexpr int32_t kMaxColumnGap = 20000;

// A toggle word without a parameter switches the style on ("\\b"), and a parameter of 0 switches
// it off ("\\b0"). The flag is set in both cases, so that a style switched off on purpose can be
// told from one that was not mentioned.
void SetStyleFlag(TkvRunProperties& R, TkvFontStyle S, uint8_t Flag, const std::string& A) {
  if (RTFIntParam(A, 1) == 0)
    R.FontStyle.Exclude(S);
  else
    R.FontStyle.Include(S);
  R.SetExplicitly(Flag);
}

// Joins the text items standing directly in the paragraph's runs, in order. Breaks, fields and
// other items add nothing.
std::u16string TextOfRuns(const TkvParagraph& P) {
  std::u16string S;
  for (TkvDocItem* I : P.Items())
    if (auto* R = dynamic_cast<TkvRun*>(I))
      for (TkvDocItem* C : R->Items())
        if (auto* T = dynamic_cast<TkvTextitem*>(C)) S += T->Text;
  return S;
}

// The lists hold owning raw pointers. Clearing the list after the deletes keeps a later call or
// destructor from freeing the same items twice.
void FreeItems(std::vector<TkvDocItem*>& Items) {
  for (TkvDocItem* I : Items) delete I;
  Items.clear();
}

// White space that may stand between the hex digits of a picture, such as line ends, without being
// a digit itself.
bool IsPictureSpace(char16_t C) {
  return (C >= 9 && C <= 13) || C == u' ' || C == 0x85 || C == 0xA0 || C == 0x1680 ||
         (C >= 0x2000 && C <= 0x200A) || C == 0x2028 || C == 0x2029 || C == 0x202F || C == 0x205F ||
         C == 0x3000;
}

// Gives -1 for a character that is no hex digit, so the caller can tell it from a real 0 and
// decide what to make of it.
int HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

}  // namespace

// The parameter as an integer: an optional "-" and digits; anything else (an empty
// parameter, letters, a number beyond 32 bits) gives ADefault.
int32_t RTFIntParam(const std::string& A, int32_t ADefault) {
  size_t I = 0;
  bool Neg = false;
  if (I < A.size() && A[I] == '-') {
    Neg = true;
    ++I;
  }
  // An empty parameter and a lone "-" both end here.
  if (I >= A.size()) return ADefault;
  int64_t V = 0;
  for (; I < A.size(); ++I) {
    if (A[I] < '0' || A[I] > '9') return ADefault;
    V = V * 10 + (A[I] - '0');
    // Checked after each digit, which keeps V small enough that the next step cannot overflow 64
    // bits, however long the number is. The sign is not applied yet, so "-2147483648" also gives
    // the default: its magnitude is one above INT32_MAX.
    if (V > INT32_MAX) return ADefault;
  }
  return int32_t(Neg ? -V : V);
}

// ================================================================ table info

TkvRTFTableInfo::TkvRTFTableInfo() : Row(std::make_unique<TkvTableRow>()) {
  // The row starts with one cell that has its properties, so cell words can be applied before any
  // cell boundary has been read.
  Row->TablePropertiesException = std::make_unique<TkvTableProperties>();
  auto C = std::make_unique<TkvTableCell>();
  C->TableCellProperties = std::make_unique<TkvTableCellProperties>();
  Row->Cells.push_back(std::move(C));
}

// Cell content still held here is owned by the table info. Whoever takes items out has to empty
// the list as well, or they would be freed twice.
TkvRTFTableInfo::~TkvRTFTableInfo() {
  for (auto& L : Cells) FreeItems(L);
}

// Gives the cell that cell property words apply to, adding cells until PropertyIndex exists: with
// one cell and an index of 2, two are added. The index must be zero or more.
TkvTableCell* TkvRTFTableInfo::DefinedCell() {
  while (int32_t(Row->Cells.size()) <= PropertyIndex) {
    auto C = std::make_unique<TkvTableCell>();
    C->TableCellProperties = std::make_unique<TkvTableCellProperties>();
    Row->Cells.push_back(std::move(C));
  }
  TkvTableCell* C = Row->Cells[size_t(PropertyIndex)].get();
  // A cell can be in the row without a properties record. It gets one here, so callers may use the
  // record without a check.
  if (!C->TableCellProperties) C->TableCellProperties = std::make_unique<TkvTableCellProperties>();
  return C;
}

// The list of items collected for one cell, made when it is first asked for. A negative index is
// read as 0. The reference should not be kept across calls, since a call with a higher index may
// move the lists.
std::vector<TkvDocItem*>& TkvRTFTableInfo::CellContent(int32_t AIndex) {
  AIndex = std::max(AIndex, 0);
  if (int32_t(Cells.size()) <= AIndex) Cells.resize(size_t(AIndex) + 1);
  return Cells[size_t(AIndex)];
}

// ================================================================ handler

TkvRTFTagHandler::TkvRTFTagHandler(TkvDocumentMediator* AMediator)
    : FMediator(AMediator), FDocument(AMediator ? AMediator->Document : nullptr) {
  // Level 1 is the outermost table. Its info exists from the start, before any table word has been
  // read.
  FTableInfoCollection[1] = std::make_unique<TkvRTFTableInfo>();
  RegisterWords();
}

// FElements is freed only while the handler still owns it. The field lists can hold items when
// reading stopped before a field took them, so they are freed regardless.
TkvRTFTagHandler::~TkvRTFTagHandler() {
  if (FOwnsElements) FreeItems(FElements);
  for (TkvRun* R : FFieldResult) delete R;
  FreeItems(FFieldExtras);
}

// Several words can share one handler, which then tells them apart by FWord. A new word for such a
// handler needs a look at its final "else", which takes whatever the tests before it did not name.
void TkvRTFTagHandler::RegisterWords() {
  using H = TkvRTFTagHandler;
  // These words open a destination. Their handlers get the tokenizer and read the rest of the
  // group themselves.
  const std::pair<const char16_t*, TGroupHandler> Groups[] = {
      {u"\\fonttbl", &H::GFontTable},
      {u"\\pntext", &H::GBulletLabel},
      {u"\\listtext", &H::GBulletLabel},
      {u"\\listtable", &H::GListTable},
      {u"\\listoverridetable", &H::GListOverrideTable},
      {u"\\colortbl", &H::GColorTable},
      {u"\\stylesheet", &H::GStyleSheet},
      {u"\\defchp", &H::GDefChp},
      {u"\\defpap", &H::GDefPap},
      {u"\\header", &H::GHeaderFooter},
      {u"\\headerr", &H::GHeaderFooter},
      {u"\\headerl", &H::GHeaderFooter},
      {u"\\headerf", &H::GHeaderFooter},
      {u"\\footer", &H::GHeaderFooter},
      {u"\\footerr", &H::GHeaderFooter},
      {u"\\footerl", &H::GHeaderFooter},
      {u"\\footerf", &H::GHeaderFooter},
      {u"\\field", &H::GField},
      {u"\\fldinst", &H::GFldInst},
      {u"\\fldrslt", &H::GFldRslt},
      {u"\\info", &H::GInfo},
      {u"\\title", &H::GInfoText},
      {u"\\subject", &H::GInfoText},
      {u"\\author", &H::GInfoText},
      {u"\\operator", &H::GInfoText},
      {u"\\keywords", &H::GInfoText},
      {u"\\doccomm", &H::GInfoText},
      {u"\\company", &H::GInfoText},
      {u"\\category", &H::GInfoText},
      {u"\\hlinkbase", &H::GInfoText},
      {u"\\creatim", &H::GInfoDate},
      {u"\\revtim", &H::GInfoDate},
      {u"\\pict", &H::GPict},
      {u"\\shppict", &H::GShpPict},
      {u"\\shp", &H::GShp},
      {u"\\shpinst", &H::GShpInst},
      {u"\\shptxt", &H::GShpTxt},
      {u"\\sp", &H::GSp},
      {u"\\sn", &H::GSn},
      {u"\\sv", &H::GSv},
      {u"\\nesttableprops", &H::GNestTableProps}};
  for (const auto& [W, F] : Groups) FGroupTagHandlers[W] = F;
  // These words only change state or add a single item, so their handlers see nothing but the
  // parameter, as text and possibly empty.
  const std::pair<const char16_t*, TWordHandler> Words[] = {{u"\\f", &H::WFont},
                                                            {u"\\af", &H::WAssocFont},
                                                            {u"\\fs", &H::WFontSize},
                                                            {u"\\cf", &H::WColor},
                                                            {u"\\acf", &H::WColor},
                                                            {u"\\highlight", &H::WHighlight},
                                                            {u"\\plain", &H::WPlain},
                                                            {u"\\b", &H::WBold},
                                                            {u"\\i", &H::WItalic},
                                                            {u"\\strike", &H::WStrike},
                                                            {u"\\ul", &H::WUnderline},
                                                            {u"\\ulnone", &H::WUlNone},
                                                            {u"\\super", &H::WSuper},
                                                            {u"\\sub", &H::WSub},
                                                            {u"\\nosupersub", &H::WNoSuperSub},
                                                            {u"\\caps", &H::WCaps},
                                                            {u"\\scaps", &H::WSmallCaps},
                                                            {u"\\v", &H::WHidden},
                                                            {u"\\s", &H::WStyle},
                                                            {u"\\cs", &H::WStyle},
                                                            {u"\\pard", &H::WPard},
                                                            {u"\\par", &H::WPar},
                                                            {u"\\page", &H::WPage},
                                                            {u"\\line", &H::WLine},
                                                            {u"\\tab", &H::WTab},
                                                            {u"\\ql", &H::WQl},
                                                            {u"\\qc", &H::WQc},
                                                            {u"\\qr", &H::WQr},
                                                            {u"\\qj", &H::WQj},
                                                            {u"\\li", &H::WLi},
                                                            {u"\\lin", &H::WLi},
                                                            {u"\\ri", &H::WRi},
                                                            {u"\\rin", &H::WRi},
                                                            {u"\\fi", &H::WFi},
                                                            {u"\\ls", &H::WListId},
                                                            {u"\\ilvl", &H::WListLevel},
                                                            {u"\\sb", &H::WSb},
                                                            {u"\\sa", &H::WSa},
                                                            {u"\\sl", &H::WSl},
                                                            {u"\\slmult", &H::WSlMult},
                                                            {u"\\paperw", &H::WPaperW},
                                                            {u"\\paperh", &H::WPaperH},
                                                            {u"\\margl", &H::WMargL},
                                                            {u"\\margr", &H::WMargR},
                                                            {u"\\margt", &H::WMargT},
                                                            {u"\\margb", &H::WMargB},
                                                            {u"\\gutter", &H::WGutter},
                                                            {u"\\facingp", &H::WFacingP},
                                                            {u"\\sectd", &H::WSectD},
                                                            {u"\\sect", &H::WSect},
                                                            {u"\\titlepg", &H::WTitlePg},
                                                            {u"\\pgwsxn", &H::WPgWSxn},
                                                            {u"\\pghsxn", &H::WPgHSxn},
                                                            {u"\\marglsxn", &H::WMargLSxn},
                                                            {u"\\margrsxn", &H::WMargRSxn},
                                                            {u"\\margtsxn", &H::WMargTSxn},
                                                            {u"\\margbsxn", &H::WMargBSxn},
                                                            {u"\\cols", &H::WCols},
                                                            {u"\\colsx", &H::WColsX},
                                                            {u"\\colno", &H::WColNo},
                                                            {u"\\colw", &H::WColW},
                                                            {u"\\colsr", &H::WColSr},
                                                            {u"\\linebetcol", &H::WLineBetCol},
                                                            {u"\\sbkpage", &H::WSbk},
                                                            {u"\\sbkodd", &H::WSbk},
                                                            {u"\\sbkeven", &H::WSbk},
                                                            {u"\\sbknone", &H::WSbk},
                                                            {u"\\sbkcol", &H::WSbk},
                                                            {u"\\yr", &H::WDatePart},
                                                            {u"\\mo", &H::WDatePart},
                                                            {u"\\dy", &H::WDatePart},
                                                            {u"\\hr", &H::WDatePart},
                                                            {u"\\min", &H::WDatePart},
                                                            {u"\\trowd", &H::WTRowD},
                                                            {u"\\cellx", &H::WCellX},
                                                            {u"\\trpaddl", &H::WTrPadd},
                                                            {u"\\trpaddr", &H::WTrPadd},
                                                            {u"\\trpaddt", &H::WTrPadd},
                                                            {u"\\trpaddb", &H::WTrPadd},
                                                            {u"\\clwWidth", &H::WClWidth},
                                                            {u"\\clftsWidth", &H::WClFtsWidth},
                                                            {u"\\clcbpat", &H::WClCbPat},
                                                            {u"\\clvmgf", &H::WClVMerge},
                                                            {u"\\clvmrg", &H::WClVMerge},
                                                            {u"\\clvertalt", &H::WClVertAl},
                                                            {u"\\clvertalc", &H::WClVertAl},
                                                            {u"\\clvertalb", &H::WClVertAl},
                                                            {u"\\intbl", &H::WInTbl},
                                                            {u"\\itap", &H::WItap},
                                                            {u"\\cell", &H::WCell},
                                                            {u"\\nestcell", &H::WCell},
                                                            {u"\\row", &H::WRow},
                                                            {u"\\nestrow", &H::WNestRow},
                                                            {u"\\trbrdrt", &H::WBorderSide},
                                                            {u"\\trbrdrb", &H::WBorderSide},
                                                            {u"\\trbrdrl", &H::WBorderSide},
                                                            {u"\\trbrdrr", &H::WBorderSide},
                                                            {u"\\clbrdrt", &H::WBorderSide},
                                                            {u"\\clbrdrb", &H::WBorderSide},
                                                            {u"\\clbrdrl", &H::WBorderSide},
                                                            {u"\\clbrdrr", &H::WBorderSide},
                                                            {u"\\brdrs", &H::WBrdrS},
                                                            {u"\\brdrw", &H::WBrdrW},
                                                            {u"\\brdrcf", &H::WBrdrCf},
                                                            {u"\\picwgoal", &H::WPicGoal},
                                                            {u"\\pichgoal", &H::WPicGoal},
                                                            {u"\\picscalex", &H::WPicScale},
                                                            {u"\\picscaley", &H::WPicScale},
                                                            {u"\\shpleft", &H::WShpGeometry},
                                                            {u"\\shpright", &H::WShpGeometry},
                                                            {u"\\shptop", &H::WShpGeometry},
                                                            {u"\\shpbottom", &H::WShpGeometry},
                                                            {u"\\shpbxpage", &H::WShpFrom},
                                                            {u"\\shpbxmargin", &H::WShpFrom},
                                                            {u"\\shpbxcolumn", &H::WShpFrom},
                                                            {u"\\shpbypage", &H::WShpFrom},
                                                            {u"\\shpbymargin", &H::WShpFrom},
                                                            {u"\\shpbypara", &H::WShpFrom},
                                                            {u"\\shpwr", &H::WShpWr},
                                                            {u"\\shpwrk", &H::WShpWrk},
                                                            {u"\\shpfblwtxt", &H::WShpFBlwTxt}};
  for (const auto& [W, F] : Words) FTagHandlers[W] = F;
  // Groups left unread as soon as their name is met. Dispatch tests this set before the handler
  // tables, so a word listed here is skipped even if it also has a handler.
  for (const char16_t* W :
       {u"\\generator", u"\\xmlnstbl", u"\\wgrffmtfilter", u"\\ftnsep", u"\\ftnsepc", u"\\aftnsep",
        u"\\aftnsepc", u"\\pnseclvl", u"\\mmathPr", u"\\nonshppict", u"\\shprslt", u"\\blipuid",
        u"\\nonesttables", u"\\pgptbl", u"\\rsidtbl", u"\\userprops", u"\\template", u"\\svb"})
    FGroupsToNeglect.insert(W);
}

// ---------------------------------------------------------------- dispatch

void TkvRTFTagHandler::StartParsing(TkvRTFTokenizer& ATokenizer) {
  // Reads the whole document. What follows closes whatever the last words left open.
  Dispatch(ATokenizer);
  // A last paragraph without its own end is kept.
  if (FParagraph && FParagraph->GetCount() > 0) EndParagraph();
  // A document without section words still gets one section, made from the document's page set-up.
  if (!FSection) FSection = NewSection();
  // Column widths are worked out only when a section closes, because the words for page size,
  // margins and columns can come in any order before that.
  CompleteColumns();
  FSections.push_back(std::move(FSection));
}

// Reads elements until the tokenizer has no more. Returning early is how the rest of a group is
// skipped: the caller drops the group's own tokenizer and goes on behind the group.
void TkvRTFTagHandler::Dispatch(TkvRTFTokenizer& T) {
  TkvRTFElement E;
  while (T.Get(E)) {
    switch (E.ReturnElementType) {
      case rtfetControlString: {
        if (FGroupsToNeglect.count(E.RTFString)) return;
        if (auto G = FGroupTagHandlers.find(E.RTFString); G != FGroupTagHandlers.end()) {
          // Handlers call Dispatch again, so nested destinations use up stack. Beyond the limit
          // the word is passed over and this loop goes on with the group's content. The notice is
          // given once for the document.
          if (FHandlerDepth >= kMaxHandlerDepth) {
            if (!FHandlerCapNoted) {
              FHandlerCapNoted = true;
              ReaderNotice("RTF destinations nested more than " + std::to_string(kMaxHandlerDepth) +
                           " deep are read as part of the destination around them.");
            }
            break;
          }
          // Lowers the depth again on every way out of the handler call, an exception included.
          struct TDepth {
            int32_t& D;
            explicit TDepth(int32_t& AD) : D(AD) { ++D; }
            ~TDepth() { --D; }
          } Depth(FHandlerDepth);
          // Set right before the call, since shared handlers read it. Words met inside the
          // handler's group overwrite it.
          FWord = E.RTFString;
          (this->*(G->second))(T);
          break;
        }
        // Group words were looked up first, so a word present in both tables would be handled as a
        // group.
        if (auto W = FTagHandlers.find(E.RTFString); W != FTagHandlers.end()) {
          FWord = E.RTFString;
          (this->*(W->second))(E.Arguement);
          break;
        }
        // An unknown destination marked optional is skipped with its group.
        if (E.Starred) return;
        break;
      }
      case rtfetText:
        // While picture data is expected, text is hex digits and must not reach the document as
        // text.
        if (FPictureData) {
          const std::u16string Hex = T.GetPicData(E.RTFString);
          std::string Bytes;
          Bytes.reserve(Hex.size() / 2);
          // Holds the first digit of a pair, or -1 when none is waiting. White space between the
          // two digits does not break the pair.
          int Hi = -1;
          for (char16_t C : Hex) {
            if (IsPictureSpace(C)) continue;
            const int V = std::max(HexValue(C), 0);  // an invalid digit reads as 0
            if (Hi < 0) {
              Hi = V;
            } else {
              // The pair "4d" gives Hi = 4 and V = 13, and 4 << 4 | 13 is 77. A last digit without
              // a partner adds no byte.
              Bytes += char(Hi << 4 | V);
              Hi = -1;
            }
          }
          PictureData(Bytes);
        } else {
          AddText(E.RTFString);
        }
        break;
      // Data the tokenizer delivers already as bytes. It has a use only while a picture is being
      // read.
      case rtfetHexData:
        if (FPictureData) PictureData(E.Data);
        break;
      case rtfetGroup:
        ReadGroup(T, E);
        break;
      default:
        break;
    }
  }
}

namespace {

// Resets in a run record used before what a copy into a new record leaves at its defaults.
void ResetRunForCopy(TkvRunProperties& D) {
  D.RunBorder.reset();
  D.AdditionalInfo.reset();
  D.StyleName.clear();
  D.Fontreference = -1;
  D.ColorReference = -1;
  D.HighlightColorReference = 0;
}

// Copies S into D, a record used before, as Clone would copy it into a new one: what a
// copy leaves at its defaults is reset first.
void CopyRunInto(const TkvRunProperties& S, TkvRunProperties& D) {
  // The reset has to come first: done after Assign, it would wipe values that had just been
  // copied.
  ResetRunForCopy(D);
  TkvRunProperties::Assign(S, D);
}

// Copies S into D, a paragraph record used before, as Clone would copy it into a new one:
// what a copy leaves at its defaults is reset first (its run record's too). False, with
// nothing done, when D holds what cannot be reset in place (tab stops, a style).
bool CopyParaInto(const TkvParagraphProperties& S, TkvParagraphProperties& D) {
  // The tests come before any change, so after false D is still as it was and the caller can
  // replace it with a clone. The run record is tested because it is dereferenced below.
  if (D.HasTabs() || D.GetStyle() || !D.RunProperties) return false;
  D.ParaBorder.reset();
  D.Frame.reset();
  D.AdditionalInfo.reset();
  D.ColorReference = -1;
  D.Fontreference = -1;
  ResetRunForCopy(*D.RunProperties);
  TkvParagraphProperties::Assign(S, D);
  return true;
}

}  // namespace

// Reads a nested group with its own tokenizer. Only character state is scoped here: paragraph
// properties changed inside, such as "\\qc", stay in force after the group's end.
void TkvRTFTagHandler::ReadGroup(TkvRTFTokenizer& T, const TkvRTFElement& AGroup) {
  TkvRTFTokenizer Sub(T, AGroup);
  // Character formatting is scoped to its group: a copy of the properties at its start
  // (in a record an earlier group left) is put back at its end.
  std::unique_ptr<TkvRunProperties> Saved;
  // Without a record yet, Saved stays null and the group's end puts that state back. Run() then
  // makes a plain record when one is next needed.
  if (FRunProperties) {
    if (FSpareRuns.empty()) {
      Saved = std::make_unique<TkvRunProperties>();
    } else {
      // The record may still hold values from its last use, which is why it is filled with
      // CopyRunInto and not with a bare Assign.
      Saved = std::move(FSpareRuns.back());
      FSpareRuns.pop_back();
    }
    CopyRunInto(*FRunProperties, *Saved);
  }
  // Small capitals are a flag of the handler and not part of the run record, so they are saved
  // separately.
  const bool SavedSmallCaps = FSmallCaps;
  Dispatch(Sub);
  // The record the group worked on goes to the pool for a later group. When the pool is full, the
  // next assignment frees it.
  if (FRunProperties && FSpareRuns.size() < kSpareRuns)
    FSpareRuns.push_back(std::move(FRunProperties));
  FRunProperties = std::move(Saved);
  // The properties in force may have changed with the restore. A new revision keeps a following
  // break from joining the last text run of the group.
  ++FRunRevision;
  FSmallCaps = SavedSmallCaps;
}

// ---------------------------------------------------------------- state

TkvRunProperties& TkvRTFTagHandler::Run() {
  // Counts the call as a change even when the caller only reads, because it hands out a reference
  // that can be written through. The price is at most a break in a run of its own.
  ++FRunRevision;
  // WPlain makes the record without calling Run(), so this cannot recurse.
  if (!FRunProperties) WPlain("");
  return *FRunProperties;
}

// The current paragraph record, made on first use from the document's default paragraph properties
// if there are any. It outlives the paragraph: the following paragraphs use it until "\\pard"
// resets it.
TkvParagraphProperties& TkvRTFTagHandler::Para() {
  if (!FParaProperties)
    FParaProperties = FDefaultParaProperties ? FDefaultParaProperties->Clone()
                                             : std::make_unique<TkvParagraphProperties>();
  return *FParaProperties;
}

TkvParagraph& TkvRTFTagHandler::Paragraph() {
  if (!FParagraph) NewParagraph();
  return *FParagraph;
}

// Replaces the current paragraph, so a caller that still needs it has to move it out first.
// FLastTextRun is cleared because it points into the old one.
void TkvRTFTagHandler::NewParagraph() {
  FParagraph = std::make_unique<TkvParagraph>();
  FLastTextRun = nullptr;
}

// Copies the page set-up as it stands at the time of the call. Later document-wide words affect
// only sections made after them.
std::unique_ptr<TkvSection> TkvRTFTagHandler::NewSection() const {
  auto S = std::make_unique<TkvSection>();
  S->PageWidth = FPaperWidth;
  S->PageHeight = FPaperHeight;
  S->PageMargin->Left = FMarginLeft;
  S->PageMargin->Right = FMarginRight;
  S->PageMargin->Top = FMarginTop;
  S->PageMargin->Bottom = FMarginBottom;
  S->PageMargin->Gutter = FGutter;
  S->IsEvenOddHeaders = FMediator && FMediator->EvenOddHeaders;
  return S;
}

// Opens a section when there is none. Words that must not open one test FSection themselves
// instead.
TkvSection& TkvRTFTagHandler::Section() {
  if (!FSection) FSection = NewSection();
  return *FSection;
}

// Takes over AItem. A run is added as it is, while any other item is wrapped in a run with the
// current properties, unless it is a break that can join the text before it.
void TkvRTFTagHandler::AddToParagraph(TkvDocItem* AItem) {
  // A line, page or column break in the properties of the text before it goes on in that
  // text's run.
  const auto* B = dynamic_cast<TkvBreak*>(AItem);
  // The revision shows that Run() was not called since the text was added, and the last item must
  // still be that run, so nothing came between. A tab is not in this list and gets its own run.
  if (B && (B->BreakType == btLine || B->BreakType == btPage || B->BreakType == btColumn) &&
      FLastTextRun && FLastTextRunRevision == FRunRevision &&
      FParagraph && FParagraph->GetCount() > 0 &&
      FParagraph->GetItem(FParagraph->GetCount() - 1) == FLastTextRun) {
    FLastTextRun->Add(AItem);
    return;
  }
  auto* R = dynamic_cast<TkvRun*>(AItem);
  if (!R) {
    // Calling Run() raises the revision, so a second break right after this one gets its own run
    // too, until new text is added.
    R = new TkvRun();
    // The new run's own (fresh) record takes a copy of the current properties.
    TkvRunProperties::Assign(Run(), *R->RunProperties);
    R->Add(AItem);
  }
  Paragraph().AddTextRun(R);
}

void TkvRTFTagHandler::AddText(const std::u16string& AText) {
  std::u16string Text = AText;
  // The characters of a list label may be codes in a symbol font, so they are mapped by the
  // current font's name before they become text.
  if (FBulletLabel)
    for (char16_t& C : Text) C = MapSymbolBulletChar(Run().GetFontName(), C);
  if (!FSmallCaps) {
    AddTextRun(Text);
    return;
  }
  // Small capitals: capitals and other characters as written, small letters as capitals
  // four fifths of the size, each stretch a run of its own.
  TkvRunProperties& Cur = Run();
  // Pieces are sized from this value and not from the record, so an unset size is reckoned as 12,
  // as AddTextRun does.
  const int32_t Size = Cur.FontSize == kUnset ? 12 : Cur.FontSize;
  // A character is small when upper-casing changes it. Digits, spaces and punctuation do not
  // change and keep the full size along with capitals.
  auto IsSmall = [](char16_t C) {
    return WideUpperCase(std::u16string_view(&C, 1)) != std::u16string_view(&C, 1);
  };
  // Cuts the text where smallness changes: "Ab1" gives "A" at full size, "B" reduced and "1" at
  // full size.
  for (size_t I = 0; I < Text.size();) {
    const bool Small = IsSmall(Text[I]);
    size_t J = I + 1;
    while (J < Text.size() && IsSmall(Text[J]) == Small) ++J;
    const std::u16string Piece = Text.substr(I, J - I);
    if (Small) {
      const int32_t Kept = Cur.FontSize;
      // A size of 12 gives 9.6, rounded to 10. The lower bound of 1 keeps very small text from
      // ending with size 0.
      Cur.FontSize = std::max<int32_t>(1, RoundHalfEven(Size * 0.8));
      AddTextRun(WideUpperCase(Piece));
      // Puts back the size as it was, unset included. Going through Run() also raises the
      // revision, so a break after this piece does not join the reduced run.
      Run().FontSize = Kept;
    } else {
      AddTextRun(Piece);
    }
    I = J;
  }
}

// Adds one run of text to the current paragraph and remembers it, so that a break following
// directly can go into the same run.
void TkvRTFTagHandler::AddTextRun(const std::u16string& AText) {
  TkvRunProperties& Cur = Run();
  // Hidden text is not printed; a field's code, often hidden too, is kept as its code.
  if (Cur.Hidden && !FInFieldCode) return;
  // The current properties' font record is made anew in place (one allocation fewer for
  // every text run).
  if (!Cur.GetFont()) Cur.SetFont(std::make_unique<TkvFont>());
  TkvFont& F = *Cur.GetFont();
  // The font is derived data: it is rebuilt from the record's own name, size and style, so those
  // are what the formatting words have to change.
  F = TkvFont();
  F.Name = Cur.GetFontName();
  F.Size = Cur.FontSize == kUnset ? 12 : Cur.FontSize;
  F.Style = Cur.FontStyle;
  auto* R = new TkvRun();
  // The run gets its own copy, since later words go on changing the current record.
  TkvRunProperties::Assign(Cur, *R->RunProperties);
  // The text item is tied to the run's record and not to Cur, which belongs to the handler and
  // changes or goes away.
  R->Add(new TkvTextitem(AText, R->RunProperties.get()));
  Paragraph().AddTextRun(R);
  FLastTextRun = R;
  // Taken after the Run() call above, so the two revisions match until the properties are next
  // asked for.
  FLastTextRunRevision = FRunRevision;
}

// Closes the current paragraph, stores it and starts an empty one. The order matters: the
// properties are copied in before the label and the styles, which both work on the finished
// paragraph.
void TkvRTFTagHandler::EndParagraph() {
  TkvParagraphProperties& PP = Para();
  // The unset values are filled in the current record itself, so they also hold for the paragraphs
  // after this one.
  for (int32_t* V : {&PP.SpaceBefore, &PP.SpaceAfter, &PP.LeftIndent, &PP.RightIndent})
    if (*V == kUnset) *V = 0;
  // 240 is single spacing, in 240ths of a line.
  if (PP.LineSpacing == kUnset) PP.LineSpacing = 240;
  // A paragraph end with no content still gives a paragraph, so blank lines are kept.
  std::unique_ptr<TkvParagraph> P =
      FParagraph ? std::move(FParagraph) : std::make_unique<TkvParagraph>();
  // Each ended paragraph keeps its own copy of the properties (its record is still the
  // fresh one the paragraph was made with: it is filled in place).
  if (P->ParagraphProperties)
    TkvParagraphProperties::Assign(PP, *P->ParagraphProperties);
  else
    P->ParagraphProperties = PP.Clone();
  PlaceLabel(*P, *P->ParagraphProperties);
  if (FMediator && FMediator->WordStyles)
    FMediator->WordStyles->Updater().ApplyStyleHierarchy(P.get(), FMediator);
  // A paragraph outside the table closes an open table of level 1. This runs before the paragraph
  // is stored.
  if (!FInTable && FTableLevel == 1) {
    FTable = nullptr;
    FTableLevel = -1;
  }
  // Ownership passes to the cell's list or to FTarget. FTarget is the document's own list or the
  // temporary one of a header or field being read.
  if (FInTable) {
    TkvRTFTableInfo& I = Info(Level());
    I.CellContent(I.CurrentCell).push_back(P.release());
  } else {
    FTarget->push_back(P.release());
  }
  NewParagraph();
}

// Colour numbers count from 1: "\\cf1" is FColorTable[0]. Number 0, and one beyond the table, give
// null, and callers then leave the colour as it is.
const TkvRGBColor* TkvRTFTagHandler::Color(const std::string& AArg) const {
  const int32_t N = RTFIntParam(AArg, 0);
  if (N < 1 || N > int32_t(FColorTable.size())) return nullptr;
  return &FColorTable[size_t(N - 1)];
}

// ---------------------------------------------------------------- character words

void TkvRTFTagHandler::WFont(const std::string& A) {
  // The font table is keyed by the parameter's text and not its number. A font that is not in the
  // table sets an empty name instead of keeping the last one.
  auto It = FFontTable.find(A);
  Run().SetFontName(It != FFontTable.end() ? It->second : std::string());
}
// The face of right-to-left and other complex-script text ("\\af"): Word writes it, with its
// size ("\\afs", not read), before every run's own face; it is not the face of the run's text.
void TkvRTFTagHandler::WAssocFont(const std::string& A) {
  auto It = FFontTable.find(A);
  Run().CS = It != FFontTable.end() ? It->second : std::string();
}
void TkvRTFTagHandler::WFontSize(const std::string& A) {
  // The parameter is in half points: 24 gives 12, and 25 gives 12.5, which rounds to the even 12.
  // A missing parameter counts as 24.
  Run().FontSize = RoundHalfEven(RTFIntParam(A, 24) / 2.0);
  Run().SetExplicitly(esvFontSize);
}
void TkvRTFTagHandler::WColor(const std::string& A) {
  // A new brush drops the earlier colour, so "\\cf0" goes back to the brush's own default instead
  // of keeping the last colour.
  Run().Brush = std::make_unique<TkvBrush>();
  if (const TkvRGBColor* C = Color(A)) Run().Brush->Color = *C;
  Run().SetExplicitly(esvTextColor);
}
void TkvRTFTagHandler::WHighlight(const std::string& A) {
  // Number 0 means no highlight here, and not a colour to look up.
  if (RTFIntParam(A, 0) == 0) {
    Run().IsHighLightColor = false;
    return;
  }
  Run().IsHighLightColor = true;
  if (const TkvRGBColor* C = Color(A)) Run().SetHighLightColor(*C);
}
void TkvRTFTagHandler::WPlain(const std::string&) {
  // The current record, when there is one, is made plain in place (a table cell or a
  // paragraph starting with "\\plain" costs no allocation for it).
  static const TkvRunProperties Fresh;
  std::unique_ptr<TkvRunProperties> R = std::move(FRunProperties);
  if (R)
    CopyRunInto(Fresh, *R);
  else
    R = std::make_unique<TkvRunProperties>();
  // The copy from Fresh may leave the record without a font, and the lines below write through it.
  if (!R->GetFont()) R->SetFont(std::make_unique<TkvFont>());
  TkvFont* F = R->GetFont();
  *F = TkvFont();
  // Only the name, size and style come from the document's defaults. Other properties stay as in a
  // fresh record.
  if (FDefaultCharProperties) {
    R->SetFontName(FDefaultCharProperties->GetFontName());
    R->FontSize = FDefaultCharProperties->FontSize;
    R->FontStyle = FDefaultCharProperties->FontStyle;
  } else {
    R->SetFontName("Arial");
    R->FontSize = 12;
  }
  F->Name = R->GetFontName();
  F->Size = R->FontSize == kUnset ? 12 : R->FontSize;
  F->Style = R->FontStyle;
  FRunProperties = std::move(R);
  // WPlain works on the record without Run(), so it has to raise the revision itself.
  ++FRunRevision;
  FSmallCaps = false;
}
// An empty parameter switches capitals on, as does anything else but exactly "0". The words for
// small capitals and hidden text follow the same rule.
void TkvRTFTagHandler::WCaps(const std::string& A) { Run().Caps = A != "0"; }
// Kept in the handler because the effect is made while text is added: AddText cuts the text into
// runs of two sizes.
void TkvRTFTagHandler::WSmallCaps(const std::string& A) { FSmallCaps = A != "0"; }
void TkvRTFTagHandler::WHidden(const std::string& A) { Run().Hidden = A != "0"; }
// A paragraph or character style that hides its text hides the text it is given to (Word
// repeats a style's other properties where it is used; hidden text is not always repeated).
void TkvRTFTagHandler::WStyle(const std::string& A) {
  // The prefix keeps the two kinds of style apart, as "\\s5" and "\\cs5" are different styles. The
  // word only ever switches hiding on, so a style that does not hide leaves the state alone.
  const std::string Key = (FWord == u"\\cs" ? "cs" : "s") + std::to_string(RTFIntParam(A, 0));
  if (FHiddenStyles.count(Key)) Run().Hidden = true;
}
void TkvRTFTagHandler::WBold(const std::string& A) { SetStyleFlag(Run(), fsBold, esvBold, A); }
void TkvRTFTagHandler::WItalic(const std::string& A) {
  SetStyleFlag(Run(), fsItalic, esvItalic, A);
}
void TkvRTFTagHandler::WStrike(const std::string& A) {
  SetStyleFlag(Run(), fsStrikeOut, esvStrikeOut, A);
}
void TkvRTFTagHandler::WUnderline(const std::string& A) {
  SetStyleFlag(Run(), fsUnderline, esvUnderline, A);
}
void TkvRTFTagHandler::WUlNone(const std::string&) {
  SetStyleFlag(Run(), fsUnderline, esvUnderline, "0");
}
void TkvRTFTagHandler::WSuper(const std::string&) { Run().TextAlignment = taSuperscript; }
void TkvRTFTagHandler::WSub(const std::string&) { Run().TextAlignment = taSubscript; }
// Ends both superscript and subscript, as the two share one alignment field.
void TkvRTFTagHandler::WNoSuperSub(const std::string&) { Run().TextAlignment = taBaseline; }

// ---------------------------------------------------------------- paragraph words

void TkvRTFTagHandler::WPard(const std::string&) {
  // An "\\slmult0" after this word must not pick up the line height given before it.
  FHaveLineSpacingWord = false;
  // The paragraph's properties start again from the defaults; what the paragraph holds
  // so far stays in it (a shape or text before the word is not lost).
  // (An empty paragraph, as the end of the last one leaves, is kept: it is as new.)
  // (The current record is reset in place when it can be: no allocation per "\\pard".)
  if (!FParagraph) NewParagraph();
  static const TkvParagraphProperties Fresh;
  // CopyParaInto returns false without touching the record when it holds tab stops or a style. The
  // branch below then replaces the record as a whole.
  if (FParaProperties &&
      CopyParaInto(FDefaultParaProperties ? *FDefaultParaProperties : Fresh, *FParaProperties)) {
    // A record made anew has no property marked as set (a copy marks the alignment).
    if (!FDefaultParaProperties) FParaProperties->ExplicitlySetParaProperties = 0;
  } else {
    FParaProperties = FDefaultParaProperties ? FDefaultParaProperties->Clone()
                                             : std::make_unique<TkvParagraphProperties>();
  }
  // Being in a table has to be stated anew after this word. EndParagraph tests FInTable, so
  // without such a word the paragraph goes to FTarget and not into a cell.
  FInTable = false;
  FNestedLevel = 0;
  FBorderFor = bfPara;
}
void TkvRTFTagHandler::WPar(const std::string&) { EndParagraph(); }
// A page break is an item inside the paragraph here and does not end it.
void TkvRTFTagHandler::WPage(const std::string&) { AddToParagraph(new TkvBreak(btPage)); }
void TkvRTFTagHandler::WLine(const std::string&) { AddToParagraph(new TkvBreak(btLine)); }
void TkvRTFTagHandler::WTab(const std::string&) { AddToParagraph(new TkvBreak(btTab)); }
void TkvRTFTagHandler::WQl(const std::string&) { Para().SetHAlignment(haLeft); }
void TkvRTFTagHandler::WQc(const std::string&) { Para().SetHAlignment(haCenter); }
void TkvRTFTagHandler::WQr(const std::string&) { Para().SetHAlignment(haRight); }
void TkvRTFTagHandler::WQj(const std::string&) { Para().SetHAlignment(haJustify); }
// "\\li" and "\\lin" both come here, so the later of the two decides.
void TkvRTFTagHandler::WLi(const std::string& A) { Para().LeftIndent = Pixels(A); }
void TkvRTFTagHandler::WRi(const std::string& A) { Para().RightIndent = Pixels(A); }
// A negative indent means a hanging first line and is stored as a positive amount: -360 twips are
// -24 pixels, so Hanging becomes 24 and the first line indent 0.
void TkvRTFTagHandler::WFi(const std::string& A) {
  const int32_t V = Pixels(A);
  if (V < 0) {
    Para().Hanging = -V;
    Para().FirstLineIndent = 0;
  } else {
    Para().FirstLineIndent = V;
  }
}
void TkvRTFTagHandler::WSb(const std::string& A) { Para().SpaceBefore = Pixels(A); }
void TkvRTFTagHandler::WSa(const std::string& A) { Para().SpaceAfter = Pixels(A); }
// "\\slN" alone is read as a multiple of single spacing (N / 240 lines; a negative N is
// single). "\\slmult1" after it confirms the multiple; "\\slmult0" makes N a height in
// twips, as Word writes every exact and at-least spacing: exactly -N when N is negative, at
// least N when it is positive ("\\sl0" stays single).
void TkvRTFTagHandler::WSl(const std::string& A) {
  const int32_t N = RTFIntParam(A, 240);
  Para().LineSpacing = N;
  Para().LineSpacingRule = srAuto;
  // Kept as read, sign included, because only a later "\\slmult0" shows whether it was a height.
  FLineSpacingWord = N;
  FHaveLineSpacingWord = true;
}
void TkvRTFTagHandler::WSlMult(const std::string& A) {
  TkvParagraphProperties& P = Para();
  // Without a parameter the word counts as "\\slmult1".
  if (RTFIntParam(A, 1) != 0) {
    P.LineSpacingRule = srAuto;
    return;
  }
  // The height of the last "\\sl" (once: a repeated "\\slmult0" changes nothing more).
  if (!FHaveLineSpacingWord) return;
  FHaveLineSpacingWord = false;
  const int64_t N = FLineSpacingWord;
  if (N == 0) return;
  // "\\sl-240\\slmult0" becomes exactly 240 twips, and "\\sl480\\slmult0" at least 480. The rule
  // carries the sign's meaning, so the stored height is positive.
  P.LineSpacingRule = N < 0 ? srExact : srAtleast;
  // The largest height stays below the value that marks a spacing as not given.
  P.LineSpacing = int32_t(std::min<int64_t>(N < 0 ? -N : N, kUnset - 1));
}

// ---------------------------------------------------------------- page and section words

void TkvRTFTagHandler::WPaperW(const std::string& A) { FPaperWidth = Pixels(A); }
// The document-wide page words only change these fields. They reach a section through NewSection,
// so they have to come before the section is made.
void TkvRTFTagHandler::WPaperH(const std::string& A) { FPaperHeight = Pixels(A); }
void TkvRTFTagHandler::WMargL(const std::string& A) { FMarginLeft = Pixels(A); }
void TkvRTFTagHandler::WMargR(const std::string& A) { FMarginRight = Pixels(A); }
void TkvRTFTagHandler::WMargT(const std::string& A) { FMarginTop = Pixels(A); }
void TkvRTFTagHandler::WMargB(const std::string& A) { FMarginBottom = Pixels(A); }
void TkvRTFTagHandler::WGutter(const std::string& A) { FGutter = Pixels(A); }
void TkvRTFTagHandler::WFacingP(const std::string&) {
  if (FMediator) FMediator->EvenOddHeaders = true;
}
// Replaces the open section, dropping what was set on it, and starts again from the document's
// set-up.
void TkvRTFTagHandler::WSectD(const std::string&) { FSection = NewSection(); }

// Works out the widths of equal columns. Sections with a single column, or whose columns were
// given one by one with "\\colno", are left as they are.
void TkvRTFTagHandler::CompleteColumns() {
  if (!FSection || FSection->ColumnsCount <= 1 || !FSection->EqualWidthColumns) return;
  TkvSection& S = *FSection;
  // -1 marks a gap that was not given, so a gap of 0 remains a valid choice.
  const int32_t Gap = S.SpaceBetweenColumns == -1 ? FDefaultColSpace : S.SpaceBetweenColumns;
  S.Columns.clear();
  const int32_t N = std::min(S.ColumnsCount, 64);
  // The room left for text once margins and gaps are taken off. With a page of 816, margins of 96
  // and three columns 48 apart, 816 - 192 - 96 leaves 528, and each column gets 176.
  const int32_t W = S.PageWidth - (S.PageMargin->Left + S.PageMargin->Right) - (N - 1) * Gap;
  const int32_t R = W % N;
  for (int32_t I = 0; I < N; ++I) {
    auto C = std::make_unique<TkvWordColumn>();
    C->Width = RoundHalfEven(double(W) / N);
    // A gap stands only between columns, so the last one has none and takes the division's
    // remainder instead.
    if (I + 1 < N)
      C->space = Gap;
    else
      C->Width += R;
    S.Columns.push_back(std::move(C));
  }
}

void TkvRTFTagHandler::WSect(const std::string&) {
  // Marks the paragraph the section ends with. When the last element is not a paragraph, nothing
  // is marked.
  if (!FElements.empty())
    if (auto* P = dynamic_cast<TkvParagraph*>(FElements.back())) P->ContainsSection = true;
  // Makes sure a section exists, because the code below uses FSection without a check.
  Section();
  CompleteColumns();
  // The next section starts with this one's page set-up; \sectd resets it.
  std::unique_ptr<TkvSection> Next = NewSection();
  Next->PageWidth = FSection->PageWidth;
  Next->PageHeight = FSection->PageHeight;
  TkvMargin::Assign(*FSection->PageMargin, *Next->PageMargin);
  Next->PageMargin->Gutter = FSection->PageMargin->Gutter;
  // Count and gap are carried over but not the computed widths, which CompleteColumns works out
  // for the new section when it closes.
  Next->ColumnsCount = FSection->ColumnsCount;
  Next->SpaceBetweenColumns = FSection->SpaceBetweenColumns;
  FSections.push_back(std::move(FSection));
  FSection = std::move(Next);
}
void TkvRTFTagHandler::WTitlePg(const std::string&) { Section().IsTitlePage = true; }
void TkvRTFTagHandler::WPgWSxn(const std::string& A) {
  // Without an open section this word has no effect, unlike "\\titlepg", which opens one. The
  // other words for a section's page size, margins and columns do the same.
  if (FSection) FSection->PageWidth = Pixels(A);
}
void TkvRTFTagHandler::WPgHSxn(const std::string& A) {
  if (FSection) FSection->PageHeight = Pixels(A);
}
void TkvRTFTagHandler::WMargLSxn(const std::string& A) {
  if (FSection) FSection->PageMargin->Left = Pixels(A);
}
void TkvRTFTagHandler::WMargRSxn(const std::string& A) {
  if (FSection) FSection->PageMargin->Right = Pixels(A);
}
void TkvRTFTagHandler::WMargTSxn(const std::string& A) {
  if (FSection) FSection->PageMargin->Top = Pixels(A);
}
void TkvRTFTagHandler::WMargBSxn(const std::string& A) {
  if (FSection) FSection->PageMargin->Bottom = Pixels(A);
}
void TkvRTFTagHandler::WCols(const std::string& A) {
  // "\\cols0" and negative counts become 1. The upper limit is the one CompleteColumns uses.
  if (FSection) FSection->ColumnsCount = std::clamp(RTFIntParam(A, 1), 1, 64);
}
void TkvRTFTagHandler::WColsX(const std::string& A) {
  // With the limit of 64 columns there are at most 63 gaps, so their sum stays within 63 * 20000 =
  // 1260000 pixels.
  if (FSection)
    FSection->SpaceBetweenColumns = std::clamp(Pixels(A), -kMaxColumnGap, kMaxColumnGap);
}
void TkvRTFTagHandler::WColNo(const std::string& A) {
  if (!FSection) return;
  // From here on the widths come from the file, and CompleteColumns does not replace them.
  FSection->EqualWidthColumns = false;
  const int32_t N = std::clamp(RTFIntParam(A, 1), 1, 64);
  // Adds columns up to the number given: "\\colno3" with one column present adds two. A number
  // already reached adds none.
  while (int32_t(FSection->Columns.size()) < N)
    FSection->Columns.push_back(std::make_unique<TkvWordColumn>());
}
void TkvRTFTagHandler::WColW(const std::string& A) {
  // Applies to the last column in the list, so the width has to follow its "\\colno". Before any
  // column exists it is ignored.
  if (FSection && !FSection->Columns.empty()) FSection->Columns.back()->Width = Pixels(A);
}
void TkvRTFTagHandler::WColSr(const std::string& A) {
  if (FSection && !FSection->Columns.empty()) FSection->Columns.back()->space = Pixels(A);
}
void TkvRTFTagHandler::WLineBetCol(const std::string& A) {
  if (FSection) FSection->LineBetweenColumns = RTFIntParam(A, 1) != 0;
}
// Chooses the section's start by the word itself. The last branch stands for "\\sbkcol", the only
// other word registered for this handler.
void TkvRTFTagHandler::WSbk(const std::string&) {
  if (!FSection) return;
  if (FWord == u"\\sbkpage")
    FSection->SectionType = stNextPage;
  else if (FWord == u"\\sbkodd")
    FSection->SectionType = stOddPageSection;
  else if (FWord == u"\\sbkeven")
    FSection->SectionType = stEvenPageSection;
  else if (FWord == u"\\sbknone")
    FSection->SectionType = stContinuous;
  else
    FSection->SectionType = stColumnSection;
}
// Starts a new information record, dropping an earlier one. The dates begin as the text for time
// 0, so they are never empty when the file gives none.
void TkvRTFTagHandler::WInfo(const std::string&) {
  FInfo = std::make_unique<TkvWordDocumentInfo>();
  const std::string Zero = DateTimeToW3CText(0);
  const std::u16string Z(Zero.begin(), Zero.end());
  FInfo->Created = FInfo->Modified = FInfo->LastPrinted = Z;
}
void TkvRTFTagHandler::GInfo(TkvRTFTokenizer& T) {
  WInfo("");
  // The information group holds the document's title, author, dates and counts: only its
  // text and date destinations are read (into the information); its other words and any
  // text standing in it are no content of the document.
  TkvRTFElement E;
  while (T.Get(E)) {
    if (E.ReturnElementType != rtfetGroup) continue;
    TkvRTFTokenizer Sub(T, E);
    TkvRTFElement First;
    // The subgroup's first element decides. If it is not a control word, the whole subgroup is
    // passed over.
    if (!Sub.Get(First) || First.ReturnElementType != rtfetControlString) continue;
    const auto G = FGroupTagHandlers.find(First.RTFString);
    // Compares the handlers instead of listing the words, so a text or date word added to the
    // table in RegisterWords is read here too.
    if (G == FGroupTagHandlers.end() ||
        (G->second != &TkvRTFTagHandler::GInfoText && G->second != &TkvRTFTagHandler::GInfoDate))
      continue;
    // The name has been taken from Sub already, so the handler can learn it only from FWord.
    FWord = First.RTFString;
    (this->*(G->second))(Sub);
  }
}
// Only collects the parts. GInfoDate clears them before reading its group and makes the date
// afterwards, so their order in the file does not matter.
void TkvRTFTagHandler::WDatePart(const std::string& A) {
  const int32_t N = RTFIntParam(A, 0);
  if (FWord == u"\\yr")
    FYear = N;
  else if (FWord == u"\\mo")
    FMonth = N;
  else if (FWord == u"\\dy")
    FDay = N;
  else if (FWord == u"\\hr")
    FHour = N;
  else
    FMin = N;
}

// ---------------------------------------------------------------- headers, fields, information

std::vector<TkvDocItem*> TkvRTFTagHandler::ReadStory(TkvRTFTokenizer& T) {
  // Reads a text of its own, such as a header, without disturbing the paragraph being built around
  // it. The caller owns the returned items.
  std::vector<TkvDocItem*> Collected;
  std::vector<TkvDocItem*>* SavedTarget = FTarget;
  // Moving the paragraph out leaves none, so the story's first content starts a new one.
  std::unique_ptr<TkvParagraph> SavedParagraph = std::move(FParagraph);
  // A clone and not a move: the story starts with the properties in force, and what it changes is
  // undone at the end.
  std::unique_ptr<TkvParagraphProperties> SavedProps =
      FParaProperties ? FParaProperties->Clone() : nullptr;
  const bool SavedInTable = FInTable;
  // Otherwise a header read in the middle of a table would put its paragraphs into the table's
  // current cell.
  FInTable = false;
  FTarget = &Collected;
  Dispatch(T);
  // The story's last paragraph is kept even without its own end.
  if (FParagraph && FParagraph->GetCount() > 0) EndParagraph();
  FTarget = SavedTarget;
  FParagraph = std::move(SavedParagraph);
  FParaProperties = std::move(SavedProps);
  FInTable = SavedInTable;
  return Collected;
}

void TkvRTFTagHandler::GHeaderFooter(TkvRTFTokenizer& T) {
  // Copied now, because the words inside the story overwrite FWord.
  const std::u16string W = FWord;
  std::vector<TkvDocItem*> Collected = ReadStory(T);
  // Asked for only after the story is read: a "\\sectd" inside it would replace the section and
  // leave an earlier reference dangling.
  TkvSection& S = Section();
  TkvHeaderFooterElement* E = nullptr;
  if (W == u"\\header" || W == u"\\headerr")
    E = S.DefaultPageHeader.get();
  else if (W == u"\\headerl")
    E = S.EvenPageHeader.get();
  else if (W == u"\\headerf")
    E = S.FirstPageHeader.get();
  else if (W == u"\\footer" || W == u"\\footerr")
    E = S.DefaultPageFooter.get();
  else if (W == u"\\footerl")
    E = S.EvenPageFooter.get();
  else
    E = S.FirstPageFooter.get();
  // A second header of the same kind replaces the first, whose items are freed here.
  FreeItems(E->elements);
  E->elements = std::move(Collected);
}

void TkvRTFTagHandler::GField(TkvRTFTokenizer& T) {
  // Fields nest: the outer field's state waits while an inner one is read.
  const bool SavedIn = FInField;
  std::u16string SavedCode = std::move(FFieldCode);
  std::vector<TkvRun*> SavedResult = std::move(FFieldResult);
  std::vector<TkvDocItem*> SavedExtras = std::move(FFieldExtras);
  FInField = true;
  // Strings and lists that were moved from need not be empty, so they are cleared before the inner
  // field fills them.
  FFieldCode.clear();
  FFieldResult.clear();
  FFieldExtras.clear();
  // The "\\fldinst" and "\\fldrslt" groups inside fill the code, the result and the extras.
  Dispatch(T);
  std::vector<TkvRun*> Result = std::move(FFieldResult);
  std::vector<TkvDocItem*> Extras = std::move(FFieldExtras);
  // GFldRslt switches FInField off for a shape, which means that no field object is to be made.
  const bool Keep = FInField;
  const std::u16string Code = FFieldCode;
  FInField = SavedIn;
  FFieldCode = std::move(SavedCode);
  FFieldResult = std::move(SavedResult);
  FFieldExtras = std::move(SavedExtras);
  // Content that cannot be part of the field's result goes into the paragraph ahead of the field.
  for (TkvDocItem* I : Extras) AddToParagraph(I);
  if (!Keep) {
    for (TkvRun* R : Result) Paragraph().AddTextRun(R);
    return;
  }
  auto FC = std::make_unique<TkvFieldCode>();
  FC->SetCode(Code);
  std::unique_ptr<TkvField> F =
      TkvWordHelperFunctions::GetField(FDocument, std::move(FC), std::move(Result), false);
  // No field could be made from this code, so nothing is added for it.
  if (!F) return;
  F->Parent = &Paragraph();
  // Released because the mediator's lists and the paragraph both take the plain pointer.
  TkvField* Raw = F.release();
  if (FMediator) {
    if (Raw->FieldCode && Raw->FieldCode->IsMergeRelatedField)
      FMediator->MergeFields.push_back(Raw);
    FMediator->Fields.push_back(Raw);
  }
  Paragraph().Add(Raw);
}

// Reads the field's code into a scratch paragraph, so that its text does not show up in the
// document, and puts the real paragraph back afterwards.
void TkvRTFTagHandler::GFldInst(TkvRTFTokenizer& T) {
  std::unique_ptr<TkvParagraph> Saved = std::move(FParagraph);
  std::vector<TkvDocItem*> Temp;
  std::vector<TkvDocItem*>* SavedTarget = FTarget;
  FTarget = &Temp;
  NewParagraph();
  const bool SavedInCode = FInFieldCode;
  // Lets AddTextRun keep hidden text, which field codes often are. The former value is restored,
  // as fields can nest.
  FInFieldCode = true;
  Dispatch(T);
  FInFieldCode = SavedInCode;
  // The code may be spread over several runs, which are joined here. It is taken only when no
  // paragraph ended inside it and landed in Temp.
  if (Temp.empty()) FFieldCode = TextOfRuns(*FParagraph);
  FreeItems(Temp);
  FTarget = SavedTarget;
  FParagraph = std::move(Saved);
}

// Reads the result into a scratch paragraph and sorts its items: runs for the field's result, the
// rest for the paragraph around it. GField then places both.
void TkvRTFTagHandler::GFldRslt(TkvRTFTokenizer& T) {
  std::unique_ptr<TkvParagraph> Saved = std::move(FParagraph);
  std::vector<TkvDocItem*> Temp;
  std::vector<TkvDocItem*>* SavedTarget = FTarget;
  FTarget = &Temp;
  NewParagraph();
  Dispatch(T);
  std::unique_ptr<TkvParagraph> Result = std::move(FParagraph);
  FTarget = SavedTarget;
  FParagraph = std::move(Saved);
  // Paragraphs ended inside a result are kept as ordinary content.
  for (TkvDocItem* I : Temp) FTarget->push_back(I);
  // Relies on "\\fldinst" having been read before the result, as this is where the code is first
  // looked at.
  const bool Shape = FFieldCode.find(u"SHAPE") != std::u16string::npos;
  // The items are copied out and the paragraph emptied, so that its end does not take along items
  // that move on to other lists.
  std::vector<TkvDocItem*> Items = Result->Items();
  Result->Clear();
  bool PictureKept = false;
  for (TkvDocItem* I : Items) {
    auto* R = dynamic_cast<TkvRun*>(I);
    // Only a run holding a single picture counts. One with text beside its picture is treated as
    // ordinary content.
    auto* Picture = Shape && R && R->GetCount() == 1 ? dynamic_cast<TkvWordImage*>(R->GetItem(0))
                                                      : nullptr;
    if (Picture) {
      // A SHAPE field shows one picture: its shape's, or the one its result holds in its
      // place. A result that holds both (the shape, then the same picture again) shows the
      // first. The field puts its shape in the line, where it takes its room as a
      // character does, whatever the shape's own words say of floating.
      if (PictureKept) {
        // The run no longer belongs to any paragraph, so it has to be freed here.
        delete I;
        continue;
      }
      PictureKept = true;
      Picture->IsInLine = true;
      // In the line the picture keeps its size; the shape's place on the page is no longer
      // its own (the line places it).
      Picture->SetBoundingRect(TRect(0, 0, Picture->GetWidth(), Picture->GetHeight()));
    }
    // A field's result can hold runs only. Other items, and whatever a shape's result holds, go to
    // the extras.
    if (!FInField || Shape || !R)
      FFieldExtras.push_back(I);
    else
      FFieldResult.push_back(R);
  }
  if (Shape) {
    // Tells GField to leave out the field object, so the picture stands in the paragraph as
    // ordinary content.
    FInField = false;
    for (TkvRun* R : FFieldResult) FFieldExtras.push_back(R);
    FFieldResult.clear();
  }
}

// The definition of a nested row: read like any group (it is marked optional, so it would
// be skipped as an unknown destination otherwise).
void TkvRTFTagHandler::GNestTableProps(TkvRTFTokenizer& T) { Dispatch(T); }

void TkvRTFTagHandler::GInfoText(TkvRTFTokenizer& T) {
  const std::u16string W = FWord;
  const std::u16string S = ReadText(T);
  // A text word can also be met outside the information group, when no record has been made yet.
  if (!FInfo) WInfo("");
  // "\\author" and "\\operator" share one field, so the later one stays. "\\hlinkbase" matches no
  // branch: its text is read and dropped, which keeps it out of the document.
  if (W == u"\\title")
    FInfo->Title = S;
  else if (W == u"\\subject")
    FInfo->Subject = S;
  else if (W == u"\\author" || W == u"\\operator")
    FInfo->Author = S;
  else if (W == u"\\keywords")
    FInfo->KeyWords = S;
  else if (W == u"\\doccomm")
    FInfo->Comments = S;
  else if (W == u"\\company")
    FInfo->Creator = S;
  else if (W == u"\\category")
    FInfo->Category = S;
}

// Collects the text standing directly in the group. Control words and nested groups inside it add
// nothing.
std::u16string TkvRTFTagHandler::ReadText(TkvRTFTokenizer& T) {
  std::u16string S;
  TkvRTFElement E;
  while (T.Get(E))
    if (E.ReturnElementType == rtfetText) S += E.RTFString;
  return S;
}

void TkvRTFTagHandler::GInfoDate(TkvRTFTokenizer& T) {
  // Looked at before Dispatch runs, since the date words change FWord.
  const bool Revision = FWord == u"\\revtim";
  FYear = FMonth = FDay = FHour = FMin = 0;
  Dispatch(T);
  if (!FInfo) WInfo("");
  // Parts that do not make a date are ignored.
  static const int32_t Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it is used as an index into Days. That table allows 29 days in
  // February, and the last test takes them back outside leap years: 29 February passes for 2000
  // but not for 1900.
  if (FYear >= 1 && FYear <= 9999 && FMonth >= 1 && FMonth <= 12 && FDay >= 1 &&
      FDay <= Days[FMonth - 1] && FHour >= 0 && FHour < 24 && FMin >= 0 && FMin < 60 &&
      !(FMonth == 2 && FDay == 29 && !(FYear % 4 == 0 && (FYear % 100 != 0 || FYear % 400 == 0)))) {
    // The seconds are set to 0, as no date word read here gives them.
    const std::string Text =
        DateTimeToW3CText(EncodeDateTime(TDateTimeParts{FYear, FMonth, FDay, FHour, FMin, 0}));
    (Revision ? FInfo->Modified : FInfo->Created) = std::u16string(Text.begin(), Text.end());
  }
  // Leaves no parts behind for date words met outside a date group.
  FYear = FMonth = FDay = FHour = FMin = 0;
}

// ---------------------------------------------------------------- tables and pictures: see
// kvRTFTables.cpp

}  // namespace vellumo::kvconv
