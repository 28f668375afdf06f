// Whole documents saved as DOCX: the package's parts in their order, every XML part well
// formed, LibreOffice's text of the package equal to its text of the original RTF, hyperlink
// relationships, and saves that cannot complete leaving nothing behind.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Classes.h"
#include "platform/zip/ZipReader.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLDocXWriter.h"
#include "tests/richtext/writers/WriterTestSupport.h"
#include "tests/support/RefusingStream.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
namespace ts = vellumo::testsupport;
using vellumo::rtf::testing::kSmallPngHex;
using vellumo::rtf::testing::kWritersFixture;
using vellumo::rtf::testing::LoadPictures;
using vellumo::rtf::testing::NewBox;
using vellumo::rtf::testing::SofficeWithProfile;
using TDoc = vellumo::rtf::testing::TWriterDoc;
using vellumo::testsupport::TRefusingStream;

namespace {

std::string Part(const platform::TZipUnpacker& Zip, const std::string& Name) {
  TMemoryStream out;
  EXPECT_TRUE(Zip.ExtractToStream(Name, out)) << Name;
  return out.DataString();
}

// Whether xmllint reads Xml (written into Dir as part.xml) as well formed.
bool WellFormed(const ts::TTempDir& Dir, const std::string& Xml) {
  const std::string path = Dir / "part.xml";
  { std::ofstream(path, std::ios::binary) << Xml; }
  int status = -1;
  ts::Capture("xmllint --noout " + ts::Quote(path) + " 2>&1", &status);
  return status == 0;
}

// A saved package open for reading its parts.
struct TPackage {
  explicit TPackage(const std::string& Path) : File(Path, fmOpenRead) { Zip.Open(File); }
  TFileStream File;
  platform::TZipUnpacker Zip;
};

std::string LibreOfficeText(const std::string& Dir, const std::string& File,
                            const std::string& Txt) {
  ts::Capture("cd " + ts::Quote(Dir) + " && " + SofficeWithProfile(Dir) +
              " --headless --convert-to 'txt:Text (encoded):UTF8' " + ts::Quote(File));
  std::string t = ts::Capture("cat " + ts::Quote(Dir + "/" + Txt));
  for (char& c : t)
    if (c == '\t') c = ' ';
  return ts::SingleSpaced(t);
}

}  // namespace

TEST(QLDocXWriterTest, PackageOfTheFixture) {
  TDoc doc;
  ASSERT_EQ(doc.LoadRTF(kWritersFixture), rtf_ec_OK);
  ts::TTempDir dir;
  const std::string docx = dir / "ours.docx";
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocX(docx));

  // The parts in the package's order; the footnote part has no links, so no relationships.
  EXPECT_EQ(ts::Capture("unzip -Z1 " + ts::Quote(docx)),
            "word/settings.xml\nword/numbering.xml\nword/document.xml\nword/fontTable.xml\n"
            "word/styles.xml\nword/_rels/document.xml.rels\nword/footnotes.xml\n_rels/.rels\n"
            "[Content_Types].xml\n");
  TPackage package(docx);
  platform::TZipUnpacker& zip = package.Zip;
  for (int32_t i = 0; i < zip.Count(); ++i) {
    SCOPED_TRACE(zip.Name(i));
    const std::string xml = Part(zip, zip.Name(i));
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u);
    EXPECT_TRUE(WellFormed(dir, xml));
  }
  const std::string rels = Part(zip, "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("Id=\"hrId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                      "2006/relationships/hyperlink\" Target=\"https://example.com/a\" "
                      "TargetMode=\"External\""),
            std::string::npos)
      << rels;
  EXPECT_NE(rels.find("Id=\"rIdFn\""), std::string::npos);
  EXPECT_NE(rels.find("Id=\"rIdNm\""), std::string::npos);
  // The list: numbering 1, level 0, counting "1.", "2.".
  EXPECT_NE(Part(zip, "word/numbering.xml")
                .find("<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
                      "<w:lvlText w:val=\"%1.\"/>"),
            std::string::npos);
  const std::string body = Part(zip, "word/document.xml");
  EXPECT_NE(body.find("<w:hyperlink r:id=\"hrId1\">"), std::string::npos);
  EXPECT_NE(body.find("<w:gridSpan w:val=\"2\"/>"), std::string::npos);  // the merged cell
  // The fixture's columns are 3000 twips wide; the merged cell spans two of them.
  EXPECT_NE(body.find("<w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/>"
                      "<w:gridCol w:w=\"3000\"/></w:tblGrid>"),
            std::string::npos);
  EXPECT_NE(body.find("<w:tcW w:w=\"6000\" w:type=\"dxa\"/><w:gridSpan w:val=\"2\"/>"),
            std::string::npos);
  EXPECT_NE(body.find("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"),
            std::string::npos);
  const std::string notes = Part(zip, "word/footnotes.xml");
  EXPECT_NE(notes.find("w:type=\"separator\" w:id=\"-1\""), std::string::npos);
  EXPECT_NE(notes.find("w:type=\"continuationSeparator\" w:id=\"0\""), std::string::npos);
  EXPECT_NE(notes.find("The note text."), std::string::npos);

  if (!ts::HaveTool("soffice")) GTEST_SKIP() << "no soffice";
  {
    std::ofstream(dir / "original.rtf", std::ios::binary)
        << ts::Capture("cat " + ts::Quote(kWritersFixture));
  }
  const std::string ours = LibreOfficeText(dir.Path(), "ours.docx", "ours.txt");
  EXPECT_NE(ours.find("Second item after a break"), std::string::npos) << ours;
  EXPECT_EQ(ours, LibreOfficeText(dir.Path(), "original.rtf", "original.txt"));
}

