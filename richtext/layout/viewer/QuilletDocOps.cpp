// Document operations on the viewer: building, reading and changing items, checkpoints,
// positions, units, layout records and properties by code. Each forwards to the root
// document with the arguments it fixes; none formats or repaints.
#include "platform/rtl/CodePages.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLItem.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// ---- building

void TCustomQuillet::AddNLRTag(const std::string& s, int32_t StyleNo, int32_t ParaNo,
                               const std::u16string& Tag) {
  QLData->AddNLRTag(s, StyleNo, ParaNo, Tag);
}
// Goes to the same document call as AddNLWTag, so the two names are interchangeable for wide text.
// A change to one that skips the other would make AddCenterLine and AddFromNewLine, which come
// through here, differ from AddNLWTag.
void TCustomQuillet::AddNLTag(const std::u16string& s, int32_t StyleNo, int32_t ParaNo,
                              const std::u16string& Tag) {
  QLData->AddNLWTag(s, StyleNo, ParaNo, Tag);
}
void TCustomQuillet::AddNLATag(const std::string& s, int32_t StyleNo, int32_t ParaNo,
                               const std::u16string& Tag) {
  QLData->AddNLATag(s, StyleNo, ParaNo, Tag);
}
void TCustomQuillet::AddNLWTag(const std::u16string& s, int32_t StyleNo, int32_t ParaNo,
                               const std::u16string& Tag) {
  QLData->AddNLWTag(s, StyleNo, ParaNo, Tag);
}
void TCustomQuillet::AddNLR(const std::string& s, int32_t StyleNo, int32_t ParaNo) {
  QLData->AddNLR(s, StyleNo, ParaNo);
}
// Takes the tagged path with an empty tag, while AddNLR has an untagged document method of its
// own.
void TCustomQuillet::AddNL(const std::u16string& s, int32_t StyleNo, int32_t ParaNo) {
  QLData->AddNLWTag(s, StyleNo, ParaNo, u"");
}
// The pattern is expanded into one finished string before the document sees it, so the arguments
// need to live no longer than this call.
void TCustomQuillet::AddFmt(std::u16string_view Pattern, const std::vector<TFormatArg>& Args,
                            int32_t StyleNo, int32_t ParaNo) {
  QLData->AddNLWTag(vellumo::Format(Pattern, Args), StyleNo, ParaNo, u"");
}

// The test is on the address of the viewer, not on its contents: two viewers with equal documents
// still take the direct path.
void TCustomQuillet::AppendFrom(TCustomQuillet& Source) {
  if (&Source != this) {
    QLData->AppendFrom(*Source.QLData);
    return;
  }
  // Appending to itself goes through a copy of the items there before: the document's own
  // loop would chase the items it appends and never end.
  TQuilletQLData Copy(*this);
  // The copy must be filled before it is appended. It fixes which items are added, so the loop of
  // the second call runs over a list that does not grow. In the opposite order an empty copy would
  // be appended and the document would stay as it was.
  Copy.AppendFrom(*QLData);
  QLData->AppendFrom(Copy);
}

// The short forms without a paragraph argument pass -1 for it. AddTextNLW shows how that value is
// read: the new text goes with the paragraph of the last item already in the document.
void TCustomQuillet::AddRTag(const std::string& s, int32_t StyleNo, const std::u16string& Tag) {
  QLData->AddNLRTag(s, StyleNo, -1, Tag);
}
void TCustomQuillet::AddTag(const std::u16string& s, int32_t StyleNo, const std::u16string& Tag) {
  QLData->AddNLWTag(s, StyleNo, -1, Tag);
}
void TCustomQuillet::AddR(const std::string& s, int32_t StyleNo) {
  QLData->AddNLRTag(s, StyleNo, -1, u"");
}
void TCustomQuillet::Add(const std::u16string& s, int32_t StyleNo) {
  QLData->AddNLWTag(s, StyleNo, -1, u"");
}
// Fixes paragraph style 1. The centring is not set here, so it depends on how entry 1 of the
// paragraph styles is defined in the linked style object.
void TCustomQuillet::AddCenterLine(const std::u16string& s, int32_t StyleNo) {
  AddNLTag(s, StyleNo, 1, u"");
}
// Differs from Add in the paragraph number alone: 0 names a paragraph style and so begins a
// paragraph, where -1 would go on with the last one.
void TCustomQuillet::AddFromNewLine(const std::u16string& s, int32_t StyleNo) {
  AddNLTag(s, StyleNo, 0, u"");
}
// The first paragraph of the text gets -1 and the later ones 0. A text of three lines therefore
// has its first line joined to what is there, and the other two given paragraph style 0.
// AddTextFromNewLine uses 0 for both.
void TCustomQuillet::AddText(const std::u16string& s, int32_t StyleNo) {
  AddTextNL(s, StyleNo, -1, 0);
}
void TCustomQuillet::AddTextFromNewLine(const std::u16string& s, int32_t StyleNo) {
  AddTextNL(s, StyleNo, 0, 0);
}
void TCustomQuillet::AddTextNLR(const std::string& s, int32_t StyleNo, int32_t FirstParaNo,
                                int32_t OtherParaNo) {
  QLData->AddTextNLR(s, StyleNo, FirstParaNo, OtherParaNo, u"");
}
void TCustomQuillet::AddTextNLA(const std::string& s, int32_t StyleNo, int32_t FirstParaNo,
                                int32_t OtherParaNo) {
  QLData->AddTextNLA(s, StyleNo, FirstParaNo, OtherParaNo, u"");
}
// Passes false for the single paragraph choice, so the text is split and OtherParaNo has a use.
// Callers wanting one paragraph call AddTextNLW with true.
void TCustomQuillet::AddTextNL(const std::u16string& s, int32_t StyleNo, int32_t FirstParaNo,
                               int32_t OtherParaNo) {
  AddTextNLW(s, StyleNo, FirstParaNo, OtherParaNo, false);
}
void TCustomQuillet::AddTextBlockNLA(const std::string& s, int32_t StyleNo, int32_t ParaNo) {
  QLData->AddTextBlockNLA(s, StyleNo, ParaNo, u"");
}

