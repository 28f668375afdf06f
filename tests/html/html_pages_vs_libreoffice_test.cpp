// Pages in the style of documentation and web pages with lists, preformatted code,
// pictures of each format, tables and tiled backgrounds, converted to PDF here and by
// LibreOffice: the text in reading order is the same, page counts are within one, the
// pages look alike (PSNR at 50 dpi over a stated floor), and each picture is embedded once
// at its size; tables, list markers and pictures are probed for their places. LibreOffice
// converts the fixtures of a test in one run with a private profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "HtmlTestSupport.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

struct TDoc {
  std::string Name;  // without extension
  std::string Html;
  bool TableText;  // a table's cells: pdftotext's order differs, so the words are compared
  double MinPsnr;  // floor for the page pictures
};

std::vector<TDoc> Docs() {
  std::string Manual =
      "<html><head><title>Tool manual</title></head><body>\n<h1>Using the tool</h1>\n"
      "<p>The tool reads a list of files and writes one report. Before you start:</p>\n"
      "<ol><li>Install the package.</li><li>Create the folder for reports:\n"
      "<ul><li>on a local disk</li><li>or on a share<ul><li>with write "
      "access</li></ul></li></ul></li>"
      "<li>Run the tool once.</li></ol>\n"
      "<ol type=\"a\"><li>first option</li><li>second option</li></ol>\n"
      "<ol type=\"I\" start=\"4\"><li>chapter four</li><li>chapter five</li></ol>\n"
      "<p>A minimal configuration file looks like this:</p>\n"
      "<pre>\n[reports]\nfolder = /srv/reports\nkeep   = 30   # days\n</pre>\n"
      "<p>The pictures <img src=\"logo.png\" width=\"40\" height=\"30\"> and <img "
      "src=\"mark.gif\"> "
      "stand in the text, <img src=\"photo.jpg\" height=\"20\"> is shrunk and <img "
      "src=\"icon.bmp\"> "
      "keeps its size.</p>\n"
      "<p><img src=\"photo.jpg\" align=\"left\">A picture on the left with text that flows beside "
      "it. "
      "The text goes on beside the picture until it has passed its bottom edge and then uses the "
      "whole width of the page again, as every browser shows it.</p>\n</body></html>\n";
  std::string Prices =
      "<html><body>\n<h2>Price list</h2>\n"
      "<table border=\"1\" cellpadding=\"3\" width=\"90%\">\n<caption>Prices of the "
      "season</caption>\n"
      "<tr><th>Item</th><th>Price</th><th>Notes</th></tr>\n"
      "<tr><td>Apples</td><td align=\"right\">1.20</td><td rowspan=\"2\" bgcolor=\"#FFFF99\">Fresh "
      "every "
      "morning</td></tr>\n<tr><td>Pears</td><td align=\"right\">2.50</td></tr>\n"
      "<tr><td colspan=\"2\" bgcolor=\"#CCCCFF\">Both together</td><td>3.50</td></tr>\n</table>\n"
      "<p>Opening hours:</p>\n<table border=\"1\"><tr><td width=\"120\">Monday</td><td>9 to "
      "17</td></tr>"
      "<tr><td>Saturday</td><td>10 to 14</td></tr></table>\n</body></html>\n";
  std::string Tiles =
      "<html><body background=\"tile.png\">\n<h1>Garden club</h1>\n"
      "<p>The club meets in the greenhouse every second Sunday. Seeds are swapped at the "
      "door.</p>\n"
      "<div style=\"background-color: #DDEEFF\"><p>Next meeting: the first Sunday of "
      "May.</p></div>\n"
      "</body></html>\n";
  // A form with every kind of control: both engines write the values, captions and chosen
  // options (LibreOffice as form fields in its own order, so the words are compared).
  std::string Form =
      "<html><body><h2>Order form</h2>\n<form><p>Name <input name=n value=\"Ada\" size=20> Password "
      "<input type=password value=\"abc\"></p>\n<p><input type=checkbox checked> Gift wrap <input type=radio "
      "name=r checked> Post <input type=radio name=r> Collect</p>\n<p>Size <select name=s><option>Small"
      "<option selected>Large</select></p>\n<p>Colours <select name=c size=3><option>Red<option>Green"
      "<option>Blue</select></p>\n<p>Notes <textarea rows=3 cols=20>Leave at the door</textarea></p>\n"
      "<p><input type=hidden value=h><input type=submit value=\"Send order\"> <input type=reset "
      "value=\"Clear\"> <input type=button value=\"Help\"></p>\n</form></body></html>\n";
  return {{"manual", Manual, false, 24},
          {"prices", Prices, true, 26.5},
          {"tiles", Tiles, false, 23},
          {"form", Form, true, 29.5}};
}

// Words joined without any white space, bullet glyphs removed (ours are drawn, not written).
std::string Squeezed(const std::string& S) {
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    unsigned char C = static_cast<unsigned char>(S[I]);
    if (C <= 32) continue;
    if (C == 0xC2 && I + 1 < S.size() && static_cast<unsigned char>(S[I + 1]) == 0xA0) {
      ++I;
      continue;
    }
    // U+2022 bullet, U+25xx geometric shapes, U+2751..2752 squares.
    if (C == 0xE2 && I + 2 < S.size()) {
      unsigned char D = static_cast<unsigned char>(S[I + 1]),
                    E = static_cast<unsigned char>(S[I + 2]);
      if ((D == 0x80 && E == 0xA2) || D == 0x96 || D == 0x97 ||
          (D == 0x9D && (E == 0x91 || E == 0x92))) {
        I += 2;
        continue;
      }
    }
    R += char(C);
  }
  return R;
}

std::vector<std::string> SortedWords(const std::string& S) {
  std::istringstream In(S);
  std::vector<std::string> W;
  for (std::string X; In >> X;) W.push_back(X);
  std::sort(W.begin(), W.end());
  return W;
}

int PageCount(const std::string& Pdf) {
  std::string Info = Capture("pdfinfo " + Quote(Pdf));
  size_t P = Info.find("Pages:");
  return P == std::string::npos ? -1 : std::atoi(Info.c_str() + P + 6);
}

// The raster averaged over blocks of N x N pixels: where ink lies, not its exact strokes
// (two engines place the same words a pixel or two apart).
TRaster Blocks(const TRaster& R, int N) {
  TRaster O;
  O.Width = R.Width / N;
  O.Height = R.Height / N;
  O.Rgb.assign(size_t(O.Width) * O.Height * 3, 0);
  for (int Y = 0; Y < O.Height; ++Y)
    for (int X = 0; X < O.Width; ++X)
      for (int C = 0; C < 3; ++C) {
        int Sum = 0;
        for (int J = 0; J < N; ++J)
          for (int I = 0; I < N; ++I)
            Sum += R.Rgb[(size_t(Y * N + J) * R.Width + size_t(X * N + I)) * 3 + C];
        O.Rgb[(size_t(Y) * O.Width + X) * 3 + C] = uint8_t(Sum / (N * N));
      }
  return O;
}

// pdfimages -list: width x height of each picture object, once per object.
std::vector<std::string> ImageSizes(const std::string& Pdf) {
  std::istringstream In(Capture("pdfimages -list " + Quote(Pdf)));
  std::vector<std::string> R;
  std::string Line;
  std::vector<std::string> Seen;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::vector<std::string> F;
    for (std::string X; L >> X;) F.push_back(X);
    if (F.size() < 12 || F[2] != "image") continue;
    std::string Object = F[10];
    if (std::find(Seen.begin(), Seen.end(), Object) != Seen.end()) continue;
    Seen.push_back(Object);
    R.push_back(F[3] + "x" + F[4]);
  }
  std::sort(R.begin(), R.end());
  return R;
}

