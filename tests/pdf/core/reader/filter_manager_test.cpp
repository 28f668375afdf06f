// The filter manager: decode chains built from Filter / F and DecodeParms /
// DP, every filter name and abbreviation, and the odd kinds of entries.
#include <gtest/gtest.h>

#include "pdf/core/objects/ObjectTestSupport.h"
#include "pdf/core/streams/FilterStream.h"
#include "pdf/core/streams/FlateEncode.h"
#include "pdf/core/streams/PDFilterManager.h"
#include "pdf/core/util/PDBaseExceptions.h"

using namespace vellumo;
using namespace vellumo::testing;

namespace {

std::unique_ptr<TkvPDDictionary> ParseDict(const std::string& Text) {
  TestXRef XRef;
  auto P = NewParser(Text, &XRef, false);
  TkvPDObjectPtr O = P->GetObject();
  EXPECT_TRUE(O && O->IsDict()) << Text;
  return std::unique_ptr<TkvPDDictionary>(static_cast<TkvPDDictionary*>(O.release()));
}

std::unique_ptr<TkvPDStream> Chain(const std::string& DictText, const std::string& Raw) {
  return TkvPDFilterManager::GetFilter(ParseDict(DictText), NewMemStream(Raw));
}

std::string Decode(const std::string& DictText, const std::string& Raw) {
  auto S = Chain(DictText, Raw);
  return S ? S->ReadAll() : "<nil>";
}

std::string Flate(const std::string& Plain) {
  auto Z = FlateCompressBytes(reinterpret_cast<const uint8_t*>(Plain.data()), Plain.size());
  return std::string(Z.begin(), Z.end());
}

// ASCII85 of Flate("Hello, filters") made once with the kit's own encoders
// would hide a shared fault; this text is the encoding of "Hello" alone.
const char* const kHello85 = "87cURDZ~>";

}  // namespace

TEST(FilterManager, ChainsApplyTheFirstFilterFirst) {
  const std::string Z = Flate("chained data");
  std::string Hex;
  for (unsigned char C : Z) {
    char B[3];
    std::snprintf(B, sizeof B, "%02X", C);
    Hex += B;
  }
  EXPECT_EQ(Decode("<< /Filter [/AHx /Fl] >>", Hex + ">"), "chained data");
  EXPECT_EQ(Decode("<< /Filter [/ASCII85Decode] >>", kHello85), "Hello");
}

TEST(FilterManager, ShortNamesAndPredictorParameters) {
  // Two rows of four bytes: the first unfiltered, the second with the PNG
  // "Up" filter adding one to every byte above.
  std::string Rows = std::string("\x00", 1) + "1234" + std::string("\x02\x01\x01\x01\x01", 5);
  EXPECT_EQ(Decode("<< /F /Fl /DP << /Predictor 12 /Columns 4 >> >>", Flate(Rows)), "12342345");
  // An empty parameter dictionary in an array means the defaults.
  EXPECT_EQ(Decode("<< /Filter [/FlateDecode] /DecodeParms [<< >>] >>", Flate("plain")), "plain");
  // Parameters of the wrong kind count as absent.
  EXPECT_EQ(
      Decode("<< /Filter /FlateDecode /DecodeParms << /Predictor /Twelve >> >>", Flate("plain")),
      "plain");
}

