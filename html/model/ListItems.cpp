// List items: the marker kinds, their text and painting.
#include <algorithm>

#include "html/model/Sections.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::html {

// Turns a list element and its style into a block with a marker, then lays it out, paints it and
// gives its text. The constructor picks a default marker by element, which a recognised
// list-style-type overrides, and notes a marker picture by its address only. Layout must run
// before painting: DrawLogic loads the picture and collects the first line's position in
// FirstLineHt, and Draw1 places the marker from it. Numbered markers get their string from
// ListMarkerText in both Draw1 and GetText, so painted and extracted numbers agree.
ListBulletType ListBulletOf(const std::string& ValueIn) {
  const std::string V = LowerAscii(TrimAscii(ValueIn));
  struct TEntry {
    const char* Name;
    ListBulletType Type;
  };
  static constexpr TEntry Table[] = {
      {"disc", lbDisc},
      {"circle", lbCircle},
      {"square", lbSquare},
      {"decimal", lbDecimal},
      {"lower-alpha", lbLowerAlpha},
      {"lower-latin", lbLowerAlpha},
      {"upper-alpha", lbUpperAlpha},
      {"upper-latin", lbUpperAlpha},
      {"lower-roman", lbLowerRoman},
      {"upper-roman", lbUpperRoman},
      {"none", lbNone},
  };
  for (const TEntry& E : Table)
    if (V == E.Name) return E.Type;
  return lbBlank;
}

