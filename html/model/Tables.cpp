// Table cells, rows, the grid, column widths, row heights and painting.
#include "html/model/Tables.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace vellumo::html {

namespace {

TColor BackgroundOf(const TProperties& Prop) {
  if (const int32_t* C = std::get_if<int32_t>(&Prop.Props[BackgroundColor]);
      C && *C != NoColor && *C != UnsetInt)
    return TColor(*C);
  return NoColor;
}

// WIDTH: a percentage from 1 to 100, or pixels; other values leave the width as it was.
void ReadWidth(const TAttribute& A, int32_t& W, bool& Percent) {
  if (A.Name.find('%') != std::string::npos) {
    if (A.Value > 0 && A.Value <= 100) {
      W = A.Value;
      Percent = true;
    }
  } else if (A.Value > 0) {
    W = std::min(A.Value, 100000);
  }
}

int32_t Clamp32(int64_t V) { return int32_t(std::clamp<int64_t>(V, 0, INT32_MAX / 4)); }

}  // namespace

// ---- TCellObj ----

TCellObj::TCellObj(TSectionList* Master, AlignmentType AVAlign, const TAttributeList* Attr,
                   const TProperties& Prop)
    : Cell(std::make_unique<TCellBasic>(Master)), VAlign(AVAlign) {
  Cell->OwnersTag = Prop.PropTag;
  BkColor = BackgroundOf(Prop);
  BackgroundURL = UrlOfValue(Prop.Props[BackgroundImage]);
  Prop.GetBackgroundPos(Prop.EmSize, Prop.ExSize, BgPos);
  if (Attr) ReadAttributes(*Attr);
  ReadStyle(Prop);
}

void TCellObj::ReadStyle(const TProperties& Prop) {
  // A style's vertical alignment, width, height, paddings and borders win over attributes.
  const AlignmentType V = Prop.GetVertAlign();
  if (V == ATop || V == AMiddle || V == ABottom) VAlign = V;
  TVMarginArray MO;
  Prop.GetVMarginArray(MO);
  TMarginArray M{};
  int AutoCount = 0;
  // A base width of 100 makes a percentage width give its number.
  ConvertBoxArray(MO, 100, 0, Prop.EmSize, Prop.ExSize, AutoCount, M);
  if (const std::string* W = AsString(MO[MA(Width)]); W && M[MA(Width)] > 0 && M[MA(Width)] != AutoMargin) {
    if (W->find('%') == std::string::npos) {
      WidthAttr = std::min(M[MA(Width)], 100000);
      AsPercent = false;
    } else if (M[MA(Width)] < 100) {
      WidthAttr = M[MA(Width)];
      AsPercent = true;
    }
  }
  if (const std::string* H = AsString(MO[MA(Height)]);
      H && H->find('%') == std::string::npos && M[MA(Height)] > 0)
    HeightAttr = std::min(M[MA(Height)], 100000);
  static constexpr PropIndices Pads[4] = {PaddingTop, PaddingRight, PaddingBottom, PaddingLeft};
  for (int K = 0; K < 4; ++K) {
    const TPropValue& P = MO[MA(Pads[K])];
    const int32_t* I = std::get_if<int32_t>(&P);
    const std::string* S = AsString(P);
    // Unset, or a percentage: the table's CELLPADDING applies.
    if (!IsSet(P) || (I && *I == UnsetInt) || (S && S->find('%') != std::string::npos)) continue;
    Pad[K] = std::clamp(M[MA(Pads[K])], 0, 1000);
  }
  BorderStyle = Prop.GetBorderStyle();
  if (BorderStyle != bssNone) {
    const TColor Text = Prop.GetColor();
    for (int K = 0; K < 4; ++K) {
      Brd[K] = M[MA(BorderWidthProps[K])];
      const int32_t* St = std::get_if<int32_t>(&MO[MA(BorderStyleProps[K])]);
      BrdStyle[K] = St ? BorderStyleType(std::clamp(*St, 0, int(bssDouble))) : bssNone;
      if (BrdStyle[K] == bssNone) Brd[K] = 0;
      const int32_t* C = std::get_if<int32_t>(&MO[MA(BorderColorProps[K])]);
      BrdColor[K] = C && *C != UnsetInt && TColor(*C) != NoColor ? TColor(*C) : Text;
    }
  }
  BreakBefore = Prop.GetPageBreakBefore();
  BreakAfter = Prop.GetPageBreakAfter();
  KeepIntact = Prop.GetPageBreakInside();
}

void TCellObj::PrepareCell(int32_t CellPadding, bool TableHasBorder) {
  for (int32_t& P : Pad)
    if (P < 0) P = CellPadding;
  if (TableHasBorder && BorderStyle == bssNone)
    for (int32_t& B : Brd) B = std::max(B, 1);
}

void TCellObj::ReadAttributes(const TAttributeList& Attrs) {
  for (const TAttribute& A : Attrs.Items) {
    switch (A.Which) {
      case ColSpanSy:
        ColSpan = std::clamp(A.Value, 1, MaxColSpan);
        break;
      case RowSpanSy:
        RowSpan = std::clamp(A.Value, 1, MaxRowSpan);
        break;
      case WidthSy:
        ReadWidth(A, WidthAttr, AsPercent);
        break;
      case HeightSy:
        if (A.Name.find('%') == std::string::npos)
          HeightAttr = std::clamp(A.Value, 0, 100000);
        else
          HeightPercent = std::clamp(A.Value, 0, 100);
        break;
      case BGColorSy: {
        TColor C;
        if (BkColor == NoColor && ParseColor(A.Utf8(), false, C)) BkColor = C;
        break;
      }
      case BackgroundSy:
        if (BackgroundURL.empty()) BackgroundURL = TrimAscii(A.Utf8());
        break;
      case NoWrapSy:
        NoWrap = true;
        break;
      case HrefSy:
        Url = TrimAscii(A.Utf8());
        break;
      case TargetSy:
        Target = TrimAscii(A.Utf8());
        break;
      case TitleSy:
        Title = A.Utf8();
        break;
      default:
        break;
    }
  }
}

