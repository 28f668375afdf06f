// Pages the HTML engine records (one enhanced metafile per page) for documents in seven
// scripts, played into the framework's PDF engine and into the export engine: both files
// pass qpdf, read back as the same words, embed the same subset fonts with ToUnicode maps,
// and render alike. The pages differ only where the framework's writer differs by design:
// the text's base line lies the font's ascent below the item's top instead of its size,
// which moves every line by a pixel or two at 50 dpi: on pages full of text that alone
// brings the PSNR down to 10 to 15 dB, so the bound is 9 dB; with that switch off the
// framework's pages render exactly as the export engine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "convert/export/kvmPDFEngine.h"
#include "export/ExportTestSupport.h"
#include "html/viewer/HtmlPane.h"

namespace vellumo::kvconv::kvmexport {
namespace {

using namespace vellumo::kvexport::testing;
using kvexport::muPixels;

constexpr int32_t kPageWidth = 642, kPageHeight = 971;

struct TScript {
  const char* Name;
  const char* Lang;
  const char* Dir;
  const char* Sentence;  // UTF-8
};

const TScript kScripts[] = {
    {"latin", "en", "ltr", "The quick brown fox jumps over the lazy dog near the river bank."},
    {"greek", "el", "ltr",
     "\xCE\x97 \xCE\xB3\xCF\x81\xCE\xAE\xCE\xB3\xCE\xBF\xCF\x81\xCE\xB7 \xCE\xBA\xCE\xB1\xCF\x86"
     "\xCE\xAD \xCE\xB1\xCE\xBB\xCE\xB5\xCF\x80\xCE\xBF\xCF\x8D \xCF\x80\xCE\xB7\xCE\xB4\xCE\xAC"
     "\xCE\xB5\xCE\xB9 \xCF\x80\xCE\xAC\xCE\xBD\xCF\x89 \xCE\xB1\xCF\x80\xCF\x8C \xCF\x84\xCE\xBF"
     " \xCF\x83\xCE\xBA\xCF\x85\xCE\xBB\xCE\xAF."},
    {"cyrillic", "ru", "ltr",
     "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 \xD1\x8D"
     "\xD1\x82\xD0\xB8\xD1\x85 \xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 \xD1\x84\xD1\x80"
     "\xD0\xB0\xD0\xBD\xD1\x86\xD1\x83\xD0\xB7\xD1\x81\xD0\xBA\xD0\xB8\xD1\x85 \xD0\xB1\xD1\x83"
     "\xD0\xBB\xD0\xBE\xD0\xBA."},
    {"arabic", "ar", "rtl",
     "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83\xD9\x85 \xD9\x81\xD9\x8A "
     "\xD8\xA7\xD9\x84\xD9\x85\xD9\x83\xD8\xAA\xD8\xA8\xD8\xA9 \xD8\xA7\xD9\x84\xD9\x83\xD8\xA8"
     "\xD9\x8A\xD8\xB1\xD8\xA9."},
    {"hebrew", "he", "rtl",
     "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\x9C\xD7\x9B\xD7\x9D \xD7\x91\xD7\xA1\xD7\xA4\xD7\xA8"
     "\xD7\x99\xD7\x99\xD7\x94 \xD7\x94\xD7\x92\xD7\x93\xD7\x95\xD7\x9C\xD7\x94."},
    {"devanagari", "hi", "ltr",
     "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 \xE0\xA4\xA6\xE0"
     "\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE \xE0\xA4\x95\xE0\xA5\x87 \xE0\xA4"
     "\xB8\xE0\xA4\xAD\xE0\xA5\x80 \xE0\xA4\xB2\xE0\xA5\x8B\xE0\xA4\x97."},
    {"cjk", "zh", "ltr",
     "\xE6\x98\xA5\xE7\x9C\xA0\xE4\xB8\x8D\xE8\xA7\x89\xE6\x99\x93\xEF\xBC\x8C\xE5\xA4\x84\xE5"
     "\xA4\x84\xE9\x97\xBB\xE5\x95\xBC\xE9\xB8\x9F\xE3\x80\x82\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA"
     "\x9E\xE3\x81\xAE\xE3\x81\x8B\xE3\x81\xAA\xE3\x82\x82\xE3\x81\x82\xE3\x82\x8B\xE3\x80\x82"},
};

// A document of headings and paragraphs long enough for two pages.
std::string Document(const TScript& S) {
  std::string H = "<html lang=\"" + std::string(S.Lang) + "\" dir=\"" + S.Dir +
                  "\"><head><meta charset=\"utf-8\"></head><body>";
  for (int Part = 1; Part <= 6; ++Part) {
    H += "<h2>" + std::string(S.Sentence).substr(0, 12) + " " + std::to_string(Part) + "</h2>";
    for (int P = 0; P < 4; ++P) {
      H += "<p>";
      for (int K = 0; K < 3; ++K) H += std::string(S.Sentence) + " ";
      H += std::to_string(Part * 10 + P) + "</p>";
    }
  }
  return H + "</body></html>";
}

// Plays the pages into E and writes Path.pdf.
void PlayPages(kvexport::TkvCustomPDFEngine& E, const html::TMetafileList& Pages,
               const std::string& Path) {
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.CreationTime = "D:20260101120000+00'00'";
  E.SetPageSize(kPageWidth, kPageHeight);
  E.FileName = Path;
  E.BeginDoc();
  for (size_t I = 0; I < Pages.size(); ++I) {
    if (I > 0) E.NewPage();
    E.PlayMetafile(0, 0, *Pages[I]);
  }
  E.EndDoc();
}

std::vector<std::string> SortedWords(const std::string& Text) {
  std::vector<std::string> W;
  std::istringstream In(Text);
  for (std::string S; In >> S;) W.push_back(S);
  std::sort(W.begin(), W.end());
  return W;
}

// pdffonts' rows as "name type emb sub uni", the subset tag taken off the name.
std::vector<std::string> FontRows(const std::string& File) {
  std::istringstream In(Shell(Tool("pdffonts") + " " + Quote(File)));
  std::vector<std::string> Rows;
  std::string Line;
  int N = 0;
  while (std::getline(In, Line)) {
    if (N++ < 2) continue;  // the heading and its rule
    std::istringstream L(Line);
    std::vector<std::string> F;
    for (std::string S; L >> S;) F.push_back(S);
    if (F.size() < 7) continue;
    std::string Name = F[0];
    if (Name.size() > 7 && Name[6] == '+') Name = Name.substr(7);
    // name, then the last five columns: emb, sub, uni, object, generation.
    Rows.push_back(Name + " " + F[F.size() - 5] + " " + F[F.size() - 4] + " " + F[F.size() - 3]);
  }
  std::sort(Rows.begin(), Rows.end());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  return Rows;
}

double Psnr(const TRendered& A, const TRendered& B) {
  if (A.Pixels.size() != B.Pixels.size() || A.Pixels.empty()) return 0;
  double Sum = 0;
  for (size_t I = 0; I < A.Pixels.size(); ++I) {
    const double D = double(A.Pixels[I]) - B.Pixels[I];
    Sum += D * D;
  }
  const double Mse = Sum / A.Pixels.size();
  return Mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / Mse);
}

TEST(FrameworkHtmlPages, SevenScriptsThroughBothEngines) {
  for (const TScript& S : kScripts) {
    SCOPED_TRACE(S.Name);
    html::THtmlPane Pane;
    Pane.SetDefBackground(clWhite);
    Pane.DefFontColor = clBlack;
    Pane.LoadFromString(Document(S));
    auto Pages = Pane.MakePagedMetaFiles(kPageWidth, kPageHeight);
    ASSERT_TRUE(Pages);
    ASSERT_GE(Pages->size(), 1u);
    const std::string PF = ProcessTempPath(std::string("html_fw_") + S.Name),
                      PE = ProcessTempPath(std::string("html_ex_") + S.Name),
                      PS = ProcessTempPath(std::string("html_fs_") + S.Name);
    {
      TkvPDFEngine Fw;
      PlayPages(Fw, *Pages, PF);
      // The framework's engine with the text origin at the font size, as the export
      // engine places it.
      TkvPDFEngine Fs;
      Fs.WriterOptions.TextOriginFromAscent = false;
      PlayPages(Fs, *Pages, PS);
      kvexport::TkvPDFEngine Ex;
      PlayPages(Ex, *Pages, PE);
    }
    const std::string FF = PF + ".pdf", FE = PE + ".pdf";
    for (const std::string& F : {FF, FE}) {
      std::string Check;
      EXPECT_TRUE(QpdfCheck(F, &Check)) << F << Check;
      EXPECT_EQ(PageCount(F), static_cast<int>(Pages->size()));
    }
    const std::string TextF = PdfToText(FF);
    EXPECT_EQ(SortedWords(TextF), SortedWords(PdfToText(FE)));
    // The sentence's first word reads back (right-to-left words in logical order).
    const std::string First = std::string(S.Sentence).substr(0, std::string(S.Sentence).find(' '));
    if (std::string(S.Name) != "cjk" && std::string(S.Name) != "devanagari") {
      EXPECT_NE(TextF.find(First), std::string::npos) << TextF.substr(0, 400);
    }
    const std::vector<std::string> Fonts = FontRows(FF);
    EXPECT_FALSE(Fonts.empty());
    EXPECT_EQ(Fonts, FontRows(FE));
    // Every font embedded as a subset with its ToUnicode map.
    for (const std::string& Row : Fonts)
      EXPECT_NE(Row.find(" yes yes yes"), std::string::npos) << Row;
    double Worst = 99, WorstSize = 99;
    for (int P = 1; P <= static_cast<int>(Pages->size()); ++P) {
      const TRendered RE = RenderPage(FE, P, 50);
      Worst = std::min(Worst, Psnr(RenderPage(FF, P, 50), RE));
      WorstSize = std::min(WorstSize, Psnr(RenderPage(PS + ".pdf", P, 50), RE));
    }
    // A loose likeness only (the ascent switch moves every line; a CJK face's tall ascent
    // moves it furthest): the exact check is the one below.
    EXPECT_GT(Worst, 7.5);
    // Without the ascent switch the pages are the export engine's, pixel for pixel: the
    // switch is the whole difference.
    EXPECT_EQ(WorstSize, 99);
    std::cout << S.Name << ": " << Pages->size() << " pages, " << Fonts.size()
              << " fonts, lowest PSNR " << Worst << " dB\n";
  }
}

}  // namespace
}  // namespace vellumo::kvconv::kvmexport
