// Line breaks of whole RTF files beside LibreOffice's: each fixture states an A4 page with
// 2 cm margins (a text column W of 9638 twips); LibreOffice converts it to PDF and
// pdftotext -bbox gives its lines. Our lines are the draw items of the same file formatted
// at W on a 7200 ppi canvas (where every half-point font size is a whole pixel height). Both sides
// are cut into the same stream of words and a line is the range of words it holds. Pair kerning is
// off in the fixtures (\kerning0), since our measuring has none. Tab stops of right-to-left
// paragraphs are judged by where each word after a tab ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/CodePages.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "tests/richtext/RichTextTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
namespace ts = vellumo::testsupport;

namespace {

constexpr int32_t kColumnTwips = 11906 - 2 * 1134;
constexpr int32_t kPpi = 7200;

const char* const kHead =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Liberation Mono;}{\\f1\\fswiss Liberation "
    "Sans;}{\\f2\\froman Liberation Serif;}}\\paperw11906\\paperh16838\\margl1134\\margr1134"
    "\\margt1134\\margb1134 ";

// Pseudo-random prose from a fixed seed: the same words on every run.
struct TProse {
  std::mt19937 Rng{7};
  std::vector<std::string> Words{
      "the",      "quick",      "brown",   "fox",       "jumps",       "over",     "lazy",
      "dog",      "while",      "several", "ancient",   "manuscripts", "describe", "remarkable",
      "journeys", "across",     "distant", "mountains", "rivers",      "and",      "valleys",
      "where",    "travellers", "found",   "shelter",   "in",          "small",    "villages",
      "during",   "winter",     "nights",  "Wide",      "MWMW",        "illicit",  "a",
      "I",        "office",     "flight",  "(quoted)",  "well-known",  "42,",      "Zygote."};
  std::string Para(int N) {
    std::string S;
    for (int i = 0; i < N; ++i) {
      if (i) S += ' ';
      S += Words[Rng() % Words.size()];
    }
    return S;
  }
};

std::string MonoFixture() {
  TProse P;
  std::string B = kHead;
  for (int i = 0; i < 4; ++i) B += "\\pard\\plain\\f0\\fs20\\kerning0 " + P.Para(70) + "\\par ";
  for (int i = 0; i < 3; ++i) B += "\\pard\\plain\\qj\\f0\\fs20\\kerning0 " + P.Para(70) + "\\par ";
  for (int i = 0; i < 3; ++i) {
    B += "\\pard\\plain\\f0\\fs20\\kerning0 ";
    for (int t = 0; t < 12; ++t) B += (t ? "\\tab " : "") + P.Para(3 + t % 3);
    B += "\\par ";
  }
  for (int i = 0; i < 2; ++i) B += "\\pard\\plain\\f0\\fs24\\kerning0 " + P.Para(60) + "\\par ";
  return B + "}";
}

std::string ProportionalFixture() {
  TProse P;
  std::string B = kHead;
  for (int F : {1, 2})
    for (int Fs : {20, 22, 24, 17}) {
      for (int i = 0; i < 3; ++i)
        B += "\\pard\\plain\\f" + std::to_string(F) + "\\fs" + std::to_string(Fs) + "\\kerning0 " +
             P.Para(90) + "\\par ";
      B += "\\pard\\plain\\qj\\f" + std::to_string(F) + "\\fs" + std::to_string(Fs) +
           "\\kerning0 " + P.Para(90) + "\\par ";
      B += "\\pard\\plain\\f" + std::to_string(F) + "\\fs" + std::to_string(Fs) + "\\kerning0 " +
           P.Para(20) + " {\\b " + P.Para(25) + "} {\\i " + P.Para(25) + "}\\par ";
    }
  return B + "}";
}

// Splits into words at spaces; the typographic ligatures a PDF may keep become letters.
void AddWords(const std::string& Text, std::vector<std::string>& Words) {
  std::string W;
  auto Flush = [&] {
    if (!W.empty()) Words.push_back(W);
    W.clear();
  };
  for (size_t i = 0; i < Text.size(); ++i) {
    const unsigned char C = Text[i];
    if (C == ' ' || C == '\t' || C == '\n') {
      Flush();
    } else if (C == 0xEF && i + 2 < Text.size() && uint8_t(Text[i + 1]) == 0xAC &&
               uint8_t(Text[i + 2]) <= 0x84) {
      static const char* const Lig[] = {"ff", "fi", "fl", "ffi", "ffl"};
      W += Lig[uint8_t(Text[i + 2]) - 0x80];
      i += 2;
    } else {
      W += char(C);
    }
  }
  Flush();
}

// A document's lines as ranges [first word, end word) of its stream of words.
struct TLines {
  std::vector<std::string> Words;
  std::vector<std::pair<size_t, size_t>> Ranges;
  void Line(const std::string& Text) {
    const size_t First = Words.size();
    AddWords(Text, Words);
    if (Words.size() > First) Ranges.emplace_back(First, Words.size());
  }
};

std::string Unescape(std::string S) {
  static const std::pair<const char*, const char*> Ents[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (const auto& [E, R] : Ents)
    for (size_t P; (P = S.find(E)) != std::string::npos;) S.replace(P, strlen(E), R);
  return S;
}

// LibreOffice's lines: the words of each page by their boxes, a line being the words that
// share a top edge, left to right. (pdftotext's own lines split at the gaps tabs leave.)
TLines PdfLines(const std::string& Pdf) {
  const std::string Xml = ts::Shell("pdftotext -bbox " + ts::Quote(Pdf) + " -");
  struct TWord {
    int Page;
    double Y, X;
    std::string Text;
  };
  std::vector<TWord> Words;
  static const std::regex WordRe(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>|<page ");
  int Page = 0;
  for (auto It = std::sregex_iterator(Xml.begin(), Xml.end(), WordRe); It != std::sregex_iterator();
       ++It) {
    if (!(*It)[1].matched) {
      ++Page;
      continue;
    }
    Words.push_back({Page, std::stod((*It)[2]), std::stod((*It)[1]), Unescape((*It)[3])});
  }
  std::stable_sort(Words.begin(), Words.end(), [](const TWord& A, const TWord& B) {
    if (A.Page != B.Page) return A.Page < B.Page;
    if (std::abs(A.Y - B.Y) > 1.0) return A.Y < B.Y;
    return A.X < B.X;
  });
  TLines L;
  std::string Text;
  for (size_t i = 0; i < Words.size(); ++i) {
    if (i > 0 &&
        (Words[i].Page != Words[i - 1].Page || std::abs(Words[i].Y - Words[i - 1].Y) > 1.0)) {
      L.Line(Text);
      Text.clear();
    }
    Text += Words[i].Text + " ";
  }
  L.Line(Text);
  return L;
}

struct TOurs {
  TLines Lines;
  int32_t Width = 0;    // the column in pixels
  int32_t Widest = 0;   // the widest line's ink extent, trailing spaces left out
  std::string Widest_;  // that line's text
};

// Formats the file at the column width on a canvas of kPpi; one line per run of draw items
// that starts with FromNewLine.
TOurs OurLines(const std::string& File) {
  TQuillet Q;
  TQLStyle Style;
  Q.SetStyle(&Style);
  Q.GetRTFReadProperties().TextStyleMode = qlrsAddIfNeeded;
  Q.GetRTFReadProperties().ParaStyleMode = qlrsAddIfNeeded;
  EXPECT_TRUE(Q.LoadRTF(File));
  TBitmap Bitmap(1, 1, pf32bit);
  TCanvas Canvas(Bitmap);
  Canvas.Font().SetPixelsPerInch(kPpi);
  TQLFormatArea A;
  TOurs R;
  R.Width = A.Width = int32_t(std::lround(double(kColumnTwips) * kPpi / 1440));
  TQuilletQLData& D = Q.Data();
  EXPECT_TRUE(D.FormatLines(Canvas, A));
  std::string Text;
  int32_t Right = 0;
  auto EndLine = [&] {
    if (!Text.empty() && Right > R.Widest) {
      R.Widest = Right;
      R.Widest_ = Text;
    }
    R.Lines.Line(Text);
    Text.clear();
    Right = 0;
  };
  for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
    const TQLDrawLineInfo* DI = D.DrawItems[i];
    if (DI->FromNewLine && i > 0) EndLine();
    if (DI->Length > 0) {
      const std::u16string T =
          D.GetItemTextW(DI->ItemNo).substr(size_t(DI->Offs - 1), size_t(DI->Length));
      Text += WideToUtf8(T);
      // A line's trailing spaces may hang past the margin; its ink may not.
      if (T.find_last_not_of(u' ') != std::u16string::npos) Right = DI->Left + DI->Width;
    }
    Text += ' ';
  }
  EndLine();
  return R;
}

struct TAgreement {
  size_t Ours = 0, Same = 0;
};

TAgreement Compare(const TLines& Ours, const TLines& Theirs) {
  EXPECT_EQ(Ours.Words, Theirs.Words) << "the two sides read different words";
  std::set<std::pair<size_t, size_t>> T(Theirs.Ranges.begin(), Theirs.Ranges.end());
  TAgreement A;
  A.Ours = Ours.Ranges.size();
  for (const auto& R : Ours.Ranges) A.Same += T.count(R);
  return A;
}

std::string Describe(const TLines& L, size_t Max = 400) {
  std::string S;
  for (const auto& [F, E] : L.Ranges) {
    for (size_t i = F; i < E; ++i) S += L.Words[i] + (i + 1 < E ? " " : "");
    S += "\n";
    if (S.size() > Max * 80) break;
  }
  return S;
}

class LibreOfficeLines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ts::HaveTool("soffice") || !ts::HaveTool("pdftotext")) return;
    Dir = new ts::TTempDir;
    vellumo::rtf::testing::WriteFile(*Dir / "mono.rtf", MonoFixture());
    vellumo::rtf::testing::WriteFile(*Dir / "prop.rtf", ProportionalFixture());
    ts::Capture("cd " + ts::Quote(Dir->Path()) + " && soffice -env:UserInstallation=file://" +
                Dir->Path() + "/profile --headless --convert-to pdf mono.rtf prop.rtf");
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    if (!Dir) GTEST_SKIP() << "soffice or pdftotext is missing";
  }
  static ts::TTempDir* Dir;
};
ts::TTempDir* LibreOfficeLines::Dir = nullptr;

