// Hostile DOCX files end cleanly, under the sanitizers: cut and flipped packages, zip bombs,
// lying directories, duplicate items, bad CRCs, deeply nested and endless XML; and the
// document class names what is wrong with a file it cannot read.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <random>

#include "DocxBuilder.h"
#include "DocxParsed.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/resource_bounds.h"
#include "platform/codecs/PngImage.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using docxtest::TDocx;
using testzip::BuildZip;
using testzip::TZipItem;

// Builds one small package that reaches the body, a table cell, a style, a numbering list and a
// header, and returns its bytes. Two tests lean on it: the cuts and flips damage it, and the
// good-file check loads it by name. Its ids have to agree across the parts: pStyle H, numId 1 and
// rIdH are each defined further down.
std::string Sample() {
  TDocx D;
  // The same paragraph goes into the body twice, into the table cell and into the header, so the
  // style, the list number, the bold run and the tab are read in each of those places.
  const std::string P =
      "<w:p><w:pPr><w:pStyle w:val=\"H\"/><w:numPr><w:ilvl w:val=\"0\"/>"
      "<w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:rPr><w:b/></w:rPr>"
      "<w:t>Some text</w:t><w:tab/><w:t>more</w:t></w:r></w:p>";
  D.Body = P + "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc>" + P +
           "</w:tc></w:tr></w:tbl>" + P +
           "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>";
  D.Styles =
      "<w:style w:type=\"paragraph\" w:styleId=\"H\"><w:rPr><w:sz w:val=\"28\"/></w:rPr></w:style>";
  D.Numbering =
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
      "<w:abstractNumId w:val=\"0\"/></w:num>";
  D.Parts = {{"rIdH", "header", "header1.xml", "<w:hdr " + docxtest::W + ">" + P + "</w:hdr>"}};
  return D.Build();
}