// Chooses between Unicode and code page storage by the text style that will really apply. The
// caller's StyleNo and FirstParaNo are passed on unchanged in each branch; the resolved values
// serve the choice and the conversion alone.
void TCustomQuillet::AddTextNLW(const std::u16string& s, int32_t StyleNo, int32_t FirstParaNo,
                                int32_t OtherParaNo, bool DefAsSingleParagraph) {
  const std::string Raw = QLUnicodeStringToRaw(s);
  // With no style object there is no text style to ask about Unicode, so the text goes in as raw
  // Unicode and nothing is lost by a conversion.
  if (!FStyle) {
    QLData->AddTextNLWRaw(Raw, StyleNo, FirstParaNo, OtherParaNo, DefAsSingleParagraph);
    return;
  }
  // The paragraph that decides a text style given by its paragraph.
  int32_t ParaNo = FirstParaNo;
  // Matters when the style is to be taken from the paragraph and the paragraph is "the last one".
  // If the last item has paragraph style 2, a call with -1 resolves the text style through
  // paragraph 2; in an empty document it resolves through paragraph 0. An ordinary StyleNo such as
  // 3 needs no paragraph, so -1 may stay.
  if (FirstParaNo == -1 && (StyleNo < 0 || StyleNo == kQLDefaultParaTextStyle))
    ParaNo = QLData->ItemCount() > 0 ? QLData->GetItemPara(QLData->ItemCount() - 1) : 0;
  const int32_t Actual = QLData->GetActualStyleEx(StyleNo, ParaNo);
  // The range test comes before the indexing, since the resolved number may lie outside the list.
  // With 5 text styles, 0 to 4 are looked up, and -1 or 5 falls through to the code page path.
  if (Actual >= 0 && Actual < FStyle->TextStyles().Count() && FStyle->TextStyles()[Actual].Unicode) {
    QLData->AddTextNLWRaw(Raw, StyleNo, FirstParaNo, OtherParaNo, DefAsSingleParagraph);
    return;
  }
  // The style is not a Unicode one, so the text is stored in the code page of that style.
  // Characters which that code page lacks cannot be kept.
  const std::string Text = WideToMultiByte(QLData->GetStyleCodePage(Actual), s);
  // The block form takes one paragraph number, so OtherParaNo has no effect when
  // DefAsSingleParagraph is true.
  if (DefAsSingleParagraph)
    QLData->AddTextBlockNLA(Text, StyleNo, FirstParaNo, u"");
  else
    QLData->AddTextNLR(Text, StyleNo, FirstParaNo, OtherParaNo, u"");
}

// Ownership of the item moves to the document. A caller that wants to change the item afterwards
// has to reach it again through GetItem.
void TCustomQuillet::AddItem(const std::u16string& Text, std::unique_ptr<TCustomQLItemInfo> Item) {
  QLData->AddItem(Text, std::move(Item));
}
void TCustomQuillet::AddItemR(const std::string& Text, std::unique_ptr<TCustomQLItemInfo> Item,
                              bool AdjustPara) {
  QLData->AddItemR(Text, std::move(Item), AdjustPara);
}

// ParaNo is set on the item before it is handed over, because the item is moved away by AddItem.
// The empty text is the name of the item; a tab has no characters of its own here.
void TCustomQuillet::AddTab(int32_t TextStyleNo, int32_t ParaNo) {
  auto Item = std::make_unique<TQLTabItemInfo>();
  Item->SetAssociatedTextStyleNo(TextStyleNo);
  Item->ParaNo = ParaNo;
  QLData->AddItem(u"", std::move(Item));
}

// The other AddBreak forms end here. A break is given paragraph 0 rather than -1, so it starts a
// paragraph and does not join the line before it.
void TCustomQuillet::AddBreakExTag(uint8_t Width, TQLBreakStyle Style, TColor Color,
                                   const std::u16string& Tag) {
  auto Item = std::make_unique<TQLBreakItemInfo>(Width, Style, Color);
  Item->ParaNo = 0;
  Item->Tag = Tag;
  QLData->AddItem(u"", std::move(Item));
}
void TCustomQuillet::AddBreakEx(uint8_t Width, TQLBreakStyle Style, TColor Color) {
  AddBreakExTag(Width, Style, Color, u"");
}
// The plain break is one unit wide, a simple line, with clNone as its colour, which leaves the
// choice of a real colour to the drawing code.
void TCustomQuillet::AddBreakTag(const std::u16string& Tag) {
  AddBreakExTag(1, qlbsLine, clNone, Tag);
}
void TCustomQuillet::AddBreak() { AddBreakTag(u""); }