TCellObj::TCellObj(const TCellObj& T, TSectionList* AMasterList)
    : Cell(std::make_unique<TCellBasic>(*T.Cell, AMasterList)),
      ColSpan(T.ColSpan),
      RowSpan(T.RowSpan),
      WidthAttr(T.WidthAttr),
      AsPercent(T.AsPercent),
      HeightAttr(T.HeightAttr),
      HeightPercent(T.HeightPercent),
      VAlign(T.VAlign),
      BkColor(T.BkColor),
      BackgroundURL(T.BackgroundURL),
      BgPos(T.BgPos),
      Url(T.Url),
      Target(T.Target),
      Title(T.Title),
      NoWrap(T.NoWrap),
      BorderStyle(T.BorderStyle),
      BreakBefore(T.BreakBefore),
      BreakAfter(T.BreakAfter),
      KeepIntact(T.KeepIntact) {
  std::copy(std::begin(T.Pad), std::end(T.Pad), Pad);
  std::copy(std::begin(T.Brd), std::end(T.Brd), Brd);
  std::copy(std::begin(T.BrdStyle), std::end(T.BrdStyle), BrdStyle);
  std::copy(std::begin(T.BrdColor), std::end(T.BrdColor), BrdColor);
}

// ---- TCellList ----

TCellList::TCellList(const TAttributeList* Attr, const TProperties& Prop) {
  BkColor = BackgroundOf(Prop);
  BackgroundURL = UrlOfValue(Prop.Props[BackgroundImage]);
  Prop.GetBackgroundPos(Prop.EmSize, Prop.ExSize, BgPos);
  BreakBefore = Prop.GetPageBreakBefore();
  BreakAfter = Prop.GetPageBreakAfter();
  KeepIntact = Prop.GetPageBreakInside();
  if (!Attr) return;
  if (const TAttribute* A = Attr->Find(BGColorSy)) {
    TColor C;
    if (BkColor == NoColor && ParseColor(A->Utf8(), false, C)) BkColor = C;
  }
  if (const TAttribute* A = Attr->Find(BackgroundSy); A && BackgroundURL.empty())
    BackgroundURL = TrimAscii(A->Utf8());
  if (const TAttribute* A = Attr->Find(HeightSy)) {
    if (A->Name.find('%') != std::string::npos)
      SpecRowHeightPercent = std::clamp(A->Value, 0, 100);
    else
      SpecRowHeight = std::clamp(A->Value, 0, 100000);
  }
}

void TCellList::Add(std::unique_ptr<TCellObj> Cell) {
  BreakBefore = BreakBefore || Cell->BreakBefore;
  BreakAfter = BreakAfter || Cell->BreakAfter;
  KeepIntact = KeepIntact || Cell->KeepIntact;
  if (SpecRowHeight > 0)
    Cell->HeightAttr = std::max(SpecRowHeight, Cell->HeightAttr);
  else if (SpecRowHeightPercent > 0)
    Cell->HeightPercent = std::max(SpecRowHeightPercent, Cell->HeightPercent);
  Cells.push_back(std::move(Cell));
}

TCellList::TCellList(const TCellList& T, TSectionList* AMasterList)
    : BkColor(T.BkColor),
      BackgroundURL(T.BackgroundURL),
      BgPos(T.BgPos),
      RowType(T.RowType),
      SpecRowHeight(T.SpecRowHeight),
      SpecRowHeightPercent(T.SpecRowHeightPercent),
      BreakBefore(T.BreakBefore),
      BreakAfter(T.BreakAfter),
      KeepIntact(T.KeepIntact) {
  Cells.reserve(T.Cells.size());
  for (const auto& C : T.Cells) Cells.push_back(std::make_unique<TCellObj>(*C, AMasterList));
}

namespace {

// Whether a cell holds anything but empty text sections.
bool HasContent(const TCellBasic& Cell) {
  for (const auto& Item : Cell.Items) {
    const auto* S = dynamic_cast<const TSection*>(Item.get());
    if (!S || S->Len > 0) return true;
  }
  return false;
}

}  // namespace

// ---- THtTable ----

THtTable::THtTable(TSectionList* Master, const TAttributeList& Attr, const TProperties& Prop)
    : TSectionBase(Master) {
  BkColor = BackgroundOf(Prop);
  for (const TAttribute& A : Attr.Items) {
    switch (A.Which) {
      case BorderSy:
        Border = std::clamp(A.Name.empty() ? 1 : A.Value, 0, 100);
        break;
      // Values below the ranges leave the defaults; values above stop at their ends.
      case CellPaddingSy:
        if (A.Value >= 0) CellPadding = std::min(A.Value, 50);
        break;
      case CellSpacingSy:
        if (A.Value >= -1) CellSpacing = std::min(A.Value, 40);
        break;
      case BGColorSy: {
        TColor C;
        if (BkColor == NoColor && ParseColor(A.Utf8(), false, C)) BkColor = C;
        break;
      }
      case BackgroundSy:
        BackgroundURL = TrimAscii(A.Utf8());
        break;
      case BorderColorSy: {
        TColor C;
        if (ParseColor(A.Utf8(), false, C)) BorderColor = C;
        break;
      }
      case BorderColorLightSy: {
        TColor C;
        if (ParseColor(A.Utf8(), false, C)) BorderColorLight = C;
        break;
      }
      case BorderColorDarkSy: {
        TColor C;
        if (ParseColor(A.Utf8(), false, C)) BorderColorDark = C;
        break;
      }
      case WidthSy:
        ReadWidth(A, WidthAttr, AsPercent);
        break;
      case HeightSy:
        if (A.Name.find('%') != std::string::npos)
          HeightPercent = std::clamp(A.Value, 0, 100);
        else
          HeightAttr = std::clamp(A.Value, 0, 100000);
        break;
      case AlignSy: {
        std::string S = LowerAscii(TrimAscii(A.Utf8()));
        if (S == "center")
          Align = jCentered;
        else if (S == "right")
          Align = jRight;
        else if (S == "left")
          Align = jLeft;
        break;
      }
      default:
        break;
    }
  }
  // Collapsed borders: neighbouring cells overlap by a pixel, so that their one-pixel
  // borders make one line.
  if (LowerAscii(TrimAscii(Prop.GetString(BorderCollapse))) == "collapse") CellSpacing = -1;
  if (const std::string* H = AsString(Prop.Props[Height])) {
    const int32_t V = std::atoi(H->c_str());
    if (H->find('%') != std::string::npos)
      HeightPercent = std::clamp(V, 0, 100);
    else if (V > 0)
      HeightAttr = std::clamp(ConvertLength(*H, false, 0, 0, Prop.ExSize, Prop.EmSize), 0, 100000);
  }
  // A style width on the table wins over the attribute.
  if (const std::string* W = AsString(Prop.Props[Width])) {
    int32_t V = std::atoi(W->c_str());
    if (W->find('%') != std::string::npos) {
      if (V > 0 && V <= 100) {
        WidthAttr = V;
        AsPercent = true;
      }
    } else if (V > 0 && W->find("px") != std::string::npos) {
      WidthAttr = std::min(V, 100000);
      AsPercent = false;
    }
  }
}