// Loads the bytes; true when loaded, false for a clean error. Anything else fails the test.
bool Load(const std::string& Bytes) {
  TkvmDOCXDocument D;
  TMemoryStream M;
  M.WriteString(Bytes);
  try {
    D.LoadFromStream(&M, "", false);
    // Pages count from 1. Asking each page for its size is part of loading here: an Exception
    // thrown at this point counts as the clean error too, and makes the result false.
    for (int32_t I = 1; I <= D.GetPageCount(); ++I) D.GetPage(I)->GetPageSize();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TEST(DocxHostile, CutAndFlippedPackagesEndCleanly) {
  const std::string Good = Sample();
  // The undamaged sample has to load first. Otherwise a sample that never loads would let the
  // check for zero loaded cuts pass without proving anything.
  ASSERT_TRUE(Load(Good));
  int Loaded = 0;
  // Each file within the hostile bounds of time and peak memory.
  for (size_t Cut = 0; Cut < 16; ++Cut)
    testdoc::WithinHostileBounds("cut " + std::to_string(Cut) + "/16", [&] {
      // Cut 0 is an empty file and cut 15 keeps fifteen sixteenths; the loop stops before 16,
      // which would be the whole file and would load. Multiplying before dividing keeps the steps
      // even: of 3,200 bytes, cut 15 keeps 3,000.
      Loaded += Load(Good.substr(0, Good.size() * Cut / 16));
    });
  EXPECT_EQ(Loaded, 0);  // every cut loses the archive's directory
  // A fixed seed gives the same damaged files on each run for the same sample, so a failing round
  // can be repeated by its number.
  std::mt19937 Rng(42);
  for (int Round = 0; Round < 48; ++Round) {
    std::string Bad = Good;
    // Each round starts from the good bytes again, so at most six of them differ. The new value is
    // drawn before the position, because the right side of an assignment is evaluated first since
    // C++17; splitting the statement the other way round would make other files.
    for (int K = 0; K < 6; ++K) Bad[Rng() % Bad.size()] = static_cast<char>(Rng());
    // The result of Load is dropped on purpose: a flip may strike where the file still reads. What
    // counts is that the round stays within its bounds and throws nothing but an Exception.
    testdoc::WithinHostileBounds("flips, round " + std::to_string(Round), [&] { Load(Bad); });
  }
}

TEST(DocxHostile, HostileArchivesAndPartsTable) {
  // The cases are put together item by item with BuildZip instead of TDocx, because they need
  // items that lie about themselves. This is the package's own relationship file, which leads a
  // reader to word/document.xml.
  const std::string Rels = "<Relationships><Relationship Id=\"rId1\" Type=\"" +
                           docxrel::OfficeDocument +
                           "\" Target=\"word/document.xml\"/></Relationships>";
  // Closes the body and the document even when the given text leaves its elements open, so the
  // nesting cases also end in closing tags that do not match.
  auto Doc = [](const std::string& Body) {
    return "<w:document " + docxtest::W + "><w:body>" + Body + "</w:body></w:document>";
  };
  std::string Deep, Runs, Tables, Links;
  for (int I = 0; I < 100000; ++I) Deep += "<w:sdt>";
  for (int I = 0; I < 100000; ++I) Runs += "<w:r>";
  // Each turn opens three elements, so 20,000 tables stand 60,000 elements deep, none of them
  // closed.
  for (int I = 0; I < 20000; ++I) Tables += "<w:tbl><w:tr><w:tc>";
  for (int I = 0; I < 100000; ++I) Links += "<w:hyperlink>";
  // RowControls is balanced: 200,000 elements open between the table and its only row, and all of
  // them close again. BlockControls opens as many and closes none; it goes into a header rather
  // than the body.
  std::string RowControls = "<w:tbl>", BlockControls;
  for (int I = 0; I < 100000; ++I) RowControls += "<w:sdt><w:sdtContent>";
  RowControls += "<w:tr><w:tc><w:p><w:r><w:t>deep</w:t></w:r></w:p></w:tc></w:tr>";
  for (int I = 0; I < 100000; ++I) RowControls += "</w:sdtContent></w:sdt>";
  RowControls += "</w:tbl>";
  for (int I = 0; I < 100000; ++I) BlockControls += "<w:sdt><w:sdtContent>";
  // 2147483648 is 2^31, one more than a signed 32-bit number can hold. The picture's rIdX is
  // defined by no relationship in this case's package, so the extents are met on a picture that
  // has no image.
  const std::string Huge =
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"457200\"/>"
      "<wp:effectExtent l=\"2147483648\" t=\"2147483648\" r=\"2147483648\" b=\"2147483648\"/>"
      "<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rIdX\"/>"
      "</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  const std::string Ok = Doc("<w:p><w:r><w:t>fine</w:t></w:r></w:p>");
  // After its name and bytes an item can carry false claims, in the order the cases use them: the
  // inflated size, the CRC and the place in the archive, with -1 for one that is left alone. The
  // cast in int64_t(3) << 30 is needed, since 3,221,225,472 does not fit a 32-bit int.
  struct TCase {
    const char* What;
    std::vector<TZipItem> Items;
    // What Load should return, with one exception: the loop looks for the text "no main document
    // part" and expects false there whatever this says. Rewording that case's name changes what is
    // expected of it.
    bool Loads;
  } Cases[] = {
      {"an item that says it inflates to gigabytes",
       {{"_rels/.rels", Rels}, {"word/document.xml", Ok, true, int64_t(3) << 30}},
       false},
      {"an item that inflates past its directory entry",
       {{"_rels/.rels", Rels}, {"word/document.xml", Ok + std::string(1 << 20, ' '), true, 200}},
       false},
      {"a directory that points past the archive",
       {{"_rels/.rels", Rels}, {"word/document.xml", Ok, true, -1, -1, 1 << 30}},
       false},
      {"a bad CRC", {{"_rels/.rels", Rels}, {"word/document.xml", Ok, true, -1, 0xBAD}}, false},
      {"duplicate item names (the first serves)",
       {{"_rels/.rels", Rels}, {"word/document.xml", Ok}, {"word/document.xml", "junk"}},
       true},
      {"no main document part", {{"_rels/.rels", Rels}}, true},
      {"100,000 nested wrappers", {{"_rels/.rels", Rels}, {"word/document.xml", Doc(Deep)}}, true},
      {"100,000 nested runs",
       {{"_rels/.rels", Rels}, {"word/document.xml", Doc("<w:p>" + Runs)}},
       true},
      {"20,000 nested tables", {{"_rels/.rels", Rels}, {"word/document.xml", Doc(Tables)}}, true},
      {"100,000 nested hyperlinks",
       {{"_rels/.rels", Rels}, {"word/document.xml", Doc("<w:p>" + Links)}},
       true},
      {"100,000 content controls around a row",
       {{"_rels/.rels", Rels}, {"word/document.xml", Doc(RowControls)}},
       true},
      {"100,000 unclosed block content controls in a header",
       {{"_rels/.rels", Rels},
        {"word/document.xml",
         Doc("<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>")},
        {"word/_rels/document.xml.rels",
         "<Relationships><Relationship Id=\"rIdH\" Type=\"" + docxrel::Base +
             "/officeDocument/2006/relationships/header\" Target=\"header1.xml\"/></Relationships>"},
        {"word/header1.xml", "<w:hdr " + docxtest::W + ">" + BlockControls}},
       true},
      {"an inline picture with effect extents of 2^31 EMU",
       {{"_rels/.rels", Rels}, {"word/document.xml", Doc(Huge)}},
       true},
      {"an unclosed 50 MB attribute",
       {{"_rels/.rels", Rels},
        {"word/document.xml", Doc("<w:p w:x=\"" + std::string(50 << 20, 'a'))}},
       true},
      {"a relationship file that is not XML",
       {{"_rels/.rels", std::string(1000, '<')}, {"word/document.xml", Ok}},
       false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    // The archive is built before the measuring starts, so the time and memory of making it, 50 MB
    // of attribute text in one case, are not charged to the reader.
    const std::string Bytes = BuildZip(C.Items);
    // A package without a main document is refused with a clear error, not read as empty.
    const bool Expected = C.Loads && std::string(C.What) != "no main document part";
    // Within the hostile bounds of time and peak memory (10 s, 1 GiB more than before).
    const testdoc::TCaseCost Cost =
        testdoc::WithinHostileBounds(C.What, [&] { EXPECT_EQ(Load(Bytes), Expected); });
    std::cout << C.What << ": " << Cost.Seconds << " s, peak +" << Cost.PeakGrowthMegabytes
              << " MB\n";
  }
}

// Embedded documents (w:altChunk) that point where they should not, come in numbers, or are
// large: each ends with a note in the log and the rest of the body read, in bounded time.
TEST(DocxHostile, EmbeddedDocumentsAreBounded) {
  const std::string Rtf = "{\\rtf1\\ansi chunk\\par}";
  // All N chunks name the same relationship, so one small part in the package is asked for N
  // times.
  auto Chunks = [](int N, const std::string& Id) {
    std::string S;
    for (int I = 0; I < N; ++I) S += "<w:altChunk r:id=\"" + Id + "\"/>";
    return S;
  };
  // 2,097,152 letters without a space in a single paragraph: one word of 2 MB.
  const std::string Big = "{\\rtf1\\ansi " + std::string(2 << 20, 'x') + "\\par}";
  // The 100,000 groups are never closed and no \par follows the text; the word still has to come
  // out as a paragraph, which with "kept" makes the two expected.
  const std::string Deep = "{\\rtf1 " + std::string(100000, '{') + "deep";
  std::string Surrogates = "{\\rtf1\\ansi ";
  // RTF writes a UTF-16 unit as a signed 16-bit number: -10240 + 65536 = 55296, which is D800 in
  // hexadecimal, the first high surrogate. The question mark is its plain-text substitute, so no
  // low surrogate ever follows to complete a pair.
  for (int I = 0; I < 100000; ++I) Surrogates += "\\u-10240?";
  Surrogates += "\\par}";
  const struct TCase {
    const char* What;
    std::string Body, Target, Content, External;
    // In the case of 2,500 chunks, 128 MB at 64 KB each admits 2,048 chunks of one paragraph;
    // "kept" makes 2,049, and the other 452 bring nothing.
    size_t Paragraphs;  // of the body read, "kept" included
    const char* Notice;    // a word of the log's note, or "" for none
  } Cases[] = {
      {"a chunk naming the document itself", Chunks(1, "rIdC"), "document.xml", "", "",
       1, "WordprocessingML"},
      {"a chunk naming its own relationships", Chunks(1, "rIdC"), "_rels/document.xml.rels", "",
       "", 1, "cannot be imported"},
      {"a chunk outside the package", Chunks(1, "rIdC"), "../../../../etc/passwd", "", "", 1,
       "etc/passwd of the DOCX document is empty"},
      {"an outside file", Chunks(1, "rIdC"), "file:///etc/passwd", "", "External", 1,
       "outside file"},
      {"an empty chunk", Chunks(1, "rIdC"), "empty.rtf", "", "", 1, "empty"},
      {"a chunk of no known kind", Chunks(1, "rIdC"), "a.bin", std::string(4096, '\xFF'), "",
       1, "cannot be imported"},
      // Each chunk counts at least 64 KB of the 128 MB the embedded documents may bring.
      {"2,500 chunks of one part", Chunks(2500, "rIdC"), "a.rtf", Rtf, "", 2049, "past 128 MB"},
      {"a 2 MB chunk", Chunks(1, "rIdC"), "a.rtf", Big, "", 2, ""},
      // Read whole, the groups past the RTF reader's depth joined to the one around them.
      {"a chunk 100,000 groups deep", Chunks(1, "rIdC"), "a.rtf", Deep, "", 2,
       "groups nest more than 200 deep"},
      {"a chunk of 100,000 lone surrogates", Chunks(1, "rIdC"), "a.rtf", Surrogates, "", 2, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TDocx D;
    D.Body = C.Body + "<w:p><w:r><w:t>kept</w:t></w:r></w:p>";
    // A chunk with content, or the one meant to be empty, goes in as a real part under rIdC. The
    // other four targets get no part, since they name something already in the package or outside
    // it; for them the relationships written by hand below are used instead.
    if (!C.Content.empty() || C.Target == "empty.rtf")
      D.Parts = {{"rIdC", "aFChunk", C.Target, C.Content}};
    std::string Rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rIdC\" Type=\"" + docxrel::Base +
        "/officeDocument/2006/relationships/aFChunk\" Target=\"" + C.Target + "\"" +
        (C.External.empty() ? "" : " TargetMode=\"External\"") + "/></Relationships>";
    if (D.Parts.empty()) D.PartRels["word/_rels/document.xml.rels"] = Rels;
    std::vector<std::string> Notices;
    // The callback writes into Notices, which lives for one turn of the loop. It has to be taken
    // out again before the turn ends, or a later notice would write to a vector that is gone.
    SetReaderNotice([&](const std::string& T) { Notices.push_back(T); });
    const testdoc::TCaseCost Cost = testdoc::WithinHostileBounds(C.What, [&] {
      // Pool is passed by reference, as a vector of unique_ptr cannot be copied, and it is
      // declared first so that it still exists while P is destroyed.
      std::vector<std::unique_ptr<TkvBorder>> Pool;
      docxparse::TParsedBody P(D, Pool);
      EXPECT_EQ(P.Items.size(), C.Paragraphs);
    });
    SetReaderNotice(nullptr);
    std::cout << C.What << ": " << Cost.Seconds << " s, peak +" << Cost.PeakGrowthMegabytes
              << " MB\n";
    if (*C.Notice) {
      // One note is expected however many chunks are refused, even for the 452 past the limit.
      // ASSERT rather than EXPECT, because the next line reads Notices[0]; a failure here also
      // ends the test before the remaining cases.
      ASSERT_EQ(Notices.size(), 1u);
      EXPECT_NE(Notices[0].find(C.Notice), std::string::npos) << Notices[0];
    } else {
      // Notices[0] is read only when the check fails, which is when there is at least one notice:
      // gtest evaluates the streamed message on failure alone.
      EXPECT_TRUE(Notices.empty()) << Notices[0];
    }
  }
}

TEST(DocxHostile, TheDocumentClassNamesWhatIsWrong) {
  testsupport::TTempDir Dir;
  // An RTF text under a .docx name: the error has to come from the content, as the extension
  // claims the right format.
  const std::string Rtf = Dir / "letter.docx";
  std::ofstream(Rtf) << "{\\rtf1\\ansi Hello}";
  const std::string Folder = Dir / "folder.docx";
  // A directory with a .docx name exists but cannot be read as a file, so it has to give another
  // message than the missing path does.
  std::filesystem::create_directories(Folder);
  struct TCase {
    std::string Path, Message;
  } Cases[] = {
      {Dir / "missing.docx", "File Not Found"},
      {Folder, "File Open error"},
      {Rtf, "The file is not a DOCX document (a Word 2007 or later zip package)"},
  };
  for (const TCase& C : Cases) {
    TkvmDOCXDocument D;
    try {
      D.LoadFromFile(C.Path, "");
      ADD_FAILURE() << C.Path << " loaded";
    } catch (const ExkvException& E) {
      EXPECT_EQ(std::string(E.what()), C.Message) << C.Path;
    }
    // A refused load leaves the document without pages.
    EXPECT_EQ(D.GetPageCount(), 0);
  }
  // A good file loads by name, and the page size is given in the document's unit.
  const std::string Good = Dir / "good.docx";
  const std::string Bytes = Sample();
  std::ofstream(Good, std::ios::binary) << Bytes;
  TkvmDOCXDocument D;
  D.LoadFromFile(Good, "");
  ASSERT_GE(D.GetPageCount(), 1);
  // The unit is set before the size is asked for. The sample's section states no page size, so
  // Letter applies: 8.5 by 11 inches at 72 points an inch is 612 by 792.
  D.SetMeasurementUnit(muPoints);
  const TkvPageSize S = D.GetPage(1)->GetPageSize();
  EXPECT_NEAR(S.Width, 612, 1);  // a Letter page without a size of its own
  EXPECT_NEAR(S.Height, 792, 1);
  // Page numbers run from 1 to GetPageCount(); one step outside at either end gives a null
  // pointer, not an exception.
  EXPECT_EQ(D.GetPage(0), nullptr);
  EXPECT_EQ(D.GetPage(D.GetPageCount() + 1), nullptr);
}

// Drawings at the far ends of the lengths a file can give (offsets, sizes and insets near
// the 32-bit range, groups whose coordinate space blows a member up) are laid out, placed
// and drawn into a PDF of the page's text, with no arithmetic past 32 bits (the sanitizers
// halt on it).
TEST(DocxHostile, DrawingsAtExtremePlacesConvert) {
  if (!testsupport::HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  // These are plain tests without the conversion suite's fixture, so the DOCX reader is handed to
  // the framework's registration here, before a converter is used.
  TkvHigherRegistrations Higher;
  Higher.WordDocuments = RegisterDOCXDocuments;
  RegisterFrameworkDocuments(Higher);
  TBitmap Red(8, 8);
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 8; ++X) Red.SetPixel(X, Y, TColor(0x0000FF));
  TMemoryStream PngBytes;
  TPngImage::SaveBitmapToStream(Red, PngBytes);
  const std::string Png(PngBytes.Bytes().begin(), PngBytes.Bytes().end());
  const std::string Text = "<w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p></w:txbxContent>";
  // Style continues the declaration after "position:absolute;". TextAttrs is put straight behind
  // the tag name, so it has to begin with a space.
  auto Box = [&](const std::string& Style, const std::string& TextAttrs = "") {
    return "<v:rect style=\"position:absolute;" + Style + "\"><v:textbox" + TextAttrs + ">" + Text +
           "</v:textbox></v:rect>";
  };
  // One unit wide and tall: inside a group whose coordsize is 1,1 it fills the whole group. In the
  // nested case that makes it 2147483647 pt across, and the box at left 1, top 1 begins only where
  // the outer group ends.
  const std::string Picture = "<v:shape style=\"position:absolute;left:0;top:0;width:1;height:1\">"
                              "<v:imagedata r:id=\"rIdImg\"/></v:shape>";
  // The largest signed 32-bit number before any change of unit. In twentieths of a point it is
  // already 42,949,672,940, and adding an offset of the same size to it goes further still.
  const std::string Huge = "2147483647pt";
  const struct TCase {
    const char* What;
    std::string Drawing;  // inside w:pict
  } Cases[] = {
      {"a box 2147483647 pt tall, 4294967295 pt down",
       Box("margin-left:10pt;margin-top:4294967295pt;width:100pt;height:" + Huge)},
      {"a box 4294967295 pt across, 2147483647 pt wide",
       Box("margin-left:4294967295pt;margin-top:10pt;width:" + Huge + ";height:50pt")},
      {"a box of the largest insets", Box("width:100pt;height:50pt",
                                          " inset=\"" + Huge + "," + Huge + "," + Huge + "," + Huge + "\"")},
      {"a box fitted to its text, far down",
       Box("margin-top:" + Huge + ";width:100pt;height:50pt",
           " style=\"mso-fit-shape-to-text:t\" inset=\"0," + Huge + ",0," + Huge + "\"")},
      {"a box at the line, far to the right and down",
       Box("margin-left:" + Huge + ";margin-top:" + Huge + ";width:" + Huge + ";height:" + Huge +
           ";mso-position-horizontal-relative:char;mso-position-vertical-relative:line")},
      {"a box centred on the page, of the largest size",
       Box("width:" + Huge + ";height:" + Huge +
           ";mso-position-horizontal:center;mso-position-horizontal-relative:page;"
           "mso-position-vertical:bottom;mso-position-vertical-relative:page")},
      {"a box far up, from the paragraph",
       Box("margin-top:-" + Huge + ";width:100pt;height:" + Huge +
           ";mso-position-vertical-relative:text")},
      {"groups in groups blowing their members up",
       "<v:group style=\"position:absolute;margin-left:" + Huge + ";margin-top:" + Huge +
           ";width:" + Huge + ";height:" + Huge + "\" coordsize=\"1,1\">"
           "<v:group style=\"position:absolute;left:0;top:0;width:1;height:1\" coordsize=\"1,1\">" +
           Box("left:0;top:0;width:1;height:1") + Picture + "</v:group>" +
           Box("left:1;top:1;width:1;height:1") + "</v:group>"},
      {"a picture 2147483647 pt wide and tall, far down",
       "<v:shape style=\"position:absolute;margin-left:" + Huge + ";margin-top:" + Huge +
           ";width:" + Huge + ";height:" + Huge + "\"><v:imagedata r:id=\"rIdImg\"/></v:shape>"},
  };
  testsupport::TTempDir Dir;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TDocx D;
    // The drawing stands between two words of one paragraph, so text lost or repeated around it
    // shows in the count. The word inside the boxes is not checked, as most of them lie far off
    // the page.
    D.Body = "<w:p><w:r><w:t>before</w:t></w:r><w:r><w:pict>" + C.Drawing +
             "</w:pict></w:r><w:r><w:t>after</w:t></w:r></w:p>";
    D.Parts = {{"rIdImg", "image", "media/red.png", Png}};
    const std::string In = Dir / "extreme.docx";
    std::ofstream(In, std::ios::binary | std::ios::trunc) << D.Build();
    // Every case writes to the same name. Without this removal, a conversion that wrote nothing
    // would leave the previous case's PDF to be read, and its words would pass the check.
    std::filesystem::remove(Dir / "extreme.pdf");
    testdoc::WithinHostileBounds(C.What, [&] {
      TkvDocumentConverter Conv;
      // The result is not checked here; a conversion that fails shows as missing words below.
      Conv.ConvertToFile(In, ".pdf", Dir.Path(), "extreme", "");
    });
    // The paragraph's own words come through, once each.
    const std::string Out = testsupport::Capture(testsupport::Tool("pdftotext") + " " +
                                                 testsupport::Quote(Dir / "extreme.pdf") + " -");
    auto Count = [&](const std::string& W) {
      size_t N = 0;
      for (size_t At = Out.find(W); At != std::string::npos; At = Out.find(W, At + 1)) ++N;
      return N;
    };
    EXPECT_EQ(Count("before"), 1u) << Out;
    EXPECT_EQ(Count("after"), 1u) << Out;
  }
}

TEST(DocxConverter, APageRangeGivesThosePages) {
  if (!testsupport::HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TkvHigherRegistrations Higher;
  Higher.WordDocuments = RegisterDOCXDocuments;
  RegisterFrameworkDocuments(Higher);
  TDocx D;
  // Each paragraph ends in a page break, so alpha, bravo, charlie and delta stand on pages 1 to 4.
  for (const char* Word : {"alpha", "bravo", "charlie", "delta"})
    D.Body +=
        std::string("<w:p><w:r><w:t>Page ") + Word + "</w:t><w:br w:type=\"page\"/></w:r></w:p>";
  testsupport::TTempDir Dir;
  const std::string In = Dir / "pages.DOCX";  // the extension is compared in lower case
  std::ofstream(In, std::ios::binary) << D.Build();
  TkvDocumentConverter C;
  // The range counts from 1 and includes both ends: 2-3 is bravo and charlie.
  C.ConvertToFile(In, ".pdf", Dir.Path(), "range", "2-3");
  const std::string Text = testsupport::Capture(testsupport::Tool("pdftotext") + " " +
                                                testsupport::Quote(Dir / "range.pdf") + " -");
  // pdftotext ends each page with a form feed, so two of them mean two pages.
  EXPECT_EQ(std::count(Text.begin(), Text.end(), '\f'), 2) << Text;
  EXPECT_NE(Text.find("Page bravo"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Page charlie"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Page alpha"), std::string::npos) << Text;
  // A range wholly past the last page is an error, not an empty PDF.
  EXPECT_THROW(C.ConvertToFile(In, ".pdf", Dir.Path(), "beyond", "9"), ExInvalidPageError);
}

}  // namespace
}  // namespace vellumo::kvconv
