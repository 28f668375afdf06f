// The file writer and the document object: exact output of small saves,
// the blank document, versions, incremental saves, cross-reference streams,
// encryption and page edits checked with qpdf, and hostile input.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/ObjectTestSupport.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDWriter.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/core/writer/WriterTestSupport.h"
#include "support/PageRender.h"

namespace vellumo {
namespace {

using namespace vellumo::testing;

// Each line gets CR LF, the last one included, so the expected text ends in CR LF just as the
// writer ends a file after %%EOF.
std::string Crlf(std::initializer_list<const char*> Lines) {
  std::string R;
  for (const char* L : Lines) R += std::string(L) + "\r\n";
  return R;
}

// The document over a copy of Bytes (the document owns the stream).
std::unique_ptr<TkvPDDocument> Load(const std::string& Bytes, const std::string& Password = "") {
  // The password is set before LoadDocument because opening an encrypted file needs it at that
  // point; a wrong one ends the load with ExPasswordRequired. Exceptions from the load pass
  // through to the caller, which the hostile input test counts on.
  auto D = std::make_unique<TkvPDDocument>();
  D->SetPassword(Password);
  D->LoadDocument(NewPlatformStream(Bytes), false, true);
  return D;
}

const std::vector<std::string> kThreeObjects = {
    "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};

// Pins the whole output byte by byte. A change to spacing, key order or line ends in the writer
// moves the offsets and the total below, so these have to be worked out again together.
TEST(Writer, WorkedExampleIsExact) {
  auto D = Load(MakePdf(kThreeObjects, "/Root 1 0 R"));
  EXPECT_EQ(D->GetVersion(), v14);
  const std::string Out = SaveToBytes(*D);
  const std::string Expected = Crlf({"%PDF-1.4",
                                     "%\xE2\xE3\xCF\xD3",
                                     "",
                                     "3 0 obj",
                                     "<</Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] >>",
                                     "endobj",
                                     "2 0 obj",
                                     "<</Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                                     "endobj",
                                     "1 0 obj",
                                     "<</Type /Catalog /Pages 2 0 R >>",
                                     "endobj",
                                     "4 0 obj",
                                     "<</Producer (Quorlan PDF processor v 4.0) >>",
                                     "endobj",
                                     "xref",
                                     "0 5",
                                     "0000000000 65535 f",
                                     "0000000155 00000 n",
                                     "0000000094 00000 n",
                                     "0000000019 00000 n",
                                     "0000000206 00000 n",
                                     "trailer",
                                     "<</Size 5 /Root 1 0 R /Info 4 0 R >>",
                                     "startxref",
                                     "269",
                                     "%%EOF"});
  // The size is compared first because it tells a missing or extra byte from a changed one. From
  // the table at 269: 11 bytes of heading, five rows of 20 bytes, then 70 bytes from the trailer
  // to the end make 450.
  EXPECT_EQ(Out.size(), 450u);
  EXPECT_EQ(Out, Expected);
}

// The source numbers the tree 3, the page 4 and the content 2, so the numbers of the output can
// come only from the walk from the catalog, not from the source.
TEST(Writer, ObjectsAreNumberedInTheOrderTheyAreReached) {
  auto D =
      Load(MakePdf({"<< /Type /Catalog /Pages 3 0 R >>", "<< /Length 2 >>\nstream\nq\n\nendstream",
                    "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 3 0 R /Contents 2 0 R >>"},
                   "/Root 1 0 R"));
  const std::string Out = SaveToBytes(*D);
  // Catalog 1, tree 2, page 3, content 4, information 5; the texts follow
  // in the order their writing finishes.
  const size_t Content = Out.find("4 0 obj"), Page = Out.find("3 0 obj"),
               Tree = Out.find("2 0 obj"), Cat = Out.find("1 0 obj"), Info = Out.find("5 0 obj");
  // Only Info needs an assertion of its own. A text that is not found gives npos, the largest
  // size_t, which fails the comparison with its successor below; a missing Info would instead let
  // the last comparison pass.
  ASSERT_NE(Info, std::string::npos);
  EXPECT_LT(Content, Page);
  EXPECT_LT(Page, Tree);
  EXPECT_LT(Tree, Cat);
  EXPECT_LT(Cat, Info);
  // Six rows: the free entry 0 and the five objects.
  EXPECT_NE(Out.find("xref\r\n0 6\r\n"), std::string::npos);
  EXPECT_EQ(Out.substr(Out.size() - 7), "%%EOF\r\n");
  // The number after startxref must be the byte offset of the table's keyword, since readers start
  // there.
  EXPECT_NE(Out.find("\r\nstartxref\r\n" + std::to_string(Out.find("xref\r\n0 6")) + "\r\n"),
            std::string::npos);
}

// Saves D to the scratch file Name with F and checks with qpdf that the file is
// sound, has one page, and that object Obj shows Expected.
void ExpectSavedOnePage(TkvPDDocument& D, const std::string& Name, const TkvPDSaveFlags& F, int Obj,
                        const std::string& Expected) {
  // Runs qpdf without asking whether it is installed, so callers test HaveQpdf first. Obj is a
  // number in the saved file, which after a full save need not be the number the object has in D.
  const std::string Path = TempPath(Name);
  D.SaveDocument(Path, F);
  EXPECT_EQ(QpdfCheck(Path), 0);
  EXPECT_EQ(QpdfPages(Path), 1);
  int Rc = 0;
  // Looks for Expected as qpdf prints it, with its spacing inside arrays, not as our writer spells
  // it.
  EXPECT_NE(RunTool("qpdf --show-object=" + std::to_string(Obj) + " " + Path, Rc).find(Expected),
            std::string::npos);
  std::remove(Path.c_str());
}

// The template is a ready-made file with its offsets written in as text, so an edit to it that
// changes a length must also change the rows and startxref. The first half recomputes them from
// the text.
TEST(Writer, BlankTemplateAndNewDocument) {
  const std::string& T = TkvPDDocument::BlankTemplate();
  // Each row points at the line that opens its object, and startxref at "xref".
  for (int I = 1; I <= 5; ++I) {
    // The leading CR LF ties the match to the start of a line. At then points at that CR, so the
    // object itself begins two bytes later, which is the offset its row must hold.
    const std::string Head = "\r\n" + std::to_string(I) + " 0 obj\r\n";
    const size_t At = T.find(Head);
    ASSERT_NE(At, std::string::npos) << I;
    char Row[32];
    // A row is ten digits of offset, five of generation and the letter n. With both line ends that
    // is 22 characters, so 32 bytes leave room for the terminating zero.
    std::snprintf(Row, sizeof Row, "\r\n%010zu 00000 n\r\n", At + 2);
    EXPECT_NE(T.find(Row), std::string::npos) << I;
  }
  const size_t XRef = T.find("xref\r\n0 6\r\n");
  ASSERT_NE(XRef, std::string::npos);
  // Compares everything from the last startxref to the end, so the template must stop right after
  // %%EOF, without a line end.
  EXPECT_EQ(T.substr(T.rfind("startxref")), "startxref\r\n" + std::to_string(XRef) + "\r\n%%EOF");
  // The run of 50 blanks counts in the offsets tested above: a different length would move what
  // follows it.
  EXPECT_NE(T.find("/Producer (" + std::string(50, ' ') + ")"), std::string::npos);

  TkvPDDocument D;
  D.NewDocument(0, 0, 595, 842);
  ASSERT_EQ(D.PageCount(), 1);
  EXPECT_EQ(D.GetVersion(), v14);
  TkvPDBaseObject* Box = D.GetPage(1)->GetAttribute("MediaBox");
  ASSERT_TRUE(Box && Box->IsArray());
  EXPECT_EQ(static_cast<TkvPDArray*>(Box)->GetLength(), 4);
  // The skip stands here and not at the top so that the tests of the template and of the new
  // document run without qpdf as well.
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  TkvPDSaveFlags F;
  F.Full = true;
  // A full save numbers objects as it reaches them, so the box is looked for in object 3; the
  // update test below finds it in object 4.
  ExpectSavedOnePage(D, "blank.pdf", F, 3, "/MediaBox [ 0 0 595 842 ]");
}

// An update appended to a new document chains to the template's own table,
// so the template's offsets must be the real ones.
TEST(Writer, UpdateOfNewDocumentIsSound) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  TkvPDDocument D;
  D.NewDocument(0, 0, 300, 400);
  TkvPDSaveFlags F;
  // Incremental appends to the document's source bytes, here the template, instead of writing a
  // new file.
  F.Incremental = true;
  ExpectSavedOnePage(D, "blank-update.pdf", F, 4, "/MediaBox [ 0 0 300 400 ]");
}

TEST(Writer, VersionIsReadAndWrittenBack) {
  struct TCase {
    const char* Prefix;
    TkvPDVersion Expected;
    const char* Header;
  };
  // The last two rows are the tolerant cases: a header behind leading junk is still found, and a
  // file without one counts as version 1.0 and gets a header when saved.
  const TCase Cases[] = {
      {"%PDF-1.6\n", v16, "%PDF-1.6\r\n"},         {"%PDF-1.0\n", v10, "%PDF-1.0\r\n"},
      {"%PDF-2.0\n", v20, "%PDF-2.0\r\n"},         {"junk junk\n%PDF-1.3\n", v13, "%PDF-1.3\r\n"},
      {"no header at all\n", v10, "%PDF-1.0\r\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Prefix);
    auto D = Load(MakePdf(kThreeObjects, "/Root 1 0 R", C.Prefix));
    EXPECT_EQ(D->GetVersion(), C.Expected);
    const std::string Out = SaveToBytes(*D);
    // 17 bytes are the version line, 8 characters and CR LF, and the second line, a percent sign
    // with four bytes above 127 and CR LF. By convention those bytes tell tools that the file is
    // binary.
    EXPECT_EQ(Out.substr(0, 17), std::string(C.Header) + "%\xE2\xE3\xCF\xD3\r\n");
  }
}

TEST(Writer, SaveToEmptyOrBadFileName) {
  auto D = Load(MakePdf(kThreeObjects, "/Root 1 0 R"));
  TkvPDSaveFlags F;
  F.Full = true;
  // An empty name is refused with an exception of its own, apart from the one for a path that
  // cannot be created.
  EXPECT_THROW(D->SaveDocument(std::string(), F), ExInvalidFileName);
  // Written as try and catch because the message is tested too, which EXPECT_THROW cannot do. An
  // exception of an unrelated type leaves the test and fails it.
  try {
    D->SaveDocument("/nonexistent-dir/x.pdf", F);
    FAIL() << "no exception";
  } catch (const ExFileCreateError& E) {
    // rfind with position 0 can match only at the start, so this is a test of the prefix; the text
    // after it is left open.
    EXPECT_EQ(std::string(E.what()).rfind("Error occured when creating the File", 0), 0u);
  }
  TkvPDDocument Empty;
  EXPECT_THROW(Empty.LoadDocument("/nonexistent-dir/x.pdf"), ExFileNotFound);
}

TEST(Writer, IncrementalSaveAppendsASection) {
  std::vector<std::string> Objs = kThreeObjects;
  Objs.push_back("<< /Producer (test) >>");
  // Six fillers bring the source to ten objects, so that a new number, 11 or above, can be told
  // from the old ones.
  for (int I = 5; I <= 10; ++I) Objs.push_back("<< /Filler " + std::to_string(I) + " >>");
  const std::string Source = MakePdf(Objs, "/Root 1 0 R /Info 4 0 R");
  // The first match is the keyword of the table, as startxref comes after it. The update's Prev
  // must hold exactly this offset, or readers lose the source's objects.
  const size_t SourceXRef = Source.find("xref\n");
  auto D = Load(Source);
  // Two edits of different kinds: the page mode changes the catalog, the rotation changes the
  // page.
  D->SetPageMode(pmUseThumbs);
  D->GetPage(1)->SetRotate(90);
  const std::string Out = SaveToBytes(*D, true);
  // An update may not touch a byte of the source, since the offsets in the source's table still
  // count. The comparison is fatal because all that follows cuts Out at the source's size.
  ASSERT_EQ(Out.substr(0, Source.size()), Source);
  // The source ends with "%%EOF" and LF only: CR LF goes before the update.
  EXPECT_EQ(Out.substr(Source.size(), 2), "\r\n");
  EXPECT_NE(Out.find("/Prev " + std::to_string(SourceXRef)), std::string::npos);
  EXPECT_EQ(Out.substr(Out.size() - 7), "%%EOF\r\n");
  // The page and its page tree node, written through it, keep their numbers and
  // have their rows; the changed catalog is appended under a new number above the
  // source's last.
  const std::string Update = Out.substr(Source.size());
  EXPECT_NE(Update.find("2 0 obj"), std::string::npos);
  EXPECT_NE(Update.find("3 0 obj"), std::string::npos);
  // A subsection heading: first number 2, two rows, so objects 2 and 3 share one run.
  EXPECT_NE(Update.find("\r\n2 2\r\n"), std::string::npos);
  EXPECT_NE(Update.find("11 0 obj"), std::string::npos);
  // From here on qpdf is needed, and the reading back by our own reader is skipped along with it.
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const std::string Path = TempPath("incremental.pdf");
  WriteFile(Path, Out);
  EXPECT_EQ(QpdfCheck(Path), 0);
  int Rc = 0;
  // Object 3 is asked for by its old number, so qpdf must follow the new row and not the one in
  // the source's table.
  EXPECT_NE(RunTool("qpdf --show-object=3 " + Path, Rc).find("/Rotate 90"), std::string::npos);
  auto Again = Load(Out);
  EXPECT_EQ(Again->GetPageMode(), pmUseThumbs);
  EXPECT_EQ(Again->GetPage(1)->GetRotate(), 90);
  std::remove(Path.c_str());
}

TEST(Writer, IncrementalSaveNumbersNewObjectsAfterTheSource) {
  std::vector<std::string> Objs = kThreeObjects;
  // Objects 4 to 10 are fillers; the trailer names number 4 as the information dictionary, so the
  // update need not add one and the count below stays at two.
  for (int I = 4; I <= 10; ++I) Objs.push_back("<< /Filler " + std::to_string(I) + " >>");
  const std::string Source = MakePdf(Objs, "/Root 1 0 R /Info 4 0 R");
  auto D = Load(Source);
  D->SetXMPMetadata("<x:xmpmeta/>");
  const std::string Out = SaveToBytes(*D, true);
  const std::string Update = Out.substr(Source.size());
  // The metadata stream, the catalog that refers to it: rows in one run above
  // the source's last number, and Size beyond every number.
  size_t At = Update.find("xref\r\n");
  ASSERT_NE(At, std::string::npos);
  // Cuts the subsection heading out of the update: six characters skip the keyword and its CR LF,
  // and the cut ends before the next CR LF. From a heading "11 2" the two lines below read First
  // 11, where atoi stops at the blank, and Count 2.
  const std::string Head = Update.substr(At + 6, Update.find("\r\n", At + 6) - At - 6);
  const int First = std::atoi(Head.c_str());
  const int Count = std::atoi(Head.substr(Head.find(' ') + 1).c_str());
  EXPECT_GT(First, 10);
  EXPECT_EQ(Count, 2);
  // Size is one more than the highest number. A run that starts at 11 with two rows ends at 12, so
  // Size must be 13.
  EXPECT_NE(Update.find("/Size " + std::to_string(First + Count)), std::string::npos);
  auto Again = Load(Out);
  EXPECT_EQ(Again->GetXMPMetadata(), "<x:xmpmeta/>");
}

TEST(Writer, CrossReferenceStreamTakesTheNextNumber) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const std::string In = TempPath("xs_in.pdf"), Gen = TempPath("xs_gen.pdf"),
                    Out = TempPath("xs_out.pdf");
  WriteFile(In, MakePdf(kThreeObjects, "/Root 1 0 R"));
  int Rc = 0;
  // Generating object streams forces qpdf to write a cross-reference stream too, because a plain
  // table cannot point into an object stream. Our save is expected to keep that form.
  RunTool("qpdf --object-streams=generate " + In + " " + Gen, Rc);
  ASSERT_EQ(Rc, 0);
  auto D = Load(ReadFile(Gen));
  const std::string Bytes = SaveToBytes(*D);
  // Cross-reference streams came with PDF 1.5, so the header may not announce less.
  EXPECT_EQ(Bytes.substr(0, 8), "%PDF-1.5");
  const size_t XRefObj = Bytes.find("/Type /XRef");
  ASSERT_NE(XRefObj, std::string::npos);
  // Walks back from the dictionary to the line above it, "N 0 obj": the first search finds that
  // line's end, the second the end of the line before, and atoi reads N from the character after.
  const size_t ObjStart = Bytes.rfind("\r\n", XRefObj - 1);
  const int Own = std::atoi(Bytes.c_str() + Bytes.rfind("\n", ObjStart - 1) + 1);
  const size_t SizeAt = Bytes.find("/Size ", XRefObj);
  // The stream takes the highest number in the file and has a row for itself, so Size is its own
  // number plus one; six characters skip "/Size ".
  EXPECT_EQ(std::atoi(Bytes.c_str() + SizeAt + 6), Own + 1);
  WriteFile(Out, Bytes);
  EXPECT_EQ(QpdfCheck(Out), 0);
  EXPECT_EQ(QpdfPages(Out), 1);
  // An update of a file with a stream table appends a stream section whose
  // own number is the next one and whose Size covers it.
  auto U = Load(ReadFile(Gen));
  // An edit, so that the update has an object to write.
  U->SetPageMode(pmUseThumbs);
  const std::string Source = ReadFile(Gen);
  const std::string Updated = SaveToBytes(*U, true);
  ASSERT_EQ(Updated.substr(0, Source.size()), Source);
  const std::string Tail = Updated.substr(Source.size());
  EXPECT_NE(Tail.find("/Type /XRef"), std::string::npos);
  EXPECT_NE(Tail.find("/Prev "), std::string::npos);
  WriteFile(Out, Updated);
  EXPECT_EQ(QpdfCheck(Out), 0);
  // Shows that our reader follows the appended stream section back to the source and takes the
  // newer catalog.
  EXPECT_EQ(Load(Updated)->GetPageMode(), pmUseThumbs);
  for (const auto& P : {In, Gen, Out}) std::remove(P.c_str());
}

TEST(Writer, StreamWithWrongLengthKeepsItsData) {
  const std::string Data = "BT /F1 12 Tf 72 712 Td (Hello) Tj ET";
  // The data is 36 bytes long. The four cases are a Length that would cut it to "BT /F", none at
  // all, one far beyond the end of the file and a negative one.
  for (const char* Length : {"/Length 5", "", "/Length 99999", "/Length -3"}) {
    SCOPED_TRACE(Length);
    auto D = Load(
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                 std::string("<< ") + Length + " >>\nstream\n" + Data + "\nendstream"},
                "/Root 1 0 R"));
    // The data the parser recovered is written whole (re-encoded), with the
    // Length of what was written.
    const std::string Out = SaveToBytes(*D);
    // A condition instead of a skip, so that without qpdf the loop still reads back all four
    // cases.
    if (HaveQpdf()) {
      const std::string Path = TempPath("length.pdf");
      WriteFile(Path, Out);
      EXPECT_EQ(QpdfCheck(Path), 0);
      std::remove(Path.c_str());
    }
    auto Again = Load(Out);
    TkvPDBaseObject* C = Again->GetPage(1)->GetDict()->LookUp("Contents");
    ASSERT_TRUE(C && C->IsStream());
    // ReadAll gives the decoded data, so the comparison holds whatever filter the save chose.
    EXPECT_EQ(static_cast<TkvPDStream*>(C)->ReadAll(), Data);
  }
}

