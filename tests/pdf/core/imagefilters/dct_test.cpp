// DCT (JPEG) decoding against libjpeg-turbo's djpeg on images made by cjpeg
// (baseline, progressive, 4:2:0, 4:4:4, grey, RGB, restart intervals) and
// by ImageMagick (CMYK and YCCK with the Adobe marker): every sample within
// 1 of the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ImageFilterTestUtil.h"
#include "pdf/core/streams/DCTDecode.h"
#include "pdf/core/streams/DCTStream.h"
#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {
namespace {

using namespace imagefilters_test;

// A photo-like RGB picture: smooth gradients, a sharp-edged disc, fine
// stripes and noise, so that every frequency band is coded.
TPnm MakePhoto(int W, int H) {
  TPnm p;
  p.Kind = 6;
  p.Width = W;
  p.Height = H;
  p.Data.resize(size_t(W) * H * 3);
  TRandom rnd(11);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int r = x * 255 / std::max(1, W - 1);
      int g = y * 255 / std::max(1, H - 1);
      int b = (x + y) % 64 * 4;
      const int dx = x - W / 3, dy = y - H / 2;
      if (dx * dx + dy * dy < (H / 4) * (H / 4)) {
        r = 240;
        g = 30;
        b = 60;
      }
      if (x > W * 2 / 3 && (x / 2 + y / 3) % 2) r = g = b = 20;
      const int n = int(rnd.Below(41)) - 20;
      uint8_t* px = &p.Data[(size_t(y) * W + x) * 3];
      px[0] = uint8_t(std::clamp(r + n, 0, 255));
      px[1] = uint8_t(std::clamp(g + n, 0, 255));
      px[2] = uint8_t(std::clamp(b - n, 0, 255));
    }
  }
  return p;
}

bool ToolsPresent() {
  return HaveTool("cjpeg") && HaveTool("djpeg") && HaveTool("jpegtran") && HaveTool("convert");
}

#define REQUIRE_TOOLS() \
  if (!ToolsPresent()) GTEST_SKIP() << "libjpeg-turbo-progs or ImageMagick missing"

// Fixture files made once per test program in one scratch folder.
class TJpegFactory {
 public:
  TJpegFactory() : FPhoto(MakePhoto(203, 157)) {
    WriteFileBytes(FDir / "photo.ppm", MakePnm(6, FPhoto.Width, FPhoto.Height, FPhoto.Data));
  }
  const TPnm& Photo() const { return FPhoto; }
  std::string Path(const std::string& Name) const { return FDir / Name; }

  // The JPEG made by Cmd (a shell line with $IN and $OUT), cached by name.
  const Bytes& Make(const std::string& Name, std::string Cmd) {
    std::string file = Name;
    for (char& ch : file)
      if (!isalnum(static_cast<unsigned char>(ch)) && ch != '.') ch = '_';
    auto it = FCache.find(Name);
    if (it != FCache.end()) return it->second;
    auto replace = [&](const std::string& Key, const std::string& Value) {
      for (size_t p; (p = Cmd.find(Key)) != std::string::npos;) Cmd.replace(p, Key.size(), Value);
    };
    replace("$IN", FDir / "photo.ppm");
    replace("$OUT", FDir / file);
    Bytes data;
    if (RunQuiet(Cmd)) data = ReadFileBytes(FDir / file);
    return FCache[Name] = data;
  }

 private:
  TTempDir FDir;
  TPnm FPhoto;
  std::map<std::string, Bytes> FCache;
};

TJpegFactory& Factory() {
  static TJpegFactory f;
  return f;
}

Bytes Decode(const Bytes& Jpeg, int32_t ColorTransform = -1, size_t Limit = size_t(1) << 30) {
  TkvDCTStream s(NewSource(Jpeg), true, ColorTransform);
  return ReadAll(s, Limit);
}

// djpeg's samples of a JPEG file (PPM or PGM), without fancy upsampling:
// chroma is replicated, as our decoder does.
bool Djpeg(const Bytes& Jpeg, TPnm& Out, const std::string& Extra = "") {
  TTempDir dir;
  WriteFileBytes(dir / "in.jpg", Jpeg);
  // djpeg exits with 2 when it met (and got over) damaged data.
  int rc = -1;
  Capture("djpeg -nosmooth " + Extra + " -outfile " + (dir / "out.pnm") + " " + (dir / "in.jpg"),
          &rc);
  if (rc != 0 && rc != 2) return false;
  return ParsePnm(ReadFileBytes(dir / "out.pnm"), Out);
}

