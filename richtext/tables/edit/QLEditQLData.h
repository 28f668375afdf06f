// The least editor the table editing operations stand on: an editor's document with an undo
// list (steps begun by kind, grouped while group mode is on, undone and redone as a whole),
// its read-only state, undo limit, beep and change notification, its window and events; the
// undo records of tables; and the in-place cell editor, a small editor document that holds a
// cell's items while the cell is edited.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/input/QLInput.h"
#include "richtext/model/styles/QLParaStyles.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

// The kinds of undo steps.
enum TQLUndoType : uint8_t {
  qlutNone,
  qlutModifyItem,
  qlutDelete,
  qlutPara,
  qlutStyleNo,
  qlutStyleTemplate,
  qlutResize,
  qlutTableCell,
  qlutTable,
  qlutTableInsertRows,
  qlutTableInsertCols,
  qlutTableDeleteRows,
  qlutTableDeleteCols,
  qlutTableMerge,
  qlutTableSplit
};

// One recorded change; Undo puts the old state back, Redo the new one.
class TQLUndoInfo {
 public:
  virtual ~TQLUndoInfo() = default;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  // The items the record was made on are held by Doc now (an in-place editor gave a cell's
  // items back to the cell): a record about a document's items follows them there.
  virtual void Rebind(TCustomQLData* /*Doc*/) {}
};

// A step the user undoes at once: the records added since its sequence began.
struct TQLUndoGroup {
  TQLUndoType Kind = qlutNone;
  std::vector<std::unique_ptr<TQLUndoInfo>> Records;
};

class TQLUndoList {
 public:
  // Begins a new step of Kind, unless group mode is on and a step is open (then the records
  // join it). A new step drops the redo list. Limit > 0 keeps at most Limit steps.
  void BeginSequence(TQLUndoType Kind, int32_t Limit);
  void SetGroupMode(bool On) { FGroupMode = On; }
  bool GroupMode() const { return FGroupMode; }
  // Adds a record to the open step (a step of kind qlutModifyItem is opened when none is).
  void Add(std::unique_ptr<TQLUndoInfo> Record);
  // Undoes (redoes) the last step; false when there is none.
  bool Undo();
  bool Redo();
  void Clear();
  // Takes every undo step out of the list (oldest first); the list keeps no step.
  std::vector<TQLUndoGroup> TakeUndo();
  // Takes every redo step out of the list, the one Redo would redo next first.
  std::vector<TQLUndoGroup> TakeRedo();
  // Puts a step of one record on the redo list, as the one Redo redoes next.
  void AddRedoStep(TQLUndoType Kind, std::unique_ptr<TQLUndoInfo> Record);
  int32_t UndoCount() const { return static_cast<int32_t>(FUndo.size()); }
  int32_t RedoCount() const { return static_cast<int32_t>(FRedo.size()); }
  TQLUndoType LastKind() const { return FUndo.empty() ? qlutNone : FUndo.back().Kind; }
  // The step Undo would undo next; null when there is none.
  const TQLUndoGroup* LastStep() const { return FUndo.empty() ? nullptr : &FUndo.back(); }

 private:
  std::vector<TQLUndoGroup> FUndo, FRedo;
  bool FGroupMode = false, FOpen = false;
  // While a step is undone or redone, what it changes records nothing.
  bool FBusy = false;
};

// An editor's document. Tables in it record undo steps and open the in-place editor.
class TQLEditQLData : public TCustomQLFormattedData {
 public:
  TQLEditQLData() = default;
  // A document that takes its style sheet from Parent (the in-place editor's).
  explicit TQLEditQLData(TCustomQLData* Parent) : FParent(Parent) {}
  TQLStyle* GetQLStyle() override {
    return FParent ? FParent->GetQLStyle() : TCustomQLData::GetQLStyle();
  }