TEST(Writer, PageEditsSurviveTheSave) {
  // Node 3 lists itself among its kids and its Count does not match them. The values at each level
  // differ, so the widths and rotations below show where a page got its own: 200 comes from the
  // inner node, 90 from the root.
  std::vector<std::string> Objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Rotate 90 "
      "/MediaBox [0 0 100 100] >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 3 0 R] "
      "/Count 2 /MediaBox [0 0 200 200] /Resources << /ProcSet [/PDF] >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] >>",
      "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 3 0 R /Rotate 180 >>"};
  // Reading order is object 5, then 6, then 4: widths 200, 200 and 400, of which object 6 alone
  // has a rotation of its own, 180.
  auto D = Load(MakePdf(Objs, "/Root 1 0 R"));
  ASSERT_EQ(D->PageCount(), 3);  // the /Kids cycle through 3 is read once
  ASSERT_NE(D->CreatePage(4, 0, 0, 300, 300), nullptr);
  // MovePage takes the target position first, then the page, and position 0 stands before the
  // first page. From 200, 200, 400, 300 this makes 400, 200, 200, 300.
  D->MovePage(0, 3);  // the 400-wide page first
  D->DeletePage(4);   // the new page goes again
  // The new page becomes number 2, giving 400, 500, 200, 200. It is given no rotation, yet 90 is
  // expected below, the value of the root.
  ASSERT_NE(D->CreatePage(2, 0, 0, 500, 500), nullptr);
  const std::string Out = SaveToBytes(*D);
  auto Again = Load(Out);
  ASSERT_EQ(Again->PageCount(), 4);
  const char* Widths[] = {"400", "500", "200", "200"};
  const int Rotates[] = {90, 90, 90, 180};
  for (int I = 1; I <= 4; ++I) {
    SCOPED_TRACE(I);
    TkvPDBaseObject* Box = Again->GetPage(I)->GetAttribute("MediaBox");
    ASSERT_TRUE(Box && Box->IsArray());
    // Element 2 is the right edge, equal to the width because the left edge is 0 in these boxes.
    // The type is tested before the cast, which would not notice another kind of object.
    TkvPDBaseObject* W = static_cast<TkvPDArray*>(Box)->Get(2);
    ASSERT_TRUE(W && W->IsInteger());
    EXPECT_EQ(std::to_string(static_cast<TkvPDInteger*>(W)->GetValue()), Widths[I - 1]);
    EXPECT_EQ(Again->GetPage(I)->GetRotate(), Rotates[I - 1]);
  }
  // Pages that hung from the inner node kept its resources.
  EXPECT_NE(Again->GetPage(3)->GetDict()->LookupRefObj("Resources"), nullptr);
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const std::string Path = TempPath("edits.pdf");
  WriteFile(Path, Out);
  EXPECT_EQ(QpdfCheck(Path), 0);
  EXPECT_EQ(QpdfPages(Path), 4);
  std::remove(Path.c_str());
}