// ImageMagick's CMYK samples of a JPEG file (decoded through libjpeg with
// replicated chroma, ink values 0 = none).
bool MagickCmyk(const Bytes& Jpeg, Bytes& Out) {
  TTempDir dir;
  WriteFileBytes(dir / "in.jpg", Jpeg);
  if (!RunQuiet("convert -define jpeg:fancy-upsampling=off " + (dir / "in.jpg") +
                " -depth 8 cmyk:" + (dir / "out.cmyk")))
    return false;
  Out = ReadFileBytes(dir / "out.cmyk");
  // The Adobe marker stores inverted inks; ImageMagick undoes that.
  for (uint8_t& b : Out) b = uint8_t(255 - b);
  return true;
}

// The same JPEG data marked as stored without colour transform (no JFIF
// marker, Adobe marker with transform 0), so that a decoder hands out the
// coded component samples themselves.
Bytes WithoutColorTransform(const Bytes& J) {
  Bytes out(J.begin(), J.begin() + 2);
  size_t p = 2;
  bool adobe = false;
  while (p + 4 <= J.size() && J[p] == 0xFF && J[p + 1] != 0xDA) {
    const size_t len = size_t(J[p + 2]) << 8 | J[p + 3];
    if (p + 2 + len > J.size()) break;
    Bytes seg(J.begin() + std::ptrdiff_t(p), J.begin() + std::ptrdiff_t(p + 2 + len));
    const bool jfif = J[p + 1] == 0xE0 && len >= 7 && std::memcmp(&J[p + 4], "JFIF", 4) == 0;
    if (J[p + 1] == 0xEE && len >= 14 && std::memcmp(&J[p + 4], "Adobe", 5) == 0) {
      seg[4 + 11] = 0;
      adobe = true;
    }
    if (!jfif) out.insert(out.end(), seg.begin(), seg.end());
    p += 2 + len;
  }
  out.insert(out.end(), J.begin() + std::ptrdiff_t(p), J.end());
  if (!adobe) {
    const Bytes app14{0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
    out.insert(out.begin() + 2, app14.begin(), app14.end());
  }
  return out;
}

// The colour conversion of YCbCr (3 components) or YCCK (4) samples.
Bytes ConvertYcc(const Bytes& Raw, int Channels) {
  Bytes out(Raw.size());
  for (size_t i = 0; i + Channels <= Raw.size(); i += Channels) {
    const int Y = Raw[i], cb = Raw[i + 1] - 128, cr = Raw[i + 2] - 128;
    const int R = std::clamp(Y + ((cr * 91881 + 0x8000) >> 16), 0, 255);
    const int G = std::clamp(Y - ((cr * 46802 + cb * 22553 + 0x7FFF) >> 16), 0, 255);
    const int B = std::clamp(Y + ((cb * 116130 + 0x8000) >> 16), 0, 255);
    if (Channels == 3) {
      out[i] = uint8_t(R);
      out[i + 1] = uint8_t(G);
      out[i + 2] = uint8_t(B);
    } else {
      out[i] = uint8_t(255 - R);
      out[i + 1] = uint8_t(255 - G);
      out[i + 2] = uint8_t(255 - B);
      out[i + 3] = Raw[i + 3];
    }
  }
  return out;
}

// Largest difference between two sample arrays over the first Count samples.
int MaxDiff(const Bytes& A, const Bytes& B, size_t Count) {
  int m = 0;
  size_t over1 = 0, over0 = 0;
  for (size_t i = 0; i < Count && i < A.size() && i < B.size(); ++i) {
    const int d = std::abs(int(A[i]) - int(B[i]));
    m = std::max(m, d);
    over0 += d > 0;
    over1 += d > 1;
  }
  if (getenv("DCT_DIFF_STATS"))
    printf("samples %zu differing %zu by more than 1 %zu\n", Count, over0, over1);
  return m;
}

// Two accurate decoders round a few coded samples differently by 1; the
// YCbCr conversion weighs Cr by 1.402 and Cb by 1.772, so converted samples
// may then differ by up to 3 (djpeg's own integer and float transforms
// differ that much). Coded samples are compared within 1, converted ones
// within 3 and against our own conversion of our coded samples exactly.
constexpr int ConvertedTolerance = 3;

struct TDjpegCase {
  const char* Name;
  const char* Command;
  int Channels;
  int32_t ColorTransform;
  bool Converted;  // the decoder converts YCbCr to RGB
};

TEST(DCTDecodeTest, MatchesDjpegWithinOne) {
  REQUIRE_TOOLS();
  const TDjpegCase cases[] = {
      {"baseline 4:2:0", "cjpeg -quality 85 -outfile $OUT $IN", 3, -1, true},
      {"baseline 4:4:4", "cjpeg -quality 90 -sample 1x1 -outfile $OUT $IN", 3, -1, true},
      {"baseline 4:2:2", "cjpeg -quality 75 -sample 2x1 -outfile $OUT $IN", 3, -1, true},
      {"baseline 4:4:0", "cjpeg -quality 75 -sample 1x2 -outfile $OUT $IN", 3, -1, true},
      {"progressive 4:2:0", "cjpeg -quality 80 -progressive -outfile $OUT $IN", 3, -1, true},
      {"progressive 4:4:4", "cjpeg -quality 95 -progressive -sample 1x1 -outfile $OUT $IN", 3, -1, true},
      {"optimised Huffman tables", "cjpeg -quality 50 -optimize -outfile $OUT $IN", 3, -1, true},
      {"grey", "cjpeg -grayscale -quality 85 -outfile $OUT $IN", 1, -1, false},
      {"grey progressive", "cjpeg -grayscale -progressive -outfile $OUT $IN", 1, -1, false},
      {"RGB without transform", "cjpeg -rgb -quality 90 -outfile $OUT $IN", 3, -1, false},
      {"RGB, Adobe marker beats ColorTransform 1", "cjpeg -rgb -quality 90 -outfile $OUT $IN", 3, 1, false},
      {"restart every MCU row", "cjpeg -restart 1 -outfile $OUT $IN", 3, -1, true},
      {"restart every 5 MCUs", "cjpeg -restart 5B -sample 1x1 -outfile $OUT $IN", 3, -1, true},
      {"progressive with restarts", "cjpeg -progressive -restart 3B -outfile $OUT $IN", 3, -1, true},
      {"quality 100", "cjpeg -quality 100 -outfile $OUT $IN", 3, -1, true},
      {"sequential, one scan per component",
       "printf '0;\\n1;\\n2;\\n' > $OUT.scans && cjpeg -scans $OUT.scans -outfile $OUT $IN", 3, -1,
       true},
  };
  const TPnm& photo = Factory().Photo();
  const size_t samples = size_t(photo.Width) * photo.Height;
  for (const TDjpegCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes& jpeg = Factory().Make(std::string(c.Name) + ".jpg", c.Command);
    ASSERT_FALSE(jpeg.empty());
    // The coded samples.
    const Bytes raw = WithoutColorTransform(jpeg);
    TPnm ref;
    ASSERT_TRUE(Djpeg(raw, ref));
    ASSERT_EQ(ref.Channels(), c.Channels);
    Bytes ours = Decode(raw, c.ColorTransform);
    ASSERT_EQ(ours.size(), samples * c.Channels);
    EXPECT_LE(MaxDiff(ours, ref.Data, ours.size()), 1);
    // The samples as the file asks for them.
    ASSERT_TRUE(Djpeg(jpeg, ref));
    Bytes out = Decode(jpeg, c.ColorTransform);
    ASSERT_EQ(out.size(), samples * c.Channels);
    EXPECT_LE(MaxDiff(out, ref.Data, out.size()), c.Converted ? ConvertedTolerance : 1);
    EXPECT_EQ(out, c.Converted ? ConvertYcc(ours, 3) : ours);
  }
}

TEST(DCTDecodeTest, CmykAndYcckMatchLibjpegWithinOne) {
  REQUIRE_TOOLS();
  // ImageMagick writes CMYK as YCCK (Adobe transform flag 2); the same data
  // with the flag set to 0 is a CMYK file whose samples are the coded ones.
  const struct {
    const char* Name;
    const char* Command;
  } cases[] = {
      {"ycck 4:4:4", "convert $IN -colorspace CMYK -quality 90 $OUT"},
      {"ycck 4:2:0 progressive",
       "convert $IN -colorspace CMYK -quality 85 -sampling-factor 2x2 -interlace Plane $OUT"},
  };
  const TPnm& photo = Factory().Photo();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes& ycck = Factory().Make(std::string(c.Name) + ".jpg", c.Command);
    ASSERT_GT(ycck.size(), 20u);
    ASSERT_EQ(ycck[3], 0xEE);
    ASSERT_EQ(ycck[2 + 4 + 11], 2);  // the Adobe transform flag: YCCK
    const Bytes cmyk = WithoutColorTransform(ycck);
    Bytes ref;
    ASSERT_TRUE(MagickCmyk(cmyk, ref));
    TkvDCTStream s(NewSource(cmyk), true, -1);
    Bytes ours = ReadAll(s);
    EXPECT_EQ(s.GetDCTDecoder()->GetNumComps(), 4);
    EXPECT_EQ(s.GetDCTDecoder()->GetColorTransform(), 0);
    ASSERT_EQ(ours.size(), size_t(photo.Width) * photo.Height * 4);
    ASSERT_EQ(ref.size(), ours.size());
    EXPECT_LE(MaxDiff(ours, ref, ours.size()), 1);

    ASSERT_TRUE(MagickCmyk(ycck, ref));
    Bytes out = Decode(ycck, 0);  // the Adobe flag overrides ColorTransform 0
    ASSERT_EQ(ref.size(), out.size());
    EXPECT_LE(MaxDiff(out, ref, out.size()), ConvertedTolerance);
    EXPECT_EQ(out, ConvertYcc(ours, 4));
  }
}

