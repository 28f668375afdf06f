// List markers, preformatted text and pictures: what the pages show. Pages are played
// onto bitmaps and probed; pictures are written by ImageMagick into a folder of their own.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "HtmlTestSupport.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

// The text runs of the first page of a document.
std::vector<TTextRun> FirstPageRuns(THtmlPane& P) {
  auto L = P.MakePagedMetaFiles(PageWidth, PageHeight);
  if (!L || L->empty()) return {};
  return TextRuns(*(*L)[0]);
}

const TTextRun* RunOf(const std::vector<TTextRun>& Runs, const std::u16string& Text) {
  for (const TTextRun& R : Runs)
    if (R.Text.find(Text) != std::u16string::npos) return &R;
  return nullptr;
}

// The image objects (pictures and form controls) of a laid-out document, in order.
std::vector<const TImageObj*> ObjectsIn(const TCellBasic& Cell) {
  std::vector<const TImageObj*> R;
  std::function<void(const TCellBasic&)> Walk = [&](const TCellBasic& C) {
    for (const auto& S : C.Items) {
      if (auto* B = dynamic_cast<const TBlock*>(S.get())) Walk(*B->MyCell);
      if (auto* T = dynamic_cast<const TSection*>(S.get()))
        for (const TImageObj& I : T->Images) R.push_back(&I);
    }
  };
  Walk(Cell);
  return R;
}

bool IsColour(TCanvas& C, int32_t X, int32_t Y, TColor Want) {
  TColor P = C.GetPixel(X, Y);
  for (int Shift : {0, 8, 16})
    if (std::abs(int((P >> Shift) & 0xFF) - int((Want >> Shift) & 0xFF)) > 40) return false;
  return true;
}

struct TFolder {
  testsupport::TTempDir Dir;
  std::string Path(const std::string& Name) const { return Dir / Name; }
  void Write(const std::string& Name, const std::string& Text) const {
    std::ofstream(Path(Name), std::ios::binary) << Text;
  }
  // A picture made by ImageMagick: Drawing is what `convert` draws ("-size 10x10 xc:red"),
  // Name the file it writes in the folder, with an optional format prefix ("BMP3:").
  bool Picture(const std::string& Drawing, const std::string& Name,
               const std::string& Format = {}) const {
    return testsupport::RunQuiet("convert " + Drawing + " " + Format +
                                 testsupport::Quote(Path(Name)));
  }
};

// The folder's "page.htm" loaded on a white background.
std::unique_ptr<THtmlPane> LoadPage(const TFolder& F) {
  auto P = std::make_unique<THtmlPane>();
  P->SetDefBackground(clWhite);
  P->LoadFromFile(F.Path("page.htm"));
  return P;
}

// A document's first page as it is drawn: played onto a bitmap, with its text runs.
struct TShownPage {
  std::unique_ptr<TBitmap> Bitmap;
  std::unique_ptr<TCanvas> Canvas;
  std::vector<TTextRun> Runs;
  explicit operator bool() const { return Bitmap != nullptr; }
};

TShownPage ShowFirstPage(THtmlPane& P) {
  TShownPage R;
  auto L = P.MakePagedMetaFiles(PageWidth, PageHeight);
  if (!L || L->empty()) return R;
  R.Bitmap = PlayPage(*(*L)[0]);
  R.Canvas = std::make_unique<TCanvas>(*R.Bitmap);
  R.Runs = TextRuns(*(*L)[0]);
  return R;
}

}  // namespace

