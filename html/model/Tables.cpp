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
  if (!Attr) return;
  for (const TAttribute& A : Attr->Items) {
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
        HeightAttr = std::clamp(A.Value, 0, 100000);
        break;
      case BGColorSy: {
        TColor C;
        if (BkColor == NoColor && ParseColor(A.Utf8(), false, C)) BkColor = C;
        break;
      }
      case NoWrapSy:
        NoWrap = true;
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
      VAlign(T.VAlign),
      BkColor(T.BkColor),
      BackgroundURL(T.BackgroundURL),
      NoWrap(T.NoWrap) {}

// ---- TCellList ----

TCellList::TCellList(const TAttributeList* Attr, const TProperties& Prop) {
  BkColor = BackgroundOf(Prop);
  if (Attr)
    if (const TAttribute* A = Attr->Find(BGColorSy)) {
      TColor C;
      if (BkColor == NoColor && ParseColor(A->Utf8(), false, C)) BkColor = C;
    }
}

TCellList::TCellList(const TCellList& T, TSectionList* AMasterList)
    : BkColor(T.BkColor), RowType(T.RowType) {
  Cells.reserve(T.Cells.size());
  for (const auto& C : T.Cells) Cells.push_back(std::make_unique<TCellObj>(*C, AMasterList));
}

// ---- THtTable ----

THtTable::THtTable(TSectionList* Master, const TAttributeList& Attr, const TProperties& Prop)
    : TSectionBase(Master) {
  BkColor = BackgroundOf(Prop);
  for (const TAttribute& A : Attr.Items) {
    switch (A.Which) {
      case BorderSy:
        Border = std::clamp(A.Name.empty() ? 1 : A.Value, 0, 100);
        break;
      case CellPaddingSy:
        CellPadding = std::clamp(A.Value, 0, 200);
        break;
      case CellSpacingSy:
        CellSpacing = std::clamp(A.Value, 0, 200);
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
      case WidthSy:
        ReadWidth(A, WidthAttr, AsPercent);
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
      Align(T.Align),
      BackgroundURL(T.BackgroundURL) {
  ParentSectionList = AMasterList;
  MyBlock = nullptr;
  Rows.reserve(T.Rows.size());
  for (const auto& R : T.Rows) Rows.push_back(std::make_unique<TCellList>(*R, AMasterList));
}

std::unique_ptr<TSectionBase> THtTable::CreateCopy(TSectionList* AMasterList) const {
  return std::make_unique<THtTable>(*this, AMasterList);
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
  const int32_t Extra = 2 * (CellPadding + Frame());
  std::vector<TCellObj*> Spanning;
  for (auto& R : Rows)
    for (auto& CP : R->Cells) {
      TCellObj& C = *CP;
      int32_t Mn = 0, Mx = 0;
      C.Cell->MinMaxWidth(Canvas, Mn, Mx);
      if (C.NoWrap) Mn = Mx;
      C.MinW = Mn + Extra;
      C.MaxW = std::max(Mx, Mn) + Extra;
      // A fixed width is what the cell's columns need at least.
      if (!C.AsPercent && C.WidthAttr > 0) C.MinW = C.MaxW = std::max(C.MinW, C.WidthAttr);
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
  const int64_t Around = int64_t(CellSpacing) * (int64_t(N) + 1) + 2 * int64_t(Border);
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
  const int32_t Around = Clamp32(int64_t(CellSpacing) * (int64_t(N) + 1) + 2 * int64_t(Border));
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

int32_t THtTable::DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                            int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                            int32_t& MaxWidth, int32_t& Curs) {
  YDraw = DrawTop = ContentTop = Y;
  StartCurs = Curs;
  FLayoutX = X;
  ColWidths = FindColumnWidths(Canvas, AWidth);
  const size_t N = ColWidths.size();
  ColX.assign(N + 1, 0);
  int64_t Acc = Border + CellSpacing;
  for (size_t K = 0; K < N; ++K) {
    ColX[K] = Clamp32(Acc);
    Acc += int64_t(ColWidths[K]) + CellSpacing;
  }
  ColX[N] = Clamp32(Acc);
  TableWidth = Clamp32(Acc - CellSpacing + CellSpacing + Border);
  const int32_t Pad = CellPadding + Frame();
  auto CellWidth = [&](const TCellObj& C) {
    int64_t W = int64_t(ColX[size_t(C.Col + C.ColSpan - 1)]) +
                ColWidths[size_t(C.Col + C.ColSpan - 1)] - ColX[size_t(C.Col)];
    return Clamp32(W);
  };
  // Each cell is laid out once at its width; rows take the height of their tallest cell
  // (a cell spanning rows widens the last of them), then cells are moved down within
  // their rows by their vertical alignment (their content is laid out again there).
  auto LayoutCell = [&](TCellObj& C, int32_t CY) {
    C.IMgr.Clear();
    C.IMgr.Reset(X + C.X + Pad, X + C.X + C.Wd - Pad);
    C.IMgr.Width = std::max(0, C.Wd - 2 * Pad);
    C.IMgr.SetLeftIndent(X + C.X + Pad, CY);
    C.IMgr.SetRightIndent(X + C.X + C.Wd - Pad, CY);
    C.Cell->IMgr = &C.IMgr;
    int32_t SW = 0;
    int32_t H = C.Cell->DoLogicX(Canvas, X + C.X + Pad, CY, XRef, YRef, std::max(0, C.Wd - 2 * Pad),
                                 AHeight, BlHt, SW, Curs);
    H = std::max(H, C.Cell->tcDrawBot - CY);
    return std::max(H, 0);
  };
  const int32_t NRows = int32_t(Rows.size());
  std::vector<int32_t> RowH(size_t(NRows), 0);
  for (auto& R : Rows)
    for (auto& CP : R->Cells) {
      TCellObj& C = *CP;
      C.X = ColX[size_t(C.Col)];
      C.Wd = CellWidth(C);
      C.ContentHt = LayoutCell(C, Y);
      C.Ht = std::max(C.ContentHt + 2 * Pad, C.HeightAttr);
      if (C.RowSpan == 1) RowH[size_t(C.Row)] = std::max(RowH[size_t(C.Row)], C.Ht);
    }
  for (auto& R : Rows)
    for (auto& CP : R->Cells) {
      TCellObj& C = *CP;
      if (C.RowSpan == 1) continue;
      int64_t Have = int64_t(CellSpacing) * (C.RowSpan - 1);
      for (int32_t J = C.Row; J < C.Row + C.RowSpan; ++J) Have += RowH[size_t(J)];
      if (Have < C.Ht) RowH[size_t(C.Row + C.RowSpan - 1)] += int32_t(C.Ht - Have);
    }
  int64_t RY = Border + CellSpacing;
  for (int32_t R = 0; R < NRows; ++R) {
    Rows[size_t(R)]->Top = Clamp32(RY);
    Rows[size_t(R)]->Height = RowH[size_t(R)];
    RY += int64_t(RowH[size_t(R)]) + CellSpacing;
  }
  TableHeight = Clamp32(RY + Border);
  for (auto& R : Rows)
    for (auto& CP : R->Cells) {
      TCellObj& C = *CP;
      C.Y = Rows[size_t(C.Row)]->Top;
      const TCellList& Last = *Rows[size_t(C.Row + C.RowSpan - 1)];
      C.Ht = Last.Top + Last.Height - C.Y;
      int32_t Room = C.Ht - 2 * Pad - C.ContentHt;
      C.YOffset = C.VAlign == ATop || Room <= 0 ? 0 : C.VAlign == ABottom ? Room : Room / 2;
      LayoutCell(C, Y + C.Y + Pad + C.YOffset);
    }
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
  const TColor Light = BorderColor != NoColor ? BorderColor : TColor(0xC0C0C0);
  const TColor Dark = BorderColor != NoColor ? BorderColor : TColor(0x808080);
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
  const int32_t Pad = CellPadding + Frame();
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
    const std::string& Url = !C.BackgroundURL.empty() ? C.BackgroundURL
                             : C.BkColor == NoColor   ? BackgroundURL
                                                      : C.BackgroundURL;
    if (Out && !Url.empty())
      if (auto Pic = SL.Picture(Url))
        BuildTiledBackground(Canvas, *Pic, TRect{L, T, L + C.Wd, T + C.Ht}, L, T, true, true);
    if (!SL.NoOutput && Border > 0) DrawFrame(Canvas, TRect{L, T, L + C.Wd, T + C.Ht}, 1, false);
    C.IMgr.Reset(L + Pad, L + C.Wd - Pad);
    C.IMgr.ClipWidth = std::max(0, C.Wd - 2 * Pad);
    C.Cell->IMgr = &C.IMgr;
    C.Cell->Draw(Canvas, ARect, C.Wd - 2 * Pad, L + Pad, Top + SL.YOff + C.Y + Pad + C.YOffset,
                 XRef, YRef);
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
    for (int32_t R = 0; R < int32_t(Rows.size()); ++R) {
      const TCellList& Row = *Rows[size_t(R)];
      int32_t RT = YDraw + Row.Top, RB = RT + Row.Height;
      if (RB > Limit && RT > YO + ARect.Top && Row.Height < PageH && !SL.BreakRulesOff) {
        SL.PageBottom = std::min(SL.PageBottom, RT - CellSpacing);
        DrawRows = R;
        break;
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
  for (int32_t R = 0; R < DrawRows; ++R) {
    TCellList& Row = *Rows[size_t(R)];
    if (YDraw + Row.Top - YO > ARect.Bottom + 40) break;
    DrawRow(Canvas, ARect, Row, X, Top, XRef, YRef);
  }
  (void)FLayoutX;
  return Result;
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
