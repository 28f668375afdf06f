// Document parameters: defaults, units, the native-format lines, the RTF words and the Office
// Open XML fragments, and their filling from an RTF file when a load is asked to read them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/SysUtils.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/model/routines/QLDocParams.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// Runs one writer against an empty memory stream and returns the bytes as a string, so that
// outputs can be compared literally.
std::string Saved(const std::function<void(TStream&)>& Save) {
  TMemoryStream s;
  Save(s);
  return s.DataString();
}

class TParamDoc : public vellumo::rtf::testing::TLoadDoc {
 public:
  // The reader fills the object returned here, so the test can inspect Params after the load. The
  // argument is ignored because the object exists from the start.
  TQLDocParameters* GetDocParameters(bool) override { return &Params; }
  TQLDocParameters Params;
};

}  // namespace

TEST(QLDocParamsTest, FreshParametersWriteOnlyThePage) {
  TQLDocParameters p;
  EXPECT_TRUE(p.AreAllValuesDefault());
  EXPECT_EQ(p.GetQLFLineCount(), 0);
  EXPECT_EQ(Saved([&](TStream& s) { p.SaveToQLF(s); }), "");
  // The RTF form states the page even when everything is at its default, unlike the native form.
  // 11906 by 16838 twips is A4, and 1800 twips are 1.25 inches.
  EXPECT_EQ(Saved([&](TStream& s) { p.SaveToRTF(s, false); }),
            "\\paperw11906\\paperh16838\\margl1800\\margr1800\\margt1440\\margb1440"
            "\\viewscale100\\viewzk0\r\n");
  EXPECT_EQ(Saved([&](TStream& s) { p.SaveOOXMLSectionProperties(s); }),
            "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" "
            "w:bottom=\"1440\" w:left=\"1800\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>");
  EXPECT_FALSE(p.HasOOXMLCoreProperties());
}

TEST(QLDocParamsTest, UnitsZoomTextsAndLines) {
  TQLDocParameters p;
  p.ConvertToUnits(qluMillimeters);
  EXPECT_NEAR(static_cast<double>(p.PageWidth), 210.0, 1e-6);
  EXPECT_FALSE(p.AreAllValuesDefault());  // the same page, but stored in other numbers
  p.ResetLayout();
  // The reset restores the default layout in the current unit instead of returning to inches: 1.25
  // * 25.4 = 31.75.
  EXPECT_NEAR(static_cast<double>(p.LeftMargin), 31.75, 1e-9);
  EXPECT_EQ(p.Units, qluMillimeters);

  TQLDocParameters z;
  z.ZoomMode = qlzmPageWidth;
  z.ZoomPercent = 150;
  // With a page-width zoom the native form leaves the percentage out, although it is not the
  // default; the Office Open XML form below writes both.
  EXPECT_EQ(Saved([&](TStream& s) { z.SaveToQLF(s); }), "ZoomMode=1\r\n");
  EXPECT_EQ(z.GetQLFLineCount(), 1);
  EXPECT_EQ(Saved([&](TStream& s) { z.SaveOOXMLDocumentSettings(s); }),
            "<w:zoom w:val=\"bestFit\" w:percent=\"150\"/>");

  struct Case {
    const char* line;
    bool mirror;
  };
  for (const Case& c : {Case{"MirrorMargins=yes", true}, Case{"MirrorMargins=0", false},
                        Case{"Unknown=1", false}, Case{"no equals sign", false}}) {
    // A fresh object per case shows that an unknown name, or a line without an equals sign, leaves
    // the default alone.
    TQLDocParameters r;
    r.ReadProperyFromString(c.line, true);
    EXPECT_EQ(r.MirrorMargins, c.mirror) << c.line;
  }
  TQLDocParameters bad;
  EXPECT_THROW(bad.ReadProperyFromString("PageWidth=wide", true), EConvertError);
  // The failed conversion must not disturb the old value, here still the default width in inches.
  EXPECT_NEAR(static_cast<double>(bad.PageWidth), 8.2677165354, 1e-9);

  // Every line written reads back to the same values.
  TQLDocParameters w;
  w.Units = qluCentimeters;
  w.Orientation = poLandscape;
  w.PageWidth = 29.7L;
  w.TopMargin = 2.5L;
  w.TitlePage = true;
  w.Author = u"Zo\u00eb";
  // The line break in this text has to be encoded by the writer, since a raw one would split the
  // property over two lines.
  w.Comments = u"a\nb";
  const std::string lines = Saved([&](TStream& s) { w.SaveToQLF(s); });
  TQLDocParameters back;
  size_t start = 0;
  // Each line ends in CR LF, the last one included, so the search finds every line and leaves no
  // remainder.
  for (size_t end; (end = lines.find("\r\n", start)) != std::string::npos; start = end + 2)
    back.ReadProperyFromString(lines.substr(start, end - start), true);
  EXPECT_EQ(back.GetQLFLineCount(), w.GetQLFLineCount());
  EXPECT_EQ(back.Units, qluCentimeters);
  EXPECT_EQ(back.Orientation, poLandscape);
  EXPECT_NEAR(static_cast<double>(back.PageWidth), 29.7, 1e-12);
  EXPECT_TRUE(back.TitlePage);
  EXPECT_EQ(back.Author, w.Author);
  EXPECT_EQ(back.Comments, w.Comments);

  // Texts: ASCII alone, or an 8-bit form beside the Unicode one.
  TQLDocParameters t;
  t.Author = u"Ann";
  t.Title = u"Caf\u00e9";
  t.Comments = u"a\r\nb_x";
  const std::string rtf = Saved([&](TStream& s) { t.SaveToRTF(s, false); });
  EXPECT_NE(rtf.find("{\\info{\\author Ann}{\\title {\\upr{Caf\\'e9}{\\*\\ud "), std::string::npos)
      << rtf;
  // CR LF becomes the single escape _x000d_. The underscore in the literal "_x" is itself escaped
  // as _x005f_, so that a reader does not take it for the start of an escape.
  EXPECT_EQ(Saved([&](TStream& s) { t.SaveOOXMLCoreProperties(s); }),
            "<dc:creator>Ann</dc:creator><dc:title>Caf\xc3\xa9</dc:title>"
            "<dc:description>a_x000d_b_x005f_x</dc:description>");
}