TEST(QLDocXWriterTest, APlainDocumentHasOnlyTheFixedParts) {
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 Just {\\b text}.{\\v secret}\\par}"), rtf_ec_OK);
  TMemoryStream out;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(out));
  platform::TZipUnpacker zip;
  zip.Open(out);
  std::string names;
  for (int32_t i = 0; i < zip.Count(); ++i) names += zip.Name(i) + "\n";
  EXPECT_EQ(names,
            "word/settings.xml\nword/document.xml\nword/fontTable.xml\nword/styles.xml\n"
            "word/_rels/document.xml.rels\n_rels/.rels\n[Content_Types].xml\n");
  const std::string types = Part(zip, "[Content_Types].xml");
  EXPECT_EQ(types.find("footnotes"), std::string::npos);
  EXPECT_NE(types.find("<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"),
            std::string::npos);
  const std::string body = Part(zip, "word/document.xml");
  EXPECT_NE(body.find("<w:b/>"), std::string::npos);
  // Hidden text stays hidden.
  EXPECT_NE(body.find("<w:vanish/></w:rPr><w:t xml:space=\"preserve\">secret</w:t>"),
            std::string::npos)
      << body;
}

TEST(QLDocXWriterTest, SavesThatCannotCompleteLeaveNothing) {
  TDoc doc;
  ASSERT_EQ(doc.LoadRTF(kWritersFixture), rtf_ec_OK);
  TMemoryStream whole;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(whole));
  // A stream that refuses writes halfway: the save reports the failure.
  TRefusingStream half(whole.GetSize() / 2);
  EXPECT_FALSE(TQLDocXWriter(doc).SaveDocXToStream(half));

  ts::TTempDir dir;
  const std::string blocker = dir / "plain";
  { std::ofstream(blocker) << "x"; }
  // A target whose folder is a regular file: false, and no file anywhere.
  EXPECT_FALSE(TQLDocXWriter(doc).SaveDocX(blocker + "/doc.docx"));
  // An existing target that is a folder cannot be replaced: it stays, and no temporary
  // file is left beside it.
  const std::string folder = dir / "taken.docx";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  EXPECT_FALSE(TQLDocXWriter(doc).SaveDocX(folder));
  EXPECT_EQ(ts::Capture("ls -A " + ts::Quote(dir.Path())), "plain\ntaken.docx\n");
  // A save that completes replaces an older file whole.
  const std::string target = dir / "doc.docx";
  { std::ofstream(target) << "old"; }
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocX(target));
  // The same parts with the same bytes as the save to a stream (the zip's times may differ
  // by the second that passed between the two saves).
  const std::string streamed = dir / "streamed.docx";
  ts::WriteFileBytes(streamed, whole.Bytes());
  const std::string parts = ts::Capture("unzip -Z1 " + ts::Quote(streamed));
  EXPECT_EQ(ts::Capture("unzip -Z1 " + ts::Quote(target)), parts);
  std::istringstream names(parts);
  for (std::string name; std::getline(names, name);) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ts::Capture("unzip -p " + ts::Quote(target) + " " + ts::Quote(name)),
              ts::Capture("unzip -p " + ts::Quote(streamed) + " " + ts::Quote(name)));
  }
}

