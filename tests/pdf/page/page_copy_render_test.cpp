// Copying pages must not change what a page looks like: every page of a set
// of files is split into a file of its own and all files are merged into one;
// each written page must render in pdftoppm like its source page, give the
// same text in pdftotext, and every stream it reaches must decode (in qpdf) to
// the data of the source stream it was copied from.
//
// The files: made here by img2pdf (baseline, progressive, grey and CMYK JPEG,
// JPEG 2000, G4 TIFF, PNG with alpha), tiff2pdf (JPEG and G4), ps2pdf (text
// and an image; at level 1.2 without Flate, which gives LZW), mutool clean -a
// (ASCIIHex over Flate and over DCT and JPX) and LibreOffice (text with
// photos), plus a sample of the qpdf corpus chosen to cover the other kinds:
// RunLength and CCITT images with parameters, LZW and ASCII85 chains,
// indirect filters, empty DecodeParms, RC4 and AES encryption, inherited and
// rotated pages, and plain text files. pdftoppm renders all of them; a file
// it cannot render is skipped with a note. Every external tool call runs in
// parallel.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/page/PDPage.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// At most this fraction of a page's pixels (50 dpi, a channel off by more
// than 32) may differ from the source page. The copy holds the same content,
// fonts and images, so the renders are expected to be identical; the slack
// only absorbs anti-aliasing noise.
constexpr double kPixelTolerance = 0.001;

struct TSource {
  std::string Path;
  std::string Password;
};

const char* const kCorpusSample[][2] = {
    {"image-streams-small.pdf", ""},    // DCT, RunLength and Flate images
    {"fax-decode-parms.pdf", ""},       // CCITT with DecodeParms, filter arrays
    {"indirect-filter.pdf", ""},        // Filter and DecodeParms held indirectly
    {"empty-decode-parms.pdf", ""},     // DecodeParms [ << >> ] on a DCT image
    {"lin5.pdf", ""},                   // LZW and ASCII85 chains
    {"good8.pdf", ""},                  // ASCIIHex content
    {"stream-data.pdf", ""},            // stream data edge cases
    {"encrypted-with-images.pdf", ""},  // RC4 128-bit, images
    {"V4-aes-clearmeta.pdf", ""},       // AES-128, metadata in the clear
    {"inherited-rotate.pdf", ""},       // rotation inherited from the tree
    {"boxes.pdf", ""},                  // boxes and rotations
    {"11-pages.pdf", ""},               // plain text pages
};

std::string PostScriptPage() {
  return "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
         "72 700 moveto (Copied page text) show\n72 670 moveto (second line) show\n"
         "/w 64 def /h 48 def /y 0 def /row w 3 mul string def\n"
         "gsave 72 300 translate 256 192 scale\n"
         "w h 8 [w 0 0 h neg 0 h] { 0 1 w 1 sub { /x exch def\n"
         "row x 3 mul x 4 mul 255 and put row x 3 mul 1 add y 5 mul 255 and put\n"
         "row x 3 mul 2 add x y xor 7 mul 255 and put } for /y y 1 add def row }\n"
         "false 3 colorimage grestore showpage\n"
         "/Helvetica findfont 18 scalefont setfont 72 500 moveto (page two) show showpage\n";
}