TEST(FilterManager, EveryNameAndAbbreviation) {
  struct TCase {
    const char* Name;
    TkvStreamType Type;
  } Cases[] = {
      {"FlateDecode", stFlate},
      {"Fl", stFlate},
      {"ASCIIHexDecode", stASCIIHex},
      {"AHx", stASCIIHex},
      {"ASCII85Decode", stASCII85},
      {"A85", stASCII85},
      {"LZWDecode", stLZW},
      {"LZW", stLZW},
      {"RunLengthDecode", stRunLength},
      {"RL", stRunLength},
      {"CCITTFaxDecode", stCCITTFax},
      {"CCF", stCCITTFax},
      {"DCTDecode", stDCT},
      {"DCT", stDCT},
      {"JPXDecode", stJPX},
      {"JBIG2Decode", stJBIG2},
      {"flatedecode", stWeird},
      {"Unknown", stWeird},
  };
  for (const TCase& C : Cases) {
    auto S = Chain(std::string("<< /Filter /") + C.Name + " >>", "");
    ASSERT_NE(S, nullptr) << C.Name;
    EXPECT_EQ(S->GetStream()->GetType(), C.Type) << C.Name;
    EXPECT_NE(S->GetDict(), nullptr);
  }
  // The same data through the full and the short names.
  const std::string Lzw("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9);
  EXPECT_EQ(Decode("<< /Filter /LZWDecode >>", Lzw), "-----A---B");
  EXPECT_EQ(Decode("<< /Filter /LZW >>", Lzw), "-----A---B");
  EXPECT_EQ(Decode("<< /Filter /RL >>", std::string("\x02"
                                                    "abc"
                                                    "\xFE"
                                                    "z"
                                                    "\x80",
                                                    7)),
            "abczzz");
  EXPECT_EQ(Decode("<< /Filter /AHx >>", "48 69>"), "Hi");
}

TEST(FilterManager, OddFilterEntries) {
  // An unknown filter reads as empty data at once.
  auto U = Chain("<< /Filter /NoSuchFilter >>", "raw");
  ASSERT_NE(U, nullptr);
  EXPECT_EQ(U->LookChar(), -1);
  EXPECT_EQ(U->ReadAll(), "");
  // An array with a non-name ends the chain in an empty stream that keeps
  // the dictionary.
  auto Bad = Chain("<< /Filter [/FlateDecode 5] /Marker 1 >>", Flate("x"));
  ASSERT_NE(Bad, nullptr);
  EXPECT_EQ(Bad->GetStream()->GetType(), stWeird);
  EXPECT_EQ(Bad->ReadAll(), "");
  EXPECT_NE(Bad->GetDict()->LookUp("Marker"), nullptr);
  // No Filter: parameters alone do not decode.
  EXPECT_EQ(Decode("<< /DecodeParms << /Predictor 12 >> >>", "as is"), "as is");
  EXPECT_EQ(Decode("<< /Filter null /DP << /Columns 2 >> >>", "as is"), "as is");
  // A Filter of another kind gives no stream object.
  EXPECT_EQ(Chain("<< /Filter 7 >>", "x"), nullptr);
  EXPECT_EQ(Chain("<< /Filter (FlateDecode) >>", "x"), nullptr);
  // The crypt filter passes the (already decrypted) data on.
  EXPECT_EQ(Decode("<< /Filter [/Crypt /AHx] >>", "4142>"), "AB");
}

TEST(FilterManager, MissingDictionaryOrStream) {
  EXPECT_THROW(TkvPDFilterManager::GetFilter(nullptr, NewMemStream("x")), ExInvalidObject);
  EXPECT_THROW(TkvPDFilterManager::GetFilter(ParseDict("<< >>"), nullptr), ExInvalidStream);
}

// A stream object read by the parser decodes through the chain; hostile
// parameters end in a clear result, not a crash.
TEST(FilterManager, ParserStreamsAndHostileParameters) {
  const std::string Z = Flate("through the parser");
  TestXRef XRef;
  auto P = NewParser("<< /Length " + std::to_string(Z.size()) +
                         " /Filter /FlateDecode >>\nstream\n" + Z + "\nendstream",
                     &XRef, true);
  TkvPDObjectPtr O = P->GetObject();
  ASSERT_TRUE(O && O->IsStream());
  EXPECT_EQ(static_cast<TkvPDStream*>(O.get())->ReadAll(), "through the parser");

  const char* const Hostile[] = {
      "<< /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 2000000000 /Colors 99 "
      "/BitsPerComponent 64 >> >>",
      "<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Columns -5 /EarlyChange 7 >> >>",
      "<< /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 0 /Rows -9 >> >>",
      "<< /Filter /CCITTFaxDecode /DecodeParms << /Columns 2000000000 >> >>",
      "<< /Filter /DCTDecode /DecodeParms << /ColorTransform 9 >> >>",
      "<< /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 99 0 R >> /Width 9 /Height 9 >>",
      "<< /Filter /JPXDecode >>",
  };
  for (const char* D : Hostile) {
    auto S = Chain(D, Z);
    ASSERT_NE(S, nullptr) << D;
    try {
      S->ReadAll();
    } catch (const Exception&) {
      // A decoder may refuse its data with a kit exception.
    }
  }
}
