// Notes with a mark of their own in place of a number keep it through saving: the RTF writer
// writes the mark's text before the note, as Word writes it, and the DocX writer says that
// the mark follows the reference. A note's body is written as it is: a body that holds its
// mark as text keeps that one mark however often the document is saved and read again.
// Each file is read back by our reader or by LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/zip/ZipReader.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLDocXWriter.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "tests/richtext/writers/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
using vellumo::rtf::testing::SofficeWithProfile;
using TDoc = vellumo::rtf::testing::TWriterDoc;
namespace ts = vellumo::testsupport;

namespace {

// A starred footnote, a numbered one and an endnote marked with a dagger, as Word writes
// them: the mark's text before the note and again in its body (the numbered note's body has
// a note reference in its place).
const char* const kNotes =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 "
    "Starred{\\super *}{\\footnote\\pard\\plain\\f0\\fs20{\\super *} The starred note.}\\par "
    "Numbered{\\super\\chftn}{\\footnote\\pard\\plain\\f0\\fs20{\\super\\chftn} The numbered "
    "note.}\\par "
    "Daggered{\\super \\u8224\\'86}{\\footnote\\ftnalt\\pard\\plain\\f0\\fs20{\\super "
    "\\u8224\\'86} The dagger note.}\\par }";

// What each note of kNotes is: its mark, whether it is an endnote, and whether its body holds
// a note reference.
struct TNoteCase {
  std::u16string Mark;
  bool Endnote;
  bool Referenced;
};
const std::vector<TNoteCase> kCases = {
    {u"*", false, false}, {u"", false, true}, {u"\u2020", true, false}};

std::vector<TCustomQLNoteItemInfo*> Notes(TCustomQLData& Doc) {
  std::vector<TCustomQLNoteItemInfo*> R;
  for (int32_t i = 0; i < Doc.ItemCount(); ++i)
    if (auto* Note = dynamic_cast<TCustomQLNoteItemInfo*>(Doc.GetItem(i))) R.push_back(Note);
  return R;
}

// The marks of the document's notes in order (empty for a numbered note).
std::vector<std::u16string> Marks(TCustomQLData& Doc) {
  std::vector<std::u16string> R;
  for (auto* Note : Notes(Doc)) R.push_back(Note->FormatString);
  return R;
}

// The whole text of a note's body as UTF-16, as the plain-text writer gives it.
std::u16string BodyText(TCustomQLNoteItemInfo& Note) {
  TCustomQLData* Body = Note.GetSubQLData(nullptr);
  if (!Body) return u"(no body)";
  TMemoryStream Out;
  TQLTextSaveOptions O;
  O.Unicode = true;
  QLSaveTextToStream(*Body, Out, O);
  return QLRawToUnicodeString(Out.DataString());
}

std::vector<std::u16string> Bodies(TCustomQLData& Doc) {
  std::vector<std::u16string> R;
  for (auto* Note : Notes(Doc)) R.push_back(BodyText(*Note));
  return R;
}

std::string Rtf(TCustomQLData& Doc) {
  TMemoryStream Out;
  EXPECT_TRUE(TQLDocRTFWriter(Doc).SaveToStream(Out));
  return Out.DataString();
}

// The parts of a DocX package written from Doc.
struct TDocxParts {
  std::string Document, Footnotes, Endnotes;
};
TDocxParts Docx(TCustomQLData& Doc) {
  TMemoryStream Out;
  EXPECT_TRUE(TQLDocXWriter(Doc).SaveDocXToStream(Out));
  platform::TZipUnpacker Zip;
  Zip.Open(Out);
  TDocxParts R;
  for (auto [Name, Text] :
       {std::pair{"word/document.xml", &R.Document}, std::pair{"word/footnotes.xml", &R.Footnotes},
        std::pair{"word/endnotes.xml", &R.Endnotes}}) {
    TMemoryStream Part;
    EXPECT_TRUE(Zip.ExtractToStream(Name, Part)) << Name;
    *Text = Part.DataString();
  }
  return R;
}

// The text runs of the note of that id in a notes part ("footnote" or "endnote"), joined,
// with "#" where the element showing the note's mark stands.
std::string NoteXmlText(const std::string& Part, const std::string& Kind, int Id) {
  const std::string Open = "<w:" + Kind + " w:id=\"" + std::to_string(Id) + "\">";
  const size_t From = Part.find(Open);
  if (From == std::string::npos) return "(missing)";
  const size_t To = Part.find("</w:" + Kind + ">", From);
  const std::string Xml = Part.substr(From, To - From);
  const std::string Ref = "<w:" + Kind + "Ref/>";
  std::string R;
  for (size_t At = 0; At < Xml.size();) {
    if (Xml.compare(At, 4, "<w:t") == 0 && (Xml[At + 4] == '>' || Xml[At + 4] == ' ')) {
      const size_t Start = Xml.find('>', At) + 1, End = Xml.find("</w:t>", Start);
      R += Xml.substr(Start, End - Start);
      At = End;
    } else if (Xml.compare(At, Ref.size(), Ref) == 0) {
      R += "#";
      ++At;
    } else {
      ++At;
    }
  }
  return R;
}

}  // namespace