// Image names with a "#" that escapes nothing (/Im#, /Im#1) next to a real escape (/Im#22,
// a quote): the saved resources must name the images the content draws, which the page's
// rendering shows (a lost name is a missing square).
TEST(Writer, NamesWithAStrayNumberSignKeepTheirImages) {
  if (!HaveQpdf() || !testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "no qpdf or pdftoppm";
  // A one-pixel grey image, painted as a flat square. The byte is added with a count because a
  // grey of 0 would end a C string early. The levels used, 0, 0x60 and 0xB0, differ from each
  // other and from the white page, so both a lost and a swapped image show.
  auto Image = [](char Grey) {
    return std::string(
               "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
               "/DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\n") +
           std::string(1, Grey) + "\nendstream";
  };
  // Each cm scales the unit square of an image to 100 by 100 points and sets it at x 50, 250 or
  // 450, so the squares do not overlap.
  const std::string Content =
      "q 100 0 0 100 50 400 cm /Im#1 Do Q q 100 0 0 100 250 400 cm /Im#22 Do Q "
      "q 100 0 0 100 450 400 cm /Im# Do Q";
  const std::string Source = TempPath("pound-names.pdf");
  WriteFile(
      Source,
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /XObject << /Im#1 5 0 R /Im#22 6 0 R /Im# 7 0 R >> >> >>",
               "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content +
                   "\nendstream",
               Image('\x00'), Image('\x60'), Image('\xB0')},
              "/Root 1 0 R"));
  auto D = Load(ReadFile(Source));
  const std::string Saved = TempPath("pound-names-saved.pdf");
  WriteFile(Saved, SaveToBytes(*D));
  // No errors; qpdf warns of the stray "#" of the content, which is copied as it is.
  const int Check = QpdfCheck(Saved);
  // qpdf exits with 0 when it finds nothing and with 3 when it has warnings but no errors; errors
  // give 2.
  EXPECT_TRUE(Check == 0 || Check == 3) << Check;
  // The same pixels up to anti-aliasing: a lost image leaves a 100-point square white.
  ExpectRendersLike(Saved, Source, 0.002);
}