THtTable::THtTable(const THtTable& T, TSectionList* AMasterList)
    : TSectionBase(T),
      Border(T.Border),
      CellPadding(T.CellPadding),
      CellSpacing(T.CellSpacing),
      BkColor(T.BkColor),
      BorderColor(T.BorderColor),
      WidthAttr(T.WidthAttr),
      AsPercent(T.AsPercent),
      HeightAttr(T.HeightAttr),
      HeightPercent(T.HeightPercent),
      Align(T.Align),
      BorderColorLight(T.BorderColorLight),
      BorderColorDark(T.BorderColorDark),
      BackgroundURL(T.BackgroundURL),
      ColInfo(T.ColInfo) {
  ParentSectionList = AMasterList;
  MyBlock = nullptr;
  Rows.reserve(T.Rows.size());
  for (const auto& R : T.Rows) Rows.push_back(std::make_unique<TCellList>(*R, AMasterList));
}

std::unique_ptr<TSectionBase> THtTable::CreateCopy(TSectionList* AMasterList) const {
  return std::make_unique<THtTable>(*this, AMasterList);
}

int64_t THtTable::AroundColumns() const {
  const int64_t N = NumCols;
  // Spacing between the columns and at both edges (none at the edges when collapsed), and
  // the table's border on both sides.
  return int64_t(CellSpacing) * (N - 1) + 2 * int64_t(std::max(CellSpacing, 0)) +
         2 * int64_t(Border);
}

void THtTable::DoColumns(int32_t Width, bool AsPercent, AlignmentType VAlign, const std::string& Align) {
  if (int32_t(ColInfo.size()) >= MaxCols) return;
  TColObj C;
  C.colWidth = Width;
  C.colAsPercent = AsPercent;
  C.colVAlign = VAlign;
  C.colAlign = Align;
  ColInfo.push_back(std::move(C));
}

int32_t THtTable::CellCount() const {
  int32_t N = 0;
  for (const auto& R : Rows) N += int32_t(R->Cells.size());
  return N;
}

void THtTable::BuildGrid() {
  if (FGridBuilt) return;
  FGridBuilt = true;
  // Occupancy: for each column, the first row it is free again (rowspans reach down).
  std::vector<int32_t> BusyUntil;
  NumCols = 0;
  const int32_t NRows = int32_t(Rows.size());
  for (int32_t R = 0; R < NRows; ++R) {
    int32_t C = 0;
    auto& Cells = Rows[size_t(R)]->Cells;
    for (size_t K = 0; K < Cells.size(); ++K) {
      TCellObj& Cell = *Cells[K];
      while (C < int32_t(BusyUntil.size()) && BusyUntil[size_t(C)] > R) ++C;
      if (C >= MaxCols) {
        Cells.resize(K);  // cells past the last column are dropped
        break;
      }
      Cell.ColSpan = std::clamp(Cell.ColSpan, 1, MaxCols - C);
      // A span stops at a column that a cell above still holds.
      int32_t Span = 1;
      while (Span < Cell.ColSpan &&
             (C + Span >= int32_t(BusyUntil.size()) || BusyUntil[size_t(C + Span)] <= R))
        ++Span;
      Cell.ColSpan = Span;
      Cell.RowSpan = std::clamp(Cell.RowSpan, 1, NRows - R);
      Cell.Col = C;
      Cell.Row = R;
      if (int32_t(BusyUntil.size()) < C + Span) BusyUntil.resize(size_t(C + Span), 0);
      for (int32_t J = C; J < C + Span; ++J) BusyUntil[size_t(J)] = R + Cell.RowSpan;
      C += Span;
      NumCols = std::max(NumCols, C);
    }
  }
  NumCols = std::max<int32_t>(NumCols, int32_t(BusyUntil.size()));
}

void THtTable::Measure(TCanvas& Canvas) {
  if (FMin >= 0) return;
  BuildGrid();
  const size_t N = size_t(NumCols);
  FColMin.assign(N, 0);
  FColMax.assign(N, 0);
  FColPct.assign(N, 0);
  FColFixed.assign(N, 0);
  std::vector<TCellObj*> Spanning;
  for (auto& R : Rows)
    for (auto& CP : R->Cells) {
      TCellObj& C = *CP;
      C.PrepareCell(CellPadding, Border > 0);
      // A COL's width is the width of its cells' content.
      if (C.ColSpan == 1 && size_t(C.Col) < ColInfo.size() && ColInfo[size_t(C.Col)].colWidth > 0) {
        C.WidthAttr = ColInfo[size_t(C.Col)].colWidth;
        C.AsPercent = ColInfo[size_t(C.Col)].colAsPercent;
      }
      const int32_t Extra = C.HzSpace();
      int32_t Mn = 0, Mx = 0;
      C.Cell->MinMaxWidth(Canvas, Mn, Mx);
      if (C.NoWrap) Mn = Mx;
      C.MinW = Mn + Extra;
      C.MaxW = std::max(Mx, Mn) + Extra;
      // A fixed width (of the content) is what the cell's columns need at least.
      if (!C.AsPercent && C.WidthAttr > 0)
        C.MinW = C.MaxW = std::max(C.MinW, Clamp32(int64_t(C.WidthAttr) + Extra));
      if (C.ColSpan == 1) {
        size_t K = size_t(C.Col);
        FColMin[K] = std::max(FColMin[K], C.MinW);
        FColMax[K] = std::max(FColMax[K], C.MaxW);
        if (C.AsPercent)
          FColPct[K] = std::max(FColPct[K], C.WidthAttr);
        else if (C.WidthAttr > 0)
          FColFixed[K] = std::max(FColFixed[K], C.WidthAttr);
      } else {
        Spanning.push_back(&C);
      }
    }
  // Spanning cells widen their columns in proportion to what the columns already want,
  // narrow spans first.
  std::stable_sort(Spanning.begin(), Spanning.end(),
                   [](const TCellObj* A, const TCellObj* B) { return A->ColSpan < B->ColSpan; });
  auto Widen = [&](std::vector<int32_t>& V, int32_t Col, int32_t Span, int32_t Need) {
    int64_t Have = int64_t(CellSpacing) * (Span - 1), Weight = 0;
    for (int32_t J = Col; J < Col + Span; ++J) {
      Have += V[size_t(J)];
      Weight += V[size_t(J)];
    }
    int64_t Short = Need - Have;
    if (Short <= 0) return;
    int64_t Given = 0;
    for (int32_t J = Col; J < Col + Span; ++J) {
      int64_t Part = Weight > 0 ? Short * V[size_t(J)] / Weight : Short / Span;
      V[size_t(J)] = Clamp32(V[size_t(J)] + Part);
      Given += Part;
    }
    V[size_t(Col + Span - 1)] = Clamp32(V[size_t(Col + Span - 1)] + (Short - Given));
  };
  for (TCellObj* C : Spanning) {
    Widen(FColMin, C->Col, C->ColSpan, C->MinW);
    Widen(FColMax, C->Col, C->ColSpan, C->MaxW);
  }
  for (size_t K = 0; K < N; ++K) {
    FColMax[K] = std::max(FColMax[K], FColMin[K]);
    if (FColFixed[K] > 0) FColMax[K] = std::max(FColMin[K], FColFixed[K]);
  }
  const int64_t Around = AroundColumns();
  FMin = Clamp32(std::accumulate(FColMin.begin(), FColMin.end(), int64_t(0)) + Around);
  FMax = Clamp32(std::accumulate(FColMax.begin(), FColMax.end(), int64_t(0)) + Around);
  if (!AsPercent && WidthAttr > 0) FMin = FMax = std::max(FMin, WidthAttr);
}

