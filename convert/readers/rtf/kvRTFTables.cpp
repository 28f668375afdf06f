// The handler's font and colour tables, default properties, tables, pictures and shapes.
#include <algorithm>
#include <string>

#include "convert/readers/rtf/kvRTFTagHandlers.h"
#include "platform/rtl/SafeMath.h"

namespace vellumo::kvconv {

namespace {

// Twips to pixels: 1440 twips and 96 pixels make an inch, so 15 twips are one pixel and "1440"
// gives 96. A word without a number gives 0.
int32_t Px(const std::string& A) { return RoundHalfEven(double(RTFIntParam(A, 0)) / 15.0); }

// UTF-16 to UTF-8, one to four bytes a character. 0x00E9 takes the second branch and becomes C3
// A9; 0x2022 takes the third and becomes E2 80 A2.
std::string ToUtf8(const std::u16string& S) {
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    uint32_t C = S[I];
    // A high surrogate followed by a low one is joined into one code point, and the increment in
    // the expression steps over the low half so that it is not written again. D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] < 0xE000)
      C = 0x10000 + ((C - 0xD800) << 10) + (S[++I] - 0xDC00);
    if (C < 0x80) {
      R += char(C);
    } else if (C < 0x800) {
      R += char(0xC0 | C >> 6);
      R += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      R += char(0xE0 | C >> 12);
      R += char(0x80 | (C >> 6 & 0x3F));
      R += char(0x80 | (C & 0x3F));
    } else {
      R += char(0xF0 | C >> 18);
      R += char(0x80 | (C >> 12 & 0x3F));
      R += char(0x80 | (C >> 6 & 0x3F));
      R += char(0x80 | (C & 0x3F));
    }
  }
  return R;
}

}  // namespace

// ---------------------------------------------------------------- font and colour tables

void TkvRTFTagHandler::GFontTable(TkvRTFTokenizer& T) {
  TkvRTFElement E;
  // Reads one entry group. Groups nested in it are passed over, as only its own \f and its own
  // text count; so an alternative name or other data in a group of its own cannot replace the
  // font's name. Of several text pieces the last one holds.
  auto Entry = [this](TkvRTFTokenizer& Sub) {
    std::string Key;
    std::u16string Name;
    bool HasKey = false;
    TkvRTFElement X;
    while (Sub.Get(X)) {
      if (X.ReturnElementType == rtfetControlString && X.RTFString == u"\\f") {
        Key = X.Arguement;
        HasKey = true;
      } else if (X.ReturnElementType == rtfetText) {
        Name = X.RTFString;
      }
    }
    // Without \f no text could refer to the font, so the entry is dropped.
    if (!HasKey) return;
    // The name ends at its semicolon; a name written without one is kept whole.
    if (size_t P = Name.find(u';'); P != std::u16string::npos) Name.resize(P);
    // The key is the parameter as written, a string, so \f3 is stored under "3". A later entry
    // with the same key replaces the earlier one.
    FFontTable[Key] = ToUtf8(Name);
  };
  bool Inline = false;
  while (T.Get(E)) {
    if (E.ReturnElementType == rtfetGroup) {
      TkvRTFTokenizer Sub(T, E);
      Entry(Sub);
    } else if (E.ReturnElementType == rtfetControlString && E.RTFString == u"\\f") {
      Inline = true;  // a table written without entry groups: one entry
    }
  }
  (void)Inline;
}

void TkvRTFTagHandler::GColorTable(TkvRTFTokenizer& T) {
  TkvRGBColor C{0, 0, 0};
  TkvRTFElement E;
  while (T.Get(E)) {
    if (E.ReturnElementType != rtfetControlString) continue;
    // Only the low eight bits are kept, so the component fits its byte: 255 stays 255, while 256
    // becomes 0. A missing parameter counts as 0.
    const uint8_t V = uint8_t(RTFIntParam(E.Arguement, 0) & 0xFF);
    if (E.RTFString == u"\\red")
      C.Red = V;
    else if (E.RTFString == u"\\green")
      C.Green = V;
    else if (E.RTFString == u"\\blue") {
      C.Blue = V;
      // The blue component completes the colour, so \red and \green must have been read by now to
      // count for this entry.
      FColorTable.push_back(C);
    }
  }
}