TEST(DCTDecodeTest, ProgressiveGivesTheBytesOfItsSequentialEquivalent) {
  REQUIRE_TOOLS();
  for (const char* sample : {"2x2", "1x1"}) {
    const Bytes& base = Factory().Make(std::string("seq") + sample + ".jpg",
                                       std::string("cjpeg -sample ") + sample + " -outfile $OUT $IN");
    // jpegtran rewrites the same coefficients as a progressive file.
    const Bytes& prog = Factory().Make(
        std::string("prog") + sample + ".jpg",
        "jpegtran -progressive -outfile $OUT " + Factory().Path(std::string("seq") + sample + ".jpg"));
    ASSERT_FALSE(base.empty());
    ASSERT_FALSE(prog.empty());
    ASSERT_NE(base, prog);
    Bytes a = Decode(base), b = Decode(prog);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b) << sample;
  }
}

TEST(DCTDecodeTest, ColorTransformParameter) {
  REQUIRE_TOOLS();
  const Bytes& jfif = Factory().Make("jfif444.jpg", "cjpeg -sample 1x1 -outfile $OUT $IN");
  Bytes rgb = Decode(jfif, -1), ycc = Decode(jfif, 0);
  ASSERT_EQ(rgb.size(), ycc.size());
  ASSERT_NE(rgb, ycc);
  // Converting the unconverted samples gives the converted ones.
  for (size_t i = 0; i < ycc.size(); i += 3) {
    const int Y = ycc[i], cb = ycc[i + 1] - 128, cr = ycc[i + 2] - 128;
    const int R = std::clamp(Y + ((cr * 91881 + 0x8000) >> 16), 0, 255);
    const int G = std::clamp(Y - ((cr * 46802 + cb * 22553 + 0x7FFF) >> 16), 0, 255);
    const int B = std::clamp(Y + ((cb * 116130 + 0x8000) >> 16), 0, 255);
    ASSERT_EQ(rgb[i], R) << i;
    ASSERT_EQ(rgb[i + 1], G) << i;
    ASSERT_EQ(rgb[i + 2], B) << i;
  }
  EXPECT_EQ(Decode(jfif, 1), rgb);
}

