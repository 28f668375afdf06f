// PDF/A output (sRGB output intent, XMP metadata, colour space) and embedded files of the
// PDF writer, judged by qpdf, xmllint and pdfdetach.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "export/ExportTestSupport.h"
#include "support/PageRender.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

// Writes small PDFs through WritePdf and checks them from two sides: the raw bytes it returns,
// searched for names, and the file on disk, read by outside tools. An object number that
// NumberAfter finds behind a key is handed to StreamData, which has qpdf decode that stream, so
// the colour profile and the metadata are compared as content. NumberAfter gives -1 for an absent
// key and 0 where no number follows, so callers assert a value above 0 first. Files to attach are
// put on disk before any PDF is written.
int NumberAfter(const std::string& F, const std::string& Key) {
  size_t P = F.find(Key);
  return P == std::string::npos ? -1 : std::atoi(F.c_str() + P + Key.size());
}

std::string StreamData(const std::string& File, int Obj) {
  return Shell(Tool("qpdf") + " --show-object=" + std::to_string(Obj) + " --filtered-stream-data " +
               Quote(File));
}

// The guideline ID ends in "comfort", and the PDF/A-3 case expects that level in the metadata as
// COMFORT. Change the two together.
const char* const kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\" "
    "xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
    "12\">\n"
    "<rsm:SpecifiedExchangedDocumentContext>\n"
    "<ram:TestIndicator/>\n"
    "<ram:GuidelineSpecifiedDocumentContextParameter>\n"
    "<ram:ID>urn:ferd:CrossIndustryDocument:invoice:1p0:comfort</ram:ID>\n"
    "</ram:GuidelineSpecifiedDocumentContextParameter>\n"
    "</rsm:SpecifiedExchangedDocumentContext>\n"
    "</rsm:CrossIndustryDocument>\n";