  void BeginUndoSequence(TQLUndoType Kind, bool Final);
  void SetUndoGroupMode(bool On) { UndoList.SetGroupMode(On); }
  // Adds a record when undo is on (limit not 0); otherwise the record is dropped.
  void AddUndo(std::unique_ptr<TQLUndoInfo> Record);
  // Undo and redo first take in the steps of open in-place editors (FinalizeUndoGroup).
  bool Undo();
  bool Redo();
  // The tables among the items merge the steps made in their in-place editors into this list.
  void FinalizeUndoGroup();
  // Replaces the text of text item ItemNo as one undo step and tells of the change; false
  // (nothing changed) for a read-only editor or an item that is not text.
  bool SetItemTextEd(int32_t ItemNo, const std::u16string& Text);
  bool UndoOn() const { return UndoLimit != 0; }
  // The before-change test: false for a read-only editor.
  virtual bool CanChange() const { return !ReadOnly; }
  // The paragraph-protection test: whether Option is among the options of paragraph style
  // ParaNo (false for a style the sheet does not have).
  bool IsParaProtected(int32_t ParaNo, TQLParaOption Option);
  void Beep() { ++BeepCount; }
  // The change notification: counted, and passed to OnChangeEx.
  void Change(bool ClearRedo);
  // Hears every change (an in-place editor's: its table).
  std::function<void(bool ClearRedo)> OnChangeEx;
  // Styles applied to the whole document (the temporary editor of a table's cells): text
  // styles to text items, paragraph styles to every item; conversions through the handlers
  // (old style number, user data -> new style number; none: unchanged).
  void ApplyTextStyle(int32_t StyleNo);
  void ApplyParaStyle(int32_t ParaNo);
  void ApplyStyleConversion(int32_t UserData);
  void ApplyParaStyleConversion(int32_t UserData);
  std::function<int32_t(int32_t StyleNo, int32_t UserData)> OnStyleConversion;
  std::function<int32_t(int32_t ParaNo, int32_t UserData)> OnParaStyleConversion;
  // A table item was resized by the user: Val1 1 for a column, 0 for a row; Val2 its index.
  std::function<void(TQLEditQLData& Data, int32_t ItemNo, int32_t Val1, int32_t Val2)> OnItemResize;

  // ---- The editor's window. Without one nothing is posted (and no deferred event raised).
  IQLWindowServices* Window = nullptr;
  // Posts a deferred event (qletQLMouseDown, qletQLMouseUp) to the window: it is raised after
  // the current message, only if this document still exists then.
  void PostEvent(std::unique_ptr<TQLMessageData> Data);
  // The editor control's events, in the client coordinates of its window.
  std::function<void(TMouseButton Button, TShiftState Shift, int32_t ItemNo, int32_t X, int32_t Y)>
      OnQLMouseDown, OnQLMouseUp;
  std::function<void(TShiftState Shift, int32_t X, int32_t Y)> OnMouseMove;
  std::function<void(void* Source, int32_t X, int32_t Y, bool& Accept)> OnDragOver;
  std::function<void(void* Source, int32_t X, int32_t Y)> OnDragDrop;

  TQLUndoList UndoList;
  int32_t UndoLimit = -1;  // -1 unlimited, 0 undo off
  bool ReadOnly = false;
  bool AllowSelection = true;
  // A right click outside the selection moves the selection to the item clicked (the
  // viewer's option of that name, on by default there too).
  bool RClickDeselects = true;
  // How often the document beeped and was told of a change (the window services count them).
  int32_t BeepCount = 0, ChangeCount = 0;

 private:
  TCustomQLData* FParent = nullptr;
  // Posted events hold this weakly: an event for a document gone since is dropped.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The editor that holds a cell's items while the cell is edited in place.
class TQLTableInplaceEdit {
 public:
  TQLTableInplaceEdit(TQLTableItemInfo* Table, TQLTableCellData* Cell, int32_t Row, int32_t Col);
  ~TQLTableInplaceEdit();

  TQLEditQLData& Data() { return *FData; }
  TQLTableCellData* Cell() const { return FCell; }
  int32_t Row() const { return FRow; }
  int32_t Col() const { return FCol; }
  // The selection inside the editor (item numbers and offsets).
  void GetSelection(int32_t& StartNo, int32_t& EndNo, int32_t& StartOffs, int32_t& EndOffs) const;
  void SetSelection(int32_t StartNo, int32_t EndNo, int32_t StartOffs, int32_t EndOffs);
  void CaretAtStart() { SetSelection(0, 0, 0, 0); }
  void CaretAtEnd();
  // Hands the items back to the cell (the editor goes away afterwards).
  void GiveBack();

  // ---- The editor's window. Its events, raised with points in the editor's client
  // coordinates, go to the handlers the table installs.
  std::function<void(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)> OnMouseDown,
      OnMouseUp;
  std::function<void(TShiftState Shift, int32_t X, int32_t Y)> OnMouseMove;
  std::function<void(void* Source, int32_t X, int32_t Y, bool& Accept)> OnDragOver;
  std::function<void(void* Source, int32_t X, int32_t Y)> OnDragDrop;
  // The caret would leave the editor's text in Direction (the keys of the editor raise it).
  std::function<void(TQLGetOutDirection Direction)> OnCaretGetOut;
  // The window of the main editor, which the editor lives in (null: none).
  IQLWindowServices* Window() const;
  // Posts Msg with Param to the editor's window: the table handles it after the current
  // message (InplaceWindowMessage), only if this editor still exists then. False without a
  // window.
  bool PostMessage(uint32_t Msg, int32_t Param);

