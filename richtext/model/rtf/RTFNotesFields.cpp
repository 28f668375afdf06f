// Fields, hyperlinks and pictures from RTF, and what the builder does once the whole file is
// read.
#include <algorithm>

#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLItemRegistry.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/rtf/RTFReaderProperties.h"

namespace vellumo::rtf {

namespace {

// Turns the notes, sequences, page fields, pictures and hyperlinks that the RTF reader meets into
// document items, and carries page setup and background over once reading ends. WireBuilderEvents
// has to run before parsing, because it hangs the handlers on the reader; FinishReading comes
// after parsing and uses what those handlers stored. The sequence, page and picture handlers
// adjust the position, build an item and hand it to InsertItem, directly or through
// InsertFieldItem, looking up an enclosing HYPERLINK field on the way. A note redirects
// CurrentQLData into its own body, with SubDataList as the stack that leads back.
bool StartsWithHyperlink(const std::u16string& Code) {
  return Code.size() >= 9 && WideUpperCase(Code.substr(0, 9)) == u"HYPERLINK";
}

// A switch's argument from Pos: quoted up to the next unescaped quote, or up to the next
// space; a backslash before a quote or a backslash keeps that character.
std::u16string SwitchArgument(const std::u16string& S, size_t Pos) {
  std::u16string out;
  const bool quoted = Pos < S.size() && S[Pos] == u'"';
  for (size_t i = quoted ? Pos + 1 : Pos; i < S.size(); ++i) {
    const char16_t c = S[i];
    // Only a backslash before a quote or another backslash is dropped, so a single one in a path
    // stays. The ++i consumes the escaped character, which keeps an escaped quote from ending the
    // argument: "a\"b" yields a"b.
    if (c == u'\\' && i + 1 < S.size() && (S[i + 1] == u'"' || S[i + 1] == u'\\')) {
      out.push_back(S[++i]);
      continue;
    }
    if (quoted ? c == u'"' : c == u' ') break;
    out.push_back(c);
  }
  return out;
}

}  // namespace

// An ignore flag works by leaving the handler unset, so the flags must have their final values
// before this call. The lambdas capture this, so the builder has to outlive the reader's use of
// them.
void TQLRTFReaderProperties::WireBuilderEvents() {
  TQLRTFReader& r = *Reader;
  if (!IgnoreNotes) {
    r.OnNote = [this](TQLRTFReader& s, TQLRTFNoteEventType w, TQLRTFPosition p) {
      DoNote(s, w, p);
    };
    r.OnShapeText = [this](TQLRTFReader& s, const TQLRTFShape& Shape, TQLRTFPosition p) {
      DoShapeText(s, Shape, p);
    };
  }
  if (!IgnoreSequences)
    r.OnNewSeq = [this](TQLRTFReader& s, TQLRTFPosition p, const std::u16string& n, TQLRTFSeqType t,
                        bool reset, int32_t start) { DoNewSeq(s, p, n, t, reset, start); };
  if (!IgnoreFields) {
    r.OnNewPageNumber = [this](TQLRTFReader&, TQLRTFPosition p, TQLRTFPageNumberType t) {
      DoNewPageField(p, t, false);
    };
    r.OnNewPageCount = [this](TQLRTFReader&, TQLRTFPosition p, TQLRTFPageNumberType t) {
      DoNewPageField(p, t, true);
    };
  }
  // Cleared on each wiring, so a file without a background cannot report the one from an earlier
  // read.
  FPageBackColor = clNone;
  FPageBackPicture.reset();
  FPageBackTiled = false;
  // The same edit and insert condition makes FinishReading return early, so a background is
  // collected only when it can also be delivered.
  if (OnPageBackground && !EditFlag && !InsertFlag)
    r.OnBackground = [this](TQLRTFReader&, TColor Color, std::unique_ptr<TGraphic>& Picture,
                            bool Tiled) {
      FPageBackColor = Color;
      // Moving takes the picture out of the reader's pointer; with pictures ignored it stays where
      // it was and only colour and tiling are kept.
      FPageBackPicture = IgnorePictures ? nullptr : std::move(Picture);
      FPageBackTiled = Tiled;
    };
  FEndSection = TQLRTFSectionProperties();
  // The reader's section state is copied at the end of parsing because FinishReading takes the
  // header and footer distances and the title page flag from it.
  if (ReadDocParameters)
    r.OnEndParsing = [this](TQLRTFReader& s) { FEndSection = s.RTFState().SectProps; };
  if (!IgnorePictures)
    r.OnNewPicture = [this](TQLRTFReader& s, TQLRTFPicture* p, std::unique_ptr<TGraphic>& g,
                            TQLRTFPosition pos, const std::string& f,
                            bool& ins) { DoNewPicture(s, p, g, pos, f, ins); };
}

// Edits and insertions return at once: the page setup, the background and the note numbering
// belong to the whole document and must not be changed by a pasted fragment.
void TQLRTFReaderProperties::FinishReading() {
  if (EditFlag || InsertFlag) return;
  const TQLRTFDocProperties& dp = Reader->DocProps();
  TQLDocParameters* p = nullptr;
  if (ReadDocParameters)
    if (TCustomQLData* root = QLData->GetAbsoluteRootData()) p = root->GetDocParameters(true);
  // p stays null when parameters are not wanted or there is no root document; the background and
  // note settings below are still applied.
  if (p) {
    p->PageWidth = p->FromTwips(dp.PaperWidthTw);
    p->PageHeight = p->FromTwips(dp.PaperHeightTw);
    p->LeftMargin = p->FromTwips(dp.LeftMarginTw);
    p->RightMargin = p->FromTwips(dp.RightMarginTw);
    p->TopMargin = p->FromTwips(dp.TopMarginTw);
    p->BottomMargin = p->FromTwips(dp.BottomMarginTw);
    p->ZoomPercent = dp.ViewScale;
    p->FacingPages = dp.FacingPages;
    p->ZoomMode = dp.ZoomKind == rtf_zk_FullPage  ? qlzmFullPage
                  : dp.ZoomKind == rtf_zk_BestFit ? qlzmPageWidth
                                                  : qlzmCustom;
    p->MirrorMargins = dp.MirrorMargins;
    p->Author = dp.Author;
    p->Title = dp.Title;
    p->Comments = dp.Comments;
    p->Orientation = dp.Landscape ? poLandscape : poPortrait;
    // The section in force at the end gives the header and footer distances.
    const TQLRTFSectionProperties& sp = FEndSection;
    // A distance of zero or less leaves the value the document parameters already hold.
    if (sp.FooterYTw > 0) p->FooterY = p->FromTwips(sp.FooterYTw);
    if (sp.HeaderYTw > 0) p->HeaderY = p->FromTwips(sp.HeaderYTw);
    p->TitlePage = sp.HasTitlePage;
  }
  if (OnPageBackground) {
    std::unique_ptr<TGraphic> Picture = std::move(FPageBackPicture);
    TColor Color = FPageBackColor;
    // With this view setting at 0 the background is dropped, yet the event still fires, with
    // clNone and no picture, so the receiver can clear an old one.
    if (Reader->ViewBkSp() == 0) {
      Color = clNone;
      Picture.reset();
    }
    FPageBackColor = clNone;
    OnPageBackground(Color, std::move(Picture), FPageBackTiled);
  }
  if (!IgnoreNotes) {
    QLStyle->FootnotePageReset = dp.FootnotePageRestart;
    // The casts go by number, so the reader's and the document's numbering types must keep
    // matching values.
    QLStyle->FootnoteNumbering = static_cast<TQLSeqType>(dp.FootnoteNumbering);
    QLStyle->EndnoteNumbering = static_cast<TQLSeqType>(dp.EndnoteNumbering);
  }
}

// ---------------------------------------------------------------------------------------
// Hyperlinks

TQLRTFReaderState* TQLRTFReaderProperties::FindHyperlinkFieldState() const {
  if (!Reader) return nullptr;
  if (StartsWithHyperlink(QLTrimText(Reader->RTFState().FFieldCode))) return &Reader->RTFState();
  for (int i = Reader->SavedStateCount() - 1; i >= 0; --i)
    if (StartsWithHyperlink(QLTrimText(Reader->SavedState(i).FFieldCode)))
      return &Reader->SavedState(i);
  return nullptr;
}

// Splits the field code into the target, the tooltip and whatever else followed. On false the
// outputs are untouched, and Hint is written only when there is an \o switch, so callers should
// pass it in empty.
bool TQLRTFReaderProperties::GetHyperlinkInfo(std::u16string& Target, std::u16string& Hint,
                                              std::u16string& Extras) {
  TQLRTFReaderState* state = FindHyperlinkFieldState();
  if (!state) return false;
  std::u16string code = QLTrimText(state->FFieldCode);
  if (!code.empty() && code[0] == u'\\') code.erase(0, 1);
  if (!StartsWithHyperlink(code)) return false;
  int start = 0, len = 0;
  Target = TQLRTFReader::GetFieldCommandValueEx(code, start, len, false);
  Extras = code;
  // start counts from 1, hence the minus one; 0 means that no target was found and nothing is cut
  // out. The target must leave Extras before the scan below, or a backslash in it could pass for a
  // switch.
  if (start > 0 && static_cast<size_t>(start - 1 + len) <= Extras.size())
    Extras.erase(static_cast<size_t>(start - 1), static_cast<size_t>(len));
  Extras = QLTrimText(Extras.substr(9));
  // Escaped backslashes and quotes in the target lose their backslash.
  for (size_t i = Target.size(); i-- > 1;)
    if (Target[i - 1] == u'\\' && (Target[i] == u'\\' || Target[i] == u'"')) {
      // Walking from the end with the extra --i takes the backslashes in pairs: four become two.
      // Without the step the surviving backslash would pair again with the one before it and four
      // would shrink to one.
      Target.erase(i - 1, 1);
      --i;
    }
  std::u16string location;
  bool quoted = false;
  for (size_t i = 0; i < Extras.size(); ++i) {
    const char16_t c = Extras[i];
    // An unescaped quote toggles the state, so a backslash inside a quoted argument is never read
    // as a switch.
    if (c == u'"' && (i == 0 || Extras[i - 1] != u'\\')) quoted = !quoted;
    if (quoted || c != u'\\' || i + 3 >= Extras.size() + 1) continue;
    if (i + 2 >= Extras.size() || Extras[i + 2] != u' ') continue;
    if (i + 3 < Extras.size() && Extras[i + 3] == u' ') continue;  // one space exactly
    // The argument starts three characters after the backslash: in \l "top" the backslash is at 0,
    // the letter at 1, the space at 2 and the quote at 3, which gives top.
    if (Extras[i + 1] == u'o') Hint = SwitchArgument(Extras, i + 3);
    if (Extras[i + 1] == u'l') location = SwitchArgument(Extras, i + 3);
  }
  // The location is joined with a single # whether or not the file wrote one: doc.rtf and top give
  // doc.rtf#top, and an empty target gives #top. This comes before the base path step, which
  // leaves links starting with # alone.
  if (!location.empty()) Target += location[0] == u'#' ? location : u"#" + location;
  Target = QLDecodeURL(Target, false);
  if (BasePathLinks) Target = MakeLinkAbsolute(Target, Utf8ToWide(BasePath));
  return true;
}

// The order of the tests matters: links within the document, network paths with a doubled
// separator, URLs and drive paths are ruled out before anything is prefixed. A link with one
// leading separator gets only the root of Base.
std::u16string TQLRTFReaderProperties::MakeLinkAbsolute(const std::u16string& Link,
                                                        const std::u16string& Base) {
  auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (Link.empty() || Link[0] == u'#') return Link;
  if (Link.size() >= 2 && sep(Link[0]) && Link[1] == Link[0]) return Link;
  if (Link.find(u':') != std::u16string::npos &&
      (QLIsURL(Link) || (Link.size() > 1 && Link[1] == u':')))
    return Link;
  if (Base.empty()) return Link;
  if (sep(Link[0])) return QLExtractURLRoot(Base) + Link;
  return Base + Link;
}

void TQLRTFReaderProperties::ApplyHyperlink(TCustomQLItemInfo&, std::string& Text, int32_t& StyleNo,
                                            std::u16string& Tag, std::u16string& Hint) {
  std::u16string target, extras;
  if (!GetHyperlinkInfo(target, Hint, extras)) return;
  int32_t style = StyleNo;
  CurrentQLData->ReadHyperlink(target, extras, style, Tag, Text);
  // Negative style numbers mark items that are not text, so a text keeps its own style when the
  // document answers with one.
  if (style >= 0) StyleNo = style;
}

// ---------------------------------------------------------------------------------------
// Sequences and page fields

void TQLRTFReaderProperties::DoNewSeq(TQLRTFReader&, TQLRTFPosition Position,
                                      const std::u16string& SeqName, TQLRTFSeqType Type, bool Reset,
                                      int32_t StartFrom) {
  // Hidden content is dropped before the position is adjusted or a style is looked up, so skipping
  // it has no side effects here.
  if (SkipHiddenText && CurrentHidden()) return;
  Position = AdjustPosition(Position);
  const int32_t paraNo = GetParaNoForPosition(Position);
  const int32_t style = GetTextStyleNo(UnicodeMode == qlruOnlyUnicode, false, paraNo);
  std::u16string name = SeqName;
  // The names the notes count in are not for other sequences.
  const std::u16string upper = WideUpperCase(name);
  // The comparison ignores case, so @Footnote@ becomes _@Footnote@ and cannot advance the counter
  // of the notes.
  if (upper == u"@FOOTNOTE@" || upper == u"@ENDNOTE@") name = u"_" + name;
  auto seq = std::make_unique<TQLSeqItemInfo>(name, static_cast<TQLSeqType>(Type), style, StartFrom,
                                              Reset);
  seq->ParaNo = paraNo;
  InsertFieldItem(std::move(seq), Position);
}

// Serves both page events: Count picks the item class, and the rest is set through the common
// base.
void TQLRTFReaderProperties::DoNewPageField(TQLRTFPosition Position, TQLRTFPageNumberType Type,
                                            bool Count) {
  if (SkipHiddenText && CurrentHidden()) return;
  Position = AdjustPosition(Position);
  const int32_t paraNo = GetParaNoForPosition(Position);
  std::unique_ptr<TCustomQLPageNumberItemInfo> field;
  if (Count)
    field = std::make_unique<TQLPageCountItemInfo>();
  else
    field = std::make_unique<TQLPageNumberItemInfo>();
  field->NumberType = static_cast<TQLPageNumberType>(Type);
  field->TextStyleNo = GetTextStyleNo(UnicodeMode == qlruOnlyUnicode, false, paraNo);
  field->ParaNo = paraNo;
  InsertFieldItem(std::move(field), Position);
}

// ---------------------------------------------------------------------------------------
// Notes

void TQLRTFReaderProperties::InsertFieldItem(std::unique_ptr<TCustomQLItemInfo> Item,
                                             TQLRTFPosition Position) {
  std::u16string target, extras, hint;
  std::string text;
  if (GetHyperlinkInfo(target, hint, extras)) {
    Item->Hint = hint;
    // Works on a copy: whatever style the document returns for the link, the field keeps its own
    // StyleNo, because that number states the kind of item. Only the tag and the hint reach the
    // item.
    int32_t style = Item->StyleNo;
    CurrentQLData->ReadHyperlink(target, extras, style, Item->Tag, text);
  }
  InsertItem(text, std::move(Item), Position);
}

// Cuts the last character off the text just before the note and returns it as the note's mark, or
// returns an empty string if there is no such text. It also leaves the text's style in
// NoteCharTextStyleNo for the reference that DoNote inserts next; -1 there means none was found.
std::u16string TQLRTFReaderProperties::TakeNoteCharacter() {
  NoteCharTextStyleNo = -1;
  TCustomQLData& doc = *CurrentQLData;
  // In the main document the insertion may be in the middle, so the item before InsertPoint
  // counts; any other document is filled at its end.
  const int32_t at = CurrentQLData == QLData ? InsertPoint - 1 : doc.ItemCount() - 1;
  if (at < 0 || at >= doc.ItemCount() || (CurrentQLData == QLData && FirstTime)) return u"";
  TCustomQLItemInfo* item = doc.GetItem(at);
  if (item->StyleNo < 0 || item->ItemText.empty()) return u"";
  NoteCharTextStyleNo = item->StyleNo;
  std::u16string mark;
  if (item->ItemOptions.Has(qlioUnicode)) {
    std::u16string w = doc.GetItemTextW(at);
    // A mark outside the basic plane is a surrogate pair: both halves go.
    size_t n = 1;
    // For the pair D83D DE00 the last unit lies in DC00-DFFF and the one before it in D800-DBFF,
    // so n is 2; cutting one unit would leave half a character in the text.
    if (w.size() >= 2 && w.back() >= 0xDC00 && w.back() <= 0xDFFF && w[w.size() - 2] >= 0xD800 &&
        w[w.size() - 2] <= 0xDBFF)
      n = 2;
    mark = w.substr(w.size() - n);
    w.resize(w.size() - n);
    doc.SetItemTextW(at, w);
  } else {
    const std::string last = item->ItemText.substr(item->ItemText.size() - 1);
    item->ItemText.pop_back();
    mark = MultiByteToWideWithFallback(doc.GetItemCodePage(at), last);
    // A byte that does not convert to exactly one character on its own gives a question mark, so
    // the mark is one character here.
    if (mark.size() != 1) mark = u"?";
  }
  return mark;
}

// Pushes everything the end of the note must restore, then starts the body with no marker and
// outside any table cell. The saving has to come first, since the same members are overwritten
// right after. Body stays owned by its note item.
void TQLRTFReaderProperties::EnterNoteBody(TCustomQLData& Body) {
  auto level = std::make_unique<TSubDataInfo>();
  level->PrevQLData = CurrentQLData;
  level->ParentRow = CurrentRow;
  level->ParentCol = CurrentCol;
  level->LastMarkerIndex = LastMarkerIndex;
  level->RTFParaStyleTemplate = FRTFParaStyleTemplate;
  level->ParaStyleTemplate = FParaStyleTemplate;
  SubDataList.push_back(std::move(level));
  LastMarkerIndex = -1;
  CurrentRow = CurrentCol = -1;
  CurrentQLData = &Body;
}

void TQLRTFReaderProperties::DoNote(TQLRTFReader& Sender, TQLRTFNoteEventType What,
                                    TQLRTFPosition Position) {
  switch (What) {
    case rtf_ne_Character: {
      Position = AdjustPosition(Position);
      const int32_t paraNo = GetParaNoForPosition(Position);
      // The style of a mark removed by TakeNoteCharacter is preferred, so the reference looks like
      // the text it replaces. It is reset after use, or the next note would inherit it.
      if (NoteCharTextStyleNo < 0)
        NoteCharTextStyleNo = GetTextStyleNo(UnicodeMode == qlruOnlyUnicode, true, paraNo);
      auto ref = std::make_unique<TQLNoteReferenceItemInfo>();
      ref->TextStyleNo = NoteCharTextStyleNo;
      NoteCharTextStyleNo = -1;
      ref->ParaNo = paraNo;
      InsertFieldItem(std::move(ref), Position);
      break;
    }
    case rtf_ne_Start: {
      std::u16string mark;
      // No reference has been inserted yet, so the mark is typed as plain text. It must be taken
      // before the recursive call, which puts the reference at the same place; the call has to
      // leave a valid LastNoteRefIndex, or the note is given up below.
      if (LastNoteRefIndex < 0) {
        mark = TakeNoteCharacter();
        DoNote(Sender, rtf_ne_Character, Position);
      }
      TCustomQLData& doc = *CurrentQLData;
      if (LastNoteRefIndex < 0 || LastNoteRefIndex >= doc.ItemCount()) break;
      TCustomQLItemInfo* ref = doc.GetItem(LastNoteRefIndex);
      if (ref->StyleNo != qlsNoteReference) break;
      auto note = std::make_unique<TQLFootnoteItemInfo>(&doc);
      note->Assign(*ref);
      note->TextStyleNo = ref->GetAssociatedTextStyleNo();
      note->FormatString = mark;
      note->Tag = ref->Tag;
      // The note takes the reference's place and its checkpoint.
      if (ref->Checkpoint) {
        note->Checkpoint = ref->Checkpoint;
        // The checkpoint points back to its item, so both directions are changed, and the old item
        // lets go of it before it is deleted.
        note->Checkpoint->ItemInfo = note.get();
        ref->Checkpoint = nullptr;
      }
      // The body's address is fetched while the smart pointer still holds the note; after
      // release() the item list has it, and the replaced reference is deleted by hand.
      TQLNoteData* body = note->Document.get();
      doc.Items().SetItemObject(LastNoteRefIndex, note.release());
      delete ref;
      doc.DoOnAddSpecialItem(LastNoteRefIndex);
      EnterNoteBody(*body);
      break;
    }
    // Handled only inside an open note body: the footnote made at the start is swapped for an
    // endnote.
    case rtf_ne_EndNote: {
      auto* body = dynamic_cast<TQLNoteData*>(CurrentQLData);
      if (!body || SubDataList.empty() || LastNoteRefIndex < 0) break;
      TCustomQLData& prev = *SubDataList.back()->PrevQLData;
      if (LastNoteRefIndex >= prev.ItemCount()) break;
      auto* foot = dynamic_cast<TQLFootnoteItemInfo*>(prev.GetItem(LastNoteRefIndex));
      // Makes sure that the body being read is the one of the footnote about to be replaced.
      if (!foot || foot->Document.get() != body) break;
      auto end = std::make_unique<TQLEndnoteItemInfo>(&prev);
      end->Assign(*foot);  // the body read so far comes along
      end->Tag = foot->Tag;
      end->SeqName = u"@endnote@";
      if (foot->Checkpoint) {
        end->Checkpoint = foot->Checkpoint;
        end->Checkpoint->ItemInfo = end.get();
        foot->Checkpoint = nullptr;
      }
      // The old footnote owns the body being read, so CurrentQLData must move to the endnote's
      // body before the footnote is deleted. The saved level stays valid, as it refers to the
      // outer document.
      CurrentQLData = end->Document.get();
      prev.Items().SetItemObject(LastNoteRefIndex, end.release());
      delete foot;
      LastNoteRefIndex = -1;
      break;
    }
    case rtf_ne_End: {
      if (!dynamic_cast<TQLNoteData*>(CurrentQLData) || SubDataList.empty()) break;
      // Has to act on the body, so it runs before CurrentQLData goes back to the outer document.
      CurrentQLData->MassSimpleConcateAll();
      TSubDataInfo& level = *SubDataList.back();
      CurrentRow = level.ParentRow;
      CurrentCol = level.ParentCol;
      LastMarkerIndex = level.LastMarkerIndex;
      FRTFParaStyleTemplate = level.RTFParaStyleTemplate;
      FParaStyleTemplate = level.ParaStyleTemplate;
      CurrentQLData = level.PrevQLData;
      // level refers into this entry, so it may be removed only once every value has been read
      // back.
      SubDataList.pop_back();
      // With no index left, the next note start inserts a reference of its own instead of reusing
      // this one.
      LastNoteRefIndex = -1;
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Pictures

void TQLRTFReaderProperties::DoNewPicture(TQLRTFReader&, TQLRTFPicture* RTFPicture,
                                          std::unique_ptr<TGraphic>& Graphic,
                                          TQLRTFPosition Position, const std::string& FileName,
                                          bool& Inserted) {
  // Stays false on every early return, which tells the reader that no item was made.
  Inserted = false;
  if (SkipHiddenText && CurrentHidden()) return;
  Position = AdjustPosition(Position);
  TQLGraphicHandler& handler = QLGlobalGraphicHandler();
  if (!Graphic) {
    if (RTFPicture && RTFPicture->ShpPict) return;
    // An unreadable picture shows the sheet's picture for unreadable pictures.
    TGraphic* invalid = QLStyle->InvalidPicture().Graphic();
    if (!invalid) return;
    // The sheet keeps its placeholder; the item needs a copy that it can own.
    Graphic = invalid->Clone();
  }
  std::u16string target, hint, extras, tag;
  std::string text;
  int32_t style = qlsPicture;
  if (GetHyperlinkInfo(target, hint, extras))
    CurrentQLData->ReadHyperlink(target, extras, style, tag, text);
  // A link may have changed style from the plain picture to another kind of item, so the cast
  // checks that the result can still hold an image.
  std::unique_ptr<TCustomQLItemInfo> made = QLCreateItemByStyleNo(style);
  auto* picture = dynamic_cast<TQLGraphicItemInfo*>(made.get());
  if (!picture) throw EQuilletError("Invalid item type for a picture");
  picture->Image = std::move(Graphic);
  picture->VAlign = qlvaBaseline;
  picture->Tag = tag;
  // The size: a scaled picture or a metafile always gets one, others when the file states
  // one; each in the sheet's unit.
  const int32_t scaleX = RTFPicture ? RTFPicture->PicScaleX : 100;
  const int32_t scaleY = RTFPicture ? RTFPicture->PicScaleY : 100;
  const bool scaled = handler.IsVectorGraphic(*picture->Image) || scaleX != 100 || scaleY != 100;
  const int32_t goalW = RTFPicture ? RTFPicture->SuggestedWidthTw : 0;
  const int32_t goalH = RTFPicture ? RTFPicture->SuggestedHeightTw : 0;
  if (scaled || goalW > 0 || goalH > 0) {
    const int32_t ownW = QLStyle->PixelsToUnits(picture->Image->GetWidth());
    const int32_t ownH = QLStyle->PixelsToUnits(picture->Image->GetHeight());
    const int32_t w = goalW > 0 ? QLStyle->TwipsToUnits(goalW) : ownW;
    const int32_t h = goalH > 0 ? QLStyle->TwipsToUnits(goalH) : ownH;
    // A side is at most 120 inches, beyond any page a word processor makes: a scale or a
    // goal of the 32-bit range stays a finite picture.
    const int64_t most = QLStyle->TwipsToUnits(120 * 1440);
    auto side = [most](int32_t Length, int32_t Scale) {
      // Dividing by 100.0 moves the sum into floating point, so large values cannot overflow
      // before the limit applies. A length of 3000 at 50 percent gives 1500, 25 gives 12.5 and
      // rounds to the even 12, and a negative scale ends at 0.
      return static_cast<int32_t>(
          std::clamp<int64_t>(RoundHalfEven(Length / 100.0 * Scale), 0, most));
    };
    // Each side is decided alone: an unscaled picture whose stated width equals its own keeps
    // ImageWidth unset, even if the height differs.
    if (scaled || w != ownW) picture->ImageWidth = side(w, scaleX);
    if (scaled || h != ownH) picture->ImageHeight = side(h, scaleY);
  }
  if (RTFPicture && RTFPicture->HasBorder && RTFPicture->BorderWidthTw > 0) {
    // A framed picture: the border drawn round it at the stated distance, at least a pixel.
    picture->BorderWidth = std::max(QLStyle->TwipsToUnits(RTFPicture->BorderWidthTw), 1);
    picture->BorderColor = RTFPicture->BorderColor == clWindowText ? 0 : RTFPicture->BorderColor;
    picture->Spacing = QLStyle->TwipsToUnits(RTFPicture->BorderSpaceTw);
  }
  picture->ParaNo = GetParaNoForPosition(Position);
  picture->Hint = hint;
  if (StoreImagesFileNames) picture->ImageFileName = Utf8ToWide(FileName);
  // made gives up the item here, so picture must not be used past this call.
  InsertItem(text, std::move(made), Position);
  Inserted = true;
}

}  // namespace vellumo::rtf