TEST(HtmlLists, MarkerTextsOfEveryNumberingKind) {
  struct TCase {
    ListBulletType Type;
    int32_t N;
    const char16_t* Want;
  } Cases[] = {
      {lbDecimal, 1, u"1."},
      {lbDecimal, 123, u"123."},
      {lbLowerAlpha, 1, u"a."},
      {lbUpperAlpha, 26, u"Z."},
      {lbLowerAlpha, 27, u"aa."},
      {lbLowerRoman, 4, u"iv."},
      {lbUpperRoman, 14, u"XIV."},
      {lbUpperRoman, 1994, u"MCMXCIV"},
      {lbLowerRoman, 25, u"xxv."},
      {lbLowerRoman, 0, u"0."},
      {lbUpperAlpha, -2, u"-2."},
      {lbDisc, 3, u""},
      {lbDecimal, 123456789, u"1234567"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(ListMarkerText(C.Type, C.N), std::u16string(C.Want)) << int(C.Type) << " " << C.N;
}

TEST(HtmlLists, NumberedMarkersStandLeftOfTheirItems) {
  auto P = LoadHtml(
      "<ol><li>alpha<li>beta</ol>"
      "<ol type=a start=3><li>gamma<li>delta</ol>"
      "<ol type=I><li>one<li value=9>nine<li>ten</ol>"
      "<ol start=-3><li>minus</ol>");
  std::vector<TTextRun> Runs = FirstPageRuns(*P);
  struct TPair {
    const char16_t* Marker;
    const char16_t* Item;
  } Pairs[] = {{u"1.", u"alpha"}, {u"2.", u"beta"},  {u"c.", u"gamma"}, {u"d.", u"delta"},
               {u"I.", u"one"},   {u"IX.", u"nine"}, {u"X.", u"ten"},   {u"1.", u"minus"}};
  int32_t LastY = -1;
  for (const TPair& Pr : Pairs) {
    const TTextRun* Item = RunOf(Runs, Pr.Item);
    ASSERT_TRUE(Item) << WideToUtf8(Pr.Item);
    EXPECT_GT(Item->Y, LastY) << WideToUtf8(Pr.Item);
    LastY = Item->Y;
    const TTextRun* Marker = nullptr;
    for (const TTextRun& R : Runs)
      if (R.Text == Pr.Marker && R.Y == Item->Y) Marker = &R;
    ASSERT_TRUE(Marker) << WideToUtf8(Pr.Marker) << " beside " << WideToUtf8(Pr.Item);
    // Right-aligned 10 pixels left of the item's content edge.
    EXPECT_LT(Marker->X, Item->X - 10);
    EXPECT_GT(Marker->X, Item->X - 45);
  }
}

TEST(HtmlLists, BulletsByLevelAndStyle) {
  // Nested lists: disc at the first level, circle at the second, square at the third; a
  // style's list-style-type wins; a plain list has none.
  auto P = LoadHtml(
      "<ul><li>one<ul><li>two<ul><li>three</ul></ul></ul>"
      "<ul style='list-style-type: square'><li>styled</ul>"
      "<ul plain><li>plain</ul>"
      "<li>alone");
  TShownPage Page = ShowFirstPage(*P);
  ASSERT_TRUE(Page);
  TCanvas& C = *Page.Canvas;
  const std::vector<TTextRun>& Runs = Page.Runs;
  // What is drawn left of each item's first baseline: the centre of a disc and a square is
  // filled, a circle's is not, and a plain item has nothing.
  auto Centre = [&](const char16_t* Item) {
    const TTextRun* R = RunOf(Runs, Item);
    EXPECT_TRUE(R) << WideToUtf8(Item);
    return R ? IsColour(C, R->X - 13, R->Y - 4, clBlack) : false;
  };
  auto Ink = [&](const char16_t* Item) {
    const TTextRun* R = RunOf(Runs, Item);
    if (!R) return false;
    for (int32_t X = R->X - 18; X < R->X - 7; ++X)
      for (int32_t Y = R->Y - 9; Y <= R->Y; ++Y)
        if (IsColour(C, X, Y, clBlack)) return true;
    return false;
  };
  EXPECT_TRUE(Centre(u"one"));
  EXPECT_FALSE(Centre(u"two"));
  EXPECT_TRUE(Ink(u"two"));
  EXPECT_TRUE(Centre(u"three"));
  EXPECT_TRUE(Centre(u"styled"));
  EXPECT_FALSE(Ink(u"plain"));
  EXPECT_TRUE(Centre(u"alone"));
  // Each level is indented further.
  EXPECT_LT(RunOf(Runs, u"one")->X, RunOf(Runs, u"two")->X);
  EXPECT_LT(RunOf(Runs, u"two")->X, RunOf(Runs, u"three")->X);
}

TEST(HtmlLists, DeepNestingEndsCleanly) {
  std::string S;
  for (int I = 0; I < 20000; ++I) S += "<ul><li>x";
  auto P = LoadHtml(S);
  EXPECT_GT(P->FullDisplaySize(600).cy, 0);
}

TEST(HtmlPre, LinesAndSpacesAreKept) {
  auto P = LoadHtml(
      "<p>before</p><pre>\nint main() {\n    return 0;   // <b>kept</b> &amp; "
      "spaced\n}\n\tx\n</pre><p>after</p>");
  std::u16string T = P->LaidOutText(PageWidth);
  EXPECT_NE(T.find(u"before\nint main() {\n    return 0;   // kept & spaced\n}\n        x\nafter"),
            std::u16string::npos)
      << WideToUtf8(T);
  // The source's line end after <pre> starts no line of its own, and the last one before
  // </pre> leaves no empty line behind.
  std::vector<TTextRun> Runs = FirstPageRuns(*P);
  const TTextRun* A = RunOf(Runs, u"int main");
  const TTextRun* B = RunOf(Runs, u"before");
  ASSERT_TRUE(A && B);
  // Monospaced: "    return" starts four character widths right of "int".
  const TTextRun* R = RunOf(Runs, u"return");
  ASSERT_TRUE(R);
  EXPECT_EQ(R->X, A->X);
  EXPECT_EQ(R->Text.rfind(u"    return", 0), 0u);
}

TEST(HtmlImages, PicturesAreDrawnAtTheirSizeAndMissingOnesShowTheirText) {
  if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TFolder F;
  ASSERT_TRUE(F.Picture("-size 40x30 xc:red", "red.png"));
  ASSERT_TRUE(F.Picture("-size 20x10 xc:blue", "blue.gif"));
  ASSERT_TRUE(F.Picture("-size 30x30 xc:lime", "green.jpg"));
  ASSERT_TRUE(F.Picture("-size 10x10 xc:red", "red.bmp", "BMP3:"));
  F.Write("page.htm",
          "<p>A <img src='red.png'> natural, <img src='blue.gif' width=40> widened, "
          "<img src='green.jpg' height=15> shrunk, <img src='red.bmp' width=20 height=5> given.</p>"
          "<p>Broken <img src='nothing.png' alt='Lost picture'> and outside "
          "<img src='../outside.png' alt='Outside'> and remote <img src='http://example.com/x.png' "
          "alt='Remote'>.</p>");
  ASSERT_TRUE(F.Picture("-size 10x10 xc:red", "../outside.png"));
  auto Pane = LoadPage(F);
  THtmlPane& P = *Pane;
  // Structural: each image's box.
  struct TWant {
    int32_t W, H;
    bool Missing;
  } Want[] = {{40, 30, false}, {40, 20, false}, {15, 15, false}, {20, 5, false},
              {-1, 24, true},  {-1, 24, true},  {-1, 24, true}};
  TSectionList Copy(P.SectionList(), true);
  int32_t SW = 0, Curs = 0;
  Copy.DoLogic(ScreenCanvas(), 0, PageWidth, PageHeight, 0, SW, Curs);
  std::vector<const TImageObj*> Images = ObjectsIn(Copy);
  ASSERT_EQ(Images.size(), std::size(Want));
  for (size_t I = 0; I < Images.size(); ++I) {
    EXPECT_EQ(Images[I]->Missing(), Want[I].Missing) << I;
    if (Want[I].W >= 0) { EXPECT_EQ(Images[I]->ImageWidth, Want[I].W) << I; }
    EXPECT_EQ(Images[I]->ImageHeight, Want[I].H) << I;
  }
  // The missing boxes are as wide as their text plus the sign.
  EXPECT_GT(Images[4]->ImageWidth, 26 + 30);
  // One decode per file: the cache holds each picture once; names that must not be read
  // never reach it.
  EXPECT_EQ(P.SectionList().ImageCache->Count(), 4u);

  // On the page: the pictures' colours where their boxes are, the alternative text drawn.
  TShownPage Page = ShowFirstPage(P);
  ASSERT_TRUE(Page);
  TCanvas& C = *Page.Canvas;
  const std::vector<TTextRun>& Runs = Page.Runs;
  const TTextRun* A = RunOf(Runs, u"A ");
  const TTextRun* Nat = RunOf(Runs, u"natural");
  ASSERT_TRUE(A && Nat);
  // The red picture sits on the base line between "A" and "natural".
  int32_t MidX = (A->X + Nat->X) / 2;
  EXPECT_TRUE(IsColour(C, MidX, Nat->Y - 15, clRed));
  EXPECT_FALSE(IsColour(C, MidX, Nat->Y - 40, clRed));
  EXPECT_TRUE(RunOf(Runs, u"Lost picture"));
  EXPECT_TRUE(RunOf(Runs, u"Outside"));
  EXPECT_TRUE(RunOf(Runs, u"Remote"));
}

TEST(HtmlImages, FloatedPicturesTakeTheMarginAndTextFlowsBeside) {
  if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TFolder F;
  ASSERT_TRUE(F.Picture("-size 100x60 xc:blue", "b.png"));
  F.Write("page.htm",
          "<p><img src='b.png' align=left>Text beside the picture on the left.<br clear=all></p>"
          "<p><img src='b.png' align=right>Text beside the picture on the right.</p>");
  auto Pane = LoadPage(F);
  THtmlPane& P = *Pane;
  TShownPage Page = ShowFirstPage(P);
  ASSERT_TRUE(Page);
  TCanvas& C = *Page.Canvas;
  const std::vector<TTextRun>& Runs = Page.Runs;
  const TTextRun* Left = RunOf(Runs, u"on the left");
  const TTextRun* Right = RunOf(Runs, u"on the right");
  ASSERT_TRUE(Left && Right);
  EXPECT_GE(Left->X, 100);  // beside the picture, not under it
  EXPECT_TRUE(IsColour(C, Left->X - 50, Left->Y, clBlue));
  EXPECT_TRUE(IsColour(C, PageWidth - 60, Right->Y, clBlue));
  EXPECT_LT(Right->X, 100);
}

TEST(HtmlImages, HostilePicturesAreRefusedQuickly) {
  TFolder F;
  // A PNG header that promises 60000 x 60000 pixels, a GIF whose lengths lie, a picture
  // that is no picture.
  std::string Png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\xea\x60\0\0\xea\x60\x08\x02\0\0\0\0\0\0\0",
                  33);
  F.Write("huge.png", Png);
  F.Write("lying.gif", std::string("GIF89a\xff\xff\xff\xff\xf7\0\0", 13) + std::string(40, '\xff'));
  F.Write("text.png", "not a picture at all");
  std::string Html;
  for (int I = 0; I < 50; ++I)
    Html += "<img src='huge.png' alt='huge'><img src='lying.gif'><img src='text.png'>";
  F.Write("page.htm", Html);
  THtmlPane P;
  P.LoadFromFile(F.Path("page.htm"));
  auto L = P.MakePagedMetaFiles(PageWidth, PageHeight);
  ASSERT_TRUE(L);
  EXPECT_EQ(P.SectionList().ImageCache->Count(), 3u);
  int64_t W = 0, H = 0;
  EXPECT_TRUE(PictureHeaderSize(Png, W, H));
  EXPECT_EQ(W, 60000);
  EXPECT_EQ(DecodePicture(Png, TStringBitmapList::MaxPicturePixels), nullptr);
}

TEST(HtmlBackgrounds, PicturesAreTiledUnderThePageBlocksAndCells) {
  if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TFolder F;
  // A 20 x 20 tile: its top left quarter yellow, the rest white.
  ASSERT_TRUE(F.Picture("-size 20x20 xc:white -fill yellow -draw 'rectangle 0,0 9,9'", "tile.png"));
  ASSERT_TRUE(F.Picture("-size 10x10 xc:red", "red.png"));
  ASSERT_TRUE(F.Picture("-size 10x10 xc:blue", "blue.png"));
  F.Write("page.htm",
          "<body background='tile.png' style='margin: 0'>"
          "<div style='background-image: url(red.png); background-repeat: repeat-x; height: "
          "60px'>band</div>"
          "<table background='blue.png' cellspacing=0><tr><td>blue cell<td bgcolor=lime>own "
          "colour</table>");
  auto Pane = LoadPage(F);
  THtmlPane& P = *Pane;
  TShownPage Page = ShowFirstPage(P);
  ASSERT_TRUE(Page);
  TCanvas& C = *Page.Canvas;
  // The page: the tile repeats every 20 pixels from the top left corner, far down too.
  for (int32_t Y : {305, 325, 905})
    for (int32_t X : {5, 25, 605}) {
      EXPECT_TRUE(IsColour(C, X, Y, clYellow)) << X << "," << Y;
      EXPECT_TRUE(IsColour(C, X + 10, Y, clWhite)) << X << "," << Y;
    }
  // The block: a red band 10 pixels high across its top, the page's tile below it.
  EXPECT_TRUE(IsColour(C, 300, 5, clRed));
  EXPECT_TRUE(IsColour(C, 610, 5, clRed));
  EXPECT_TRUE(IsColour(C, 305, 45, clYellow));
  // The cells: the table's picture under the first, the second's own colour over it.
  const std::vector<TTextRun>& Runs = Page.Runs;
  const TTextRun* Blue = RunOf(Runs, u"blue cell");
  const TTextRun* Own = RunOf(Runs, u"own colour");
  ASSERT_TRUE(Blue && Own);
  EXPECT_TRUE(IsColour(C, Blue->X, Blue->Y + 1, clBlue));
  EXPECT_TRUE(IsColour(C, Own->X, Own->Y + 1, clLime));
}

TEST(HtmlForms, EveryControlKindIsDrawnInTheText) {
  auto P = LoadHtml(
      "<form><p>Name <input name=n value='Ada' size=20> <input type=password value=abc>"
      "<input type=checkbox checked><input type=radio><input type=hidden value=h>"
      "<select><option>one<option selected>two</select><select size=3><option>a<option>b</select>"
      "<textarea rows=4 cols=10>line one\nline two</textarea><input type=submit><input type=reset "
      "value=Clear>"
      "</p></form><p>after</p>");
  TSectionList Copy(P->SectionList(), true);
  int32_t SW = 0, Curs = 0;
  Copy.DoLogic(ScreenCanvas(), 0, PageWidth, PageHeight, 0, SW, Curs);
  std::vector<const TImageObj*> Controls = ObjectsIn(Copy);
  using K = TFormControl;
  const K::TKind Want[] = {K::fcEdit,    K::fcPassword, K::fcCheckBox, K::fcRadio, K::fcSelect,
                           K::fcListBox, K::fcTextArea, K::fcButton,   K::fcButton};
  ASSERT_EQ(Controls.size(), std::size(Want));  // the hidden one takes no place
  for (size_t I = 0; I < Controls.size(); ++I) {
    ASSERT_TRUE(Controls[I]->Control) << I;
    EXPECT_EQ(Controls[I]->Control->Kind, Want[I]) << I;
    EXPECT_GT(Controls[I]->ImageWidth, 0) << I;
  }
  const TFormControl& Sel = *Controls[4]->Control;
  ASSERT_EQ(Sel.Items.size(), 2u);
  EXPECT_EQ(Sel.Items[size_t(Sel.Selected)], u"two");
  EXPECT_EQ(Controls[6]->Control->Items, (std::vector<std::u16string>{u"line one", u"line two"}));
  EXPECT_TRUE(Controls[2]->Control->Checked);
  EXPECT_EQ(Controls[8]->Control->Value, u"Clear");
  // An edit of 20 characters is twice as wide as one of 10, less the frame.
  EXPECT_GT(Controls[0]->ImageWidth, Controls[1]->ImageWidth);
  // A text area of four rows is taller than one line.
  EXPECT_GT(Controls[6]->ImageHeight, 3 * Controls[0]->ImageHeight / 2);
  // The page shows the edit's and the button's text, and what follows the form.
  std::vector<TTextRun> Runs = FirstPageRuns(*P);
  EXPECT_TRUE(RunOf(Runs, u"Ada"));
  EXPECT_TRUE(RunOf(Runs, u"***"));
  EXPECT_TRUE(RunOf(Runs, u"Submit"));
  EXPECT_TRUE(RunOf(Runs, u"line two"));
  EXPECT_TRUE(RunOf(Runs, u"after"));
}

TEST(HtmlImages, AnImageMapOfAMillionPointsEndsCleanly) {
  std::string Coords;
  Coords.reserve(8 << 20);
  for (int I = 0; I < 1000000; ++I) Coords += std::to_string(I % 1000) + ",";
  auto P = LoadHtml(
      "<p>before <img src=x.png usemap='#m' alt=pic></p><map name=m><area shape=poly coords='" +
      Coords + "' href=a.htm></map><p>after</p>");
  std::u16string T = P->LaidOutText(PageWidth);
  EXPECT_NE(T.find(u"before"), std::u16string::npos);
  EXPECT_NE(T.find(u"after"), std::u16string::npos);
}