  TColor Color = clNone;
  bool Transparent = false;
  // The editor's bounds in the client coordinates of the main editor's window.
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Clearing = false;

 private:
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  TQLTableItemInfo* FTable;
  TQLTableCellData* FCell;
  int32_t FRow, FCol;
  std::unique_ptr<TQLEditQLData> FData;
  int32_t FStartNo = 0, FEndNo = 0, FStartOffs = 0, FEndOffs = 0;
  bool FGivenBack = false;
};

// The undo record of a change confined to a band of a table: the rows First..First + Count - 1
// (or, for a column band, those entries of every row) as they were before the change. Undo
// swaps them with the band as it is now (NowCount rows or columns, set once the change is
// done); redo swaps back, so that redo brings back the very objects the change made. It costs
// a copy of what the band holds, not the whole table.
class TQLUndoTableBand : public TQLUndoInfo {
 public:
  TQLUndoTableBand(TQLTableItemInfo* Table, bool Cols, int32_t First, int32_t Count);
  void SetNowCount(int32_t NowCount) { FNow = NowCount; }
  bool Cols() const { return FCols; }
  int32_t First() const { return FFirst; }
  int32_t KeptCount() const { return FKeptCount; }
  // The kept cell at a table position inside the band (null for a covered position).
  TQLTableCellData* KeptCell(int32_t Row, int32_t Col) const;
  void Undo() override { Swap(true); }
  void Redo() override { Swap(true); }
  // Before the change: the copies go into the table and the record keeps the very rows and
  // cells the band held, so that records made before this one (a table inside a cell, say)
  // find them again once this one is undone. Nothing else of the table is touched.
  void TakeOriginals() { Swap(false); }

 private:
  // Swaps the kept band with the table's; Reset first closes the editor and the selection.
  void Swap(bool Reset);
  TQLTableItemInfo* FTable;
  std::weak_ptr<bool> FAlive;  // a table that is gone is left alone
  bool FCols;
  int32_t FFirst, FKeptCount, FNow;
  // Kept rows and cells belong to these while they are out of the table (declared first, so
  // that they outlive what they hold).
  TQLTableRows FHolder{0, 0, nullptr, nullptr};
  TQLTableRow FHolderRow{0, &FHolder};
  std::vector<std::unique_ptr<TQLTableRow>> FRows;                     // a row band
  std::vector<std::vector<std::unique_ptr<TQLTableCellData>>> FCells;  // a column band, by row
};

// The undo record of the text of an item replaced in an editor.
class TQLUndoItemText : public TQLUndoInfo {
 public:
  TQLUndoItemText(TCustomQLData* Doc, int32_t ItemNo, std::u16string Old, std::u16string New)
      : FDoc(Doc), FItemNo(ItemNo), FOld(std::move(Old)), FNew(std::move(New)) {}
  void Undo() override { Set(FOld); }
  void Redo() override { Set(FNew); }
  void Rebind(TCustomQLData* Doc) override { FDoc = Doc; }

 private:
  void Set(const std::u16string& Text);
  TCustomQLData* FDoc;
  int32_t FItemNo;
  std::u16string FOld, FNew;
};

// The undo record of what was done in a cell's in-place editor: the editor's steps, in the
// order they are redone, undone and redone on the cell's items (the editor is closed first,
// so that the cell holds them).
class TQLUndoCellModify : public TQLUndoInfo {
 public:
  TQLUndoCellModify(TQLTableItemInfo* Table, int32_t Row, int32_t Col,
                    std::vector<TQLUndoGroup> Steps)
      : FTable(Table), FAlive(Table->LifeToken()), FRow(Row), FCol(Col), FSteps(std::move(Steps)) {}
  void Undo() override { Run(true); }
  void Redo() override { Run(false); }
  int32_t StepCount() const { return static_cast<int32_t>(FSteps.size()); }

 private:
  void Run(bool Undoing);
  TQLTableItemInfo* FTable;
  std::weak_ptr<bool> FAlive;
  int32_t FRow, FCol;
  std::vector<TQLUndoGroup> FSteps;
};

// The undo record of a cell's span changed in place (a cell growing over inserted rows or
// columns): the cell is found again by its position.
class TQLUndoSpan : public TQLUndoInfo {
 public:
  TQLUndoSpan(TQLTableItemInfo* Table, int32_t Row, int32_t Col, bool IsColSpan, int32_t Old,
              int32_t New)
      : FTable(Table),
        FAlive(Table->LifeToken()),
        FRow(Row),
        FCol(Col),
        FIsColSpan(IsColSpan),
        FOld(Old),
        FNew(New) {}
  void Undo() override { Set(FOld); }
  void Redo() override { Set(FNew); }

 private:
  void Set(int32_t Span);
  TQLTableItemInfo* FTable;
  std::weak_ptr<bool> FAlive;
  int32_t FRow, FCol;
  bool FIsColSpan;
  int32_t FOld, FNew;
};

// The undo record of the merged cells that a deletion of rows (Cols: columns) cut or shrank
// before the rows were taken out: undo joins each cut cell's parts again and gives the cells
// their spans and best sizes back; redo cuts them again. It comes before the record of the
// taken rows in the step, so that it is undone once they are back.
class TQLUndoDeleteCuts : public TQLUndoInfo {
 public:
  TQLUndoDeleteCuts(TQLTableItemInfo* Table, bool Cols, int32_t Index, int32_t Count,
                    bool DecreaseSize, TQLTableRows::TDeleteLog Log)
      : FTable(Table),
        FAlive(Table->LifeToken()),
        FCols(Cols),
        FIndex(Index),
        FCount(Count),
        FDecreaseSize(DecreaseSize),
        FLog(std::move(Log)) {}
  void Undo() override;
  void Redo() override;

 private:
  TQLTableItemInfo* FTable;
  std::weak_ptr<bool> FAlive;
  bool FCols;
  int32_t FIndex, FCount;
  bool FDecreaseSize;
  TQLTableRows::TDeleteLog FLog;
};

// Copies a cell's attributes, box, spans, background and items (tables inside included).
void QLCopyTableCell(const TQLTableCellData& Src, TQLTableCellData& Dst);

// The band a change of rows (Cols: columns) First..Last - 1 touches: widened to the nearest
// boundaries that no merged cell crosses, so that every cell the change can reach lies in it.
void QLTableChangeBand(const TQLTableItemInfo& Table, bool Cols, int32_t& First, int32_t& Last);

// The undo record of a table property changed by name.
class TQLUndoModifyTableIntProperty : public TQLUndoInfo {
 public:
  TQLUndoModifyTableIntProperty(TQLTableItemInfo* Table, std::string Name, int32_t Old, int32_t New)
      : FTable(Table), FAlive(Table->LifeToken()), FName(std::move(Name)), FOld(Old), FNew(New) {}
  void Undo() override;
  void Redo() override;

 private:
  TQLTableItemInfo* FTable;
  std::weak_ptr<bool> FAlive;
  std::string FName;
  int32_t FOld, FNew;
};

// The undo record of a cell property changed by name; the cell is found again by its place.
class TQLUndoModifyCellIntProperty : public TQLUndoInfo {
 public:
  TQLUndoModifyCellIntProperty(TQLTableItemInfo* Table, int32_t Row, int32_t Col, std::string Name,
                               int32_t Old, int32_t New)
      : FTable(Table),
        FAlive(Table->LifeToken()),
        FRow(Row),
        FCol(Col),
        FName(std::move(Name)),
        FOld(Old),
        FNew(New) {}
  void Undo() override;
  void Redo() override;

 private:
  void Set(int32_t Value);
  TQLTableItemInfo* FTable;
  std::weak_ptr<bool> FAlive;
  int32_t FRow, FCol;
  std::string FName;
  int32_t FOld, FNew;
};

// The undo record of one row property (TQLTableRow's VAlign, PageBreakBefore or
// KeepTogether) changed by the table's row setters.
class TQLUndoRowProperty : public TQLUndoInfo {
 public:
  enum TKind : uint8_t { rpVAlign, rpPageBreakBefore, rpKeepTogether };
  TQLUndoRowProperty(TQLTableItemInfo* Table, int32_t Row, TKind Kind, int32_t Old, int32_t New)
      : FTable(Table), FAlive(Table->LifeToken()), FRow(Row), FKind(Kind), FOld(Old), FNew(New) {}
  void Undo() override { Set(FOld); }
  void Redo() override { Set(FNew); }
  // The property of a row as a number, and writing it; false for a row the table lacks.
  static bool Get(const TQLTableItemInfo& Table, int32_t Row, TKind Kind, int32_t& Value);
  static bool Put(TQLTableItemInfo& Table, int32_t Row, TKind Kind, int32_t Value);

 private:
  void Set(int32_t Value);
  TQLTableItemInfo* FTable;
  std::weak_ptr<bool> FAlive;
  int32_t FRow;
  TKind FKind;
  int32_t FOld, FNew;
};

// The main document of a table as an editor's document; null when it is not one.
TQLEditQLData* QLTableEditor(const TQLTableItemInfo& Table);

// Connects a new in-place editor's events to its table: the caret leaving the cell, and,
// when the table stands in the root document, the mouse and drag events of the editor's
// window, which reach the main editor as its own.
void QLRouteInplaceEvents(TQLTableItemInfo& Table, TQLTableInplaceEdit& Editor);

}  // namespace vellumo::rtf