void THtTable::MinMaxWidth(TCanvas& Canvas, int32_t& Min, int32_t& Max) {
  Measure(Canvas);
  Min = FMin;
  Max = AsPercent ? std::max(FMin, FMax) : FMax;
}

int32_t THtTable::WidthFor(TCanvas& Canvas, int32_t AWidth) {
  Measure(Canvas);
  int32_t Target;
  if (WidthAttr > 0)
    Target = AsPercent ? int32_t(int64_t(std::max(AWidth, 0)) * WidthAttr / 100) : WidthAttr;
  else
    Target = std::min(FMax, AWidth);
  return std::max(Target, FMin);
}

std::vector<int32_t> THtTable::FindColumnWidths(TCanvas& Canvas, int32_t TableW) {
  Measure(Canvas);
  const size_t N = size_t(NumCols);
  const int32_t Around = Clamp32(AroundColumns());
  const int32_t Target = std::max(TableW, FMin);
  int64_t Room = int64_t(Target) - Around;
  std::vector<int32_t> W(FColMin);
  int64_t Used = std::accumulate(W.begin(), W.end(), int64_t(0));
  // 1. Percent columns up to their share, fixed columns up to their width.
  for (size_t K = 0; K < N && Used < Room; ++K) {
    int64_t Want = FColPct[K] > 0 ? Room * FColPct[K] / 100 : FColFixed[K];
    if (Want > W[K]) {
      int64_t Add = std::min(Want - W[K], Room - Used);
      W[K] = Clamp32(W[K] + Add);
      Used += Add;
    }
  }
  // 2. Automatic columns toward their maximum, in proportion to what each lacks.
  auto IsAuto = [&](size_t K) { return FColPct[K] == 0 && FColFixed[K] == 0; };
  int64_t Lack = 0;
  for (size_t K = 0; K < N; ++K)
    if (IsAuto(K)) Lack += std::max(0, FColMax[K] - W[K]);
  if (Lack > 0 && Used < Room) {
    int64_t Share = std::min(Lack, Room - Used), Given = 0;
    for (size_t K = 0; K < N; ++K)
      if (IsAuto(K)) {
        int64_t Part = Share * std::max(0, FColMax[K] - W[K]) / Lack;
        W[K] = Clamp32(W[K] + Part);
        Given += Part;
      }
    Used += Given;
  }
  // 3. What is left goes to the automatic columns (all columns when there are none), in
  // proportion to their widths.
  if (Used < Room && N > 0) {
    int64_t Left = Room - Used, Weight = 0;
    bool AnyAuto = false;
    for (size_t K = 0; K < N; ++K) AnyAuto = AnyAuto || IsAuto(K);
    for (size_t K = 0; K < N; ++K)
      if (!AnyAuto || IsAuto(K)) Weight += std::max(W[K], 1);
    int64_t Given = 0;
    size_t LastK = 0;
    for (size_t K = 0; K < N; ++K)
      if (!AnyAuto || IsAuto(K)) {
        int64_t Part = Weight > 0 ? Left * std::max(W[K], 1) / Weight : 0;
        W[K] = Clamp32(W[K] + Part);
        Given += Part;
        LastK = K;
      }
    W[LastK] = Clamp32(W[LastK] + (Left - Given));
  }
  return W;
}

const TCellObj* THtTable::CellAt(int32_t X, int32_t Y) const {
  for (const auto& Row : Rows)
    for (const auto& C : Row->Cells) {
      const int32_t L = FLayoutX + C->X, T = YDraw + C->Y;
      if (X >= L && X < L + C->Wd && Y >= T && Y < T + C->Ht) return C.get();
    }
  return nullptr;
}

