// Content snippets shown through the framework's handler to a recording device: operand
// counts and kinds, ignored operators, paths and clips, content split across streams, text
// positioning by TJ and Tz, Type 3 glyphs inside a form, vertical writing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/pdf/content/kvmPDContent.h"
#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "pdf/page/content/PDContents.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"
#include "tests/pdf/page/content/RecordingDevice.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace std::string_literals;

namespace {

std::string StreamObj(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

// One page whose /Contents are the streams Parts (an array when there are several), with
//   F1 Helvetica (A 600, B 700 wide), F3 a Type 3 font whose glyph A strokes a line,
//   FV a CID font written vertically (Identity-V, every glyph advancing 1000 units down),
//   Fm1 a form that shows "A" in F3.
std::string MakePdf(const std::vector<std::string>& Parts) {
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",  // the page, below
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 "
      "/Widths [600 700] >>",
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 500 500] "
      "/FirstChar 65 /LastChar 65 /Widths [500] /Encoding << /Differences [65 /a] >> "
      "/CharProcs << /a 6 0 R >> /Resources << >> >>",
      StreamObj("", "500 0 d0 0 0 m 100 0 l S"),
      StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F3 5 "
                "0 R >> >>",
                "BT /F3 10 Tf (A) Tj ET"),
      "<< /Type /Font /Subtype /Type0 /BaseFont /Vert /Encoding /Identity-V /DescendantFonts "
      "[9 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Vert /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>",
  };
  std::string Contents;
  for (const std::string& P : Parts) {
    O.push_back(StreamObj("", P));
    Contents += std::to_string(O.size()) + " 0 R ";
  }
  O[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" + Contents +
         "] /Resources << /Font << /F1 4 0 R /F3 5 0 R /FV 8 0 R >> /XObject << /Fm1 7 0 R >> "
         ">> >>";
  return testsupport::BuildPdf(O);
}

// The recording device, running the forms it is given as a drawing device does.
class TFormRecorder : public testsupport::TRecordingDevice {
 public:
  using TRecordingDevice::TRecordingDevice;
  void DrawFormXObject(TkvPDState* S, TkvPDForm* F) override {
    TRecordingDevice::DrawFormXObject(S, F);
    kvRunFormXObject(this, S, F, F->GetParentDoc());
  }
};

// The calls the content made: between the page's UpdateAll and its closing RestoreState.
std::string Show(const std::vector<std::string>& Parts, bool Type3 = false) {
  const std::string Pdf = MakePdf(Parts);
  kvpdf::TkvPDFDocumentHandler H;
  H.LoadDocument(new TMemoryStream(std::vector<uint8_t>(Pdf.begin(), Pdf.end())), true);
  TFormRecorder Dev(true, Type3);
  EXPECT_TRUE(H.DisplayPage(1, &Dev, 72, 72, 0, true, false, false, false));
  return Dev.ContentCalls();
}

TEST(FrameworkContent, SnippetsGiveTheDeviceCalls) {
  struct TCase {
    std::vector<std::string> Parts;
    std::string Calls;
  } const Cases[] = {
      // Operands of the wrong kind or too few: the operator is skipped, the rest goes on.
      {{"(x) w 2 w 1 2 m 5 l 3 w"}, "UpdateLineWidth 2,UpdateLineWidth 3"},
      // sc with five operands in DeviceRGB and an unknown operator are ignored.
      {{"/DeviceRGB cs 1 0 0 0 1 sc foo 0 1 0 sc"},
       "UpdateFillColorSpace 2,UpdateFillColor 0 0 0,UpdateFillColor 0 65536 0"},
      // The current path survives Q.
      {{"0 0 m 10 10 l q Q S"}, "SaveState,EndExGState,RestoreState,Stroke m 0 0 l 10 10"},
      // W n: the clip is made from the path n ends, after the painting.
      {{"0 0 5 5 re W n 1 1 m 2 2 l S"}, "Clip m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h,Stroke m 1 1 l 2 2"},
      // A content split across streams between an operator's operands.
      {{"10 10 m 20", "20 l S"}, "Stroke m 10 10 l 20 20"},
      // TJ -250 at 12 points moves by 3.0.
      {{"BT /F1 12 Tf [(A) -250 (B)] TJ ET"},
       "UpdateTextMatrix,UpdateTextPos 0 0,UpdateFont 12,BeginStringOp,SaveState,BeginString "
       "A,DrawChar 0 0 7.2 0 65 A,EndString,UpdateTextShift -250 10.2,BeginString B,DrawChar "
       "10.2 0 8.4 0 66 B,EndString,EndExGState,RestoreState,EndStringOp,EndTextObject"},
      // Tz 50 halves the advances.
      {{"BT /F1 10 Tf 50 Tz (AB) Tj ET"},
       "UpdateTextMatrix,UpdateTextPos 0 0,UpdateHorizScaling 0.5,UpdateFont 10,BeginStringOp,"
       "BeginString AB,DrawChar 0 0 3 0 65 A,DrawChar 3 0 3.5 0 66 B,EndString,EndStringOp,"
       "EndTextObject"},
      // Vertical writing: two-byte codes, each advancing one em down.
      {{"BT /FV 10 Tf <00410042> Tj ET"},
       "UpdateTextMatrix,UpdateTextPos 0 0,UpdateFont 10,BeginStringOp,BeginString \x00"
       "A\x00"
       "B,DrawChar 0 0 0 -10 65,DrawChar 0 -10 0 -10 66,EndString,EndStringOp,EndTextObject"s},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Parts[0]);
    EXPECT_EQ(Show(C.Parts), C.Calls);
  }
}

TEST(FrameworkContent, Type3GlyphsInsideAFormRunTheirProcedures) {
  // The form's text in the Type 3 font runs the glyph's procedure (its stroke, in glyph space
  // scaled by the font matrix and the size) when the device asks for Type 3 glyphs, and is a
  // character of 5 units otherwise.
  const std::string Run3 = Show({"/Fm1 Do"}, true);
  EXPECT_NE(Run3.find("DrawFormXObject Fm1"), std::string::npos) << Run3;
  EXPECT_NE(Run3.find("UpdateCTM 0.001 0 0 0.001 0 0,UpdateCTM 10 0 0 10 0 0,Stroke m 0 0 l 100 0"),
            std::string::npos)
      << Run3;
  const std::string Plain = Show({"/Fm1 Do"}, false);
  EXPECT_NE(Plain.find("DrawChar 0 0 5 0 97 a"), std::string::npos) << Plain;
  EXPECT_EQ(Plain.find("Stroke"), std::string::npos) << Plain;
}

}  // namespace
