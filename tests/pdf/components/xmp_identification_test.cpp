// The PDF/A identification taken out of an XMP packet (what Encrypt does to the packet): the
// packet is read as XML, so only the identification properties go, whatever prefix, scope
// or encoding names them, and the rest of the packet stays byte for byte. A packet that is
// not well formed, whole or cut short anywhere, comes back as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/components/kvXMPDocInfo.h"

using vellumo::kvXMPPDFAPart;
using vellumo::kvXMPWithoutPDFAIdentification;

namespace {

const std::string kId = "http://www.aiim.org/pdfa/ns/id/";

std::string Packet(const std::string& Body, const std::string& Header = "") {
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"" + Header +
         "?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
         Body + "\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Code units of Width bytes (2 for UTF-16, 4 for UTF-32) in the byte order asked for.
std::string Encoded(const std::vector<unsigned>& Units, size_t Width, bool BigEndian) {
  std::string R;
  for (unsigned C : Units)
    for (size_t K = 0; K < Width; ++K) {
      const size_t Shift = 8 * (BigEndian ? Width - 1 - K : K);
      R += static_cast<char>((C >> Shift) & 0xFF);
    }
  return R;
}

// Text (ASCII, with \uXXXX written as the code unit itself through Units) as UTF-16.
std::string Utf16(const std::vector<unsigned>& Units, bool BigEndian) {
  return Encoded(Units, 2, BigEndian);
}

std::vector<unsigned> Units(const std::string& Ascii) {
  return std::vector<unsigned>(Ascii.begin(), Ascii.end());
}

std::string Description(const std::string& Inner, const std::string& Attributes = "") {
  return "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"" + kId + "\"" + Attributes + ">" + Inner +
         "</rdf:Description>";
}

}  // namespace

// What goes and what stays, as whole packets.
TEST(XMPIdentification, OnlyTheIdentificationPropertiesGo) {
  const struct {
    const char* Name;
    std::string Body, Expected;
  } Cases[] = {
      // An inner element binds the prefix to another namespace: its "part" is no claim.
      {"rebound prefix",
       Description("<x:Bag xmlns:x=\"urn:x\"><x:li xmlns:pdfaid=\"urn:other\">"
                   "<pdfaid:part>keep</pdfaid:part></x:li></x:Bag><pdfaid:part>1</pdfaid:part>"),
       Description("<x:Bag xmlns:x=\"urn:x\"><x:li xmlns:pdfaid=\"urn:other\">"
                   "<pdfaid:part>keep</pdfaid:part></x:li></x:Bag>")},
      // The default namespace of the description, undeclared again further in.
      {"default namespace",
       "<rdf:Description rdf:about=\"\" xmlns=\"" + kId +
           "\"><part>2</part><x xmlns=\"\"><part>keep</part></x><conformance>B</conformance>"
           "</rdf:Description>",
       "<rdf:Description rdf:about=\"\" xmlns=\"" + kId +
           "\"><x xmlns=\"\"><part>keep</part></x></rdf:Description>"},
      // A property inside another goes with it, once.
      {"nested", Description("<pdfaid:part><pdfaid:rev>1</pdfaid:rev></pdfaid:part>"),
       Description("")},
      // Markup inside a comment or a CDATA section is text, not a property.
      {"comment and cdata",
       Description("<!-- <pdfaid:part>1</pdfaid:part> --><pdfaid:amd><![CDATA[</rdf:Description>"
                   "]]></pdfaid:amd>"),
       Description("<!-- <pdfaid:part>1</pdfaid:part> -->")},
      // A namespace name given with references, in single quotes, blanks around "=".
      {"references",
       "<rdf:Description rdf:about=\"\" xmlns:a = 'http&#x3a;&#47;/www.aiim.org&#x2F;pdfa/ns/"
       "id&#47;' a:part = '1'\ta:conformance=\"A\"/>",
       "<rdf:Description rdf:about=\"\" xmlns:a = 'http&#x3a;&#47;/www.aiim.org&#x2F;pdfa/ns/"
       "id&#47;'/>"},
      // A reference that resolves to nothing the reader knows leaves the name as written.
      {"unknown reference",
       "<rdf:Description xmlns:a=\"http:&slash;&slash;www.aiim.org/pdfa/ns/id/\" a:part=\"1\"/>",
       "<rdf:Description xmlns:a=\"http:&slash;&slash;www.aiim.org/pdfa/ns/id/\" a:part=\"1\"/>"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(kvXMPWithoutPDFAIdentification(Packet(C.Body)), Packet(C.Expected));
  }
}

// The part a packet claims, read as the remover reads the packet: any prefix or scope, an
// element or an attribute, in every encoding; none for another namespace, a value that is
// no number or a packet that is not well formed.
TEST(XMPIdentification, ThePartClaimedIsRead) {
  const std::string Claim1 = Packet(Description("<pdfaid:part> 1 </pdfaid:part>"));
  const struct {
    const char* Name;
    std::string Packet;
    int Part;
  } Cases[] = {
      {"element", Claim1, 1},
      {"attribute", Packet(Description("", " pdfaid:part=\"2\" pdfaid:conformance=\"B\"")), 2},
      {"default namespace",
       Packet("<rdf:Description xmlns=\"" + kId + "\"><part>3</part></rdf:Description>"), 3},
      {"utf-16", "\xFF\xFE" + Utf16(Units(Claim1), false), 1},
      {"utf-32", Encoded({0xFEFF}, 4, true) + Encoded(Units(Claim1), 4, true), 1},
      {"no claim", Packet(Description("<pdfaid:conformance>B</pdfaid:conformance>")), 0},
      {"other namespace",
       Packet("<rdf:Description xmlns:pdfaid=\"urn:other\"><pdfaid:part>1</pdfaid:part>"
              "</rdf:Description>"),
       0},
      {"no number", Packet(Description("<pdfaid:part>one</pdfaid:part>")), 0},
      {"not well formed", Packet(Description("<pdfaid:part>1</pdfaid:part><!-- open")), 0},
      {"cut short", Claim1.substr(0, Claim1.size() / 2), 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(kvXMPPDFAPart(C.Packet), C.Part);
  }
}

// A UTF-16 or UTF-32 packet is cut in its own width and byte order, keeping its
// byte-order mark, a character outside the basic plane, a lone surrogate (UTF-16) or a
// value past the last character (UTF-32) in its text, and the bytes of a unit cut short at
// its end; the header's byte count counts the packet as written.
TEST(XMPIdentification, Utf16AndUtf32PacketsKeepTheirEncodingAndByteCount) {
  const struct {
    size_t Width;
    std::vector<unsigned> Odd;  // the odd characters of the title, as code units
    std::string Cut;            // the bytes of a unit cut short
  } Encodings[] = {
      // A character outside the basic plane, and a lone high surrogate.
      {2, {0xD83D, 0xDE00, 0x20, 0xD800}, "X"},
      {4, {0x1F600, 0x20, 0x110000}, "XY"},
  };
  for (const auto& E : Encodings) {
    auto Make = [&E](const std::string& Count, bool Claimed, bool Bom) {
      std::vector<unsigned> U;
      if (Bom) U.push_back(0xFEFF);
      const std::string Text = Packet(
          "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"" + kId + "\"" +
              (Claimed ? " pdfaid:part=\"2\"" : "") +
              "><dc:title xmlns:dc=\"urn:dc\">@</dc:title>" +
              (Claimed ? "<pdfaid:conformance>B</pdfaid:conformance>" : "") + "</rdf:Description>",
          " bytes='" + Count + "'");
      const size_t At = Text.find('@');
      for (unsigned C : Units(Text.substr(0, At))) U.push_back(C);
      for (unsigned C : E.Odd) U.push_back(C);
      for (unsigned C : Units(Text.substr(At + 1))) U.push_back(C);
      // Padding past the end of the packet's text.
      for (unsigned C : Units("\n\n")) U.push_back(C);
      return U;
    };
    for (bool BigEndian : {true, false})
      for (bool Bom : {true, false}) {
        SCOPED_TRACE(std::to_string(E.Width) + (BigEndian ? " big" : " little") +
                     (Bom ? ", mark" : ""));
        auto Write = [&](const std::vector<unsigned>& U) {
          return Encoded(U, E.Width, BigEndian) + E.Cut;
        };
        const std::string In = Write(Make("9999", true, Bom));
        const std::string Out = kvXMPWithoutPDFAIdentification(In);
        // The packet without the claim, its byte count that of the written packet.
        std::string Want;
        for (const std::string Count : {"0", "00", "000", "0000"}) {
          const std::string Candidate = Write(Make(Count, false, Bom));
          Want = Write(Make(std::to_string(Candidate.size()), false, Bom));
          if (Want.size() == Candidate.size()) break;
        }
        ASSERT_EQ(Out.size(), Want.size());
        EXPECT_EQ(Out, Want);
        // No trace of the claim is left.
        EXPECT_EQ(Out.find(Encoded(Units("pdfaid:"), E.Width, BigEndian)), std::string::npos);
      }
  }
}

// Not well formed, or cut short anywhere: the packet comes back as it was, never half cut.
// Only a cut that leaves a whole document behind is read, and then it loses its claim. A
// nesting far deeper than any packet's is read without recursion.
TEST(XMPIdentification, BrokenPacketsComeBackAsTheyWere) {
  for (const std::string& Broken :
       {Packet("<rdf:Description><pdfaid:part xmlns:pdfaid=\"" + kId + "\">1</rdf:Description>"),
        Packet(Description("<pdfaid:part>1</pdfaid:part>", " a=\"1")),
        Packet(Description("<pdfaid:part>1</pdfaid:part>", " a=1")),
        Packet(Description("<pdfaid:part>1</pdfaid:part><!-- open")),
        Packet(Description("<pdfaid:part>1</pdfaid:part>")) + "</x:xmpmeta>"}) {
    SCOPED_TRACE(Broken);
    EXPECT_EQ(kvXMPWithoutPDFAIdentification(Broken), Broken);
  }
  const std::string Whole = Packet("<rdf:Description rdf:about=\"\"><part xmlns=\"" + kId +
                                   "\">1</part>" + "</rdf:Description>");
  const std::string Without = Packet("<rdf:Description rdf:about=\"\"></rdf:Description>");
  const size_t Gone = Whole.size() - Without.size();
  // UTF-8; UTF-16 little-endian without a mark; UTF-32 in both byte orders with its mark.
  const struct {
    size_t Width;
    bool BigEndian, Bom;
  } Encodings[] = {{1, false, false}, {2, false, false}, {4, true, true}, {4, false, true}};
  for (const auto& E : Encodings) {
    SCOPED_TRACE(E.Width);
    const size_t W = E.Width;
    auto Encode = [&](const std::string& Ascii) {
      return W == 1 ? Ascii : Encoded(Units(Ascii), W, E.BigEndian);
    };
    const std::string Mark = E.Bom ? Encoded({0xFEFF}, W, E.BigEndian) : std::string();
    const std::string P = Mark + Encode(Whole);
    // Where the root element ends.
    const size_t Complete = P.size() - W * std::string("\n<?xpacket end=\"w\"?>").size();
    for (size_t N = 0; N <= P.size(); ++N) {
      SCOPED_TRACE(N);
      const std::string Cut = P.substr(0, N);
      const std::string Out = kvXMPWithoutPDFAIdentification(Cut);
      const bool Read = Out != Cut;
      if (N < Complete) {
        ASSERT_FALSE(Read);
      }
      if (N == Complete || N == P.size()) {
        ASSERT_TRUE(Read);
      }
      if (!Read) continue;
      const size_t Body = N - Mark.size();
      const std::string Rest = Without.substr(0, Body / W - Gone);
      // The bytes of a unit cut short stay after the cut text.
      ASSERT_EQ(Out, Mark + Encode(Rest) + Cut.substr(N - Body % W));
    }
  }
  const int Depth = 200000;
  std::string Deep;
  for (int I = 0; I < Depth; ++I) Deep += "<rdf:Bag>";
  const std::string Claim = "<part xmlns=\"" + kId + "\">1</part>";
  std::string Closing;
  for (int I = 0; I < Depth; ++I) Closing += "</rdf:Bag>";
  EXPECT_EQ(kvXMPWithoutPDFAIdentification(Packet(Deep + Claim + Closing)), Packet(Deep + Closing));
}
