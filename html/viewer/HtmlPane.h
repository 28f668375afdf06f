// The engine side of the HTML viewer: loads HTML and text into a document, lays it out and
// turns it into pictures: the size the whole document needs at a width, one region as a
// metafile or bitmap, and the whole document cut into pages, one enhanced metafile per page.
// The on-screen control wraps this in a widget library of its own.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "html/model/Sections.h"
#include "platform/metafile/Metafile.h"

namespace vellumo::html {

class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EExcessiveSizeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TMetafileList = std::vector<std::unique_ptr<TMetafile>>;

class THtmlPane {
 public:
  // The most pages one document is cut into.
  static constexpr int32_t MaxPages = 10000;

  THtmlPane();
  ~THtmlPane();

  // Loading; each does nothing while processing. LoadFromFile raises EInOutError
  // "Can't locate file: " and the name for a missing file.
  void LoadFromFile(const std::string& FileName);
  void LoadTextFile(const std::string& FileName);
  void LoadFromString(const std::string& Bytes, const std::string& Reference = "");
  void LoadFromString(const std::u16string& Text, const std::string& Reference = "");
  void Clear();

  // The size the whole document needs at FormatWidth ((0, 0) below 1).
  TSize FullDisplaySize(int32_t FormatWidth);
  // One metafile per page, Width x Height pixels; null while processing or for an empty
  // document.
  std::unique_ptr<TMetafileList> MakePagedMetaFiles(int32_t Width, int32_t Height);
  // The same pages handed over one at a time, in order, as each is recorded, so that only
  // one page's records are held at once; false (and no page) where the list form gives
  // null. Both make at most MaxPages pages: a document that runs on past them (a length
  // near the 32-bit range makes hundreds of thousands of empty pages) is cut there, and the
  // reader notice says so.
  bool MakePagedMetaFiles(int32_t Width, int32_t Height,
                          const std::function<void(std::unique_ptr<TMetafile>)>& Page);
  // Paged output reports here, for each page just before the page itself is handed over,
  // every linked area drawn on it: each piece of a link's text or pictures (one per line
  // piece) and each table cell with its own HREF. The page's number from 0, the area in
  // the page's pixels (inside the page), the link's target and address as written.
  std::function<void(int32_t Page, const TRect& Box, const std::string& Target, const std::string& Url)>
      OnLinkDrawn;
  // After the last page, for every name of a link to a place in the document ("#name")
  // reported through OnLinkDrawn: the page (from 0) where that name (A NAME or an ID)
  // lands. A link to a name the document does not have is not reported.
  std::function<void(const std::string& Name, int32_t Page)> OnLinkTargetPaged;
  std::unique_ptr<TMetafile> MakeMetaFile(int32_t YTop, int32_t FormatWidth, int32_t Width,
                                          int32_t Height);
  // XLeft: the document x shown at the bitmap's left edge (a view scrolled sideways over a
  // document wider than FormatWidth). Clip (bitmap pixels), when given, limits the drawing
  // to that part of the bitmap (the rest is background only): a repaint of part of the
  // view. Animated pictures drawn note their document places (see CheckGifTimes); a whole
  // picture forgets those noted before.
  std::unique_ptr<TBitmap> MakeBitmap(int32_t YTop, int32_t FormatWidth, int32_t Width,
                                      int32_t Height, int32_t XLeft = 0, const TRect* Clip = nullptr);

  // Defaults handed to each new document.
  std::string DefFontName = "Times New Roman";
  std::string DefPreFontName = "Courier New";
  double DefFontSize = 12;
  TColor DefFontColor = clBtnText;
  TColor DefHotSpotColor = clBlue, DefOverLinkColor = clBlue,
         DefVisitedLinkColor = TColor(0x800080);
  int32_t MarginWidth = 10, MarginHeight = 5;
  uint8_t CharSet = 1;
  bool NoLinkUnderline = false;

  // Events of loading. OnProcessing reports each change of Processing. OnProgress reports
  // a load's start (0), the parse as it runs (about every 2,048 characters, the share
  // read of 75), its parse done (75), the layout at the width last laid out at, when there
  // is one (every 50th paragraph, 75 plus its share of 25), and its end (100).
  // OnParseBegin gets the HTML source before parsing and may replace it; OnParseEnd
  // follows parsing. OnMeta reports
  // each META element; OnMetaRefresh, after the load, a refresh that the document asked
  // for (its delay in seconds, at least 1, and the address, "" for the same document).
  enum TProgressStage { psStarting, psRunning, psEnding };
  std::function<void(bool Processing)> OnProcessing;
  std::function<void(TProgressStage Stage, int Percent)> OnProgress;
  std::function<void(std::string& Source)> OnParseBegin;
  std::function<void()> OnParseEnd;
  std::function<void(const std::string& HttpEquiv, const std::string& Name,
                     const std::string& Content)>
      OnMeta;
  std::function<void(int Delay, const std::string& Url)> OnMetaRefresh;