// Makes the generated files in Dir (in parallel); returns those made.
std::vector<std::string> MakeFiles(const std::string& Dir) {
  const std::string Q = ts::Quote(Dir);
  auto In = [&](const std::string& Cmd) { return "cd " + Q + " && " + Cmd; };
  // The images first: every maker below needs them.
  ts::Shell(
      In(ts::Tool("convert") +
         " -size 160x120 gradient:red-blue -fill yellow -draw 'circle 80,60 80,20' photo.ppm && " +
         "cjpeg -quality 85 photo.ppm > base.jpg && cjpeg -progressive photo.ppm > prog.jpg && "
         "cjpeg -grayscale photo.ppm > grey.jpg && convert photo.ppm -colorspace CMYK cmyk.jpg && "
         "opj_compress -i photo.ppm -o photo.jp2 >/dev/null && "
         "convert photo.ppm -monochrome -compress Group4 g4.tif && "
         "convert photo.ppm -compress JPEG jpeg.tif && "
         "convert photo.ppm -alpha set -channel A -evaluate set 50% +channel -depth 8 "
         "PNG32:alpha.png"));
  ts::WriteFileBytes(Dir + "/page.ps", [] {
    const std::string S = PostScriptPage();
    return std::vector<uint8_t>(S.begin(), S.end());
  }());
  const std::string Html =
      "<html><body><h1>Holiday photos</h1><p>The first photo.</p><img src=\"base.jpg\" "
      "width=\"320\"><p>The second photo.</p><img src=\"prog.jpg\" width=\"320\"></body></html>";
  ts::WriteFileBytes(Dir + "/photos.html", std::vector<uint8_t>(Html.begin(), Html.end()));

  std::vector<std::string> Makers = {
      "img2pdf base.jpg prog.jpg grey.jpg cmyk.jpg photo.jp2 g4.tif alpha.png -o img2pdf.pdf && "
      "mutool clean -a img2pdf.pdf img2pdf-ascii.pdf",
      "tiff2pdf -o tiff-jpeg.pdf jpeg.tif && tiff2pdf -o tiff-g4.pdf g4.tif",
      "ps2pdf page.ps ps2pdf.pdf && mutool clean -a ps2pdf.pdf ps2pdf-ascii.pdf",
      "ps2pdf -dCompatibilityLevel=1.2 -dUseFlateCompression=false page.ps ps2pdf-lzw.pdf",
      "soffice -env:UserInstallation=file://" + Dir +
          "/lo --headless --convert-to pdf:writer_pdf_Export photos.html >/dev/null 2>&1",
  };
  std::vector<std::function<void()>> Jobs;
  for (const std::string& M : Makers) Jobs.push_back([&, M] { ts::RunQuiet(In(M)); });
  ts::RunParallel(Jobs);
  std::vector<std::string> Made;
  for (const char* F : {"img2pdf.pdf", "img2pdf-ascii.pdf", "tiff-jpeg.pdf", "tiff-g4.pdf",
                        "ps2pdf.pdf", "ps2pdf-ascii.pdf", "ps2pdf-lzw.pdf", "photos.pdf"}) {
    const std::string P = Dir + "/" + F;
    if (ts::fs::exists(P) && ts::fs::file_size(P) > 0)
      Made.push_back(P);
    else
      ADD_FAILURE() << "could not make " << F;
  }
  return Made;
}

bool HaveTools() {
  for (const char* T : {"pdftoppm", "pdftotext", "qpdf", "img2pdf", "mutool", "tiff2pdf", "ps2pdf",
                        "cjpeg", "opj_compress", "convert", "soffice"})
    if (!ts::HaveTool(T)) return false;
  return true;
}

void SaveFull(TkvPDDocument& Doc, const std::string& File) {
  TkvPDSaveFlags F;
  F.Full = true;
  Doc.SaveDocument(File, F);
}

std::unique_ptr<TkvPDDocument> Open(const TSource& S) {
  auto D = std::make_unique<TkvPDDocument>();
  D->SetPassword(S.Password);
  D->LoadDocument(S.Path);
  return D;
}

// Pairs the objects reached from a source page with those reached from its
// copy, by walking both the same way (same keys, same positions); records
// source stream number -> copy stream number.
class TPairWalk {
 public:
  TPairWalk(TkvPDDocIntf* ASource, TkvPDDocIntf* ACopy) : FSource(ASource), FCopy(ACopy) {}
  std::map<uint32_t, uint32_t> Streams;

  void Walk(TkvPDBaseObject* S, TkvPDBaseObject* C, int Depth = 0) {
    if (!S || !C || Depth > 48) return;
    if (S->IsIndirectRef() && C->IsIndirectRef()) {
      if (!FSeen.insert(S->GetObjNumber()).second) return;
      TkvPDBaseObject* SO = FSource->GetObject(S->GetObjNumber());
      TkvPDBaseObject* CO = FCopy->GetObject(C->GetObjNumber());
      if (SO && CO && SO->IsStream() && CO->IsStream())
        Streams[S->GetObjNumber()] = C->GetObjNumber();
      Walk(SO, CO, Depth + 1);
      return;
    }
    if (S->IsStream() && C->IsStream()) {
      Walk(static_cast<TkvPDStream*>(S)->GetDict(), static_cast<TkvPDStream*>(C)->GetDict(),
           Depth + 1);
    } else if (S->IsDict() && C->IsDict()) {
      auto* SD = static_cast<TkvPDDictionary*>(S);
      auto* CD = static_cast<TkvPDDictionary*>(C);
      if (SD->IsDict("Page") && Depth > 0) return;  // other pages are not followed
      for (int32_t I = 0; I < SD->GetLength(); ++I) {
        const std::string K = SD->GetKey(I);
        if (K == "Parent" || K == "P" || K == "Dest" || K == "A" || K == "Annots") continue;
        Walk(SD->GetValueRefObj(I), CD->LookupRefObj(K), Depth + 1);
      }
    } else if (S->IsArray() && C->IsArray()) {
      auto* SA = static_cast<TkvPDArray*>(S);
      auto* CA = static_cast<TkvPDArray*>(C);
      for (int32_t I = 0; I < std::min(SA->GetLength(), CA->GetLength()); ++I)
        Walk(SA->GetRefObj(I), CA->GetRefObj(I), Depth + 1);
    }
  }

