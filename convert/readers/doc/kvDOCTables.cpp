#include "convert/readers/doc/kvDOCTables.h"

#include "convert/readers/doc/kvDOCSprm.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vellumo::kvconv {

namespace {

int32_t Px(int64_t Twips) { return int32_t(std::nearbyint((long double)(Twips)*96.0L / 1440.0L)); }

// A border of eight bytes (colour, width in eighths of a point, kind, space).
std::unique_ptr<TkvBorder> ReadBrc(TkvBinaryReader& R) {
  auto B = std::make_unique<TkvBorder>();
  B->Color.Red = uint8_t(R.GetDecimalValue(1));
  B->Color.Green = uint8_t(R.GetDecimalValue(1));
  B->Color.Blue = uint8_t(R.GetDecimalValue(1));
  R.Seek(1, 1);
  const uint64_t W = R.GetDecimalValue(1);
  const uint64_t Kind = R.GetDecimalValue(1);
  B->BorderWidth = Kind == 0 || Kind == 0xFF || W == 255 ? 0 : int32_t(std::ceil(double(W) / 8.0));
  B->space = int32_t(R.GetDecimalValue(1) & 0x1F);
  R.Seek(1, 1);
  return B;
}

// The older four-byte border: width, kind, colour index, space.
std::unique_ptr<TkvBorder> ReadBrc80(TkvBinaryReader& R) {
  auto B = std::make_unique<TkvBorder>();
  const uint64_t W = R.GetDecimalValue(1);
  const uint64_t Kind = R.GetDecimalValue(1);
  B->BorderWidth = Kind == 0 || Kind == 0xFF ? 0 : int32_t(std::ceil(double(W) / 8.0));
  B->Color = IcoToRgb(int32_t(R.GetDecimalValue(1)));
  B->space = int32_t(R.GetDecimalValue(1) & 0x1F);
  return B;
}

// A four-byte colour: red, green, blue and a byte that is 0xFF for the automatic colour.
TkvRGBColor ReadColorRef(TkvBinaryReader& R, bool& Auto) {
  TkvRGBColor C;
  C.Red = uint8_t(R.GetDecimalValue(1));
  C.Green = uint8_t(R.GetDecimalValue(1));
  C.Blue = uint8_t(R.GetDecimalValue(1));
  Auto = R.GetDecimalValue(1) == 0xFF;
  return C;
}

TkvTableCellProperties& CellProperties(TkvTableCell& C) {
  if (!C.TableCellProperties) C.TableCellProperties = std::make_unique<TkvTableCellProperties>();
  return *C.TableCellProperties;
}

void SetShading(TkvTableCell& Cell, bool Shaded, const TkvRGBColor& Color) {
  TkvTableCellProperties& P = CellProperties(Cell);
  if (Shaded)
    P.SetFillColor(Color);
  else
    P.ShadeApplied = false;
}

}  // namespace

void ApplyTableSprms(TkvTable& Table, TkvTableRow& Row, const std::vector<TkvPRL>& List,
                     TkvBinaryReader& R, std::vector<std::unique_ptr<TkvBorder>>& Borders,
                     std::vector<int32_t>* Boundaries) {
  static const TkvBorderType Sides[] = {TkvBorderType::Top,     TkvBorderType::Left,
                                        TkvBorderType::Bottom,  TkvBorderType::Right,
                                        TkvBorderType::InsideH, TkvBorderType::InsideV};
  for (const TkvPRL& Prl : List) {
    if (Prl.Sgc != 5) continue;
    try {
      R.Seek(0, Prl.Offset);
      const int64_t Size = Prl.OperandSize;
      switch (Prl.Ispmd) {
        case 3:  // cannot split: follows its operand
          if (Size >= 1) Row.TableRowProperties->CantSplit = R.GetDecimalValue(1) != 0;
          break;
        case 4:
          if (Size >= 1) Row.TableRowProperties->IsHeader = R.GetDecimalValue(1) != 0;
          break;
        case 5:
        case 19: {
          const int64_t Each = Prl.Ispmd == 5 ? 4 : 8;
          if (Size < 6 * Each) break;
          for (TkvBorderType S : Sides) {
            Borders.push_back(Prl.Ispmd == 5 ? ReadBrc80(R) : ReadBrc(R));
            Table.TableProperties->borders[S] = Borders.back().get();
          }
          break;
        }
        case 7: {
          if (Size < 2) break;
          const int32_t H = int16_t(uint16_t(R.GetDecimalValue(2)));
          auto& P = *Row.TableRowProperties;
          P.HeightSpacingRule = H > 0 ? srAtleast : H < 0 ? srExact : srAuto;
          P.Height = H < 0 ? -H : H;
          Row.ActRowHeight = P.Height;
          break;
        }
        case 8: {
          // Cell boundaries: itcMac, then itcMac + 1 positions (checked against the operand).
          if (Size < 1) break;
          const int64_t N = int64_t(R.GetDecimalValue(1));
          if (1 + 2 * (N + 1) > Size) break;
          std::vector<int64_t> X;
          for (int64_t K = 0; K <= N; ++K) X.push_back(int16_t(uint16_t(R.GetDecimalValue(2))));
          if (Boundaries) Boundaries->assign(X.begin(), X.end());
          for (int64_t K = 0; K < N && size_t(K) < Row.Cells.size(); ++K) {
            TkvTableCell& C = *Row.Cells[size_t(K)];
            if (C.Width) continue;
            C.Width = C.ActCellWidth = Px(std::llabs(X[size_t(K + 1)] - X[size_t(K)]));
            if (C.TableCellProperties) C.TableCellProperties->Width = C.Width;
            C.WidthType = wtFixed;
          }
          // The cell descriptors that follow (20 bytes each, as many as the operand holds):
          // bits 5-6 of their first word mark a vertical merge (1 continues the cell above,
          // 3 starts a merge), as sprmTVertMerge does; a later sprmTVertMerge still wins.
          // Bits 7-8 give the cell's vertical alignment (1 centre, 2 bottom), and the four
          // borders follow (top, left, bottom, right, four bytes each): a visible one
          // becomes the cell's border on that side.
          const int64_t Descriptors = std::min<int64_t>(N, (Size - 1 - 2 * (N + 1)) / 20);
          static const TkvBorderType CellSides[] = {TkvBorderType::Top, TkvBorderType::Left,
                                                    TkvBorderType::Bottom, TkvBorderType::Right};
          for (int64_t K = 0; K < Descriptors && size_t(K) < Row.Cells.size(); ++K) {
            R.Seek(0, Prl.Offset + 1 + 2 * (N + 1) + 20 * K);
            const uint64_t Flags = R.GetDecimalValue(2);
            TkvTableCellProperties& P = CellProperties(*Row.Cells[size_t(K)]);
            const uint64_t Vert = (Flags >> 5) & 3;
            if (Vert == 1 || Vert == 3) P.VMergeCells = Vert == 1 ? mcoContinue : mcoRestart;
            const uint64_t Align = (Flags >> 7) & 3;
            if (Align == 1 || Align == 2) P.CellVerticalAlignment = Align == 1 ? vaCenter : vaBottom;
            R.Seek(1, 2);  // the width, given by the boundaries
            for (TkvBorderType Side : CellSides) {
              const int64_t At = R.GetOffset();
              const uint64_t Kind = uint8_t(R.GetBuffer()[size_t(At + 1)]);
              std::unique_ptr<TkvBorder> B = ReadBrc80(R);
              if (Kind != 0 && Kind != 0xFF && B->BorderWidth > 0) P.borders[Side] = std::move(B);
            }
          }
          break;
        }
        case 18:
        case 112: {
          // One shading a cell: foreground and background colours, then the pattern.
          for (int64_t K = 0; K < Size / 10 && size_t(K) < Row.Cells.size(); ++K) {
            R.Seek(0, Prl.Offset + 10 * K);
            bool ForeAuto = false, BackAuto = false;
            const TkvRGBColor Fore = ReadColorRef(R, ForeAuto);
            const TkvRGBColor Back = ReadColorRef(R, BackAuto);
            const uint32_t Ipat = uint32_t(R.GetDecimalValue(2));
            TkvRGBColor Color;
            const bool Shaded = DocShading(Fore, ForeAuto, Back, BackAuto, Ipat, Color);
            SetShading(*Row.Cells[size_t(K)], Shaded, Color);
          }
          break;
        }
        case 9: {
          // The older shading, two bytes a cell: foreground and background colour indexes
          // (five bits each, 0 automatic) and the pattern (six bits).
          for (int64_t K = 0; K < Size / 2 && size_t(K) < Row.Cells.size(); ++K) {
            R.Seek(0, Prl.Offset + 2 * K);
            const uint32_t V = uint32_t(R.GetDecimalValue(2));
            const uint32_t Fore = V & 0x1F, Back = (V >> 5) & 0x1F, Ipat = V >> 10;
            TkvRGBColor Color;
            const bool Shaded = DocShading(IcoToRgb(int32_t(Fore)), Fore == 0,
                                           IcoToRgb(int32_t(Back)), Back == 0, Ipat, Color);
            SetShading(*Row.Cells[size_t(K)], Shaded, Color);
          }
          break;
        }
        case 20: {
          if (Size < 3) break;
          const uint64_t Fts = R.GetDecimalValue(1);
          const int64_t W = int64_t(R.GetDecimalValue(2));
          if (Fts == 1) Table.TableProperties->WidthType = wtAuto;
          if (Fts == 2) Table.TableProperties->WidthType = wtPercent;
          if (Fts == 3) Table.TableProperties->WidthType = wtUnits;
          // Fiftieths of a percent stay a share; twips become pixels.
          if (W) Table.TableProperties->TableWidth = Fts == 2 ? int32_t(W) : Px(W);
          break;
        }
        case 32:
        case 47: {
          // Cell borders: cells itcFirst .. itcLim - 1 of the row, the sides bordersToApply
          // names (1 top, 2 left, 4 bottom, 8 right), one border (the older form of four
          // bytes, or eight).
          const bool Long = Prl.Ispmd == 47;
          if (Size < 3 + (Long ? 8 : 4)) break;
          const uint64_t First = R.GetDecimalValue(1), Lim = R.GetDecimalValue(1),
                         Apply = R.GetDecimalValue(1);
          const std::unique_ptr<TkvBorder> B = Long ? ReadBrc(R) : ReadBrc80(R);
          static const std::pair<uint64_t, TkvBorderType> Bits[] = {{1, TkvBorderType::Top},
                                                                     {2, TkvBorderType::Left},
                                                                     {4, TkvBorderType::Bottom},
                                                                     {8, TkvBorderType::Right}};
          for (uint64_t K = First; K < Lim && K < Row.Cells.size(); ++K) {
            TkvTableCellProperties& P = CellProperties(*Row.Cells[size_t(K)]);
            for (const auto& [Bit, Side] : Bits)
              if (Apply & Bit) P.borders[Side] = B->Clone();
          }
          break;
        }
        case 23:
        case 24:
          // Width before or after the row: the cell boundaries already place the row's
          // first and last cells there, and the table's grid (SetTableGrid) counts the
          // columns it skips.
          break;
        case 35: {
          // One width for cells itcFirst .. itcLim - 1.
          if (Size < 4) break;
          const uint64_t First = R.GetDecimalValue(1), Lim = R.GetDecimalValue(1);
          const int32_t W = Px(int64_t(R.GetDecimalValue(2)));
          for (uint64_t K = First; K < Lim && K < Row.Cells.size(); ++K) {
            TkvTableCell& C = *Row.Cells[size_t(K)];
            C.Width = C.ActCellWidth = W;
            if (!C.TableCellProperties)
              C.TableCellProperties = std::make_unique<TkvTableCellProperties>();
            C.TableCellProperties->Width = W;
          }
          break;
        }
        case 50:
        case 52: {
          // Cell padding: the sides grfbrc names (1 top, 2 left, 4 bottom, 8 right) take the
          // width, in every cell of the row. The sides set by an earlier padding modifier
          // stay, so padding given one side at a time keeps all its sides.
          if (Size < 6) break;
          R.Seek(1, 2);  // itcFirst, itcLim
          const uint64_t Sides = R.GetDecimalValue(1);
          R.Seek(1, 1);  // ftsWidth
          const int32_t W = Px(int64_t(R.GetDecimalValue(2)));
          for (const auto& CellPtr : Row.Cells) {
            TkvTableCell& C = *CellPtr;
            if (!C.TableCellProperties)
              C.TableCellProperties = std::make_unique<TkvTableCellProperties>();
            auto& M = C.TableCellProperties->CellMargins;
            if (!M) M = std::make_unique<TkvMargin>();
            if (Sides & 1) C.CellTopMargin = M->Top = W;
            if (Sides & 2) C.CellLeftMargin = M->Left = W;
            if (Sides & 4) C.CellBottomMargin = M->Bottom = W;
            if (Sides & 8) C.CellRightMargin = M->Right = W;
          }
          break;
        }
        case 53: {
          // Cell width kind and width for cells itcFirst .. itcLim - 1; a width already
          // given by the cell boundaries stays.
          if (Size < 5) break;
          const uint64_t First = R.GetDecimalValue(1), Lim = R.GetDecimalValue(1),
                         Fts = R.GetDecimalValue(1);
          const int32_t W = Px(int64_t(R.GetDecimalValue(2)));
          for (uint64_t K = First; K < Lim && K < Row.Cells.size(); ++K) {
            TkvTableCell& C = *Row.Cells[size_t(K)];
            if (!C.TableCellProperties)
              C.TableCellProperties = std::make_unique<TkvTableCellProperties>();
            auto& P = *C.TableCellProperties;
            if (Fts == 1) P.WidthType = wtAuto;
            if (Fts == 2) P.WidthType = wtPercent;
            if (Fts == 3) P.WidthType = wtFixed;
            if (Fts == 19) P.WidthType = wtUnits;
            C.WidthType = P.WidthType;
            if (C.Width == 0) C.Width = C.ActCellWidth = P.Width = W;
          }
          break;
        }
        case 58:
          if (Size >= 2) Table.TableProperties->StyleID = std::to_string(R.GetDecimalValue(2));
          break;
        case 43: {
          if (Size < 2) break;
          const uint64_t Itc = R.GetDecimalValue(1), V = R.GetDecimalValue(1);
          if (Itc < Row.Cells.size()) {
            auto& P = Row.Cells[size_t(Itc)]->TableCellProperties;
            if (!P) P = std::make_unique<TkvTableCellProperties>();
            P->VMergeCells = V == 1 ? mcoContinue : V == 3 ? mcoRestart : mcoNone;
          }
          break;
        }
        case 44: {
          if (Size < 3) break;
          const uint64_t First = R.GetDecimalValue(1), Lim = R.GetDecimalValue(1),
                         V = R.GetDecimalValue(1);
          for (uint64_t K = First; K < Lim && K < Row.Cells.size(); ++K) {
            auto& P = Row.Cells[size_t(K)]->TableCellProperties;
            if (!P) P = std::make_unique<TkvTableCellProperties>();
            P->CellVerticalAlignment = V == 1 ? vaCenter : V == 2 ? vaBottom : vaTop;
          }
          break;
        }
        default:
          break;
      }
    } catch (const EDOCReaderError&) {
      // A modifier whose operand leaves the stream is skipped.
    }
  }
}

