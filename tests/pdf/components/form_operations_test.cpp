// The document component's form operations by number and name: index lookup (case
// counts), "name=value" lines out and in (a check box takes only its state names), removal
// by number and by name read back by qpdf, and the outline as a tree of titles and pages,
// circular sibling links included.
#include <gtest/gtest.h>

#include "pdf/components/kvPDFDoc.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// Two pages: page 1 with text "name" and check box "agree" (states Yes and Off), page 2
// with text "Name" and a second "name" widget field. Outline: A (page 1) with child A1
// (page 2), then B (page 2); Circular makes B's /Next point back at A.
std::string FormPdf(const std::string& Path, bool Circular = false) {
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 12 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R "
      "8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [7 0 R 8 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [20 240 200 264] "
      "/P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [20 200 40 220]"
      " /AP << /N << /Yes 9 0 R /Off 10 0 R >> >> /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Bob) /Rect [20 240 200 264] "
      "/P 4 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [20 200 200 224] /P 4 0 R >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
      "<< >>",
      "<< /Type /Outlines /First 13 0 R /Last 15 0 R /Count 3 >>",
      "<< /Title (A) /Parent 12 0 R /Next 15 0 R /First 14 0 R /Last 14 0 R /Count 1 "
      "/Dest [3 0 R /Fit] >>",
      "<< /Title (A1) /Parent 13 0 R /Dest [4 0 R /Fit] >>",
      std::string("<< /Title (B) /Parent 12 0 R /Prev 13 0 R ") + (Circular ? "/Next 13 0 R " : "") +
          "/Dest [4 0 R /Fit] >>",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

}  // namespace

TEST(FormOperations, IndexValuesAndFilling) {
  TTempDir Dir;
  TkvPDFDocument D;
  EXPECT_EQ(D.GetFieldIndexOf("name"), 0);  // no document
  EXPECT_EQ(D.GetFormFieldValues(), nullptr);
  ASSERT_TRUE(D.LoadFromFile(FormPdf(Dir / "f.pdf"), ""));
  ASSERT_EQ(D.GetFormFieldCount(), 4);
  EXPECT_EQ(D.GetFieldIndexOf("name"), 1);
  EXPECT_EQ(D.GetFieldIndexOf("agree"), 2);
  EXPECT_EQ(D.GetFieldIndexOf("Name"), 3);  // case counts
  EXPECT_EQ(D.GetFieldIndexOf("NAME"), 0);
  EXPECT_EQ(*D.GetFormFieldValues(),
            (std::vector<std::string>{"name=Ann", "agree=Off", "Name=Bob", "name="}));
  // Every field of a name takes the first line's value; a check box only a state's name.
  D.SetFormFields({"name=Zoë", "agree=Maybe", "name=ignored", "no equals sign", "Name=B=C"});
  EXPECT_EQ(*D.GetFormFieldValues(),
            (std::vector<std::string>{"name=Zoë", "agree=Off", "Name=B=C", "name=Zoë"}));
  D.SetFormFields({"agree=Yes"});
  EXPECT_EQ((*D.GetFormFieldValues())[1], "agree=Yes");
  D.SaveToFile(Dir / "out.pdf", false, false);
  const std::string Json = Capture(Tool("qpdf") + " --json " + Quote(Dir / "out.pdf"));
  EXPECT_NE(Json.find("\"/V\": \"/Yes\""), std::string::npos);
  EXPECT_NE(Json.find("u:Zoë"), std::string::npos);
}

TEST(FormOperations, RemovedByNumberAndByName) {
  TTempDir Dir;
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(FormPdf(Dir / "f.pdf"), ""));
  D.RemoveFormField(9);  // names no field
  D.RemoveFormField("missing");
  ASSERT_EQ(D.GetFormFieldCount(), 4);
  D.RemoveFormField(2);  // "agree"
  EXPECT_EQ(D.GetFormFieldCount(), 3);
  EXPECT_EQ(D.GetFieldIndexOf("agree"), 0);
  D.RemoveFormField("name");  // the first page's, and only that one
  EXPECT_EQ(*D.GetFormFieldValues(), (std::vector<std::string>{"Name=Bob", "name="}));
  D.SaveToFile(Dir / "out.pdf", false, false);
  std::string Check;
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Dir / "out.pdf")));
  TkvPDFDocument Back;
  ASSERT_TRUE(Back.LoadFromFile(Dir / "out.pdf", ""));
  EXPECT_EQ(Back.GetFormFieldCount(), 2);
}

TEST(FormOperations, BookmarksAsATree) {
  TTempDir Dir;
  for (bool Circular : {false, true}) {
    SCOPED_TRACE(Circular ? "circular" : "plain");
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(FormPdf(Dir / "f.pdf", Circular), ""));
    const auto T = D.GetBookMarks();
    ASSERT_EQ(T.size(), 2u);
    EXPECT_EQ(T[0].Title, u"A");
    EXPECT_EQ(T[0].PageNo, 1);
    ASSERT_EQ(T[0].Children.size(), 1u);
    EXPECT_EQ(T[0].Children[0].Title, u"A1");
    EXPECT_EQ(T[0].Children[0].PageNo, 2);
    EXPECT_EQ(T[1].Title, u"B");
    EXPECT_EQ(T[1].PageNo, 2);
    EXPECT_TRUE(T[1].Children.empty());
  }
  // Without outlines: one node holding a blank.
  const std::string S = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"});
  WriteFileBytes(Dir / "plain.pdf", std::vector<uint8_t>(S.begin(), S.end()));
  TkvPDFDocument P;
  ASSERT_TRUE(P.LoadFromFile(Dir / "plain.pdf", ""));
  const auto T = P.GetBookMarks();
  ASSERT_EQ(T.size(), 1u);
  EXPECT_EQ(T[0].Title, u" ");
}