TEST(DCTDecodeTest, GreyTenByThreeYieldsThirtyBytes) {
  REQUIRE_TOOLS();
  TTempDir dir;
  Bytes grey(30);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 8);
  WriteFileBytes(dir / "g.pgm", MakePnm(5, 10, 3, grey));
  ASSERT_TRUE(RunQuiet("cjpeg -quality 100 -outfile " + (dir / "g.jpg") + " " + (dir / "g.pgm")));
  Bytes jpeg = ReadFileBytes(dir / "g.jpg");
  Bytes out = Decode(jpeg);
  ASSERT_EQ(out.size(), 30u);
  TPnm ref;
  ASSERT_TRUE(Djpeg(jpeg, ref));
  EXPECT_LE(MaxDiff(out, ref.Data, 30), 1);
}

// Positions of the RSTn markers in a JPEG file.
std::vector<size_t> RestartMarkers(const Bytes& J) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 1 < J.size(); ++i)
    if (J[i] == 0xFF && J[i + 1] >= 0xD0 && J[i + 1] <= 0xD7) at.push_back(i);
  return at;
}

TEST(DCTDecodeTest, DamagedRestartSegments) {
  REQUIRE_TOOLS();
  const TPnm& photo = Factory().Photo();
  // Coded samples, so that djpeg and we agree within 1.
  const Bytes good =
      WithoutColorTransform(Factory().Make("rst1.jpg", "cjpeg -restart 1 -outfile $OUT $IN"));
  const std::vector<size_t> rst = RestartMarkers(good);
  ASSERT_GE(rst.size(), 8u);  // 4:2:0: one marker after each of the 16-row MCU rows
  const size_t rowBytes = size_t(photo.Width) * 3, mcuRowBytes = rowBytes * 16;
  TPnm ref;

  // A wrong marker after the third MCU row: the data ends after that row.
  Bytes wrong = good;
  wrong[rst[2] + 1] = 0xD5;
  Bytes out = Decode(wrong);
  ASSERT_EQ(out.size(), 3 * mcuRowBytes);
  ASSERT_TRUE(Djpeg(wrong, ref));
  EXPECT_LE(MaxDiff(out, ref.Data, out.size()), 1);

  // A missing marker ends the data the same way.
  Bytes missing = good;
  missing.erase(missing.begin() + std::ptrdiff_t(rst[4]), missing.begin() + std::ptrdiff_t(rst[4] + 2));
  out = Decode(missing);
  ASSERT_EQ(out.size(), 5 * mcuRowBytes);
  EXPECT_LE(MaxDiff(out, Decode(good), out.size()), 0);

  // Garbage inside the sixth MCU row: the rows before it are intact; where
  // the decoder finds the next restart marker it goes on like djpeg.
  Bytes garbage = good;
  for (size_t i = rst[4] + 6; i < rst[5] - 2; i += 3) garbage[i] = uint8_t(garbage[i] * 7 + 1) & 0xFE;
  out = Decode(garbage);
  ASSERT_TRUE(Djpeg(garbage, ref));
  ASSERT_GE(out.size(), 5 * mcuRowBytes);
  EXPECT_EQ(out.size() % rowBytes, 0u);
  EXPECT_LE(MaxDiff(out, ref.Data, 5 * mcuRowBytes), 1);
  if (out.size() > 6 * mcuRowBytes) {
    Bytes tailOut(out.begin() + std::ptrdiff_t(6 * mcuRowBytes), out.end());
    Bytes tailRef(ref.Data.begin() + std::ptrdiff_t(6 * mcuRowBytes), ref.Data.end());
    EXPECT_LE(MaxDiff(tailOut, tailRef, tailOut.size()), 1);
  }
}