// Each save to RTF and each save to DocX writes every body as the reader made it: three
// rounds of saving and reading again leave every body's text exactly as it was, with its one
// mark.
TEST(NoteMarks, BodiesKeepTheirTextThroughRepeatedSaves) {
  TDoc Doc;
  ASSERT_EQ(Doc.Load(kNotes), rtf_ec_OK);
  ASSERT_EQ(Notes(Doc).size(), kCases.size());
  std::vector<std::u16string> Marks0;
  for (const TNoteCase& C : kCases) Marks0.push_back(C.Mark);
  ASSERT_EQ(Marks(Doc), Marks0);
  const std::vector<std::u16string> Original = Bodies(Doc);
  // The marked bodies hold their mark as text, once.
  EXPECT_EQ(Original[0], u"* The starred note.");
  EXPECT_EQ(Original[2], u"\u2020 The dagger note.");
  EXPECT_NE(Original[1].find(u" The numbered note."), std::u16string::npos);
  EXPECT_EQ(Original[1].find(u'*'), std::u16string::npos);

  std::string Current = kNotes;
  for (int Round = 1; Round <= 3; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    TDoc Read;
    ASSERT_EQ(Read.Load(Current), rtf_ec_OK) << Current;
    EXPECT_EQ(Marks(Read), Marks0);
    EXPECT_EQ(Bodies(Read), Original) << Current;
    // The DocX of this round: each note's text as the body has it, its mark once, given as
    // the element that shows the note's mark (the reference says which mark that is).
    const TDocxParts Parts = Docx(Read);
    EXPECT_EQ(NoteXmlText(Parts.Footnotes, "footnote", 1), "# The starred note.")
        << Parts.Footnotes;
    EXPECT_EQ(NoteXmlText(Parts.Footnotes, "footnote", 2), "# The numbered note.")
        << Parts.Footnotes;
    EXPECT_EQ(NoteXmlText(Parts.Endnotes, "endnote", 3), "# The dagger note.") << Parts.Endnotes;
    Current = Rtf(Read);
  }
  // The text says each custom mark once before its note, and the numbered note's number.
  EXPECT_NE(Current.find("{\\super *}{\\footnote"), std::string::npos) << Current;
  size_t Numbers = 0;
  for (size_t At = Current.find("\\chftn}{\\footnote"); At != std::string::npos;
       At = Current.find("\\chftn}{\\footnote", At + 1))
    ++Numbers;
  EXPECT_EQ(Numbers, 1u) << Current;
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
  EXPECT_NE(Xml.find("<w:endnoteReference w:customMarkFollows=\"1\" w:id=\"3\"/>"
                     "<w:t xml:space=\"preserve\">\u2020</w:t>"),
            std::string::npos)
      << Xml;
  if (!ts::HaveTool("soffice") || !ts::HaveTool("pdftotext"))
    GTEST_SKIP() << "LibreOffice or poppler-utils missing";
  ts::Capture("cd " + ts::Quote(Dir.Path()) + " && " + SofficeWithProfile(Dir.Path()) +
              " --headless --convert-to pdf notes.docx > /dev/null 2>&1");
  const std::string Text =
      ts::Capture("pdftotext -enc UTF-8 " + ts::Quote(Dir / "notes.pdf") + " - 2>/dev/null");
  ASSERT_FALSE(Text.empty()) << "LibreOffice wrote no PDF";
  // Each marked note shows its mark after its word and before its text; the numbered one
  // its number. The notes' lines are whole: a second mark would stand before the first.
  for (const char* Shown : {"Starred*", "Daggered\u2020"})
    EXPECT_NE(Text.find(Shown), std::string::npos) << Shown << " in " << Text;
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) {
    while (!Line.empty() && (Line.back() == ' ' || Line.back() == '\f')) Line.pop_back();
    while (!Line.empty() && Line.front() == '\f') Line.erase(0, 1);
    Lines.push_back(Line);
  }
  for (const char* Whole : {"* The starred note.", "\u2020 The dagger note."})
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), Whole), Lines.end()) << Whole << " in " << Text;
  EXPECT_EQ(Text.find("**"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("\u2020\u2020"), std::string::npos) << Text;
}