// An encryption level and what qpdf's JSON must show for it. R and V hold key and value together,
// so a plain text search cannot hit the number under another key.
struct TEncCase {
  TkvPDFEncryptionLevel Level;
  const char* R;
  const char* V;
  const char* Method;
};

TEST(Writer, EncryptedSavesAreReadByQpdf) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const TEncCase Cases[] = {{elRC4_40Bit, "\"R\": 2", "\"V\": 1", "RC4"},
                            {elRC4_128Bit, "\"R\": 3", "\"V\": 2", "RC4"},
                            {elAES_128Bit, "\"R\": 4", "\"V\": 4", "AESv2"}};
  for (const TEncCase& C : Cases) {
    SCOPED_TRACE(C.R);
    TkvPDDocument D;
    D.NewDocument(0, 0, 595, 842);
    // Known text in a stream, read back at the end to show that stream data survives encryption
    // and decryption.
    D.SetXMPMetadata("<x:xmpmeta>secret</x:xmpmeta>");
    TkvPDPermissions P;
    P.Enable = true;
    P.Level = C.Level;
    P.OwnerPassword = "own";
    P.UserPassword = "usr";
    P.Print = true;
    P.CopyText = true;
    // Authorize takes the password the document was opened with as its second argument; a new
    // document has none, so it stays empty here.
    std::string Pw;
    TkvPDPermissions Eff = D.Authorize(P, Pw);
    EXPECT_TRUE(Eff.Print);
    EXPECT_TRUE(Eff.CopyText);
    EXPECT_FALSE(Eff.ModifyContents);
    // 40-bit keys cannot refuse the extended permissions.
    EXPECT_EQ(Eff.FillForms, C.Level == elRC4_40Bit);
    const std::string Path = TempPath("enc.pdf"), Dec = TempPath("dec.pdf");
    TkvPDSaveFlags F;
    F.Full = true;
    D.SaveDocument(Path, F);
    int Rc = 0;
    // Given the owner password, qpdf has to report that it matched as such; the user password is
    // tried separately below.
    const std::string Json = RunTool("qpdf --json --json-key=encrypt --password=own " + Path, Rc);
    EXPECT_EQ(Rc, 0);
    EXPECT_NE(Json.find(C.R), std::string::npos) << Json;
    EXPECT_NE(Json.find(C.V), std::string::npos) << Json;
    EXPECT_NE(Json.find(std::string("\"streammethod\": \"") + C.Method), std::string::npos);
    EXPECT_NE(Json.find("\"ownerpasswordmatched\": true"), std::string::npos);
    EXPECT_NE(Json.find("\"printlow\": true"), std::string::npos);
    EXPECT_NE(Json.find("\"extract\": true"), std::string::npos);
    EXPECT_NE(Json.find("\"modifyother\": false"), std::string::npos);
    EXPECT_EQ(QpdfCheck(Path, "usr"), 0);
    // Decrypting rewrites the whole file, so qpdf has to decode what it copies and not just accept
    // the password.
    RunTool("qpdf --decrypt --password=usr " + Path + " " + Dec, Rc);
    EXPECT_EQ(Rc, 0);
    EXPECT_EQ(QpdfPages(Dec), 1);
    // Our reader opens it with either password, and a wrong one is refused.
    auto Back = std::make_unique<TkvPDDocument>();
    Back->SetPassword("usr");
    Back->LoadDocument(Path);
    EXPECT_EQ(Back->PageCount(), 1);
    // The user password opens the file but must not give the rights of the owner.
    EXPECT_FALSE(Back->GetIsOwner());
    EXPECT_EQ(Back->GetXMPMetadata(), "<x:xmpmeta>secret</x:xmpmeta>");
    TkvPDDocument Wrong;
    Wrong.SetPassword("nope");
    EXPECT_THROW(Wrong.LoadDocument(Path), ExPasswordRequired);
    for (const auto& X : {Path, Dec}) std::remove(X.c_str());
  }
}

