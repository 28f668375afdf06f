// Text extraction, text files, XMP properties and page elements of the document
// component, on small files made here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "platform/graphics/Graphics.h"
#include "support/TestSupport.h"

using namespace vellumo;
namespace ts = vellumo::testsupport;

namespace {

// A page of 612 x 792 points; Content is its content stream; Extra objects follow as 6, 7 ...
std::string OnePage(const std::string& Content, const std::string& Resources = "",
                    const std::vector<std::string>& Extra = {}, int Pages = 1) {
  std::vector<std::string> O;
  O.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string Kids;
  for (int P = 0; P < Pages; ++P) Kids += "3 0 R ";
  O.push_back("<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Pages) + " >>");
  O.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> " +
      Resources + " >> >>");
  O.push_back("<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content +
              "\nendstream");
  O.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (const std::string& E : Extra) O.push_back(E);
  return ts::BuildPdf(O);
}

std::string Write(const ts::TTempDir& Dir, const std::string& Name, const std::string& Pdf) {
  const std::string F = Dir / Name;
  ts::WriteFileBytes(F, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return F;
}

// UTF-16 little-endian bytes of S.
std::string Utf16(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) {
    R.push_back(static_cast<char>(C & 0xFF));
    R.push_back(static_cast<char>(C >> 8));
  }
  return R;
}

}  // namespace

TEST(ComponentText, SaveAsTextWritesHeadersAndLinesAsUtf16) {
  ts::TTempDir Dir;
  // Both pages are the same page object.
  const std::string F =
      Write(Dir, "t.pdf", OnePage("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET", "", {}, 2));
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  ASSERT_EQ(Doc.GetPageCount(), 2);
  const std::string Out = Dir / "t.txt";
  Doc.SaveAsText(Out, "1-2", true, false);
  const std::vector<uint8_t> B = ts::ReadFileBytes(Out);
  const std::string Want = Utf16(u"Page 1\r\nHello world\r\nPage 2\r\nHello world\r\n");
  EXPECT_EQ(std::string(B.begin(), B.end()), Want) << "no byte-order mark, CR LF after each line";

  // Without headers: the lines only.
  Doc.SaveAsText(Out, "2", false, false);
  const std::vector<uint8_t> B2 = ts::ReadFileBytes(Out);
  EXPECT_EQ(std::string(B2.begin(), B2.end()), Utf16(u"Hello world\r\n"));

  // A range that does not parse raises and leaves the earlier file as it was.
  EXPECT_THROW(Doc.SaveAsText(Out, "5", true, false), std::exception);
  EXPECT_EQ(ts::ReadFileBytes(Out), B2);
  // A file that cannot be made raises.
  EXPECT_THROW(Doc.SaveAsText(Dir / "missing/t.txt", "", true, false), std::exception);
}

TEST(ComponentText, ExtractTextListsAndPageBreaks) {
  ts::TTempDir Dir;
  const std::string F = Write(
      Dir, "t.pdf",
      OnePage("BT /F1 12 Tf 72 700 Td (First line) Tj 0 -20 Td (Second line) Tj ET", "", {}, 3));
  TkvPDFDocument Doc;
  EXPECT_EQ(Doc.ExtractTextFromPage(1, true), nullptr) << "no document loaded";
  EXPECT_EQ(Doc.ExtractText(1, 2, true, false), nullptr);
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));

  auto One = Doc.ExtractTextFromPage(2, false);
  ASSERT_TRUE(One);
  ASSERT_EQ(One->GetCount(), 2);
  EXPECT_EQ(One->Get(0), u"First line");
  EXPECT_EQ(One->Get(1), u"Second line");
  EXPECT_NE(One->GetObject(0), nullptr) << "the plain mode keeps the line objects";

  auto All = Doc.ExtractText("", true, true);
  ASSERT_TRUE(All);
  ASSERT_EQ(All->GetCount(), 9);
  int Breaks = 0;
  for (int32_t I = 0; I < All->GetCount(); ++I) Breaks += All->Get(I) == u"\f";
  EXPECT_EQ(Breaks, 3);
  EXPECT_EQ(All->Get(8), u"\f");

  auto Range = Doc.ExtractText(2, 3, false, false);
  ASSERT_TRUE(Range);
  EXPECT_EQ(Range->GetCount(), 4);
  EXPECT_THROW(Doc.ExtractText("4", false), std::exception);
}

TEST(ComponentText, CustomXmpProperties) {
  ts::TTempDir Dir;
  const std::string F = Write(Dir, "t.pdf", OnePage("BT ET"));
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  ASSERT_TRUE(Doc.GetXMLMetaData().empty());
  TkvCustomPDFInfo A(scDublinCore);
  A.SetName("source");
  A.SetValue("scanner");
  Doc.AddCustomPDFInfo(A);
  std::string S = Doc.GetXMLMetaData();
  // A new description right after the start tag of rdf:RDF.
  const size_t Tag = S.find("xmlns:iX='http://ns.adobe.com/iX/1.0/'>");
  ASSERT_NE(Tag, std::string::npos) << S;
  const std::string After = S.substr(Tag + 39);
  EXPECT_EQ(After.rfind("\r\n\r\n<rdf:Description about=''\r\nxmlns:dc='http://purl.org/dc/"
                        "elements/1.1/'>\r\n<dc:source>scanner</dc:source>\r\n</rdf:Description>",
                        0),
            0u)
      << After;
  // A second property of the schema goes in element form before the first one.
  TkvCustomPDFInfo B(scDublinCore);
  B.SetName("format");
  B.SetValue("pdf");
  Doc.AddCustomPDFInfo(B);
  S = Doc.GetXMLMetaData();
  EXPECT_NE(S.find("<dc:format>pdf</dc:format>\r\n<dc:source>scanner</dc:source>"),
            std::string::npos)
      << S;

  // "bytes='" receives the packet's length.
  Doc.SetXMLMetadata(
      "<?xpacket begin='' bytes='0'?><x:xmpmeta xmlns:x='adobe:ns:meta/' "
      "xmp:CreatorTool='t'></x:xmpmeta>");
  TkvCustomPDFInfo C(scBasic);
  C.SetName("Label");
  C.SetValue("v");
  Doc.AddCustomPDFInfo(C);
  S = Doc.GetXMLMetaData();
  EXPECT_NE(S.find("xmp:Label='v' xmp:CreatorTool='t'"), std::string::npos) << S;
  // The length of the packet as written, the number itself included.
  const size_t B0 = S.find("bytes='") + 7;
  const std::string Digits = S.substr(B0, S.find('\'', B0) - B0);
  EXPECT_EQ(std::stoul(Digits), S.size()) << S;
  // Names and values that are not plain text stay inside their element and attribute:
  // the packet still parses, and reads back the value as given (UTF-8 counted in bytes).
  TkvCustomPDFInfo D(scBasic);
  D.SetName("a b<c");
  D.SetValue("x & <y> 'z' \"\xC3\xA9\"");
  Doc.AddCustomPDFInfo(D);
  TkvCustomPDFInfo E(scDublinCore);
  E.SetName("9tag");
  E.SetValue("</dc:x><evil/>");
  Doc.AddCustomPDFInfo(E);
  S = Doc.GetXMLMetaData();
  EXPECT_NE(S.find("xmp:a_b_c='x &amp; &lt;y&gt; &apos;z&apos; &quot;\xC3\xA9&quot;'"),
            std::string::npos)
      << S;
  EXPECT_NE(S.find("<dc:_9tag>&lt;/dc:x&gt;&lt;evil/&gt;</dc:_9tag>"), std::string::npos) << S;
  EXPECT_EQ(S.find("<evil/>"), std::string::npos);
  const size_t B1 = S.find("bytes='") + 7;
  EXPECT_EQ(std::stoul(S.substr(B1, S.find('\'', B1) - B1)), S.size());
}

TEST(ComponentText, ScreenFontMapKeysHaveNoSpaces) {
  const auto& M = kvScreenFontMap();
  ASSERT_FALSE(M.empty());
  bool SawSpaced = false;
  for (const auto& [Key, Name] : M) {
    EXPECT_EQ(Key.find(' '), std::string::npos) << Key;
    if (Name.find(' ') != std::string::npos) {
      SawSpaced = true;
      std::string K = Name;
      std::erase(K, ' ');
      EXPECT_EQ(Key, K);
    }
  }
  EXPECT_TRUE(SawSpaced) << "the installed fonts include names with spaces (Liberation Sans)";
}

TEST(ComponentElements, ImagesInDrawingOrderWithPlacementAndData) {
  ts::TTempDir Dir;
  // Two 2 x 1 RGB pictures: one drawn 200 x 100 at (100, 300), one inside a form at
  // (10, 20) scaled 50 x 40; and a string.
  const std::string Img =
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace "
      "/DeviceRGB /BitsPerComponent 8 /Length 6 >>\nstream\n" +
      std::string("\xff\0\0\0\0\xff", 6) + "\nendstream";
  const std::string FormContent = "q 50 0 0 40 0 0 cm /Im1 Do Q BT /F1 10 Tf (F) Tj ET";
  const std::string Form =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 "
      "10 20] /Resources << /XObject << /Im1 6 0 R >> /Font << /F1 5 0 R >> >> "
      "/Length " +
      std::to_string(FormContent.size()) + " >>\nstream\n" + FormContent + "\nendstream";
  const std::string F = Write(
      Dir, "i.pdf",
      OnePage("q 200 0 0 100 100 300 cm /Im1 Do Q /Fm1 Do BT /F1 12 Tf 72 700 Td (Text) Tj ET "
              "BT /F1 12 Tf 72 600 Td (\\003) Tj ET",
              "/XObject << /Im1 6 0 R /Fm1 7 0 R >>", {Img, Form}));
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));

  auto L = Doc.GetPageElements(1, {etImage}, muPoints);
  ASSERT_EQ(L->GetCount(), 2);
  auto* A = dynamic_cast<TkvPDFImageElement*>(L->GetItem(0));
  auto* B = dynamic_cast<TkvPDFImageElement*>(L->GetItem(1));
  ASSERT_TRUE(A && B);
  EXPECT_DOUBLE_EQ(A->GetX(), 100);
  EXPECT_DOUBLE_EQ(A->GetY(), 392);
  EXPECT_DOUBLE_EQ(A->GetScaledWidth(), 200);
  EXPECT_DOUBLE_EQ(A->GetScaledHeight(), 100);
  EXPECT_DOUBLE_EQ(A->GetWidth(), 2);
  EXPECT_DOUBLE_EQ(A->GetHeight(), 1);
  EXPECT_FALSE(A->GetisJPEG());
  EXPECT_EQ(A->GetPageNum(), 1);
  // The form's matrix applies.
  EXPECT_DOUBLE_EQ(B->GetX(), 10);
  EXPECT_DOUBLE_EQ(B->GetY(), 792 - 20 - 40);
  // The picture is a BMP file of the image's pixels.
  TBitmap Bmp;
  A->GetImage()->SetPosition(0);
  Bmp.LoadFromStream(*A->GetImage());
  ASSERT_EQ(Bmp.GetWidth(), 2);
  ASSERT_EQ(Bmp.GetHeight(), 1);
  EXPECT_EQ(Bmp.GetPixel(0, 0), 0x0000FFu);  // red (0x00BBGGRR)
  EXPECT_EQ(Bmp.GetPixel(1, 0), 0xFF0000u);  // blue

  // In screen pixels (96 per inch) the picture's own size is converted too.
  auto P = Doc.GetPageElements(1, {etImage}, muPixels);
  auto* AP = dynamic_cast<TkvPDFImageElement*>(P->GetItem(0));
  ASSERT_TRUE(AP);
  EXPECT_NEAR(AP->GetScaledWidth(), 200 * 96.0 / 72, 1e-9);
  EXPECT_NEAR(AP->GetWidth(), 2 * 96.0 / 72, 1e-9);

  // Text only: the strings, the form's with its matrix, the code-3 string left out.
  auto T = Doc.GetPageElements(1, {etText}, muPoints);
  ASSERT_EQ(T->GetCount(), 2);
  auto* T0 = dynamic_cast<TkvPDFTextElement*>(T->GetItem(0));
  auto* T1 = dynamic_cast<TkvPDFTextElement*>(T->GetItem(1));
  ASSERT_TRUE(T0 && T1);
  EXPECT_EQ(T0->GetText(), u"F");
  EXPECT_NEAR(T0->GetX(), 10, 0.01);
  EXPECT_EQ(T1->GetText(), u"Text");
  EXPECT_NEAR(T1->GetX(), 72, 0.01);
  // Helvetica's ascent (0.718 em) above the baseline at 792 - 700.
  EXPECT_NEAR(T1->GetY(), 92 - 0.718 * 12, 0.5);
  EXPECT_GT(T1->GetRect().Right - T1->GetRect().Left, 20);
}
