// The RTF style sheet read into style templates, for documents that use templates: which
// entries become templates, their kinds, parents, next templates and the properties each
// really gives, and the templates paragraphs and runs take. The same file read by
// LibreOffice gives the same style names and parents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/rtl/CodePages.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyleTemplates.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::testing;
namespace fs = std::filesystem;

namespace {

class TTemplateDoc : public TLoadDoc {
 public:
  bool UseStyleTemplates() override { return true; }
};

const std::string kSheet =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}}"
    "{\\stylesheet{\\s0\\ql\\fs24 Normal;}"
    "{\\*\\cs10\\additive Default Paragraph Font;}"
    "{\\s1\\sbasedon0\\snext2\\qc\\b\\f1\\fs32 Title Big;}"
    "{\\s2\\sbasedon0\\snext2\\li720\\fs20 Body Small;}"
    "{\\s3\\sbasedon2\\snext3\\li720\\i\\fs20 Body Quote;}"
    "{\\*\\cs11\\additive\\sbasedon10\\b Strong Run;}"
    "{\\s4\\sbasedon0\\slink12\\fs24 Linked Para;}"
    "{\\*\\cs12\\slink4\\i Linked Para Char;}}"
    "{\\pard\\plain\\s1\\qc\\b\\f1\\fs32 Title\\par}"
    "{\\pard\\plain\\s2\\li720\\fs20 Body {\\cs11\\b\\fs20 strong} text\\par}"
    "{\\pard\\plain\\s3\\li720\\i\\fs20 Quote\\par}}";

std::string Name(const TQLStyleTemplate* T) { return T ? WideToUtf8(T->Name()) : "-"; }

}  // namespace

TEST(RTFStyleTemplatesTest, StyleSheetBecomesTemplates) {
  TTemplateDoc doc;
  doc.Style.TextStyles().Add();  // a second style, dropped when the sheet is read
  ASSERT_EQ(doc.Load(kSheet), rtf_ec_OK);
  TQLStyleTemplateCollection& t = doc.Style.StyleTemplates();
  struct Case {
    const char* name;
    TQLStyleTemplateKind kind;
    const char* parent;
    const char* next;
  };
  const Case cases[] = {
      {"Normal", qlstkPara, "-", "-"},          {"Title Big", qlstkPara, "Normal", "Body Small"},
      {"Body Small", qlstkPara, "Normal", "-"}, {"Body Quote", qlstkPara, "Body Small", "-"},
      {"Strong Run", qlstkText, "-", "-"},      {"Linked Para", qlstkParaText, "Normal", "-"},
  };
  ASSERT_EQ(t.Count(), 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQLStyleTemplate* tp = t.FindItemByName(Utf8ToWide(c.name));
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(tp->Kind(), c.kind);
    EXPECT_EQ(Name(tp->Parent()), c.parent);
    EXPECT_EQ(Name(tp->Next()), c.next);
  }
  EXPECT_EQ(t.NormalStyleTemplate(), t.FindItemByName(u"Normal"));
  // Each template gives what differs from its parent, or from the defaults.
  const TQLStyleTemplate& title = *t.FindItemByName(u"Title Big");
  EXPECT_TRUE(title.ValidTextProperties.Has(qlfiSize));
  EXPECT_TRUE(title.ValidTextProperties.Has(qlfiFontName));
  EXPECT_TRUE(title.ValidParaProperties.Has(qlpiAlignment));
  const TQLStyleTemplate& quote = *t.FindItemByName(u"Body Quote");
  EXPECT_FALSE(quote.ValidTextProperties.Has(qlfiSize));  // 10 points, as its parent
  EXPECT_FALSE(quote.ValidParaProperties.Has(qlpiLeftIndent));
  EXPECT_EQ(title.TextStyle().SizeDouble, 32);
  EXPECT_EQ(title.TextStyle().FontName, u"Arial");
  EXPECT_FALSE(t.FindItemByName(u"Strong Run")->ValidTextProperties.Has(qlfiFontName));

  // Paragraphs and runs take the templates of the entries they name.
  ASSERT_EQ(doc.ItemCount(), 5);
  auto paraTemplate = [&](int32_t Item) {
    return Name(t.FindItemById(doc.Style.ParaStyles()[doc.GetItem(Item)->ParaNo].StyleTemplateId));
  };
  EXPECT_EQ(paraTemplate(0), "Title Big");
  EXPECT_EQ(paraTemplate(1), "Body Small");
  EXPECT_EQ(paraTemplate(4), "Body Quote");
  EXPECT_EQ(Name(t.FindItemById(doc.Style.TextStyles()[doc.GetItem(2)->StyleNo].StyleTemplateId)),
            "Strong Run");
  EXPECT_EQ(
      Name(t.FindItemById(doc.Style.TextStyles()[doc.GetItem(1)->StyleNo].ParaStyleTemplateId)),
      "Body Small");
  // The sheet started again from one text and one paragraph style made from Normal.
  EXPECT_EQ(doc.Style.ParaStyles()[0].StyleTemplateId, t.FindItemByName(u"Normal")->Id());
  EXPECT_EQ(doc.Style.TextStyles()[0].ParaStyleTemplateId, t.FindItemByName(u"Normal")->Id());
}