TEST(QLDocParamsTest, ReadFromRTFOnlyWhenAsked) {
  const std::string rtf =
      "{\\rtf1\\paperw11906\\paperh16838\\margl1134\\margr567\\margt850\\margb850\\landscape"
      "\\viewscale120\\viewzk2\\margmirror{\\info{\\title The title}{\\author Ann}}"
      "\\sectd\\headery500\\footery400\\titlepg Text\\par}";
  TParamDoc doc;
  // Reading document parameters is off unless it is asked for; the second document below leaves
  // the switch alone.
  doc.Props.ReadDocParameters = true;
  ASSERT_EQ(doc.Load(rtf), rtf_ec_OK);
  const TQLDocParameters& p = doc.Params;
  // Values are compared in twips, the unit of the RTF words, so the unit in which they are stored
  // does not matter.
  EXPECT_EQ(p.ToTwips(p.PageWidth), 11906);
  EXPECT_EQ(p.ToTwips(p.LeftMargin), 1134);
  EXPECT_EQ(p.ToTwips(p.RightMargin), 567);
  EXPECT_EQ(p.ToTwips(p.TopMargin), 850);
  // The header and footer distances and the title page come from section words after \sectd, not
  // from the document words before it.
  EXPECT_EQ(p.ToTwips(p.HeaderY), 500);
  EXPECT_EQ(p.ToTwips(p.FooterY), 400);
  EXPECT_EQ(p.Orientation, poLandscape);
  EXPECT_EQ(p.ZoomMode, qlzmPageWidth);
  EXPECT_EQ(p.ZoomPercent, 120);
  EXPECT_TRUE(p.MirrorMargins);
  EXPECT_TRUE(p.TitlePage);
  EXPECT_EQ(p.Title, u"The title");
  EXPECT_EQ(p.Author, u"Ann");
  // Off (the program's setting): nothing is read.
  TParamDoc off;
  ASSERT_EQ(off.Load(rtf), rtf_ec_OK);
  EXPECT_TRUE(off.Params.AreAllValuesDefault());
}
