// Our filter streams against qpdf as the oracle: stream data of the corpus
// files, taken raw with --raw-stream-data, must decode to the bytes qpdf gives
// with --filtered-stream-data; generated streams (LZW with both EarlyChange
// values, TIFF and PNG predictors at every depth) are decoded by both; our
// Flate encoder's output is decoded by qpdf.
#include <gtest/gtest.h>

#include <filesystem>

#include "filter_test_util.h"
#include "pdf/core/streams/ASCII85Stream.h"
#include "pdf/core/streams/ASCIIHexStream.h"
#include "pdf/core/streams/FlateEncode.h"
#include "pdf/core/streams/FlateStream.h"
#include "pdf/core/streams/LZWStream.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/RunLengthStream.h"

using namespace vellumo;
using namespace filtertest;

namespace {

std::string CorpusDir() { return std::string(VELLUMO_CORPUS_DIR) + "/qpdf"; }

bool FileExists(const std::string& P) { return std::filesystem::exists(P); }

enum TFilter { fFlate, fLZW, fHex, fA85, fRL };

// The defaults mean no prediction. The tables below fill this by position, as in {15, 32, 3, 16}
// for predictor 15, 32 columns, 3 colors and 16 bits, so changing the order of the fields would
// change the meaning of the rows without a compile error.
struct TParms {
  int Predictor = 1, Columns = 1, Colors = 1, Bits = 8, EarlyChange = 1;
};

// Decodes Raw through the filters in order (the first one is applied first).
Bytes DecodeChain(const Bytes& Raw, const std::vector<TFilter>& Filters, const TParms& P) {
  // s is the top of the chain at each step. Each filter takes over the stream it is built on, so
  // the one release at the end frees them all. The same parameters go to each Flate or LZW filter,
  // which suits chains that hold one of them.
  TkvStream* s = new TkvMemoryStream(new TMemoryStream(Raw), 0, 0, false, true);
  for (TFilter f : Filters) {
    switch (f) {
      case fFlate:
        s = new TkvFlateStream(s, P.Predictor, P.Columns, P.Colors, P.Bits, true);
        break;
      case fLZW:
        s = new TkvLZWStream(s, true, P.Predictor, P.Columns, P.Colors, P.Bits, P.EarlyChange);
        break;
      case fHex:
        s = new TkvASCIIHexStream(s);
        break;
      case fA85:
        s = new TkvASCII85Stream(s, true);
        break;
      case fRL:
        s = new TkvRunLengthStream(s, true);
        break;
    }
  }
  Bytes out, buf(8192);
  for (int32_t n; (n = s->Read(static_cast<void*>(buf.data()), 8192)) > 0;)
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  ReleaseStream(s);
  return out;
}

// Args goes into the command line as it stands, so callers quote paths themselves. The output may
// hold zero bytes; the iterator copy keeps them.
Bytes Qpdf(const std::string& Args, int* Status) {
  std::string out = testsupport::Capture(testsupport::Tool("qpdf") + " " + Args, Status);
  return Bytes(out.begin(), out.end());
}

// Filters and Parms repeat by hand what the object's dictionary in the file says, because raw
// stream data carries neither.
struct TCorpusCase {
  const char* File;
  int Object;
  std::vector<TFilter> Filters;
  TParms Parms;
};

}  // namespace