void TkvRTFTagHandler::GStyleSheet(TkvRTFTokenizer& T) {
  // Only whether a style hides its text is taken: its own "\\v" (a style sheet entry holds
  // all of its style's formatting, what it is based on included).
  TkvRTFElement E;
  while (T.Get(E)) {
    if (E.ReturnElementType != rtfetGroup) continue;
    TkvRTFTokenizer Entry(T, E);
    // An entry that names no style number describes paragraph style 0, hence the starting key.
    std::string Key = "s0";
    bool Hidden = false;
    TkvRTFElement W;
    while (Entry.Get(W)) {
      if (W.ReturnElementType != rtfetControlString) continue;
      if (W.RTFString == u"\\s" || W.RTFString == u"\\cs" || W.RTFString == u"\\ds" ||
          W.RTFString == u"\\ts")
        Key = std::string(W.RTFString.begin() + 1, W.RTFString.end()) +
              std::to_string(RTFIntParam(W.Arguement, 0));
      else if (W.RTFString == u"\\v")
        Hidden = W.Arguement != "0";
    }
    if (Hidden) FHiddenStyles.insert(Key);
  }
}

// Runs the group's words through the ordinary handlers on an empty record, then keeps that record
// as the default character properties. The formatting in force afterwards is a new empty record,
// so the defaults do not also count as formatting of the text that follows.
void TkvRTFTagHandler::GDefChp(TkvRTFTokenizer& T) {
  FRunProperties = std::make_unique<TkvRunProperties>();
  Dispatch(T);
  FDefaultCharProperties = std::move(FRunProperties);
  FRunProperties = std::make_unique<TkvRunProperties>();
  // FRunProperties is another object now, so the revision moves on, as it does when ReadListLevel
  // swaps the record.
  ++FRunRevision;
}

// The paragraph counterpart of GDefChp: the group fills an empty record, which becomes the
// default. FRunRevision is left alone because the run properties are not replaced here.
void TkvRTFTagHandler::GDefPap(TkvRTFTokenizer& T) {
  FParaProperties = std::make_unique<TkvParagraphProperties>();
  Dispatch(T);
  FDefaultParaProperties = std::move(FParaProperties);
  FParaProperties = std::make_unique<TkvParagraphProperties>();
}

// ---------------------------------------------------------------- tables

int32_t TkvRTFTagHandler::Level() {
  // Table words before any \trowd or \itap make the table they need.
  if (FTableLevel < 1) FTableLevel = 1;
  return FTableLevel;
}

// Gives the record of the row being built at a table level, making it on first use, so callers
// need no null check. The reference holds until WRow or WNestRow erases that level's record; take
// it anew after a row ends.
TkvRTFTableInfo& TkvRTFTagHandler::Info(int32_t ALevel) {
  auto& I = FTableInfoCollection[ALevel];
  if (!I) I = std::make_unique<TkvRTFTableInfo>();
  return *I;
}

void TkvRTFTagHandler::WTRowD(const std::string&) {
  if (FTableLevel == -1) FTableLevel = 1;
  // Cell definitions start again at the first cell. Content already collected for the row is not
  // touched.
  Info(Level()).PropertyIndex = 0;
}

// Ends the definition of one cell. The \cl words before it have written into the same
// DefinedCell(), so this word must come last for its cell; raising PropertyIndex then turns the
// following \cl words to the next one.
void TkvRTFTagHandler::WCellX(const std::string& A) {
  TkvRTFTableInfo& I = Info(Level());
  TkvTableCell* C = I.DefinedCell();
  // StartX holds the cell's right edge for now; FinishRow turns the edges into widths and sets it
  // back to 0.
  C->StartX = Px(A);
  // The row's padding is copied as it stands at this moment, so a \trpadd word read after this
  // \cellx reaches only the cells defined later.
  auto M = std::make_unique<TkvMargin>();
  M->Left = I.CellLeftMargin;
  M->Right = I.CellRightMargin;
  M->Top = I.CellTopMargin;
  M->Bottom = I.CellBottomMargin;
  C->TableCellProperties->CellMargins = std::move(M);
  ++I.PropertyIndex;
  I.DefinedCell();  // the spare cell the next definition describes
}

