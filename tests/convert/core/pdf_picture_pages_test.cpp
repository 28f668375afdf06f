// The PDF output document saving pages that can only be drawn as pictures: each page is
// recorded into a metafile and played into the writer, the recording buffer kept from page
// to page. The file must be exactly the one written by recording every page afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/framework/kvmPDFDocument.h"
#include "export/kvPDFEngine.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/MetafileCanvas.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;

namespace {

constexpr int32_t kW = 816, kH = 1056;

// A Letter page with no way into the writer's items but its picture. Page N draws a number
// of text lines and boxes that changes from page to page (long pages after short ones and
// the reverse), and every fifth page a bitmap: a recording that kept a byte of the page
// before would show.
class TPicturePage : public TkvBasePage {
 public:
  explicit TPicturePage(int32_t AN) : FN(AN) {}
  TkvPageSize GetPageSize() override { return TkvPageSize{double(kH), double(kW)}; }
  void Draw(TCanvas& C, int32_t W, int32_t H, int32_t, int32_t, int32_t) override {
    C.FillColorRect(TRect(0, 0, W, H), clWhite);
    const int32_t Lines = FN % 3 == 0 ? 40 : FN % 3 == 1 ? 2 : 15;
    C.Font().SetName(FN % 2 ? "Arial" : "Times New Roman");
    C.Font().SetSize(10 + FN % 4);
    for (int32_t L = 0; L < Lines; ++L) {
      C.TextOut(60, 40 + L * 24,
                u"Page " + std::u16string(1, char16_t(u'A' + FN % 26)) + u" line " +
                    std::u16string(1, char16_t(u'a' + L % 26)) + u": the quick brown fox");
      C.Brush().SetColor(TColor(0x102030 * (L + 1) & 0xFFFFFF));
      C.Rectangle(600, 40 + L * 24, 700 + FN, 56 + L * 24);
    }
    if (FN % 5 == 0) {
      TBitmap B(64, 48, pf24bit);
      B.Canvas().FillColorRect(TRect(0, 0, 64, 48), TColor(0x0080FF));
      B.Canvas().FillColorRect(TRect(8, 8, 40, 30), TColor(0x00FF00 + FN));
      C.StretchDraw(TRect(100, 700, 356, 892), B);
    }
  }

 private:
  int32_t FN;
};

class TPictureDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  explicit TPictureDocument(int32_t Pages) {
    for (int32_t I = 0; I < Pages; ++I) FPages.push_back(std::make_unique<TPicturePage>(I + 1));
    FIsLoaded = true;
  }
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvPage* GetPage(int32_t I) override {
    return I >= 1 && I <= GetPageCount() ? FPages[size_t(I - 1)].get() : nullptr;
  }
  int32_t GetPageCount() override { return int32_t(FPages.size()); }
  void LoadFromFile(const std::string&, const std::string&) override {}
  void Assign(TkvBaseDocument&, const std::string&) override {}

 private:
  std::vector<std::unique_ptr<TPicturePage>> FPages;
};
const TkvDocumentClassInfo TPictureDocument::ClassInfo = {
    "TPictureDocument", {ecOpen}, [] {
      return std::unique_ptr<TkvBaseDocument>(new TPictureDocument(0));
    }};

// The file with the hex strings of its dates and identifier blanked (they change with the
// clock and the file name; their lengths do not).
std::string WithoutDatesAndId(const std::vector<uint8_t>& Bytes) {
  std::string S(Bytes.begin(), Bytes.end());
  for (const std::string Key : {"/CreationDate <", "/ModDate <", "/ID [<"})
    for (size_t P = S.find(Key); P != std::string::npos; P = S.find(Key, P + 1))
      for (size_t At = P + Key.size();
           At < S.size() && (std::isxdigit(static_cast<unsigned char>(S[At])) || S[At] == '<' ||
                             S[At] == '>');
           ++At)
        if (S[At] != '<' && S[At] != '>') S[At] = 'X';
  return S;
}

