// Page edits (extract, delete, move, rotate, crop) applied to real files and to
// a generated page tree, saved to disk and checked on the saved file: qpdf for
// the structure and the page count, pdfinfo -box for the boxes and rotation,
// pdftotext for the order (every source page carries its own text), pdftoppm for
// what each page shows. Our reader then reads the saved file back and must see the
// same.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

std::string CorpusDir() { return std::string(VELLUMO_CORPUS_DIR) + "/qpdf"; }

bool HaveOracles() {
  return ts::HaveTool("qpdf") && ts::HaveTool("pdfinfo") && ts::HaveTool("pdftotext");
}

// ---- the oracles' view of a saved file ----

std::string PwOption(const std::string& Pw) {
  return Pw.empty() ? std::string() : " --password=" + ts::Quote(Pw);
}

// One page as pdfinfo -box and pdftotext show it.
struct TShownPage {
  std::string Text, MediaBox, CropBox, Rot;
  bool operator==(const TShownPage&) const = default;
};

std::ostream& operator<<(std::ostream& O, const TShownPage& P) {
  return O << "{\"" << P.Text << "\" MediaBox " << P.MediaBox << ", CropBox " << P.CropBox
           << ", rot " << P.Rot << "}";
}

std::string Trim(const std::string& S) {
  const size_t B = S.find_first_not_of(" \t\r\n");
  if (B == std::string::npos) return std::string();
  return S.substr(B, S.find_last_not_of(" \t\r\n") - B + 1);
}

int QpdfPages(const std::string& File, const std::string& Pw) {
  return std::stoi(
      "0" + Trim(ts::Shell(ts::Tool("qpdf") + PwOption(Pw) + " --show-npages " + ts::Quote(File))));
}

// Every page of File in order: its text (pages are separated by form feeds),
// boxes and rotation.
std::vector<TShownPage> ShownPages(const std::string& File, const std::string& Pw) {
  const int N = QpdfPages(File, Pw);
  std::vector<TShownPage> R(static_cast<size_t>(N));
  const std::string Upw = Pw.empty() ? std::string() : " -upw " + ts::Quote(Pw);
  const std::string Text = ts::Shell(ts::Tool("pdftotext") + Upw + " " + ts::Quote(File) + " -");
  size_t Start = 0;
  for (int I = 0; I < N; ++I) {
    const size_t End = Text.find('\f', Start);
    R[I].Text =
        Trim(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  std::istringstream In(ts::Shell(ts::Tool("pdfinfo") + Upw + " -box -f 1 -l " + std::to_string(N) +
                                  " " + ts::Quote(File)));
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Word, Label, Part, Rest;
    int Page = 0;
    if (!(L >> Word >> Page >> Label) || Word != "Page" || Page < 1 || Page > N) continue;
    while (L >> Part) Rest += (Rest.empty() ? "" : " ") + Part;
    if (Label == "MediaBox:")
      R[Page - 1].MediaBox = Rest;
    else if (Label == "CropBox:")
      R[Page - 1].CropBox = Rest;
    else if (Label == "rot:")
      R[Page - 1].Rot = Rest;
  }
  return R;
}

void ExpectQpdfClean(const std::string& File, const std::string& Pw) {
  int Status = -1;
  const std::string Out =
      ts::Capture(ts::Tool("qpdf") + PwOption(Pw) + " --check " + ts::Quote(File), &Status);
  EXPECT_EQ(Status, 0) << File << "\n" << Out;
}

std::string Box(TkvPDRect* R) {
  if (!R) return "<none>";
  char B[128];
  snprintf(B, sizeof B, "%.2f %.2f %.2f %.2f", std::min(R->GetLeft(), R->GetRight()),
           std::min(R->GetTop(), R->GetBottom()), std::max(R->GetLeft(), R->GetRight()),
           std::max(R->GetTop(), R->GetBottom()));
  return B;
}

// ---- sources ----

using testsupport::BuildPdf;

// Six pages in a tree of three levels. Each page shows "Tree page N" and has
// a media box of its own size; boxes, rotation and the font are inherited
// from several levels, so a flat save must carry them onto the pages:
//   1 (Pages A) root -> A -> page 1 [300x400, crop from A, rot 90 from A]
//                        -> page 2 [320x420 own, crop from A, rot 90]
//   page 3 [500x500 own, rot 0]
//   B [600x700] -> C [rot 180] -> page 4 [600x700 from B, rot 180]
//                              -> page 5 [350x450 own, rot 270 own]
//               -> page 6 [640x480 own, rot 0]
std::string TreeSixPages() {
  // Objects: 1 catalog, 2 root, 3 A, 4 B, 5 C, 6 font, 7..12 pages, 13..18 contents.
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 9 0 R 4 0 R] /Count 6 /MediaBox [0 0 612 792] "
      "/Resources << /Font << /F1 6 0 R >> >> >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 2 /MediaBox [0 0 300 400] "
      "/CropBox [10 10 290 390] /Rotate 90 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 12 0 R] /Count 3 /MediaBox [0 0 600 700] >>",
      "<< /Type /Pages /Parent 4 0 R /Kids [10 0 R 11 0 R] /Count 2 /Rotate 180 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  const char* Own[6] = {"/Parent 3 0 R",
                        "/Parent 3 0 R /MediaBox [0 0 320 420]",
                        "/Parent 2 0 R /MediaBox [0 0 500 500]",
                        "/Parent 5 0 R",
                        "/Parent 5 0 R /MediaBox [0 0 350 450] /Rotate 270",
                        "/Parent 4 0 R /MediaBox [0 0 640 480]"};
  for (int I = 0; I < 6; ++I)
    O.push_back(std::string("<< /Type /Page ") + Own[I] + " /Contents " + std::to_string(13 + I) +
                " 0 R >>");
  for (int I = 0; I < 6; ++I) {
    const std::string Text =
        "BT /F1 20 Tf 30 60 Td (Tree page " + std::to_string(I + 1) + ") Tj ET";
    O.push_back("<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text +
                "\nendstream");
  }
  return BuildPdf(O);
}