// Three saves in a chain, each opened with the owner password of the one before: AES with o1 and
// u1, 40-bit RC4 with o2 and u2, then AES with o1 and u1 again.
TEST(Writer, ReencryptingBuildsTheDictionaryAfresh) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const std::string A = TempPath("aes.pdf"), B = TempPath("rc4.pdf"), C = TempPath("aes2.pdf");
  TkvPDDocument D;
  D.NewDocument(0, 0, 200, 200);
  TkvPDPermissions P;
  P.Enable = true;
  P.Level = elAES_128Bit;
  P.OwnerPassword = "o1";
  P.UserPassword = "u1";
  std::string Pw;
  D.Authorize(P, Pw);
  TkvPDSaveFlags F;
  F.Full = true;
  D.SaveDocument(A, F);
  // AES to 40-bit RC4: no crypt filter may stay behind.
  TkvPDDocument D2;
  D2.SetPassword("o1");
  D2.LoadDocument(A);
  EXPECT_TRUE(D2.GetIsOwner());
  TkvPDPermissions P2 = P;
  P2.Level = elRC4_40Bit;
  P2.OwnerPassword = "o2";
  P2.UserPassword = "u2";
  // Must be the password that opened D2, the old owner's, not the new one in P2.
  std::string Pw2 = "o1";
  D2.Authorize(P2, Pw2);
  D2.SaveDocument(B, F);
  // The encryption dictionary itself is not encrypted, so its keys can be searched for in the raw
  // bytes. CF and StmF belong to crypt filters, which revision 2 does not know.
  const std::string Bytes = ReadFile(B);
  EXPECT_EQ(Bytes.find("/CF"), std::string::npos);
  EXPECT_EQ(Bytes.find("/StmF"), std::string::npos);
  int Rc = 0;
  std::string Json = RunTool("qpdf --json --json-key=encrypt --password=o2 " + B, Rc);
  EXPECT_NE(Json.find("\"R\": 2"), std::string::npos) << Json;
  EXPECT_NE(Json.find("\"V\": 1"), std::string::npos);
  EXPECT_EQ(QpdfCheck(B, "u2"), 0);
  // And back to AES.
  TkvPDDocument D3;
  D3.SetPassword("o2");
  D3.LoadDocument(B);
  // A copy of P also brings back its passwords, so the last file is opened with o1 and u1.
  TkvPDPermissions P3 = P;
  std::string Pw3 = "o2";
  D3.Authorize(P3, Pw3);
  D3.SaveDocument(C, F);
  Json = RunTool("qpdf --json --json-key=encrypt --password=o1 " + C, Rc);
  EXPECT_NE(Json.find("\"R\": 4"), std::string::npos) << Json;
  EXPECT_NE(Json.find("\"streammethod\": \"AESv2\""), std::string::npos);
  // AES encryption came with PDF 1.6, so the save has to raise the version the new document
  // started with, 1.4.
  EXPECT_EQ(ReadFile(C).substr(0, 8), "%PDF-1.6");
  EXPECT_EQ(QpdfCheck(C, "u1"), 0);
  for (const auto& X : {A, B, C}) std::remove(X.c_str());
}