TEST(PdfA, LevelsCarryOutputIntentProfileAndWellFormedMetadata) {
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
  std::string Dir = ProcessTempPath("invoice");
  Shell("mkdir -p " + Quote(Dir));
  WriteFileBytes(Dir + "/ZUGFeRD-invoice.xml",
                 std::vector<uint8_t>(kInvoice, kInvoice + std::strlen(kInvoice)));
  auto ProfileBytes =
      ReadFileBytes(std::string(VELLUMO_FIXTURES_DIR) + "/../../export/resources/sRGB.icc");
  const std::string Profile(ProfileBytes.begin(), ProfileBytes.end());
  // An unread or empty profile stops the test here, since it would otherwise compare equal to an
  // empty stream further down.
  ASSERT_GT(Profile.size(), 1000u);
  struct TCase {
    TkvPDFVersion Version;
    int Part;
  } Cases[] = {{PDFA_VER1B, 1}, {PDFA_VER2B, 2}, {PDFA_VER3B, 3}};
  // One drawing serves the plain file and all three levels, so a difference in rendering can only
  // come from the level. It runs once per file, and each run attaches the invoice again.
  const auto Draw = [&](TkvPDFEngine& E) {
    E.Brush.SetColor(clRed);
    E.Rectangle(20, 20, 120, 80, true);
    // Transparency: a half-transparent shape and a picture with alpha.
    E.LineArtSettings.Opacity = 50;
    E.Rectangle(150, 20, 200, 80, true);
    E.LineArtSettings.Opacity = 100;
    TBitmap Alpha(8, 8, pf32bit);
    for (int Y = 0; Y < 8; ++Y)
      for (int X = 0; X < 8; ++X) {
        uint8_t* P = Alpha.ScanLine(Y) + X * 4;
        // Black with alpha rising by column, from 0 at X = 0 to 224 at X = 7, so no column is
        // fully opaque. Zero colour bytes mean the same whether or not colour is premultiplied by
        // alpha.
        P[0] = P[1] = P[2] = 0;
        P[3] = uint8_t(X * 32);
      }
    E.DrawImage(TkvRect{220, 20, 260, 60}, TkvGraphic::FromBitmap(Alpha));
    E.TextOut(20, 120, u"Archived");
    E.AttachFile(Dir + "/ZUGFeRD-invoice.xml", "ZUGFeRD-invoice.xml", "The invoice");
  };
  // The same page as a plain PDF: the archive levels must show it alike, but for the
  // transparency PDF/A-1 cannot hold (the half-transparent shape and the picture's alpha,
  // about 4 % of the page).
  const std::string Plain = ProcessTempPath("pdfa-plain");
  // Has to be written before the loop, since every level is compared with this file.
  WritePdf(Plain, Draw);
  for (const TCase& C : Cases) {
    SCOPED_TRACE("part " + std::to_string(C.Part));
    std::string Path = ProcessTempPath("pdfa" + std::to_string(C.Part));
    std::vector<std::string> Messages;
    // The last argument sets up the engine for this level. Messages is new in each round, so a
    // message counts only for the level that raised it.
    std::string F = WritePdf(Path, Draw, 400, 300, [&](TkvPDFEngine& E) {
      E.PDFVersion = C.Version;
      E.DocInfo.Author = u"Smith & Sons <Ltd>";
      E.DocInfo.Title = u"Rechnung \u00FC\u4E2D";
      E.DocInfo.Creator = u"Tests";
      E.Encryption.Enabled = true;  // PDF/A forbids it: left out, and said so
      E.OnErrorMessage = [&](const std::string& M) { Messages.push_back(M); };
    });
    const std::string File = Path + ".pdf";
    EXPECT_EQ(F.substr(0, 8), "%PDF-1.7");
    EXPECT_TRUE(QpdfCheck(File));
    testsupport::TRenderCheck Check;
    Check.Dpi = 48;
    // PDF/A-1 gets the wider tolerance for its lost transparency: the shape covers 50 x 60 and the
    // picture 40 x 40 pixels, together 4600 of 120000, or 3.8 %, which stays under 0.06.
    ExpectRendersLike(File, Plain + ".pdf", C.Part == 1 ? 0.06 : 0.002, Check);
    for (const char* Forbidden : {"/Encrypt", "/JavaScript", "/JS", "/CreationDate", "/Producer"})
      EXPECT_EQ(F.find(Forbidden), std::string::npos) << Forbidden;
    EXPECT_FALSE(Messages.empty());
    // PDF/A-1 has no transparency; the later levels keep it.
    EXPECT_EQ(F.find("/SMask") == std::string::npos, C.Part == 1);
    EXPECT_EQ(F.find("/ca ") == std::string::npos, C.Part == 1);
    // The output intent's profile is the shipped sRGB profile; /CS0 paints with it.
    int Profile1 = NumberAfter(F, "/DestOutputProfile ");
    ASSERT_GT(Profile1, 0);
    EXPECT_EQ(StreamData(File, Profile1), Profile);
    EXPECT_NE(F.find("/S/GTS_PDFA1"), std::string::npos);
    // The colour space must name the very object the output intent uses, so the profile is shared:
    // for object 12 the text sought is "[/ICCBased 12 0 R]".
    EXPECT_NE(F.find("[/ICCBased " + std::to_string(Profile1) + " 0 R]"), std::string::npos);
    // Painting operators sit inside content streams, so they are sought in the uncompressed form
    // and not in F.
    std::string Content = Uncompressed(File);
    EXPECT_NE(Content.find("/CS0 cs 1.0000 0.0000 0.0000 scn"), std::string::npos);
    // The metadata: well formed, UTF-8, escaped, naming the part and the conformance.
    int Meta = NumberAfter(F, "/Metadata ");
    ASSERT_GT(Meta, 0);
    std::string Xmp = StreamData(File, Meta);
    WriteFileBytes(Path + ".xmp", std::vector<uint8_t>(Xmp.begin(), Xmp.end()));
    int Status = 0;
    // Error output is folded into the captured text, so a failure shows what xmllint objected to.
    std::string Lint =
        Capture(Tool("xmllint") + " --noout " + Quote(Path + ".xmp") + " 2>&1", &Status);
    EXPECT_EQ(Status, 0) << Lint;
    EXPECT_NE(Xmp.find("<pdfaid:part>" + std::to_string(C.Part) + "</pdfaid:part>"),
              std::string::npos);
    EXPECT_NE(Xmp.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_NE(Xmp.find("<rdf:li>Smith &amp; Sons &lt;Ltd&gt;</rdf:li>"), std::string::npos);
    EXPECT_NE(Xmp.find("Rechnung \u00FC\u4E2D"), std::string::npos);
    EXPECT_EQ(Xmp.find("+05:30"), std::string::npos);
    // Only PDF/A-3 embeds the invoice, with its description in the metadata.
    std::string List = Shell(Tool("pdfdetach") + " -list " + Quote(File));
    if (C.Part == 3) {
      EXPECT_NE(List.find("1 embedded files"), std::string::npos) << List;
      EXPECT_NE(List.find("ZUGFeRD-invoice.xml"), std::string::npos) << List;
      EXPECT_NE(F.find("/AFRelationship/Alternative"), std::string::npos);
      EXPECT_NE(F.find("/AF ["), std::string::npos);
      EXPECT_NE(Xmp.find("zf:ConformanceLevel=\"COMFORT\""), std::string::npos) << Xmp;
      std::string Out = Path + "-invoice.xml";
      // Number 1 is the only entry, as the list above has shown. The saved copy is then compared
      // byte for byte with the attached file.
      Shell(Tool("pdfdetach") + " -save 1 -o " + Quote(Out) + " " + Quote(File));
      EXPECT_EQ(ReadFileBytes(Out), ReadFileBytes(Dir + "/ZUGFeRD-invoice.xml"));
    } else {
      EXPECT_EQ(F.find("/EmbeddedFiles"), std::string::npos);
      EXPECT_EQ(Xmp.find("zf:"), std::string::npos);
    }
  }
}

// Properties of schemas PDF/A does not predefine (the invoice's, custom items') are described
// in the packet's extension schema block, each schema once with every property it uses.
TEST(PdfA, ExtensionSchemasDescribeTheInvoiceAndCustomProperties) {
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
  std::string Dir = ProcessTempPath("invoice-ext");
  Shell("mkdir -p " + Quote(Dir));
  WriteFileBytes(Dir + "/ZUGFeRD-invoice.xml",
                 std::vector<uint8_t>(kInvoice, kInvoice + std::strlen(kInvoice)));
  struct TCase {
    TkvPDFVersion Version;
    bool Invoice;
    bool Custom;
    std::vector<std::string> Described;  // prefix:property pairs the block must describe
  } Cases[] = {
      {PDFA_VER3B,
       true,
       false,
       {"zf:DocumentFileName", "zf:DocumentType", "zf:Version", "zf:ConformanceLevel"}},
      {PDFA_VER3B, true, true, {"zf:Version", "dc:source", "xmpRights:Marked", "xmpRights:Owner"}},
      {PDFA_VER2B, false, true, {"dc:source", "xmpRights:Marked", "xmpRights:Owner"}},
      {PDFA_VER1B, false, false, {}},
  };
  // Numbers the cases. The trace reads N before the path increments it, so the trace and the file
  // name carry the same number.
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(N);
    std::string Path = ProcessTempPath("pdfa-ext" + std::to_string(N++));
    std::string F = WritePdf(
        Path,
        [&](TkvPDFEngine& E) {
          if (C.Invoice) E.AttachFile(Dir + "/ZUGFeRD-invoice.xml", "ZUGFeRD-invoice.xml");
          // "Marked" is added twice on purpose: a property used by two items must still be
          // described only once, which the insert check below enforces.
          if (C.Custom)
            for (auto [Schema, Name] :
                 {std::tuple{schDublinCore, "source"}, std::tuple{schRightsManagement, "Marked"},
                  std::tuple{schRightsManagement, "Owner"},
                  std::tuple{schRightsManagement, "Marked"}}) {
              auto I = std::make_unique<TkvPDFCustomDocInfo>();
              I->Schema = Schema;
              I->Name = Name;
              I->Value = "x";
              E.AddCustomDocInfo(std::move(I));
            }
        },
        400, 300, [&](TkvPDFEngine& E) { E.PDFVersion = C.Version; });
    // With exactly one match, the number NumberAfter takes from the first one is sure to be the
    // document's metadata object.
    EXPECT_EQ(CountOf(F, "/Metadata "), 1);
    int Meta = NumberAfter(F, "/Metadata ");
    ASSERT_GT(Meta, 0);
    std::string Xmp = StreamData(Path + ".pdf", Meta);
    WriteFileBytes(Path + ".xmp", std::vector<uint8_t>(Xmp.begin(), Xmp.end()));
    int Status = 0;
    std::string Lint =
        Capture(Tool("xmllint") + " --noout " + Quote(Path + ".xmp") + " 2>&1", &Status);
    EXPECT_EQ(Status, 0) << Lint;
    // Each schema's block: its prefix, then its property names up to the next schema.
    std::set<std::string> Described;
    const std::string PrefixTag = "<pdfaSchema:prefix>", NameTag = "<pdfaProperty:name>";
    for (size_t P = Xmp.find(PrefixTag); P != std::string::npos;) {
      size_t Start = P + PrefixTag.size();
      // The value runs to the next '<', so "<pdfaSchema:prefix>zf</pdfaSchema:prefix>" yields
      // "zf".
      std::string Prefix = Xmp.substr(Start, Xmp.find('<', Start) - Start);
      // For the last schema this is npos, which is larger than any position found, so the inner
      // loop then runs to the end of the packet and the outer loop stops.
      size_t Next = Xmp.find(PrefixTag, Start);
      for (size_t Q = Xmp.find(NameTag, Start); Q != std::string::npos && Q < Next;
           Q = Xmp.find(NameTag, Q + 1)) {
        size_t NS = Q + NameTag.size();
        std::string Name = Xmp.substr(NS, Xmp.find('<', NS) - NS);
        // insert reports false for a pair already in the set, so a property described twice under
        // one prefix fails here, even if the schema itself is repeated.
        EXPECT_TRUE(Described.insert(Prefix + ":" + Name).second) << Name;
      }
      P = Next;
    }
    // Only the listed pairs are required; further ones may be present, as in the second case,
    // which names just one of the four invoice properties.
    for (const std::string& D : C.Described) EXPECT_EQ(Described.count(D), 1u) << D;
    if (C.Described.empty()) { EXPECT_EQ(Xmp.find("pdfaExtension"), std::string::npos); }
    if (C.Invoice) { EXPECT_NE(Xmp.find("zf:DocumentType=\"INVOICE\""), std::string::npos); }
  }
}

// No setup callback is passed, so the version stays as WritePdf leaves it. The names are sought
// without a trailing space, so they count whatever follows them.
TEST(PdfA, PlainVersionsHaveNoMetadataOrOutputIntent) {
  std::string F =
      WritePdf(ProcessTempPath("plain"), [](TkvPDFEngine& E) { E.TextOut(5, 5, u"x"); });
  EXPECT_EQ(F.find("/Metadata"), std::string::npos);
  EXPECT_EQ(F.find("/OutputIntents"), std::string::npos);
  EXPECT_EQ(F.find("/CS0"), std::string::npos);
}

TEST(Attachments, EmbeddedFilesKeepTheirBytesAndMissingOnesAreLeftOut) {
  std::string Dir = ProcessTempPath("attach");
  Shell("mkdir -p " + Quote(Dir));
  std::vector<uint8_t> Binary(70000);
  // I * 7 alone would repeat every 256 bytes; adding I >> 8 shifts each block by one, so byte 0 is
  // 0 and byte 256 is 1. A lost or swapped block therefore shows.
  for (size_t I = 0; I < Binary.size(); ++I) Binary[I] = uint8_t(I * 7 + (I >> 8));
  WriteFileBytes(Dir + "/data.bin", Binary);
  // Parentheses delimit strings in PDF syntax and the space matters to the shell, so this name
  // tests escaping on both sides.
  WriteFileBytes(Dir + "/Notes (v2).txt", std::vector<uint8_t>{'h', 'i', '\n'});
  // The plain pass must come first, because the encrypted one is rendered against the file it
  // leaves behind.
  for (bool Encrypt : {false, true}) {
    SCOPED_TRACE(Encrypt ? "encrypted" : "plain");
    std::string Path = ProcessTempPath(Encrypt ? "att-enc" : "att");
    std::string F = WritePdf(
        Path,
        [&](TkvPDFEngine& E) {
          E.AttachFile(Dir + "/data.bin", "data.bin", "Binary data");
          // The path may be a directory, with or without a closing slash, which the name
          // completes. Leaving out the description still attaches the file, unlike the empty one
          // below.
          E.AttachFile(Dir + "/", "Notes (v2).txt");
          E.AttachFile(Dir, "missing.txt");
          E.AttachFile(Dir, "data.bin", "");  // an empty description attaches nothing
          E.TextOut(5, 5, u"x");
        },
        200, 200,
        [&](TkvPDFEngine& E) {
          E.Encryption.Enabled = Encrypt;
          E.Encryption.UserPassword = "pw";
        });
    const std::string File = Path + ".pdf";
    // QpdfCheck is given no password here, so its result counts only for the plain file.
    EXPECT_TRUE(QpdfCheck(File) || Encrypt);
    std::string Pw = Encrypt ? " -upw pw " : " ";
    std::string List = Shell(Tool("pdfdetach") + Pw + "-list " + Quote(File));
    EXPECT_NE(List.find("2 embedded files"), std::string::npos) << List;
    EXPECT_NE(List.find("data.bin"), std::string::npos) << List;
    EXPECT_NE(List.find("Notes (v2).txt"), std::string::npos) << List;
    EXPECT_EQ(List.find("missing"), std::string::npos) << List;
    // An attachment left out must not leave a reference to object 0. The leading space keeps a
    // valid "10 0 R" from matching.
    EXPECT_EQ(F.find(" 0 0 R"), std::string::npos);
    Shell("mkdir -p " + Quote(Path + "-out"));
    // pdfdetach saves all files into the current directory, hence the cd; File must therefore be a
    // path that also holds from there.
    Shell("cd " + Quote(Path + "-out") + " && " + Tool("pdfdetach") + Pw + "-saveall " +
          Quote(File));
    EXPECT_EQ(ReadFileBytes(Path + "-out/data.bin"), Binary);
    EXPECT_EQ(ReadFileBytes(Path + "-out/Notes (v2).txt"), (std::vector<uint8_t>{'h', 'i', '\n'}));
    if (Encrypt) {
      // The description is readable text in a plain file, so finding it here would mean strings
      // had escaped encryption.
      EXPECT_EQ(F.find("Binary data"), std::string::npos);
      testsupport::TRenderCheck Check;
      Check.Password = "pw";
      Check.Dpi = 48;
      ExpectRendersLike(File, ProcessTempPath("att") + ".pdf", 0.001, Check);
    }
  }
}

}  // namespace
}  // namespace vellumo::kvexport