// The five shorter forms come through here, so a checkpoint gets its defaults in one place: an
// empty name, an empty tag and no event. The number returned is the one the document gave.
int32_t TCustomQuillet::AddNamedCheckpointExTag(const std::u16string& CpName, bool RaiseEvent,
                                                const std::u16string& Tag) {
  return QLData->AddNamedCheckpointExTag(CpName, RaiseEvent, Tag);
}
int32_t TCustomQuillet::AddNamedCheckpointEx(const std::u16string& CpName, bool RaiseEvent) {
  return AddNamedCheckpointExTag(CpName, RaiseEvent, u"");
}
int32_t TCustomQuillet::AddNamedCheckpoint(const std::u16string& CpName) {
  return AddNamedCheckpointExTag(CpName, false, u"");
}
int32_t TCustomQuillet::AddCheckpointTag(const std::u16string& Tag) {
  return AddNamedCheckpointExTag(u"", false, Tag);
}
int32_t TCustomQuillet::AddCheckpoint() { return AddNamedCheckpointExTag(u"", false, u""); }

// Takes over the graphic: gr is empty for the caller after the call. The name is stored as the
// text of the item, which is why GetPictureInfo reads it back with GetItemTextW.
void TCustomQuillet::AddPictureExTag(const std::u16string& Name, std::unique_ptr<TGraphic> gr,
                                     int32_t ParaNo, TQLVAlign VAlign, const std::u16string& Tag) {
  auto Item = std::make_unique<TQLGraphicItemInfo>(std::move(gr), VAlign);
  Item->ParaNo = ParaNo;
  Item->Tag = Tag;
  QLData->AddItem(Name, std::move(Item));
}
void TCustomQuillet::AddPictureEx(const std::u16string& Name, std::unique_ptr<TGraphic> gr,
                                  int32_t ParaNo, TQLVAlign VAlign) {
  AddPictureExTag(Name, std::move(gr), ParaNo, VAlign, u"");
}
// Uses paragraph style 1, as AddCenterLine does, so an unnamed picture starts a paragraph of its
// own.
void TCustomQuillet::AddPicture(std::unique_ptr<TGraphic> gr) {
  AddPictureExTag(u"", std::move(gr), 1, qlvaBaseline, u"");
}
// Fills the fields one by one, where AddPictureExTag gives the graphic and the alignment to the
// constructor. A new field that both kinds must carry has to be added in both methods.
void TCustomQuillet::AddHotPictureTag(const std::u16string& Name, std::unique_ptr<TGraphic> gr,
                                      int32_t ParaNo, TQLVAlign VAlign,
                                      const std::u16string& Tag) {
  auto Item = std::make_unique<TQLHotGraphicItemInfo>();
  Item->Image = std::move(gr);
  Item->VAlign = VAlign;
  Item->ParaNo = ParaNo;
  Item->Tag = Tag;
  QLData->AddItem(Name, std::move(Item));
}
void TCustomQuillet::AddHotPicture(const std::u16string& Name, std::unique_ptr<TGraphic> gr,
                                   int32_t ParaNo, TQLVAlign VAlign) {
  AddHotPictureTag(Name, std::move(gr), ParaNo, VAlign, u"");
}
void TCustomQuillet::SetAddParagraphMode(bool AllowNewPara) {
  QLData->SetAddParagraphMode(AllowNewPara);
}

// ---- items

int32_t TCustomQuillet::ItemCount() const { return QLData->ItemCount(); }
TCustomQLItemInfo* TCustomQuillet::GetItem(int32_t ItemNo) const { return QLData->GetItem(ItemNo); }
int32_t TCustomQuillet::GetItemNo(const TCustomQLItemInfo* Item) const {
  return QLData->GetItemNo(Item);
}
int32_t TCustomQuillet::GetItemStyle(int32_t ItemNo) const { return QLData->GetItemStyle(ItemNo); }
int32_t TCustomQuillet::GetItemPara(int32_t ItemNo) const { return QLData->GetItemPara(ItemNo); }
bool TCustomQuillet::IsParaStart(int32_t ItemNo) const { return QLData->IsParaStart(ItemNo); }
bool TCustomQuillet::IsFromNewLine(int32_t ItemNo) const { return QLData->IsFromNewLine(ItemNo); }
// Gives a reference, not a copy. Copy the tag before changing or deleting items if it is needed
// afterwards.
const std::u16string& TCustomQuillet::GetItemTag(int32_t ItemNo) const {
  return QLData->GetItemTag(ItemNo);
}
void TCustomQuillet::SetItemTag(int32_t ItemNo, const std::u16string& Tag) {
  QLData->SetItemTag(ItemNo, Tag);
}
std::u16string TCustomQuillet::GetItemTextW(int32_t ItemNo) const {
  return QLData->GetItemTextW(ItemNo);
}
std::string TCustomQuillet::GetItemTextA(int32_t ItemNo) const {
  return QLData->GetItemTextA(ItemNo);
}
const std::string& TCustomQuillet::GetItemTextR(int32_t ItemNo) const {
  return QLData->GetItemTextR(ItemNo);
}
void TCustomQuillet::SetItemTextW(int32_t ItemNo, const std::u16string& s) {
  QLData->SetItemTextW(ItemNo, s);
}
void TCustomQuillet::SetItemTextA(int32_t ItemNo, const std::string& s) {
  QLData->SetItemTextA(ItemNo, s);
}
void TCustomQuillet::SetItemTextR(int32_t ItemNo, const std::string& s) {
  QLData->SetItemTextR(ItemNo, s);
}
void TCustomQuillet::DeleteItems(int32_t FirstItemNo, int32_t Count) {
  QLData->DeleteItems(FirstItemNo, Count);
}
void TCustomQuillet::DeleteSection(const std::u16string& CpName) { QLData->DeleteSection(CpName); }