TEST(DCTDecodeTest, TruncatedDataEndsAtTheLastCompleteRow) {
  REQUIRE_TOOLS();
  const TPnm& photo = Factory().Photo();
  const size_t full = size_t(photo.Width) * photo.Height * 3;
  const Bytes& seq = Factory().Make("trunc_seq.jpg", "cjpeg -outfile $OUT $IN");
  const Bytes& prog = Factory().Make("trunc_prog.jpg", "cjpeg -progressive -outfile $OUT $IN");
  const Bytes whole = Decode(seq);
  ASSERT_EQ(whole.size(), full);
  for (size_t cut = 0; cut < seq.size(); cut += seq.size() / 61 + 1) {
    Bytes part(seq.begin(), seq.begin() + std::ptrdiff_t(cut));
    Bytes out = Decode(part);
    ASSERT_LE(out.size(), full);
    ASSERT_EQ(out.size() % (size_t(photo.Width) * 3 * 16), 0u) << cut;
    // What comes out is exactly what the whole file gives.
    ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin())) << cut;
  }
  for (size_t cut = 0; cut < prog.size(); cut += prog.size() / 61 + 1) {
    Bytes part(prog.begin(), prog.begin() + std::ptrdiff_t(cut));
    Bytes out = Decode(part);
    ASSERT_LE(out.size(), full) << cut;
  }
  // Once the first scans are in, a cut progressive file still gives the whole picture.
  Bytes part(prog.begin(), prog.begin() + std::ptrdiff_t(prog.size() * 3 / 4));
  EXPECT_EQ(Decode(part).size(), full);
}

// A hand-made JPEG header around the given segments.
Bytes Jpeg(std::initializer_list<Bytes> Segments) {
  Bytes out{0xFF, 0xD8};
  for (const Bytes& s : Segments) out.insert(out.end(), s.begin(), s.end());
  return out;
}

Bytes SOF(uint8_t Marker, int Precision, int W, int H, int Comps, uint8_t Sampling = 0x11) {
  Bytes s{0xFF, Marker, 0, uint8_t(8 + 3 * Comps), uint8_t(Precision), uint8_t(H >> 8),
          uint8_t(H), uint8_t(W >> 8), uint8_t(W), uint8_t(Comps)};
  for (int i = 0; i < Comps; ++i) {
    s.push_back(uint8_t(i + 1));
    s.push_back(Sampling);
    s.push_back(0);
  }
  return s;
}

Bytes DQT(uint8_t Id = 0) {
  Bytes s{0xFF, 0xDB, 0, 67, Id};
  s.resize(s.size() + 64, 1);
  return s;
}

// DC and AC tables with one code each ("0" for symbol 0).
Bytes DHT(uint8_t Class, uint8_t Id, int Count = 1) {
  Bytes s{0xFF, 0xC4, 0, uint8_t(19 + Count), uint8_t(Class << 4 | Id)};
  for (int l = 1; l <= 16; ++l) s.push_back(l == 1 ? uint8_t(Count) : 0);
  for (int i = 0; i < Count; ++i) s.push_back(0);
  return s;
}

Bytes SOS(int Comps, int Ss = 0, int Se = 63, int AhAl = 0) {
  Bytes s{0xFF, 0xDA, 0, uint8_t(6 + 2 * Comps), uint8_t(Comps)};
  for (int i = 0; i < Comps; ++i) {
    s.push_back(uint8_t(i + 1));
    s.push_back(0);
  }
  s.push_back(uint8_t(Ss));
  s.push_back(uint8_t(Se));
  s.push_back(uint8_t(AhAl));
  return s;
}