// Whether our pictures are theirs, one for one: the same sizes, except that a ground
// tile may be placed as one block of whole tiles (a picture whose sides are whole
// multiples of the tile's) where it fills much of a page.
bool SamePicturesOrBlocksOfThem(std::vector<std::string> Ours, std::vector<std::string> Theirs) {
  if (Ours.size() != Theirs.size()) return false;
  auto Size = [](const std::string& S) {
    const size_t X = S.find('x');
    return std::pair<int, int>(std::stoi(S.substr(0, X)), std::stoi(S.substr(X + 1)));
  };
  for (const std::string& O : Ours) {
    auto [W, H] = Size(O);
    auto It = std::find(Theirs.begin(), Theirs.end(), O);
    if (It == Theirs.end())
      It = std::find_if(Theirs.begin(), Theirs.end(), [&](const std::string& T) {
        auto [TW, TH] = Size(T);
        return TW > 0 && TH > 0 && W % TW == 0 && H % TH == 0;
      });
    if (It == Theirs.end()) return false;
    Theirs.erase(It);
  }
  return true;
}

void ConvertOurs(const std::string& Html, const std::string& PdfWithoutExtension) {
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(794, 1123);  // A4 at 96 pixels per inch
  // LibreOffice's page for HTML has 2 cm left and right and 1 cm above and below, and it
  // leaves out the body's own margins (10 and 5 pixels here): the content starts where
  // theirs does.
  Engine.SetPageMargins(76 - 10, 38 - 5, 76 - 10, 38 - 5);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.FileName = PdfWithoutExtension;
  kvexport::TkvHtmlPaneInterface I;
  I.SetEngine(&Engine);
  I.RenderDocument(Html);
}

struct TWord {
  double XMin = 0, YMin = 0, XMax = 0;
  std::string Text;
};

struct TBox {
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;  // inclusive pixels
  bool Found() const { return Right >= 0; }
  int Width() const { return Right - Left + 1; }
  int Height() const { return Bottom - Top + 1; }
};

// The box of a page's pixels within 40 of a colour in each channel.
TBox ColourBox(const TRaster& R, int Red, int Green, int Blue) {
  TBox B;
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X) {
      const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
      if (std::abs(P[0] - Red) > 40 || std::abs(P[1] - Green) > 40 || std::abs(P[2] - Blue) > 40) continue;
      B.Left = std::min(B.Left, X), B.Right = std::max(B.Right, X);
      B.Top = std::min(B.Top, Y), B.Bottom = std::max(B.Bottom, Y);
    }
  return B;
}

// The first word of a PDF's first page with this text, as pdftotext -bbox places it, in
// points; XMin is -1 when there is none.
TWord FirstWord(const std::string& File, const std::string& Text) {
  const std::string X = Capture("pdftotext -f 1 -l 1 -bbox " + Quote(File) + " -");
  static const std::regex Word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
  for (auto It = std::sregex_iterator(X.begin(), X.end(), Word); It != std::sregex_iterator(); ++It)
    if ((*It)[4] == Text) return {std::stod((*It)[1]), std::stod((*It)[2]), std::stod((*It)[3]), Text};
  return {-1, -1, -1, Text};
}

// The leftmost dark pixel of a page (pictured at Dpi) between two x positions, in the rows
// of a word's line; -1 for none.
int LeftmostInk(const TRaster& R, double Dpi, const TWord& Row, double FromX, double ToX) {
  const double K = Dpi / 72;
  const int Y0 = int(Row.YMin * K) + 1, Y1 = int((Row.YMin + 9) * K);
  for (int X = std::max(0, int(FromX * K)); X < std::min(R.Width, int(ToX * K)); ++X)
    for (int Y = std::max(0, Y0); Y <= std::min(R.Height - 1, Y1); ++Y) {
      const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
      if (P[0] < 128 && P[1] < 128 && P[2] < 128) return X;
    }
  return -1;
}

}  // namespace

