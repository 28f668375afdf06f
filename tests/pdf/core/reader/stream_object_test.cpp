// Stream objects saved after reading: stored bytes kept, data re-encoded or
// copied as the filter requires, lengths recovered by the parser honoured;
// and image samples read row by row.
#include "pdf/core/objects/ObjectTestSupport.h"
#include "pdf/core/reader/ReaderTestSupport.h"
#include "pdf/core/streams/FlateEncode.h"
#include "pdf/core/streams/PDImageStream.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testing;
namespace ts = vellumo::testsupport;

namespace {

std::string Flate(const std::string& Plain) {
  auto Z = FlateCompressBytes(reinterpret_cast<const uint8_t*>(Plain.data()), Plain.size());
  return std::string(Z.begin(), Z.end());
}

// Saves object N of Doc alone into memory; returns the bytes written.
std::string Save(TkvPDBaseObject* O, bool OnlyChanged, TkvPDXRef& Out) {
  TkvStreamRef<TkvMemoryStream> M = TkvStreamRef<TkvMemoryStream>::Adopt(NewMemStream());
  O->SaveToStream(M.Get(), OnlyChanged, &Out);
  return MemBytes(M.Get());
}

// Parses the saved text back into a stream object and decodes it.
std::string ReadBack(const std::string& Saved, std::string* DictText = nullptr) {
  TestXRef XRef;
  auto P = NewParser(Saved, &XRef, true);
  P->GetObject();
  P->GetObject();
  P->GetObject();
  TkvPDObjectPtr S = P->GetObject();
  if (!S || !S->IsStream()) return "<not a stream>";
  if (DictText) *DictText = Describe(static_cast<TkvPDStream*>(S.get())->GetDict());
  return static_cast<TkvPDStream*>(S.get())->ReadAll();
}

// A one-page file with object 5 a stream of the given dictionary text and
// stored bytes.
std::string WithStream(const std::string& DictText, const std::string& Stored) {
  return MakeSimplePdf(1, DictText + "\nstream\n" + Stored + "\nendstream");
}

}  // namespace

TEST(StreamObject, UnchangedFilteredStreamKeepsStoredBytes) {
  const std::string Z = Flate("kept as stored");
  TMemDoc D(WithStream("<< /Filter /FlateDecode /Length " + std::to_string(Z.size()) + " >>", Z));
  TkvPDBaseObject* S = D.Doc->GetObject(5);
  ASSERT_TRUE(S && S->IsStream());
  TkvPDXRef Out(nullptr, nullptr);
  const std::string Saved = Save(S, false, Out);
  EXPECT_NE(Saved.find("stream\r\n" + Z + "\r\nendstream"), std::string::npos);
  EXPECT_EQ(ReadBack(Saved), "kept as stored");
}

TEST(StreamObject, StreamWithoutFilterIsWrittenCompressed) {
  TMemDoc D(MakeSimplePdf(1));
  TkvPDBaseObject* S = D.Doc->GetObject(4);
  ASSERT_TRUE(S && S->IsStream());
  const std::string Plain = static_cast<TkvPDStream*>(S)->ReadAll();
  TkvPDXRef Out(nullptr, nullptr);
  std::string Dict;
  const std::string Saved = Save(S, false, Out);
  EXPECT_EQ(ReadBack(Saved, &Dict), Plain);
  EXPECT_NE(Dict.find("/Filter=/FlateDecode"), std::string::npos) << Dict;
  EXPECT_EQ(Saved.find(Plain), std::string::npos);
}

// The parser recovers the data of a stream whose Length is missing or wrong;
// saving keeps that data with its true length, never an empty stream.
TEST(StreamObject, MissingOrWrongLengthKeepsRecoveredData) {
  const std::string Data = "BT (recovered) Tj ET";
  for (const char* Len : {"", " /Length 9999", " /Length 3", " /Length -4", " /Length 0"}) {
    SCOPED_TRACE(Len);
    TMemDoc D(WithStream(std::string("<<") + Len + " >>", Data));
    TkvPDBaseObject* S = D.Doc->GetObject(5);
    ASSERT_TRUE(S && S->IsStream());
    EXPECT_EQ(static_cast<TkvPDStream*>(S)->ReadAll(), Data);
    TkvPDXRef Out(nullptr, nullptr);
    std::string Dict;
    const std::string Saved = Save(S, false, Out);
    EXPECT_EQ(ReadBack(Saved, &Dict), Data);
  }
}

TEST(StreamObject, OnlyChangedSkipsUnchangedObjects) {
  TMemDoc D(MakeSimplePdf(1));
  TkvPDBaseObject* S = D.Doc->GetObject(4);
  ASSERT_TRUE(S && S->IsStream());
  TkvPDXRef Out(nullptr, nullptr);
  Out.SetLastObjectNumber(10);
  EXPECT_EQ(Save(S, true, Out), "");
  EXPECT_EQ(Out.GetLastObjectNumber(), 10u);
  EXPECT_EQ(S->GetObjNumber(), 4u);
}