namespace {

// Greedy subtraction, which needs the table in descending order with the subtractive pairs
// included: 1994 takes m, cm, xc and iv, giving "mcmxciv". Zero or less gives an empty string.
std::string Roman(int32_t N) {
  static constexpr struct {
    int32_t V;
    const char* S;
  } Parts[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
               {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string R;
  for (const auto& P : Parts)
    while (N >= P.V) {
      R += P.S;
      N -= P.V;
    }
  return R;
}

// a .. z, then aa, ab, ... as lists count on past the alphabet.
std::string Letters(int32_t N) {
  std::string R;
  while (N > 0) {
    // There is no zero digit, so N is lowered before each digit is taken: 28 becomes 27, giving
    // 'b' and leaving 1, which gives 'a', hence "ab".
    --N;
    R.insert(R.begin(), char('a' + N % 26));
    N /= 26;
  }
  return R;
}

}  // namespace

std::u16string ListMarkerText(ListBulletType Type, int32_t N) {
  std::string S;
  switch (Type) {
    case lbDecimal:
      S = std::to_string(N);
      break;
    case lbLowerAlpha:
    case lbUpperAlpha:
      S = N >= 1 ? Letters(N) : std::to_string(N);
      break;
    case lbLowerRoman:
    case lbUpperRoman:
      // Numbers the letter or roman forms cannot express fall back to decimal digits, so 0 or 4000
      // still gets a readable marker.
      S = N >= 1 && N < 4000 ? Roman(N) : std::to_string(N);
      break;
    default:
      return {};
  }
  if (Type == lbUpperAlpha || Type == lbUpperRoman) S = UpperAscii(S);
  S += '.';
  // The limit of seven characters counts the dot, which is added first: roman 3888 is cut to its
  // first seven letters and shows no dot.
  if (S.size() > 7) S.resize(7);
  return Utf8ToWide(S);
}

TBlockLI::TBlockLI(TSectionList* Master, const TProperties& Prop, TCellBasic* AnOwnerCell, Symb Sy,
                   bool APlain, char IndexType, int32_t AListNumb, int32_t ListLevel,
                   const TAttributeList* Attributes)
    : TBlock(Master, Prop, AnOwnerCell, Attributes) {
  switch (Sy) {
    case OLSy:
      ListType = ltOrdered;
      ListStyleType = IndexType == 'A'   ? lbUpperAlpha
                      : IndexType == 'I' ? lbUpperRoman
                      : IndexType == 'a' ? lbLowerAlpha
                      : IndexType == 'i' ? lbLowerRoman
                                         : lbDecimal;
      break;
    case ULSy:
    case DirSy:
    case MenuSy:
      ListType = ltUnordered;
      if (APlain) {
        ListStyleType = lbNone;
      } else {
        const ListBulletType ByLevel[3] = {lbSquare, lbDisc, lbCircle};
        // The second modulo keeps the index within 0 to 2 even for a negative level. Level 1 gives
        // a disc, 2 a circle, 3 a square.
        ListStyleType = ByLevel[((ListLevel % 3) + 3) % 3];
      }
      break;
    case DLSy:
      ListType = ltDefinition;
      break;
    default: {
      ListType = ltAlone;
      ListStyleType = lbDisc;
      const int32_t* ML = std::get_if<int32_t>(&MargArrayO[MA(MarginLeft)]);
      // An item outside any list gets room for its marker when its left margin is unset or zero.
      // Both margin arrays are written so that they agree.
      if (!IsSet(MargArrayO[MA(MarginLeft)]) || (ML && (*ML == UnsetInt || *ML == 0))) {
        MargArrayO[MA(MarginLeft)] = int32_t(16);
        MargArray[MA(MarginLeft)] = 16;
      }
    }
  }
  ListNumb = AListNumb;
  if (const std::string* T = AsString(Prop.Props[PropIndices::ListStyleType]))
    if (ListBulletType B = ListBulletOf(*T); B != lbBlank) ListStyleType = B;
  ListFont = TMyFont::Make(Prop.GetFontInfo());
  std::string Url = UrlOfValue(Prop.Props[ListStyleImage]);
  if (!Url.empty() && LowerAscii(Url) != "none") {
    Image = std::make_unique<TImageObj>();
    Image->Source = Url;
  }
}

TBlockLI::TBlockLI(const TBlockLI& T, TSectionList* AMasterList)
    : TBlock(T, AMasterList),
      ListType(T.ListType),
      ListNumb(T.ListNumb),
      ListStyleType(T.ListStyleType),
      ListFont(T.ListFont),
      FirstLineHt(T.FirstLineHt) {
  // Each copy owns its image object, because layout writes sizes into it; the decoded picture
  // inside stays shared.
  if (T.Image) Image = std::make_unique<TImageObj>(*T.Image);
}

std::unique_ptr<TSectionBase> TBlockLI::CreateCopy(TSectionList* AMasterList) const {
  return std::make_unique<TBlockLI>(*this, AMasterList);
}

int32_t TBlockLI::DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                            int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                            int32_t& MaxWidth, int32_t& Curs) {
  if (Image) {
    Image->DrawLogic(*ParentSectionList, 100, 0, false);
    // Without a picture the image object is dropped, and the item falls back to its ListStyleType
    // marker.
    if (Image->Missing()) Image.reset();
  }
  TSectionList& SL = *ParentSectionList;
  int32_t* Saved = SL.FirstLineHtPtr;
  // Cleared for each layout, so an item in which no line reports a position keeps 0 and Draw1
  // paints no marker.
  FirstLineHt = 0;
  // The pointer is swapped for the duration of the inner layout and put back even on an exception.
  // Nested items do the same, so an inner list's lines do not overwrite the outer item's value.
  SL.FirstLineHtPtr = &FirstLineHt;
  int32_t R;
  try {
    R = TBlock::DrawLogic(Canvas, X, Y, XRef, YRef, AWidth, AHeight, BlHt, IMgr, MaxWidth, Curs);
  } catch (...) {
    SL.FirstLineHtPtr = Saved;
    throw;
  }
  SL.FirstLineHtPtr = Saved;
  return R;
}

int32_t TBlockLI::Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X,
                        int32_t XRef, int32_t YRef) {
  TSectionList& SL = *ParentSectionList;
  // Read before the contents are drawn, since that may change SL.PageBottom; the test below uses
  // the smaller of the two values.
  const int32_t PageBottom = SL.PageBottom;
  int32_t Result = TBlock::Draw1(Canvas, ARect, IMgr, X, XRef, YRef);
  if (FirstLineHt <= 0 || DisplayNone || Visibility == viHidden || SL.NoOutput) return Result;
  // From document to window coordinates: YB is the baseline on which the marker stands.
  const int32_t YB = FirstLineHt - SL.YOff;
  if (YB < ARect.Top - 50 || YB > ARect.Bottom + 50) return Result;
  if (SL.Printing) {
    // The marker goes on the page its line is drawn on.
    if (FirstLineHt < SL.YOff + ARect.Top || FirstLineHt > std::min(PageBottom, SL.PageBottom))
      return Result;
  }
  if (Positioning == posRelative) X += LeftP;
  const int32_t Xc = X + Indent;
  const TColor C = ListFont->Font.GetColor();
  if (Image && Image->Picture) {
    // The picture's bottom rests on the baseline and its left edge is 16 pixels left of the text,
    // whatever its width.
    Image->DoDraw(Canvas, Xc - 16, YB - Image->ObjHeight, Image->ObjWidth, Image->ObjHeight);
    return Result;
  }
  if (ListType == ltNone || ListType == ltDefinition || ListStyleType == lbBlank ||
      ListStyleType == lbNone)
    return Result;
  // Pen, brush and text alignment change below; the matching RestoreDC undoes them, so no path may
  // return in between.
  Canvas.SaveDC();
  switch (ListStyleType) {
    case lbCircle:
      Canvas.Pen().SetColor(C);
      Canvas.Pen().SetStyle(psSolid);
      Canvas.Pen().SetWidth(1);
      Canvas.Brush().SetStyle(bsClear);
      Canvas.Ellipse(Xc - 16, YB - 7, Xc - 9, YB);
      break;
    case lbDisc:
      Canvas.Pen().SetColor(C);
      Canvas.Pen().SetStyle(psSolid);
      Canvas.Brush().SetStyle(bsSolid);
      Canvas.Brush().SetColor(C);
      Canvas.Ellipse(Xc - 15, YB - 6, Xc - 10, YB - 1);
      break;
    case lbSquare:
      Canvas.FillColorRect(TRect{Xc - 15, YB - 6, Xc - 10, YB - 1}, C);
      break;
    default: {
      std::u16string T = ListMarkerText(ListStyleType, ListNumb);
      ListFont->AssignToCanvas(Canvas);
      Canvas.SetBkMode(TRANSPARENT);
      Canvas.SetTextAlign(TA_BASELINE);
      int32_t W = ListFont->TextWidth(T.data(), int32_t(T.size()));
      // Right-aligned, ending 10 pixels before the text: a marker 14 wide starts at Xc - 24, so
      // the dots of 9 and 10 line up.
      Canvas.TextOut(Xc - W - 10, YB, T);
    }
  }
  Canvas.RestoreDC(-1);
  return Result;
}

void TBlockLI::GetText(std::u16string& Out) const {
  if (DisplayNone) return;
  if (ListType != ltNone && ListType != ltDefinition && !(Image && Image->Picture)) {
    std::u16string T = ListMarkerText(ListStyleType, ListNumb);
    // Discs, circles and squares have no text, so they add no stray space; a decimal item 3 begins
    // with "3. ".
    if (!T.empty()) Out += T + u" ";
  }
  TBlock::GetText(Out);
}

}  // namespace vellumo::html