int32_t THtTable::DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                            int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                            int32_t& MaxWidth, int32_t& Curs) {
  YDraw = DrawTop = ContentTop = Y;
  StartCurs = Curs;
  FLayoutX = X;
  ColWidths = FindColumnWidths(Canvas, AWidth);
  const size_t N = ColWidths.size();
  ColX.assign(N + 1, 0);
  // Collapsed borders (spacing -1) overlap neighbouring cells, not the table's edge.
  const int32_t Edge = std::max(CellSpacing, 0);
  int64_t Acc = Border + Edge;
  for (size_t K = 0; K < N; ++K) {
    ColX[K] = Clamp32(Acc);
    Acc += int64_t(ColWidths[K]) + CellSpacing;
  }
  ColX[N] = Clamp32(Acc);
  TableWidth = Clamp32(Acc - CellSpacing + Edge + Border);
  auto CellWidth = [&](const TCellObj& C) {
    int64_t W = int64_t(ColX[size_t(C.Col + C.ColSpan - 1)]) +
                ColWidths[size_t(C.Col + C.ColSpan - 1)] - ColX[size_t(C.Col)];
    return Clamp32(W);
  };
  // Each cell is laid out once at its width, where its row would start; rows take the
  // height of their tallest cell (a cell spanning rows widens the last of them), then a
  // cell whose place moved (vertical alignment, rows made taller) is laid out again at
  // its place, with the same text positions. Laying every cell out twice doubled the work
  // at every level of nested tables.
  auto LayoutCell = [&](TCellObj& C, int32_t CY, int32_t& At) {
    const int32_t PL = C.Pad[3] + C.Brd[3], PR = C.Pad[1] + C.Brd[1];
    C.IMgr.Clear();
    C.IMgr.Reset(X + C.X + PL, X + C.X + C.Wd - PR);
    C.IMgr.Width = std::max(0, C.Wd - PL - PR);
    C.IMgr.SetLeftIndent(X + C.X + PL, CY);
    C.IMgr.SetRightIndent(X + C.X + C.Wd - PR, CY);
    C.Cell->IMgr = &C.IMgr;
    int32_t SW = 0;
    int32_t H = C.Cell->DoLogicX(Canvas, X + C.X + PL, CY, XRef, YRef, std::max(0, C.Wd - PL - PR),
                                 AHeight, BlHt, SW, At);
    H = std::max(H, C.Cell->tcDrawBot - CY);
    return std::max(H, 0);
  };
  const int32_t NRows = int32_t(Rows.size());
  // The table's HEIGHT (pixels, or a percentage of the room it is given) is spread over
  // the rows below; a row's percentage HEIGHT is of it.
  const int32_t TableH =
      HeightAttr > 0 ? HeightAttr
      : HeightPercent > 0 && AHeight > 0 ? int32_t(int64_t(AHeight) * HeightPercent / 100)
                                         : 0;
  std::vector<int32_t> RowH(size_t(NRows), 0);
  std::vector<bool> HasOwnH(size_t(NRows), false);
  for (int32_t R = 0; R < NRows; ++R) {
    const TCellList& Row = *Rows[size_t(R)];
    int32_t OwnH = Row.SpecRowHeight;
    if (OwnH <= 0 && Row.SpecRowHeightPercent > 0 && TableH > 0)
      OwnH = int32_t(int64_t(TableH) * Row.SpecRowHeightPercent / 100);
    RowH[size_t(R)] = std::max(OwnH, 0);
    HasOwnH[size_t(R)] = OwnH > 0;
  }
  // Where each cell's content was laid out first, and its first text position.
  std::vector<int32_t> FirstY, FirstCurs;
  FirstY.reserve(size_t(CellCount()));
  FirstCurs.reserve(size_t(CellCount()));
  int64_t EstTop = Border + std::max(CellSpacing, 0);
  for (int32_t R = 0; R < NRows; ++R) {
    const int32_t RowTop = Clamp32(EstTop);
    for (auto& CP : Rows[size_t(R)]->Cells) {
      TCellObj& C = *CP;
      C.X = ColX[size_t(C.Col)];
      C.Wd = CellWidth(C);
      const int32_t CY = Clamp32(int64_t(Y) + RowTop + C.Pad[0] + C.Brd[0]);
      FirstY.push_back(CY);
      FirstCurs.push_back(Curs);
      C.ContentHt = LayoutCell(C, CY, Curs);
      // A percentage HEIGHT is of the table's height; without one it gives nothing.
      const int32_t OwnH = C.HeightAttr > 0      ? C.HeightAttr
                           : C.HeightPercent > 0 ? int32_t(int64_t(TableH) * C.HeightPercent / 100)
                                                 : 0;
      C.Ht = std::max(C.ContentHt + C.VrSpace(), OwnH);
      if (OwnH > 0) HasOwnH[size_t(C.Row)] = true;
      if (C.RowSpan == 1) RowH[size_t(C.Row)] = std::max(RowH[size_t(C.Row)], C.Ht);
    }
    EstTop += int64_t(RowH[size_t(R)]) + CellSpacing;
  }
  const int32_t EndCurs = Curs;
  // A cell spanning rows that are not tall enough for it gives each of them an equal part
  // of what is missing, the last row the remainder.
  for (auto& R : Rows)
    for (auto& CP : R->Cells) {
      TCellObj& C = *CP;
      if (C.RowSpan == 1) continue;
      int64_t Have = int64_t(CellSpacing) * (C.RowSpan - 1);
      for (int32_t J = C.Row; J < C.Row + C.RowSpan; ++J) Have += RowH[size_t(J)];
      if (Have >= C.Ht) continue;
      const int64_t Short = C.Ht - Have, Each = Short / C.RowSpan;
      for (int32_t J = C.Row; J < C.Row + C.RowSpan; ++J) RowH[size_t(J)] = Clamp32(RowH[size_t(J)] + Each);
      RowH[size_t(C.Row + C.RowSpan - 1)] =
          Clamp32(RowH[size_t(C.Row + C.RowSpan - 1)] + Short - Each * C.RowSpan);
    }
  if (TableH > 0 && NRows > 0) {
    const int32_t EdgeY = std::max(CellSpacing, 0);
    int64_t Total = 2 * (int64_t(Border) + EdgeY) + int64_t(CellSpacing) * (NRows - 1);
    for (int32_t H : RowH) Total += H;
    if (Total < TableH) {
      // The rows without a height of their own share the extra height equally; when every
      // row has one, all rows share it in proportion to their heights.
      const int64_t Extra = TableH - Total;
      int64_t Free = 0, Weight = 0;
      for (int32_t R = 0; R < NRows; ++R) {
        if (!HasOwnH[size_t(R)]) ++Free;
        Weight += RowH[size_t(R)];
      }
      int64_t Given = 0;
      int32_t Last = NRows - 1;
      for (int32_t R = 0; R < NRows; ++R) {
        int64_t Part = 0;
        if (Free > 0) {
          if (HasOwnH[size_t(R)]) continue;
          Part = Extra / Free;
        } else {
          Part = Weight > 0 ? Extra * RowH[size_t(R)] / Weight : Extra / NRows;
        }
        RowH[size_t(R)] = Clamp32(RowH[size_t(R)] + Part);
        Given += Part;
        Last = R;
      }
      RowH[size_t(Last)] = Clamp32(RowH[size_t(Last)] + Extra - Given);
    }
  }
  int64_t RY = Border + std::max(CellSpacing, 0);
  for (int32_t R = 0; R < NRows; ++R) {
    Rows[size_t(R)]->Top = Clamp32(RY);
    Rows[size_t(R)]->Height = RowH[size_t(R)];
    RY += int64_t(RowH[size_t(R)]) + CellSpacing;
  }
  TableHeight = Clamp32(RY - CellSpacing + std::max(CellSpacing, 0) + Border);
  FReach.assign(size_t(NRows), 0);
  size_t K = 0;
  int32_t Reach = 0;
  for (int32_t R = 0; R < NRows; ++R) {
    for (auto& CP : Rows[size_t(R)]->Cells) {
      TCellObj& C = *CP;
      C.Y = Rows[size_t(C.Row)]->Top;
      const TCellList& Last = *Rows[size_t(C.Row + C.RowSpan - 1)];
      C.Ht = Last.Top + Last.Height - C.Y;
      int32_t Room = C.Ht - C.VrSpace() - C.ContentHt;
      C.YOffset = C.VAlign == ATop || Room <= 0 ? 0 : C.VAlign == ABottom ? Room : Room / 2;
      const int32_t CY = Clamp32(int64_t(Y) + C.Y + C.Pad[0] + C.Brd[0] + C.YOffset);
      if (CY != FirstY[K]) {
        int32_t At = FirstCurs[K];
        LayoutCell(C, CY, At);
      }
      ++K;
      Reach = std::max(Reach, Clamp32(int64_t(C.Y) + C.Ht));
    }
    FReach[size_t(R)] = std::max(Reach, Rows[size_t(R)]->Top + Rows[size_t(R)]->Height);
    Reach = FReach[size_t(R)];
  }
  Curs = EndCurs;
  SectionHeight = DrawHeight = TableHeight;
  ContentBot = DrawBot = Y + TableHeight;
  MaxWidth = TableWidth;
  Len = Curs - StartCurs;
  (void)IMgr;
  return TableHeight;
}

