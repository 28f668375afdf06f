// Copied pages keep the optional-content state they had: a layer the source
// switches off stays hidden in the copy, alone or merged with a target that
// has layers of its own.
#include <gtest/gtest.h>

#include <string>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// Page 1 draws a blue square in layer Shown and a red one in layer Hidden
// (off); page 2 uses layer Other only.
std::string LayeredFile() {
  const std::string Content1 =
      "/OC /L1 BDC 0 0 1 rg 10 10 80 80 re f EMC /OC /L2 BDC 1 0 0 rg 110 110 80 80 re f EMC";
  const std::string Content2 = "/OC /L3 BDC 0 1 0 rg 10 10 80 80 re f EMC";
  return ts::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R 7 0 R] /D << /OFF [6 0 "
      "R] "
      "/Order [5 0 R (Group) [6 0 R] 7 0 R] /RBGroups [[5 0 R 6 0 R]] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
      "/Resources << /Properties << /L1 5 0 R /L2 6 0 R >> >> >>",
      "<< /Length " + std::to_string(Content1.size()) + " >>\nstream\n" + Content1 + "\nendstream",
      "<< /Type /OCG /Name (Shown) >>",
      "<< /Type /OCG /Name (Hidden) >>",
      "<< /Type /OCG /Name (Other) >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 9 0 R "
      "/Resources << /Properties << /L3 7 0 R >> >> >>",
      "<< /Length " + std::to_string(Content2.size()) + " >>\nstream\n" + Content2 + "\nendstream",
  });
}

// A target whose own layers are off unless listed (BaseState /OFF), with one
// layer of its own switched on.
std::string TargetWithLayers() {
  const std::string Content = "/OC /T1 BDC 0 0 0 rg 0 0 20 20 re f EMC";
  return ts::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /BaseState /OFF "
      "/ON [5 0 R] /Order [5 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
      "/Resources << /Properties << /T1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      "<< /Type /OCG /Name (Target) >>",
  });
}

// The names of the groups an optional-content list names, in order, nested
// lists in brackets and labels in parentheses.
std::string Names(TkvPDBaseObject* List) {
  if (!List || !List->IsArray()) return "-";
  auto* A = static_cast<TkvPDArray*>(List);
  std::string R;
  for (int32_t I = 0; I < A->GetLength(); ++I) {
    TkvPDBaseObject* V = A->Get(I);
    if (!R.empty()) R += " ";
    if (V && V->IsArray()) {
      R += "[" + Names(V) + "]";
    } else if (V && V->IsString()) {
      R += "(" + static_cast<TkvPDString*>(V)->GetString() + ")";
    } else if (V && V->IsDict()) {
      TkvPDBaseObject* N = static_cast<TkvPDDictionary*>(V)->LookUp("Name");
      R += N && N->IsString() ? static_cast<TkvPDString*>(N)->GetString() : "?";
    }
  }
  return R;
}

TEST(PageOptionalContent, CopiedPagesKeepTheirLayersAndTheirState) {
  if (!ts::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  ts::TTempDir Tmp;
  const std::string Src = Tmp / "layers.pdf", Own = Tmp / "target.pdf";
  for (const auto& [File, Text] : {std::pair{Src, LayeredFile()}, {Own, TargetWithLayers()}})
    ts::WriteFileBytes(File, std::vector<uint8_t>(Text.begin(), Text.end()));

  struct TCase {
    const char* Name;
    bool IntoTarget;  // into the layered target after its page, else into a new document
    const char *Groups, *On, *Off, *Order, *RBGroups;
  };
  const TCase Cases[] = {
      // Only the layers page 1 uses go across; Other (page 2's) does not.
      {"extract", false, "Shown Hidden", "-", "Hidden", "Shown (Group) [Hidden]", "[Shown Hidden]"},
      // The target's base state is off: Shown must be listed as on.
      {"merge", true, "Target Shown Hidden", "Target Shown", "-", "Target Shown (Group) [Hidden]",
       "[Shown Hidden]"},
  };
  for (const TCase& C : Cases) {
    TkvPDDocument Source;
    Source.LoadDocument(Src);
    TkvPDDocument Target;
    if (C.IntoTarget)
      Target.LoadDocument(Own);
    else
      Target.NewDocument(0, 0, 200, 200);
    ASSERT_TRUE(Target.InsertPages(1, Source, 1, 1)) << C.Name;
    if (!C.IntoTarget) Target.DeletePage(1);
    const std::string Out = Tmp / (std::string(C.Name) + ".pdf");
    TkvPDSaveFlags F;
    F.Full = true;
    Target.SaveDocument(Out, F);

    TkvPDDocument Written;
    Written.LoadDocument(Out);
    auto* OC =
        static_cast<TkvPDDictionary*>(Written.GetCatalog()->GetRoot()->LookUp("OCProperties"));
    ASSERT_TRUE(OC && OC->IsDict()) << C.Name;
    auto* D = static_cast<TkvPDDictionary*>(OC->LookUp("D"));
    ASSERT_TRUE(D && D->IsDict()) << C.Name;
    EXPECT_EQ(Names(OC->LookUp("OCGs")), C.Groups) << C.Name;
    EXPECT_EQ(Names(D->LookUp("ON")), C.On) << C.Name;
    EXPECT_EQ(Names(D->LookUp("OFF")), C.Off) << C.Name;
    EXPECT_EQ(Names(D->LookUp("Order")), C.Order) << C.Name;
    EXPECT_EQ(Names(D->LookUp("RBGroups")), C.RBGroups) << C.Name;

    // The copied page renders as the source page: blue shown, red hidden.
    const auto Want = ts::RenderPages(Src, Tmp.Path());
    const auto Got = ts::RenderPages(Out, Tmp.Path());
    ASSERT_EQ(Want.size(), 2u);
    const size_t Page = C.IntoTarget ? 1 : 0;
    ASSERT_GT(Got.size(), Page) << C.Name;
    EXPECT_EQ(ts::DifferingFraction(Want[0], Got[Page]), 0.0) << C.Name;
  }
}

}  // namespace
}  // namespace vellumo
