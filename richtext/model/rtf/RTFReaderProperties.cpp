// The RTF document builder: one load from start to end, the wiring of the reader's events,
// the placing of every new item and the text events. Style mapping is in RTFStyleMapping.cpp.
#include "richtext/model/rtf/RTFReaderProperties.h"

#include <algorithm>
#include <cmath>

#include "platform/fonts/SymbolFaces.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/rtf/RTFCodePages.h"

namespace vellumo::rtf {

TQLRTFReaderProperties::TQLRTFReaderProperties() = default;
TQLRTFReaderProperties::~TQLRTFReaderProperties() = default;

void TQLRTFReaderProperties::Assign(const TQLRTFReaderProperties& Source) {
  UnicodeMode = Source.UnicodeMode;
  TextStyleMode = Source.TextStyleMode;
  ParaStyleMode = Source.ParaStyleMode;
  IgnorePictures = Source.IgnorePictures;
  IgnoreNotes = Source.IgnoreNotes;
  IgnoreSequences = Source.IgnoreSequences;
  IgnoreTables = Source.IgnoreTables;
  IgnoreFields = Source.IgnoreFields;
  SkipHiddenText = Source.SkipHiddenText;
  FParaStyleNo = Source.FParaStyleNo;
  FTextStyleNo = Source.FTextStyleNo;
  UseHypertextStyles = Source.UseHypertextStyles;
  LineBreaksAsParagraphs = Source.LineBreaksAsParagraphs;
  ExtractMetafileBitmaps = Source.ExtractMetafileBitmaps;
  ConvertHighlight = Source.ConvertHighlight;
}

// A negative number throws before the field is touched, so the number set earlier stays in force.
void TQLRTFReaderProperties::SetTextStyleNo(int32_t Value) {
  if (Value < 0) throw Exception("Value must not be negative");
  FTextStyleNo = Value;
}

void TQLRTFReaderProperties::SetParaStyleNo(int32_t Value) {
  if (Value < 0) throw Exception("Value must not be negative");
  FParaStyleNo = Value;
}

// ---------------------------------------------------------------------------------------
// Headers and footers

namespace {

// The type gives an even base of 0, 2 or 4 and a footer adds 1, so a first-page footer gets 2 + 1
// = 3. GetHFQLData reads the same slots by plain index, so the two must change together.
int HFSlot(TQLHFType Type, bool Footer) {
  return (Type == qlhftNormal ? 0 : Type == qlhftFirstPage ? 2 : 4) + (Footer ? 1 : 0);
}

}  // namespace

// Only the pointer is kept, and a null empties the slot. The document set here is cleared when a
// load begins.
void TQLRTFReaderProperties::SetHeader(TCustomQLData* Data, TQLHFType HeaderType) {
  FHF[HFSlot(HeaderType, false)] = Data;
}

void TQLRTFReaderProperties::SetFooter(TCustomQLData* Data, TQLHFType FooterType) {
  FHF[HFSlot(FooterType, true)] = Data;
}

bool TQLRTFReaderProperties::HasHeaderOrFooterQLData() const {
  for (TCustomQLData* d : FHF)
    if (d) return true;
  return false;
}

// Null means either main text or a slot nobody filled; DoHeaderFooter answers both by leaving the
// header or footer unsupported.
TCustomQLData* TQLRTFReaderProperties::GetHFQLData(TQLRTFHeaderFooterType Type) const {
  switch (Type) {
    case rtf_hf_Header:
      return FHF[0];
    case rtf_hf_Footer:
      return FHF[1];
    case rtf_hf_HeaderF:
      return FHF[2];
    case rtf_hf_FooterF:
      return FHF[3];
    case rtf_hf_HeaderL:
      return FHF[4];
    case rtf_hf_FooterL:
      return FHF[5];
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------------------
// A load

TQLRTFErrorCode TQLRTFReaderProperties::ReadFromFile(const std::string& FileName,
                                                     TCustomQLData& Data, bool InsertMode) {
  return Load(Data, InsertMode, [&](TQLRTFReader& R) { return R.ReadFromFile(FileName); });
}

TQLRTFErrorCode TQLRTFReaderProperties::ReadFromStream(TStream& Stream, TCustomQLData& Data,
                                                       bool InsertMode) {
  return Load(Data, InsertMode, [&](TQLRTFReader& R) { return R.ReadFromStream(Stream); });
}

// No exception leaves this method. The inner block makes sure that EndReading runs after a failed
// read too and then rethrows; the outer one turns whatever was thrown into rtf_ec_Exception. Items
// placed before the failure are not taken out here.
TQLRTFErrorCode TQLRTFReaderProperties::Load(
    TCustomQLData& Data, bool InsertMode,
    const std::function<TQLRTFErrorCode(TQLRTFReader&)>& Read) {
  try {
    QLData = &Data;
    EditFlag = false;
    // The load also counts as an insertion without InsertMode when the document already has items,
    // or when it is not its own root, as with a document nested in another.
    InsertFlag = InsertMode || Data.ItemCount() > 0 || Data.GetRootData() != &Data;
    InsertPoint = Data.ItemCount();
    Index = -1;
    // This stands outside the inner block because EndReading uses the reader: if creating it
    // fails, there is nothing to finish and only the error code is set.
    Reader = CreateReader();
    try {
      BeginReading();
      ErrorCode = Read(*Reader);
    } catch (...) {
      // EndReading still needs the reader, so the reader is freed only after it, here as on the
      // normal path.
      EndReading();
      Reader.reset();
      NotifyStyleTemplatesChange();
      throw;
    }
    EndReading();
    Reader.reset();
    NotifyStyleTemplatesChange();
    return ErrorCode;
  } catch (...) {
    Reader.reset();
    ErrorCode = rtf_ec_Exception;
    return ErrorCode;
  }
}

// A load that may have read the file's style templates tells the document, whether it
// ended well or not.
void TQLRTFReaderProperties::NotifyStyleTemplatesChange() {
  if (QLData->UseStyleTemplates() &&
      QLData->StyleTemplateInsertMode() != qlstimIgnoreSourceStyleTemplates)
    QLData->DoStyleTemplatesChange();
}

void TQLRTFReaderProperties::BeginReading() {
  // A twip is 1/1440 inch. At 96 pixels per inch the factor is 96 / 1440, so 720 twips make 48
  // pixels.
  PixelsPerTwip = QLGetScreenPixelsPerInchY() / 1440.0;
  QLStyle = QLData->GetQLStyle();
  if (!QLStyle) throw EQuilletError("The document has no style sheet");
  TQLRTFReader& r = *Reader;
  r.ProcessFinalPar = EditFlag;
  r.SkipHiddenText = SkipHiddenText;
  r.PixelsPerInch = QLGetScreenPixelsPerInchY();
  r.ConvertHighlight = static_cast<TQLRTFHighlightConvert>(ConvertHighlight);
  r.BasePath = BasePath;
  r.ExtractMetafileBitmaps = ExtractMetafileBitmaps;
  r.DefCodePage = QLData->GetDefaultCodePage();
  // AddTextOrTab makes a tab item only when SpacesInTab is 0 and the text is exactly one tab, so
  // the reader has to deliver tabs apart from other text under the same condition.
  r.TabAsSeparateChar = QLStyle->SpacesInTab == 0;

  // From here on the state of one load is set afresh, since the same object can load again and old
  // indexes or pending breaks would point into another document.
  HFType = rtf_hf_MainText;
  LastMarkerIndex = -1;
  LevelToListNo.clear();
  for (auto& m : ListTableMaps) m.reset();
  FListTableMap = nullptr;
  ListStylesCountBefore = 0;
  IsLastMarkerWord97 = false;
  LastNoteRefIndex = -1;
  NoteCharTextStyleNo = -1;
  PageBreak = false;
  PageBreakQLData = nullptr;
  NonFirstItemsAdded = 0;
  FirstTime = true;
  FailedBecauseOfProtect = false;
  FullReformat = false;
  SubDataList.clear();
  CurrentQLData = QLData;
  CurrentRow = CurrentCol = -1;
  FEmptyPara = -1;
  // -1 stands for a position the file has not given; DoHeaderFooter replaces it when a plain
  // header or footer group starts.
  FHeaderYMM = FFooterYMM = -1;
  FHeaderYTw = FFooterYTw = -1;
  FTitlePage = false;
  FFacingPages = false;
  FColumnSections.clear();
  FBookmarkName.clear();
  FTextIndex.clear();
  FParaIndex.clear();
  FTextIndexed = FParaIndexed = 0;
  FIndexedStyle = QLStyle;

  if (!EditFlag) {
    for (TCustomQLData* hf : FHF) {
      if (!hf) continue;
      // DoHeaderFooter clears a document only when its group starts. One that the file never fills
      // would keep its old contents without this call.
      hf->Clear();
      if (hf->UseStyleTemplates() != QLData->UseStyleTemplates())
        throw EQuilletError(
            "Headers/footers and main document have mismatched values of UseStyleTemplates "
            "and/or StyleTemplateInsertMode");
    }
  }

  // The handlers capture this object. That holds because Load frees the reader before it returns,
  // so no handler is left to be called later.
  r.OnNewText = [this](TQLRTFReader& s, const std::string& t, TQLRTFPosition p) {
    DoNewText(s, t, p);
  };
  if (UnicodeMode != qlruNoUnicode)
    r.OnNewUnicodeText = [this](TQLRTFReader& s, const std::u16string& t, TQLRTFPosition p) {
      DoNewUnicodeText(s, t, p);
    };
  if (!IgnoreBookmarks)
    r.OnBookmarkStart = [this](TQLRTFReader& s, const std::u16string& n) { DoBookmarkStart(s, n); };
  // One filled slot is enough to wire the event, so DoHeaderFooter must still expect types whose
  // slot is empty.
  if (!EditFlag && HasHeaderOrFooterQLData())
    r.OnHeaderFooter = [this](TQLRTFReader& s, TQLRTFHeaderFooterType t, bool st, bool& sup) {
      DoHeaderFooter(s, t, st, sup);
    };
  FStyleTemplateToTemplateMap.reset();
  FRTFStyleTemplates.reset();
  FRTFParaStyleTemplate = FParaStyleTemplate = nullptr;
  FStyleTemplateMap.reset();
  // The file's style templates are read only when both text and paragraph styles may be added;
  // otherwise FStyleTemplateMap stays null and the style-sheet event stays unset.
  if (QLData->UseStyleTemplates() && TextStyleMode == qlrsAddIfNeeded &&
      ParaStyleMode == qlrsAddIfNeeded &&
      QLData->StyleTemplateInsertMode() != qlstimIgnoreSourceStyleTemplates) {
    FStyleTemplateMap = std::make_unique<TQLIntegerList>();
    r.OnStyleSheet = [this](TQLRTFReader& s) { DoStyleSheet(s); };
  }
  if (!IgnoreTables)
    r.OnTable = [this](TQLRTFReader& s, TQLRTFTableEventKind k, bool& p) { DoTable(s, k, p); };
  r.OnRequiredPageBreak = [this](TQLRTFReader& s) { DoRequiredPageBreak(s); };
  r.OnUpdateMarker = [this](TQLRTFReader& s) { DoUpdateMarker(s); };
  if (QLData->IsAssignedOnProgress())
    r.OnProgress = [this](TQLRTFReader& s, TQLRTFProgressStage st, uint8_t p) {
      DoReaderProgress(s, st, p);
    };
  r.OnTranslateKeyword = [this](TQLRTFReader& s, const std::string& k, int32_t v, bool h,
                                std::string& t, bool& d) { DoTranslateKeyword(s, k, v, h, t, d); };
  WireBuilderEvents();
}

// Runs after good, failed and interrupted reads alike. Each finishing step that may throw has its
// own block that swallows the error, so that a failure in one cannot keep the later steps from
// running or the per-load maps from being released.
void TQLRTFReaderProperties::EndReading() {
  // The document properties belong to the reader, which Load frees right after this method, so the
  // value is copied out now.
  if (Reader) FFacingPages = Reader->DocProps().FacingPages;
  try {
    DoUpdateMarker(*Reader);
  } catch (...) {
  }
  try {
    FinishReading();
  } catch (...) {
  }
  // A note still open at the end of the file (its group never closed) ends here.
  while (!SubDataList.empty()) {
    CurrentQLData = SubDataList.back()->PrevQLData;
    SubDataList.pop_back();
  }
  CurrentQLData = QLData;
  LastRowForNewTable.reset();
  try {
    // The numbering goes over the whole main document, so it waits until the items of the load are
    // in place and open notes are closed.
    QLNumberNotes(*QLData);
  } catch (...) {
  }
  LevelToListNo.clear();
  for (auto& m : ListTableMaps) m.reset();
  FListTableMap = nullptr;
  FMarkerParaProps.reset();
  FStyleTemplateMap.reset();
  FStyleTemplateToTemplateMap.reset();
  FRTFStyleTemplates.reset();
  FRTFParaStyleTemplate = FParaStyleTemplate = nullptr;
}

// ---------------------------------------------------------------------------------------
// Placing items

TQLRTFPosition TQLRTFReaderProperties::AdjustPosition(TQLRTFPosition Position) const {
  // With LineBreaksAsParagraphs on, rtf_ts_NewLine becomes rtf_ts_NewPara; the other two positions
  // pass unchanged.
  return Position == rtf_ts_NewLine && LineBreaksAsParagraphs ? rtf_ts_NewPara : Position;
}

// A new paragraph gets its number from the current properties. A continuation or a new line takes
// the number of the item before it: the one before InsertPoint in the main document, the last one
// in a cell, note or header. With no item before it, the number is 0.
int32_t TQLRTFReaderProperties::GetParaNoForPosition(TQLRTFPosition Position) {
  if (Position == rtf_ts_NewPara) return GetParaStyleNo();
  if (CurrentQLData == QLData)
    return InsertPoint > 0 && InsertPoint <= QLData->ItemCount()
               ? QLData->GetItem(InsertPoint - 1)->ParaNo
               : 0;
  const int32_t n = CurrentQLData->ItemCount();
  return n > 0 ? CurrentQLData->GetItem(n - 1)->ParaNo : 0;
}

bool TQLRTFReaderProperties::CurrentHidden() const { return Reader->RTFState().CharProps.Hidden; }

// Adds one item at the end of the current document and takes ownership of it. The steps before the
// add settle line options, bookmark and page breaks on the item; those after it do the
// bookkeeping, most of it for the main document alone.
void TQLRTFReaderProperties::InsertItem(std::string& Text, std::unique_ptr<TCustomQLItemInfo> Item,
                                        TQLRTFPosition Position) {
  // Line options.
  if (Position == rtf_ts_ContinuePara) {
    Item->SetSameAsPrev(true);
  } else if ((Position == rtf_ts_NewLine && !LineBreaksAsParagraphs) || !AllowNewPara) {
    // Where new paragraphs are not allowed, a paragraph start is reduced to a line break.
    Item->SetBR(true);
  } else if (Item->StyleNo != qlsListMarker && Item->StyleNo != qlsTable && !IgnoreLists) {
    // The marker, when one is inserted, begins the paragraph, so the item itself must continue its
    // line. Markers are kept out of this branch, or each would ask for a marker of its own.
    if (InsertMarker(Item->ParaNo)) Item->SetSameAsPrev(true);
  }
  // Items in hidden text.
  if (Item->StyleNo < 0 && Item->StyleNo != qlsTable && CurrentHidden())
    if (auto* nt = dynamic_cast<TQLNonTextItemInfo*>(Item.get())) nt->Hidden = true;
  TCustomQLData& doc = *CurrentQLData;
  // Pending bookmark.
  if (!FBookmarkName.empty()) {
    // The name is handed over before the item is added and then cleared, so one bookmark goes to
    // one item.
    doc.AddNamedCheckpointExTag(FBookmarkName, false, u"");
    FBookmarkName.clear();
  }
  // Pending page break.
  if (PageBreak && PageBreakQLData == CurrentQLData) {
    // The break waits for an item in the document where it was asked for. A break met inside a
    // cell is not spent on the next item of the main text.
    Item->SetPageBreakBefore(true);
    PageBreak = false;
    PageBreakQLData = nullptr;
  }
  // A paragraph that asks to start a page: in the main document its first item carries the
  // break (a list marker, when the paragraph begins with one); in a table the first paragraph
  // of a row's first cell gives it to the row. A table item takes only an explicit break: the
  // paragraph properties current when it is placed belong to the text after it.
  if (Reader->RTFState().ParaProps.PageBreakBefore) {
    if (CurrentQLData == QLData) {
      if (Item->StyleNo != qlsTable && !Item->GetSameAsPrev() && !Item->GetBR())
        Item->SetPageBreakBefore(true);
    } else {
      CellAsksForPageBreak();
    }
  }
  const int32_t count = doc.ItemCount();
  // The first item, or one after a full-width item, has no line to continue. This comes after the
  // marker step because that step may have set the flag.
  if (count == 0 || doc.GetItem(count - 1)->GetBoolValue(qlbpFullWidth)) Item->SetSameAsPrev(false);
  // Read now because the item is moved into the document on the next line and the pointer is empty
  // afterwards.
  const int32_t style = Item->StyleNo;
  doc.AddItemAsIsR(Text, std::move(Item));
  const int32_t at = doc.ItemCount() - 1;
  doc.DoOnAddSpecialItem(at);
  if (style == qlsListMarker) {
    // Copies are taken because the reader's state moves on as groups open and close, while the
    // marker's own formatting is wanted later.
    FMarkerParaProps = std::make_unique<TQLRTFParaProperties>(Reader->RTFState().ParaProps);
    FMarkerCharProps.Assign(Reader->RTFState().CharProps);
  }
  // Items of cells, notes and headers stop here: InsertPoint, Index and NonFirstItemsAdded
  // describe the main document only.
  if (CurrentQLData != QLData) {
    if (style == qlsNoteReference) LastNoteRefIndex = at;
    if (style == qlsListMarker) LastMarkerIndex = at;
    return;
  }
  if (!EditFlag && (!doc.GetItem(at)->GetSameAsPrev() || style == qlsTable)) NoteColumnSection(at);
  // Index is the first item of the load. Three items added to a document of five give Index 5,
  // NonFirstItemsAdded 2 and InsertPoint 8.
  if (FirstTime) {
    FirstTime = false;
    Index = at;
  } else {
    ++NonFirstItemsAdded;
  }
  InsertPoint = at + 1;
  // In the main document an item of another kind resets this to -1, so the index is valid only
  // directly after the note reference.
  LastNoteRefIndex = style == qlsNoteReference ? at : -1;
  if (style == qlsListMarker) LastMarkerIndex = at;
}

// ---------------------------------------------------------------------------------------
// Text events

void TQLRTFReaderProperties::DoNewText(TQLRTFReader& Sender, const std::string& Text,
                                       TQLRTFPosition Position) {
  if (SkipHiddenText && CurrentHidden()) return;
  // A cell that ends just after a full-width item reports an empty text; adding it would put an
  // empty line below that item.
  if (CurrentQLData != QLData && Sender.EndingCell() && Text.empty()) {
    const int32_t n = CurrentQLData->ItemCount();
    if (n > 0 && CurrentQLData->GetItem(n - 1)->GetBoolValue(qlbpFullWidth)) return;
  }
  const bool unicode = UnicodeMode == qlruOnlyUnicode;
  if (Text.size() > 0 && Text != "\t") {
    std::u16string Codes(Text.size(), u'\0');
    // The cast keeps bytes above 127 from being sign-extended: byte 0xFC must become 0x00FC, not
    // 0xFFFC.
    for (size_t i = 0; i < Text.size(); ++i) Codes[i] = static_cast<uint8_t>(Text[i]);
    // True means the whole run has been placed. Stretches without known symbols come back through
    // this method, and the recursion ends there because such a stretch has nothing left to map.
    if (AddSymbolFaceText(Sender, Codes, true, Position,
                          [&](size_t From, size_t Count, TQLRTFPosition P) {
                            DoNewText(Sender, Text.substr(From, Count), P);
                          }))
      return;
  }
  AddTextOrTab(Text == "\t", unicode, Position, [&](int32_t StyleNo) {
    // The style that was found decides the form: bytes go unchanged into a non-Unicode style and
    // are converted through the font's code page for a Unicode one.
    if (!QLStyle->TextStyles()[StyleNo].Unicode) return Text;
    const TQLRTFCharProperties& cp = Sender.RTFState().CharProps;
    uint32_t codePage = 0;
    if (Sender.FontTable().Count() > 0) {
      // A font index outside the table falls back to the first font; with an empty table the code
      // page stays 0.
      const int i =
          cp.FontIndex >= 0 && cp.FontIndex < Sender.FontTable().Count() ? cp.FontIndex : 0;
      codePage = QLFontCodePage(Sender.FontTable()[i].Charset, Sender.CodePage(),
                                Sender.FontTable()[i].CodePage);
    }
    return QLUnicodeStringToRaw(MultiByteToWideWithFallback(codePage, Text));
  });
}

void TQLRTFReaderProperties::DoNewUnicodeText(TQLRTFReader& Sender, const std::u16string& Text,
                                              TQLRTFPosition Position) {
  if (SkipHiddenText && CurrentHidden()) return;
  if (Text != u"\t" &&
      AddSymbolFaceText(Sender, Text, false, Position,
                        [&](size_t From, size_t Count, TQLRTFPosition P) {
                          DoNewUnicodeText(Sender, Text.substr(From, Count), P);
                        }))
    return;
  AddTextOrTab(Text == u"\t", true, Position, [&](int32_t StyleNo) {
    if (QLStyle->TextStyles()[StyleNo].Unicode) return QLUnicodeStringToRaw(Text);
    return Sender.UnicodeToAnsi(Text);
  });
}

// Returns false without placing anything when the run needs no mapping, and the caller then
// handles it. Otherwise it cuts the run into stretches of mapped and unmapped characters and
// places each in order, the unmapped ones through Plain.
bool TQLRTFReaderProperties::AddSymbolFaceText(
    TQLRTFReader& Sender, const std::u16string& Codes, bool Bytes, TQLRTFPosition Position,
    const std::function<void(size_t From, size_t Count, TQLRTFPosition)>& Plain) {
  // Word writes the characters of a symbol face at the face's own codes. The face is seldom
  // installed, and the dingbat face that stands in for Wingdings has other dingbats at
  // those codes: the known ones become the characters they show (the map the Word readers
  // use), drawn in a text face.
  if (FSymbolCharsInTextFace || Codes.empty()) return false;
  const TQLRTFCharProperties& cp = Sender.RTFState().CharProps;
  if (!AnsiSameText(CurrentCharFont(cp, true, -1).Name, u"Wingdings")) return false;
  auto Shown = [&](char16_t c) -> char16_t {
    // In a Unicode run only 0xF020 to 0xF0FF count as codes of the face; a letter such as 0x0041
    // gives 0 and stays plain text. Byte runs skip this test.
    if (!Bytes && (c < 0xF020 || c > 0xF0FF)) return 0;
    return SymbolFaceCharToUnicode("Wingdings", c);
  };
  bool Any = false;
  // Spaces do not count, so a run of nothing but spaces keeps its face.
  for (char16_t c : Codes)
    if (Shown(c) && c != u' ' && c != 0xF020) Any = true;
  if (!Any) return false;
  // If the first two of four codes are mapped, the third is not and the fourth is, the stretches
  // are 0-1, 2 and 3. Only the first uses the caller's position; the others continue its
  // paragraph, or each stretch would start a new one.
  size_t i = 0;
  while (i < Codes.size()) {
    const bool Mapped = Shown(Codes[i]) != 0;
    size_t j = i + 1;
    while (j < Codes.size() && (Shown(Codes[j]) != 0) == Mapped) ++j;
    if (Mapped) {
      std::u16string U;
      for (size_t k = i; k < j; ++k) U.push_back(Shown(Codes[k]));
      // While this flag is set the method declines every run, so it must cover just this call and
      // be cleared on an exception as well.
      FSymbolCharsInTextFace = true;
      try {
        AddTextOrTab(false, true, Position, [&](int32_t StyleNo) {
          if (QLStyle->TextStyles()[StyleNo].Unicode) return QLUnicodeStringToRaw(U);
          return Sender.UnicodeToAnsi(U);
        });
      } catch (...) {
        FSymbolCharsInTextFace = false;
        throw;
      }
      FSymbolCharsInTextFace = false;
    } else {
      Plain(i, j - i, Position);
    }
    Position = rtf_ts_ContinuePara;
    i = j;
  }
  return true;
}

// Common end of the text events. The style is chosen first and MakeRaw is called with it, because
// the bytes to store depend on whether that style is Unicode.
void TQLRTFReaderProperties::AddTextOrTab(
    bool TextIsTab, bool Unicode, TQLRTFPosition Position,
    const std::function<std::string(int32_t StyleNo)>& MakeRaw) {
  // The position is adjusted before the paragraph number is taken, since a line break turned into
  // a paragraph must not inherit the number of the item before it.
  Position = AdjustPosition(Position);
  const int32_t paraNo = GetParaNoForPosition(Position);
  int32_t styleNo = GetTextStyleNo(Unicode, false, paraNo);
  std::string text;
  std::unique_ptr<TCustomQLItemInfo> item;
  if (QLStyle->SpacesInTab == 0 && TextIsTab) {
    auto tab = std::make_unique<TQLTabItemInfo>();
    // A tab item's StyleNo tells its kind, so the text style goes into a field of its own; a text
    // item carries it in StyleNo.
    tab->TextStyleNo = styleNo;
    tab->ParaNo = paraNo;
    item = std::move(tab);
  } else {
    auto ti = std::make_unique<TQLTextItemInfo>();
    const bool uni = QLStyle->TextStyles()[styleNo].Unicode;
    if (uni) ti->ItemOptions.Include(qlioUnicode);
    text = CurrentQLData->ReplaceTabs(MakeRaw(styleNo), uni);
    std::u16string tag, hint;
    ApplyHyperlink(*ti, text, styleNo, tag, hint);
    ti->StyleNo = styleNo;
    ti->ParaNo = paraNo;
    ti->Tag = tag;
    ti->Hint = hint;
    item = std::move(ti);
  }
  InsertItem(text, std::move(item), Position);
}

// Keeps runs of items with equal column settings, ordered by first item. If items 0 to 4 stand in
// one column and item 5 starts two columns with 360 twips between them, the list becomes {0, 1,
// 720}, {5, 2, 360}. An empty list means one column throughout.
void TQLRTFReaderProperties::NoteColumnSection(int32_t ItemNo) {
  const TQLRTFSectionProperties& sp = Reader->RTFState().SectProps;
  // A count of 0 or less becomes 1 and 300 becomes 255.
  const int32_t Count = std::clamp(sp.ColumnCount, 1, 255);
  // The spacing matters only between columns.
  const int32_t Spacing = Count > 1 ? sp.ColumnSpacingTw : 720;
  // A run that received no item yet gives way to the new one.
  if (!FColumnSections.empty() && FColumnSections.back().FirstItemNo >= ItemNo)
    FColumnSections.pop_back();
  if (FColumnSections.empty()) {
    if (Count == 1) return;
    // Everything before stands in one column.
    if (ItemNo > 0) FColumnSections.push_back({0, 1, 720});
  } else {
    const TQLRTFColumnSection& Last = FColumnSections.back();
    if (Last.ColumnCount == Count && Last.SpacingTw == Spacing) return;
  }
  FColumnSections.push_back({ItemNo, Count, Spacing});
}

// The break is only remembered, with its document, because the item that will carry it does not
// exist yet; InsertItem applies it.
void TQLRTFReaderProperties::DoRequiredPageBreak(TQLRTFReader&) {
  PageBreak = true;
  PageBreakQLData = CurrentQLData;
}

void TQLRTFReaderProperties::DoBookmarkStart(TQLRTFReader&, const std::u16string& Name) {
  // A second bookmark that starts before any item is added replaces the first, so the last name
  // wins.
  FBookmarkName = Name;
}

void TQLRTFReaderProperties::DoHeaderFooter(TQLRTFReader& Sender, TQLRTFHeaderFooterType Type,
                                            bool Starting, bool& Supported) {
  // Stays false when no document is set for the type; CurrentQLData and HFType are then left
  // alone.
  Supported = false;
  if (Starting) {
    if (TCustomQLData* d = GetHFQLData(Type)) {
      CurrentQLData = d;
      d->Clear();
      Supported = true;
      HFType = Type;
    }
    const auto& sp = Sender.RTFState().SectProps;
    // The section values are noted even for an unsupported type, and FTitlePage stays set once any
    // such section has asked for it.
    if (sp.HasTitlePage) FTitlePage = true;
    if (Type == rtf_hf_Header) {
      // 127 / 7200 equals 25.4 / 1440, millimetres per twip: 720 twips give 12.7, stored as 13.
      // The twip value is kept beside it because the rounding loses precision.
      FHeaderYMM = static_cast<int32_t>(RoundHalfEven(sp.HeaderYTw * 127.0 / 7200.0));
      FHeaderYTw = sp.HeaderYTw;
    }
    if (Type == rtf_hf_Footer) {
      FFooterYMM = static_cast<int32_t>(RoundHalfEven(sp.FooterYTw * 127.0 / 7200.0));
      FFooterYTw = sp.FooterYTw;
    }
  } else if (HFType != rtf_hf_MainText) {
    // Only a start that was supported sets HFType, so the end of an ignored header does not come
    // here. The concatenation must run before CurrentQLData goes back to the main document.
    CurrentQLData->MassSimpleConcateAll();
    CurrentQLData = QLData;
    HFType = rtf_hf_MainText;
  }
  // A header document may have a style sheet of its own, and the text methods look styles up
  // through QLStyle, so it has to follow each switch of document.
  QLStyle = CurrentQLData->GetQLStyle();
  SwitchListMap();
}

void TQLRTFReaderProperties::DoReaderProgress(TQLRTFReader&, TQLRTFProgressStage Stage,
                                              uint8_t PercentDone) {
  QLData->DoProgress(qlloRTFRead, Stage, PercentDone);
}

}  // namespace vellumo::rtf