void TkvRTFTagHandler::WTrPadd(const std::string& A) {
  TkvRTFTableInfo& I = Info(Level());
  const int32_t V = Px(A);
  if (FWord == u"\\trpaddl")
    I.CellLeftMargin = V;
  else if (FWord == u"\\trpaddr")
    I.CellRightMargin = V;
  else if (FWord == u"\\trpaddt")
    I.CellTopMargin = V;
  else
    I.CellBottomMargin = V;
}

void TkvRTFTagHandler::WClWidth(const std::string& A) {
  Info(Level()).DefinedCell()->TableCellProperties->Width = Px(A);
}

void TkvRTFTagHandler::WClFtsWidth(const std::string& A) {
  static const TkvWidthType Kinds[] = {wtFixed, wtAuto, wtPercent, wtUnits};
  const int32_t N = RTFIntParam(A, 0);
  // The code is the index into Kinds; a code outside 0 to 3 leaves the width type as it was.
  if (N >= 0 && N <= 3) Info(Level()).DefinedCell()->TableCellProperties->WidthType = Kinds[N];
}

void TkvRTFTagHandler::WClCbPat(const std::string& A) {
  if (const TkvRGBColor* C = Color(A))
    Info(Level()).DefinedCell()->TableCellProperties->SetFillColor(*C);
}

void TkvRTFTagHandler::WClVMerge(const std::string&) {
  Info(Level()).DefinedCell()->TableCellProperties->VMergeCells =
      FWord == u"\\clvmgf" ? mcoRestart : mcoContinue;
}

void TkvRTFTagHandler::WClVertAl(const std::string&) {
  const TkvVAlignment V = FWord == u"\\clvertalc"   ? vaCenter
                          : FWord == u"\\clvertalb" ? vaBottom
                                                    : vaTop;
  TkvTableCell* C = Info(Level()).DefinedCell();
  C->VAlignment = V;
  C->TableCellProperties->CellVerticalAlignment = V;
}

// The paragraph is in a table, at level 1 unless an \itap has already set a deeper level, which
// must not be lowered here.
void TkvRTFTagHandler::WInTbl(const std::string&) {
  FInTable = true;
  if (FNestedLevel == 0) FNestedLevel = 1;
}

// Sets the nesting depth of the paragraph, held between 0 and kRTFMaxTableLevel. A depth above 0
// also becomes the level that table words work on, and records are made for all levels down to it:
// \itap3 makes 1, 2 and 3. With \itap0 the table level stays, so a row still open can be ended.
void TkvRTFTagHandler::WItap(const std::string& A) {
  FNestedLevel = std::clamp(RTFIntParam(A, 1), 0, kRTFMaxTableLevel);
  if (FNestedLevel > 0) {
    FTableLevel = FNestedLevel;
    for (int32_t L = 1; L <= FNestedLevel; ++L) Info(L);
  }
}

void TkvRTFTagHandler::WCell(const std::string&) {
  FInTable = true;  // a cell end makes its paragraph part of the table
  // The paragraph has to end while CurrentCell still names the cell being closed; with the
  // increment first, its content would go to the next cell.
  EndParagraph();
  ++Info(Level()).CurrentCell;
}