TEST(QpdfOracle, CorpusStreamsDecodeAsQpdfDecodesThem) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  if (!FileExists(CorpusDir())) GTEST_SKIP() << "corpus folder " << CorpusDir() << " is absent";
  const TCorpusCase cases[] = {
      // Flate, plain
      {"filter-abbreviation.pdf", 1, {fFlate}, {}},
      {"filter-abbreviation.pdf", 7, {fFlate}, {}},
      {"inline-images.pdf", 80, {fFlate}, {15, 477}},
      // PNG predictors
      {"filter-abbreviation.pdf", 8, {fFlate}, {12, 4}},
      {"digitally-signed.pdf", 5, {fFlate}, {12, 5}},
      {"enc-XI-base.pdf", 62, {fFlate}, {12, 3}},
      {"inline-images.pdf", 40, {fFlate}, {15, 332}},
      {"png-filters.pdf", 4, {fFlate}, {15, 32, 3, 16}},
      {"png-filters.pdf", 8, {fFlate}, {15, 32, 1, 8}},
      {"png-filters.pdf", 12, {fFlate}, {15, 32, 3, 8}},
      {"png-filters.pdf", 48, {fFlate}, {15, 32, 1, 4}},
      {"png-filters-1-column.pdf", 4, {fFlate}, {15, 1, 3, 16}},
      {"png-filters-1-column.pdf", 48, {fFlate}, {15, 1, 1, 4}},
      // TIFF predictor
      {"tiff-predictor.pdf", 9, {fFlate}, {2, 40, 1, 8}},
      // ASCII85 then Flate, ASCII85 then LZW (EarlyChange 1)
      {"lin5.pdf", 88, {fA85, fFlate}, {}},
      {"lin6.pdf", 3, {fA85, fFlate}, {}},
      {"lin5.pdf", 149, {fA85, fLZW}, {}},
      {"lin8.pdf", 111, {fA85, fLZW}, {}},
      // ASCIIHex
      {"good8.pdf", 4, {fHex}, {}},
      {"stream-data.pdf", 3, {fHex}, {}},
      // RunLength
      {"filter-on-write.pdf", 3, {fRL}, {}},
      {"filter-on-write-out.pdf", 2, {fRL}, {}},
      {"image-streams.pdf", 18, {fRL}, {}},
      {"image-streams.pdf", 30, {fRL}, {}},
  };
  // Rows whose file is absent are passed over; this count makes the test fail if that leaves no
  // row compared at all.
  int compared = 0;
  for (const auto& c : cases) {
    std::string path = CorpusDir() + "/" + c.File;
    if (!FileExists(path)) continue;
    std::string obj = "--show-object=" + std::to_string(c.Object) + " '" + path + "'";
    int rawStatus = 0, filteredStatus = 0;
    Bytes raw = Qpdf(obj + " --raw-stream-data", &rawStatus);
    Bytes want = Qpdf(obj + " --filtered-stream-data", &filteredStatus);
    if (rawStatus != 0 || filteredStatus != 0) {
      ADD_FAILURE() << c.File << " object " << c.Object << ": qpdf failed (" << rawStatus << ", "
                    << filteredStatus << ")";
      continue;
    }
    // An empty reference would agree with a decoder that gives nothing, so it ends the test.
    ASSERT_FALSE(want.empty()) << c.File;
    Bytes got = DecodeChain(raw, c.Filters, c.Parms);
    EXPECT_EQ(got.size(), want.size()) << c.File << " object " << c.Object;
    EXPECT_TRUE(got == want) << c.File << " object " << c.Object;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST(QpdfOracle, DamagedLZWAndFlateEndWithoutFailing) {
  // Streams qpdf itself reports as damaged: we give what decodes and end.
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  if (!FileExists(CorpusDir())) GTEST_SKIP() << "corpus folder " << CorpusDir() << " is absent";
  // Colors 536870913 is 2^29 + 1. Times 8 bits that is 2^32 + 8, which 32-bit arithmetic wraps to
  // 8, so a row would pass for a single byte. The last two rows put this size through the TIFF
  // predictor 2 and the PNG predictor 10.
  const TCorpusCase cases[] = {
      {"broken-lzw.pdf", 4, {fLZW}, {}},
      {"damaged-stream.pdf", 5, {fLZW}, {}},
      {"bad-data.pdf", 4, {fLZW}, {}},
      {"split-exp-1.pdf", 4, {fLZW}, {}},
      {"fuzz-16214.pdf", 6, {fFlate}, {12, 4}},
      {"issue-1688a.pdf", 4, {fFlate}, {2, 1, 536870913, 8}},
      {"issue-1688b.pdf", 4, {fFlate}, {10, 1, 536870913, 8}},
  };
  for (const auto& c : cases) {
    std::string path = CorpusDir() + "/" + c.File;
    if (!FileExists(path)) continue;
    int st = 0;
    Bytes raw = Qpdf(
        "--show-object=" + std::to_string(c.Object) + " --raw-stream-data '" + path + "'", &st);
    if (st != 0) continue;
    Bytes got = DecodeChain(raw, c.Filters, c.Parms);
    EXPECT_LT(got.size(), 16u << 20) << c.File;
  }
}

TEST(QpdfOracle, GeneratedLZWWithBothEarlyChanges) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string pdf = testsupport::ProcessTempPath("lzw.pdf");
  // The test encoder moves to 10-bit codes when its next free code is 512 with EarlyChange 1 and
  // 513 with 0, so a decoder that is off by one loses step from there on.
  for (int early : {0, 1}) {
    // Random bytes add nearly one table entry each, so 9000 of them use up the 3838 codes from 258
    // to 4095 more than once. That runs through the code widths from 9 to 12 and the clear code.
    for (const Bytes& in : {TextLike(60000, 41), RandomBytes(9000, 42)}) {
      Bytes code = LZWEncode(in, early);
      std::string dict =
          "/Filter /LZWDecode /DecodeParms << /EarlyChange " + std::to_string(early) + " >>";
      Bytes want = QpdfDecode(dict, code, pdf);
      // Fatal: if qpdf does not recover the input, the test encoder is in doubt and comparing our
      // decoder on its output would tell nothing.
      ASSERT_EQ(want, in) << "qpdf disagrees with the test encoder, early " << early;
      TParms p;
      p.EarlyChange = early;
      EXPECT_EQ(DecodeChain(code, {fLZW}, p), want) << "early " << early;
    }
  }
  std::remove(pdf.c_str());
}

