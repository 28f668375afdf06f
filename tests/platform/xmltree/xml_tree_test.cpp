// The small XML document: reading the forgiving way (entities, self-closing tags,
// mismatched closing tags, byte-order marks), writing back in its fixed style, and hostile
// input that must end cleanly.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/xmltree/kvXMLPaser.h"

namespace vellumo::kvxml {
namespace {

// A compact picture of a tree: name(text)[attrs]{children}; text nodes as "#'text'".
std::string Shape(const TXmlNode* N) {
  std::string S;
  switch (N->NodeType) {
    case ntText:
      return "#'" + N->Text + "'";
    case ntComment:
      return "!--'" + N->Text + "'";
    case ntCData:
      return "CDATA'" + N->Text + "'";
    case ntDocType:
      return "DOCTYPE'" + N->Text + "'";
    case ntXmlDecl:
      S = "?";
      break;
    case ntProcessingInstr:
      return "?pi'" + N->Text + "'";
    default:
      break;
  }
  S += N->Name;
  if (!N->Text.empty()) S += "(" + N->Text + ")";
  if (N->AttributeList.Count()) {
    S += "[";
    for (int32_t I = 0; I < N->AttributeList.Count(); ++I) {
      const TXmlAttribute* A = N->AttributeList.Get(I);
      S += (I ? " " : "") + A->Name + (A->AttributeType == atValue ? "=" + A->Value() : "");
    }
    S += "]";
  }
  if (N->HasChildNodes()) {
    S += "{";
    for (int32_t I = 0; I < N->ChildNodes.Count(); ++I)
      S += (I ? "," : "") + Shape(N->ChildNodes.Get(I));
    S += "}";
  }
  return S;
}

TEST(XmlTree, ReadsTheCaseTable) {
  struct TCase {
    std::string In, Tree, DocumentElement;
  } Cases[] = {
      {"", "", ""},
      {"<a>  </a>", "a", "a"},
      {"<a>x &amp; y<b/>tail</a>", "a(x & y){b,#'tail'}", "a"},
      {"<a k = 'v&lt;1' single n=\"2\"/>", "a[k=v<1 single n=2]", "a"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>", "?xml[version=1.0 encoding=utf-8],r", "r"},
      {"<!doctype html><p>x</p>", "!doctype[html]{p(x)}", ""},
      {"<a><b>x</c>y</a>", "a{b(x),#'y'}", "a"},
      {"<a>&apos;q&apos; &quot;</a>", "a('q' \")", "a"},
      {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "a(\xC3\xA9)", "a"},
      {"<!-- c --><!DOCTYPE d [<!ENTITY e 'f'>]><![CDATA[<x>]]><?pi a?><z/>",
       "!--' c ',DOCTYPE' d [<!ENTITY e 'f'>]',CDATA'<x>',?pi'pi a',z", "z"},
      {"<a>text", "a(text)", ""},
      {"<a/>after", "a,#'after'", "a"},
      // Any blank separates a name from its attributes and the attributes from each other.
      {"<a\tb=\"1\"\r\nc = '2'\n/>", "a[b=1 c=2]", "a"},
      {"<a\n/><b\t></b>", "a,b", "a"},
      // A ">" inside a quoted value belongs to the value.
      {"<a b=\"x>y\" c='p>q'>t</a>", "a(t)[b=x>y c=p>q]", "a"},
      // References are decoded once, in element text, text after a child and values.
      {"<a>&#233;&#xE9;&#65;</a>", "a(\xC3\xA9\xC3\xA9\x41)", "a"},
      {"<a>x<b/>&lt;t&#x263A;</a>", "a(x){b,#'<t\xE2\x98\xBA'}", "a"},
      {"<a v=\"&#38;amp; &#x1F600;\"/>", "a[v=&amp; \xF0\x9F\x98\x80]", "a"},
      {"<a>&amp;lt;</a>", "a(&lt;)", "a"},
      // What names no character stays as written.
      {"<a>&bogus; &#0; &#xD800; &#12x; & ;</a>", "a(&bogus; &#0; &#xD800; &#12x; & ;)", "a"},
      // Blank text of an element that preserves its space is kept.
      {"<w:r><w:t xml:space=\"preserve\"> </w:t><w:t> </w:t></w:r>",
       "w:r{w:t( )[xml:space=preserve],w:t}", "w:r"},
  };
  for (const TCase& C : Cases) {
    TXmlTree T;
    T.SetText(C.In);
    std::string Got;
    for (int32_t I = 0; I < T.ChildNodes().Count(); ++I)
      Got += (I ? "," : "") + Shape(T.ChildNodes().Get(I));
    EXPECT_EQ(Got, C.Tree) << C.In;
    EXPECT_EQ(T.DocumentElement() ? T.DocumentElement()->Name : "", C.DocumentElement) << C.In;
  }
}

TEST(XmlTree, WhitespaceIsKeptOnlyWhenAskedForAndUtf16IsRead) {
  TXmlTree T;
  T.SetPreserveWhitespace(true);
  T.SetText("<a>  </a>");
  EXPECT_EQ(T.DocumentElement()->Text, "  ");
  std::string Utf16 = std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 16);
  TXmlTree U;
  U.SetText(Utf16);
  ASSERT_NE(U.DocumentElement(), nullptr);
  EXPECT_EQ(U.DocumentElement()->Text, "\xC3\xA9");
}

TEST(XmlTree, WritesTheFixedStyleAndTheSameBytesTwice) {
  TXmlTree T;
  TXmlNode* A = T.AddChild("a");
  A->SetAttribute("b", "1");
  A->AddChild("c")->SetText("x<'y'>");
  const std::string Expected =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a b=\"1\">\r\n  "
      "<c>x&lt;&apos;y&apos;&gt;</c>\r\n</a>";
  EXPECT_EQ(T.GetText(), Expected);
  EXPECT_EQ(T.GetText(), Expected);
  // Text, child and text node written back without line breaks between them.
  TXmlTree M;
  M.SetText("<a>x &amp; y<b/>tail</a>");
  EXPECT_EQ(M.GetText(), "<a>x &amp; y<b/>tail</a>");  // no declaration: no mark
  // A document read back from its own text gives the same text again.
  TXmlTree Again;
  Again.SetText(T.GetText());
  EXPECT_EQ(Again.GetText(), Expected);
  EXPECT_EQ(Again.Encoding(), "utf-8");
  EXPECT_THROW(Again.DocumentElement()->FirstChild()->FirstChild(), EListError);
}

TEST(XmlTree, HostileInputEndsCleanly) {
  // Deep nesting: read, written and freed without recursing over the depth.
  const int Depth = 50000;
  std::string Deep;
  for (int I = 0; I < Depth; ++I) Deep += "<d>";
  Deep += "x";
  for (int I = 0; I < Depth; ++I) Deep += "</d>";
  {
    TXmlTree T;
    T.SetText(Deep);
    ASSERT_NE(T.DocumentElement(), nullptr);
    std::string Out = T.GetText();
    EXPECT_GT(Out.size(), size_t(Depth) * 7);
  }
  // Entities that would expand a billion times are kept as written: no expansion.
  std::string Laughs = "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
  for (char C = 'b'; C <= 'j'; ++C)
    Laughs += std::string("<!ENTITY ") + C + " \"" + std::string(10, ' ') + "&" + char(C - 1) +
              ";&" + char(C - 1) + ";\">";
  Laughs += "]><l>&j;&j;&j;</l>";
  auto Start = std::chrono::steady_clock::now();
  TXmlTree L;
  L.SetText(Laughs);
  ASSERT_NE(L.DocumentElement(), nullptr);
  EXPECT_EQ(L.DocumentElement()->Text, "&j;&j;&j;");
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));
  // An unclosed 50 MB attribute value is read once, to the end of the input.
  {
    std::string Huge = "<a b=\"" + std::string(50 << 20, 'v');
    TXmlTree H;
    H.SetText(Huge);
    ASSERT_NE(H.Root->ChildNodes.Count(), 0);
    EXPECT_EQ(H.Root->ChildNodes.Get(0)->GetAttributeValue("b").size(), size_t(50 << 20));
  }
  // 100,000 nested elements.
  {
    std::string Deeper;
    for (int I = 0; I < 100000; ++I) Deeper += "<w:p>";
    TXmlTree T;
    T.SetText(Deeper);
    EXPECT_EQ(T.DocumentElement(), nullptr);  // never closed
    EXPECT_EQ(T.Root->ChildNodes.Count(), 1);
  }
  // Unclosed tags, stray closing tags and a lone "<" give some tree, never a failure.
  for (const char* Bad : {"</x></y><a", "<", "<a b=\"unterminated>", "<<<>>>", "<?", "<!--",
                          "<![CDATA[", "<!DOCTYPE x ["}) {
    TXmlTree B;
    EXPECT_NO_THROW(B.SetText(Bad)) << Bad;
    EXPECT_NO_THROW(B.GetText()) << Bad;
  }
}

}  // namespace
}  // namespace vellumo::kvxml