TEST(Document, PermissionsRoundTrip) {
  TkvPDPermissions P;
  P.PrintToDigitalCopy = true;
  P.FillForms = true;
  const TkvUserPermissions Bits = TkvPDDocument::PermissionsToFlags(P);
  // Accessibility is granted although the test never asks for it.
  EXPECT_TRUE(Bits.Has(AllowAccessibility));
  TkvPDPermissions Back;
  TkvPDDocument::FlagsToPermissions(Bits, Back);
  EXPECT_TRUE(Back.PrintToDigitalCopy);
  EXPECT_TRUE(Back.FillForms);
  // The two printing permissions must stay apart: asking for the digital copy alone may not come
  // back as plain printing.
  EXPECT_FALSE(Back.Print);
}

TEST(Document, HostileInputEndsCleanly) {
  const std::string Good = MakePdf(kThreeObjects, "/Root 1 0 R");
  // By hand: no bytes, a header alone, a file cut in the middle and before its trailer, a catalog
  // without pages, a page tree that contains itself and the catalog, Kids and Count of senseless
  // values, and a root that does not exist.
  std::vector<std::string> Inputs = {
      "",
      "%PDF-1.4\n",
      Good.substr(0, Good.size() / 2),
      Good.substr(0, Good.find("trailer")),
      MakePdf({"<< /Type /Catalog >>"}, "/Root 1 0 R"),
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 1 0 R] >>"},
              "/Root 1 0 R"),
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 7 /Count -5 >>"},
              "/Root 1 0 R"),
      MakePdf(kThreeObjects, "/Root 99 0 R"),
  };
  // The constant seed makes the same inputs on every run, so a failing index can be run again.
  std::mt19937 Rng(20261212);
  for (int I = 0; I < 60; ++I) {
    std::string M = Good;
    // Four random bytes at random places; the length stays the same, so most offsets still point
    // at their objects and the damage reaches deeper than the table.
    for (int K = 0; K < 4; ++K) M[Rng() % M.size()] = static_cast<char>(Rng());
    Inputs.push_back(M);
    Inputs.push_back(Good.substr(0, Rng() % Good.size()));
  }
  for (size_t I = 0; I < Inputs.size(); ++I) {
    SCOPED_TRACE(I);
    // Loading, counting and saving may each throw, but only the library's own Exception is
    // accepted; another type leaves the test and fails it, as does a crash.
    try {
      auto D = Load(Inputs[I]);
      D->PageCount();
      SaveToBytes(*D);
    } catch (const Exception&) {
      // a clear error is a good end
    }
  }
}

