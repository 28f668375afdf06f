// A form made by LibreOffice (an HTML form turned into a flat text document
// with form controls, exported as PDF) read and filled like the corpus forms.
#include <gtest/gtest.h>

#include "tests/pdf/page/forms/FormTestSupport.h"

namespace vellumo {
namespace {

using namespace formtest;

TEST(FormLibreOffice, FieldsAgreeWithQpdfBeforeAndAfterFilling) {
  if (!ts::HaveTool("qpdf") || !ts::HaveTool("soffice")) GTEST_SKIP() << "qpdf or soffice missing";
  ts::TTempDir Tmp;
  const std::string Html =
      "<html><body><form>"
      "<p>Name <input type=\"text\" name=\"Name\" value=\"Ann\"></p>"
      "<p>Agree <input type=\"checkbox\" name=\"Agree\" checked></p>"
      "<p>Pick <input type=\"radio\" name=\"Pick\" value=\"A\"> "
      "<input type=\"radio\" name=\"Pick\" value=\"B\" checked></p>"
      "<p>Colors <select name=\"Colors\" multiple size=\"3\"><option selected>Red</option>"
      "<option>Green</option><option selected>Blue</option></select></p>"
      "<p>Size <select name=\"Size\"><option>S</option><option selected>M</option>"
      "<option>L</option></select></p>"
      "<p><input type=\"submit\" name=\"Go\" value=\"Go\"></p></form></body></html>";
  ts::WriteFileBytes(Tmp / "form.html", std::vector<uint8_t>(Html.begin(), Html.end()));
  const std::string Soffice = "cd " + ts::Quote(Tmp.Path()) +
                              " && soffice -env:UserInstallation=file://" + Tmp.Path() +
                              "/profile --headless ";
  ASSERT_TRUE(ts::RunQuiet(Soffice + "--infilter='HTML (StarWriter)' --convert-to fodt form.html"));
  ASSERT_TRUE(ts::RunQuiet(Soffice + "--convert-to pdf form.fodt"));
  const std::vector<TQField> Q = QpdfFields(Tmp / "form.pdf");
  std::set<std::string> Types;
  for (const TQField& F : Q) Types.insert(F.Type + " " + F.FullName);
  // Text, check box, radio group, list, combo and push button came across.
  EXPECT_GE(Q.size(), 7u);
  EXPECT_TRUE(Types.count("/Tx Name") && Types.count("/Btn Agree") && Types.count("/Btn Pick") &&
              Types.count("/Ch Colors") && Types.count("/Ch Size") && Types.count("/Btn Go"));
  CheckAndFill(Tmp / "form.pdf", Tmp / "filled.pdf", false);
  ExpectQpdfClean(Tmp / "filled.pdf");
}

}  // namespace
}  // namespace vellumo
