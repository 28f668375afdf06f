// Picture forms of the PDF writer: a picture played into the engine once (as a Word page
// records it, within a clip of its frame) and placed again on the same page, on a page of
// another height, with pages written as they end or all at the document's end, shows at
// every place what playing it there shows, its own clip kept, white just outside; the file
// holds the picture's content once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "export/ExportTestSupport.h"
#include "export/kvRecordPictures.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/metafile/metafile_test_util.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

const TMetafile& Picture() {
  static const TMetafile M = test::ClippedHalvesPicture();
  return M;
}

// The picture played into Place of a recording, as a Word page draws it.
TMetafile Recorded(const TRect& Place) {
  TMetafile M;
  M.SetWidth(1);
  M.SetHeight(1);
  {
    TMetafileCanvas C(M);
    PlayMetafile(Picture(), C, Place);
  }
  return M;
}

struct TPage {
  double Height;
  std::vector<TRect> Places;
};
// Two drawings on a page 900 pixels high, one on a page 500 high.
const std::vector<TPage> kPages = {{900, {TRect(100, 50, 300, 150), TRect(400, 600, 600, 700)}},
                                   {500, {TRect(150, 300, 350, 400)}}};

// Whether pixel (X, Y) is next to an edge of one of the places.
bool OnEdge(const std::vector<TRect>& Places, int X, int Y) {
  for (const TRect& Q : Places) {
    const bool InX = X >= Q.Left - 2 && X <= Q.Right + 1, InY = Y >= Q.Top - 2 && Y <= Q.Bottom + 1;
    if ((InX && (std::abs(Y - Q.Top) <= 1 || std::abs(Y - Q.Bottom) <= 1)) ||
        (InY && (std::abs(X - Q.Left) <= 1 || std::abs(X - Q.Right) <= 1)))
      return true;
  }
  return false;
}

// The pages, each drawing played where it lies (Forms false) or placed as one form.
std::string Write(const std::string& Path, bool Forms, bool PagesAsTheyEnd) {
  const auto& D = Picture().Data();
  const auto Key = TkvRecordPictures::MakeKey(1, D.data(), D.size());
  return WritePdf(
      Path,
      [&](TkvPDFEngine& E) {
        for (size_t P = 0; P < kPages.size(); ++P) {
          if (P > 0) {
            E.SetPageSize(700, kPages[P].Height);
            E.NewPage();
          }
          for (const TRect& R : kPages[P].Places) {
            const int32_t Known = Forms ? E.FindPictureForm(Key) : -1;
            if (Known >= 0) {
              E.PlacePictureForm(Known, E.MetafilePlace(R));
              continue;
            }
            const bool Form = Forms && E.BeginPictureForm(E.MetafilePlace(R)) >= 0;
            E.PlayMetafile(Recorded(R));
            if (Form) E.EndPictureForm(Key);
          }
        }
      },
      700, kPages[0].Height,
      [&](TkvPDFEngine& E) { E.Preferences.ProcessAfterEachPage = PagesAsTheyEnd; });
}