TEST(QpdfOracle, GeneratedPredictorsAtEveryDepth) {
  // Random rows (with valid PNG tags) are "undone" by qpdf and by us.
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string pdf = testsupport::ProcessTempPath("pred.pdf");
  std::mt19937 rng(43);
  struct {
    int Predictor, Colors, Bits, Columns;
  } cases[] = {{2, 1, 8, 40}, {2, 3, 8, 17},  {2, 1, 1, 37},  {2, 2, 2, 9},   {2, 1, 4, 11},
               {2, 3, 16, 5}, {2, 4, 8, 3},   {12, 1, 8, 4},  {15, 3, 8, 21}, {15, 1, 1, 29},
               {15, 2, 4, 7}, {15, 3, 16, 6}, {13, 1, 2, 33}, {14, 4, 8, 10}, {11, 1, 8, 1}};
  for (int tail = 0; tail < 3; ++tail)
    for (const auto& c : cases) {
      // Rows are padded to whole bytes: 37 columns of 1 bit make (37 + 7) / 8 = 5 bytes.
      int rowBytes = (c.Columns * c.Colors * c.Bits + 7) / 8;
      Bytes rows;
      for (int r = 0; r < 23; ++r) {
        // Tags 0 to 4 are the five PNG filters. They are drawn freely whichever predictor from 11
        // to 15 is declared, because the tag in each row decides.
        if (c.Predictor >= 10) rows.push_back(static_cast<uint8_t>(rng() % 5));
        for (int i = 0; i < rowBytes; ++i) rows.push_back(static_cast<uint8_t>(rng()));
      }
      // Tails: whole rows only; a last row cut short; a PNG tag alone.
      if (tail == 1 && rowBytes > 1) {
        if (c.Predictor >= 10) rows.push_back(static_cast<uint8_t>(rng() % 5));
        // Adds 1 to rowBytes - 1 bytes, so the row stays incomplete. The condition rowBytes > 1
        // keeps the modulus from being zero, as it would be for predictor 11 with its single
        // one-byte column.
        for (int i = 0, n = 1 + static_cast<int>(rng() % (rowBytes - 1)); i < n; ++i)
          rows.push_back(static_cast<uint8_t>(rng()));
      }
      // An Up tag with no data behind it; both decoders must agree on what, if anything, it
      // yields. TIFF rows have no tags, so for them this pass holds whole rows only.
      if (tail == 2 && c.Predictor >= 10) rows.push_back(2);
      Bytes z = FlateCompressBytes(rows.data(), rows.size());
      std::string dict = "/Filter /FlateDecode /DecodeParms << /Predictor " +
                         std::to_string(c.Predictor) + " /Colors " + std::to_string(c.Colors) +
                         " /BitsPerComponent " + std::to_string(c.Bits) + " /Columns " +
                         std::to_string(c.Columns) + " >>";
      Bytes want = QpdfDecode(dict, z, pdf);
      if (want.empty()) {
        ADD_FAILURE() << "qpdf gave nothing for predictor " << c.Predictor << " bits " << c.Bits;
        continue;
      }
      // The case table lists colors, bits and columns in that order, but TParms takes columns
      // first, so the values are reordered here.
      Bytes got = DecodeChain(z, {fFlate}, {c.Predictor, c.Columns, c.Colors, c.Bits});
      EXPECT_TRUE(got == want) << "tail " << tail << " predictor " << c.Predictor << " colors "
                               << c.Colors << " bits " << c.Bits << " columns " << c.Columns
                               << " sizes " << got.size() << "/" << want.size();
    }
  std::remove(pdf.c_str());
}