// The property calls go straight to the item and use the result of GetItem without a test, so
// ItemNo must name an existing item. The bool is the item's own answer.
bool TCustomQuillet::GetItemExtraIntProperty(int32_t ItemNo, TQLExtraItemProperty Prop,
                                             int32_t& Value) const {
  return QLData->GetItem(ItemNo)->GetExtraIntProperty(Prop, Value);
}
bool TCustomQuillet::SetItemExtraIntProperty(int32_t ItemNo, TQLExtraItemProperty Prop,
                                             int32_t Value) {
  return QLData->GetItem(ItemNo)->SetExtraIntProperty(Prop, Value);
}
bool TCustomQuillet::GetItemExtraIntPropertyEx(int32_t ItemNo, int32_t Prop,
                                               int32_t& Value) const {
  return QLData->GetItem(ItemNo)->GetExtraIntPropertyEx(Prop, Value);
}
// Unlike SetItemExtraIntProperty, this one must not be shortened to a direct call on the item.
bool TCustomQuillet::SetItemExtraIntPropertyEx(int32_t ItemNo, int32_t Prop, int32_t Value) {
  // Through the document, which counts sequences again when their numbering changed.
  return QLData->SetItemExtraIntPropertyEx(ItemNo, Prop, Value);
}
bool TCustomQuillet::GetItemExtraStrProperty(int32_t ItemNo, TQLExtraItemStrProperty Prop,
                                             std::u16string& Value) const {
  return QLData->GetItem(ItemNo)->GetExtraStrProperty(Prop, Value);
}
bool TCustomQuillet::SetItemExtraStrProperty(int32_t ItemNo, TQLExtraItemStrProperty Prop,
                                             const std::u16string& Value) {
  return QLData->GetItem(ItemNo)->SetExtraStrProperty(Prop, Value);
}

TQLVAlign TCustomQuillet::GetItemVAlign(int32_t ItemNo) const {
  // The preset is the answer for an item that does not fill in an alignment, because the result of
  // the property call is not looked at.
  int32_t V = qlvaBaseline;
  QLData->GetItem(ItemNo)->GetExtraIntProperty(qlepVAlign, V);
  return TQLVAlign(V);
}
// The result of the item is dropped, so a caller who must know whether the alignment was accepted
// should use SetItemExtraIntProperty with qlepVAlign.
void TCustomQuillet::SetItemVAlign(int32_t ItemNo, TQLVAlign VAlign) {
  QLData->GetItem(ItemNo)->SetExtraIntProperty(qlepVAlign, VAlign);
}

// The cast doubles as the type test: an item of another kind gives false and leaves the output
// arguments as the caller had them.
bool TCustomQuillet::GetBreakInfo(int32_t ItemNo, uint8_t& Width, TQLBreakStyle& Style,
                                  TColor& Color, std::u16string& Tag) const {
  auto* B = dynamic_cast<TQLBreakItemInfo*>(QLData->GetItem(ItemNo));
  if (!B) return false;
  Width = uint8_t(B->LineWidth);
  Style = B->Style;
  Color = B->Color;
  Tag = B->Tag;
  return true;
}
// Writes the fields of the item directly and asks for neither formatting nor painting. A true
// result means that the item was a break, not that a value changed.
bool TCustomQuillet::SetBreakInfo(int32_t ItemNo, uint8_t Width, TQLBreakStyle Style,
                                  TColor Color, const std::u16string& Tag) {
  auto* B = dynamic_cast<TQLBreakItemInfo*>(QLData->GetItem(ItemNo));
  if (!B) return false;
  B->LineWidth = Width;
  B->Style = Style;
  B->Color = Color;
  B->Tag = Tag;
  return true;
}

// The graphic stays owned by the item. The caller must not delete gr, nor keep it past a
// SetPictureInfo or the deletion of the item.
bool TCustomQuillet::GetPictureInfo(int32_t ItemNo, std::u16string& Name, TGraphic*& gr,
                                    TQLVAlign& VAlign, std::u16string& Tag) const {
  auto* P = dynamic_cast<TQLGraphicItemInfo*>(QLData->GetItem(ItemNo));
  if (!P) return false;
  Name = QLData->GetItemTextW(ItemNo);
  gr = P->Image.get();
  VAlign = P->VAlign;
  Tag = P->Tag;
  return true;
}
// The result tells whether the layout is affected, not whether the call worked: false is also the
// answer when the item is no picture. A new name or tag alone does not make it true.
bool TCustomQuillet::SetPictureInfo(int32_t ItemNo, const std::u16string& Name,
                                    std::unique_ptr<TGraphic> gr, TQLVAlign VAlign,
                                    const std::u16string& Tag) {
  auto* P = dynamic_cast<TQLGraphicItemInfo*>(QLData->GetItem(ItemNo));
  if (!P) return false;
  auto Size = [](const TGraphic* G) {
    return G ? std::make_pair(G->GetWidth(), G->GetHeight()) : std::make_pair(0, 0);
  };
  // Must be worked out before SetImage, which takes gr and may drop the old picture. Replacing a
  // 100 by 50 picture with another of that size and alignment gives false; one of 120 by 50 gives
  // true. No picture counts as 0 by 0.
  const bool Changed = Size(P->Image.get()) != Size(gr.get()) || P->VAlign != VAlign;
  // The old picture goes unless the application shares it; the same picture given again
  // stays as it is.
  P->SetImage(std::move(gr));
  P->VAlign = VAlign;
  P->Tag = Tag;
  QLData->SetItemTextW(ItemNo, Name);
  return Changed;
}

void TCustomQuillet::GetTextInfo(int32_t ItemNo, std::u16string& Text, std::u16string& Tag) const {
  Text = QLData->GetItemTextW(ItemNo);
  Tag = QLData->GetItemTag(ItemNo);
}

// ---- checkpoints and hyperlink targets

TQLCPInfo* TCustomQuillet::GetFirstCheckpoint() const { return QLData->GetFirstCheckpoint(); }
TQLCPInfo* TCustomQuillet::GetNextCheckpoint(const TQLCPInfo* CP) const {
  return QLData->GetNextCheckpoint(CP);
}
TQLCPInfo* TCustomQuillet::GetLastCheckpoint() const { return QLData->GetLastCheckpoint(); }
TQLCPInfo* TCustomQuillet::GetPrevCheckpoint(const TQLCPInfo* CP) const {
  return QLData->GetPrevCheckpoint(CP);
}
TQLCPInfo* TCustomQuillet::GetItemCheckpoint(int32_t ItemNo) const {
  return QLData->GetItemCheckpoint(ItemNo);
}
TQLCPInfo* TCustomQuillet::FindCheckpointByName(const std::u16string& Name) const {
  return QLData->FindCheckpointByName(Name);
}
TQLCPInfo* TCustomQuillet::FindCheckpointByTag(const std::u16string& Tag) const {
  return QLData->FindCheckpointByTag(Tag);
}
TQLCPInfo* TCustomQuillet::GetCheckpointByNo(int32_t No) const {
  return QLData->GetCheckpointByNo(No);
}
int32_t TCustomQuillet::GetCheckpointNo(const TQLCPInfo* CP) const {
  return QLData->GetCheckpointNo(CP);
}
int32_t TCustomQuillet::GetCheckpointItemNo(const TQLCPInfo* CP) const {
  return QLData->GetCheckpointItemNo(CP);
}
void TCustomQuillet::GetCheckpointInfo(const TQLCPInfo* CP, std::u16string& Tag,
                                       std::u16string& Name, bool& RaiseEvent) const {
  // Tested before any output is written, so after the exception the caller's variables hold their
  // old values.
  if (!CP) throw EQuilletError("Parameter can't be NIL");
  Tag = CP->Tag;
  Name = CP->Name;
  RaiseEvent = CP->RaiseEvent;
}
void TCustomQuillet::SetCheckpointInfo(int32_t ItemNo, const std::u16string& ATag,
                                       const std::u16string& AName, bool ARaiseEvent) {
  QLData->SetCheckpointInfo(ItemNo, ATag, AName, ARaiseEvent);
}
bool TCustomQuillet::RemoveCheckpoint(int32_t ItemNo) { return QLData->RemoveCheckpoint(ItemNo); }
void TCustomQuillet::GetCheckpointXY(const TQLCPInfo* CP, int32_t& X, int32_t& Y) const {
  QLData->GetCheckpointXY(CP, X, Y);
}
int32_t TCustomQuillet::GetCheckpointYEx(const TQLCPInfo* CP) const {
  return QLData->GetCheckpointYEx(CP);
}
// Takes the checkpoint's number and turns it into the record first; GetCheckpointYEx is the form
// for callers who already hold the record.
int32_t TCustomQuillet::GetCheckpointY(int32_t No) const {
  return QLData->GetCheckpointYEx(QLData->GetCheckpointByNo(No));
}
int32_t TCustomQuillet::GetJumpPointY(int32_t id) const { return QLData->GetJumpPointY(id); }
int32_t TCustomQuillet::GetJumpPointItemNo(int32_t id) const {
  return QLData->GetJumpPointItemNo(id);
}
// The first jump number is kept in the document, not in the viewer, so it is seen by the
// document's own jump methods as well.
int32_t TCustomQuillet::GetFirstJumpNo() const { return QLData->FirstJumpNo; }
void TCustomQuillet::SetFirstJumpNo(int32_t Value) { QLData->FirstJumpNo = Value; }

// ---- words

