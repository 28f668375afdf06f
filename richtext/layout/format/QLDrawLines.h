// Draw items: one placed piece of a document item on a formatted line (a run of characters
// of a text item, or a whole non-text item), the list of them that a formatted document
// owns, the list of floating objects used while lines are fitted, and their saved form.
//
// The classes form a chain; each adds fields for paragraphs that need them, so that most
// lines carry only the base block:
//   TQLDrawLineInfo                  every draw item (kind 0, 32 bytes saved)
//   TQLJustifyDrawLineInfo           justified/distributed lines, list markers (kind 1, 48)
//   TQLSimpleLineHeightDrawLineInfo  lines with extra space below (kind 2, 52)
//   TQLComplexLineHeightDrawLineInfo at-least/exact line height (kind 3, 56)
//   TQLFloatingDrawLineInfo          anchors of floating objects (kind 4, 76)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SafeMath.h"
#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::rtf {

class TQLItemList;
class TQLIntegerList;

// A corrupt saved formatting or a misuse of the list's pending deletion. The message names
// the draw-item unit ("DLines") so that the source of the fault is plain in a log.
class EQLDrawLinesError : public EQuilletError {
 public:
  using EQuilletError::EQuilletError;
};

// Little-endian Int32 values of saved formatting. Reading past the end raises
// EQLDrawLinesError.
void QLWriteFormattingInt(TStream& Stream, int32_t Value);
int32_t QLReadFormattingInt(TStream& Stream);

enum TQLDItemFloatingType : uint8_t { qldifLeft, qldifRight };

class TQLDrawLineInfo {
 public:
  TQLDrawLineInfo() = default;
  virtual ~TQLDrawLineInfo() = default;
  TQLDrawLineInfo(const TQLDrawLineInfo&) = delete;
  TQLDrawLineInfo& operator=(const TQLDrawLineInfo&) = delete;

  // A new draw item of this class with SetData and SetSize applied.
  template <typename T = TQLDrawLineInfo>
  static std::unique_ptr<T> CreateEx(int32_t ALeft, int64_t ATop, int32_t AWidth, int32_t AHeight,
                                     int32_t AItemNo, bool AFromNewLine) {
    auto Result = std::make_unique<T>();
    Result->SetData(ALeft, ATop, AItemNo, AFromNewLine);
    Result->SetSize(AWidth, AHeight);
    return Result;
  }
  // An empty draw item of a saved kind (0 to 4); null for any other kind.
  static std::unique_ptr<TQLDrawLineInfo> CreateOfKind(int32_t Kind);

  virtual int32_t GetSpaceAtLeft() const { return 0; }
  virtual void SetSpaceAtLeft(int32_t) {}
  virtual int32_t GetExtraSpaceAbove() const { return 0; }
  virtual void SetExtraSpaceAbove(int32_t) {}
  virtual int32_t GetExtraSpaceBelow() const { return 0; }
  virtual void SetExtraSpaceBelow(int32_t) {}
  virtual int32_t GetObjectHeight() const { return Height; }
  virtual int32_t GetObjectLeft() const { return Left; }
  virtual int32_t GetObjectTop() const { return Top; }
  virtual int32_t GetObjectWidth() const { return Width; }
  virtual int32_t GetTextWidth() const { return Width; }
  virtual int32_t GetSpaceCount() const { return 0; }
  virtual int32_t GetStreamKind() const { return 0; }
  virtual int32_t GetLeftNoExpandIndex() const { return 0; }
  virtual int32_t GetRightNoExpandIndex() const { return 0; }
  virtual void SetLeftNoExpandIndex(int32_t) {}
  virtual void SetRightNoExpandIndex(int32_t) {}
  virtual void SetSpaceCount(int32_t) {}
  virtual void SetTextWidth(int32_t) {}
  virtual void SetData(int32_t ALeft, int64_t ATop, int32_t AItemNo, bool AFromNewLine);
  virtual void SetSize(int32_t AWidth, int32_t AHeight) {
    Width = AWidth;
    Height = AHeight;
  }
  // Whether this draw item can be cut across pages; ordinary draw items never are (the
  // multi-part draw items of paged output override this).
  virtual bool IsSplittable() const { return false; }