int32_t THtTable::HeadRowCount() const {
  if (FHeadRows < 0) {
    // Counted once: the rows do not change after parsing.
    int32_t H = 0;
    while (size_t(H) < Rows.size() && Rows[size_t(H)]->RowType == rtHead) ++H;
    FHeadRows = size_t(H) < Rows.size() ? H : 0;
  }
  return FHeadRows;
}

int32_t THtTable::HeadPartHeight() const {
  const int32_t H = HeadRowCount();
  if (H == 0) return 0;
  const TCellList& Last = *Rows[size_t(H - 1)];
  return Last.Top + Last.Height + (CellSpacing + 1) / 2;
}

int32_t THtTable::FootRowCount() const {
  if (FFootRows < 0) {
    // Counted once: the rows do not change after parsing. Foot rows count only when a
    // body row comes before them.
    const int32_t N = int32_t(Rows.size());
    int32_t F = 0;
    while (F < N && Rows[size_t(N - 1 - F)]->RowType == rtFoot) ++F;
    bool Body = false;
    for (int32_t R = 0; R < N - F && !Body; ++R) Body = Rows[size_t(R)]->RowType == rtBody;
    FFootRows = Body ? F : 0;
  }
  return FFootRows;
}

int32_t THtTable::FootPartHeight() const {
  const int32_t F = FootRowCount();
  if (F == 0) return 0;
  return TableHeight - Rows[Rows.size() - size_t(F)]->Top + CellSpacing;
}

bool THtTable::BodyContinuesPast(int32_t PageEnd) const {
  const int32_t H = HeadRowCount();
  if (H == 0) return false;
  const TCellList& First = *Rows[size_t(H)];
  const TCellList& Last = *Rows.back();
  return PageEnd > YDraw + First.Top && PageEnd < YDraw + Last.Top + Last.Height;
}

void THtTable::DrawFrame(TCanvas& Canvas, const TRect& R, int32_t W, bool Raised, bool TopEdge,
                         bool BottomEdge) const {
  const TColor Light = BorderColorLight != NoColor ? BorderColorLight
                       : BorderColor != NoColor    ? BorderColor
                                                   : TColor(0xC0C0C0);
  const TColor Dark = BorderColorDark != NoColor ? BorderColorDark
                      : BorderColor != NoColor   ? BorderColor
                                                 : TColor(0x808080);
  const TColor UpperLeft = Raised ? Light : Dark, LowerRight = Raised ? Dark : Light;
  if (TopEdge) Canvas.FillColorRect(TRect{R.Left, R.Top, R.Right, R.Top + W}, UpperLeft);
  Canvas.FillColorRect(TRect{R.Left, R.Top, R.Left + W, R.Bottom}, UpperLeft);
  if (BottomEdge) Canvas.FillColorRect(TRect{R.Left, R.Bottom - W, R.Right, R.Bottom}, LowerRight);
  Canvas.FillColorRect(TRect{R.Right - W, R.Top, R.Right, R.Bottom}, LowerRight);
}

void THtTable::DrawRow(TCanvas& Canvas, const TRect& ARect, TCellList& Row, int32_t X, int32_t Top,
                       int32_t XRef, int32_t YRef) {
  TSectionList& SL = *ParentSectionList;
  const bool Out = !SL.NoOutput && (!SL.Printing || SL.PrintTableBackground);
  // In paged output only what lies inside the page is drawn, so that nothing of the
  // page before (or of a repeated head) is written twice.
  const int32_t Slack = SL.Printing ? 0 : 40;
  for (auto& CP : Row.Cells) {
    TCellObj& C = *CP;
    int32_t L = X + C.X, T = Top + C.Y;
    if (T > ARect.Bottom + Slack || T + C.Ht <= ARect.Top - Slack) continue;
    TColor BG = C.BkColor != NoColor ? C.BkColor : Row.BkColor;
    if (Out && BG != NoColor) Canvas.FillColorRect(TRect{L, T, L + C.Wd, T + C.Ht}, BG);
    // The table's picture shows under cells that have no background of their own.
    // The cell's own picture, else its row's, else (under a cell without a colour) the
    // table's.
    const std::string& Url = !C.BackgroundURL.empty()   ? C.BackgroundURL
                             : !Row.BackgroundURL.empty() ? Row.BackgroundURL
                             : C.BkColor == NoColor       ? BackgroundURL
                                                          : C.BackgroundURL;
    if (Out && !Url.empty())
      if (auto Pic = SL.Picture(Url)) {
        // The cell's or row's picture starts where its background-position puts it in the
        // cell's box and repeats as its background-repeat says; the table's tiles from the
        // cell's corner.
        const TRect Box{L, T, L + C.Wd, T + C.Ht};
        const PtPositionRec* P = !C.BackgroundURL.empty()     ? &C.BgPos
                                 : !Row.BackgroundURL.empty() ? &Row.BgPos
                                                              : nullptr;
        if (!P) {
          BuildTiledBackground(Canvas, *Pic, Box, L, T, true, true, !SL.Printing);
        } else {
          const int32_t PW = Pic->Bitmap->GetWidth(), PH = Pic->Bitmap->GetHeight();
          BuildTiledBackground(Canvas, *Pic, Box, L + BackgroundStart(P->X, C.Wd, PW),
                               T + BackgroundStart(P->Y, C.Ht, PH), P->X.RepeatD, P->Y.RepeatD, !SL.Printing);
        }
      }
    const TRect Box{L, T, L + C.Wd, T + C.Ht};
    const int32_t PL = C.Pad[3] + C.Brd[3], PR = C.Pad[1] + C.Brd[1];
    C.IMgr.Reset(L + PL, L + C.Wd - PR);
    C.IMgr.ClipWidth = std::max(0, C.Wd - PL - PR);
    C.Cell->IMgr = &C.IMgr;
    // The content stays inside the cell's box.
    Canvas.SaveDC();
    Canvas.IntersectClipRect(Box.Left, Box.Top, Box.Right, Box.Bottom);
    C.Cell->Draw(Canvas, ARect, C.Wd - PL - PR, L + PL,
                 Top + SL.YOff + C.Y + C.Pad[0] + C.Brd[0] + C.YOffset, XRef, YRef);
    Canvas.RestoreDC(-1);
    if (SL.NoOutput) continue;
    // A cell with its own link reports the part of its box on the page, so that the page's
    // writer can make that area a link.
    if (SL.LinkDrawnEvent && !C.Url.empty()) {
      const TRect R{std::max(Box.Left, ARect.Left), std::max(Box.Top, ARect.Top), std::min(Box.Right, ARect.Right),
                    std::min(Box.Bottom, ARect.Bottom)};
      if (R.Left < R.Right && R.Top < R.Bottom) SL.LinkDrawnEvent(SL.LinkPage, R, C.Target, C.Url);
    }
    if (C.BorderStyle != bssNone) {
      const TRect Inner{Box.Left + C.Brd[3], Box.Top + C.Brd[0], Box.Right - C.Brd[1],
                        Box.Bottom - C.Brd[2]};
      PaintBorderBand(Canvas, Box, Inner, C.BrdStyle, C.BrdColor);
    } else if (Border > 0 && HasContent(*C.Cell)) {
      // An empty cell of a bordered table shows no frame.
      DrawFrame(Canvas, Box, 1, false);
    }
  }
}