// Images keep their stored bytes, decrypted when the file was encrypted.
TEST(StreamObject, ImagesKeepTheirBytesAndComeOutDecrypted) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  const std::string Jpeg =
      std::string("\xFF\xD8\xFF\xE0", 4) + "not really a jpeg" + std::string("\xFF\xD9", 2);
  const std::string Plain = WithStream(
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
      "/ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /DCTDecode /Length " +
          std::to_string(Jpeg.size()) + " >>",
      Jpeg);
  ts::TTempDir Dir;
  // Reachable from the trailer, so that qpdf keeps it.
  std::string Reachable = Plain;
  Reachable.replace(Reachable.rfind("/Root 1 0 R >>"), 14, "/Root 1 0 R /Img 5 0 R >>");
  WriteFileBytes(Dir / "plain.pdf", Reachable);
  ASSERT_EQ(std::system(("qpdf --object-streams=disable --encrypt u o 128 --use-aes=y -- " +
                         ShellQuote(Dir / "plain.pdf") + " " + ShellQuote(Dir / "enc.pdf"))
                            .c_str()),
            0);
  TkvPDBaseDoc Doc;
  Doc.LoadDocument(Dir / "enc.pdf", "u");
  ASSERT_TRUE(Doc.GetIsEncrypted());
  // qpdf keeps object numbers of a small file; find the image by its type.
  TkvPDStream* Image = nullptr;
  for (uint32_t N = 1; N < Doc.GetXRef()->GetSize() && !Image; ++N) {
    TkvPDBaseObject* O = Doc.GetObject(N);
    if (O && O->IsStream() && static_cast<TkvPDStream*>(O)->GetDict()->LookUp("Subtype") &&
        static_cast<TkvPDStream*>(O)->GetDict()->LookUp("Subtype")->IsName("Image"))
      Image = static_cast<TkvPDStream*>(O);
  }
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Image->GetEncodedData(), Jpeg);
  EXPECT_EQ(Image->ReadStored(), Jpeg);
}

TEST(StreamObject, MetadataIsWrittenDecoded) {
  const std::string Xml = "<x:xmpmeta>plain xml</x:xmpmeta>";
  const std::string Z = Flate(Xml);
  TMemDoc D(
      WithStream("<< /Type /Metadata /Subtype /XML /Filter /FlateDecode /DecodeParms << "
                 ">> /Length " +
                     std::to_string(Z.size()) + " >>",
                 Z));
  auto* S = static_cast<TkvPDStream*>(D.Doc->GetObject(5));
  ASSERT_NE(S, nullptr);
  S->GetDict()->SetIsChanged(true);
  // A single Flate filter is kept as stored...
  EXPECT_EQ(S->GetEncodedData(), Z);
  // ...while metadata through any other chain comes out plain.
  TMemDoc D2(WithStream(
      "<< /Type /Metadata /Filter [/FlateDecode] /Length " + std::to_string(Z.size()) + " >>", Z));
  auto* S2 = static_cast<TkvPDStream*>(D2.Doc->GetObject(5));
  EXPECT_EQ(S2->GetEncodedData(), Xml);
  EXPECT_EQ(S2->GetDict()->LookUp("Filter"), nullptr);
}

TEST(ImageStream, PixelsAndRows) {
  // Two rows of a 3-component 8-bit image of width 2.
  TkvStreamRef<TkvMemoryStream> M = TkvStreamRef<TkvMemoryStream>::Adopt(
      NewMemStream(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12)));
  TkvPDImageStream I(M.Get(), 2, 3, 8);
  uint8_t Pix[3];
  ASSERT_TRUE(I.GetPixel(Pix));
  EXPECT_EQ(Pix[0], 1);
  EXPECT_EQ(Pix[2], 3);
  I.GetPixel(Pix);
  EXPECT_EQ(Pix[0], 4);
  I.GetPixel(Pix);
  EXPECT_EQ(Pix[0], 7);
  EXPECT_EQ(Pix[2], 9);

  struct TCase {
    int Width, Bits;
    std::string Data;
    std::vector<uint8_t> Row;
  } Cases[] = {
      {10, 1, std::string("\xA5\xC0", 2), {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
      {3, 2, std::string("\xE4", 1), {3, 2, 1}},
      {3, 4, std::string("\x12\x30", 2), {1, 2, 3}},
      {2, 16, std::string("\x01\x02\x03\x04", 4), {2, 4}},
      // Past the end of the data the samples read as all ones.
      {2, 8, std::string("\x07", 1), {7, 255}},
  };
  for (const TCase& C : Cases) {
    TkvStreamRef<TkvMemoryStream> S = TkvStreamRef<TkvMemoryStream>::Adopt(NewMemStream(C.Data));
    TkvPDImageStream Img(S.Get(), C.Width, 1, C.Bits);
    EXPECT_EQ(Img.GetLine(), C.Row) << C.Width << "x" << C.Bits;
  }
}
