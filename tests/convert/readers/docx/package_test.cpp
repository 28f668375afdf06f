// The package and its relationships: targets resolved by the packaging rules, Ids resolved
// against the part that holds them, missing parts and bad packages.
#include <gtest/gtest.h>

#include <array>

#include "convert/readers/docx/kvDOCXPackage.h"
#include "platform/rtl/SharedBytesStream.h"
#include "platform/rtl/SysUtils.h"
#include "platform/zip/ZipBuilder.h"

namespace vellumo::kvconv {
namespace {

using testzip::BuildZip;

// Builds the XML of one relationships part; each entry is Id, Type and Target in that order. The
// values go in unescaped, so an entry must hold no quote, ampersand or angle bracket.
std::string Rels(const std::vector<std::array<std::string, 3>>& L) {
  std::string S =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& R : L) {
    S += "<Relationship Id=\"" + R[0] + "\" Type=\"" + R[1] + "\" Target=\"" + R[2] + "\"";
    if (R[2].rfind("http", 0) == 0) S += " TargetMode=\"External\"";
    S += "/>";
  }
  return S + "</Relationships>";
}

const std::string Image = docxrel::Base + "/officeDocument/2006/relationships/image";

// Builds a package whose parts each hold different text, so the bytes read back tell which part
// was reached. The document and the header both use rIdImg and rIdUp for different targets, which
// shows up an Id looked up in the wrong part. rIdMiss names a part that is deliberately left out
// of the zip.
std::string TestPackage() {
  return BuildZip({
      {"_rels/.rels", Rels({{"rId1", docxrel::OfficeDocument, "word/document.xml"},
                            {"", docxrel::Styles, "nothing.xml"},
                            {"rId2", docxrel::CoreProperties, "/docProps/core.xml"}})},
      {"word/_rels/document.xml.rels",
       Rels(
           {{"rIdS", docxrel::Styles, "styles.xml"},
            {"rIdImg", Image, "media/image1.png"},
            {"rIdAbs", Image, "/word/media/abs.png"},
            {"rIdUp", Image, "../customXml/item1.xml"},
            {"rIdDots", Image, "./media/../media/image1.png"},
            {"rIdSpace", Image, "media/my%20pic.png"},
            {"rIdMiss", Image, "media/missing.png"},
            {"rIdExt", Image, "http://example.com/a.png"},
            {"rIdH", docxrel::Base + "/officeDocument/2006/relationships/header", "header1.xml"}})},
      {"word/_rels/header1.xml.rels",
       Rels({{"rIdImg", Image, "media/header.png"}, {"rIdUp", Image, "../../../escape.png"}})},
      {"word/document.xml", "<w:document/>"},
      {"word/styles.xml", "STYLES"},
      {"word/header1.xml", "<w:hdr/>"},
      {"word/media/image1.png", "DOCPIC"},
      {"word/media/header.png", "HDRPIC"},
      {"word/media/abs.png", "ABSPIC"},
      {"word/media/my pic.png", "SPACEPIC"},
      {"customXml/item1.xml", "CUSTOM"},
      {"escape.png", "ROOTPIC"},
      {"docProps/core.xml", "CORE"},
  });
}

// Brackets keep two results apart: "null" is no stream at all, "[]" is a stream without bytes.
std::string Text(const std::unique_ptr<TMemoryStream>& S) {
  return S ? "[" + S->DataString() + "]" : "null";
}
std::string Text(const std::unique_ptr<TStream>& S) {
  if (!S) return "null";
  // Resource streams are handed out standing at their end, as the sharing checks below show;
  // without the rewind the rest would read as empty.
  S->SetPosition(0);
  return "[" + ReadStreamRest(*S) + "]";
}

// A relative target starts from the folder of its source, and an empty source stands for the
// package root. For "./a/./b/../c.png" from "word/x.xml", the single dots drop out and ".." takes
// back "b", which leaves "word/a/c.png".
TEST(DocxPackage, ResolvesTargetsByThePackagingRules) {
  struct TCase {
    const char *Source, *Target, *Expected;
  } Cases[] = {
      {"word/document.xml", "media/a.png", "word/media/a.png"},
      {"word/document.xml", "/word/media/a.png", "word/media/a.png"},
      {"word/header1.xml", "../media/a.png", "media/a.png"},
      {"word/sub/x.xml", "../../a.png", "a.png"},
      {"word/x.xml", "../../../a.png", "a.png"},  // never above the root
      {"word/x.xml", "./a/./b/../c.png", "word/a/c.png"},
      {"word/x.xml", "my%20pic.png", "word/my pic.png"},
      {"word/x.xml", "a.xml#frag", "word/a.xml"},
      {"", "word/document.xml", "word/document.xml"},
      {"", "/word/document.xml", "word/document.xml"},
      {"document.xml", "media/a.png", "media/a.png"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(ResolvePartTarget(C.Source, C.Target), C.Expected) << C.Source << " + " << C.Target;
  // The relationships part sits in a "_rels" folder beside its source, with ".rels" added to the
  // source's name; an empty source therefore gives "_rels/.rels".
  EXPECT_EQ(RelationshipPartName("word/document.xml"), "word/_rels/document.xml.rels");
  EXPECT_EQ(RelationshipPartName("document.xml"), "_rels/document.xml.rels");
  EXPECT_EQ(RelationshipPartName(""), "_rels/.rels");
}

TEST(DocxPackage, ResolvesIdsAgainstTheirOwnPart) {
  TMemoryStream M;
  M.WriteString(TestPackage());
  TkvDOCXPackage P(M, tfOpened);
  ASSERT_TRUE(P.DocLoaded());
  // The relationship with an empty Id is not in the list.
  EXPECT_EQ(P.Package().Relations().size(), 2u);
  EXPECT_EQ(Text(P.GetMainDocumentStream()), "[<w:document/>]");
  EXPECT_EQ(Text(P.GetStyleStream()), "[STYLES]");
  // The document has no numbering relationship, so the result is null and not an empty stream.
  EXPECT_EQ(Text(P.GetNumberingStream()), "null");
  EXPECT_EQ(Text(P.GetCorePropStream()), "[CORE]");
  std::unique_ptr<TkvDocXPackagePart> Header = P.GetPackagePart("rIdH");
  ASSERT_NE(Header, nullptr);
  // The stored "header1.xml" has become a full name within the package; the header's own targets
  // are resolved from that folder.
  EXPECT_EQ(Header->Part().URI, "word/header1.xml");
  EXPECT_EQ(P.GetPackagePart(""), nullptr);
  EXPECT_EQ(P.GetPackagePart("rIdNone"), nullptr);
  // An Id that exists but leads to no bytes, because the part is missing or the target external,
  // gives "[]"; an unknown or empty Id gives "null". The header asking for rIdAbs gets "null"
  // because only the document has that Id: there is no falling back to the document's list.
  struct TCase {
    bool FromHeader;
    const char* Id;
    const char* Expected;
  } Cases[] = {
      {false, "rIdImg", "[DOCPIC]"},     {true, "rIdImg", "[HDRPIC]"},
      {false, "rIdAbs", "[ABSPIC]"},     {false, "rIdUp", "[CUSTOM]"},
      {true, "rIdUp", "[ROOTPIC]"},      {false, "rIdDots", "[DOCPIC]"},
      {false, "rIdSpace", "[SPACEPIC]"}, {false, "rIdMiss", "[]"},
      {false, "rIdExt", "[]"},           {false, "", "null"},
      {false, "rIdNone", "null"},        {true, "rIdAbs", "null"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(Text(P.GetResourceStream(C.Id, C.FromHeader ? Header.get() : nullptr)), C.Expected)
        << (C.FromHeader ? "header " : "document ") << C.Id;
  // Two relationships to one picture: its bytes are held once, each stream reads them from
  // its own position, and none can change them.
  {
    std::unique_ptr<TStream> One = P.GetResourceStream("rIdImg"), Two = P.GetResourceStream("rIdDots");
    auto* A = dynamic_cast<TSharedBytesStream*>(One.get());
    auto* B = dynamic_cast<TSharedBytesStream*>(Two.get());
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    // Equal addresses, not just equal contents, prove that the picture is held once.
    EXPECT_EQ(A->Bytes().get(), B->Bytes().get());
    EXPECT_EQ(Two->GetPosition(), Two->GetSize());
    // From position 1 of "DOCPIC" the next three bytes are "OCP"; the other stream must stay at
    // its end meanwhile.
    One->SetPosition(1);
    char Got[4] = {};
    EXPECT_EQ(One->Read(Got, 3), 3);
    EXPECT_EQ(std::string(Got, 3), "OCP");
    EXPECT_EQ(Two->GetPosition(), Two->GetSize());
    EXPECT_THROW(One->Write("x", 1), EStreamError);
    EXPECT_THROW(One->SetSize(1), EStreamError);
    EXPECT_EQ(Text(Two), "[DOCPIC]");
    // The header's own picture of the same Id has its own bytes.
    std::unique_ptr<TStream> Other = P.GetResourceStream("rIdImg", Header.get());
    auto* C = dynamic_cast<TSharedBytesStream*>(Other.get());
    ASSERT_NE(C, nullptr);
    EXPECT_NE(C->Bytes().get(), A->Bytes().get());
  }
  // Parts of one name share their relationships, read once.
  auto A = P.Package().GetPart("/word/header1.xml");
  auto B = P.Package().GetPart("word/header1.xml");
  EXPECT_EQ(&A->Relations(), &B->Relations());
  EXPECT_EQ(A->GetRelationship("rIdImg")->TargetURI, "word/media/header.png");
  // Asking for a part that does not exist still returns a part object, whose stream is empty.
  EXPECT_EQ(Text(P.Package().GetPart("no/such.xml")->GetStream()), "[]");
}

// Type T1 stands on both "a" and "c", and the later one wins. After "b" goes, the rest must read
// a, c, d; filling the gap with the last entry would give a, d, c.
TEST(DocxPackage, LookupsTakeTheLastMatchAndDeleteKeepsOrder) {
  TMemoryStream M;
  M.WriteString(BuildZip({{"_rels/.rels", Rels({{"a", "T1", "x.xml"},
                                                {"b", "T2", "y.xml"},
                                                {"c", "T1", "z.xml"},
                                                {"d", "T3", "w.xml"}})}}));
  TkvZipPackage P(M, tfOpened);
  EXPECT_EQ(P.GetPackageRelationshipsByType("T1")->Id, "c");
  EXPECT_EQ(P.GetRelationship("b")->TargetURI, "y.xml");
  P.DeleteRelationship("b");
  ASSERT_EQ(P.Relations().size(), 3u);
  EXPECT_EQ(P.Relations()[0].Id, "a");
  EXPECT_EQ(P.Relations()[1].Id, "c");
  EXPECT_EQ(P.Relations()[2].Id, "d");
  EXPECT_FALSE(P.RelationshipExists("b"));
  // No main document relationship: the package opens without one.
  TMemoryStream N;
  // The only relationship has type T1, so nothing marks a main document; the getters then return
  // null instead of raising.
  N.WriteString(BuildZip({{"_rels/.rels", Rels({{"a", "T1", "x.xml"}})}}));
  TkvDOCXPackage D(N, tfOpened);
  EXPECT_FALSE(D.DocLoaded());
  EXPECT_EQ(D.GetMainDocumentStream(), nullptr);
  EXPECT_EQ(D.GetStyleStream(), nullptr);
}

// The first two inputs are no zip at all, the others are zips without a usable package
// relationship. The constructor itself must raise.
TEST(DocxPackage, BadPackagesRaiseAClearError) {
  const std::vector<std::string> Bad = {
      "",
      "{\\rtf1 not a zip}",
      BuildZip({{"word/document.xml", "<w:document/>"}}),              // no package relationships
      BuildZip({{"_rels/.rels", ""}}),                                 // empty
      BuildZip({{"_rels/.rels", "not xml at all"}}),                   // no element
      BuildZip({{"_rels/.rels", "<Relationships></Relationships>"}}),  // no relationship
  };
  for (const std::string& B : Bad) {
    TMemoryStream M;
    M.WriteString(B);
    try {
      TkvDOCXPackage P(M, tfOpened);
      // Reached only when the constructor did not raise. An exception of another type is not
      // caught here and fails the test too.
      ADD_FAILURE() << "opened a bad package of " << B.size() << " bytes";
    } catch (const ExInvalidPackage& E) {
      // The result is 0 only when the message begins with the prefix, so the text after it is left
      // open.
      EXPECT_EQ(std::string(E.what()).rfind("Invalid package: ", 0), 0u) << E.what();
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv
