// Word 97 files built here with framed paragraphs (the frame modifiers: anchors, position,
// width, wrap): read into the model's frame properties, as a DOCX w:framePr gives them, and
// placed on the page through Word to PDF where LibreOffice places them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/word_file.h"
#include "convert/readers/doc_parsed.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;
using namespace testsupport;
using namespace wordfile;

std::string Sprm16(uint16_t Sprm, uint32_t Operand) { return U16(Sprm) + U16(Operand & 0xFFFF); }
std::string Sprm8(uint16_t Sprm, uint8_t Operand) { return U16(Sprm) + std::string(1, char(Operand)); }

// sprmPPc with a vertical code (0 margin, 1 page, 2 text) and a horizontal one (0 column,
// 1 margin, 2 page).
std::string Pc(int Vert, int Horz) { return Sprm8(0x261B, uint8_t(Vert << 4 | Horz << 6)); }
std::string XAbs(int16_t V) { return Sprm16(0x8418, uint16_t(V)); }
std::string YAbs(int16_t V) { return Sprm16(0x8419, uint16_t(V)); }
std::string Width(uint16_t V) { return Sprm16(0x841A, V); }
std::string Wrap(uint8_t V) { return Sprm8(0x2423, V); }

// Three paragraphs: "Before", the framed one with Sprms, then a long one.
TWordFile Framed(const std::string& Sprms) {
  TWordFile F;
  std::string Body;
  for (int I = 1; I < 120; ++I)
    Body += (I > 1 ? " word" : "word") + std::string(I < 10 ? "0" : "") + std::to_string(I);
  const std::string A = "Before the frame.\r",
                    B = "FRAMED text in a frame that runs over a few lines of its own here\r";
  F.Main = A + B + Body + "\r";
  F.Paragraphs = {{uint32_t(A.size()), 0, ""},
                  {uint32_t(A.size() + B.size()), 0, Sprms},
                  {uint32_t(F.Main.size()), 0, ""}};
  F.Styles = Sheet({});
  F.Section = true;
  F.SectionSprms = LetterPage(1440);
  return F;
}

// The frame of the second paragraph of the file as the reader builds it (null: none).
std::unique_ptr<TkvParagraphFrame> FrameOf(const TWordFile& F) {
  docparse::TDocParsed Doc(F.File());
  std::vector<TkvDocItem*> Items = Doc.MainItems();
  std::unique_ptr<TkvParagraphFrame> R;
  int N = 0;
  for (TkvDocItem* I : Items)
    if (auto* P = dynamic_cast<TkvParagraph*>(I); P && N++ == 1 && P->ParagraphProperties &&
                                                   P->ParagraphProperties->Frame)
      R = std::make_unique<TkvParagraphFrame>(*P->ParagraphProperties->Frame);
  for (TkvDocItem* I : Items) delete I;
  return R;
}