TEST(QpdfOracle, OurFlateEncoderOutputDecodesInQpdf) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string pdf = testsupport::ProcessTempPath("flate.pdf");
  for (const Bytes& in : {TextLike(250000, 44), RandomBytes(40000, 45)}) {
    Bytes z = FlateCompressBytes(in.data(), in.size());
    EXPECT_EQ(QpdfDecode("/Filter /FlateDecode", z, pdf), in);
  }
  std::remove(pdf.c_str());
}

TEST(QpdfOracle, OurTextAndRunEncodersDecodeInQpdf) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string pdf = testsupport::ProcessTempPath("enc.pdf");
  // 3001 bytes are 750 * 4 + 1, which leaves a last ASCII85 group of one byte; 700 zeros are 175 z
  // groups and one long run for RunLength.
  for (const Bytes& in : {TextLike(20000, 46), RandomBytes(3001, 47), Bytes(700, 0)}) {
    // Through the filter streams' encoders, as a caller would write.
    for (const char* filter : {"/ASCIIHexDecode", "/ASCII85Decode", "/RunLengthDecode"}) {
      TkvStream* src = new TkvMemoryStream(new TMemoryStream(in), 0, 0, false, true);
      std::string name = filter;
      TkvStream* fs =
          name == "/ASCIIHexDecode"  ? static_cast<TkvStream*>(new TkvASCIIHexStream(src))
          : name == "/ASCII85Decode" ? static_cast<TkvStream*>(new TkvASCII85Stream(src, true))
                                     : static_cast<TkvStream*>(new TkvRunLengthStream(src, true));
      // outMem belongs to out and goes with it, so the encoded bytes are copied before out is
      // released.
      TMemoryStream* outMem = new TMemoryStream();
      TkvStream* out = new TkvMemoryStream(outMem, 0, 0, false, true);
      // The ASCII85 encoder writes no ~>, so qpdf has to close the last group at the end of the
      // stream data.
      fs->Write(out, static_cast<int32_t>(in.size()));
      Bytes encoded = outMem->Bytes();
      ReleaseStream(out);
      ReleaseStream(fs);
      EXPECT_EQ(QpdfDecode(std::string("/Filter ") + filter, encoded, pdf), in)
          << filter << " " << in.size();
    }
  }
  std::remove(pdf.c_str());
}
