// Copies of tables: the deep copy of a table item (so that a document copied item by item
// keeps its tables' content), the copy of the rows an undo step keeps, and the table's and
// cells' integer properties by name.
#include <map>

#include "richtext/tables/QLTable.h"
#include "richtext/tables/edit/QLEditQLData.h"

namespace vellumo::rtf {

namespace {

void CopyCell(const TQLTableCellData& Src, TQLTableCellData& Dst) {
  Dst.AssignAttributesFrom(Src, true, 1, 1);
  Dst.AssignCoordsFrom(Src);
  Dst.RowSpan = Src.RowSpan;
  Dst.ColSpan = Src.ColSpan;
  Dst.Opacity = Src.Opacity;
  Dst.BackgroundImageFileName = Src.BackgroundImageFileName;
  Dst.BackgroundImage = Src.BackgroundImage ? Src.BackgroundImage->Clone() : nullptr;
  Dst.BackgroundStyle = Src.BackgroundStyle;
  Dst.Clear();
  Dst.AppendFrom(const_cast<TQLTableCellData&>(Src));
  QLAdoptTables(Dst);
}

}  // namespace

std::unique_ptr<TQLTableRows> TQLTableItemInfo::CloneRows() const {
  const int32_t rows = GetRowCount(), cols = GetColCount();
  auto R = std::make_unique<TQLTableRows>(rows, cols, FRows->FMainQLData,
                                          const_cast<TQLTableItemInfo*>(this));
  for (int32_t r = 0; r < rows; ++r) {
    const TQLTableRow& src = *(*FRows)[r];
    TQLTableRow& dst = *(*R)[r];
    dst.VAlign = src.VAlign;
    dst.PageBreakBefore = src.PageBreakBefore;
    dst.KeepTogether = src.KeepTogether;
    for (int32_t c = 0; c < cols; ++c) {
      if (!src[c]) {
        dst.PutCell(c, nullptr);
        continue;
      }
      CopyCell(*src[c], *dst[c]);
    }
  }
  return R;
}

std::unique_ptr<TQLTableRows> TQLTableItemInfo::SwapRows(std::unique_ptr<TQLTableRows> Rows) {
  std::swap(FRows, Rows);
  FRows->FTable = this;
  FRows->FMainQLData = Rows->FMainQLData;
  MouseRow = MouseCol = 0;
  FLastCellMovedAbove = nullptr;
  return Rows;
}

void TQLTableItemInfo::Assign(const TCustomQLItemInfo& Source) {
  TQLFullLineItemInfo::Assign(Source);
  const auto* T = dynamic_cast<const TQLTableItemInfo*>(&Source);
  if (!T || T == this) return;
  CellVSpacing = T->CellVSpacing;
  CellHSpacing = T->CellHSpacing;
  CellHPadding = T->CellHPadding;
  CellVPadding = T->CellVPadding;
  BorderWidth = T->BorderWidth;
  BestWidth = T->BestWidth;
  RowBandSize = T->RowBandSize;
  ColBandSize = T->ColBandSize;
  HeadingRowCount = T->HeadingRowCount;
  CellBorderWidth = T->CellBorderWidth;
  HRuleWidth = T->HRuleWidth;
  VRuleWidth = T->VRuleWidth;
  BorderHSpacing = T->BorderHSpacing;
  BorderVSpacing = T->BorderVSpacing;
  BorderStyle = T->BorderStyle;
  CellBorderStyle = T->CellBorderStyle;
  HOutermostRule = T->HOutermostRule;
  VOutermostRule = T->VOutermostRule;
  Options = T->Options;
  PrintOptions = T->PrintOptions;
  TextRowSeparator = T->TextRowSeparator;
  TextColSeparator = T->TextColSeparator;
  BackgroundImageFileName = T->BackgroundImageFileName;
  VisibleBorders = T->VisibleBorders;
  if (T->StoredColWidths)
    StoredColWidths = std::make_unique<TQLTableStoredColWidths>(*T->StoredColWidths);
  Opacity = T->Opacity;
  BackgroundImage = T->BackgroundImage ? T->BackgroundImage->Clone() : nullptr;
  BackgroundStyle = T->BackgroundStyle;
  FColors = T->FColors;
  TCustomQLData* main = FRows->FMainQLData ? FRows->FMainQLData : T->FRows->FMainQLData;
  FRows = T->CloneRows();
  FRows->FTable = this;
  FRows->FMainQLData = main;
  for (int32_t r = 0; r < FRows->Count(); ++r) (*FRows)[r]->FRows = FRows.get();
  Fmt = {};
}

// ---------------------------------------------------------------------------------------
// Integer properties by name

namespace {

template <class Owner>
using TIntProp =
    std::pair<std::function<int32_t(const Owner&)>, std::function<void(Owner&, int32_t)>>;

#define QL_INT_PROP(Owner, Name, Type)                               \
  {                                                                  \
#Name, TIntProp < Owner> {                                       \
      [](const Owner& o) { return static_cast<int32_t>(o.Name); },   \
          [](Owner& o, int32_t v) { o.Name = static_cast<Type>(v); } \
    }                                                                \
  }

const std::map<std::string, TIntProp<TQLTableCellData>>& CellProps() {
  static const std::map<std::string, TIntProp<TQLTableCellData>> m = {
      QL_INT_PROP(TQLTableCellData, Color, TColor),
      QL_INT_PROP(TQLTableCellData, BorderColor, TColor),
      QL_INT_PROP(TQLTableCellData, BorderLightColor, TColor),
      QL_INT_PROP(TQLTableCellData, VAlign, TQLCellVAlign),
      QL_INT_PROP(TQLTableCellData, BestWidth, TQLHTMLLength),
      QL_INT_PROP(TQLTableCellData, BestHeight, TQLStyleLength),
      QL_INT_PROP(TQLTableCellData, Rotation, TQLDocRotation),
      QL_INT_PROP(TQLTableCellData, Opacity, TQLOpacity),
  };
  return m;
}

const std::map<std::string, TIntProp<TQLTableItemInfo>>& TableProps() {
  static const std::map<std::string, TIntProp<TQLTableItemInfo>> m = {
      QL_INT_PROP(TQLTableItemInfo, BestWidth, TQLHTMLLength),
      QL_INT_PROP(TQLTableItemInfo, BorderWidth, TQLStyleLength),
      QL_INT_PROP(TQLTableItemInfo, BorderHSpacing, TQLStyleLength),
      QL_INT_PROP(TQLTableItemInfo, BorderVSpacing, TQLStyleLength),
      QL_INT_PROP(TQLTableItemInfo, CellBorderWidth, TQLStyleLength),
      QL_INT_PROP(TQLTableItemInfo, CellHSpacing, TQLStyleLength),
      QL_INT_PROP(TQLTableItemInfo, CellVSpacing, TQLStyleLength),
      QL_INT_PROP(TQLTableItemInfo, CellHPadding, TQLStyleLength),
      QL_INT_PROP(TQLTableItemInfo, CellVPadding, TQLStyleLength),
      QL_INT_PROP(TQLTableItemInfo, HRuleWidth, TQLStyleLength),
      QL_INT_PROP(TQLTableItemInfo, VRuleWidth, TQLStyleLength),
      QL_INT_PROP(TQLTableItemInfo, BorderStyle, TQLTableBorderStyle),
      QL_INT_PROP(TQLTableItemInfo, CellBorderStyle, TQLTableBorderStyle),
      QL_INT_PROP(TQLTableItemInfo, Opacity, TQLOpacity),
      QL_INT_PROP(TQLTableItemInfo, HeadingRowCount, int32_t),
      QL_INT_PROP(TQLTableItemInfo, RowBandSize, int32_t),
      QL_INT_PROP(TQLTableItemInfo, ColBandSize, int32_t),
  };
  return m;
}

#undef QL_INT_PROP

}  // namespace