TEST(DCTDecodeTest, HandMadeBlankImage) {
  // Every block codes DC difference 0 and an immediate end of block: mid-grey.
  Bytes zeros(40, 0);
  Bytes j = Jpeg({DQT(), DHT(0, 0), DHT(1, 0), SOF(0xC0, 8, 16, 8, 1), SOS(1), zeros, {0xFF, 0xD9}});
  Bytes out = Decode(j);
  ASSERT_EQ(out.size(), 128u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 128; }));
}

TEST(DCTDecodeTest, HostileInputs) {
  const Bytes scanData(64, 0);
  const struct {
    const char* Name;
    Bytes Data;
    size_t MaxOut;
  } cases[] = {
      {"empty", {}, 0},
      {"SOI only", {0xFF, 0xD8}, 0},
      {"fill bytes only", Bytes(100, 0xFF), 0},
      {"EOI first", {0xFF, 0xD9, 0xFF, 0xD8}, 0},
      {"zero width", Jpeg({DQT(), DHT(0, 0), DHT(1, 0), SOF(0xC0, 8, 0, 8, 1), SOS(1), scanData}), 0},
      {"12-bit precision", Jpeg({DQT(), DHT(0, 0), DHT(1, 0), SOF(0xC0, 12, 8, 8, 1), SOS(1), scanData}), 0},
      {"five components", Jpeg({DQT(), DHT(0, 0), DHT(1, 0), SOF(0xC0, 8, 8, 8, 5), SOS(1), scanData}), 0},
      {"sampling factor 0", Jpeg({DQT(), DHT(0, 0), DHT(1, 0), SOF(0xC0, 8, 8, 8, 3, 0x01), SOS(3), scanData}), 0},
      {"arithmetic coding", Jpeg({DQT(), SOF(0xC9, 8, 8, 8, 1), SOS(1), scanData}), 0},
      {"scan before frame", Jpeg({DQT(), DHT(0, 0), DHT(1, 0), SOS(1), scanData}), 0},
      {"missing Huffman table", Jpeg({DQT(), SOF(0xC0, 8, 8, 8, 1), SOS(1), scanData}), 0},
      {"missing quantisation table", Jpeg({DHT(0, 0), DHT(1, 0), SOF(0xC0, 8, 8, 8, 1), SOS(1), scanData}), 0},
      {"table number 5", Jpeg({DQT(5), SOF(0xC0, 8, 8, 8, 1)}), 0},
      {"overfull Huffman table", Jpeg({DQT(), DHT(0, 0, 3), DHT(1, 0), SOF(0xC0, 8, 8, 8, 1), SOS(1), scanData}), 0},
      {"segment longer than the data", {0xFF, 0xD8, 0xFF, 0xDB, 0xFF, 0xFF, 0x00}, 0},
      {"huge baseline, tiny data",
       Jpeg({DQT(), DHT(0, 0), DHT(1, 0), SOF(0xC0, 8, 65535, 65535, 3, 0x11), SOS(3), scanData}),
       size_t(65535) * 3 * 8 * 12},
      {"huge progressive, tiny data",
       Jpeg({DQT(), DHT(0, 0), SOF(0xC2, 8, 65535, 65535, 1), SOS(1, 0, 0, 0), scanData}),
       size_t(65535) * 64},
      {"progressive Se < Ss", Jpeg({DQT(), DHT(1, 0), SOF(0xC2, 8, 8, 8, 1), SOS(1, 5, 2, 0), scanData}), 64},
      {"progressive AC scan of two components",
       Jpeg({DQT(), DHT(1, 0), SOF(0xC2, 8, 8, 8, 3), SOS(2, 1, 5, 0), scanData}), 192},
      {"restart interval without markers",
       Jpeg({DQT(), DHT(0, 0), DHT(1, 0), {0xFF, 0xDD, 0, 4, 0, 1}, SOF(0xC0, 8, 64, 64, 1), SOS(1), scanData}),
       64 * 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes out = Decode(c.Data, -1, 1 << 24);
    EXPECT_LE(out.size(), c.MaxOut);
  }
}

TEST(DCTDecodeTest, EndlessTinyScansStopInTime) {
  // 100000 scans of a few bytes each, every one end-of-band runs over the
  // whole image: the decoder stops after a bounded amount of work.
  Bytes eobHuff{0xFF, 0xC4, 0, 20, 0x10};
  for (int l = 1; l <= 16; ++l) eobHuff.push_back(l == 1 ? 1 : 0);
  eobHuff.push_back(0xE0);  // one code: end-of-band run of 2^14 + extra blocks
  Bytes j = Jpeg({DQT(), DHT(0, 0), eobHuff, SOF(0xC2, 8, 4096, 4096, 1), SOS(1, 0, 0, 0), Bytes(40000, 0)});
  // Each scan: nine runs of 32767 blocks (code "0", 14 one bits), which
  // cover the 262144 blocks of the image, with 0xFF bytes stuffed.
  Bytes scan = SOS(1, 1, 63, 0);
  uint32_t acc = 0;
  int bits = 0;
  for (int run = 0; run < 9; ++run) {
    for (int b = 0; b < 15; ++b) {
      acc = (acc << 1) | (b > 0 ? 1u : 0u);
      if (++bits == 8) {
        scan.push_back(uint8_t(acc));
        if (uint8_t(acc) == 0xFF) scan.push_back(0);
        acc = 0;
        bits = 0;
      }
    }
  }
  if (bits) scan.push_back(uint8_t(acc << (8 - bits) | (0xFF >> bits)));
  if (scan.back() == 0xFF) scan.push_back(0);
  for (int i = 0; i < 100000; ++i) j.insert(j.end(), scan.begin(), scan.end());
  const auto t0 = std::chrono::steady_clock::now();
  Bytes out = Decode(j, -1, 1 << 16);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(out.size(), size_t(1) << 16);
  EXPECT_LT(secs, 20.0);
}

TEST(DCTDecodeTest, RandomCorruptionEndsCleanly) {
  REQUIRE_TOOLS();
  const Bytes* sources[] = {
      &Factory().Make("rnd_seq.jpg", "cjpeg -quality 60 -outfile $OUT $IN"),
      &Factory().Make("rnd_prog.jpg", "cjpeg -quality 60 -progressive -outfile $OUT $IN"),
      &Factory().Make("rnd_rst.jpg", "cjpeg -restart 2B -sample 1x1 -outfile $OUT $IN"),
      &Factory().Make("rnd_ycck.jpg",
                      "convert $IN -colorspace CMYK -define jpeg:colorspace=YCCK -interlace Plane $OUT"),
  };
  TRandom rnd(99);
  for (int run = 0; run < 100; ++run) {
    Bytes data = *sources[run % 4];
    ASSERT_FALSE(data.empty());
    const int edits = 1 + int(rnd.Below(12));
    for (int i = 0; i < edits; ++i) {
      // Most edits go to the headers, where a wrong byte does the most harm.
      size_t at = rnd.Below(3) ? rnd.Below(std::min<uint32_t>(700, uint32_t(data.size())))
                               : rnd.Below(uint32_t(data.size()));
      data[at] = uint8_t(rnd.Next());
    }
    if (rnd.Below(4) == 0) data.resize(rnd.Below(uint32_t(data.size())));
    Bytes out = Decode(data, int32_t(rnd.Below(3)) - 1, 1 << 22);
    EXPECT_LE(out.size(), size_t(1) << 22);
  }
}

TEST(DCTDecodeTest, SequentialImagesReadTheirDataAsTheyGo) {
  REQUIRE_TOOLS();
  const Bytes& seq = Factory().Make("big_seq.jpg", "cjpeg -quality 100 -sample 1x1 -outfile $OUT $IN");
  const Bytes& prog = Factory().Make("big_prog.jpg", "cjpeg -quality 100 -progressive -outfile $OUT $IN");
  ASSERT_GT(seq.size(), 40000u);
  // One MCU row needs only the first part of a sequential image's data ...
  TkvMemoryStream* src = NewSource(seq);
  TkvDCTStream s(src, true, -1);
  ASSERT_GE(s.GetChar(), 0);
  EXPECT_LT(src->GetPosition(), int64_t(seq.size()) / 2);
  EXPECT_EQ(ReadAll(s).size() + 1, size_t(Factory().Photo().Width) * Factory().Photo().Height * 3);
  // ... while a progressive one is read whole first.
  TkvMemoryStream* psrc = NewSource(prog);
  TkvDCTStream p(psrc, true, -1);
  ASSERT_GE(p.GetChar(), 0);
  EXPECT_EQ(psrc->GetPosition(), int64_t(prog.size()));
}

TEST(DCTDecodeTest, NothingIsReadBeforeTheFirstRead) {
  REQUIRE_TOOLS();
  // A file opened holds a decoder for every image it lists; one that is never
  // read must not have parsed its headers or taken its buffers.
  const Bytes& seq = Factory().Make("lazy.jpg", "cjpeg -outfile $OUT $IN");
  TkvMemoryStream* src = NewSource(seq);
  TkvDCTStream s(src, true, -1);
  s.Reset();
  EXPECT_EQ(src->GetPosition(), 0);
  EXPECT_EQ(s.GetDCTDecoder()->GetWidth(), 0);
  ASSERT_GE(s.GetChar(), 0);
  EXPECT_GT(src->GetPosition(), 0);
  EXPECT_EQ(s.GetDCTDecoder()->GetWidth(), Factory().Photo().Width);
}

// Reading at 1/2, 1/4 and 1/8 of the size: each sample is the mean of its square of the
// samples read at full size (converted as the file asks), the squares at the right and
// bottom edges cut by the image's edge, for every kind of frame.
TEST(DCTDecodeTest, ScaledReadingAveragesSquaresOfTheFullSize) {
  REQUIRE_TOOLS();
  const struct {
    const char* Name;
    const char* Command;
    int Channels;
  } cases[] = {
      {"baseline 4:2:0", "cjpeg -quality 85 -outfile $OUT $IN", 3},
      {"baseline 4:4:4", "cjpeg -quality 90 -sample 1x1 -outfile $OUT $IN", 3},
      {"baseline 4:2:2", "cjpeg -quality 75 -sample 2x1 -outfile $OUT $IN", 3},
      {"progressive 4:2:0", "cjpeg -quality 80 -progressive -outfile $OUT $IN", 3},
      {"grey", "cjpeg -grayscale -quality 85 -outfile $OUT $IN", 1},
      {"restart every 5 MCUs", "cjpeg -restart 5B -sample 1x1 -outfile $OUT $IN", 3},
  };
  const int W = Factory().Photo().Width, H = Factory().Photo().Height;  // 203 x 157
  for (const auto& c : cases) {
    const Bytes& jpeg = Factory().Make(std::string(c.Name) + ".jpg", c.Command);
    ASSERT_FALSE(jpeg.empty());
    const Bytes full = Decode(jpeg);
    ASSERT_EQ(full.size(), size_t(W) * H * c.Channels);
    for (int d : {2, 4, 8}) {
      SCOPED_TRACE(std::string(c.Name) + " at 1/" + std::to_string(d));
      const int SW = (W + d - 1) / d, SH = (H + d - 1) / d;
      Bytes want;
      for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x)
          for (int ch = 0; ch < c.Channels; ++ch) {
            int sum = 0, n = 0;
            for (int j = y * d; j < std::min(H, y * d + d); ++j)
              for (int i = x * d; i < std::min(W, x * d + d); ++i, ++n)
                sum += full[(size_t(j) * W + i) * c.Channels + ch];
            want.push_back(uint8_t((sum + n / 2) / n));
          }
      TkvDCTStream s(NewSource(jpeg), true, -1);
      s.GetDCTDecoder()->SetScale(d);
      EXPECT_EQ(ReadAll(s), want);
      EXPECT_EQ(s.GetDCTDecoder()->GetScale(), d);
      EXPECT_EQ(s.GetDCTDecoder()->GetOutWidth(), SW);
      EXPECT_EQ(s.GetDCTDecoder()->GetOutHeight(), SH);
    }
  }
}