TEST(RTFStyleTemplatesTest, InsertingMergesTemplatesOnce) {
  TTemplateDoc doc;
  ASSERT_EQ(doc.Load(kSheet), rtf_ec_OK);
  const int32_t count = doc.Style.StyleTemplates().Count();
  const int32_t paras = doc.Style.ParaStyles().Count();
  // Loading the same file again into the filled document merges by name: nothing new.
  ASSERT_EQ(doc.Load(kSheet), rtf_ec_OK);
  EXPECT_EQ(doc.Style.StyleTemplates().Count(), count);
  EXPECT_EQ(doc.Style.ParaStyles().Count(), paras);
  EXPECT_EQ(doc.ItemCount(), 10);
  // A file with two style sheets cannot be inserted.
  TTemplateDoc twice;
  ASSERT_EQ(twice.Load(kSheet), rtf_ec_OK);
  EXPECT_EQ(twice.Load("{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\stylesheet{\\s0 Normal;}}x}"),
            rtf_ec_Exception);
  // Without templates the style sheet is not read at all.
  TLoadDoc plain;
  ASSERT_EQ(plain.Load(kSheet), rtf_ec_OK);
  EXPECT_EQ(plain.Style.StyleTemplates().Count(), 0);
}

// LibreOffice reads the same file into the same named styles with the same parents (its
// "Standard" is the file's "Normal").
TEST(RTFStyleTemplatesTest, SameStylesAsLibreOffice) {
  if (!HaveTool("soffice") || !HaveTool("xmllint") || !HaveTool("unzip"))
    GTEST_SKIP() << "soffice, xmllint or unzip is missing";
  fs::path dir = fs::temp_directory_path() / ("rtf_tpl_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  WriteFile(dir / "s.rtf", kSheet);
  Shell("cd '" + dir.string() + "' && soffice -env:UserInstallation=file://" + dir.string() +
        "/profile --headless --convert-to odt s.rtf >/dev/null 2>&1 && unzip -o -q s.odt "
        "styles.xml");
  if (!fs::exists(dir / "styles.xml")) {
    fs::remove_all(dir);
    GTEST_SKIP() << "LibreOffice wrote no document";
  }
  auto lo = [&](const std::string& Display, const std::string& Attr) {
    std::string name = Display;
    for (size_t p; (p = name.find(' ')) != std::string::npos;) name.replace(p, 1, "_20_");
    std::string v = Shell(
        "xmllint --xpath 'string(//*[local-name()=\"style\"][@*[local-name()="
        "\"name\"]=\"" +
        name + "\"]/@*[local-name()=\"" + Attr + "\"])' '" + (dir / "styles.xml").string() +
        "' 2>/dev/null");
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    for (size_t p; (p = v.find("_20_")) != std::string::npos;) v.replace(p, 4, " ");
    return v == "Standard" ? std::string("Normal") : v;
  };
  TTemplateDoc doc;
  ASSERT_EQ(doc.Load(kSheet), rtf_ec_OK);
  TQLStyleTemplateCollection& t = doc.Style.StyleTemplates();
  for (const char* name : {"Title Big", "Body Small", "Body Quote"}) {
    SCOPED_TRACE(name);
    const TQLStyleTemplate* tp = t.FindItemByName(Utf8ToWide(name));
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(Name(tp->Parent()), lo(name, "parent-style-name"));
    // (LibreOffice does not keep the file's next styles, so they are checked above only.)
  }
  EXPECT_FALSE(lo("Strong Run", "family").empty()) << "LibreOffice lost the character style";
  fs::remove_all(dir);
}