  // The host's picture supply (see TStringBitmapList::OnGetImage): asked first for every
  // picture of a document by its address as written. A picture the host delays shows an
  // empty box until InsertImage delivers it.
  std::function<TStringBitmapList::TImageReply(const std::string& Source, std::string& Bytes)> OnGetImage;
  // Delivers a delayed picture: Src as written (trimmed, letter case ignored), its bytes.
  // Reformat becomes true when a picture was waiting for it: the document is laid out
  // again at its next picture or query, the picture box taking the picture's size (or the
  // missing-picture box when the bytes do not decode). A name nobody waits for changes
  // nothing.
  void InsertImage(const std::string& Src, const std::string& Bytes, bool& Reformat);

  // The picture (or form control) under a document point at a layout width.
  struct TImageHit {
    std::string Source, Title;
    std::u16string Alt;
    int32_t X = 0, Y = 0;  // the point inside the picture's box
    bool FormControl = false;
    // A picture that submits a form (INPUT of type image): the form's number, else -1.
    int32_t SubmitForm = -1;
    std::u16string SubmitName;
  };
  bool ImageAtPoint(int32_t FormatWidth, int32_t X, int32_t Y, TImageHit& Hit);

  TColor GetDefBackground() const { return FBackGround; }
  void SetDefBackground(TColor C);
  bool Processing() const { return FProcessing; }
  const std::string& DocumentTitle() const { return FTitle; }
  const std::string& CurrentFile() const { return FCurrentFile; }
  uint32_t CodePage() const { return FCodePage; }
  // The length of the HTML source last parsed (0 for plain text).
  size_t DocumentSourceLength() const { return FDocumentSource.size(); }
  // The live document. Pictures and queries draw from laid-out copies kept until the next
  // load: what is changed through this is not seen by them.
  TSectionList& SectionList() { return *FSectionList; }
  // The page box the document's style sheets ask paged output for (@page).
  const TPageRule& PageRule() const { return FSectionList->Styles.PageRule; }
  // The link (HREF as written) under a document point at a layout width; "" for none.
  std::string LinkAt(int32_t FormatWidth, int32_t X, int32_t Y);
  // Everything about the point under the mouse at a layout width: the link's address,
  // target, attributes (one "NAME=value" line each) and text with the document point where
  // that text starts, and the title under the point (also off links). False when the point
  // is on no link.
  struct TLinkInfo {
    std::string Url, Target, Title;
    std::vector<std::string> Attributes;
    std::u16string Text;
    int32_t StartX = 0, StartY = 0;
    // LinkStops only: the boxes of the link's text (one per line it is on), its TABINDEX
    // (0 for none) and its place in document order.
    std::vector<TRect> Boxes;
    int32_t TabIndex = 0;
    uint64_t Order = 0;
    std::shared_ptr<const TLinkData> Link;  // the link's identity (its runs share it)
  };
  // The link under the pointer (null for none): its text is drawn in its hover look
  // (colour, weight, slant, decoration, background).
  // True when that changes what is drawn.
  bool SetHoverLink(const TLinkData* Link);
  // The document's GIF timer at NowMs (milliseconds of a steady clock): animated pictures
  // whose frame's delay has passed show their next frame. True when one does (the view
  // needs painting again).
  // Changed, when given, receives the document boxes where the pictures that changed were
  // drawn in the view's pictures (MakeBitmap).
  bool CheckGifTimes(int64_t NowMs, std::vector<TRect>* Changed = nullptr);
  // True when a picture that still animates was drawn in the view's pictures since the
  // last whole one: the view's timer is needed.
  bool AnimationShown() const;
  bool LinkInfoAt(int32_t FormatWidth, int32_t X, int32_t Y, TLinkInfo& Info);
  // The links of the document at a layout width, in document order, each once: what
  // LinkInfoAt gives over it, its text's start being its place (the tab stops of links).
  std::vector<TLinkInfo> LinkStops(int32_t FormatWidth);
  // Scroll places that survive a new layout at another width. PositionOf gives for a
  // document y at a layout width ((n + 1) << 16) | (y - top), where n is the number (in
  // document order, from 0) of the last text section whose top is not below y and the
  // offset is at most 65535; y itself when no section starts at or above it.
  // YOfPosition turns such a value back into a document y at a (perhaps other) width: a
  // value up to 65535 is a plain y; -1 for a section number out of range.
  int32_t PositionOf(int32_t FormatWidth, int32_t Y);
  int32_t YOfPosition(int32_t FormatWidth, int32_t Position);
  // The pictures of type INPUT image at a layout width, in document order, as ImageAtPoint
  // gives them at their top left corner, with their boxes.
  struct TImageInput {
    TImageHit Hit;
    TRect Box{};
  };
  std::vector<TImageInput> ImageInputs(int32_t FormatWidth);
  // The tab order of the links and form controls at a layout width: first those with a
  // TABINDEX, by its value and then in document order, then the others in document order.
  // A stop is a link (Index in LinkStops), a form control (Index in GetFormData) or a
  // picture of type image (Index in ImageInputs). In a document of more than 400 links,
  // links are no tab stops.
  struct TTabStop {
    enum TKind { tsLink, tsControl, tsImage };
    TKind Kind = tsLink;
    size_t Index = 0;
    bool operator==(const TTabStop&) const = default;
  };
  std::vector<TTabStop> TabOrder(int32_t FormatWidth);
  // The document y of the named anchor (A NAME or ID) at a layout width; -1 when none.
  int32_t AnchorY(int32_t FormatWidth, const std::string& Name);
  // The text of the document laid out at a width, in reading order, one line per line.
  std::u16string LaidOutText(int32_t FormatWidth);

  // Links. ExpandFileName turns a link's address (without its fragment) into a full file
  // name, relative to the current file's folder; network addresses come back unchanged.
  // FullUrl is a link's address as the visited list keeps it: "#name" behind the current
  // file, else the expanded file name with its fragment.
  std::string ExpandFileName(const std::string& Name) const;
  std::string FullUrl(const std::string& Link) const;
  // The visited links, full URLs, newest first; compared ignoring case. At most
  // VisitedMaxCount are kept; 0 turns the marking off and unmarks every link.
  const std::vector<std::string>& VisitedLinks() const { return FVisited; }
  int32_t VisitedMaxCount() const { return FVisitedMaxCount; }
  void SetVisitedMaxCount(int32_t Value);
  // Puts S at the front of the visited list and draws the document's links to it in the
  // visited colour.
  void AddVisitedLink(const std::string& S);
  // Marks the links of the document that the visited list names (after every load).
  void CheckVisitedLinks();
  // Whether the link (as written in the document) is drawn as visited.
  bool LinkVisited(const std::string& Link);

  // The values of the document's form controls in document order (what the user typed,
  // chose or ticked), and giving such values back: each goes to the control at the same
  // place when it is of the same kind; extra or missing entries change nothing.
  std::vector<TFormControl> GetFormData();
  void SetFormData(const std::vector<TFormControl>& Data);
  // Form submission. SubmitForm sends the form of the control at Index (in the order of
  // GetFormData: a submit button, or an edit where Enter was pressed) to OnFormSubmit: the
  // "name=value" lines of the form's enabled controls and hidden fields in document order,
  // then the pressed submit button's line when it has a name. False without a handler or
  // for an index out of range. ResetForm gives every control of that form back the value
  // the document gave it.
  std::function<void(const std::string& Action, const std::string& Target, const std::string& EncType,
                     const std::string& Method, const std::vector<std::string>& Results)>
      OnFormSubmit;
  bool SubmitForm(size_t Index);
  // Submits the form of a picture of type image clicked at (X, Y) inside it: the form's
  // lines, then "name.x=X" and "name.y=Y" (without "name." when it has no name).
  bool SubmitImageForm(const TImageHit& Image);
  bool ResetForm(size_t Index);
  // The document boxes of the form controls at a layout width, in the order of
  // GetFormData (an empty box for a control that has no place, such as a hidden one).
  std::vector<TRect> FormControlBoxes(int32_t FormatWidth);