TEST(QLDocXWriterTest, PicturesBecomeMediaPartsLibreOfficeShows) {
  TDoc doc;
  ASSERT_TRUE(LoadPictures(doc));
  ts::TTempDir dir;
  const std::string docx = dir / "pictures.docx";
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocX(docx));
  EXPECT_EQ(ts::Capture("unzip -Z1 " + ts::Quote(docx)),
            "word/settings.xml\nword/document.xml\nword/fontTable.xml\nword/styles.xml\n"
            "word/_rels/document.xml.rels\nword/media/img1.png\nword/media/img2.bmp\n"
            "_rels/.rels\n[Content_Types].xml\n");
  TPackage package(docx);
  platform::TZipUnpacker& zip = package.Zip;
  // The PNG keeps its bytes; the drawing is twice its width: 8 × 2 pixels in EMU.
  std::string hex;
  for (unsigned char c : Part(zip, "word/media/img1.png")) {
    hex += "0123456789ABCDEF"[c >> 4];
    hex += "0123456789ABCDEF"[c & 15];
  }
  EXPECT_EQ(hex, kSmallPngHex);
  const std::string body = Part(zip, "word/document.xml");
  EXPECT_NE(body.find("<wp:extent cx=\"76200\" cy=\"19050\"/>"), std::string::npos) << body;
  EXPECT_NE(body.find("<a:blip r:embed=\"prId2\"/>"), std::string::npos);
  const std::string rels = Part(zip, "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("Id=\"prId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/image\" Target=\"media/img1.png\""),
            std::string::npos);
  const std::string types = Part(zip, "[Content_Types].xml");
  EXPECT_NE(types.find("<Default Extension=\"bmp\" ContentType=\"image/bmp\"/><Default "
                       "Extension=\"png\" ContentType=\"image/png\"/>"),
            std::string::npos)
      << types;
  for (const char* part : {"word/document.xml", "[Content_Types].xml"}) {
    SCOPED_TRACE(part);
    EXPECT_TRUE(WellFormed(dir, Part(zip, part)));
  }
  if (!ts::HaveTool("soffice")) GTEST_SKIP() << "no soffice";
  // LibreOffice keeps both pictures when it converts the package.
  ts::Capture("cd " + ts::Quote(dir.Path()) + " && " + SofficeWithProfile(dir.Path()) +
              " --headless --convert-to odt pictures.docx");
  const std::string listing = ts::Capture("unzip -Z1 " + ts::Quote(dir / "pictures.odt"));
  int pictures = 0;
  for (size_t at = listing.find("Pictures/"); at != std::string::npos;
       at = listing.find("Pictures/", at + 1))
    ++pictures;
  EXPECT_EQ(pictures, 2) << listing;
}

TEST(QLDocXWriterTest, AnEmptyDocumentIsAValidPackage) {
  TDoc doc;
  TMemoryStream out;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(out));
  platform::TZipUnpacker zip;
  zip.Open(out);
  EXPECT_EQ(zip.Count(), 7);
  const std::string body = Part(zip, "word/document.xml");
  // The body holds one empty paragraph before its section properties.
  EXPECT_NE(body.find("<w:body><w:p></w:p><w:sectPr>"), std::string::npos) << body;
}