bool TCustomQuillet::GetWordAtR(int32_t X, int32_t Y, TCustomQLData*& Data, int32_t& ItemNo,
                                std::string& Word) {
  // Data is set for a hit and reset to null for a miss, so a caller may test either Data or the
  // result. The word comes back in the raw storage form of its item, which the other word methods
  // decode.
  Data = QLData.get();
  const bool Found = QLData->GetWordAtR(X, Y, ItemNo, Word);
  if (!Found) Data = nullptr;
  return Found;
}

bool TCustomQuillet::GetWordAt(int32_t X, int32_t Y, TCustomQLData*& Data, int32_t& ItemNo,
                               std::u16string& Word) {
  std::string Raw;
  // Cleared before the search, so a miss leaves an empty word and not the caller's old one.
  // GetWordAtW relies on this.
  Word.clear();
  if (!GetWordAtR(X, Y, Data, ItemNo, Raw)) return false;
  // The same raw bytes mean different things by item: those of a Unicode item are unpacked, those
  // of other items go through the item's code page. ItemNo is valid here because the search
  // succeeded.
  Word = QLData->GetItem(ItemNo)->ItemOptions.Has(qlioUnicode)
             ? QLRawToUnicodeString(Raw)
             : MultiByteToWide(QLData->GetItemCodePage(ItemNo), Raw);
  return true;
}

std::string TCustomQuillet::GetWordAtA(int32_t X, int32_t Y) {
  TCustomQLData* Data = nullptr;
  int32_t ItemNo = -1;
  std::string Raw;
  if (!GetWordAtR(X, Y, Data, ItemNo, Raw)) return {};
  // Raw text of an item that is not Unicode is already in the item's code page and is returned as
  // it is. A Unicode item takes two steps, raw to wide and wide to code page, and loses what the
  // code page lacks.
  if (!QLData->GetItem(ItemNo)->ItemOptions.Has(qlioUnicode)) return Raw;
  return WideToMultiByte(QLData->GetItemCodePage(ItemNo), QLRawToUnicodeString(Raw));
}

std::u16string TCustomQuillet::GetWordAtW(int32_t X, int32_t Y) {
  TCustomQLData* Data = nullptr;
  int32_t ItemNo = -1;
  std::u16string Word;
  // The result can be ignored: after a miss Word is empty, which is what this method returns for
  // "no word".
  GetWordAt(X, Y, Data, ItemNo, Word);
  return Word;
}

// Replaces each listed handler, also by an empty one when the source has none. The list is kept by
// hand, so a new event is not carried over until it is added here.
void TCustomQuillet::AssignEvents(const TCustomQuillet& Source) {
  OnJump = Source.OnJump;
  OnQLMouseMove = Source.OnQLMouseMove;
  OnQLMouseDown = Source.OnQLMouseDown;
  OnQLMouseUp = Source.OnQLMouseUp;
  OnQLDblClick = Source.OnQLDblClick;
  OnQLRightClick = Source.OnQLRightClick;
  OnClick = Source.OnClick;
  OnDblClick = Source.OnDblClick;
  OnStyleTemplatesChange = Source.OnStyleTemplatesChange;
  OnPaint = Source.OnPaint;
  OnItemAction = Source.OnItemAction;
  OnControlAction = Source.OnControlAction;
  OnAddStyle = Source.OnAddStyle;
  OnQLFPictureNeeded = Source.OnQLFPictureNeeded;
  OnQLFControlNeeded = Source.OnQLFControlNeeded;
  OnQLFImageListNeeded = Source.OnQLFImageListNeeded;
  // These two handlers live on the document, so copying the fields of the viewer would miss them.
  QLData->OnSelect = Source.QLData->OnSelect;
  QLData->OnCopy = Source.QLData->OnCopy;
}

// ---- animation

void TCustomQuillet::StartAnimation() { FPlayingAnimation = true; }

void TCustomQuillet::StopAnimation() {
  FPlayingAnimation = false;
  // The timer belongs to the window. Before the handle exists there is no timer to stop, and
  // asking for the window is avoided.
  if (HandleAllocated()) Window().KillTimer(kQLAnimationTimer);
}

// Turning the mode to qlaniDisabled stops a running animation at once. Changing to another mode
// starts nothing; that takes StartAnimation.
void TCustomQuillet::SetAnimationMode(TQLAnimationMode Value) {
  if (Value == FAnimationMode) return;
  FAnimationMode = Value;
  if (Value == qlaniDisabled) StopAnimation();
}

// ---- positions

int32_t TCustomQuillet::DocumentHeight() const { return QLData->DocumentHeight; }

// Counts lines from 0 over the whole document, and gives -1 for a bad item number, an unformatted
// document or an offset with no draw item.
int32_t TCustomQuillet::GetLineNo(int32_t ItemNo, int32_t ItemOffs) const {
  if (ItemNo < 0 || ItemNo >= QLData->ItemCount() || !QLData->IsFormatted()) return -1;
  int32_t D = -1, DOffs = -1;
  QLData->Item2DrawItem(ItemNo, ItemOffs, D, DOffs, qldpStrict);
  if (D < 0) return -1;
  int32_t Line = -1;
  for (int32_t i = 0; i <= D; ++i)
    if (i == 0 || QLData->IsDrawItemFromNewLine(i)) ++Line;
  return Line;
}