  // Selection and finding, in display positions (characters of the laid-out text, which
  // do not depend on the width). The selection is shown by MakeBitmap and MakeMetaFile,
  // never in paged output.
  // Selects [From, To) (either order); the caret goes to To.
  void SetSelection(int32_t From, int32_t To);
  void SelectAll();
  void NoSelect();  // removes the selection
  int32_t SelStart() const;
  int32_t SelLength() const;
  int32_t CaretPos() const { return FCaretPos; }
  void SetCaretPos(int32_t Pos) {
    if (Pos >= 0) FCaretPos = Pos;
  }
  // The selected text: its characters, with a line end where the selection runs past the
  // end of a paragraph, line or cell; empty when nothing is selected.
  std::u16string SelText();
  // The selection as HTML for the clipboard: the document's source from the selection's
  // start to its last visible character, the start marked "<!--StartFragment-->", meta
  // and doctype tags removed, page breaks disabled, the default font given in a style
  // element, in UTF-8, behind an HTML 4.0 doctype and ending "<!--EndFragment-->". Empty
  // when nothing is selected or the document is not HTML.
  std::string SelHtml();
  // The source position (byte of the document text) of a display position; -1 for none.
  int32_t SourcePosOf(int32_t DisplayPos);
  // Finds S from the caret onwards (before the caret with Reverse), ignoring letter case
  // unless MatchCase, within one paragraph or cell. A match is selected and the caret
  // moves past it (to its start with Reverse); MatchY, when given, gets the document y of
  // the match's line at FormatWidth. False for an empty S or no match (the selection is
  // kept).
  bool FindEx(const std::u16string& S, bool MatchCase, bool Reverse, int32_t FormatWidth,
              int32_t* MatchY = nullptr);
  // Selects the word at a display position (a run of digits, Latin letters and
  // characters from U+00C0 up within one section) with the caret at its start; false when
  // no word is there.
  bool SelectWordAt(int32_t Pos);
  // The word at a display position, as SelectWordAt finds it, without selecting it ("" for
  // none); Start and End, when given, get its display positions.
  std::u16string WordAt(int32_t Pos, int32_t* Start = nullptr, int32_t* End = nullptr);
  // The display position at a document point at a layout width; -1 when over no text.
  int32_t PositionAt(int32_t FormatWidth, int32_t X, int32_t Y);

 private:
  std::unique_ptr<TSectionList> FSectionList;
  std::string FCurrentFile, FTitle;
  TColor FBackGround = clBtnFace;
  bool FProcessing = false;
  void SetProcessing(bool Value);
  // Sends form Form's lines, then Extra, to OnFormSubmit.
  void SendForm(int32_t Form, std::vector<std::u16string> Extra);
  int FRefreshDelay = 0;
  std::string FRefreshUrl;
  uint32_t FCodePage = 1252;
  std::string FDocumentSource;  // the HTML text last parsed (empty for plain text)
  int32_t FCaretPos = 0;
  std::vector<std::string> FVisited;
  int32_t FVisitedMaxCount = 50;
  // Sets the visited look of the links whose full URL is S (every link for an empty S).
  void MarkLinks(const std::string& S, bool Visited);
  // A copy of the document laid out at a width (for the queries by point and position),
  // kept until the next load or a query at another width, so that following the mouse
  // does not lay the document out again. AnyWidth: a copy at any width will do (display
  // positions do not depend on the width).
  TSectionList* LaidOutCopy(int32_t FormatWidth, bool AnyWidth = false);
  std::unique_ptr<TSectionList> FLaidOut;
  int32_t FLaidOutWidth = -1;
  TSize FLaidOutSize{0, 0};  // the kept layout's scroll width and height
  bool FReportLayout = false;  // the next layout reports its progress (during a load)
  // The copy MakeBitmap laid out and draws from, for the width and height it was laid out
  // at; dropped when the document or its looks change.
  std::unique_ptr<TSectionList> FPainted;
  int32_t FPaintedWidth = -1, FPaintedHeight = -1;
  void PrepareLoad();
  void LoadDocument(std::string Bytes, const std::string& Folder, bool Html);
  void ParseDocument(std::string Bytes, const std::string& Folder, bool Html);
  bool HasSections() const;
  // Draws one page from document y Top; with Head, that table's head rows come first and
  // the document continues below them.
  // The linked areas drawn on the page being recorded.
  struct TDrawnLink {
    TRect Box;
    std::string Target, Url;
  };
  std::vector<TDrawnLink> FPageLinks;
  void DrawPage(TSectionList& Copy, TCanvas& Canvas, int32_t Top, int32_t Width, int32_t Height,
                THtTable* Head = nullptr);
};

// The clipboard's "HTML Format" of an HTML text made by SelHtml: a header of offsets
// (StartHTML, EndHTML, StartFragment, EndFragment, eight digits each) and the source
// line, then the text.
std::string HtmlClipboardFormat(const std::string& Html, const std::string& SourceFile);

// Decodes a UTF-16 document (byte-order mark FF FE or FE FF) into UTF-8 with its mark, so
// that the parser reads all of it; other bytes are returned as they are.
std::string DecodeUtf16Document(std::string Bytes);

}  // namespace vellumo::html
