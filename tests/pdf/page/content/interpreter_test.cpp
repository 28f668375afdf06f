// The interpreter's device calls for content snippets, and hostile content.
#include <gtest/gtest.h>

#include <string>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/content/PDContentStream.h"
#include "pdf/page/content/PDContents.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"
#include "tests/pdf/page/content/RecordingDevice.h"

namespace vellumo {
namespace {

namespace ts = testsupport;
using testsupport::TRecordingDevice;

std::string StreamObj(const std::string& Data) {
  return "<< /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// A one-page document whose page has Contents (object 4, or an array of the
// streams given) and the resources below.
std::unique_ptr<TkvPDDocument> MakeDoc(const std::vector<std::string>& Parts) {
  std::vector<std::string> Objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""};
  std::string Contents;
  for (size_t I = 0; I < Parts.size(); ++I) {
    Objs.push_back(StreamObj(Parts[I]));
    Contents += std::to_string(Objs.size()) + " 0 R ";
  }
  const int Base = static_cast<int>(Objs.size());
  // Resources: font F1 (/Widths), GS1 (CA/ca, soft mask form), Im1 image, Fm1 form, Sh1,
  // Type 3 font F3 (one glyph procedure, for code 65).
  Objs.push_back(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /Widths [250 "
      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 600 700] >>");
  Objs.push_back(StreamObj("0 0 m 1 1 l S"));
  Objs.back().insert(2, " /Type /XObject /Subtype /Form /BBox [0 0 10 10]");
  Objs.push_back(
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length 2 >>\nstream\nAB\nendstream");
  Objs.push_back("<< /CA 0.5 /ca 0.25 /SMask << /S /Luminosity /G " + std::to_string(Base + 2) +
                 " 0 R >> >>");
  Objs.push_back(
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << "
      "/FunctionType 2 /Domain [0 1] /N 1 >> >>");
  Objs.push_back(
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 "
      "500 500] /FirstChar 65 /Widths [500] /Encoding << /Differences [65 /a] >> "
      "/CharProcs << /a " +
      std::to_string(Base + 7) + " 0 R >> /Resources << >> >>");
  Objs.push_back(StreamObj("500 0 d0 0 0 m 100 0 l S"));
  Objs[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
            (Parts.size() == 1 ? std::to_string(Base) + " 0 R" : "[" + Contents + "]") +
            " /Resources << /Font << /F1 " + std::to_string(Base + 1) + " 0 R /F3 " +
            std::to_string(Base + 6) + " 0 R >> /XObject << /Fm1 " + std::to_string(Base + 2) +
            " 0 R /Im1 " + std::to_string(Base + 3) + " 0 R >> /ExtGState << /GS1 " +
            std::to_string(Base + 4) + " 0 R >> /Shading << /Sh1 " + std::to_string(Base + 5) +
            " 0 R >> >> >>";
  const std::string Pdf = testsupport::BuildPdf(Objs);
  auto* M = new TMemoryStream(std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  auto Doc = std::make_unique<TkvPDDocument>();
  Doc->LoadDocument(M, false, true);
  return Doc;
}

// The calls the content made: between the page's UpdateAll and its closing RestoreState.
std::string RunContent(const std::vector<std::string>& Parts, bool UseDrawChar = true,
                       bool Type3 = false, TkvPDFontFactory Fonts = kvTextFontFactory) {
  auto Doc = MakeDoc(Parts);
  TRecordingDevice Dev(UseDrawChar, Type3);
  Dev.SetFontFactory(Fonts);
  EXPECT_TRUE(kvDisplayPage(*Doc, 1, &Dev, 72, 72));
  return Dev.ContentCalls();
}

struct TSnippet {
  const char* Content;
  const char* Calls;
};

TEST(InterpreterTest, SnippetsGiveTheDeviceCallsInOrder) {
  const TSnippet Cases[] = {
      {"q 1 0 0 1 50 50 7 cm Q", "SaveState,UpdateCTM 1 0 0 1 50 50,EndExGState,RestoreState"},
      {"Q", "EndExGState,RestoreState"},
      {"/GS1 gs",
       "EndExGState,UpdateStrokeOpacity 0.5,UpdateFillOpacity 0.25,DrawFormXObject Tag smask,"
       "UpdateExGStateforGroup"},
      {"/Nope gs", "EndExGState"},
      {"10 20 m 30 40 l 5 S", "Stroke m 10 20 l 30 40"},
      {"0 0 100 0.2 re f", "Fill m 0 0 l 100 0 l 100 1 l 0 1 l 0 0 h"},
      {"0 0 100 -0.2 re W n", "Clip m 0 0 l 100 0 l 100 -0.2 l 0 -0.2 l 0 0 h"},
      {"10 10 m 20 20 l W* f", "Fill m 10 10 l 20 20,EvenOddClip m 10 10 l 20 20"},
      {"W n 1 1 m 2 2 l S", "Stroke m 1 1 l 2 2,Clip m 1 1 l 2 2"},
      {"0 0 m 1 2 3 4 5 6 c 7 8 9 10 v 11 12 13 14 y h B*",
       "EvenOddFill m 0 0 c 1 2 c 3 4 l 5 6 c 5 6 c 7 8 l 9 10 c 11 12 c 13 14 l 13 14 l 0 0 h,"
       "Stroke m 0 0 c 1 2 c 3 4 l 5 6 c 5 6 c 7 8 l 9 10 c 11 12 c 13 14 l 13 14 l 0 0 h"},
      {"S 5 5 l f", ""},  // no current point: nothing
      {"0.5 0 0 rg 1 G 0 0 0 1 k",
       "UpdateFillColorSpace 2,UpdateFillColor 32768 0 0,UpdateStrokeColorSpace 0,"
       "UpdateStrokeColor 65536 65536 65536,UpdateFillColorSpace 4,UpdateFillColor 8998 7969 8224"},
      {"/DeviceCMYK cs /Unknown cs 1 0 0 0 sc /DeviceRGB CS 0 1 0 SC 1 SC",
       "UpdateFillColorSpace 4,UpdateFillColor 8998 7969 8224,UpdateFillColor 0 44459 61426,"
       "UpdateStrokeColorSpace 2,UpdateStrokeColor 0 0 0,UpdateStrokeColor 0 65536 0"},
      {"1.5 J 2 j 3 w 4 M 5 i [3 2] 4 d",
       "UpdateLineJoin 2,UpdateLineWidth 3,UpdateMiterLimit 4,UpdateFlatness 5,"
       "UpdateLineDash [3 2] 4"},
      {"BT /F1 10 Tf (AB) Tj ET",
       "UpdateTextMatrix,UpdateTextPos 0 0,UpdateFont 10,BeginStringOp,BeginString AB,"
       "DrawChar 0 0 6 0 65 A,DrawChar 6 0 7 0 66 B,EndString,EndStringOp,EndTextObject"},
      {"BT /F1 10 Tf 200 Tz 1 Tc 2 Tw ( A) Tj ET",
       "UpdateTextMatrix,UpdateTextPos 0 0,UpdateHorizScaling 2,UpdateCharSpace 1,"
       "UpdateWordSpace 2,UpdateFont 10,BeginStringOp,BeginString  A,DrawChar 0 0 11 0 32 space,"
       "DrawChar 11 0 14 0 65 A,EndString,EndStringOp,EndTextObject"},
      {"BT /F1 10 Tf 50 Tz [(A) -500 (B)] TJ ET",
       "UpdateTextMatrix,UpdateTextPos 0 0,UpdateHorizScaling 0.5,UpdateFont 10,BeginStringOp,"
       "SaveState,BeginString A,DrawChar 0 0 3 0 65 A,EndString,UpdateTextShift -500 5.5,"
       "BeginString B,DrawChar 5.5 0 3.5 0 66 B,EndString,EndExGState,RestoreState,EndStringOp,"
       "EndTextObject"},
      {"BT /F1 10 Tf <41 4> Tj ET",
       "UpdateTextMatrix,UpdateTextPos 0 0,UpdateFont 10,BeginStringOp,BeginString A@,"
       "DrawChar 0 0 6 0 65 A,DrawChar 6 0 0 0 64 at,EndString,EndStringOp,EndTextObject"},
      {"BT 10 700 Td 2 0 Td 14 TL T* 0 -14 TD 3 Ts 1 Tr ET",
       "UpdateTextMatrix,UpdateTextPos 0 0,UpdateTextPos 10 700,UpdateTextPos 12 700,"
       "UpdateTextPos 12 686,UpdateTextPos 12 672,UpdateRise 3,UpdateRender 1,EndTextObject"},
      {"BT /F1 10 Tf 12 TL (A) ' 1 2 (B) \" ET",
       "UpdateTextMatrix,UpdateTextPos 0 0,UpdateFont 10,UpdateTextPos 0 -12,BeginStringOp,"
       "BeginString A,DrawChar 0 -12 6 0 65 A,EndString,EndStringOp,UpdateWordSpace 1,"
       "UpdateCharSpace 2,UpdateTextPos 0 -24,BeginStringOp,BeginString B,DrawChar 0 -24 9 0 66 B,"
       "EndString,EndStringOp,EndTextObject"},
      {"(A) Tj BT (A) Tj ET", "UpdateTextMatrix,UpdateTextPos 0 0,EndTextObject"},
      {"/Im1 Do /Fm1 Do /Missing Do", "DrawImage 2x1,DrawFormXObject Fm1"},
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI 1 w",
       "DrawImage 2x2 inline,UpdateLineWidth 1"},
      // Unfiltered samples are taken by their size, so data that holds "EI" is no end.
      {"BI /W 4 /H 1 /BPC 8 /CS /G ID EI E EI 3 w", "DrawImage 4x1 inline,UpdateLineWidth 3"},
      {"BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 01020304> EI 2 w",
       "DrawImage 2x2 inline,UpdateLineWidth 2"},
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID", ""},  // no data, no EI
      {"/Sh1 sh /Nope sh",
       "ProcessShadingPattern found,DoPathShade,ProcessShadingPattern nil,DoPathShade"},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 "
       "33 34 35 36 37 38 39 40 cm",
       "UpdateCTM 1 2 3 4 5 6"},
      {"1 Re 2 w foo 3 w ] >> 4 w", "UpdateLineWidth 2,UpdateLineWidth 3,UpdateLineWidth 4"},
      {"/Pattern cs /P1 scn 0.1 scn", "UpdateFillColorSpace 10"},
  };
  for (const auto& C : Cases) EXPECT_EQ(RunContent({C.Content}), C.Calls) << C.Content;
}

TEST(InterpreterTest, ContentsArrayReadsAsOneStream) {
  // The first part ends inside an operator's operands; the parts are joined
  // with a space, so the line is still stroked.
  EXPECT_EQ(RunContent({"10 10 m 20", "20 l S"}), "Stroke m 10 10 l 20 20");
  // A part cut inside a number gives two numbers, never a crash: l takes its
  // first two operands.
  EXPECT_EQ(RunContent({"0 0 m 1", "5 7 l S"}), "Stroke m 0 0 l 1 5");
}

TEST(InterpreterTest, AddStreamPutsAStreamIntoContents) {
  // Page 1's contents (object 4) "1 w", and a second stream object (5) "2 w"
  // that is not used yet: AddStream puts 5 first, in a new array, and the
  // saved file reads that way.
  ts::TTempDir Dir;
  for (const bool AtFirst : {true, false}) {
    auto Doc = MakeDoc({"1 w", "2 w"});
    TkvPDPage* Page = Doc->GetPage(1);
    // Make object 4 the page's only content stream first.
    Page->GetDict()->SetKeyValue("Contents", std::make_unique<TkvPDIndirectRef>(4, 0));
    TkvPDContents C(Page->GetParentDoc(), Page, Page->GetDict()->LookUp("Contents"));
    TkvPDContentStream Extra(Page->GetParentDoc(), Page, Doc->GetBaseDoc()->GetObject(5));
    C.AddStream(Doc->GetBaseDoc(), Page->GetDict(), &Extra, AtFirst, -1);
    EXPECT_EQ(C.GetStreamCount(), 2);
    ASSERT_TRUE(C.GetStream(1));
    TkvPDSaveFlags Flags;
    Flags.Full = true;
    const std::string Out = Dir / "added.pdf";
    Doc->SaveDocument(Out, Flags);
    EXPECT_TRUE(ts::RunQuiet(ts::Tool("qpdf") + " --check " + ts::Quote(Out)));
    TkvPDDocument Saved;
    Saved.LoadDocument(Out);
    TRecordingDevice Dev;
    kvDisplayPage(Saved, 1, &Dev, 72, 72);
    const std::string Calls = Dev.Joined();
    const size_t One = Calls.find("UpdateLineWidth 1,"), Two = Calls.find("UpdateLineWidth 2,");
    ASSERT_NE(One, std::string::npos);
    ASSERT_NE(Two, std::string::npos);
    EXPECT_EQ(Two < One, AtFirst);
  }
}

TEST(InterpreterTest, WholeStringsWithoutDrawChar) {
  EXPECT_EQ(RunContent({"BT /F1 10 Tf 5 6 Td (Hi) Tj ET"}, false),
            "UpdateTextMatrix,UpdateTextPos 0 0,UpdateTextPos 5 6,UpdateFont 10,BeginStringOp,"
            "RawTextOut 5 6 Hi,EndStringOp,EndTextObject");
}

TEST(InterpreterTest, Type3GlyphsRunInGlyphSpaceOrAdvanceInTextSpace) {
  // Run through the device: each glyph's procedure under text matrix, its
  // position, font matrix and size; B has no procedure and draws nothing.
  const std::string Glyph =
      ",UpdateCTM 0.001 0 0 0.001 0 0,UpdateCTM 10 0 0 10 0 0,"
      "Stroke m 0 0 l 100 0,EndExGState,RestoreState";
  EXPECT_EQ(RunContent({"BT /F3 10 Tf (AAB) Tj ET"}, true, true),
            "UpdateTextMatrix,UpdateTextPos 0 0,UpdateFont 10,BeginStringOp,BeginString AAB,"
            "SaveState,UpdateCTM 1 0 0 1 0 0,UpdateCTM 1 0 0 1 0 0" +
                Glyph + ",SaveState,UpdateCTM 1 0 0 1 0 0,UpdateCTM 1 0 0 1 5 0" + Glyph +
                ",EndString,EndStringOp,EndTextObject");
  // Glyph by glyph: the 500-unit width through the font matrix is 5 at size 10.
  EXPECT_EQ(RunContent({"BT /F3 10 Tf (AB) Tj ET"}),
            "UpdateTextMatrix,UpdateTextPos 0 0,UpdateFont 10,BeginStringOp,BeginString AB,"
            "DrawChar 0 0 5 0 97 a,DrawChar 5 0 0 0 66 B,EndString,EndStringOp,EndTextObject");
}

// The device names the fonts its text is shown with: without a factory the interpreter's
// built-in font gives the stated widths but neither the encoding's codes nor glyph names
// (compare the Type 3 test above), whatever else the program links.
TEST(InterpreterTest, TheDeviceChoosesTheFontFactory) {
  EXPECT_EQ(RunContent({"BT /F3 10 Tf (AB) Tj ET"}, true, false, nullptr),
            "UpdateTextMatrix,UpdateTextPos 0 0,UpdateFont 10,BeginStringOp,BeginString AB,"
            "DrawChar 0 0 5 0 65,DrawChar 5 0 0 0 66,EndString,EndStringOp,EndTextObject");
}

TEST(InterpreterTest, HostileContentEndsCleanlyAndBoundedly) {
  std::string Deep, Ops;
  for (int I = 0; I < 5000; ++I) Deep += "q ";
  for (int I = 0; I < 20000; ++I) Ops += "1 2 3 4 5 6 7 8 9 ";
  const std::vector<std::string> Hostile = {
      Deep + "0 0 m 1 1 l S",
      Ops + "S",
      "BI /W 100000 /H 100000 /BPC 8 /CS /RGB ID \x01\x02 EI",
      "BI /W 2 /H 2 /F /Fl ID garbage",
      "[ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ << << << ( unterminated",
      "BT /F1 1e308 Tf 1e308 Tz (AAAA) Tj 1e308 1e308 1e308 1e308 1e308 1e308 cm ET",
  };
  for (const auto& H : Hostile) RunContent({H});
  // Balanced output for the deep q: every SaveState the device saw is restored.
  auto Calls = RunContent({Deep});
  size_t Saves = 0, Restores = 0;
  for (size_t P = 0; (P = Calls.find("SaveState", P)) != std::string::npos; ++P) ++Saves;
  for (size_t P = 0; (P = Calls.find("RestoreState", P)) != std::string::npos; ++P) ++Restores;
  EXPECT_EQ(Saves, 256u);     // q beyond the cap is ignored
  EXPECT_EQ(Restores, 256u);  // the run unwinds what it left open
}

}  // namespace
}  // namespace vellumo