// Giving the buffers back forgets the headers and the decoded rows: the next read starts over
// from the first sample, in the middle of a sequential image and after a progressive one was
// decoded whole.
TEST(DCTDecodeTest, ReleaseBuffersStartsOver) {
  REQUIRE_TOOLS();
  for (const char* cmd : {"cjpeg -outfile $OUT $IN", "cjpeg -progressive -outfile $OUT $IN"}) {
    SCOPED_TRACE(cmd);
    const Bytes& jpeg = Factory().Make(std::string("release ") + cmd, cmd);
    const Bytes whole = Decode(jpeg);
    TkvDCTStream s(NewSource(jpeg), true, -1);
    const Bytes head = ReadAll(s, 5000);
    ASSERT_EQ(head.size(), 5000u);
    s.ReleaseBuffers();
    EXPECT_EQ(s.GetDCTDecoder()->GetWidth(), 0);
    EXPECT_EQ(ReadAll(s), whole);
    s.ReleaseBuffers();
    s.ReleaseBuffers();
    EXPECT_EQ(ReadAll(s), whole);
  }
}

TEST(DCTStreamTest, FilterStreamBehaviour) {
  REQUIRE_TOOLS();
  const Bytes& jpeg = Factory().Make("stream.jpg", "cjpeg -outfile $OUT $IN");
  TkvDCTStream s(NewSource(jpeg), true, -1);
  EXPECT_EQ(s.GetType(), stDCT);
  EXPECT_EQ(s.Write(std::string("abc")), 0);
  Bytes first;
  for (int i = 0; i < 1000; ++i) first.push_back(uint8_t(s.GetChar()));
  // The undecoded data is still there for callers that copy JPEG files.
  TkvStream* raw = s.Stream();
  Bytes rawBytes = ReadAll(*raw);
  EXPECT_EQ(rawBytes, jpeg);
  s.Reset();
  Bytes again = ReadAll(s, 1000);
  EXPECT_EQ(first, again);
  EXPECT_THROW(TkvDCTStream(nullptr, false, -1), ExInvalidStream);
}

}  // namespace
}  // namespace vellumo
