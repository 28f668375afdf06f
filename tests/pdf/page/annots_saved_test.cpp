// Annotations written by the page, saved, checked by qpdf, rendered by
// pdftoppm, listed by pdfdetach and read back by our reader; our own display
// of the page draws their appearances too (text devices see free text).
#include <gtest/gtest.h>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/util/kvWidestrings.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/text/PDTextExportDev.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

using namespace testsupport;

// One row of the test: Make builds the annotation with the entries special to its kind, and the
// test adds the rectangle, colour, flags and contents. Type is what the reader must report after
// the round trip.
struct TKind {
  const char* Name;
  std::function<std::unique_ptr<TkvPDAnnot>()> Make;
  TkvPDAnnotType Type;
  double L, T, R, B;  // top-down rectangle on a 612 x 792 page
};

TkvPDColorValue Rgb(double R, double G, double B) { return TkvPDColorValue{DeviceRGB, {R, G, B, 0}}; }

// The order of the rows is the order of insertion, and the read-back loop pairs rows and
// annotations by index, so new kinds can go anywhere in the list. Give each a box that overlaps no
// other, or the ink check could pass on a neighbour's drawing.
std::vector<TKind> Kinds(const std::string& AttachFile) {
  std::vector<TKind> K;
  K.push_back({"square", [] {
                 auto A = std::make_unique<TkvPDSquareAnnot>();
                 A->SetInteriorColor(Rgb(0, 0, 1));
                 return A;
               },
               annotSquare, 40, 40, 140, 100});
  K.push_back({"circle", [] { return std::make_unique<TkvPDCircleAnnot>(); }, annotCircle, 160, 40,
               260, 100});
  K.push_back({"line", [] {
                 auto A = std::make_unique<TkvPDLineAnnot>();
                 // End points are in the same top-down page units as the rectangle and lie inside
                 // it; points outside would put the ink where the check does not look.
                 A->SetX1(290);
                 A->SetY1(45);
                 A->SetX2(390);
                 A->SetY2(95);
                 A->SetBorderWidth(3);
                 return A;
               },
               annotLine, 280, 40, 400, 100});
  K.push_back({"polygon", [] {
                 auto A = std::make_unique<TkvPDPolygonAnnot>();
                 A->SetVertices("430,100,480,40,530,100");
                 A->SetInteriorColor(Rgb(0, 1, 0));
                 return A;
               },
               annotPolygon, 420, 40, 540, 100});
  K.push_back({"polyline", [] {
                 auto A = std::make_unique<TkvPDPolyLineAnnot>();
                 A->SetVertices("50,200,90,140,130,200");
                 A->SetBorderWidth(2);
                 return A;
               },
               annotPolyLine, 40, 130, 140, 210});
  K.push_back({"ink", [] {
                 auto A = std::make_unique<TkvPDInkAnnot>();
                 // Ink points are separated by blanks here, the vertices above by commas.
                 A->SetInkList("170 140 200 200 230 140 250 200");
                 A->SetBorderWidth(2);
                 return A;
               },
               annotInk, 160, 130, 260, 210});
  K.push_back({"text", [] { return std::make_unique<TkvPDTextAnnot>(); }, annotText, 290, 140, 320,
               170});
  K.push_back({"freetext", [] {
                 auto A = std::make_unique<TkvPDFreeTextAnnot>();
                 A->SetContents("Boxed remark (1)");
                 return A;
               },
               annotFreeText, 340, 130, 560, 170});
  K.push_back({"link", [] {
                 auto A = std::make_unique<TkvPDLinkAnnot>();
                 // The annotation is given only a pointer, and it is used after this lambda has
                 // returned; being static keeps the action alive until then.
                 static TkvPDURIAction Uri("http://example.test/");
                 A->SetAction(&Uri);
                 A->SetBorderWidth(2);
                 return A;
               },
               annotLink, 40, 240, 140, 280});
  K.push_back({"stamp", [] { return std::make_unique<TkvPDRubberStampAnnot>(); }, annotStamp, 160,
               240, 260, 300});
  // The path is captured by value because Make is called after Kinds has returned, when the string
  // passed in may be gone.
  K.push_back({"attachment", [AttachFile] {
                 auto A = std::make_unique<TkvPDFileAttachmentAnnot>();
                 A->SetFileName(AttachFile);
                 A->SetAttachmentName("the data");
                 return A;
               },
               annotFileAttachment, 290, 240, 310, 260});
  for (TkvMarkUpType M : {maHighlight, maUnderline, maSquiggly, maStrikeOut}) {
    // A step of one in M moves the box down 40 points while it is 25 high, which leaves 15 blank
    // points between neighbours.
    const double Y = 330 + 40 * M;
    K.push_back({"markup",
                 [M, Y] {
                   auto A = std::make_unique<TkvPDMarkUpAnnot>(M);
                   // The corners go row by row, not round the outline: upper left, upper right,
                   // lower left, lower right.
                   A->SetQuadPoints(40, Y, 240, Y, 40, Y + 25, 240, Y + 25);
                   return A;
                 },
                 static_cast<TkvPDAnnotType>(int(annotHighlight) + int(M)), 40, Y, 240, Y + 25});
  }
  return K;
}

// The share of pixels inside the box (points, top-down, 72 dpi raster) that
// are not white.
double Inked(const TRaster& R, double L, double T, double Rt, double B) {
  // At 72 dpi a pixel is a point, so the box serves directly as pixel indexes. The right and
  // bottom edges are excluded and clipped to the raster; the left and top are not clipped and must
  // not be negative.
  int N = 0, Ink = 0;
  for (int Y = static_cast<int>(T); Y < static_cast<int>(B) && Y < R.Height; ++Y)
    for (int X = static_cast<int>(L); X < static_cast<int>(Rt) && X < R.Width; ++X) {
      const uint8_t* P = &R.Rgb[(static_cast<size_t>(Y) * R.Width + X) * 3];
      ++N;
      // One dark channel is enough, so pure red (255, 0, 0) counts as ink, while pale edge pixels
      // with all channels at 200 or more do not.
      if (P[0] < 200 || P[1] < 200 || P[2] < 200) ++Ink;
    }
  // A box with no pixels gives 0 rather than a division by zero.
  return N ? static_cast<double>(Ink) / N : 0;
}

TEST(AnnotSavedTest, EveryKindIsWrittenRenderedAndReadBack) {
  for (const char* T : {"qpdf", "pdftoppm", "pdfdetach"})
    if (!HaveTool(T)) GTEST_SKIP() << T << " is not installed";
  TTempDir Dir;
  // Control bytes, a backslash and parentheses, which have a meaning in PDF syntax, must come back
  // unchanged.
  const std::string Payload = "attached bytes\n\x01\x02(\\)";
  WriteFileBytes(Dir / "data file.bin", std::vector<uint8_t>(Payload.begin(), Payload.end()));
  const std::vector<TKind> K = Kinds(Dir / "data file.bin");
  const std::string Out = Dir / "annots.pdf";
  {
    // The writing document has its own block, so it is gone before the tools and the second
    // document open the file.
    TkvPDDocument Doc;
    Doc.NewDocument(0, 0, 612, 792);
    TkvPDPage* Page = Doc.GetPage(1);
    ASSERT_TRUE(Page);
    for (const TKind& C : K) {
      std::unique_ptr<TkvPDAnnot> A = C.Make();
      A->GetRect()->SetValues(C.L, C.T, C.R, C.B);
      A->SetColor(Rgb(1, 0, 0));
      A->SetFlags({afPrint});
      // The free text brings its own contents, which are looked for again below; the other kinds
      // get text such as "about square".
      if (A->GetContents().empty()) A->SetContents(std::string("about ") + C.Name);
      ASSERT_TRUE(Page->InsertAnnotation(*A)) << C.Name;
    }
    TkvPDSaveFlags Full;
    Full.Full = true;
    Doc.SaveDocument(Out, Full);
  }
  int Status = -1;
  const std::string Check = Capture(Tool("qpdf") + " --check " + Quote(Out), &Status);
  // With --check, qpdf reports warnings through a status of their own, so 0 means neither errors
  // nor warnings.
  EXPECT_EQ(Status, 0) << Check;

  // pdftoppm draws every kind inside its rectangle and nothing elsewhere.
  const std::vector<TRaster> Pages = RenderPages(Out, Dir.Path(), 72);
  ASSERT_EQ(Pages.size(), 1u);
  // The floor is low because some kinds are thin strokes: the line's box is 120 x 60, or 7200
  // pixels, and needs just over 72 of them inked.
  for (const TKind& C : K)
    EXPECT_GT(Inked(Pages[0], C.L, C.T, C.R, C.B), 0.01) << C.Name << " " << C.T;
  // No box reaches this area: the mark-ups end at x 240 and the other kinds at y 300 or above.
  EXPECT_EQ(Inked(Pages[0], 300, 500, 600, 790), 0);

  // pdfdetach finds the attachment with its base name and bytes.
  const std::string List = Shell(Tool("pdfdetach") + " -list " + Quote(Out));
  EXPECT_NE(List.find("data file.bin"), std::string::npos) << List;
  // The folder the file was attached from must not show in the listing.
  EXPECT_EQ(List.find(Dir.Path()), std::string::npos) << List;

  // Our reader gives every kind back with its rectangle.
  TkvPDDocument Doc;
  Doc.LoadDocument(Out);
  TkvPDPage* Page = Doc.GetPage(1);
  const std::vector<TkvPDAnnot*>* L = Page->GetAnnots();
  ASSERT_TRUE(L);
  ASSERT_EQ(L->size(), K.size());
  for (size_t I = 0; I < K.size(); ++I) {
    TkvPDAnnot* A = (*L)[I];
    EXPECT_EQ(A->GetAnnotType(), K[I].Type) << K[I].Name;
    EXPECT_NEAR(A->GetRect()->GetLeft(), K[I].L, 1e-6) << K[I].Name;
    EXPECT_NEAR(A->GetRect()->GetTop(), K[I].T, 1e-6) << K[I].Name;
    EXPECT_NEAR(A->GetRect()->GetBottom(), K[I].B, 1e-6) << K[I].Name;
    EXPECT_EQ(A->GetContents(), K[I].Type == annotFreeText ? std::string("Boxed remark (1)")
                                                          : std::string("about ") + K[I].Name);
    EXPECT_TRUE(A->GetFlags().Has(afPrint));
  }
  ASSERT_EQ(Page->GetAttachmentCount(), 1);
  TkvPDFileAttachmentAnnot* Att = Page->GetAttachment(0);
  EXPECT_EQ(Att->GetFileName(), "data file.bin");
  // The folder still holds the payload under this very name, so the copy gets a number in front of
  // the extension.
  const std::string Saved = Att->SaveToFolder(Dir.Path());
  EXPECT_EQ(Saved, Dir / "data file_Copy1.bin");  // the original stays
  EXPECT_EQ(ReadFileBytes(Saved), std::vector<uint8_t>(Payload.begin(), Payload.end()));

  // Our own display draws the appearances after the content: the text
  // device finds the free text.
  TkvWideStringList Lines;
  {
    // The device writes into Lines through a pointer, so the list is declared outside the block
    // and read once the device is gone.
    TkvTextExport Dev(&Lines, false);
    ASSERT_TRUE(kvDisplayPage(Doc, 1, &Dev, 72, 72));
  }
  std::u16string All;
  for (int32_t I = 0; I < Lines.GetCount(); ++I) All += Lines.Get(I);
  EXPECT_NE(All.find(u"Boxed remark (1)"), std::u16string::npos);
  TkvWideStringList None;
  {
    TkvTextExport Dev(&None, false);
    // The last argument switches the annotations off. The page has no content of its own, so any
    // line found here would show that they were still drawn.
    ASSERT_TRUE(kvDisplayPage(Doc, 1, &Dev, 72, 72, 0, false));
  }
  EXPECT_EQ(None.GetCount(), 0);
}

}  // namespace
}  // namespace vellumo