 private:
  TkvPDDocIntf* FSource;
  TkvPDDocIntf* FCopy;
  std::set<uint32_t> FSeen;
};

class PageCopyRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTools()) return;
    FTmp = new ts::TTempDir();
    for (const std::string& F : MakeFiles(FTmp->Path())) FSources.push_back({F, ""});
    const std::string Corpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";
    FHaveCorpus = ts::fs::exists(Corpus);
    if (FHaveCorpus)
      for (const auto& C : kCorpusSample) FSources.push_back({Corpus + C[0], C[1]});
  }
  static void TearDownTestSuite() {
    delete FTmp;
    FTmp = nullptr;
    FSources.clear();
  }
  void SetUp() override {
    if (!FTmp) GTEST_SKIP() << "pdftoppm, qpdf, img2pdf, mutool, gs or LibreOffice is missing";
  }

  static ts::TTempDir* FTmp;
  static std::vector<TSource> FSources;
  static bool FHaveCorpus;
};

ts::TTempDir* PageCopyRender::FTmp = nullptr;
std::vector<TSource> PageCopyRender::FSources;
bool PageCopyRender::FHaveCorpus = false;

// One written page and the source page it must look like.
struct TPageCheck {
  size_t Source;  // index into the sources
  int SourcePage;
  std::string File;  // written file
  int Page;          // its page
};

TEST_F(PageCopyRender, SplitAndMergedPagesRenderAndReadLikeTheirSources) {
  const std::string Dir = FTmp->Path();
  std::vector<TPageCheck> Checks;
  std::vector<int> PageCounts(FSources.size(), 0);
  {
    // Every file split into one file per page, and all merged into one. The
    // sources are closed before the merged file is saved.
    TkvPDDocument Merged;
    Merged.NewDocument(0, 0, 612, 792);
    int MergedPages = 0;
    for (size_t I = 0; I < FSources.size(); ++I) {
      auto Src = Open(FSources[I]);
      const int N = Src->PageCount();
      PageCounts[I] = N;
      for (int P = 1; P <= N; ++P) {
        TkvPDDocument One;
        One.NewDocument(0, 0, 612, 792);
        ASSERT_TRUE(One.InsertPages(0, *Src, P, 1)) << FSources[I].Path << " page " << P;
        One.DeletePage(2);
        const std::string Out =
            Dir + "/split-" + std::to_string(I) + "-" + std::to_string(P) + ".pdf";
        SaveFull(One, Out);
        Checks.push_back({I, P, Out, 1});
      }
      ASSERT_TRUE(Merged.MergeDocs(*Src)) << FSources[I].Path;
      for (int P = 1; P <= N; ++P)
        Checks.push_back({I, P, Dir + "/merged.pdf", 1 + MergedPages + P});
      MergedPages += N;
    }
    SaveFull(Merged, Dir + "/merged.pdf");
  }

  // Every file rendered and read once, in parallel.
  std::map<std::string, std::vector<ts::TRaster>> Renders;
  std::map<std::string, std::vector<std::string>> Texts;
  std::mutex Lock;
  std::vector<std::function<void()>> Jobs;
  std::set<std::string> Files;
  std::map<std::string, std::string> Passwords;
  for (const TSource& S : FSources) Files.insert(S.Path), Passwords[S.Path] = S.Password;
  for (const TPageCheck& C : Checks) Files.insert(C.File);
  for (const std::string& F : Files) {
    Jobs.push_back([&, F] {
      auto R = ts::RenderPages(F, Dir, 50, Passwords[F]);
      std::lock_guard<std::mutex> G(Lock);
      Renders[F] = std::move(R);
    });
    Jobs.push_back([&, F] {
      auto T = ts::PageTexts(F, Passwords[F]);
      std::lock_guard<std::mutex> G(Lock);
      Texts[F] = std::move(T);
    });
  }
  ts::RunParallel(Jobs);

  EXPECT_EQ(Renders[Dir + "/merged.pdf"].size(),
            size_t(std::accumulate(PageCounts.begin(), PageCounts.end(), 1)));
  for (const TPageCheck& C : Checks) {
    const TSource& S = FSources[C.Source];
    const auto& Want = Renders[S.Path];
    if (Want.empty()) continue;  // pdftoppm does not render the source
    const auto& Got = Renders[C.File];
    const std::string What = S.Path + " page " + std::to_string(C.SourcePage) + " as " + C.File +
                             " page " + std::to_string(C.Page);
    ASSERT_GE(Got.size(), size_t(C.Page)) << What;
    ASSERT_GE(Want.size(), size_t(C.SourcePage)) << What;
    EXPECT_LE(ts::DifferingFraction(Want[C.SourcePage - 1], Got[C.Page - 1]), kPixelTolerance)
        << What;
    const auto& WantText = Texts[S.Path];
    const auto& GotText = Texts[C.File];
    if (WantText.size() >= size_t(C.SourcePage) && GotText.size() >= size_t(C.Page)) {
      EXPECT_EQ(WantText[C.SourcePage - 1], GotText[C.Page - 1]) << What;
    }
  }
}

TEST_F(PageCopyRender, ExtractedPagesHoldTheSourceStreamData) {
  const std::string Dir = FTmp->Path();
  struct TPair {
    std::string Source, Password, Copy;
    uint32_t From, To;
  };
  std::vector<TPair> Pairs;
  for (size_t I = 0; I < FSources.size(); ++I) {
    auto Src = Open(FSources[I]);
    // The first two pages of each file are enough: later pages repeat their kinds.
    for (int P = 1; P <= std::min(2, Src->PageCount()); ++P) {
      const std::string Out =
          Dir + "/extract-" + std::to_string(I) + "-" + std::to_string(P) + ".pdf";
      {
        TkvPDDocument One;
        One.NewDocument(0, 0, 612, 792);
        ASSERT_TRUE(One.InsertPages(0, *Src, P, 1));
        One.DeletePage(2);
        SaveFull(One, Out);
      }
      TkvPDDocument Copy;
      Copy.LoadDocument(Out);
      TPairWalk W(Src->GetBaseDoc(), Copy.GetBaseDoc());
      TkvPDPage* SP = Src->GetPage(P);
      TkvPDPage* CP = Copy.GetPage(1);
      ASSERT_TRUE(SP && CP);
      W.Walk(SP->GetDict(), CP->GetDict());
      // Inherited resources are the page's own in the copy.
      if (!SP->GetDict()->LookupRefObj("Resources"))
        W.Walk(SP->GetAttribute("Resources"), CP->GetDict()->LookupRefObj("Resources"));
      for (const auto& [From, To] : W.Streams)
        Pairs.push_back({FSources[I].Path, FSources[I].Password, Out, From, To});
    }
  }
  // The generated files alone give about thirty streams; the corpus sample adds its own kinds.
  ASSERT_GT(Pairs.size(), FHaveCorpus ? 40u : 20u);
  std::vector<std::function<void()>> Jobs;
  for (const TPair& P : Pairs)
    Jobs.push_back([P] {
      bool SourceOk = false, CopyOk = false;
      const std::string Decoded = ts::QpdfStreamData(P.Source, P.From, SourceOk, P.Password);
      // Where qpdf cannot decode the data (JPEG 2000), the stored bytes must
      // be the same.
      const bool Raw = !SourceOk;
      const std::string Want =
          Raw ? ts::QpdfStreamData(P.Source, P.From, SourceOk, P.Password, true) : Decoded;
      const std::string Got = ts::QpdfStreamData(P.Copy, P.To, CopyOk, "", Raw);
      // A stream whose Length is wrong (tiff2pdf's JPEG files) gets its length
      // recovered; qpdf counts the end of line before "endstream" as data.
      if (Raw && Want.size() == Got.size() + 1 && Want.back() == '\n' &&
          Want.compare(0, Got.size(), Got) == 0)
        return;
      EXPECT_TRUE(CopyOk) << P.Copy << " object " << P.To;
      EXPECT_TRUE(Want == Got) << P.Source << " object " << P.From << " (" << Want.size()
                               << " bytes) as " << P.Copy << " object " << P.To << " ("
                               << Got.size() << " bytes)";
    });
  ts::RunParallel(Jobs);
}

}  // namespace
}  // namespace vellumo
