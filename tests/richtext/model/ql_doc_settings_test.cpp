// Settings a load asks of the document tree: the style-template insert mode, the change
// notice after a load that reads templates, and the document parameters, all answered by the
// root for every document below it.
#include <gtest/gtest.h>

#include <string>

#include "richtext/model/items/QLNotes.h"
#include "richtext/model/routines/QLDocParams.h"
#include "tests/richtext/RTFLoadDoc.h"

namespace vellumo::rtf {
namespace {

// Stands in for the top of a document tree in the tests below, answering settings from plain
// fields and recording what it is asked. A test sets Templates and Mode before loading RTF or
// querying a sub-document, then reads Changes and Created to see which calls reached the root.
// Both records start clear, so each case needs a fresh object.
class TSettingsDoc : public testing::TLoadDoc {
 public:
  bool UseStyleTemplates() override { return Templates; }
  TQLStyleTemplateInsertMode StyleTemplateInsertMode() override { return Mode; }
  void DoStyleTemplatesChange() override { ++Changes; }
  TQLDocParameters* GetDocParameters(bool AllowCreate) override {
    // The comma expression records the creation and yields the address of Params. Until a call
    // passes true the answer to false is null; after that, false gets &Params too.
    return AllowCreate || Created ? (Created = true, &Params) : nullptr;
  }
  bool Templates = true;
  TQLStyleTemplateInsertMode Mode = qlstimUseSourceFormatting;
  int Changes = 0;
  bool Created = false;
  TQLDocParameters Params;
};

const std::string kStyled =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}"
    "{\\stylesheet{\\s0 Normal;}{\\s1\\b Heading Bold;}}"
    "\\pard\\s1\\b Title\\par\\pard\\s0 Body\\par}";

TEST(QLDocSettingsTest, LoadsTellTheDocumentWhenTemplatesMayHaveChanged) {
  struct TCase {
    bool Templates;
    TQLStyleTemplateInsertMode Mode;
    const char* Rtf;
    int Changes;
    bool TemplatesRead;
  };
  // The notice is expected once when templates are in use and the mode does not ignore the
  // source's, and not at all otherwise.
  const TCase cases[] = {
      {true, qlstimUseSourceFormatting, kStyled.c_str(), 1, true},
      {true, qlstimUseTargetFormatting, kStyled.c_str(), 1, true},
      {true, qlstimIgnoreSourceStyleTemplates, kStyled.c_str(), 0, false},
      {false, qlstimUseSourceFormatting, kStyled.c_str(), 0, false},
      // A load that fails half-way still tells.
      {true, qlstimUseSourceFormatting, "{\\rtf1{\\stylesheet{\\s1 Heading X;}}\\s1 abc{\\*", 1,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Templates << " " << int(c.Mode) << " " << c.Rtf);
    TSettingsDoc doc;
    doc.Templates = c.Templates;
    doc.Mode = c.Mode;
    const int32_t before = doc.Style.StyleTemplates().Count();
    // The result is not checked, because the last case is cut off inside a group and only its
    // notice and templates matter.
    doc.Load(c.Rtf);
    EXPECT_EQ(doc.Changes, c.Changes);
    // Two names are tried because the last case defines a different style from kStyled.
    const bool read = doc.Style.StyleTemplates().FindItemByName(u"Heading Bold") != nullptr ||
                      doc.Style.StyleTemplates().FindItemByName(u"Heading X") != nullptr;
    EXPECT_EQ(read, c.TemplatesRead) << before << " -> " << doc.Style.StyleTemplates().Count();
  }
}

TEST(QLDocSettingsTest, SubDocumentsAskTheRoot) {
  TSettingsDoc doc;
  doc.Mode = qlstimUseTargetFormatting;
  TQLFootnoteItemInfo note(&doc);
  TCustomQLData& body = *note.Document;
  EXPECT_EQ(body.StyleTemplateInsertMode(), qlstimUseTargetFormatting);
  // This has to come before the call with true, which sets Created and would make this answer
  // non-null.
  EXPECT_EQ(body.GetDocParameters(false), nullptr);
  EXPECT_EQ(body.GetDocParameters(true), &doc.Params);
  body.DoStyleTemplatesChange();
  EXPECT_EQ(doc.Changes, 1);
  // A plain root has no parameters and reads source formatting.
  testing::TLoadDoc plain;
  EXPECT_EQ(plain.GetDocParameters(true), nullptr);
  EXPECT_EQ(plain.StyleTemplateInsertMode(), qlstimUseSourceFormatting);
}

TEST(QLDocSettingsTest, PageSetUpGoesToTheRootsParametersOnlyWhenAsked) {
  const std::string rtf = "{\\rtf1\\paperw12240\\paperh15840\\margl720 text\\par}";
  for (bool read : {false, true}) {
    TSettingsDoc doc;
    doc.Templates = false;
    doc.Props.ReadDocParameters = read;
    ASSERT_EQ(doc.Load(rtf), rtf_ec_OK);
    // With read false, Created stays false only if the load never asked for parameters with
    // AllowCreate true.
    EXPECT_EQ(doc.Created, read);
    if (read) {
      // Compared in twips, 1440 to the inch, as in the RTF: 12240 is 8.5 inches and 720 is half an
      // inch.
      EXPECT_EQ(doc.Params.ToTwips(doc.Params.PageWidth), 12240);
      EXPECT_EQ(doc.Params.ToTwips(doc.Params.LeftMargin), 720);
    }
  }
}

}  // namespace
}  // namespace vellumo::rtf