void SetTableGrid(TkvTable& Table, const std::vector<std::vector<int32_t>>& Boundaries) {
  std::set<int32_t> Distinct;  // every boundary of every row
  int32_t FirstLeft = 0;
  bool Any = false, Shifted = false;
  for (const std::vector<int32_t>& B : Boundaries) {
    if (B.size() < 2) continue;
    if (Any && B.front() != FirstLeft) Shifted = true;
    if (!Any) FirstLeft = B.front();
    Any = true;
    Distinct.insert(B.begin(), B.end());
    if (Distinct.size() > kMaxGridColumns + 1) return;
  }
  if (!Shifted) return;
  const std::vector<int32_t> At(Distinct.begin(), Distinct.end());  // ascending
  auto Column = [&At](int32_t V) {
    return int32_t(std::lower_bound(At.begin(), At.end(), V) - At.begin());
  };
  // Columns from the pixel places of their boundaries, so that they add up to the rows.
  std::vector<int32_t> Grid;
  for (size_t K = 0; K + 1 < At.size(); ++K)
    Grid.push_back(std::max(0, Px(int64_t(At[K + 1]) - At[0]) - Px(int64_t(At[K]) - At[0])));
  Table.GridColumnWidths = std::move(Grid);
  for (size_t RI = 0; RI < Table.Rows.size() && RI < Boundaries.size(); ++RI) {
    const std::vector<int32_t>& B = Boundaries[RI];
    TkvTableRow& Row = *Table.Rows[RI];
    if (B.size() < 2 || !Row.TableRowProperties) continue;
    // Boundaries out of order (a damaged row) give the row no place in the grid.
    if (!std::is_sorted(B.begin(), B.end())) continue;
    Row.TableRowProperties->GridBefore = Column(B.front());
    Row.TableRowProperties->GridAfter = int32_t(At.size()) - 1 - Column(B.back());
    for (size_t CI = 0; CI + 1 < B.size() && CI < Row.Cells.size(); ++CI) {
      TkvTableCellProperties& P = CellProperties(*Row.Cells[CI]);
      P.GridSpan = std::max(1, Column(B[CI + 1]) - Column(B[CI]));
    }
  }
}

}  // namespace vellumo::kvconv