namespace {

class TPartDoc : public TCustomQLData {
 public:
  explicit TPartDoc(TQLStyle& Style) : FStyle(Style) {}
  TQLStyle* GetQLStyle() override { return &FStyle; }

 private:
  TQLStyle& FStyle;
};

}  // namespace

TEST(QLDocXWriterTest, HeaderAndFooterParts) {
  TDoc doc;
  TPartDoc header(doc.Style), footer(doc.Style), first(doc.Style);
  doc.Props.SetHeader(&header, qlhftNormal);
  doc.Props.SetFooter(&footer, qlhftNormal);
  doc.Props.SetHeader(&first, qlhftFirstPage);
  ASSERT_EQ(doc.Load("{\\rtf1{\\header Head text\\par}{\\footer Foot text\\par}"
                     "{\\headerf First head\\par}Body text\\par}"),
            rtf_ec_OK);
  ts::TTempDir dir;
  const std::string docx = dir / "headed.docx";
  TQLDocXWriter writer(doc);
  writer.SaveHeaderFooter = true;
  ASSERT_TRUE(writer.SaveDocX(docx));
  EXPECT_EQ(ts::Capture("unzip -Z1 " + ts::Quote(docx)),
            "word/settings.xml\nword/header.xml\nword/footer.xml\nword/headerFirstPage.xml\n"
            "word/document.xml\nword/fontTable.xml\nword/styles.xml\n"
            "word/_rels/document.xml.rels\n_rels/.rels\n[Content_Types].xml\n");
  TPackage package(docx);
  platform::TZipUnpacker& zip = package.Zip;
  const std::string body = Part(zip, "word/document.xml");
  EXPECT_NE(body.find("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdHF0\"/>"
                      "<w:footerReference w:type=\"default\" r:id=\"rIdHF1\"/>"
                      "<w:headerReference w:type=\"first\" r:id=\"rIdHF2\"/>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<w:titlePg/>"), std::string::npos);
  EXPECT_NE(
      Part(zip, "word/_rels/document.xml.rels")
          .find("<Relationship Id=\"rIdHF2\" Type=\"http://schemas.openxmlformats.org/"
                "officeDocument/2006/relationships/header\" Target=\"headerFirstPage.xml\"/>"),
      std::string::npos);
  for (int32_t i = 0; i < zip.Count(); ++i) {
    SCOPED_TRACE(zip.Name(i));
    EXPECT_TRUE(WellFormed(dir, Part(zip, zip.Name(i))));
  }
  if (!ts::HaveTool("soffice")) GTEST_SKIP() << "no soffice";
  // LibreOffice places the three texts in its page styles, and the body in the body.
  ts::Capture("cd " + ts::Quote(dir.Path()) + " && " + SofficeWithProfile(dir.Path()) +
              " --headless --convert-to odt headed.docx");
  const std::string styles =
      ts::Capture("unzip -p " + ts::Quote(dir / "headed.odt") + " styles.xml");
  for (const char* text : {"Head text", "Foot text", "First head"})
    EXPECT_NE(styles.find(text), std::string::npos) << text;
  const std::string content =
      ts::Capture("unzip -p " + ts::Quote(dir / "headed.odt") + " content.xml");
  EXPECT_NE(content.find("Body text"), std::string::npos);
  EXPECT_EQ(content.find("Head text"), std::string::npos);
}

namespace {

class TParamsDoc : public TDoc {
 public:
  TParamsDoc() { Props.ReadDocParameters = true; }
  TQLDocParameters* GetDocParameters(bool) override { return &Params; }
  TQLDocParameters Params;
};

}  // namespace

TEST(QLDocXWriterTest, AHeaderOnAnotherStyleSheetIsAPartAndTheSheetIsRestored) {
  TDoc doc;
  TQLStyle otherSheet;
  TPartDoc header(otherSheet);
  doc.Props.SetHeader(&header, qlhftNormal);
  ASSERT_EQ(doc.Load("{\\rtf1{\\header Head {\\b\\fs40 big}\\par}Body text\\par}"), rtf_ec_OK);
  const int32_t texts = doc.Style.TextStyles().Count(), paras = doc.Style.ParaStyles().Count();
  TQLDocXWriter writer(doc);
  writer.SaveHeaderFooter = true;
  TMemoryStream out;
  ASSERT_TRUE(writer.SaveDocXToStream(out));
  EXPECT_EQ(doc.Style.TextStyles().Count(), texts);
  EXPECT_EQ(doc.Style.ParaStyles().Count(), paras);
  ts::TTempDir dir;
  const std::string docx = dir / "other.docx";
  const std::string bytes = out.DataString();
  ts::WriteFileBytes(docx, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TPackage package(docx);
  const std::string head = Part(package.Zip, "word/header.xml");
  EXPECT_NE(head.find(">big</w:t>"), std::string::npos) << head;
  EXPECT_NE(head.find("<w:b/>"), std::string::npos) << head;
  EXPECT_TRUE(WellFormed(dir, head));
}

TEST(QLDocXWriterTest, PageSetUpAndDocumentInformation) {
  TParamsDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1\\paperw11906\\paperh16838\\margl1000\\margr1100\\margt1200"
                     "\\margb1300{\\info{\\title My title}{\\author Me}}Body\\par}"),
            rtf_ec_OK);
  ASSERT_EQ(doc.Params.Title, u"My title");
  ASSERT_EQ(doc.Params.ToTwips(doc.Params.LeftMargin), 1000);

  // RTF: the same page and information read back.
  TMemoryStream rtf;
  ASSERT_TRUE(TQLDocRTFWriter(doc).SaveToStream(rtf));
  TParamsDoc again;
  ASSERT_EQ(again.Load(rtf.DataString()), rtf_ec_OK) << rtf.DataString();
  EXPECT_EQ(again.Params.Title, u"My title");
  EXPECT_EQ(again.Params.Author, u"Me");
  for (auto length :
       {&TQLDocParameters::PageWidth, &TQLDocParameters::LeftMargin, &TQLDocParameters::RightMargin,
        &TQLDocParameters::TopMargin, &TQLDocParameters::BottomMargin})
    EXPECT_EQ(again.Params.ToTwips(again.Params.*length), doc.Params.ToTwips(doc.Params.*length));

  // DOCX: the core properties come first and the section has the page.
  ts::TTempDir dir;
  const std::string docx = dir / "params.docx";
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocX(docx));
  TPackage package(docx);
  platform::TZipUnpacker& zip = package.Zip;
  ASSERT_GT(zip.Count(), 0);
  EXPECT_EQ(zip.Name(0), "docProps/core.xml");
  EXPECT_NE(Part(zip, "docProps/core.xml").find("<dc:title>My title</dc:title>"),
            std::string::npos);
  EXPECT_NE(Part(zip, "_rels/.rels").find("Id=\"rId2\""), std::string::npos);
  EXPECT_NE(Part(zip, "word/document.xml").find("w:left=\"1000\""), std::string::npos);
  for (const char* part : {"docProps/core.xml", "word/settings.xml", "word/document.xml"}) {
    SCOPED_TRACE(part);
    EXPECT_TRUE(WellFormed(dir, Part(zip, part)));
  }
  if (!ts::HaveTool("soffice")) GTEST_SKIP() << "no soffice";
  ts::Capture("cd " + ts::Quote(dir.Path()) + " && " + SofficeWithProfile(dir.Path()) +
              " --headless --convert-to odt params.docx");
  EXPECT_NE(ts::Capture("unzip -p " + ts::Quote(dir / "params.odt") + " meta.xml").find("My title"),
            std::string::npos);
}