bool TCustomQuillet::GetItemAt(int32_t X, int32_t Y, TCustomQLData*& Data, int32_t& ItemNo,
                               int32_t& OffsetInItem, bool Strict) {
  // Data is set before the checks and stays set when the result is false, unlike in GetWordAtR.
  // Callers must go by the result or by ItemNo being -1.
  Data = QLData.get();
  ItemNo = -1;
  OffsetInItem = -1;
  if (!QLData->IsFormatted() || QLData->DrawItems.Count() == 0) return false;
  // Draw items are placed in document coordinates, so the client point is converted before the
  // search.
  const TPoint P = ClientToDocument(TPoint{X, Y});
  int32_t No = -1, Offs = -1;
  QLData->FindDrawItemForSel(FormatCanvas(), P.X, P.Y, No, Offs, Strict, false);
  if (No < 0) return false;
  QLData->DrawItem2Item(No, Offs, ItemNo, OffsetInItem);
  return ItemNo != -1;
}

bool TCustomQuillet::GetItemCoords(int32_t ItemNo, int32_t& Left, int32_t& Top) const {
  if (ItemNo < 0 || ItemNo >= QLData->ItemCount()) return false;
  const int32_t D = QLData->GetItem(ItemNo)->DrawItemNo;
  // The number kept in the item may be unset or out of date, so it is used only if it is in range
  // and the draw item there points back to this item. Otherwise the outputs stay untouched.
  if (D < 0 || D >= QLData->DrawItems.Count() || QLData->DrawItems[D]->ItemNo != ItemNo)
    return false;
  Left = QLData->DrawItems[D]->Left;
  Top = QLData->DrawItems[D]->Top;
  return true;
}

bool TCustomQuillet::GetItemClientCoords(int32_t ItemNo, int32_t& Left, int32_t& Top) const {
  if (!GetItemCoords(ItemNo, Left, Top)) return false;
  // Both values are converted together after the lookup has succeeded; on failure the caller's
  // variables are left alone.
  const TPoint P = DocumentToClient(TPoint{Left, Top});
  Left = P.X;
  Top = P.Y;
  return true;
}

// ---- styles, units, page breaks

void TCustomQuillet::DeleteUnusedStyles(bool TextStyles, bool ParaStyles, bool ListStyles) {
  QLData->DeleteUnusedStyles(TextStyles, ParaStyles, ListStyles);
}

void TCustomQuillet::ConvertDocToDifferentUnits(TQLStyleUnits NewUnits) {
  // The style object says which units are in use now, so without it there is nothing to convert
  // from, and equal units need no work.
  if (!FStyle || FStyle->Units == NewUnits) return;
  QLData->ConvertToDifferentUnits(NewUnits, *FStyle, true);
}

void TCustomQuillet::RefreshListMarkers() {
  if (!FStyle) return;
  // The marker list can be null, and then there are no marker texts to work out again. The new
  // texts are computed here, but no formatting follows.
  if (TQLMarkerList* Markers = QLData->GetMarkers(false)) Markers->RecalcDisplayStrings(*FStyle);
}

void TCustomQuillet::ClearSoftPageBreaks() {
  // A repaint is requested only if the document reports that it cleared something.
  if (QLData->ClearSoftPageBreaks()) Invalidate();
}

// ---- layout records

std::unique_ptr<TQLLayoutInfo> TCustomQuillet::CreateLayoutInfo() const {
  auto L = std::make_unique<TQLLayoutInfo>();
  L->LeftMargin = FLeftMargin;
  L->RightMargin = FRightMargin;
  L->TopMargin = FTopMargin;
  L->BottomMargin = FBottomMargin;
  L->MinTextWidth = FMinTextWidth;
  L->MaxTextWidth = FMaxTextWidth;
  L->BiDiMode = GetBiDiMode();
  return L;
}

void TCustomQuillet::ApplyLayoutInfo(const TQLLayoutInfo& Layout) {
  FLeftMargin = Layout.LeftMargin;
  FRightMargin = Layout.RightMargin;
  FTopMargin = Layout.TopMargin;
  FBottomMargin = Layout.BottomMargin;
  FMinTextWidth = Layout.MinTextWidth;
  FMaxTextWidth = Layout.MaxTextWidth;
  // Keeps formatting off while the direction is set. The earlier state is remembered so that a
  // caller who had already turned formatting off does not find it on again after this call.
  const bool Had = QLData->State.Has(qlstSkipFormatting);
  QLData->State.Include(qlstSkipFormatting);
  SetBiDiMode(Layout.BiDiMode);
  if (!Had) QLData->State.Exclude(qlstSkipFormatting);
}

// ---- properties by code