// An outline of 30,000 bookmarks linked one to the next by /Next: the save
// writes what an object refers to before the object, so it recurses along the
// whole chain. Every bookmark reaches the written file, whole and as an update.
TEST(Writer, LongChainOfReferencesIsWrittenWhole) {
  // Long enough that a recursion using the native stack at each link would go very deep; a smaller
  // number would weaken the test without failing it.
  constexpr int kItems = 30000;
  std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                                      "<< /Type /Outlines /First 5 0 R /Last " +
                                          std::to_string(4 + kItems) + " 0 R /Count " +
                                          std::to_string(kItems) + " >>"};
  for (int I = 0; I < kItems; ++I) {
    const int N = 5 + I;
    std::string Item = "<< /Title (B" + std::to_string(I) + ") /Parent 4 0 R";
    if (I > 0) Item += " /Prev " + std::to_string(N - 1) + " 0 R";
    if (I + 1 < kItems) Item += " /Next " + std::to_string(N + 1) + " 0 R";
    Objects.push_back(Item + " /Dest [3 0 R /Fit] >>");
  }
  const std::string Source = MakePdf(Objects, "/Root 1 0 R");
  for (bool Incremental : {false, true}) {
    SCOPED_TRACE(Incremental ? "update" : "whole file");
    auto D = Load(Source);
    // Reaches the catalog, so that the update has a change to write.
    if (Incremental) D->SetPageMode(pmUseThumbs);
    const std::string Out = SaveToBytes(*D, Incremental);
    // Every title is in the output: once in a whole file; in an update at least
    // once (the source's bytes stay, a bookmark written again adds a copy).
    size_t Titles = 0;
    // The search pattern occurs in bookmarks alone, so counting it counts the bookmarks written;
    // going on from At + 1 finds the next one.
    for (size_t At = Out.find("/Title (B"); At != std::string::npos;
         At = Out.find("/Title (B", At + 1))
      ++Titles;
    if (Incremental)
      EXPECT_GE(Titles, size_t{kItems});
    else
      EXPECT_EQ(Titles, size_t{kItems});
    auto Back = Load(Out);
    EXPECT_EQ(Back->PageCount(), 1);
    if (HaveQpdf()) {
      const std::string Path = TempPath(Incremental ? "chain-update.pdf" : "chain-whole.pdf");
      WriteFile(Path, Out);
      EXPECT_EQ(QpdfCheck(Path), 0);
      std::remove(Path.c_str());
    }
  }
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

using namespace vellumo::testing;

// The text of the first value under Key in qpdf's JSON, up to a comma or line end; a string keeps
// its quotes. The four added to the key's length are its two quotes, the colon and the blank. A
// missing key gives "?".
std::string JsonValue(const std::string& Json, const std::string& Key) {
  const size_t At = Json.find("\"" + Key + "\": ");
  if (At == std::string::npos) return "?";
  const size_t Start = At + Key.size() + 4;
  return Json.substr(Start, Json.find_first_of(",\n", Start) - Start);
}

// The document is opened with the user password, so the owner password is not known to it. The
// save has to carry the file's own encryption over, as it could not build it again.
TEST(Writer, SavingWithTheFilesEncryptionKeepsTheOwnerPassword) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const std::string Plain = TempPath("keep_plain.pdf"), Enc = TempPath("keep_enc.pdf"),
                    Full = TempPath("keep_full.pdf"), Inc = TempPath("keep_inc.pdf");
  WriteFile(Plain, MakePdf(kThreeObjects, "/Root 1 0 R"));
  struct TCase {
    const char* Args;
  };
  // The three rows cover 40-bit RC4, 128-bit RC4 and 128-bit AES, each with a different
  // restriction so that the stored permissions differ too.
  const TCase Cases[] = {
      {"40 --print=n"}, {"128 --use-aes=n --modify=none"}, {"128 --use-aes=y --extract=n"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Args);
    int Rc = 0;
    // qpdf takes the user password first, then the owner's. Without the option for weak crypto,
    // newer releases refuse to write these older ciphers.
    RunTool("qpdf --allow-weak-crypto --encrypt usr own " + std::string(C.Args) + " -- " + Plain +
                " " + Enc,
            Rc);
    ASSERT_EQ(Rc, 0);
    const std::string Before = RunTool("qpdf --json --json-key=encrypt --password=own " + Enc, Rc);
    for (bool Incremental : {false, true}) {
      SCOPED_TRACE(Incremental ? "incremental" : "full");
      // A fresh document for each form of saving, so the second form does not start from what the
      // first one left behind.
      TkvPDDocument D;
      D.SetPassword("usr");
      D.LoadDocument(Enc);
      EXPECT_FALSE(D.GetIsOwner());
      D.SetPageMode(pmUseThumbs);
      TkvPDSaveFlags F;
      F.Full = !Incremental;
      F.Incremental = Incremental;
      const std::string Out = Incremental ? Inc : Full;
      D.SaveDocument(Out, F);
      // Both passwords still open it, with the same P and handler.
      EXPECT_EQ(QpdfCheck(Out, "usr"), 0);
      // Asked with the owner password: a match shows that the password survived a save that never
      // saw it.
      const std::string After = RunTool("qpdf --json --json-key=encrypt --password=own " + Out, Rc);
      EXPECT_EQ(JsonValue(After, "ownerpasswordmatched"), "true") << After;
      for (const char* Key : {"P", "R", "V", "bits", "streammethod"})
        EXPECT_EQ(JsonValue(After, Key), JsonValue(Before, Key)) << Key;
      if (Incremental) {
        // The encrypted source has to stay byte for byte, so the appended objects must use the key
        // the file already has.
        EXPECT_EQ(ReadFile(Out).substr(0, ReadFile(Enc).size()), ReadFile(Enc));
      }
      TkvPDDocument Back;
      Back.SetPassword("own");
      Back.LoadDocument(Out);
      EXPECT_TRUE(Back.GetIsOwner());
      EXPECT_EQ(Back.GetPageMode(), pmUseThumbs);
    }
  }
  for (const auto& X : {Plain, Enc, Full, Inc}) std::remove(X.c_str());
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