TEST(QLDocXWriterTest, SideNotesAndTextBoxesAsDrawings) {
  struct Case {
    const char* what;
    bool textBox;
    std::function<void(TQLSidenoteItemInfo&)> set;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"a default side note",
       false,
       [](TQLSidenoteItemInfo&) {},
       {"<w:bookmarkStart w:id=\"0\" w:name=\"_sidenote0\"/><w:fldSimple w:instr=\" SEQ ",
        "<w:bookmarkEnd w:id=\"0\"/>", "<mc:Choice Requires=\"wps\"><w:drawing><wp:anchor ",
        "<wp:positionH relativeFrom=\"character\"><wp:posOffset>0</wp:posOffset></wp:positionH>",
        "<wp:positionV relativeFrom=\"line\"><wp:posOffset>0</wp:posOffset></wp:positionV>",
        "<wp:extent cx=\"952500\" cy=\"952500\"/>", "<a:spAutoFit/>", "<w:txbxContent><w:p>",
        "box text", "<mc:Fallback><w:pict><v:shapetype ", "mso-fit-shape-to-text:t",
        "z-index:251659264"},
       {"<w:vanish/>"}},
      {"a text box has no number",
       true,
       [](TQLSidenoteItemInfo&) {},
       {"<wps:wsp>"},
       {"bookmarkStart", "SEQ"}},
      {"half the page wide",
       true,
       [](TQLSidenoteItemInfo& B) {
         B.BoxProperties().WidthType = qlbwtRelPage;
         B.BoxProperties().Width = 50000;
       },
       {"<wp14:sizeRelH relativeFrom=\"page\"><wp14:pctWidth>50000</wp14:pctWidth>",
        "mso-width-percent:500;", "mso-width-relative:page;"},
       {}},
      {"a percent position at the character is an offset of 0",
       true,
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalPositionKind = qlfpkPercentPosition;
         B.BoxPosition().HorizontalOffset = 25000;
       },
       {"<wp:positionH relativeFrom=\"character\"><wp:posOffset>0</wp:posOffset>",
        "mso-position-horizontal:absolute;"},
       {"pctPosHOffset"}},
      {"a percent position on the page",
       true,
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalAnchor = qlhanPage;
         B.BoxPosition().HorizontalPositionKind = qlfpkPercentPosition;
         B.BoxPosition().HorizontalOffset = 25000;
       },
       {"<mc:Choice Requires=\"wp14\"><wp:positionH relativeFrom=\"page\"><wp14:pctPosHOffset>"
        "25000</wp14:pctPosHOffset>",
        "mso-left-percent:250;"},
       {}},
      {"below the text",
       true,
       [](TQLSidenoteItemInfo& B) { B.BoxPosition().PositionInText = qlpitBelowText; },
       {"behindDoc=\"1\"", "z-index:-251659264"},
       {}},
      {"a hidden box and its text",
       true,
       [](TQLSidenoteItemInfo& B) { B.Hidden = true; },
       {"<w:r><w:rPr><w:vanish/></w:rPr><mc:AlternateContent>",
        "<w:vanish/></w:rPr><w:t xml:space=\"preserve\">box text"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    ASSERT_EQ(doc.Load("{\\rtf1 anchor\\par}"), rtf_ec_OK);
    std::unique_ptr<TQLSidenoteItemInfo> box = NewBox(&doc, c.textBox, u"box text");
    c.set(*box);
    doc.AddItem(u"", std::move(box));
    TMemoryStream out;
    ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(out));
    platform::TZipUnpacker zip;
    zip.Open(out);
    const std::string body = Part(zip, "word/document.xml");
    for (const std::string& p : c.present)
      EXPECT_NE(body.find(p), std::string::npos) << p << "\n" << body;
    for (const std::string& a : c.absent) EXPECT_EQ(body.find(a), std::string::npos) << a;
    EXPECT_TRUE(WellFormed(ts::TTempDir(), body));
  }
}

TEST(QLDocXWriterTest, TextBoxesReadByLibreOffice) {
  if (!ts::HaveTool("soffice")) GTEST_SKIP() << "no soffice";
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 anchor text\\par}"), rtf_ec_OK);
  auto box = std::make_unique<TQLTextBoxItemInfo>(&doc);
  box->Document->AddNL(u"inside the box", 0, 0);
  box->SetSameAsPrev(true);
  doc.AddItem(u"", std::move(box));
  ts::TTempDir dir;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocX(dir / "boxes.docx"));
  ts::Capture("cd " + ts::Quote(dir.Path()) + " && " + SofficeWithProfile(dir.Path()) +
              " --headless --convert-to odt boxes.docx");
  const std::string content =
      ts::Capture("unzip -p " + ts::Quote(dir / "boxes.odt") + " content.xml");
  // LibreOffice makes the drawing a shape of its own holding the box's text (a text frame
  // or a shape with text, as its versions do).
  size_t at = content.find("<draw:text-box");
  if (at == std::string::npos) at = content.find("<draw:custom-shape");
  ASSERT_NE(at, std::string::npos) << content;
  EXPECT_NE(content.find("inside the box", at), std::string::npos);
  EXPECT_NE(content.find("anchor text"), std::string::npos);
}