  // Kind code (Int32) and the field block, little-endian.
  void SaveToStream(TStream& Stream) const;
  // The field block of this class (the kind code is read by the list). Raises EReadError on a
  // short stream.
  void LoadFromStream(TStream& Stream);
  // Bytes of the field block of each kind.
  static int32_t StreamSizeOfKind(int32_t Kind);

  // Top is the distance from the document's top: 64 bits, as a long document's lines pass the
  // 32-bit range of device pixels; the other lengths are within a line.
  int64_t Top = 0;
  int32_t Left = 0, Width = 0, Height = 0;
  int32_t ItemNo = 0;
  int32_t Offs = 0;    // 1-based first character; 0 for non-text items
  int32_t Length = 0;  // characters; 0 for non-text items
  bool FromNewLine = false;
  bool FromNewPara = false;
  bool FloatingAboveUsed = false;

 protected:
  virtual void WriteFields(uint8_t*& P) const;
  virtual void ReadFields(const uint8_t*& P);
};

class TQLJustifyDrawLineInfo : public TQLDrawLineInfo {
 public:
  int32_t GetTextWidth() const override { return FTextWidth; }
  int32_t GetSpaceCount() const override { return FSpaceCount; }
  int32_t GetStreamKind() const override { return 1; }
  int32_t GetLeftNoExpandIndex() const override { return FLeftNoExpandIndex; }
  int32_t GetRightNoExpandIndex() const override { return FRightNoExpandIndex; }
  void SetLeftNoExpandIndex(int32_t V) override { FLeftNoExpandIndex = V; }
  void SetRightNoExpandIndex(int32_t V) override { FRightNoExpandIndex = V; }
  void SetSpaceCount(int32_t V) override { FSpaceCount = V; }
  void SetTextWidth(int32_t V) override { FTextWidth = V; }
  // A list marker keeps its offset in the text-width field.
  int32_t GetMarkerOffset() const { return FTextWidth; }
  void SetMarkerOffset(int32_t V) { FTextWidth = V; }

  int32_t FTextWidth = 0;
  int32_t FSpaceCount = 0;  // -100: the room is spread over characters
  int32_t FLeftNoExpandIndex = 0;
  int32_t FRightNoExpandIndex = 0;

 protected:
  void WriteFields(uint8_t*& P) const override;
  void ReadFields(const uint8_t*& P) override;
};

class TQLSimpleLineHeightDrawLineInfo : public TQLJustifyDrawLineInfo {
 public:
  int32_t GetExtraSpaceBelow() const override { return FExtraSpaceBelow; }
  void SetExtraSpaceBelow(int32_t V) override { FExtraSpaceBelow = V; }
  int32_t GetStreamKind() const override { return 2; }

  int32_t FExtraSpaceBelow = 0;

 protected:
  void WriteFields(uint8_t*& P) const override;
  void ReadFields(const uint8_t*& P) override;
};

class TQLComplexLineHeightDrawLineInfo : public TQLSimpleLineHeightDrawLineInfo {
 public:
  int32_t GetExtraSpaceAbove() const override { return FExtraSpaceAbove; }
  void SetExtraSpaceAbove(int32_t V) override { FExtraSpaceAbove = V; }
  int32_t GetStreamKind() const override { return 3; }

  int32_t FExtraSpaceAbove = 0;

 protected:
  void WriteFields(uint8_t*& P) const override;
  void ReadFields(const uint8_t*& P) override;
};