// In a monospaced face the lines are the same: left-aligned, justified and tabbed ones. One
// known difference remains: in a tabbed paragraph a word that ends at the margin after a tab
// stays on our line and moves to the next on LibreOffice's, which moves the next line too.
TEST_F(LibreOfficeLines, MonospacedLinesAgree) {
  const TOurs Ours = OurLines(*Dir / "mono.rtf");
  const TLines Theirs = PdfLines(*Dir / "mono.pdf");
  ASSERT_GT(Theirs.Ranges.size(), 30u);
  const TAgreement A = Compare(Ours.Lines, Theirs);
  EXPECT_GE(A.Same + 2, A.Ours) << "ours:\n"
                                << Describe(Ours.Lines) << "LibreOffice:\n"
                                << Describe(Theirs);
  EXPECT_LE(Ours.Widest, Ours.Width) << Ours.Widest_;
}

// In proportional faces every line is the same, and none of ours is wider than the column.
// (Both sides measure the glyphs' own advances without pair kerning; measured with kerning,
// lines that end near the margin held a word more than LibreOffice's.)
TEST_F(LibreOfficeLines, ProportionalLinesAgreeAndStayInsideTheColumn) {
  const TOurs Ours = OurLines(*Dir / "prop.rtf");
  const TLines Theirs = PdfLines(*Dir / "prop.pdf");
  ASSERT_GT(Theirs.Ranges.size(), 60u);
  const TAgreement A = Compare(Ours.Lines, Theirs);
  EXPECT_EQ(A.Same, A.Ours) << A.Same << " of " << A.Ours << "\nours:\n"
                            << Describe(Ours.Lines) << "LibreOffice:\n"
                            << Describe(Theirs);
  EXPECT_LE(Ours.Widest, Ours.Width) << Ours.Widest_;
}