int32_t TCustomQuillet::GetIntProperty(TQLIntProperty Prop) {
  // Read from the field rather than through GetDocParameters, so that a missing record can be seen
  // as null. Its properties then read as 0, which a caller cannot tell from a stored 0.
  const TQLDocParameters* DP = FDocParameters.get();
  switch (Prop) {
    case qlipLeftMargin:
      return FLeftMargin;
    case qlipRightMargin:
      return FRightMargin;
    case qlipTopMargin:
      return FTopMargin;
    case qlipBottomMargin:
      return FBottomMargin;
    case qlipMaxTextWidth:
      return FMaxTextWidth;
    case qlipMinTextWidth:
      return FMinTextWidth;
    case qlipColor:
      return int32_t(Color);
    case qlipBiDiMode:
      return int32_t(GetBiDiMode());
    case qlipDPUnits:
      return DP ? int32_t(DP->Units) : 0;
    case qlipDPOrientation:
      return DP ? int32_t(DP->Orientation) : 0;
    case qlipDPTitlePage:
      return DP ? int32_t(DP->TitlePage) : 0;
    case qlipDPFacingPages:
      return DP ? int32_t(DP->FacingPages) : 0;
    case qlipDPMirrorMargins:
      return DP ? int32_t(DP->MirrorMargins) : 0;
    case qlipBackgroundStyle:
      break;  // the viewer keeps no background style of its own
  }
  return 0;
}

// The margins and text widths are stored and nothing is formatted, so the layout on screen follows
// them after the caller's next formatting.
void TCustomQuillet::SetIntProperty(TQLIntProperty Prop, int32_t Value) {
  switch (Prop) {
    case qlipLeftMargin:
      FLeftMargin = Value;
      return;
    case qlipRightMargin:
      FRightMargin = Value;
      return;
    case qlipTopMargin:
      FTopMargin = Value;
      return;
    case qlipBottomMargin:
      FBottomMargin = Value;
      return;
    case qlipMaxTextWidth:
      FMaxTextWidth = Value;
      return;
    case qlipMinTextWidth:
      FMinTextWidth = Value;
      return;
    case qlipColor:
      Color = TColor(Value);
      return;
    case qlipBiDiMode: {
      // Without formatting: the caller formats when it is done.
      const bool Had = QLData->State.Has(qlstSkipFormatting);
      QLData->State.Include(qlstSkipFormatting);
      SetBiDiMode(TQLBiDiMode(Value));
      if (!Had) QLData->State.Exclude(qlstSkipFormatting);
      return;
    }
    case qlipDPUnits:
      GetDocParameters().Units = TQLUnits(Value);
      return;
    case qlipDPOrientation:
      GetDocParameters().Orientation = TPrinterOrientation(Value);
      return;
    case qlipDPTitlePage:
      // Any value other than 0 counts as true, so a stored -1 reads back as 1 from GetIntProperty.
      GetDocParameters().TitlePage = Value != 0;
      return;
    case qlipDPFacingPages:
      GetDocParameters().FacingPages = Value != 0;
      return;
    case qlipDPMirrorMargins:
      GetDocParameters().MirrorMargins = Value != 0;
      return;
    case qlipBackgroundStyle:
      // Accepted and ignored, to match GetIntProperty, which answers 0 for it.
      return;
  }
}

std::u16string TCustomQuillet::GetStrProperty(TQLStrProperty Prop) {
  const TQLDocParameters* DP = FDocParameters.get();
  // Without document parameters each text property reads as empty, the same as one that was set to
  // an empty text.
  if (!DP) return u"";
  switch (Prop) {
    case qlspDPTitle:
      return DP->Title;
    case qlspDPAuthor:
      return DP->Author;
    case qlspDPComments:
      return DP->Comments;
  }
  return u"";
}

void TCustomQuillet::SetStrProperty(TQLStrProperty Prop, const std::u16string& Value) {
  switch (Prop) {
    case qlspDPTitle:
      GetDocParameters().Title = Value;
      return;
    case qlspDPAuthor:
      GetDocParameters().Author = Value;
      return;
    case qlspDPComments:
      GetDocParameters().Comments = Value;
      return;
  }
}

long double TCustomQuillet::GetFloatProperty(TQLFloatProperty Prop) {
  const TQLDocParameters* DP = FDocParameters.get();
  // Without document parameters the answers are fixed: 1.25 at the sides, 1.0 at top and bottom,
  // 0.5 for header and footer. They are not written anywhere, so reading a property does not
  // change the document.
  switch (Prop) {
    case qlfpDPLeftMargin:
      return DP ? DP->LeftMargin : 1.25L;
    case qlfpDPRightMargin:
      return DP ? DP->RightMargin : 1.25L;
    case qlfpDPTopMargin:
      return DP ? DP->TopMargin : 1.0L;
    case qlfpDPBottomMargin:
      return DP ? DP->BottomMargin : 1.0L;
    case qlfpDPHeaderY:
      return DP ? DP->HeaderY : 0.5L;
    case qlfpDPFooterY:
      return DP ? DP->FooterY : 0.5L;
  }
  return 0;
}

void TCustomQuillet::SetFloatProperty(TQLFloatProperty Prop, long double Value) {
  // Fetched before the switch, so the parameters are asked for whatever Prop is; SetStrProperty
  // asks for them inside each case.
  TQLDocParameters& DP = GetDocParameters();
  switch (Prop) {
    case qlfpDPLeftMargin:
      DP.LeftMargin = Value;
      return;
    case qlfpDPRightMargin:
      DP.RightMargin = Value;
      return;
    case qlfpDPTopMargin:
      DP.TopMargin = Value;
      return;
    case qlfpDPBottomMargin:
      DP.BottomMargin = Value;
      return;
    case qlfpDPHeaderY:
      DP.HeaderY = Value;
      return;
    case qlfpDPFooterY:
      DP.FooterY = Value;
      return;
  }
}

}  // namespace vellumo::rtf