TEST(OutputXRef, RowsOfFullAndIncrementalSections) {
  struct TCase {
    const char* Name;
    bool Incremental;
    std::vector<uint32_t> Numbers;  // objects written, in order; offset = 100 * number
    uint32_t Last;
    const char* Expected;
  };
  // A full table has one run from 0 to the last number and fills a gap with a free row, as for
  // number 2. An update has a run per group of neighbours: 3, 11, 12 and 7 are sorted into 3, 7
  // and 11 to 12, whatever the order of writing. With nothing written, just the keyword remains.
  const TCase Cases[] = {
      {"full, every number",
       false,
       {1, 2, 3},
       3,
       "xref\r\n0 4\r\n0000000000 65535 f\r\n0000000100 00000 n\r\n0000000200 00000 n\r\n"
       "0000000300 00000 n\r\n"},
      {"full, a number no object took",
       false,
       {1, 3},
       3,
       "xref\r\n0 4\r\n0000000000 65535 f\r\n0000000100 00000 n\r\n0000000000 65535 f\r\n"
       "0000000300 00000 n\r\n"},
      {"update: old page numbers and new ones",
       true,
       {3, 11, 12, 7},
       12,
       "xref\r\n3 1\r\n0000000300 00000 n\r\n7 1\r\n0000000700 00000 n\r\n11 2\r\n"
       "0000001100 00000 n\r\n0000001200 00000 n\r\n"},
      {"update writing nothing", true, {}, 10, "xref\r\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TkvPDOutputXRef X(nullptr);
    for (uint32_t N : C.Numbers) X.SetEntry(N, 100 * N, 0, xeUnCompressed);
    // A page's placeholder row that was never made good is not written.
    X.SetEntry(5, 1, 0, xeCompressed);
    // The last number, not the highest entry, sets the length of a full table: 3 gives the heading
    // "0 4".
    X.SetLastObjectNumber(C.Last);
    TkvStreamRef<TkvStream> Out = TkvStreamRef<TkvStream>::Adopt(testing::NewMemStream());
    X.SaveToStream(Out.Get(), C.Incremental);
    EXPECT_EQ(testing::MemBytes(Out.Get()), C.Expected);
    // The table starts the empty stream, so the recorded offset is 0.
    EXPECT_EQ(X.GetStartXref(), 0);
  }
}

// The cross-reference stream is an object itself, so it must take a number and a row before its
// Size and data are settled.
TEST(OutputXRef, StreamSectionCountsItself) {
  TkvPDOutputXRef X(nullptr);
  for (uint32_t N = 1; N <= 4; ++N) X.SetEntry(N, 1000 + N, 0, xeUnCompressed);
  X.SetLastObjectNumber(4);
  TkvStreamRef<TkvStream> Out = TkvStreamRef<TkvStream>::Adopt(testing::NewMemStream("0123456789"));
  // Ten bytes stand before the section, so that its own offset is 10 and not a 0 that could also
  // mean an unset value.
  Out.Get()->SetPosition(10, soBeginning);
  X.SaveAsStream(Out.Get(), false, nullptr);
  const std::string Text = testing::MemBytes(Out.Get()).substr(10);
  EXPECT_EQ(
      Text.rfind("5 0 obj\r\n<</Type /XRef /Size 6 /W [ 1 4 2 ] /Index [ 0 6 ] /Length 42 ", 0), 0u)
      << Text;
  // Four objects were there, so the stream becomes 5 and Size 6. A row is 1 + 4 + 2 = 7 bytes, and
  // six rows make the Length of 42.
  EXPECT_EQ(X.GetLastObjectNumber(), 5u);
  EXPECT_EQ(X.GetOffset(5), 10u);
  // Eight characters skip the keyword and its CR LF. The data is cut by length because the binary
  // rows may hold any byte.
  const std::string Data = Text.substr(Text.find("stream\r\n") + 8, 42);
  // Row 0 free (generation 65535), row 5 the stream itself at offset 10.
  EXPECT_EQ(Data.substr(0, 7), std::string("\0\0\0\0\0\xFF\xFF", 7));
  // Row 5 begins at 5 * 7 = 35: type 1 for an object in plain form, offset 10 in four bytes with
  // the high byte first, generation 0. The length is given because the text holds zero bytes.
  EXPECT_EQ(Data.substr(35, 7), std::string("\x01\0\0\0\x0A\0\0", 7));
}

}  // namespace
}  // namespace vellumo