class TQLFloatingDrawLineInfo : public TQLComplexLineHeightDrawLineInfo {
 public:
  int32_t GetObjectHeight() const override { return FloatHeight; }
  int32_t GetObjectLeft() const override { return FloatLeft; }
  int32_t GetObjectTop() const override { return FloatTop; }
  int32_t GetObjectWidth() const override { return FloatWidth; }
  int32_t GetStreamKind() const override { return 4; }
  // Held to the Int32 range, so that a saved box of any values cannot overflow.
  int32_t FloatRight() const { return SatSum(FloatLeft, FloatWidth); }
  int32_t FloatBottom() const { return SatSum(FloatTop, FloatHeight); }
  static int32_t SatSum(int32_t A, int32_t B) {
    const int64_t S = int64_t{A} + B;
    return S > INT32_MAX ? INT32_MAX : S < INT32_MIN ? INT32_MIN : static_cast<int32_t>(S);
  }

  int32_t FloatLeft = 0, FloatTop = 0, FloatWidth = 0, FloatHeight = 0;
  TQLDItemFloatingType FloatType = qldifLeft;

 protected:
  void WriteFields(uint8_t*& P) const override;
  void ReadFields(const uint8_t*& P) override;
};

// The draw items of a formatted document in order. The list owns its draw items: Delete,
// MarkForDelete, Clear and the destructor free them.
//
// Partial reformatting replaces a range in place: MarkForDelete frees the old draw items of
// the range and leaves their slots empty, Insert at the first empty slot refills it, and
// DeleteMarked closes what is left in one block move.
class TQLDrawLines {
 public:
  TQLDrawLines() = default;
  virtual ~TQLDrawLines();
  TQLDrawLines(const TQLDrawLines&) = delete;
  TQLDrawLines& operator=(const TQLDrawLines&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Null for a slot marked as deleted. Raises EQLListError outside the list.
  TQLDrawLineInfo* GetItem(int32_t Index) const;
  TQLDrawLineInfo* operator[](int32_t Index) const { return GetItem(Index); }
  TQLDrawLineInfo* Last() const { return FItems.empty() ? nullptr : FItems.back(); }

  // The list takes the draw item.
  void Add(std::unique_ptr<TQLDrawLineInfo> Item) { Add(Item.release()); }
  void Add(TQLDrawLineInfo* Item);
  // With a pending deletion, Index must be the first marked slot; another index raises
  // EQLDrawLinesError.
  void Insert(int32_t Index, std::unique_ptr<TQLDrawLineInfo> Item);
  // Frees the draw item. With a pending deletion only the slot right before the marked block
  // may go; it joins the block.
  void Delete(int32_t Index);
  void MarkForDelete(int32_t Index1, int32_t Index2);
  void DeleteMarked();
  int32_t StartDeletedIndex() const { return FStartDeletedIndex; }
  int32_t DeletedCount() const { return FDeletedCount; }
  // Frees every draw item (an owning list) and empties the list.
  void Clear();
  // Moves all draw items of Source to this (empty) list.
  void TakeFrom(TQLDrawLines& Source);
  // Moves the draw items from Index on to the end of Dest (no deletion may be pending).
  void MoveTail(int32_t Index, TQLDrawLines& Dest);

  // Texts of draw items as raw item bytes (a Unicode item holds two bytes a character).
  // Positions are 1-based characters; every range is cut to the draw item and the item text.
  std::string GetString(int32_t Index, const TQLItemList& AItems) const;
  std::string GetRightString(int32_t Index, const TQLItemList& AItems, int32_t AStartIndex) const;
  std::string GetSubString(int32_t Index, const TQLItemList& AItems, int32_t AStartIndex,
                           int32_t ALength) const;

  // Floating objects that may reach the line of draw item Index: scans back from Index - 1
  // to MinIndex, stopping after a line start that no float from above reaches, and returns
  // the lowest-indexed floating draw item whose bottom is at least Y (Bottom when UseBottom,
  // else the top of draw item Index); -1 when none.
  int32_t FindFirstFloatingAboveDrawItem(int32_t Index, int32_t MinIndex, int32_t Bottom,
                                         bool UseBottom) const;
  // Adds to the front of ResultList (ascending) the indices of the floats before DItemNo whose
  // bottom is at least Y - 1, with the same stopping rule.
  void AssignFloatingCrossingY(int32_t Y, int32_t DItemNo, TQLIntegerList& ResultList) const;
  void AssignFloatingAboveDrawItem(int32_t DItemNo, TQLIntegerList& ResultList) const;

  // Saved form: Int32 count, each draw item (kind and fields) followed, after the first draw
  // item of each document item, by that item's own formatting; Int32 -2 at the end.
  void SaveToStream(TStream& Stream, const TQLItemList& AItems) const;
  // Reads the saved form into this list and sets each item's DrawItemNo. A corrupt stream
  // (short, a count larger than the bytes left, a kind above 4, an item number outside the
  // items or going back, an item-formatting block before the first draw item or twice for
  // one draw item, no end marker) raises EQLDrawLinesError and leaves the list empty and the
  // items' DrawItemNo at -1.
  void LoadFromStream(TStream& Stream, TQLItemList& AItems);

 protected:
  explicit TQLDrawLines(bool AOwnsItems) : FOwnsItems(AOwnsItems) {}
  void Discard(TQLDrawLineInfo* Item) const {
    if (FOwnsItems) delete Item;
  }
  // Visits the floats before DItemNo (downwards) with the line-start stopping rule.
  template <typename F>
  void ForFloatsBefore(int32_t DItemNo, int32_t MinIndex, F&& Visit) const;

  std::vector<TQLDrawLineInfo*> FItems;
  int32_t FStartDeletedIndex = -1;
  int32_t FDeletedCount = 0;
  bool FOwnsItems = true;
};

// References to the floating draw items of a document's list while lines are fitted; this
// list never frees them.
class TQLFloatingDrawItems : public TQLDrawLines {
 public:
  TQLFloatingDrawItems() : TQLDrawLines(false) {}