TEST(QLDocXWriterTest, CellRulesBackgroundsAndHeadingRows) {
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1\\ansi{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}"
                     "\\trowd\\trhdr\\clcbpat2\\clbrdrt\\brdrs\\brdrw30\\brdrcf1"
                     "\\clbrdrb\\brdrs\\brdrw30\\brdrcf1\\cellx3000\\cellx6000 "
                     "\\pard\\intbl a\\cell b\\cell\\row"
                     "\\trowd\\cellx3000\\cellx6000 \\pard\\intbl c\\cell d\\cell\\row"
                     "\\pard end\\par}"),
            rtf_ec_OK);
  TMemoryStream out;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(out));
  platform::TZipUnpacker zip;
  zip.Open(out);
  const std::string body = Part(zip, "word/document.xml");
  const size_t second = body.find("<w:tr>", body.find("<w:tr>") + 1);
  ASSERT_NE(second, std::string::npos) << body;
  const std::string row1 = body.substr(0, second), row2 = body.substr(second);
  // Only the first row repeats as a heading.
  EXPECT_NE(row1.find("<w:tr><w:trPr><w:tblHeader/></w:trPr>"), std::string::npos) << body;
  EXPECT_EQ(row2.find("tblHeader"), std::string::npos) << body;
  // The first cell: rules above and below in red (30 twips: 12 eighths of a point), none at
  // the sides, on green.
  EXPECT_NE(row1.find("<w:tcBorders><w:top w:val=\"single\" w:sz=\"12\" w:space=\"0\" "
                      "w:color=\"FF0000\"/><w:left w:val=\"nil\"/><w:bottom w:val=\"single\" "
                      "w:sz=\"12\" w:space=\"0\" w:color=\"FF0000\"/><w:right w:val=\"nil\"/>"
                      "</w:tcBorders><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"008000\"/>"),
            std::string::npos)
      << body;
  // A cell without rules has none on any side, and no shading.
  EXPECT_NE(row2.find("<w:tcBorders><w:top w:val=\"nil\"/><w:left w:val=\"nil\"/>"
                      "<w:bottom w:val=\"nil\"/><w:right w:val=\"nil\"/></w:tcBorders></w:tcPr>"),
            std::string::npos)
      << body;
  EXPECT_EQ(row2.find("</w:tcBorders><w:shd"), std::string::npos) << body;
  if (ts::HaveTool("xmllint")) {
    ts::TTempDir dir;
    const std::string file = dir / "document.xml";
    std::ofstream(file, std::ios::binary) << body;
    EXPECT_EQ(ts::Capture("xmllint --noout " + ts::Quote(file) + " 2>&1"), "");
  }
  // LibreOffice shows the green cell, the red rules and the repeated heading row.
  if (!ts::HaveTool("soffice")) GTEST_SKIP() << "no soffice";
  ts::TTempDir dir;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocX(dir / "cells.docx"));
  ts::Capture("cd " + ts::Quote(dir.Path()) + " && " + SofficeWithProfile(dir.Path()) +
              " --headless --convert-to odt cells.docx");
  const std::string content =
      ts::Capture("unzip -p " + ts::Quote(dir / "cells.odt") + " content.xml");
  EXPECT_NE(content.find("fo:background-color=\"#008000\""), std::string::npos) << content;
  EXPECT_NE(content.find("solid #ff0000"), std::string::npos) << content;
  EXPECT_NE(content.find("<table:table-header-rows>"), std::string::npos) << content;
}