// Makes the row's cells agree with what was defined and what was filled, moves the collected
// content into them and works out their widths. WRow and WNestRow call it before they move the row
// into its table.
void TkvRTFTagHandler::FinishRow(TkvRTFTableInfo& I) {
  TkvTableRow& Row = *I.Row;
  // The spare cell the last definition appended goes; cells with content but without a
  // definition are made.
  const size_t Want =
      std::max<size_t>({size_t(std::max(I.PropertyIndex, 0)), I.Cells.size(), size_t(1)});
  while (Row.Cells.size() > Want) Row.Cells.pop_back();
  // Two definitions and three filled cells give three cells, the third without an edge of its own.
  // A row with neither still gets one cell.
  while (Row.Cells.size() < Want) {
    auto C = std::make_unique<TkvTableCell>();
    C->TableCellProperties = std::make_unique<TkvTableCellProperties>();
    Row.Cells.push_back(std::move(C));
  }
  // Edges become widths by subtracting the edge before. Edges 100 and 300 give widths 100 and 200;
  // a third cell without an edge has StartX 0, which is not beyond 300, so it repeats the width
  // 200. A first cell without an edge gets 96.
  int32_t PrevX = 0, PrevWidth = 96;
  for (size_t K = 0; K < Row.Cells.size(); ++K) {
    TkvTableCell& C = *Row.Cells[K];
    if (K < I.Cells.size()) {
      // The items now belong to the cell's content, so the list that collected them is emptied at
      // once and they are not placed twice.
      for (TkvDocItem* It : I.Cells[K]) C.InsertItem(It);
      I.Cells[K].clear();
    }
    if (C.ActCellWidth == 0) C.ActCellWidth = C.StartX > PrevX ? C.StartX - PrevX : PrevWidth;
    C.Width = C.ActCellWidth;
    PrevWidth = C.Width;
    // The largest edge so far is kept, so a cell whose edge is missing or runs backwards does not
    // widen the cells after it.
    PrevX = std::max(PrevX, C.StartX);
  }
  // The edges have served their purpose and must not be left behind as positions.
  for (auto& C : Row.Cells) C->StartX = 0;
  I.Cells.clear();
}

TkvTable* TkvRTFTagHandler::NewTable(TkvTableRow& ARow) {
  auto* T = new TkvTable();
  // The table's border dictionary is its own copy of the row's.
  if (ARow.TablePropertiesException)
    T->TableProperties->borders = ARow.TablePropertiesException->borders;
  return T;
}

// Ends an outer row. The first row makes the table, takes the borders from that row and puts the
// table into the target list; while FTable stays set, later rows join the same table.
void TkvRTFTagHandler::WRow(const std::string&) {
  const int32_t L = Level();
  TkvRTFTableInfo& I = Info(L);
  FinishRow(I);
  if (!FTable) {
    FTable = NewTable(*I.Row);
    FTarget->push_back(FTable);
  }
  FTable->InsertRow(std::move(I.Row));
  FTableInfoCollection.erase(L);
  FTableInfoCollection[1] = std::make_unique<TkvRTFTableInfo>();
  FTableLevel = 1;
}

// Ends a row of a nested table. The table lives in the current cell of the level above, so a row
// at level 3 goes into the open cell of level 2. At level 1 there is no cell around it and the
// word counts as \row.
void TkvRTFTagHandler::WNestRow(const std::string& A) {
  const int32_t L = Level();
  if (L < 2) {
    WRow(A);
    return;
  }
  TkvRTFTableInfo& Parent = Info(L - 1);
  std::vector<TkvDocItem*>& List = Parent.CellContent(Parent.CurrentCell);
  TkvRTFTableInfo& I = Info(L);
  FinishRow(I);
  // The row joins the last item of the parent cell if that is a table. Anything after the table,
  // such as a paragraph, ends it, and the next nested row starts a new one.
  TkvTable* T = List.empty() ? nullptr : dynamic_cast<TkvTable*>(List.back());
  if (!T) {
    T = NewTable(*I.Row);
    List.push_back(T);
  }
  T->InsertRow(std::move(I.Row));
  FTableInfoCollection.erase(L);
  // Back to the enclosing level, so that the cell and row ends that follow work on the row around
  // the nested table.
  FTableLevel = L - 1;
}

// Only notes which border the next words describe; the border itself is made by WBrdrS. The start
// of the word tells row from cell and its last letter the side: \trbrdrt is the top of the row,
// \clbrdrl the left of the cell.
void TkvRTFTagHandler::WBorderSide(const std::string&) {
  const std::u16string& W = FWord;
  FBorderFor = W.compare(0, 4, u"\\trb") == 0 ? bfRow : bfCell;
  const char16_t Side = W.back();
  FBorderType = Side == u't'   ? TkvBorderType::Top
                : Side == u'b' ? TkvBorderType::Bottom
                : Side == u'l' ? TkvBorderType::Left
                               : TkvBorderType::Right;
}

void TkvRTFTagHandler::AttachBorder(TkvBorder* ABorder) { FBorder = ABorder; }