// The reference: the writer set up as the document's Save sets it, every page recorded
// into a metafile of its own and played.
void WritePageByPage(TPictureDocument& Doc, const std::string& Base) {
  const TkvPDFWritingEngineMaker Maker = PDFWritingEngine();
  std::unique_ptr<kvexport::TkvCustomPDFEngine> Owned;
  if (Maker) Owned = Maker();
  if (!Owned) Owned = std::make_unique<kvexport::TkvPDFEngine>();
  kvexport::TkvCustomPDFEngine& E = *Owned;
  E.SetMeasurementUnit(kvexport::muPixels);
  E.InputXRes = 96;
  E.InputYRes = 96;
  E.Preferences.OpenAfterCreate = false;
  E.Preferences.ShowSetupDialog = false;
  E.Preferences.UseImagesAsResources = false;
  E.Preferences.ProcessAfterEachPage = true;
  E.PDFPreferences.EmbedTrueTypeFonts = kvexport::etfSubset;
  E.FileName = Base;
  for (int32_t I = 1; I <= Doc.GetPageCount(); ++I) {
    E.SetPageSize(kW, kH);
    if (I == 1)
      E.BeginDoc();
    else
      E.NewPage();
    TMetafile M;
    M.SetWidth(kW);
    M.SetHeight(kH);
    {
      TMetafileCanvas C(M);
      static_cast<TkvBasePage*>(Doc.GetPage(I))->Draw(C, kW, kH, 96, 96, 0);
      C.Close();
    }
    E.PlayMetafile(M);
  }
  E.EndDoc();
}

TEST(PdfPicturePages, ManyPagesSaveAsEachPageRecordedAfresh) {
  TTempDir Dir;
  TPictureDocument Src(23);
  TkvmPDFDocument Pdf;
  Pdf.Assign(Src, "");
  ASSERT_EQ(Pdf.GetPageCount(), 23);
  Pdf.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
    A.FileName = Dir / "saved.pdf";
  };
  ASSERT_TRUE(Pdf.Save());
  WritePageByPage(Src, Dir / "reference");
  const std::vector<uint8_t> Saved = ReadFileBytes(Dir / "saved.pdf"),
                             Reference = ReadFileBytes(Dir / "reference.pdf");
  ASSERT_GT(Reference.size(), 1000u);
  const std::string A = WithoutDatesAndId(Saved), B = WithoutDatesAndId(Reference);
  EXPECT_EQ(A.size(), B.size());
  EXPECT_TRUE(A == B) << "the saved file differs from the page-by-page one at byte "
                      << std::mismatch(A.begin(), A.end(), B.begin(), B.end()).first - A.begin();
}

// The recording canvas started on a buffer that held a larger picture records exactly what
// a fresh one records, and a taken metafile is empty.
TEST(PdfPicturePages, RecordingIntoAKeptBufferMatchesAFreshOne) {
  TPicturePage Long(3), Short(4);
  auto Record = [](TPicturePage& P, std::vector<uint8_t>* Spare) {
    TMetafile M;
    M.SetWidth(kW);
    M.SetHeight(kH);
    {
      TMetafileCanvas C(M, Spare ? std::move(*Spare) : std::vector<uint8_t>());
      P.Draw(C, kW, kH, 96, 96, 0);
    }
    return M;
  };
  TMetafile First = Record(Long, nullptr);
  const std::vector<uint8_t> LongBytes = First.Data();
  std::vector<uint8_t> Spare = First.TakeData();
  EXPECT_TRUE(First.Empty());
  EXPECT_EQ(Spare, LongBytes);
  const size_t Capacity = Spare.capacity();
  TMetafile Again = Record(Short, &Spare);
  EXPECT_EQ(Again.Data(), Record(Short, nullptr).Data());
  EXPECT_LT(Again.Data().size(), LongBytes.size());
  EXPECT_EQ(Again.Data().capacity(), Capacity) << "the kept buffer was recorded into";
}

}  // namespace
