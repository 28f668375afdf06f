// The framework's RTF reader on shapes' properties: a shape that grows with its text
// ("fFitShapeToText" 1) gives a text box that fits its text; the setting is the box's own.
#include <gtest/gtest.h>

#include <functional>

#include "convert/readers/rtf/kvmRTFParser.h"

namespace vellumo::kvconv {
namespace {

// Builds small RTF documents around one or two shapes, parses each with the RTF reader and
// compares the auto-fit mode of the text boxes that come out, in order. The shape builders supply
// the input, and a recursive walk collects the boxes from the parsed elements, nested ones
// included.
std::vector<const TkvTextBox*> Boxes(const std::vector<TkvDocItem*>& Items) {
  std::vector<const TkvTextBox*> R;
  std::function<void(const TkvDocItem*)> Walk = [&](const TkvDocItem* I) {
    // Two separate tests, not an either-or: a box that is also a composite is recorded first, then
    // searched, so outer boxes precede inner ones.
    if (auto* B = dynamic_cast<const TkvTextBox*>(I)) R.push_back(B);
    if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I))
      for (const TkvDocItem* K : C->Items()) Walk(K);
  };
  for (const TkvDocItem* I : Items) Walk(I);
  return R;
}

std::string Shape(const std::string& Properties, const std::string& Text) {
  // Properties must sit inside \shpinst, before \shptxt. The box measures 2880 by 720 twips, 2 by
  // 0.5 inches.
  return "{\\shp{\\*\\shpinst\\shpleft1440\\shptop1440\\shpright4320\\shpbottom2160" + Properties +
         "{\\shptxt \\pard " + Text + "\\par}}}";
}

std::string Fit(const char* V) { return std::string("{\\sp{\\sn fFitShapeToText}{\\sv ") + V + "}}"; }

TEST(RTFShapeFit, FitShapeToTextGivesAnAutoFitBox) {
  const struct {
    const char* Label;
    std::string Body;
    std::vector<TkvAutoFit> Want;
  } Cases[] = {
      {"fit 1", Shape(Fit("1"), "A"), {afShapeAutoFit}},
      {"fit 0", Shape(Fit("0"), "A"), {afNoAutoFit}},
      {"no setting", Shape("", "A"), {afNoAutoFit}},
      {"the next box keeps its own setting", Shape(Fit("1"), "A") + Shape("", "B"),
       {afShapeAutoFit, afNoAutoFit}},
      {"a value that is no number", Shape(Fit("yes"), "A"), {afNoAutoFit}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    const std::string Rtf = "{\\rtf1\\ansi\\pard x " + C.Body + " y\\par}";
    // A new mediator and handler for each case, so a setting can carry over only between shapes of
    // one document.
    TkvDocumentMediator Mediator(nullptr);
    TkvRTFTagHandler Handler(&Mediator);
    TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    TkvRTFTokenizer T(S);
    Handler.StartParsing(T);
    const std::vector<const TkvTextBox*> B = Boxes(Handler.Elements());
    // Stops on a mismatch, which keeps the index into Want in range below.
    ASSERT_EQ(B.size(), C.Want.size());
    for (size_t I = 0; I < B.size(); ++I) {
      ASSERT_TRUE(B[I]->BodyProperties);
      EXPECT_EQ(B[I]->BodyProperties->AutoFit, C.Want[I]) << I;
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv
