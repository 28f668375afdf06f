// A whole-file save copies the stored bytes of the streams it keeps (every
// unchanged filtered stream; images, single Flate and CCITT filters also when
// changed) to the output unchanged, in blocks, and encodes the others afresh; qpdf reads the stream
// data of the saved file back as the oracle (cjpeg makes the JPEG). Streams larger than one copy
// block and an indirect Length are among them; the stream objects still decode after the save.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/filters/filter_test_util.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/writer/WriterTestSupport.h"

using namespace vellumo;
using namespace vellumo::testing;

namespace {

std::string S(const filtertest::Bytes& B) { return std::string(B.begin(), B.end()); }

struct TStreamCase {
  std::string Tag;     // the stream's /Tag name, to find it in the output
  std::string Dict;    // dictionary entries besides Tag and Length
  std::string Stored;  // the bytes stored in the source file
  std::string Plain;   // the decoded data ("" where only the stored bytes matter)
  bool Changed;        // the dictionary is marked changed before the save
  bool KeptAsStored;
};

// A real grey JPEG of noise (qpdf decodes DCT data while it checks a file),
// made by cjpeg; larger than one copy block. Empty when cjpeg is missing.
std::string NoiseJpeg(int Width, int Height) {
  const std::string Pgm = TempPath("noise.pgm");
  WriteFile(Pgm, "P5 " + std::to_string(Width) + " " + std::to_string(Height) + " 255\n" +
                     S(filtertest::RandomBytes(static_cast<size_t>(Width) * Height, 23)));
  int Rc = 0;
  const std::string Jpeg = RunTool("cjpeg -quality 95 -grayscale " + Quote(Pgm), Rc);
  return Rc == 0 ? Jpeg : std::string();
}

std::vector<TStreamCase> Cases(const std::string& Jpeg) {
  const std::string Pixels = S(filtertest::RandomBytes(300 * 300, 21));
  const std::string Text = S(filtertest::TextLike(90000, 22));
  const std::string Rows = Text.substr(0, 60 * 50);
  std::string PngRows;
  for (size_t R = 0; R < 50; ++R) PngRows += '\0' + Rows.substr(R * 60, 60);
  return {
      // Stored bytes the kit never decodes for a save: copied whatever they hold.
      {"Jpeg",
       "/Type /XObject /Subtype /Image /Width 300 /Height 500 /ColorSpace /DeviceGray "
       "/BitsPerComponent 8 /Filter /DCTDecode",
       Jpeg, "", false, true},
      {"Fax",
       "/Type /XObject /Subtype /Image /Width 1728 /Height 300 /ImageMask true "
       "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 1728 >>",
       S(filtertest::RandomBytes(70001, 24)), "", true, true},
      {"Gray",
       "/Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceGray "
       "/BitsPerComponent 8 /Filter /FlateDecode",
       S(filtertest::ZlibCompress(filtertest::B(Pixels), 6)), Pixels, false, true},
      {"Predicted", "/Filter /FlateDecode /DecodeParms << /Predictor 10 /Columns 60 >>",
       S(filtertest::ZlibCompress(filtertest::B(PngRows), 6)), Rows, true, true},
      // Any unchanged chain keeps its bytes...
      {"HexFlate", "/Filter [/ASCIIHexDecode /FlateDecode]",
       filtertest::HexText(filtertest::ZlibCompress(filtertest::B(Text), 6)), Text, false, true},
      // ...while a changed one, and data without filter, are compressed anew.
      {"ChangedHexFlate", "/Filter [/ASCIIHexDecode /FlateDecode]",
       filtertest::HexText(filtertest::ZlibCompress(filtertest::B(Text), 6)), Text, true, false},
      {"Plain", "", Text, Text, false, false},
  };
}

// A one-page file whose page lists every case's stream as an XObject; the
// "Gray" stream's Length is an indirect object.
std::string SourceFile(const std::vector<TStreamCase>& Cs) {
  std::vector<std::string> Objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",  // the page, filled below
  };
  std::string XObjects;
  for (const TStreamCase& C : Cs) {
    const size_t Number = Objects.size() + 1;
    std::string Length = std::to_string(C.Stored.size());
    if (C.Tag == "Gray") {
      Objects.push_back("");  // this stream; its Length is the next object
      Objects.push_back(Length);
      Length = std::to_string(Number + 1) + " 0 R";
    } else {
      Objects.push_back("");
    }
    Objects[Number - 1] = "<< /Tag /" + C.Tag + " " + C.Dict + " /Length " + Length +
                          " >>\nstream\n" + C.Stored + "\nendstream";
    XObjects += "/" + C.Tag + " " + std::to_string(Number) + " 0 R ";
  }
  Objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << " +
               XObjects + ">> >> >>";
  return MakePdf(Objects, "/Root 1 0 R");
}

// Object numbers of the tagged streams in a file, as our reader finds them.
std::map<std::string, uint32_t> TaggedStreams(const std::string& Path) {
  std::map<std::string, uint32_t> Found;
  TkvPDBaseDoc Doc;
  Doc.LoadDocument(Path, "");
  for (uint32_t N = 1; N < 64; ++N) {
    TkvPDBaseObject* O = Doc.GetObject(N);
    if (!O || !O->IsStream()) continue;
    const TkvPDBaseObject* Tag = static_cast<TkvPDStream*>(O)->GetDict()->LookUp("Tag");
    if (Tag && Tag->IsName()) Found[static_cast<const TkvPDName*>(Tag)->GetValue()] = N;
  }
  return Found;
}

std::string QpdfStreamData(const std::string& Path, uint32_t Number, const char* Mode) {
  int Rc = 0;
  const std::string Out =
      RunTool("qpdf --show-object=" + std::to_string(Number) + " " + Mode + " " + Quote(Path), Rc);
  return Rc == 0 ? Out : "<qpdf failed>";
}

}  // namespace

TEST(StreamCopy, FullSaveKeepsStoredBytesAndEncodesTheRest) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const std::string Jpeg = NoiseJpeg(300, 500);
  if (Jpeg.empty()) GTEST_SKIP() << "cjpeg is not installed";
  ASSERT_GT(Jpeg.size(), 65536u);
  const std::vector<TStreamCase> Cs = Cases(Jpeg);
  const std::string In = TempPath("stream_copy_in.pdf"), Out = TempPath("stream_copy_out.pdf");
  WriteFile(In, SourceFile(Cs));
  ASSERT_EQ(QpdfCheck(In), 0);

  TkvPDDocument Doc;
  Doc.LoadDocument(In);
  ASSERT_EQ(Doc.PageCount(), 1);
  // The source objects, held across the save.
  std::map<std::string, TkvPDStream*> Held;
  for (uint32_t N = 4; N < 4 + Cs.size() + 1; ++N) {
    TkvPDBaseObject* O = Doc.GetBaseDoc()->GetObject(N);
    if (O && O->IsStream()) {
      auto* St = static_cast<TkvPDStream*>(O);
      Held[static_cast<const TkvPDName*>(St->GetDict()->LookUp("Tag"))->GetValue()] = St;
    }
  }
  ASSERT_EQ(Held.size(), Cs.size());
  for (const TStreamCase& C : Cs)
    if (C.Changed) Held.at(C.Tag)->GetDict()->SetIsChanged(true);
  TkvPDSaveFlags F;
  F.Full = true;
  Doc.SaveDocument(Out, F);
  ASSERT_EQ(QpdfCheck(Out), 0);

  const std::map<std::string, uint32_t> Numbers = TaggedStreams(Out);
  for (const TStreamCase& C : Cs) {
    SCOPED_TRACE(C.Tag);
    ASSERT_EQ(Numbers.count(C.Tag), 1u);
    const uint32_t N = Numbers.at(C.Tag);
    const std::string Raw = QpdfStreamData(Out, N, "--raw-stream-data");
    if (C.KeptAsStored)
      EXPECT_TRUE(Raw == C.Stored)
          << "stored bytes changed: " << Raw.size() << " bytes, " << C.Stored.size() << " expected";
    else
      EXPECT_NE(Raw, C.Stored);
    if (!C.Plain.empty()) {
      EXPECT_TRUE(QpdfStreamData(Out, N, "--filtered-stream-data") == C.Plain);
      EXPECT_TRUE(Held.at(C.Tag)->ReadAll() == C.Plain);
    }
  }
}
