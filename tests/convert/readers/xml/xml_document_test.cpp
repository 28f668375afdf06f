// The XML reader of the document parts: its node handle and, on a well-formed part, element
// texts and attribute values equal to what libxml2 (xmllint) reads.
#include <gtest/gtest.h>

#include <functional>

#include "convert/readers/xml/kvXMLParser.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;

const char* const Part =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"urn:w\" xmlns:r=\"urn:r\">\n"
    "  <w:body>\n"
    "    <w:p w:rsidR=\"00A1\"\n\t w:tag='a&gt;b \"q\"'>\n"
    "      <w:r><w:t xml:space=\"preserve\">Caf&#233; &amp; </w:t></w:r>\n"
    "      <w:r><w:t>&#x201C;quoted&#x201D; &lt;x&gt;</w:t></w:r>\n"
    "      <w:r><w:t xml:space=\"preserve\"> </w:t></w:r>\n"
    "      <w:hyperlink r:id=\"rId5\" "
    "w:history=\"1\"><w:r><w:t>link\xE2\x82\xAC</w:t></w:r></w:hyperlink>\n"
    "    </w:p>\n"
    "    <w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\" w:orient=\"portrait\"/></w:sectPr>\n"
    "  </w:body>\n"
    "</w:document>\n";

TEST(XmlDocument, ReadsWhatLibxml2Reads) {
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  const std::string File = ProcessTempPath("part.xml");
  WriteFileBytes(File, std::vector<uint8_t>(Part, Part + std::string(Part).size()));
  TMemoryStream M;
  M.WriteString(Part);
  TXMLDocument Doc;
  Doc.LoadPart(M);
  PXMLNode Body = Doc.GetDocumentElement().FindChild("w:body");
  PXMLNode P = Body.FindChild("w:p");
  auto Run = [&](int I) {
    PXMLNode R = P.FirstElement();
    while (I-- > 0 && R) R = R.NextElement();
    return R;
  };
  struct TCase {
    const char* XPath;
    std::function<std::string()> Ours;
  } Cases[] = {
      {"string(/*/*/*[1]/@*[local-name()='tag'])", [&] { return P.GetAttribute("w:tag"); }},
      {"string(/*/*/*[1]/@*[local-name()='rsidR'])", [&] { return P.GetAttribute("w:rsidR"); }},
      {"string(/*/*/*[1]/*[1]/*[1])", [&] { return Run(0).FindChild("w:t").NodeValue(); }},
      {"string(/*/*/*[1]/*[2]/*[1])", [&] { return Run(1).FindChild("w:t").NodeValue(); }},
      {"string(/*/*/*[1]/*[3]/*[1])", [&] { return Run(2).FindChild("w:t").NodeValue(); }},
      {"string(/*/*/*[1]/*[4]/@*[local-name()='id'])", [&] { return Run(3).GetAttribute("r:id"); }},
      {"string(/*/*/*[1]/*[4]/*[1]/*[1])",
       [&] { return Run(3).FindChild("w:r").FindChild("w:t").NodeValue(); }},
      {"string(/*/*/*[2]/*[1]/@*[local-name()='h'])",
       [&] { return Body.FindChild("w:sectPr").FindChild("w:pgSz").GetAttribute("w:h"); }},
  };
  for (const TCase& C : Cases) {
    std::string Theirs = Capture(Tool("xmllint") + " --xpath " + Quote(C.XPath) + " " + File);
    if (!Theirs.empty() && Theirs.back() == '\n') Theirs.pop_back();  // xmllint ends its line
    EXPECT_EQ(C.Ours(), Theirs) << C.XPath;
  }
  // The part's own declaration replaces the default header.
  EXPECT_EQ(Doc.Encoding(), "UTF-8");
}

TEST(XmlDocument, NodeHandleLookups) {
  TXMLDocument Doc;
  Doc.SetText("<a x=\"1\" e=\"\"><b/>text<c k=\"v\"/><b n=\"2\"/></a>");
  PXMLNode A = Doc.GetDocumentElement();
  ASSERT_TRUE(A);
  std::string V;
  EXPECT_TRUE(A.FindAttribute("x", V));
  EXPECT_EQ(V, "1");
  EXPECT_FALSE(A.FindAttribute("e", V));  // an empty value counts as absent
  EXPECT_FALSE(A.FindAttribute("zz", V));
  EXPECT_EQ(A.GetAttribute("zz"), "");
  // Elements only, in order, skipping the text node.
  std::string Names;
  for (PXMLNode N = A.FirstElement(); N; N = N.NextElement()) Names += N.NodeName() + ";";
  EXPECT_EQ(Names, "b;c;b;");
  EXPECT_EQ(A.FindChild("c").GetAttribute("k"), "v");
  EXPECT_FALSE(A.FindChild("C"));  // names compare exactly
  EXPECT_FALSE(A.FindChild("text"));
  EXPECT_EQ(A.FindChild("b").Getparent(), A);
  // A null handle answers every lookup with nothing.
  PXMLNode None;
  EXPECT_FALSE(None.FindChild("a"));
  EXPECT_EQ(None.GetAttribute("a"), "");
  EXPECT_FALSE(None.FirstElement());
  // Walking ten thousand siblings stays linear (each step finds its place at once).
  std::string Many = "<r>";
  for (int I = 0; I < 10000; ++I) Many += "<p/>";
  Doc.SetText(Many + "</r>");
  int Count = 0;
  for (PXMLNode N = Doc.GetDocumentElement().FirstElement(); N; N = N.NextElement()) ++Count;
  EXPECT_EQ(Count, 10000);
}

// A part's bytes reach the tree as UTF-8 text whatever form they come in: a UTF-8 mark is
// dropped, UTF-16 with its mark is decoded, each byte that starts no character becomes one
// U+FFFD, and characters outside the basic plane stay whole.
TEST(XmlDocument, PartEncodings) {
  const std::string Euro = "\xE2\x82\xAC", Clef = "\xF0\x9D\x84\x9E", Bad = "\xEF\xBF\xBD";
  auto Utf16 = [](const std::u16string& S, bool Big) {
    std::string B = Big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t C : S) {
      const char Hi = char(C >> 8), Lo = char(C & 0xFF);
      B += Big ? std::string{Hi, Lo} : std::string{Lo, Hi};
    }
    return B;
  };
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Text;  // the text of the element, as UTF-8
    std::string Attr;  // the value of its attribute a
  } Cases[] = {
      {"plain UTF-8", "<r a=\"" + Euro + "\">x" + Clef + "</r>", "x" + Clef, Euro},
      {"UTF-8 with its mark", "\xEF\xBB\xBF<r a=\"1\">" + Euro + "</r>", Euro, "1"},
      {"a stray continuation byte", "<r a=\"b\x80" "c\">d</r>", "d", "b" + Bad + "c"},
      {"an overlong form", "<r a=\"q\">\xC0\xAFz</r>", Bad + Bad + "z", "q"},
      {"an encoded surrogate", "<r a=\"q\">\xED\xA0\x80</r>", Bad + Bad + Bad, "q"},
      {"a character cut by the end of a value", "<r a=\"\xE2\x82\">k</r>", "k", Bad + Bad},
      {"UTF-16 little-endian", Utf16(u"<r a=\"\u20AC\">y\U0001D11E</r>", false), "y" + Clef, Euro},
      {"UTF-16 big-endian", Utf16(u"<r a=\"2\">\u20AC</r>", true), Euro, "2"},
  };
  for (const TCase& C : Cases) {
    TMemoryStream M;
    M.WriteString(C.Bytes);
    TXMLDocument Doc;
    Doc.LoadPart(M);
    PXMLNode R = Doc.GetDocumentElement();
    ASSERT_TRUE(R) << C.Name;
    EXPECT_EQ(R.NodeName(), "r") << C.Name;
    EXPECT_EQ(R.NodeValue(), C.Text) << C.Name;
    EXPECT_EQ(R.GetAttribute("a"), C.Attr) << C.Name;
  }
}

}  // namespace
}  // namespace vellumo::kvconv