// Makes the border chosen by WBorderSide and leaves it in FBorder, where \brdrw and \brdrcf find
// it; those two must therefore come after the style word, and do nothing while FBorder is null.
void TkvRTFTagHandler::WBrdrS(const std::string&) {
  if (FBorderFor == bfCell) {
    auto B = std::make_unique<TkvBorder>();
    FBorder = B.get();
    // A cell owns its borders, so FBorder is taken before the pointer is moved; it points to the
    // same object afterwards.
    Info(Level()).DefinedCell()->TableCellProperties->borders[FBorderType] = std::move(B);
    return;
  }
  // Borders not made for a cell belong to FBorderPool. A row's dictionary holds plain pointers
  // into it, and NewTable copies those pointers, so row and table share one border.
  FBorderPool.push_back(std::make_unique<TkvBorder>());
  FBorder = FBorderPool.back().get();
  if (FBorderFor == bfRow)
    Info(Level()).Row->TablePropertiesException->borders[FBorderType] = FBorder;
}

void TkvRTFTagHandler::WBrdrW(const std::string& A) {
  // Ties go to the even number: 12 gives 1.5 and so 2, while 20 gives 2.5 and also 2.
  if (FBorder) FBorder->BorderWidth = RoundHalfEven(RTFIntParam(A, 0) / 8.0);
}

void TkvRTFTagHandler::WBrdrCf(const std::string& A) {
  if (FBorder)
    if (const TkvRGBColor* C = Color(A)) FBorder->Color = *C;
}

// ---------------------------------------------------------------- pictures and shapes

void TkvRTFTagHandler::WPicGoal(const std::string& A) {
  if (!FWordImage) return;
  (FWord == u"\\picwgoal" ? FPicGoalW : FPicGoalH) = Px(A);
}

void TkvRTFTagHandler::WPicScale(const std::string& A) {
  (FWord == u"\\picscalex" ? FScaleX : FScaleY) = RTFIntParam(A, 100);
}

// Stores one picture's decoded bytes as a resource and ties it to the current image by name.
// FPictureHasData is raised only once that has succeeded; GPict, GShpPict and GShp look at it to
// decide whether the image goes into the text.
void TkvRTFTagHandler::PictureData(const std::string& ABytes) {
  FPictureData = false;
  if (!FWordImage || !FMediator || !FMediator->ResourceCollection) return;
  // Only the decoded bytes are kept: no padding follows them.
  // The first id free in the document's collection, its name made from it: several RTF
  // parts of one document (embedded chunks) each bring pictures, and a name already taken
  // would lose the picture. Ids only grow, so the search goes on from the last one.
  TkvResourceCollection& Res = *FMediator->ResourceCollection;
  int32_t Id = std::max(FNextPictureId, 1);
  while (Id < INT32_MAX && (Res.ContainsResource(Id) ||
                            Res.ContainsResource("rtf-picture-" + std::to_string(Id))))
    ++Id;
  FNextPictureId = Id + 1;
  auto R = std::make_unique<TkvImageResource>("rtf-picture-" + std::to_string(Id));
  R->ResourceId = Id;
  std::vector<uint8_t> Bytes(ABytes.begin(), ABytes.end());
  const uint8_t* B = Bytes.data();
  // The format is told from the first bytes, not from the picture words. Up to four bytes are
  // read, hence the size check; data that matches none keeps the format the resource was made
  // with.
  if (Bytes.size() >= 4) {
    if (B[0] == 0x89 && B[1] == 'P')
      R->ImageFormat = ifPNG;
    else if (B[0] == 0xFF && B[1] == 0xD8)
      R->ImageFormat = ifJPEG;
    else if ((B[0] == 1 && B[1] == 0 && B[2] == 0 && B[3] == 0) || (B[0] == 0xD7 && B[1] == 0xCD))
      R->ImageFormat = ifMetafile;
  }
  R->SetResourceStream(new TMemoryStream(std::move(Bytes)));
  const std::string Name = R->ResourceName;
  // The collection takes the resource over only when it accepts it. Until then R owns it, so a
  // refused resource is freed on return; release() comes after success, or it would be freed
  // twice.
  if (!FMediator->ResourceCollection->AddResource(R.get())) return;
  R.release();
  FWordImage->SetResourceName(Name);
  FPictureHasData = true;
}