int32_t THtTable::Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager&, int32_t X,
                        int32_t XRef, int32_t YRef) {
  TSectionList& SL = *ParentSectionList;
  const int32_t YO = SL.YOff;
  const int32_t Result = YDraw + SectionHeight;
  const int32_t Top = YDraw - YO;
  FDrawX = X;
  if (Top > ARect.Bottom + 40 || Top + TableHeight < ARect.Top - 40) return Result;
  struct NestGuard {
    int32_t& Level;
    explicit NestGuard(int32_t& L) : Level(L) { ++Level; }
    ~NestGuard() { --Level; }
  } Nest(SL.TableNestLevel);
  const bool Outermost = SL.TableNestLevel == 1;
  // In paged output a row that would cross the page end starts the next page (unless it
  // is taller than a page, in which case its lines break it).
  int32_t DrawRows = int32_t(Rows.size());
  if (SL.Printing) {
    const int32_t PageH = ARect.Bottom - ARect.Top;
    // A table that goes on past this page and has foot rows (not taller than half a page)
    // ends its part here early enough for the foot to be drawn below it.
    const int32_t F = Outermost && !SL.BreakRulesOff ? FootRowCount() : 0;
    const int32_t FootH = F > 0 ? FootPartHeight() : 0;
    const int32_t FirstFoot = int32_t(Rows.size()) - F;
    const bool FootRepeats = F > 0 && FootH <= PageH / 2 && YDraw + TableHeight > SL.PageBottom;
    const int32_t Limit = FootRepeats ? SL.PageBottom - FootH : SL.PageBottom;
    const int32_t PageTop = YO + ARect.Top;
    for (int32_t R = FirstRowReaching(PageTop); R < int32_t(Rows.size()); ++R) {
      const TCellList& Row = *Rows[size_t(R)];
      int32_t RT = YDraw + Row.Top, RB = RT + Row.Height;
      // The page-break properties of the row and its cells. A cut above the row lies in
      // the spacing above it; a row that is the first thing on its page (its cut at the
      // page's top, or nothing drawn on the page before the table and none of the table's
      // earlier rows on it) already starts a page.
      const int32_t Cut = RT - std::max(CellSpacing, 0);
      const bool NotFirst =
          Cut > PageTop && (!SL.FirstPageItem || (R > 0 && YDraw + Rows[size_t(R - 1)]->Top >= PageTop));
      if (!SL.BreakRulesOff && NotFirst) {
        if (Row.BreakBefore) {
          SL.PageBottom = std::min(SL.PageBottom, Cut);
          DrawRows = R;
          break;
        }
        // page-break-inside: avoid keeps the row together with the rows its cells span
        // down into, unless that is taller than a page.
        const int32_t SpanH = Row.KeepIntact ? RowSpanHeight(R) : 0;
        if (SpanH > Row.Height && RT + SpanH > Limit && SpanH < PageH) {
          SL.PageBottom = std::min(SL.PageBottom, Cut);
          DrawRows = R;
          break;
        }
      }
      if (RB > Limit && RT > PageTop && Row.Height < PageH && !SL.BreakRulesOff) {
        SL.PageBottom = std::min(SL.PageBottom, RT - CellSpacing);
        DrawRows = R;
        break;
      }
      // page-break-after: the page ends below the row (in the spacing under it) when the
      // row ends on this page.
      if (Row.BreakAfter && !SL.BreakRulesOff && RB > PageTop && R + 1 < int32_t(Rows.size())) {
        const int32_t After = RB + std::max(CellSpacing, 0) / 2;
        if (After < SL.PageBottom) {
          SL.PageBottom = After;
          DrawRows = R + 1;
          break;
        }
      }
    }
    // A table with a head that starts low on a page, where the head and the first body
    // row do not fit, starts on the next page rather than leave its head alone here.
    const int32_t H = Outermost ? HeadRowCount() : 0;
    if (H > 0 && DrawRows <= H && YDraw > YO + ARect.Top && !SL.BreakRulesOff) {
      const TCellList& First = *Rows[size_t(H)];
      if (First.Top + First.Height < PageH) {
        SL.PageBottom = std::min(SL.PageBottom, YDraw);
        DrawRows = 0;
      }
    }
    if (H > 0 && DrawRows > H && YDraw + TableHeight > SL.PageBottom) SL.HeadTableCut = this;
    if (FootRepeats && DrawRows > H && DrawRows < FirstFoot) {
      SL.FootTableCut = this;
      SL.FootCutY = SL.PageBottom;
    }
  }
  const bool Out = !SL.NoOutput && (!SL.Printing || SL.PrintTableBackground);
  if (DrawRows == 0 && SL.Printing) return Result;
  const int32_t TL = X, TT = Top, TR = X + TableWidth, TB = Top + TableHeight;
  if (Out && BkColor != NoColor) Canvas.FillColorRect(TRect{TL, TT, TR, TB}, BkColor);
  if (!SL.NoOutput && Border > 0) DrawFrame(Canvas, TRect{TL, TT, TR, TB}, Border, true);
  // Rows that end above the page (with their cells spanning down) draw nothing on it.
  const int32_t Slack = SL.Printing ? 0 : 40;
  for (int32_t R = FirstRowReaching(YO + ARect.Top - Slack); R < DrawRows; ++R) {
    TCellList& Row = *Rows[size_t(R)];
    if (YDraw + Row.Top - YO > ARect.Bottom + 40) break;
    DrawRow(Canvas, ARect, Row, X, Top, XRef, YRef);
  }
  (void)FLayoutX;
  return Result;
}