  TQLFloatingDrawLineInfo* Float(int32_t Index) const {
    return static_cast<TQLFloatingDrawLineInfo*>(FItems[static_cast<size_t>(Index)]);
  }
  bool Contains(const TQLDrawLineInfo* Item) const;

  // As TQLDrawLines::AssignFloatingCrossingY and AssignFloatingAboveDrawItem, with the draw
  // items of Source themselves put at the front of this list.
  void FillFloatingCrossingY(int32_t Y, int32_t DItemNo, const TQLDrawLines& Source);
  void FillFloatingAboveDrawItem(int32_t DItemNo, const TQLDrawLines& Source);

  // The operations below accept a null list (nothing happens; the bottom is 0).
  static void RemoveNonOverlapping(TQLFloatingDrawItems* List, int32_t Y);
  static void MarkNonOverlapping(const TQLFloatingDrawItems* List, int32_t Y,
                                 std::vector<uint8_t>& Marks);
  static int32_t GetFloatBottom(const TQLFloatingDrawItems* List);
  // Fits a line of the given left edge and width between the floats, moving its top Y down
  // below floats it cannot stand beside. MinLeftIndent and MaxRightSide bound the line
  // without floats; MinWidth is the width it needs. ClearIgnore holds floats the line never
  // has to clear (may be null). With AllowDelete the floats ending above the line leave the
  // list for good.
  static void AdjustLineSize(TQLFloatingDrawItems* List, int32_t MinLeftIndent, int32_t MinWidth,
                             const TQLFloatingDrawItems* ClearIgnore, bool ClearRight,
                             bool ClearLeft, bool AllowDelete, int32_t& LineWidth,
                             int32_t& LeftIndent, int32_t& Y, int32_t MaxRightSide);
};

}  // namespace vellumo::rtf