namespace {

// The largest side a picture is shown at (pixels, 120 inches): beyond any page a word
// processor makes, so that a scale or a box of the 32-bit range stays a finite picture.
constexpr int64_t kMaxPictureSide = 120 * 96;

// Holds a side between 0 and 11520 pixels: 20000 becomes 11520 and a negative size becomes 0.
int32_t PictureSide(int64_t APixels) {
  return static_cast<int32_t>(std::clamp<int64_t>(APixels, 0, kMaxPictureSide));
}

}  // namespace

void TkvRTFTagHandler::GPict(TkvRTFTokenizer& T) {
  // Inside \shppict or a shape the image already exists, and the handler that made it also places
  // it. Only a picture standing alone makes its own image and adds it below.
  const bool Own = !FWordImage;
  if (Own)
    FWordImage =
        std::make_unique<TkvWordImage>(FMediator ? FMediator->ResourceCollection.get() : nullptr);
  // A shape's box (\shpleft to \shpbottom) is the size its picture is shown at; where the
  // shape gives none, the picture's own goal size scaled by its own percentages.
  const int32_t BoxW = FWordImage->GetWidth(), BoxH = FWordImage->GetHeight();
  // Goal and scale belong to this picture alone: the next one starts from none and 100%.
  FScaleX = FScaleY = 100;
  FPicGoalW = FPicGoalH = 0;
  FPictureData = true;
  FPictureHasData = false;
  Dispatch(T);
  FPictureData = false;
  TkvWordImage& Img = *FWordImage;
  // Each side is decided by itself. With no box, a goal of 3000 twips is 200 pixels, and at 50
  // percent the side becomes 100.
  const int32_t W =
      PictureSide(BoxW > 0 ? BoxW : RoundHalfEven(double(FPicGoalW) * FScaleX / 100.0));
  const int32_t H =
      PictureSide(BoxH > 0 ? BoxH : RoundHalfEven(double(FPicGoalH) * FScaleY / 100.0));
  FScaleX = FScaleY = 100;
  FPicGoalW = FPicGoalH = 0;
  const int32_t X = Img.GetX(), Y = Img.GetY();
  // The far edges are added with saturation, so a place near the end of the 32-bit range cannot
  // overflow.
  Img.SetBoundingRect(TRect(X, Y, SatAdd(X, W), SatAdd(Y, H)));
  if (Own) {
    Img.IsInLine = true;
    // The image leaves FWordImage even when it brought no data; it is then freed here, and the
    // next picture finds none and makes its own.
    std::unique_ptr<TkvWordImage> I = std::move(FWordImage);
    if (FPictureHasData) AddToParagraph(I.release());
  }
}

// Makes the image first, so that the \pict inside fills it instead of making another, and then
// adds it once, in line with the text.
void TkvRTFTagHandler::GShpPict(TkvRTFTokenizer& T) {
  FWordImage =
      std::make_unique<TkvWordImage>(FMediator ? FMediator->ResourceCollection.get() : nullptr);
  FPictureHasData = false;
  Dispatch(T);
  std::unique_ptr<TkvWordImage> I = std::move(FWordImage);
  if (I && FPictureHasData) {
    I->IsInLine = true;
    AddToParagraph(I.release());
  }
}

void TkvRTFTagHandler::GShp(TkvRTFTokenizer& T) {
  // A shape inside the text of another one has its own place and text: the outer shape's
  // are kept aside meanwhile.
  std::unique_ptr<TkvWordImage> OuterImage = std::move(FWordImage);
  std::unique_ptr<TkvTextBox> OuterBox = std::move(FTextBox);
  const bool OuterHasData = FPictureHasData;
  FWordImage =
      std::make_unique<TkvWordImage>(FMediator ? FMediator->ResourceCollection.get() : nullptr);
  FPictureHasData = false;
  Dispatch(T);
  // The results are taken out before the outer shape's state is put back, which would overwrite
  // them. They are added after that, the text box before the picture. An image without data is
  // dropped; GShpTxt has by then copied its place to the text box.
  std::unique_ptr<TkvTextBox> Box = std::move(FTextBox);
  std::unique_ptr<TkvWordImage> I = std::move(FWordImage);
  const bool HasData = FPictureHasData;
  FWordImage = std::move(OuterImage);
  FTextBox = std::move(OuterBox);
  FPictureHasData = OuterHasData;
  if (Box) AddToParagraph(Box.release());
  if (I && HasData) AddToParagraph(I.release());
}