struct TSource {
  std::string Name;  // a corpus file, or "" for the generated tree
  std::string Pw;
};

void PrintTo(const TSource& S, std::ostream* O) {
  *O << (S.Name.empty() ? "generated tree" : S.Name);
}

// ---- the edits ----

struct TEdited {
  TkvPDDocument& Source;
  TkvPDDocument Fresh;  // a new document, for extraction
  bool SaveFresh = false;
};

void Rotate(TkvPDDocument& Doc, int32_t Page, int32_t Degrees) {
  Doc.GetPage(Page)->SetRotate(Degrees);
}

// The crop box every case uses: inside the smallest media box of the sources.
constexpr double kCrop[4] = {20, 30, 200, 250};
const char* const kCropShown = "20.00 30.00 200.00 250.00";

void Crop(TkvPDDocument& Doc, int32_t Page) {
  Doc.GetPage(Page)->SetCropBox(kCrop[0], kCrop[1], kCrop[2], kCrop[3]);
}

// Pages First..Last of a source, in order.
std::vector<int> Run(int First, int Last) {
  std::vector<int> R;
  for (int P = First; P <= Last; ++P) R.push_back(P);
  return R;
}

std::vector<int> Then(std::vector<int> A, const std::vector<int>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

struct TEditCase {
  const char* Name;
  std::function<void(TEdited&)> Edit;
  // The source page shown on each output page, for a source of N pages.
  std::vector<int> (*Order)(int N);
  std::map<int, std::string> Rot;  // output page -> rotation shown after the edit
  std::vector<int> Cropped;        // output pages cropped to kCrop
};

const std::vector<TEditCase>& EditCases() {
  static const std::vector<TEditCase> Cases = {
      {"extract pages 2 and 5",
       [](TEdited& E) {
         E.Fresh.NewDocument(0, 0, 612, 792);
         ASSERT_TRUE(E.Fresh.InsertPages(0, E.Source, 2, 1));
         ASSERT_TRUE(E.Fresh.InsertPages(1, E.Source, 5, 1));
         E.Fresh.DeletePage(3);  // the new document's blank page
         E.SaveFresh = true;
       },
       [](int) {
         return std::vector<int>{2, 5};
       },
       {},
       {}},
      {"delete page 3",
       [](TEdited& E) { E.Source.DeletePage(3); },
       [](int N) {
         return Then({1, 2}, Run(4, N));
       },
       {},
       {}},
      {"delete pages 2 to 4",
       [](TEdited& E) { E.Source.DeletePages(2, 4); },
       [](int N) { return Then({1}, Run(5, N)); },
       {},
       {}},
      {"delete the first and the last page",
       [](TEdited& E) {
         E.Source.DeletePage(E.Source.PageCount());
         E.Source.DeletePage(1);
       },
       [](int N) { return Run(2, N - 1); },
       {},
       {}},
      {"move page 4 to the front",
       [](TEdited& E) { E.Source.MovePage(0, 4); },
       [](int N) {
         return Then({4, 1, 2, 3}, Run(5, N));
       },
       {},
       {}},
      {"move page 1 behind page 3",
       [](TEdited& E) { E.Source.MovePage(2, 1); },
       [](int N) {
         return Then({2, 3, 1}, Run(4, N));
       },
       {},
       {}},
      {"move the last page to the front",
       [](TEdited& E) { E.Source.MovePage(0, E.Source.PageCount()); },
       [](int N) { return Then({N}, Run(1, N - 1)); },
       {},
       {}},
      {"rotate pages 1, 2 and 4",
       [](TEdited& E) {
         Rotate(E.Source, 1, 90);
         Rotate(E.Source, 2, 180);
         Rotate(E.Source, 4, 0);
       },
       [](int N) { return Run(1, N); },
       {{1, "90"}, {2, "180"}, {4, "0"}},
       {}},
      {"crop pages 1 and 5",
       [](TEdited& E) {
         Crop(E.Source, 1);
         Crop(E.Source, 5);
       },
       [](int N) { return Run(1, N); },
       {},
       {1, 5}},
      {"delete, move, rotate and crop together",
       [](TEdited& E) {
         E.Source.DeletePage(2);    // 1 3 4 5 6 ...
         E.Source.MovePage(0, 4);   // 5 1 3 4 6 ...
         Rotate(E.Source, 1, 270);  // source page 5
         Crop(E.Source, 2);         // source page 1
       },
       [](int N) {
         return Then({5, 1, 3, 4}, Run(6, N));
       },
       {{1, "270"}},
       {2}},
  };
  return Cases;
}

// What the oracles must show on the saved file, from what they show on the
// source and what the case did.
std::vector<TShownPage> Expected(const TEditCase& C, const std::vector<TShownPage>& Src) {
  std::vector<TShownPage> R;
  for (int P : C.Order(static_cast<int>(Src.size())))
    R.push_back(Src.at(static_cast<size_t>(P - 1)));
  for (const auto& [Page, Rot] : C.Rot) R.at(static_cast<size_t>(Page - 1)).Rot = Rot;
  for (int Page : C.Cropped) R.at(static_cast<size_t>(Page - 1)).CropBox = kCropShown;
  return R;
}

class SavedEditTest : public ::testing::TestWithParam<TSource> {};

// Pages are rendered at 36 dpi: every crop-box edge (even points) falls on a whole pixel.
constexpr int kDpi = 36;
// Same content and fonts; a page turned by its /Rotate is rasterised in a turned device
// space, which moves anti-aliased glyph edges by a pixel here and there.
constexpr double kPixelTolerance = 0.01;

// The part of Page (an unrotated page with the media box MediaBox, as pdfinfo shows it)
// that the crop box kCrop shows.
ts::TRaster CropPart(const ts::TRaster& Page, const std::string& MediaBox) {
  std::istringstream In(MediaBox);
  double Media[4] = {};
  In >> Media[0] >> Media[1] >> Media[2] >> Media[3];
  return ts::BoxPart(Page, Media, kCrop, kDpi);
}

// What each output page must show: its source page turned by the change of rotation, or
// for a cropped page the crop box's part of it. A cropped page whose source is turned or
// cropped already is left to the box checks (the part would need turning the crop too).
void ExpectPagesRenderLikeTheirSources(const TEditCase& C, const std::vector<TShownPage>& Src,
                                       const std::vector<ts::TRaster>& SrcPages,
                                       const std::string& Out, const std::string& OutPw) {
  const std::vector<int> Order = C.Order(static_cast<int>(Src.size()));
  const std::vector<TShownPage> Want = Expected(C, Src);
  ts::TRenderCheck Check;
  Check.Dpi = kDpi;
  Check.Password = OutPw;
  std::vector<ts::TRaster> Pictures;
  for (size_t I = 0; I < Order.size(); ++I) {
    const TShownPage& From = Src.at(size_t(Order[I] - 1));
    const ts::TRaster& Page = SrcPages.at(size_t(Order[I] - 1));
    const int Turn = std::stoi(Want[I].Rot) - std::stoi(From.Rot);
    const bool Cropped =
        std::find(C.Cropped.begin(), C.Cropped.end(), int(I + 1)) != C.Cropped.end();
    if (!Cropped) {
      Pictures.push_back(ts::Rotate(Page, Turn));
    } else if (From.Rot == "0" && From.CropBox == From.MediaBox) {
      Pictures.push_back(ts::Rotate(CropPart(Page, From.MediaBox), Turn));
      // The corpus pages carry their text above the crop box: blank is right there.
      if (ts::IsBlank(Pictures.back())) Check.BlankPages.push_back(int(I + 1));
    } else {
      continue;
    }
    Check.Pages.push_back(int(I + 1));
  }
  ExpectRendersLike(Out, Pictures, kPixelTolerance, Check);
}

TEST_P(SavedEditTest, EveryEditShowsInTheSavedFile) {
  if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdfinfo or pdftotext is not available";
  const TSource& S = GetParam();
  ts::TTempDir Tmp;
  std::string In;
  if (S.Name.empty()) {
    In = Tmp / "tree.pdf";
    const std::string Text = TreeSixPages();
    ts::WriteFileBytes(In, std::vector<uint8_t>(Text.begin(), Text.end()));
    ExpectQpdfClean(In, "");  // the fixture itself is sound
  } else {
    if (!ts::fs::exists(CorpusDir())) GTEST_SKIP() << "the qpdf corpus is not available";
    In = CorpusDir() + "/" + S.Name;
  }
  const std::vector<TShownPage> Src = ShownPages(In, S.Pw);
  ASSERT_GE(Src.size(), 6u);
  for (const TShownPage& P : Src) ASSERT_FALSE(P.Text.empty()) << "pages must be told apart";
  const std::vector<ts::TRaster> SrcPages = ts::RenderPages(In, Tmp.Path(), kDpi, S.Pw, true);
  ASSERT_EQ(SrcPages.size(), Src.size());

  for (const TEditCase& C : EditCases()) {
    SCOPED_TRACE(C.Name);
    const std::string Out = Tmp / "out.pdf";
    std::string OutPw = S.Pw;
    {
      TkvPDDocument Doc;
      Doc.SetPassword(S.Pw);
      Doc.LoadDocument(In);
      TEdited E{Doc, {}, false};
      C.Edit(E);
      if (HasFatalFailure()) return;
      TkvPDSaveFlags F;
      F.Full = true;
      if (E.SaveFresh) {
        E.Fresh.SaveDocument(Out, F);
        OutPw.clear();  // a new document is not encrypted
      } else {
        Doc.SaveDocument(Out, F);
      }
    }
    ExpectQpdfClean(Out, OutPw);
    const std::vector<TShownPage> Want = Expected(C, Src);
    const std::vector<TShownPage> Got = ShownPages(Out, OutPw);
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t I = 0; I < Want.size(); ++I) EXPECT_EQ(Got[I], Want[I]) << "output page " << I + 1;
    ExpectPagesRenderLikeTheirSources(C, Src, SrcPages, Out, OutPw);

    // Our reader sees the saved file as the tools do.
    TkvPDDocument Back;
    Back.SetPassword(OutPw);
    Back.LoadDocument(Out);
    ASSERT_EQ(Back.PageCount(), static_cast<int32_t>(Want.size()));
    for (int32_t P = 1; P <= Back.PageCount(); ++P) {
      TkvPDPage* Page = Back.GetPage(P);
      EXPECT_EQ(Box(Page->GetMediabox()), Want[P - 1].MediaBox) << "page " << P;
      EXPECT_EQ(Box(Page->GetCropbox() ? Page->GetCropbox() : Page->GetMediabox()),
                Want[P - 1].CropBox)
          << "page " << P;
      EXPECT_EQ(std::to_string(Page->GetRotate()), Want[P - 1].Rot) << "page " << P;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, SavedEditTest,
                         ::testing::Values(TSource{"", ""}, TSource{"11-pages.pdf", ""},
                                           TSource{"20-pages.pdf", "user"}),
                         [](const ::testing::TestParamInfo<TSource>& I) {
                           return I.param.Name.empty() ? std::string("GeneratedTree")
                                  : I.param.Pw.empty() ? std::string("ElevenPages")
                                                       : std::string("TwentyPagesEncrypted");
                         });

// ---- damaged page trees ----

// Four pages (objects 5..8, showing "Page 1" .. "Page 4") under a root (2)
// and a node (3) whose Kids are given; object 4 is the font, 9..12 contents.
std::string DamagedTree(const std::string& RootKids, const std::string& NodeKids,
                        const std::string& RootCount) {
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + RootKids + "] /Count " + RootCount +
          " /MediaBox [0 0 300 300] /Resources << /Font << /F1 4 0 R >> >> >>",
      "<< /Parent 2 0 R /Kids [" + NodeKids + "] /Count 2 /Rotate 90 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  for (int I = 0; I < 4; ++I)
    O.push_back("<< /Type /Page /Parent " + std::string(I < 2 ? "2" : "3") + " 0 R /Contents " +
                std::to_string(9 + I) + " 0 R >>");
  for (int I = 0; I < 4; ++I) {
    const std::string Text = "BT /F1 20 Tf 30 60 Td (Page " + std::to_string(I + 1) + ") Tj ET";
    O.push_back("<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text +
                "\nendstream");
  }
  return BuildPdf(O);
}

// Damaged trees are read as qpdf reads them; deleting, moving and rotating
// pages and saving gives a sound file with the pages in the order we read.
TEST(SavedDamagedTreeTest, EditsOfDamagedTreesSaveSoundFiles) {
  if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdfinfo or pdftotext is not available";
  struct TCase {
    const char* Name;
    std::string RootKids, NodeKids, Count;
    std::vector<int> Pages;  // the pages as read ("Page N"), in order
  } Cases[] = {
      {"a node lists the root among its kids",
       "5 0 R 6 0 R 3 0 R",
       "7 0 R 2 0 R 8 0 R",
       "4",
       {1, 2, 3, 4}},
      {"the root lists itself", "5 0 R 2 0 R 6 0 R 3 0 R", "7 0 R 8 0 R", "4", {1, 2, 3, 4}},
      {"kids that are no pages",
       "5 0 R (junk) 99 0 R 6 0 R 3 0 R",
       "7 0 R 42 8 0 R",
       "4",
       {1, 2, 3, 4}},
      {"a Count larger than the pages", "5 0 R 6 0 R 3 0 R", "7 0 R 8 0 R", "40", {1, 2, 3, 4}},
      {"a Count of zero", "5 0 R 6 0 R 3 0 R", "7 0 R 8 0 R", "0", {1, 2, 3, 4}},
      {"a page listed twice", "5 0 R 6 0 R 3 0 R 5 0 R", "7 0 R 8 0 R", "5", {1, 2, 3, 4, 1}},
  };
  ts::TTempDir Tmp;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string In = Tmp / "damaged.pdf";
    const std::string Out = Tmp / "out.pdf";
    const std::string Text = DamagedTree(C.RootKids, C.NodeKids, C.Count);
    ts::WriteFileBytes(In, std::vector<uint8_t>(Text.begin(), Text.end()));
    // The tools disagree on damaged trees (qpdf stops at a loop and counts
    // junk kids as pages, poppler gives up on a wrong Count), so the pages we
    // read are given; the saved file must then show them to every tool.
    std::vector<TShownPage> Src;
    for (int K : C.Pages)
      Src.push_back({"Page " + std::to_string(K), "0.00 0.00 300.00 300.00",
                     "0.00 0.00 300.00 300.00", K >= 3 ? "90" : "0"});
    {
      TkvPDDocument Doc;
      Doc.LoadDocument(In);
      ASSERT_EQ(Doc.PageCount(), static_cast<int32_t>(Src.size()));
      Doc.DeletePage(2);
      Doc.MovePage(0, Doc.PageCount());
      Doc.GetPage(2)->SetRotate(180);
      TkvPDSaveFlags F;
      F.Full = true;
      Doc.SaveDocument(Out, F);
    }
    ExpectQpdfClean(Out, "");
    std::vector<TShownPage> Want = {Src.back()};
    for (size_t I = 0; I + 1 < Src.size(); ++I)
      if (I != 1) Want.push_back(Src[I]);
    Want[1].Rot = "180";
    EXPECT_EQ(ShownPages(Out, ""), Want);
  }
}

}  // namespace
}  // namespace vellumo
