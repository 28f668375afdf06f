// Decoding chains give their working memory back: a chain whose buffers were
// released reads its data again from the first byte, whatever state it was
// in, through every read path; and a stream object saved to the output still
// decodes afterwards. The encoded data is made with zlib and plain reference
// encoders, never with the kit's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/core/filters/filter_test_util.h"
#include "pdf/core/objects/ObjectTestSupport.h"
#include "pdf/core/streams/PDFilterManager.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDXRef.h"

using namespace vellumo;
using namespace vellumo::testing;
using filtertest::Bytes;

namespace {

std::string S(const Bytes& B) { return std::string(B.begin(), B.end()); }

std::unique_ptr<TkvPDStream> Chain(const std::string& DictText, const std::string& Raw) {
  TestXRef XRef;
  auto P = NewParser(DictText, &XRef, false);
  TkvPDObjectPtr O = P->GetObject();
  EXPECT_TRUE(O && O->IsDict()) << DictText;
  std::unique_ptr<TkvPDDictionary> D(static_cast<TkvPDDictionary*>(O.release()));
  return TkvPDFilterManager::GetFilter(std::move(D), NewMemStream(Raw));
}

// What the stream yields from where it stands, in blocks.
std::string BlockDrain(TkvStream* St) {
  std::string Out;
  char Buf[5000];
  for (int32_t N; (N = St->Read(Buf, static_cast<int32_t>(sizeof Buf))) > 0;)
    Out.append(Buf, static_cast<size_t>(N));
  return Out;
}

// What the stream yields from where it stands, one byte at a time.
std::string ByteDrain(TkvStream* St) {
  std::string Out;
  for (int32_t C; (C = St->GetChar()) >= 0;) Out.push_back(static_cast<char>(C));
  return Out;
}

// PNG "Up" rows: a tag byte 2, then each byte minus the byte above it.
std::string PngUp(const std::string& Plain, size_t Columns) {
  std::string Out;
  for (size_t Row = 0; Row * Columns < Plain.size(); ++Row) {
    Out.push_back('\x02');
    for (size_t I = 0; I < Columns; ++I) {
      const size_t At = Row * Columns + I;
      const auto Above = Row ? static_cast<uint8_t>(Plain[At - Columns]) : 0;
      Out.push_back(static_cast<char>(static_cast<uint8_t>(Plain[At]) - Above));
    }
  }
  return Out;
}

// TIFF predictor 2, one 8-bit component: each byte minus the one to its left.
std::string TiffDiff(const std::string& Plain, size_t Columns) {
  std::string Out = Plain;
  for (size_t I = 0; I < Plain.size(); ++I)
    if (I % Columns)
      Out[I] =
          static_cast<char>(static_cast<uint8_t>(Plain[I]) - static_cast<uint8_t>(Plain[I - 1]));
  return Out;
}

// RunLength as literal runs of up to 128 bytes, then the end code.
std::string RunLengthLiterals(const std::string& Plain) {
  std::string Out;
  for (size_t I = 0; I < Plain.size(); I += 128) {
    const size_t N = std::min<size_t>(128, Plain.size() - I);
    Out.push_back(static_cast<char>(N - 1));
    Out.append(Plain, I, N);
  }
  return Out + '\x80';
}

struct TCase {
  const char* Name;
  std::string Dict;
  std::string Raw;
  std::string Plain;
};

// Chains long enough to span several input, output and window buffers.
std::vector<TCase> Cases() {
  const std::string Text = S(filtertest::TextLike(200000, 7));
  const std::string Noise = S(filtertest::RandomBytes(70000, 8));
  const std::string Rows = Text.substr(0, 100 * 400);
  const std::string Small = Text.substr(0, 30000);
  return {
      {"flate dynamic", "<< /Filter /FlateDecode >>",
       S(filtertest::ZlibCompress(filtertest::B(Text), 6)), Text},
      {"flate stored blocks", "<< /Filter /FlateDecode >>",
       S(filtertest::ZlibCompress(filtertest::B(Noise), 0)), Noise},
      {"flate png predictor",
       "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 100 >> >>",
       S(filtertest::ZlibCompress(filtertest::B(PngUp(Rows, 100)), 6)), Rows},
      {"lzw", "<< /Filter /LZWDecode >>", S(filtertest::LZWEncode(filtertest::B(Text), 1)), Text},
      {"lzw tiff predictor",
       "<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Columns 100 >> >>",
       S(filtertest::LZWEncode(filtertest::B(TiffDiff(Rows, 100)), 1)), Rows},
      {"hex then flate", "<< /Filter [/ASCIIHexDecode /FlateDecode] >>",
       filtertest::HexText(filtertest::ZlibCompress(filtertest::B(Small), 6)), Small},
      {"run length", "<< /Filter /RunLengthDecode >>", RunLengthLiterals(Small), Small},
  };
}

}  // namespace

TEST(ReleaseBuffers, ReadingStartsOverFromAnyState) {
  for (const TCase& C : Cases()) {
    SCOPED_TRACE(C.Name);
    ASSERT_GT(C.Plain.size(), 20000u);
    // Released before anything was read.
    auto A = Chain(C.Dict, C.Raw);
    ASSERT_TRUE(A);
    A->GetStream()->ReleaseBuffers();
    EXPECT_EQ(BlockDrain(A->GetStream()), C.Plain);

    // Released in the middle: the next byte is the first one again.
    auto B = Chain(C.Dict, C.Raw);
    char Head[1000];
    ASSERT_EQ(B->Read(Head, 1000), 1000);
    for (int I = 0; I < 5; ++I) B->GetChar();
    B->GetStream()->ReleaseBuffers();
    EXPECT_EQ(B->LookChar(), static_cast<uint8_t>(C.Plain[0]));
    EXPECT_EQ(BlockDrain(B->GetStream()), C.Plain);

    // Released at the end, twice, then read byte by byte.
    B->GetStream()->ReleaseBuffers();
    B->GetStream()->ReleaseBuffers();
    EXPECT_EQ(ByteDrain(B->GetStream()), C.Plain);

    // A Reset after a release changes nothing.
    B->GetStream()->ReleaseBuffers();
    B->Reset();
    EXPECT_EQ(B->ReadAll(), C.Plain);
  }
}

// Saving reads the data whole and gives the decoders' memory back; the
// object still decodes its data afterwards, whether the save copied the
// stored bytes or encoded the data afresh.
TEST(ReleaseBuffers, StreamObjectDecodesAfterItWasSaved) {
  for (const TCase& C : Cases()) {
    SCOPED_TRACE(C.Name);
    for (bool Changed : {false, true}) {
      auto St = Chain(C.Dict, C.Raw);
      ASSERT_TRUE(St);
      char Head[100];
      St->Read(Head, 100);
      if (Changed) St->GetDict()->SetIsChanged(true);
      TkvStreamRef<TkvMemoryStream> Out = TkvStreamRef<TkvMemoryStream>::Adopt(NewMemStream());
      TkvPDXRef XRef(nullptr, nullptr);
      St->SaveToStream(Out.Get(), false, &XRef);
      // What was written decodes to the data...
      TestXRef ReadXRef;
      auto P = NewParser(MemBytes(Out.Get()), &ReadXRef, true);
      TkvPDObjectPtr Back = P->GetObject();
      ASSERT_TRUE(Back && Back->IsStream());
      EXPECT_EQ(static_cast<TkvPDStream*>(Back.get())->ReadAll(), C.Plain);
      // ...and so does the object itself, afterwards.
      EXPECT_EQ(St->ReadAll(), C.Plain);
    }
  }
}