bool TQLTableItemInfo::GetTableIntProperty(const std::string& Name, int32_t& Value) const {
  auto it = TableProps().find(Name);
  if (it == TableProps().end()) return false;
  Value = it->second.first(*this);
  return true;
}

bool TQLTableItemInfo::SetTableIntProperty(const std::string& Name, int32_t Value) {
  auto it = TableProps().find(Name);
  if (it == TableProps().end()) return false;
  it->second.second(*this, Value);
  return true;
}

void TQLTableItemInfo::ChangeCellIntProperty(int32_t /*ItemNo*/, const std::string& Name,
                                             int32_t Value, int32_t Row, int32_t Col,
                                             bool /*AffectSize*/, bool /*AffectWidth*/) {
  auto it = CellProps().find(Name);
  TQLTableCellData* Cell = GetCell(Row, Col);
  if (it == CellProps().end()) throw EQuilletError("Unknown cell property " + Name);
  if (!Cell) throw EQuilletError("Invalid row or column index");
  const int32_t old = it->second.first(*Cell);
  if (Recording()) {
    TQLEditQLData* E = QLTableEditor(*this);
    E->BeginUndoSequence(qlutTableCell, true);
    E->AddUndo(std::make_unique<TQLUndoModifyCellIntProperty>(this, Row, Col, Name, old, Value));
  }
  it->second.second(*Cell, Value);
  Changed();
}

void TQLTableItemInfo::ChangeTableIntProperty(const std::string& Name, int32_t Value,
                                              bool /*AffectSize*/, bool /*AffectWidth*/) {
  int32_t old = 0;
  if (!GetTableIntProperty(Name, old)) throw EQuilletError("Unknown table property " + Name);
  if (Recording()) {
    TQLEditQLData* E = QLTableEditor(*this);
    E->BeginUndoSequence(qlutTable, true);
    E->AddUndo(std::make_unique<TQLUndoModifyTableIntProperty>(this, Name, old, Value));
  }
  SetTableIntProperty(Name, Value);
  Changed();
}

}  // namespace vellumo::rtf