TEST(DocFrames, FrameModifiersGiveTheFramePropertiesOfTheModel) {
  using F = TkvParagraphFrame;
  struct TCase {
    const char* Label;
    std::string Sprms;
    bool Framed;
    F::TAnchor H, V;
    F::TXAlign XAlign;
    int32_t X;
    F::TYAlign YAlign;
    int32_t Y, Width;
    F::TWrap Wrap;
  };
  const TCase Cases[] = {
      {"page, right, two inches down, two wide, around",
       Pc(1, 1) + XAbs(-8) + YAbs(2880) + Width(2880) + Wrap(2), true, F::faMargin, F::faPage,
       F::fxRight, 0, F::fyNone, 192, 192, F::fwAround},
      {"text, centred, at the paragraph", Pc(2, 0) + XAbs(-4) + Width(1440), true, F::faText,
       F::faText, F::fxCenter, 0, F::fyNone, 0, 96, F::fwAuto},
      {"page across, a position, bottom of the margins, not beside",
       Pc(0, 2) + XAbs(720) + YAbs(-12) + Wrap(1), true, F::faPage, F::faMargin, F::fxNone, 48,
       F::fyBottom, 0, 0, F::fwNotBeside},
      {"codes 3 keep the anchors", Pc(3, 3) + XAbs(-16) + YAbs(-20), true, F::faText,
       F::faMargin, F::fxOutside, 0, F::fyOutside, 0, 0, F::fwAuto},
      {"a wrap alone places nothing", Wrap(2), false, F::faText, F::faText, F::fxNone, 0,
       F::fyNone, 0, 0, F::fwAuto},
      {"an unknown wrap is auto", Pc(2, 1) + Wrap(9), true, F::faMargin, F::faText, F::fxNone, 0,
       F::fyNone, 0, 0, F::fwAuto},
      {"a short operand is no modifier", Pc(2, 1) + U16(0x8418) + "\x05", true, F::faMargin,
       F::faText, F::fxNone, 0, F::fyNone, 0, 0, F::fwAuto},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Label);
    const auto Fr = FrameOf(Framed(K.Sprms));
    ASSERT_EQ(Fr != nullptr, K.Framed);
    if (!Fr) continue;
    EXPECT_EQ(Fr->HAnchor, K.H);
    EXPECT_EQ(Fr->VAnchor, K.V);
    EXPECT_EQ(Fr->XAlign, K.XAlign);
    EXPECT_EQ(Fr->X, K.X);
    EXPECT_EQ(Fr->YAlign, K.YAlign);
    EXPECT_EQ(Fr->Y, K.Y);
    EXPECT_EQ(Fr->Width, K.Width);
    EXPECT_EQ(Fr->Wrap, K.Wrap);
    EXPECT_FALSE(Fr->DropCap);
  }
  // A drop cap of three lines in the text.
  const auto Cap = FrameOf(Framed(Pc(2, 0) + Sprm16(0x442C, 3 << 3 | 1)));
  ASSERT_TRUE(Cap);
  EXPECT_TRUE(Cap->DropCap);
  EXPECT_FALSE(Cap->InMargin);
  EXPECT_EQ(Cap->Lines, 3);
}

TEST(DocFrames, FramesStandWhereLibreOfficePutsThem) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext")) GTEST_SKIP() << "LibreOffice or pdftotext missing";
  RegisterFrameworkDocuments();
  kvmexport::RegisterPDFWritingEngine();  // the program's own engine writes Word pages
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  struct TCase {
    const char* Name;
    std::string Sprms;
    std::vector<const char*> Words;  // compared with LibreOffice's
  };
  const std::vector<const char*> Beside = {"FRAMED", "Before", "word01", "word30", "word60"};
  const TCase Cases[] = {
      // Two inches down the page at the right margin, text beside it at the left.
      {"placed", Pc(1, 1) + XAbs(-8) + YAbs(2880) + Width(2880) + Wrap(2), Beside},
      // At its place in the text, centred: the frame and the text's first line beside it
      // (LibreOffice makes this frame a line taller and keeps text off its right side).
      {"centred", Pc(2, 1) + XAbs(-4) + YAbs(0) + Width(2880) + Wrap(2),
       {"FRAMED", "Before", "word01"}},
      // Below the margin's top by an inch, at the left: text beside it at the right.
      {"margin", Pc(0, 1) + XAbs(0) + YAbs(1440) + Width(2160) + Wrap(2), Beside},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    TTempDir Dir;
    const std::string Doc = Dir / (std::string(K.Name) + ".doc");
    const std::string Bytes = Framed(K.Sprms).File();
    WriteFileBytes(Doc, std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(Doc, ".pdf", Dir.Path(), "ours", "").has_value());
    const std::string Peer = PeerPdf(Dir, Doc);
    if (Peer.empty()) GTEST_SKIP() << "LibreOffice wrote no PDF";
    const auto O = PageWords(Dir / "ours.pdf"), T = PageWords(Peer);
    for (const char* W : K.Words) {
      SCOPED_TRACE(W);
      const TPageWord* A = FindWord(O, W);
      const TPageWord* B = FindWord(T, W);
      ASSERT_TRUE(A && B);
      EXPECT_NEAR(A->XMin, B->XMin, 4.0);
      EXPECT_NEAR(A->YMin, B->YMin, 4.0);
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv
