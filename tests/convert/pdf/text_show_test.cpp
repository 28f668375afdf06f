// Text shown to the framework's devices: the NewTJ flag a run-grouping device reads, CID
// font hexadecimal strings taken four digits to a code on a device that takes raw codes, and
// the codes and widths of CID fonts over predefined (poppler-data) and embedded CMaps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/pdf/content/kvmPDContent.h"
#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "pdf/text/PDFont.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
namespace fs = std::filesystem;

namespace {

std::string StreamObj(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

// An embedded CMap of one-byte codes: single entries and a range.
const char* const kEmbeddedCMap =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "/CMapName /Test-OneByte def /CMapType 1 def\n"
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "2 begincidchar <41> 10 <42> 11 endcidchar\n"
    "1 begincidrange <20> <3F> 200 endcidrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end";

// One page whose content is Content, with the fonts
//   F1 Helvetica (widths 600 and 700 for A and B),
//   F2 CID font over the embedded one-byte CMap (CIDs 10 and 11 are 500 and 600 wide),
//   F3 CID font over Identity-H (CID 0x4142 is 250 wide, others 1000),
//   F4 embedded CID font over the predefined 90ms-RKSJ-H (CID 264, 'A', is 500 wide, CID
//      1125 is 900).
std::string MakePdf(const std::string& Content) {
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << "
      "/Font << /F1 5 0 R /F2 6 0 R /F3 9 0 R /F4 11 0 R >> >> >>",
      StreamObj("", Content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 "
      "/Widths [600 700] >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /TestOne /Encoding 7 0 R /DescendantFonts [8 0 "
      "R] >>",
      StreamObj("/Type /CMap /CMapName /Test-OneByte /CIDSystemInfo << /Registry (Adobe) "
                "/Ordering (Identity) /Supplement 0 >>",
                kEmbeddedCMap),
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TestOne /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /W [10 [500 600]] /DW 1000 >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /TestIdentity /Encoding /Identity-H "
      "/DescendantFonts [10 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TestIdentity /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /W [16706 [250]] /DW 1000 >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /TestJapan /Encoding /90ms-RKSJ-H "
      "/DescendantFonts [12 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TestJapan /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Japan1) /Supplement 2 >> /W [264 [500] 1125 [900]] /DW 1000 "
      "/FontDescriptor 13 0 R >>",
      // An embedded program (never drawn here), so that the font measures by CID.
      "<< /Type /FontDescriptor /FontName /TestJapan /Flags 4 /FontBBox [0 0 1000 1000] "
      "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 /FontFile3 14 0 R >>",
      StreamObj("/Subtype /CIDFontType0C", "not a program"),
  };
  return testsupport::BuildPdf(O);
}

// Logs each glyph as "code/advance" with "+" when it opens a run (NewTJ set), clearing the
// flag as a run-grouping device does; strings as "[" and "]".
class TRunDevice : public kvpdf::TkvPDExportDevice {
 public:
  TRunDevice(bool Decode, bool HexInFours) {
    SetFontFactory(kvTextFontFactory);
    FUseDrawChar = true;
    FCIDToGIDNeeded = Decode;
    SetHexCIDCodesInFours(HexInFours);
  }
  std::string Log;
  void BeginString(TkvPDState*, const std::string&) override { Log += "["; }
  void EndString(TkvPDState*) override { Log += "]"; }
  void DrawChar(TkvPDState*, double, double, double Dx, double, int32_t Code,
                const std::string&) override {
    char B[48];
    std::snprintf(B, sizeof B, "%s%d/%g ", GetNewTJ() ? "+" : "", Code, Dx);
    Log += B;
    SetNewTJ(false);
  }
};

std::string Show(const std::string& Content, bool Decode, bool HexInFours) {
  const std::string Pdf = MakePdf(Content);
  kvpdf::TkvPDFDocumentHandler H;
  H.LoadDocument(new TMemoryStream(std::vector<uint8_t>(Pdf.begin(), Pdf.end())), true);
  TRunDevice Dev(Decode, HexInFours);
  EXPECT_TRUE(H.DisplayPage(1, &Dev, 72, 72, 0, true, false, false, false));
  return Dev.Log;
}

struct TCase {
  const char* Content;
  const char* Raw;      // raw codes, hexadecimal strings of CID fonts in fours
  const char* Kit;      // raw codes split by the font's code space
  const char* Decoded;  // codes decoded by the font (CIDs of these fonts)
};

TEST(FrameworkTextShow, CodesRunsAndWidthsByFontKind) {
  if (!fs::exists("/usr/share/poppler/cMap/Adobe-Japan1/90ms-RKSJ-H"))
    GTEST_SKIP() << "poppler-data missing";
  const TCase Cases[] = {
      // Simple fonts take hexadecimal digits in pairs on every device.
      {"BT /F1 10 Tf <4142> Tj ET", "[+65/6 66/7 ]", "[+65/6 66/7 ]", "[+65/6 66/7 ]"},
      // Tj opens a run; TJ and ' continue it; the next Tj opens another.
      {"BT /F1 10 Tf (A) Tj [(B) -1000 (A)] TJ 12 TL (B) ' (A) Tj ET",
       "[+65/6 ][66/7 ][65/6 ][66/7 ][+65/6 ]", "[+65/6 ][66/7 ][65/6 ][66/7 ][+65/6 ]",
       "[+65/6 ][66/7 ][65/6 ][66/7 ][+65/6 ]"},
      // A one-byte embedded CMap: the four digits make one code, measured by its first byte;
      // the kit's way splits them by the code space; decoded, the cidchar entries give CIDs
      // 10 and 11 and the range 200 + (0x21 - 0x20).
      {"BT /F2 10 Tf <4142> Tj ET", "[+16706/5 ]", "[+65/5 66/6 ]", "[+10/5 11/6 ]"},
      {"BT /F2 10 Tf (!) Tj ET", "[+33/10 ]", "[+33/10 ]", "[+201/10 ]"},
      // Identity-H: a short last group is padded with leading zeros and is a code of its own.
      {"BT /F3 10 Tf <41424> Tj ET", "[+16706/2.5 ][4/10 ]", "[+16706/2.5 64/10 ]",
       "[+16706/2.5 64/10 ]"},
      // Literal strings of a CID font keep the font's code space on every device.
      {"BT /F3 10 Tf (AB) Tj ET", "[+16706/2.5 ]", "[+16706/2.5 ]", "[+16706/2.5 ]"},
      // 90ms-RKSJ-H mixes one- and two-byte codes: 'A' is CID 264, 0x889F CID 1125.
      {"BT /F4 10 Tf (A\x88\x9f) Tj ET", "[+65/5 34975/9 ]", "[+65/5 34975/9 ]",
       "[+264/5 1125/9 ]"},
      {"BT /F4 10 Tf <889f> Tj ET", "[+34975/9 ]", "[+34975/9 ]", "[+1125/9 ]"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Content);
    EXPECT_EQ(Show(C.Content, false, true), C.Raw);
    EXPECT_EQ(Show(C.Content, false, false), C.Kit);
    EXPECT_EQ(Show(C.Content, true, true), C.Decoded);
  }
}

}  // namespace