int32_t THtTable::FirstRowReaching(int32_t PageTop) const {
  if (FReach.size() != Rows.size()) return 0;
  const int64_t Above = int64_t(PageTop) - YDraw;
  return int32_t(std::partition_point(FReach.begin(), FReach.end(),
                                      [&](int32_t B) { return B <= Above; }) -
                 FReach.begin());
}

int32_t THtTable::RowSpanHeight(int32_t R) const {
  const TCellList& Row = *Rows[size_t(R)];
  int32_t H = Row.Height;
  for (const auto& C : Row.Cells)
    if (C->Row == R) H = std::max(H, C->Y + C->Ht - Row.Top);
  return H;
}

void THtTable::DrawStrip(TCanvas& Canvas, const TRect& ARect, int32_t First, int32_t End,
                         int32_t StripTop, int32_t StripBottom, int32_t PageY, int32_t XRef,
                         int32_t YRef) {
  TSectionList& SL = *ParentSectionList;
  const int32_t Bottom = PageY + (StripBottom - StripTop);
  const int32_t X = FDrawX, TR = X + TableWidth;
  const bool Out = !SL.NoOutput && SL.PrintTableBackground;
  if (Out && BkColor != NoColor) Canvas.FillColorRect(TRect{X, PageY, TR, Bottom}, BkColor);
  if (!SL.NoOutput && Border > 0)
    DrawFrame(Canvas, TRect{X, PageY, TR, Bottom}, Border, true, StripTop == 0,
              StripBottom >= TableHeight);
  // The cells place themselves from the document's y offset: move it so that the strip's
  // top falls at PageY for the duration.
  const int32_t Top = PageY - StripTop;  // window y of the table's top
  const int32_t SavedYOff = SL.YOff, SavedBottom = SL.PageBottom;
  const bool SavedShortened = SL.PageShortened;
  SL.YOff = YDraw - Top;
  SL.PageBottom = SL.YOff + Bottom;
  ++SL.TableNestLevel;
  const TRect Strip{ARect.Left, PageY, ARect.Right, Bottom};
  for (int32_t R = First; R < End; ++R)
    DrawRow(Canvas, Strip, *Rows[size_t(R)], X, Top, XRef, YRef);
  --SL.TableNestLevel;
  SL.YOff = SavedYOff;
  SL.PageBottom = SavedBottom;
  SL.PageShortened = SavedShortened;
}

void THtTable::DrawHead(TCanvas& Canvas, const TRect& ARect, int32_t PageY, int32_t XRef,
                        int32_t YRef) {
  const int32_t H = HeadRowCount();
  if (H > 0) DrawStrip(Canvas, ARect, 0, H, 0, HeadPartHeight(), PageY, XRef, YRef);
}

void THtTable::DrawFoot(TCanvas& Canvas, const TRect& ARect, int32_t PageY, int32_t XRef,
                        int32_t YRef) {
  const int32_t F = FootRowCount();
  if (F == 0) return;
  const int32_t N = int32_t(Rows.size());
  DrawStrip(Canvas, ARect, N - F, N, TableHeight - FootPartHeight(), TableHeight, PageY, XRef,
            YRef);
}

// ---- TTableBlock ----

TTableBlock::TTableBlock(TSectionList* Master, const TProperties& Prop, TCellBasic* AnOwnerCell,
                         THtTable* ATable, const TAttributeList* TableAttr)
    : TBlock(Master, Prop, AnOwnerCell, TableAttr), Table(ATable) {
  Justify = NoJustify;
  if (ATable->Align == jCentered)
    Justify = jCentered;
  else if (ATable->Align == jRight && FloatLR == ANone)
    FloatLR = ARight;
  else if (ATable->Align == jLeft && FloatLR == ANone)
    FloatLR = ALeft;
  if (FloatLR != ANone && ZIndex == 0) ZIndex = 1;
  // The table paints its own background.
  MargArrayO[MA(BackgroundColor)] = int32_t(NoColor);
  // A style width belongs to the table.
  MargArrayO[MA(Width)] = UnsetInt;
}

TTableBlock::TTableBlock(const TTableBlock& T, TSectionList* AMasterList) : TBlock(T, AMasterList) {
  Table = MyCell->Items.empty() ? nullptr : dynamic_cast<THtTable*>(MyCell->Items.front().get());
}

std::unique_ptr<TSectionBase> TTableBlock::CreateCopy(TSectionList* AMasterList) const {
  return std::make_unique<TTableBlock>(*this, AMasterList);
}

void TTableBlock::MinMaxWidth(TCanvas& Canvas, int32_t& Min, int32_t& Max) {
  TBlock::MinMaxWidth(Canvas, Min, Max);
}

int32_t TTableBlock::FindWidth(TCanvas& Canvas, int32_t AWidth, int32_t, int) {
  int32_t& ML = M(MarginLeft);
  int32_t& MR = M(MarginRight);
  bool AutoL = ML == AutoMargin, AutoR = MR == AutoMargin;
  if (AutoL) ML = 0;
  if (AutoR) MR = 0;
  const int32_t BP = M(PaddingLeft) + M(PaddingRight) + M(BorderLeftWidth) + M(BorderRightWidth);
  if (!Table) return std::max(0, AWidth - ML - MR - BP);
  int32_t Room = AWidth - ML - MR - BP;
  int32_t W = Table->WidthFor(Canvas, Room);
  int32_t Left = AWidth - W - BP - ML - MR;
  if (Left > 0 && FloatLR == ANone) {
    if (Justify == jCentered || (AutoL && AutoR))
      ML += Left / 2;
    else if (Justify == jRight || (AutoL && !AutoR))
      ML += Left;
  }
  M(Width) = W;
  return W;
}

void THtTable::GetText(std::u16string& Out) const {
  for (const auto& R : Rows)
    for (const auto& C : R->Cells) C->Cell->GetText(Out);
}

}  // namespace vellumo::html