TEST(HtmlPagesVsLibreOffice, TextPagesPicturesAndLooks) {
  for (const char* T : {"soffice", "pdftotext", "pdftoppm", "pdfimages", "convert"})
    if (!HaveTool(T)) GTEST_SKIP() << T << " missing";
  TTempDir Dir;
  const std::string D = Dir.Path();
  ASSERT_TRUE(RunQuiet("mkdir -p " + Quote(D + "/lo")));
  ASSERT_TRUE(RunQuiet(
      "cd " + Quote(D) +
      " && convert -size 40x30 gradient:red-yellow -define png:exclude-chunks=date,time logo.png"
      " && convert -size 24x16 xc:blue -fill white -draw 'rectangle 4,4 19,11' mark.gif"
      " && convert -size 60x40 -seed 3 plasma:fractal photo.jpg"  // seeded before it is drawn
      " && convert -size 16x16 xc:green BMP3:icon.bmp"
      " && convert -size 24x24 xc:'#FFF4DD' -fill '#EEDDBB' -draw 'rectangle 0,0 11,11'"
      " -define png:exclude-chunks=date,time tile.png"));
  std::vector<TDoc> Docs = ::Docs();
  std::string Files;
  for (const TDoc& Doc : Docs) {
    std::ofstream(D + "/" + Doc.Name + ".htm", std::ios::binary) << Doc.Html;
    Files += " " + Quote(D + "/" + Doc.Name + ".htm");
  }
  ASSERT_EQ(
      system(
          ("cd " + Quote(D) + " && soffice -env:UserInstallation=file://" + D +
           "/profile --headless --infilter=\"HTML (StarWriter)\" --convert-to pdf:writer_pdf_Export"
           " --outdir lo" +
           Files + " > /dev/null 2>&1")
              .c_str()),
      0);
  for (const TDoc& Doc : Docs) {
    SCOPED_TRACE(Doc.Name);
    const std::string Ours = D + "/" + Doc.Name + ".pdf", Theirs = D + "/lo/" + Doc.Name + ".pdf";
    ConvertOurs(D + "/" + Doc.Name + ".htm", D + "/" + Doc.Name);
    ASSERT_GT(PageCount(Ours), 0);
    ASSERT_GT(PageCount(Theirs), 0);
    EXPECT_LE(std::abs(PageCount(Ours) - PageCount(Theirs)), 1);
    std::string OurText = Capture("pdftotext -enc UTF-8 " + Quote(Ours) + " -");
    std::string TheirText = Capture("pdftotext -enc UTF-8 " + Quote(Theirs) + " -");
    if (Doc.TableText)
      EXPECT_EQ(SortedWords(OurText), SortedWords(TheirText));
    else
      EXPECT_EQ(Squeezed(OurText), Squeezed(TheirText));
    // The first page pictured at 50 dpi, compared in blocks of 8 x 8 pixels.
    TRaster A = Blocks(RenderPage(Ours, 1, D, 50), 8), B = Blocks(RenderPage(Theirs, 1, D, 50), 8);
    double P = Psnr(A, B);
    // A blank page against theirs: ours must be clearly closer than that.
    TRaster Blank = B;
    std::fill(Blank.Rgb.begin(), Blank.Rgb.end(), uint8_t(255));
    double Floor = Psnr(Blank, B);
    std::cout << Doc.Name << ": PSNR " << P << " dB (a blank page: " << Floor << " dB)\n";
    EXPECT_GE(P, Doc.MinPsnr);
    EXPECT_GE(P, Floor + 1.5);
    EXPECT_TRUE(SamePicturesOrBlocksOfThem(ImageSizes(Ours), ImageSizes(Theirs)))
        << ::testing::PrintToString(ImageSizes(Ours)) << " against "
        << ::testing::PrintToString(ImageSizes(Theirs));
  }
}

