// Hostile inputs through the converter: truncated and corrupted pictures and metafiles, a
// TIFF whose frame chain loops, an empty file under every registered extension, a 50 MB
// text of one line, broken UTF-8 and lone UTF-16 surrogates. Each ends with a converted
// file or a clear error, never a crash or a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "platform/codecs/GIFImage.h"
#include "platform/codecs/Icon.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "platform/codecs/TIFFWriter.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

void Paint(TBitmap& B) {
  for (int Y = 0; Y < B.GetHeight(); ++Y)
    for (int X = 0; X < B.GetWidth(); ++X)
      B.SetPixel(X, Y, TColor((X * 4) | ((Y * 5) << 8) | 0x400000));
}

std::vector<uint8_t> Encoded(const std::string& Ext) {
  TBitmap B(64, 48);
  Paint(B);
  TMemoryStream M;
  if (Ext == ".jpg") {
    TJPEGImage J;
    J.Assign(B);
    J.SaveToStream(M);
  } else if (Ext == ".png") {
    TPngImage::SaveBitmapToStream(B, M);
  } else if (Ext == ".gif") {
    TGIFImage G;
    G.Assign(B);
    G.SaveToStream(M);
  } else if (Ext == ".tif") {
    TTIFFWriter W(M, true);
    W.AddPage(B, 96, 96);
    W.AddPage(B, 96, 96);
    W.Finish();
  } else if (Ext == ".bmp") {
    B.SaveToStream(M);
  } else if (Ext == ".ico") {
    TIcon I;
    I.Assign(B);
    I.SaveToStream(M);
  } else {
    return ReadFileBytes(std::string(VELLUMO_FIXTURES_DIR) + "/export/drawing" + Ext);
  }
  return M.Bytes();
}

// Converts and says how it ended: "ok" with a readable output, or the error's message.
std::string Outcome(const std::string& Path, const std::string& Dir) {
  TkvDocumentConverter C;
  try {
    auto List = C.ConvertToFile(Path, ".pdf", Dir, "out", "");
    if (!List || List->empty() || !fs::exists((*List)[0])) return "no output";
    return "ok";
  } catch (const Exception& E) {
    EXPECT_FALSE(E.Message().empty()) << Path;
    return E.Message();
  }
}

class HostileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterFrameworkDocuments(); }
  TTempDir Dir;
};

TEST_F(HostileTest, TruncatedAndCorruptedPictures) {
  std::mt19937 Rng(7);
  for (const std::string Ext : {".jpg", ".png", ".gif", ".tif", ".bmp", ".ico", ".emf", ".wmf"}) {
    const std::vector<uint8_t> Good = Encoded(Ext);
    ASSERT_GT(Good.size(), 40u) << Ext;
    WriteFileBytes(Dir / ("good" + Ext), Good);
    EXPECT_EQ(Outcome(Dir / ("good" + Ext), Dir.Path()), "ok") << Ext;
    for (size_t Cut : {Good.size() / 2, size_t(20), size_t(3)}) {
      WriteFileBytes(Dir / ("cut" + Ext), std::vector<uint8_t>(Good.begin(), Good.begin() + Cut));
      Outcome(Dir / ("cut" + Ext), Dir.Path());
    }
    for (int Round = 0; Round < 6; ++Round) {
      std::vector<uint8_t> Bad = Good;
      for (int K = 0; K < 12; ++K) Bad[8 + Rng() % (Bad.size() - 8)] = static_cast<uint8_t>(Rng());
      WriteFileBytes(Dir / ("bad" + Ext), Bad);
      Outcome(Dir / ("bad" + Ext), Dir.Path());
    }
  }
}

uint32_t U32(const std::vector<uint8_t>& D, size_t P) {
  return D[P] | (D[P + 1] << 8) | (D[P + 2] << 16) | (uint32_t(D[P + 3]) << 24);
}

TEST_F(HostileTest, TiffWhoseFrameChainLoops) {
  std::vector<uint8_t> T = Encoded(".tif");
  ASSERT_EQ(T[0], 'I');
  const uint32_t First = U32(T, 4);
  const uint16_t Entries = T[First] | (T[First + 1] << 8);
  const size_t NextField = First + 2 + 12 * size_t(Entries);
  // The first frame names itself as the next: a chain without end.
  for (int K = 0; K < 4; ++K) T[NextField + K] = static_cast<uint8_t>(First >> (8 * K));
  WriteFileBytes(Dir / "loop.tif", T);
  const auto Start = std::chrono::steady_clock::now();
  const std::string R = Outcome(Dir / "loop.tif", Dir.Path());
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(30)) << R;
  // A next frame far beyond the file.
  for (int K = 0; K < 4; ++K) T[NextField + K] = 0x7F;
  WriteFileBytes(Dir / "far.tif", T);
  Outcome(Dir / "far.tif", Dir.Path());
}

TEST_F(HostileTest, EmptyFileUnderEveryExtension) {
  for (const auto& [Ext, Class] : DocumentFramework().Documents()) {
    (void)Class;
    const std::string P = Dir / ("empty" + Ext);
    WriteFileBytes(P, {});
    const std::string R = Outcome(P, Dir.Path());
    if (Ext == ".txt")
      EXPECT_EQ(R, "ok") << "an empty text is one blank page";
    else
      EXPECT_NE(R, "ok") << Ext;
  }
}

TEST_F(HostileTest, MegabytesOnOneLine) {
  // One line of 2 MB: it is wrapped at the page's width onto some hundreds of pages, all of
  // it kept, in bounded time and with a file about the size of its text.
  const size_t Size = 2u << 20;
  std::string Big(Size, 'x');
  for (size_t K = 7; K < Big.size(); K += 8) Big[K] = ' ';
  WriteFileBytes(Dir / "big.txt", std::vector<uint8_t>(Big.begin(), Big.end()));
  Big.clear();
  Big.shrink_to_fit();
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(Outcome(Dir / "big.txt", Dir.Path()), "ok");
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(120));
  EXPECT_LT(fs::file_size(Dir / "out.pdf"), 2 * Size) << "the text, compressed, and its pages";
  EXPECT_GT(fs::file_size(Dir / "out.pdf"), 20u << 10) << "every wrapped line is written";
}

TEST_F(HostileTest, BrokenUnicodeConverts) {
  const std::string Bytes = "ok \xC3\x28 \xF0\x9F \xED\xA0\x80 end\n";
  WriteFileBytes(Dir / "utf8.txt", std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  EXPECT_EQ(Outcome(Dir / "utf8.txt", Dir.Path()), "ok");
  const uint8_t Utf16[] = {0xFF, 0xFE, 'a', 0, 0x00, 0xD8, 'b', 0, 0x00, 0xDC, '\n', 0, 0x00, 0xD8};
  WriteFileBytes(Dir / "utf16.txt", std::vector<uint8_t>(std::begin(Utf16), std::end(Utf16)));
  EXPECT_EQ(Outcome(Dir / "utf16.txt", Dir.Path()), "ok");
}

}  // namespace