TEST(PictureForms, EveryPlacementShowsThePictureWithItsClipAndTheFileHoldsItOnce) {
  if (!HaveTool("pdftoppm") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils or qpdf missing";
  testsupport::TTempDir Dir;
  for (const bool PagesAsTheyEnd : {false, true}) {
    SCOPED_TRACE(PagesAsTheyEnd ? "pages written as they end" : "pages written at the end");
    const std::string Old = Dir / "played", New = Dir / "forms";
    const std::string PlayedPdf = Write(Old, false, PagesAsTheyEnd);
    const std::string FormsPdf = Write(New, true, PagesAsTheyEnd);
    EXPECT_TRUE(QpdfCheck(New + ".pdf"));
    EXPECT_EQ(CountOf(FormsPdf, "/Subtype/Form"), 1);
    EXPECT_EQ(CountOf(PlayedPdf, "/Subtype/Form"), 0);
    EXPECT_EQ(CountOf(Uncompressed(New + ".pdf"), "/Fm1 Do"), 3);
    for (size_t P = 0; P < kPages.size(); ++P) {
      SCOPED_TRACE("page " + std::to_string(P + 1));
      // At 96 dpi a pixel of the page is a pixel of the rendering.
      const TRendered R = RenderPage(New + ".pdf", int(P) + 1, 96);
      const TRendered Before = RenderPage(Old + ".pdf", int(P) + 1, 96);
      ASSERT_EQ(R.Height, int(kPages[P].Height));
      // Pixel for pixel as played there, but for the rows and columns along a drawing's
      // edges: they lie on whole pixels, where the renderer's rounding of a moved form may
      // take the row on either side.
      ASSERT_EQ(R.Width, Before.Width);
      int Differing = 0;
      for (int Y = 0; Y < R.Height; ++Y)
        for (int X = 0; X < R.Width; ++X)
          if (R.At(X, Y) != Before.At(X, Y) && !OnEdge(kPages[P].Places, X, Y) && Differing++ < 5)
            ADD_FAILURE() << "differs at " << X << ", " << Y;
      EXPECT_EQ(Differing, 0);
      for (const TRect& Q : kPages[P].Places) {
        SCOPED_TRACE("drawing at " + std::to_string(Q.Left) + ", " + std::to_string(Q.Top));
        const int MidY = (Q.Top + Q.Bottom) / 2, MidX = (Q.Left + Q.Right) / 2;
        const struct {
          int X, Y;
          uint32_t Colour;
        } Probes[] = {{Q.Left + 3, MidY, 0xFF0000},       {MidX - 3, MidY, 0xFF0000},
                      {MidX + 3, MidY, 0x0000FF},         {Q.Right - 3, MidY, 0x0000FF},
                      {Q.Left - 3, MidY, 0xFFFFFF},       {Q.Right + 3, MidY, 0xFFFFFF},
                      {Q.Left + 50, Q.Top - 3, 0xFFFFFF}, {Q.Left + 50, Q.Bottom + 3, 0xFFFFFF},
                      {Q.Left + 50, Q.Top + 2, 0xFF0000}, {Q.Right - 50, Q.Bottom - 2, 0x0000FF}};
        for (const auto& [X, Y, Colour] : Probes)
          EXPECT_EQ(R.At(X, Y), Colour) << X << ", " << Y << ": " << std::hex << R.At(X, Y);
      }
    }
  }
}

// A picture form is made only in a started document and one at a time; a form that is not
// there is not placed.
TEST(PictureForms, FormsAreMadeOnlyInADocumentAndOneAtATime) {
  TkvPDFEngine E;
  E.SetMeasurementUnit(muPixels);
  const TkvRect Place{10, 10, 50, 30};
  EXPECT_EQ(E.BeginPictureForm(Place), -1);
  testsupport::TTempDir Dir;
  E.Preferences.OpenAfterCreate = false;
  E.FileName = Dir / "one";
  E.BeginDoc();
  EXPECT_EQ(E.BeginPictureForm(Place), 0);
  EXPECT_EQ(E.BeginPictureForm(Place), -1);
  E.PlacePictureForm(0, Place);  // the form is still open: nothing placed
  const uint8_t Bytes[] = {1, 2, 3};
  const auto Key = TkvRecordPictures::MakeKey(1, Bytes, sizeof Bytes);
  E.EndPictureForm(Key);
  EXPECT_EQ(E.FindPictureForm(Key), 0);
  EXPECT_EQ(E.PictureFormCount(), 1);
  E.PlacePictureForm(5, Place);  // no such form
  E.EndDoc();
  const std::string Pdf = Shell("cat " + Quote(Dir / "one.pdf"));
  EXPECT_EQ(CountOf(Pdf, "/Subtype/Form"), 1);
  if (HaveTool("qpdf")) EXPECT_EQ(CountOf(Uncompressed(Dir / "one.pdf"), "/Fm1 Do"), 1);
}

}  // namespace
}  // namespace vellumo::kvexport