// Three pages of the kinds people convert (a report of tables, an install guide of lists
// and code, a club page of pictures and a form), converted here and by LibreOffice
// and pictured at 50 dpi: tables, list markers and pictures stand in the same places
// relative to their text in both.
TEST(HtmlPagesVsLibreOffice, TablesListMarkersAndPicturesStandWhereLibreOfficePutsThem) {
  for (const char* T : {"soffice", "pdftotext", "pdftoppm", "convert"})
    if (!HaveTool(T)) GTEST_SKIP() << T << " missing";
  TTempDir Dir;
  const std::string D = Dir.Path();
  auto Write = [&](const std::string& Name, const std::string& Html) {
    std::ofstream(D + "/" + Name, std::ios::binary) << Html;
    return D + "/" + Name;
  };
  ASSERT_TRUE(RunQuiet("cd " + Quote(D) +
                       " && convert -size 80x60 gradient:red-yellow -define png:exclude-chunks=date,time chart.png"
                       " && convert -size 48x32 xc:'#0000FF' -fill white -draw 'rectangle 8,8 39,23' badge.gif"
                       " && convert -size 32x32 xc:'#00A000' BMP3:dot.bmp"));
  const std::string Tables = Write(
      "tables.htm",
      "<html><body><h1>Quarterly figures</h1><p>Sales by region. Figures in thousands.</p>\n"
      "<table border=1 cellpadding=4 cellspacing=0 width='80%'><caption>Table 1. Sales</caption>\n"
      "<tr bgcolor='#66CC66'><th>Region<th>Q1<th>Q2<th>Q3<th>Q4\n"
      "<tr><td>North<td align=right>120<td align=right>135<td align=right>128<td align=right>150\n"
      "<tr><td>South<td align=right>98<td align=right>101<td align=right>110<td align=right>117\n"
      "<tr><td bgcolor='#FFCC00' colspan=3>Total first half and Q3<td align=right>672<td align=right>267\n"
      "</table><p>Notes by office:</p><table border=2 cellpadding=6 width=400>\n"
      "<tr><td width='30%' bgcolor='#99CCFF' rowspan=2>Head office<td>Moved to the new building.\n"
      "<tr><td>New staff in sales.<tr><td>Branch<td>Closed for two weeks in August.</table></body></html>\n");
  const std::string Lists = Write(
      "lists.htm",
      "<html><body><h2>Installing the reader</h2><p>Follow these steps in order.</p>\n"
      "<ol><li>Download the package.<li>Unpack it into a folder:<ul><li>on Linux, your home folder"
      "<li>on a server</ul><li>Start the program once.</ol>\n"
      "<ol type=A><li>Alpha option<li>Beta option</ol>\n"
      "<pre>\n[reader]\nzoom   = 125    # percent\n</pre></body></html>\n");
  const std::string Mixed = Write(
      "mixed.htm",
      "<html><body><h2>Club news</h2>\n"
      "<p>Badges <img src='badge.gif'> are on sale, the chart <img src='chart.png' width=80 height=60> "
      "shows the results, and <img src='dot.bmp'> marks new members.</p>\n"
      "<form><p>Name <input name=n value='Ada' size=20></p><p><input type=submit value=Join></p></form>"
      "</body></html>\n");
  for (const std::string& H : {Tables, Lists, Mixed}) ConvertOurs(H, H.substr(0, H.size() - 4));
  const std::string Lo = D + "/lo";
  ASSERT_TRUE(RunQuiet("mkdir -p " + Quote(Lo)));
  ASSERT_EQ(system(("cd " + Quote(D) + " && soffice -env:UserInstallation=file://" + D +
                    "/profile --headless --infilter=\"HTML (StarWriter)\" --convert-to pdf:writer_pdf_Export"
                    " --outdir lo tables.htm lists.htm mixed.htm > /dev/null 2>&1")
                       .c_str()),
            0);
  constexpr double Dpi = 50;
  auto Pair = [&](const char* N) {
    return std::pair<std::string, std::string>{D + "/" + N + ".pdf", Lo + "/" + N + ".pdf"};
  };

  // Tables: the coloured cells of a column span and a row span, measured against the
  // header row's width and the height of one row.
  {
    SCOPED_TRACE("tables");
    const auto [Ours, Theirs] = Pair("tables");
    struct TCells {
      TBox Head, Span, Rows;
    };
    auto Measure = [&](const std::string& F) {
      const TRaster R = RenderPage(F, 1, D, int(Dpi));
      return TCells{ColourBox(R, 102, 204, 102), ColourBox(R, 255, 204, 0), ColourBox(R, 153, 204, 255)};
    };
    const TCells A = Measure(Ours), B = Measure(Theirs);
    for (const TCells* C : {&A, &B}) {
      ASSERT_TRUE(C->Head.Found() && C->Span.Found() && C->Rows.Found());
      // The span starts at the table's left edge, below the head; the row span is lower.
      EXPECT_LE(std::abs(C->Span.Left - C->Head.Left), 2);
      EXPECT_GT(C->Span.Top, C->Head.Bottom);
      EXPECT_GT(C->Rows.Top, C->Span.Bottom);
    }
    const double SpanShareA = double(A.Span.Width()) / A.Head.Width(), SpanShareB = double(B.Span.Width()) / B.Head.Width();
    EXPECT_NEAR(SpanShareA, SpanShareB, 0.08) << "a span of three of five columns";
    const double TallA = double(A.Rows.Height()) / A.Span.Height(), TallB = double(B.Rows.Height()) / B.Span.Height();
    EXPECT_NEAR(TallA, TallB, 0.6) << "a cell of two rows against one of one row";
  }

  // Lists: the markers stand left of their items, indented alike from the paragraph.
  {
    SCOPED_TRACE("lists");
    const auto [Ours, Theirs] = Pair("lists");
    struct TCase {
      const char* Marker;  // a marker written as text, or "" for a drawn bullet
      const char* Item;    // the item's first word
    };
    const TCase Cases[] = {{"1.", "Download"}, {"B.", "Beta"}, {"", "Linux,"}};
    for (const TCase& C : Cases) {
      SCOPED_TRACE(C.Item);
      double Indent[2] = {0, 0}, Gap[2] = {0, 0};
      int K = 0;
      for (const std::string& F : {Ours, Theirs}) {
        const TWord Para = FirstWord(F, "Follow"), Item = FirstWord(F, C.Item);
        ASSERT_GE(Para.XMin, 0);
        ASSERT_GE(Item.XMin, 0);
        double MarkerX = -1;
        if (*C.Marker) {
          const TWord M = FirstWord(F, C.Marker);
          ASSERT_GE(M.XMin, 0);
          EXPECT_LE(M.XMax, Item.XMin);
          EXPECT_LE(std::abs(M.YMin - Item.YMin), 2.0);
          MarkerX = M.XMin;
        } else {
          // The bullet: the first ink of the item's line, left of the word "on" before it.
          const TRaster R = RenderPage(F, 1, D, int(Dpi));
          const int X = LeftmostInk(R, Dpi, Item, Para.XMin, Item.XMin - 12);
          ASSERT_GE(X, 0) << "no bullet";
          MarkerX = X * 72 / Dpi;
        }
        Indent[K] = MarkerX - Para.XMin;
        Gap[K] = Item.XMin - MarkerX;
        EXPECT_GT(Indent[K], 5) << F;
        ++K;
      }
      // LibreOffice indents each level about 9 points more (a level is 35 pixels here).
      EXPECT_NEAR(Indent[0], Indent[1], 24) << "marker indents, points";
      EXPECT_NEAR(Gap[0], Gap[1], 16) << "from marker to text, points";
    }
  }

  // Pictures: each at its size, standing on the line's baseline, in the order written.
  {
    SCOPED_TRACE("pictures");
    const auto [Ours, Theirs] = Pair("mixed");
    struct TPictures {
      TBox Badge, Chart, Dot;
    };
    auto Measure = [&](const std::string& F) {
      const TRaster R = RenderPage(F, 1, D, int(Dpi));
      return TPictures{ColourBox(R, 0, 0, 255), ColourBox(R, 255, 40, 0), ColourBox(R, 0, 160, 0)};
    };
    const TPictures A = Measure(Ours), B = Measure(Theirs);
    for (const TPictures* P : {&A, &B}) {
      ASSERT_TRUE(P->Badge.Found() && P->Chart.Found() && P->Dot.Found());
      EXPECT_LT(P->Badge.Right, P->Chart.Left);
      EXPECT_LT(P->Chart.Right, P->Dot.Left);
      EXPECT_LE(std::abs(P->Badge.Bottom - P->Dot.Bottom), 2);
    }
    EXPECT_LE(std::abs(A.Badge.Width() - B.Badge.Width()), 2);
    EXPECT_LE(std::abs(A.Badge.Height() - B.Badge.Height()), 2);
    EXPECT_LE(std::abs(A.Dot.Width() - B.Dot.Width()), 2);
    // The words between the pictures are as wide in both (within a tenth).
    const double WideA = A.Dot.Left - A.Badge.Left, WideB = B.Dot.Left - B.Badge.Left;
    EXPECT_NEAR(WideA / WideB, 1.0, 0.1);
  }
}