// The shape's instructions (its place, properties and text), marked optional by writers:
// read as the shape's own words.
void TkvRTFTagHandler::GShpInst(TkvRTFTokenizer& T) { Dispatch(T); }

// The far sides are stored as sizes measured from X and Y, so \shpleft and \shptop must come
// first. \shpleft1500 and \shpright4500 give X 100 and width 300 - 100 = 200. A right edge before
// the left gives 0, which GPict takes as no box.
void TkvRTFTagHandler::WShpGeometry(const std::string& A) {
  if (!FWordImage) return;
  TkvWordImage& I = *FWordImage;
  const int32_t V = Px(A);
  if (FWord == u"\\shpleft")
    I.SetX(V);
  else if (FWord == u"\\shptop")
    I.SetY(V);
  else if (FWord == u"\\shpright")
    I.SetWidth(std::max(V - I.GetX(), 0));
  else
    I.SetHeight(std::max(V - I.GetY(), 0));
}

// What the shape's place is measured from: the page, the margins, the column or the
// paragraph (a shape property "posrelh" or "posrelv" read later still decides).
void TkvRTFTagHandler::WShpFrom(const std::string&) {
  if (!FWordImage) return;
  TkvWordImage& I = *FWordImage;
  if (FWord == u"\\shpbxpage")
    I.HRelativePosition = hrpPage;
  else if (FWord == u"\\shpbxmargin")
    I.HRelativePosition = hrpMargin;
  else if (FWord == u"\\shpbxcolumn")
    I.HRelativePosition = hrpColumn;
  else if (FWord == u"\\shpbypage")
    I.VRelativePosition = vrpPage;
  else if (FWord == u"\\shpbymargin")
    I.VRelativePosition = vrpMargin;
  else
    I.VRelativePosition = vrpParagraph;
}

void TkvRTFTagHandler::WShpWr(const std::string& A) {
  if (!FWordImage) return;
  switch (RTFIntParam(A, 3)) {
    case 1:
      FWordImage->Wrap = std::make_unique<TkvWrapTopAndBottom>();
      break;
    case 2:
      FWordImage->Wrap = std::make_unique<TkvWrapSquare>();
      break;
    case 4:
      FWordImage->Wrap = std::make_unique<TkvWrapTight>();
      break;
    case 5:
      FWordImage->Wrap = std::make_unique<TkvWrapThrough>();
      break;
    // Code 3, a missing parameter and unknown codes all mean no wrapping, shown by a null Wrap.
    default:
      FWordImage->Wrap.reset();
      break;
  }
  // The wrap object is new, so the side chosen by an earlier \shpwrk has to be written into it.
  if (FWordImage->Wrap) FWordImage->Wrap->WrapText = FWrapText;
}

void TkvRTFTagHandler::WShpWrk(const std::string& A) {
  static const TkvWrapText Kinds[] = {wtBothSides, wtLeft, wtRight, wtLargest};
  const int32_t N = RTFIntParam(A, 0);
  // Kept in the handler as well as in the wrap, so \shpwr and \shpwrk may come in either order.
  if (N >= 0 && N <= 3) FWrapText = Kinds[N];
  if (FWordImage && FWordImage->Wrap) FWordImage->Wrap->WrapText = FWrapText;
}

void TkvRTFTagHandler::WShpFBlwTxt(const std::string& A) {
  if (!FWordImage) return;
  FWordImage->BehindDoc = A == "1";
  // The flag is held by the image and by its wrap; both are set so that they agree.
  if (FWordImage->Wrap) {
    FWordImage->Wrap->WrapText = FWrapText;
    FWordImage->Wrap->BehindDoc = FWordImage->BehindDoc;
  }
}

