// Notes with a mark of their own in place of a number keep it through saving: the RTF writer
// writes the mark's text before the note, as Word writes it, and the DocX writer says that
// the mark follows the reference. Each file is read back by our reader or by LibreOffice.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/zip/ZipReader.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLDocXWriter.h"
#include "tests/richtext/writers/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
using vellumo::rtf::testing::SofficeWithProfile;
using TDoc = vellumo::rtf::testing::TWriterDoc;
namespace ts = vellumo::testsupport;

namespace {

// A starred note, a numbered one, a note marked with a dagger and an endnote with a double
// dagger, as Word writes them: the mark's text before the note and again in its body.
const char* const kNotes =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 "
    "Starred{\\super *}{\\footnote\\pard\\plain\\f0\\fs20{\\super *} The starred note.}\\par "
    "Numbered{\\super\\chftn}{\\footnote\\pard\\plain\\f0\\fs20{\\super\\chftn} The numbered "
    "note.}\\par "
    "Daggered{\\super \\u8224\\'86}{\\footnote\\pard\\plain\\f0\\fs20{\\super \\u8224\\'86} The "
    "dagger note.}\\par "
    "Ended{\\super \\u8225\\'87}{\\footnote\\ftnalt\\pard\\plain\\f0\\fs20{\\super \\u8225\\'87} "
    "The ended note.}\\par }";

// The marks of the document's notes in order (empty for a numbered note).
std::vector<std::u16string> Marks(TCustomQLData& Doc) {
  std::vector<std::u16string> R;
  for (int32_t i = 0; i < Doc.ItemCount(); ++i)
    if (auto* Note = dynamic_cast<TCustomQLNoteItemInfo*>(Doc.GetItem(i)))
      R.push_back(Note->FormatString);
  return R;
}

const std::vector<std::u16string> kMarks = {u"*", u"", u"\u2020", u"\u2021"};

}  // namespace

TEST(NoteMarks, SurviveAnRtfSave) {
  TDoc Doc;
  ASSERT_EQ(Doc.Load(kNotes), rtf_ec_OK);
  ASSERT_EQ(Marks(Doc), kMarks);
  TMemoryStream Out;
  ASSERT_TRUE(TQLDocRTFWriter(Doc).SaveToStream(Out));
  const std::string Rtf = Out.DataString();
  // The mark's text stands where the automatic number would; only the numbered note keeps it.
  EXPECT_NE(Rtf.find("{\\super *}{\\footnote"), std::string::npos) << Rtf;
  size_t Numbers = 0;
  for (size_t At = Rtf.find("\\chftn}{\\footnote"); At != std::string::npos;
       At = Rtf.find("\\chftn}{\\footnote", At + 1))
    ++Numbers;
  EXPECT_EQ(Numbers, 1u) << Rtf;
  TDoc Again;
  ASSERT_EQ(Again.Load(Rtf), rtf_ec_OK);
  EXPECT_EQ(Marks(Again), kMarks);
  EXPECT_EQ(Again.ItemCount(), Doc.ItemCount());
}

TEST(NoteMarks, SurviveADocxSave) {
  TDoc Doc;
  ASSERT_EQ(Doc.Load(kNotes), rtf_ec_OK);
  ts::TTempDir Dir;
  const std::string Docx = Dir / "notes.docx";
  ASSERT_TRUE(TQLDocXWriter(Doc).SaveDocX(Docx));
  std::string Xml;
  {
    TFileStream File(Docx, fmOpenRead);
    platform::TZipUnpacker Zip;
    Zip.Open(File);
    TMemoryStream Part;
    ASSERT_TRUE(Zip.ExtractToStream("word/document.xml", Part));
    Xml = Part.DataString();
  }
  EXPECT_NE(Xml.find("<w:footnoteReference w:customMarkFollows=\"1\" w:id=\"1\"/>"
                     "<w:t xml:space=\"preserve\">*</w:t>"),
            std::string::npos)
      << Xml;
  EXPECT_NE(Xml.find("<w:footnoteReference w:id=\"2\"/>"), std::string::npos) << Xml;
  EXPECT_NE(Xml.find("w:customMarkFollows=\"1\" w:id=\"3\"/><w:t xml:space=\"preserve\">\u2020"),
            std::string::npos)
      << Xml;
  EXPECT_NE(Xml.find("<w:endnoteReference w:customMarkFollows=\"1\" w:id=\"4\"/>"
                     "<w:t xml:space=\"preserve\">\u2021</w:t>"),
            std::string::npos)
      << Xml;
  if (!ts::HaveTool("soffice") || !ts::HaveTool("pdftotext"))
    GTEST_SKIP() << "LibreOffice or poppler-utils missing";
  ts::Capture("cd " + ts::Quote(Dir.Path()) + " && " + SofficeWithProfile(Dir.Path()) +
              " --headless --convert-to pdf notes.docx > /dev/null 2>&1");
  const std::string Text =
      ts::Capture("pdftotext -enc UTF-8 " + ts::Quote(Dir / "notes.pdf") + " - 2>/dev/null");
  // Each marked note shows its mark after its word and before its text; the numbered one
  // its number.
  for (const char* Shown : {"Starred*", "Daggered\u2020", "* The starred note.",
                            "\u2020 The dagger note.", "\u2021 The ended note."})
    EXPECT_NE(Text.find(Shown), std::string::npos) << Shown << " in " << Text;
}