// Tab stops in right-to-left paragraphs whose indents differ, beside LibreOffice: each word
// after a tab ends (on its right, where right-to-left text begins) at the stop LibreOffice
// puts it at, counted from the column's right edge: a stated stop inside the right indent is
// passed over, then the stated stops, then the default ones. The file states the indents both
// as left and right (\li, \ri) and as start and end (\lin, \rin), so that the two readers
// agree on which side each stands. Our paragraphs are right-to-left in a viewer that reads
// reading orders.
TEST(LibreOfficeTabs, RightToLeftTabsCountFromTheRightIndent) {
  if (!ts::HaveTool("soffice") || !ts::HaveTool("pdftotext")) GTEST_SKIP() << "no LibreOffice";
  ts::TTempDir Dir;
  const std::string Rtf =
      std::string(kHead) +
      "\\pard\\rtlpar\\qr\\li720\\ri2880\\lin2880\\rin720\\tx1440\\tx3600\\f1\\fs24 "
      "Golf\\tab Hotel\\tab India\\par "
      "\\pard\\rtlpar\\qr\\li2160\\ri360\\lin360\\rin2160\\tx1440\\tx3600\\f1\\fs24 "
      "Juliet\\tab Kilo\\tab Lima\\par }";
  vellumo::rtf::testing::WriteFile(Dir / "rtl.rtf", Rtf);
  ts::Capture("cd " + ts::Quote(Dir.Path()) + " && soffice -env:UserInstallation=file://" +
              Dir.Path() + "/profile --headless --convert-to pdf rtl.rtf");
  // LibreOffice's words: the distance of each one's right end from the column's right edge,
  // in twips.
  std::map<std::string, double> Theirs;
  const std::string Html = ts::Capture("pdftotext -bbox " + ts::Quote(Dir / "rtl.pdf") + " -");
  static const std::regex Word("xMax=\"([0-9.]+)\"[^>]*>([A-Za-z]+)<");
  for (auto It = std::sregex_iterator(Html.begin(), Html.end(), Word); It != std::sregex_iterator();
       ++It)
    Theirs[(*It)[2]] = (11906 - 1134) - std::stod((*It)[1]) * 20;

  TQuillet Q;
  TQLStyle Style;
  Q.SetStyle(&Style);
  Q.SetBiDiMode(qlbdLeftToRight);
  Q.GetRTFReadProperties().TextStyleMode = qlrsAddIfNeeded;
  Q.GetRTFReadProperties().ParaStyleMode = qlrsAddIfNeeded;
  ASSERT_TRUE(Q.LoadRTF(Dir / "rtl.rtf"));
  TBitmap Bitmap(1, 1, pf32bit);
  TCanvas Canvas(Bitmap);
  Canvas.Font().SetPixelsPerInch(kPpi);
  TQLFormatArea A;
  A.Width = int32_t(std::lround(double(kColumnTwips) * kPpi / 1440));
  TQuilletQLData& D = Q.Data();
  ASSERT_TRUE(D.FormatLines(Canvas, A));
  std::map<std::string, double> Ours;
  for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
    const TQLDrawLineInfo* DI = D.DrawItems[i];
    if (DI->Length <= 0) continue;
    const std::u16string T =
        D.GetItemTextW(DI->ItemNo).substr(size_t(DI->Offs - 1), size_t(DI->Length));
    if (T.empty() || T[0] == u'\t') continue;
    Ours[WideToUtf8(T)] = (A.Width - (DI->Left + DI->Width)) * 1440.0 / kPpi;
  }
  for (const char* W : {"Golf", "Hotel", "India", "Juliet", "Kilo", "Lima"}) {
    ASSERT_TRUE(Theirs.count(W) && Ours.count(W)) << W;
    // Within a point.
    EXPECT_NEAR(Ours[W], Theirs[W], 20) << W;
  }
}

}  // namespace
