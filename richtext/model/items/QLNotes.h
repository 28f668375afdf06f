// Footnotes and endnotes: a note item in the text shows the note's number and owns a body,
// a small document of its own tied to the main document the note is in; a note reference
// inside a body shows the number of the note that owns it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "richtext/model/documents/QLData.h"
#include "richtext/model/documents/QLSubData.h"
#include "richtext/model/items/QLNonTextItems.h"

namespace vellumo::rtf {

class TCustomQLNoteItemInfo;

// The body of a note: settings and styles come from the main document the note belongs to;
// it keeps list markers of its own.
class TQLNoteData : public TQLSubData {
 public:
  TQLNoteData(TCustomQLNoteItemInfo* AOwner, TCustomQLData* AParent);
  TCustomQLNoteItemInfo* Owner() const { return FNoteOwner; }
  void SetParent(TCustomQLData* AParent) { SetMainQLData(AParent); }

 private:
  TCustomQLNoteItemInfo* FNoteOwner;
};

class TCustomQLNoteItemInfo : public TQLNonTextItemInfo {
 public:
  explicit TCustomQLNoteItemInfo(TCustomQLData* Parent)
      : Document(std::make_unique<TQLNoteData>(this, Parent)) {}
  int32_t GetAssociatedTextStyleNo() const override { return TextStyleNo; }
  void SetAssociatedTextStyleNo(int32_t Value) override { TextStyleNo = Value; }
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  TCustomQLData* GetSubQLData(TCustomQLData* Current) override {
    return Current ? nullptr : Document.get();
  }
  // Copies numbering and text style; the body is copied item by item.
  void Assign(const TCustomQLItemInfo& Source) override;
  // The number's text style and every style the body's items use count as used, and are
  // renumbered with the rest.
  void MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const override;
  void UpdateStyles(const TQLDeleteUnusedStylesData& Data) override;

  // Where the last note search found this note: each document on the way from the searched
  // document down, the item's index there and the item (the holding item, then this note).
  // Only a hint, checked before use, so that asking for the next note goes on from here.
  struct TSearchStep {
    TCustomQLData* Data;
    int32_t ItemNo;
    const TCustomQLItemInfo* Item;
  };
  mutable std::vector<TSearchStep> FSearchPath;

  std::unique_ptr<TQLNoteData> Document;
  int32_t TextStyleNo = 0;
  std::u16string SeqName;
  int32_t Counter = 1;
  int32_t StartFrom = 1;
  bool Reset = false;
  // The shown number, and the mark a file gave the note in place of a number (empty: the
  // number is shown).
  std::u16string Text, FormatString;
};

// The two note kinds differ only in their type number and the name they count in.
template <int32_t Type>
class TQLFootOrEndnoteItemInfo : public TCustomQLNoteItemInfo {
 public:
  explicit TQLFootOrEndnoteItemInfo(TCustomQLData* Parent = nullptr)
      : TCustomQLNoteItemInfo(Parent) {
    StyleNo = Type;
    SeqName = Type == qlsEndnote ? u"@endnote@" : u"@footnote@";
  }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLFootOrEndnoteItemInfo>(Document->GetParentData());
  }
};
using TQLFootnoteItemInfo = TQLFootOrEndnoteItemInfo<qlsFootnote>;
using TQLEndnoteItemInfo = TQLFootOrEndnoteItemInfo<qlsEndnote>;

// Inside a note's body: the number of the note that owns the body, in its text style.
class TQLNoteReferenceItemInfo : public TQLNonTextItemInfo {
 public:
  TQLNoteReferenceItemInfo() { StyleNo = qlsNoteReference; }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLNoteReferenceItemInfo>();
  }
  int32_t GetAssociatedTextStyleNo() const override { return TextStyleNo; }
  void SetAssociatedTextStyleNo(int32_t Value) override { TextStyleNo = Value; }
  int32_t TextStyleNo = 0;
  std::u16string Text;
};

// Numbers the sequences and notes of Data in document order, each sequence name and each
// note kind from 1 (or its restart value), and gives the references in note bodies their
// owner's number; a body numbers its own sequences. One pass over the document.
void QLNumberNotes(TCustomQLData& Data);

// The first note after After (from the start when After is null, or when After is not among
// them) in Data's document order, the documents inside its items (table cells) included and
// note bodies not, that IsOfClass accepts and that shows: not hidden, or Data shows hidden
// text, or HiddenToo. Null when none qualifies. Asking again with the note found goes on from
// where it stood, so that walking all notes costs one walk over the document.
TCustomQLNoteItemInfo* QLFindNextNote(
    TCustomQLData& Data, const TCustomQLNoteItemInfo* After,
    const std::function<bool(const TCustomQLNoteItemInfo&)>& IsOfClass, bool HiddenToo);

// The same for one class of notes (a note of a derived class counts: text boxes are side notes).
template <class TNote>
TNote* QLFindNextNote(TCustomQLData& Data, const TCustomQLNoteItemInfo* After, bool HiddenToo) {
  return static_cast<TNote*>(QLFindNextNote(
      Data, After,
      [](const TCustomQLNoteItemInfo& N) { return dynamic_cast<const TNote*>(&N) != nullptr; },
      HiddenToo));
}

inline TQLFootnoteItemInfo* QLGetFirstFootnoteInData(TCustomQLData& Data, bool HiddenToo) {
  return QLFindNextNote<TQLFootnoteItemInfo>(Data, nullptr, HiddenToo);
}
inline TQLEndnoteItemInfo* QLGetFirstEndnoteInData(TCustomQLData& Data, bool HiddenToo) {
  return QLFindNextNote<TQLEndnoteItemInfo>(Data, nullptr, HiddenToo);
}

// Over a viewer control's document (any viewer with Data(): the model does not know the
// control's class).
template <class TViewer>
TQLFootnoteItemInfo* QLGetFirstFootnote(TViewer& Viewer, bool HiddenToo) {
  return QLFindNextNote<TQLFootnoteItemInfo>(Viewer.Data(), nullptr, HiddenToo);
}
template <class TViewer>
TQLFootnoteItemInfo* QLGetNextFootnote(TViewer& Viewer, const TQLFootnoteItemInfo* After,
                                       bool HiddenToo) {
  return QLFindNextNote<TQLFootnoteItemInfo>(Viewer.Data(), After, HiddenToo);
}
template <class TViewer>
TQLEndnoteItemInfo* QLGetFirstEndnote(TViewer& Viewer, bool HiddenToo) {
  return QLFindNextNote<TQLEndnoteItemInfo>(Viewer.Data(), nullptr, HiddenToo);
}
template <class TViewer>
TQLEndnoteItemInfo* QLGetNextEndnote(TViewer& Viewer, const TQLEndnoteItemInfo* After,
                                     bool HiddenToo) {
  return QLFindNextNote<TQLEndnoteItemInfo>(Viewer.Data(), After, HiddenToo);
}

}  // namespace vellumo::rtf