void TkvRTFTagHandler::GShpTxt(TkvRTFTokenizer& T) {
  auto Box = std::make_unique<TkvTextBox>();
  // The fit is taken and reset before the text is read: a shape inside that text then starts
  // without one, and its own setting cannot change this box.
  Box->BodyProperties->AutoFit = FAutoFit;
  FAutoFit = afNoAutoFit;
  Box->ShapeProperties->LineProperties = std::make_unique<TkvLineProperties>();
  Box->ShapeProperties->LineProperties->Width = 2;
  std::vector<TkvDocItem*> Collected = ReadStory(T);
  // The place is copied after the text is read. GShp puts the outer image back after a shape
  // inside the text, so FWordImage is again the one this box belongs to.
  if (FWordImage) {
    Box->CopyPlacement(*FWordImage);
    Box->SetBoundingRect(FWordImage->GetBoundingRect());
  }
  for (TkvDocItem* I : Collected) Box->Add(I);
  // The box waits here until GShp takes it and adds it to the paragraph.
  FTextBox = std::move(Box);
}

// One shape property: GSn leaves its name in FShapePropertyName and GSv applies the value under
// that name, so the name must come first. It is cleared afterwards, so a value without a name is
// not applied to the property before it.
void TkvRTFTagHandler::GSp(TkvRTFTokenizer& T) {
  Dispatch(T);
  FShapePropertyName.clear();
}

void TkvRTFTagHandler::GSn(TkvRTFTokenizer& T) {
  TkvRTFElement E;
  while (T.Get(E))
    if (E.ReturnElementType == rtfetText) FShapePropertyName = E.RTFString;
}

// Text is the property's value; a group inside the value is handed to ReadGroup to be read as a
// group of its own.
void TkvRTFTagHandler::GSv(TkvRTFTokenizer& T) {
  TkvRTFElement E;
  while (T.Get(E)) {
    if (E.ReturnElementType == rtfetText)
      ApplyShapeProperty(E.RTFString);
    else if (E.ReturnElementType == rtfetGroup)
      ReadGroup(T, E);
  }
}

void TkvRTFTagHandler::ApplyShapeProperty(const std::u16string& AValue) {
  const std::u16string& N = FShapePropertyName;
  std::string V(AValue.begin(), AValue.end());
  // The default -1 lies outside every range tested below, so a value without a number changes none
  // of the settings chosen by a table.
  const int32_t I = RTFIntParam(V, -1);
  if (N == u"fFitShapeToText" || N == u"fFitTextToShape") {
    // The shape grows with its text.
    if (I == 1) FAutoFit = afShapeAutoFit;
    return;
  }
  if (!FWordImage) return;
  TkvWordImage& W = *FWordImage;
  if (N == u"fBehindDocument" || N == u"fPseudoInline") {
    W.BehindDoc = I == 1;
  } else if (N == u"posh" && I >= 1 && I <= 5) {
    static const TkvDrawingHAlignment H[] = {dhaLeft, dhaCenter, dhaRight, dhaInside, dhaOutside};
    // posh and posv count from 1, so 2 picks H[1], the centre. posrelh and posrelv below count
    // from 0 and index their tables directly, so 2 picks the column or the paragraph.
    W.HAlignment = H[I - 1];
  } else if (N == u"posv" && I >= 1 && I <= 5) {
    static const TkvDrawingVAlignment Vv[] = {dvaTop, dvaCenter, dvaBottom, dvaInside, dvaOutside};
    W.VAlignment = Vv[I - 1];
  } else if (N == u"posrelh" && I >= 0 && I <= 6) {
    static const TkvHRelativePosition H[] = {hrpMargin,       hrpPage,        hrpColumn,
                                             hrpLeftMargin,   hrpRightMargin, hrpInsideMargin,
                                             hrpOutsideMargin};
    W.HRelativePosition = H[I];
  } else if (N == u"posrelv" && I >= 0 && I <= 7) {
    static const TkvVRelativePosition Vv[] = {vrpMargin,       vrpPage,         vrpParagraph,
                                              vrpLine,         vrpTopMargin,    vrpBottomMargin,
                                              vrpInsideMargin, vrpOutsideMargin};
    W.VRelativePosition = Vv[I];
  } else if (N == u"pctHorizPos" && V.size()) {
    // An empty value leaves the position as it was, rather than setting it to 0.
    W.SetPositionX(RTFIntParam(V, 0));
  } else if (N == u"pctVertPos" && V.size()) {
    W.SetPositionY(RTFIntParam(V, 0));
  }
}

}  // namespace vellumo::kvconv
