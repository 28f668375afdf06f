// The JPEG 2000 bitmap: codestreams and JP2 files made by opj_compress decode like
// opj_decompress decodes them; hostile data ends cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pdf/render/JPXBitmap.h"

using namespace vellumo;

namespace {

using Bytes = std::vector<uint8_t>;

// A temporary directory that lives as long as the object: mkdtemp fills in the X characters of the
// writable array and creates the directory, and the destructor deletes it with everything inside.
// Tools and helpers exchange files through it under fixed names such as ref.raw, so a new Scratch
// per case keeps one case from reading another's output. Pass it by reference, since destroying a
// copy would delete the directory too.
struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/vellumo_jpx_XXXXXX";
    Path = mkdtemp(tmpl);
  }
  ~Scratch() { std::system(("rm -rf '" + Path + "'").c_str()); }
  std::string File(const std::string& name) const { return Path + "/" + name; }
  std::string Path;
};

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Stream buffer iterators take the bytes unformatted, so whitespace values survive. A file that
// can't be opened gives an empty vector, not an error.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// True only if the shell reports exit status 0, so a tool that isn't installed counts as a failure
// just like one that rejects its input. The tool's own output is discarded.
bool RunTool(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// Sample c of pixel (x, y) of a test picture with n components of the given depth.
int Sample(int x, int y, int c, int bits) {
  const int maxv = (1 << bits) - 1;
  // The x / 7 + y / 5 term adds 300 in alternating 7 x 5 cells, which gives hard edges on top of
  // the gradients. No term is negative, so the remainder stays within 0..maxv. For x = 8, y = 5, c
  // = 1 at 8 bits: 296 + 55 + 71 + 0 + 40 = 462, and 462 % 256 = 206.
  const int v = (x * 37 + y * 11 + c * 71 + ((x / 7 + y / 5) % 2) * 300 + x * y) % (maxv + 1);
  return v;
}

// A PNM/PAM or raw input file for opj_compress holding the picture.
std::string MakeInput(const Scratch& s, int w, int h, int n, int bits, bool raw) {
  Bytes out;
  const bool wide = bits > 8;
  // Above 8 bits the high byte goes first, the order PNM and PAM prescribe for a MAXVAL over 255.
  auto put = [&](int v) {
    if (wide) out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
  };
  std::string name;
  if (raw) {
    // Planar components, one after the other.
    for (int c = 0; c < n; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(Sample(x, y, c, bits));
    name = s.File("in.raw");
  } else {
    // Counts other than 1 and 3 get a PAM header, which names just two tuple types, for 2 and 4
    // components. Five components therefore have to take the raw path.
    std::string header;
    const int maxv = (1 << bits) - 1;
    if (n == 1)
      header =
          "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxv) + "\n";
    else if (n == 3)
      header =
          "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxv) + "\n";
    else
      header = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
               std::to_string(n) + "\nMAXVAL " + std::to_string(maxv) + "\nTUPLTYPE " +
               (n == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") + "\nENDHDR\n";
    out.assign(header.begin(), header.end());
    // Here the components of a pixel lie next to each other, unlike the planar raw file.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < n; ++c) put(Sample(x, y, c, bits));
    name = s.File(n == 1 ? "in.pgm" : n == 3 ? "in.ppm" : "in.pam");
  }
  WriteFile(name, out);
  return name;
}

// Planar samples as opj_decompress writes them in its raw output (16-bit samples
// little-endian above 8 bits).
std::vector<std::vector<int>> ReferenceSamples(const Scratch& s, const std::string& coded, int w,
                                               int h, int n, int bits) {
  const std::string out = s.File("ref.raw");
  // An empty result stands for failure, both here and for output that is too short below. Callers
  // compare the number of planes with the component count before they index into it.
  if (!RunTool("opj_decompress -i '" + coded + "' -o '" + out + "'")) return {};
  const Bytes b = ReadFile(out);
  const size_t per = bits > 8 ? 2 : 1;
  if (b.size() < static_cast<size_t>(w) * h * n * per) return {};
  std::vector<std::vector<int>> planes(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c)
    for (int i = 0; i < w * h; ++i) {
      // Planes follow one another without gaps. For a 45 x 37 picture at 12 bits, sample 10 of
      // plane 2 lies at (2 * 1665 + 10) * 2 = 6680.
      const size_t at = (static_cast<size_t>(c) * w * h + i) * per;
      planes[static_cast<size_t>(c)].push_back(per == 2 ? b[at] | (b[at + 1] << 8) : b[at]);
    }
  return planes;
}

// The bitmap receives bytes without a file name, so the format has to be recognised from the
// content and not from the extension.
void LoadFile(TkvJPXBitmap& bm, const std::string& path) {
  TMemoryStream m(ReadFile(path));
  bm.LoadFromStream(m);
}

TEST(JPXBitmap, DecodesLikeOpjDecompress) {
  const struct {
    const char* Name;
    int N, Bits;
    bool Raw;
    const char* Ext;
  } cases[] = {
      {"8-bit grey JP2", 1, 8, false, "jp2"},
      {"8-bit grey codestream", 1, 8, false, "j2k"},
      {"8-bit RGB JP2", 3, 8, false, "jp2"},
      {"8-bit RGB codestream", 3, 8, false, "j2k"},
      {"12-bit grey JP2", 1, 12, false, "jp2"},
      {"12-bit grey codestream", 1, 12, false, "j2k"},
      {"12-bit RGB JP2", 3, 12, false, "jp2"},
      {"RGB with alpha JP2", 4, 8, false, "jp2"},
      {"RGB with alpha codestream", 4, 8, false, "j2k"},
      {"grey with alpha JP2", 2, 8, false, "jp2"},
      {"two unnamed components", 2, 8, false, "j2k"},
      {"five components", 5, 8, true, "j2k"},
      {"16-bit grey codestream", 1, 16, false, "j2k"},
  };
  // Both sizes are odd, so the wavelet levels split unevenly: 45 goes to 23 and then 12, 37 to 19
  // and then 10.
  const int w = 45, h = 37;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Scratch s;
    const std::string in = MakeInput(s, w, h, c.N, c.Bits, c.Raw);
    const std::string coded = s.File(std::string("x.") + c.Ext);
    std::string cmd = "opj_compress -n 3 -i '" + in + "' -o '" + coded + "'";
    // Raw input has no header, so -F must describe it; the five-component case gives 45,37,5,8,u,
    // where u means unsigned.
    if (c.Raw)
      cmd += " -F " + std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(c.N) +
             "," + std::to_string(c.Bits) + ",u";
    ASSERT_TRUE(RunTool(cmd)) << cmd;
    const auto ref = ReferenceSamples(s, coded, w, h, c.N, c.Bits);
    ASSERT_EQ(ref.size(), static_cast<size_t>(c.N));
    TkvJPXBitmap bm;
    LoadFile(bm, coded);
    ASSERT_EQ(bm.GetWidth(), w);
    ASSERT_EQ(bm.GetHeight(), h);
    // Two and five components are expected as an 8-bit bitmap, and the loop below then compares
    // just the first component.
    const int pixelBytes = c.N == 3 ? 3 : c.N == 4 ? 4 : 1;
    EXPECT_EQ(bm.GetPixelFormat(), pixelBytes == 3 ? pf24bit : pixelBytes == 4 ? pf32bit : pf8bit);
    const int maxv = (1 << c.Bits) - 1;
    // Reference planes come as R, G, B, A while the bitmap stores B, G, R, A, so plane 0 is found
    // at byte 2 of a pixel.
    static const int offsets[4] = {2, 1, 0, 3};
    int bad = 0;
    for (int y = 0; y < h; ++y) {
      const uint8_t* line = bm.ScanLine(y);
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < std::min(c.N, pixelBytes); ++k) {
          const int v = ref[static_cast<size_t>(k)][static_cast<size_t>(y * w + x)];
          // Deeper samples are scaled with truncation: at 12 bits 2048 becomes 522240 / 4095 =
          // 127, and 4094 becomes 254.
          const int want = c.Bits == 8 ? v : v * 255 / maxv;
          const int off = pixelBytes == 1 ? 0 : offsets[k];
          // The counter rises on every mismatch, but only the first five are printed; the check
          // after the loops still sees the full count.
          if (line[x * pixelBytes + off] != want && bad++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " component " << k << ": "
                          << int(line[x * pixelBytes + off]) << " want " << want;
        }
    }
    EXPECT_EQ(bad, 0);
    if (c.Bits == 12) {
      // The brightest 12-bit sample becomes 255.
      int top = 0;
      for (int v : ref[0]) top = std::max(top, v);
      // Only a sample of 4095 scales to 255, so the search makes sense only if the picture holds
      // one.
      if (top == 4095) {
        bool seen = false;
        for (int y = 0; y < h && !seen; ++y)
          for (int x = 0; x < w && !seen; ++x)
            seen = bm.ScanLine(y)[x * pixelBytes + (pixelBytes == 1 ? 0 : 2)] == 255;
        EXPECT_TRUE(seen);
      }
    }
  }
}

TEST(JPXBitmap, CodestreamAndJP2LoadAlike) {
  Scratch s;
  const std::string in = MakeInput(s, 33, 21, 3, 8, false);
  ASSERT_TRUE(RunTool("opj_compress -n 3 -i '" + in + "' -o '" + s.File("a.j2k") + "'"));
  ASSERT_TRUE(RunTool("opj_compress -n 3 -i '" + in + "' -o '" + s.File("a.jp2") + "'"));
  TkvJPXBitmap a, b;
  LoadFile(a, s.File("a.j2k"));
  LoadFile(b, s.File("a.jp2"));
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  // Just the 33 * 3 = 99 pixel bytes of a row are compared; whatever may follow them in memory
  // doesn't count.
  for (int y = 0; y < a.GetHeight(); ++y)
    EXPECT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(a.GetWidth()) * 3))
        << y;
}

TEST(JPXBitmap, SignedAndSubsampledComponents) {
  Scratch s;
  const int w = 32, h = 24;
  // A signed 8-bit component: every sample -128 + x, read with 128 added.
  {
    // The stored values run from -128 to -128 + 31 * 4 + 23 = 19, so they fit a signed byte
    // without wrapping. At x = 2, y = 3 the file holds -117, and adding 128 gives the expected 11.
    Bytes raw;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        raw.push_back(static_cast<uint8_t>(static_cast<int8_t>(-128 + x * 4 + y)));
    WriteFile(s.File("s.raw"), raw);
    ASSERT_TRUE(RunTool("opj_compress -n 3 -i '" + s.File("s.raw") + "' -o '" + s.File("s.j2k") +
                        "' -F 32,24,1,8,s"));
    TkvJPXBitmap bm;
    LoadFile(bm, s.File("s.j2k"));
    ASSERT_EQ(bm.GetPixelFormat(), pf8bit);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(bm.ScanLine(y)[x], x * 4 + y) << x << "," << y;
  }
  // 4:2:0 YCbCr: chroma planes at half size fill every pixel and come out as RGB.
  {
    // The planes are 768 bytes of luma, then 192 each of Cb and Cr, a quarter because both
    // directions are halved. The @1x1:2x2:2x2 suffix below tells the tool so. Each plane is
    // constant, so the way chroma is enlarged can't change the result.
    Bytes raw(static_cast<size_t>(w * h), 100);
    raw.insert(raw.end(), static_cast<size_t>(w * h / 4), 150);
    raw.insert(raw.end(), static_cast<size_t>(w * h / 4), 90);
    WriteFile(s.File("y.raw"), raw);
    ASSERT_TRUE(RunTool("opj_compress -n 3 -i '" + s.File("y.raw") + "' -o '" + s.File("y.j2k") +
                        "' -F 32,24,3,8,u@1x1:2x2:2x2"));
    TkvJPXBitmap bm;
    LoadFile(bm, s.File("y.j2k"));
    ASSERT_EQ(bm.GetPixelFormat(), pf24bit);
    // Full-range YCbCr conversion, rounded to nearest: red is 100 - 53.276 = 46.724, so 47; green
    // comes to 120 and blue to 139.
    const int r = static_cast<int>(std::nearbyint(100 + 1.402 * (90 - 128)));
    const int g =
        static_cast<int>(std::nearbyint(100 - 0.34414 * (150 - 128) - 0.71414 * (90 - 128)));
    const int b = static_cast<int>(std::nearbyint(100 + 1.772 * (150 - 128)));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = bm.ScanLine(y) + x * 3;
        ASSERT_EQ(p[0], b);
        ASSERT_EQ(p[1], g);
        ASSERT_EQ(p[2], r);
      }
  }
}

TEST(JPXBitmap, FormatDetection) {
  TkvJPXBitmap bm;
  // This size serves as a marker: the same bitmap goes through all the loads below, and a width
  // other than 8 would show that one of them changed it.
  bm.SetSize(8, 8);
  // A PNG signature loads nothing and raises nothing.
  TMemoryStream png(Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0});
  EXPECT_NO_THROW(bm.LoadFromStream(png));
  EXPECT_EQ(bm.GetWidth(), 8);
  // The message tells the two stages apart: the first two inputs aren't recognised as JPEG 2000 at
  // all, while the last two have a known signature and fail in the decoder.
  const struct {
    const char* Name;
    Bytes Data;
    const char* Message;
  } cases[] = {
      {"junk", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r'}, "Unknown JPEG 2000 file type"},
      {"short", Bytes{0xFF, 0x4F, 0xFF}, "Unknown JPEG 2000 file type"},
      {"codestream without body", Bytes{0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0},
       "JPEG 2000 image decoding failed"},
      {"JP2 signature only", Bytes{0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A},
       "JPEG 2000 image decoding failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream m(c.Data);
    try {
      bm.LoadFromStream(m);
      ADD_FAILURE() << "no error";
    } catch (const EJpeg2000Error& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    EXPECT_EQ(bm.GetWidth(), 8);  // a failed load leaves the bitmap as it was
  }
}

TEST(JPXBitmap, SavesAJP2ThatOpjDecompressReads) {
  Scratch s;
  TkvJPXBitmap bm;
  // No pixel format is set, yet the loops write three bytes per pixel, so the test relies on a
  // fresh bitmap being 24-bit.
  bm.SetSize(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = bm.ScanLine(y) + x * 3;
      p[0] = static_cast<uint8_t>(x * 6);
      p[1] = static_cast<uint8_t>(y * 8);
      // Red wraps around: at x = 20, y = 20 the product 400 is stored as 144. Blue and green stay
      // below 256.
      p[2] = static_cast<uint8_t>(x * y);
    }
  // Must come before the save, because the comparison below demands exact samples.
  bm.SetLosslessCompression(true);
  TMemoryStream out;
  bm.SaveToStream(out);
  WriteFile(s.File("o.jp2"), out.Bytes());
  // Stops the test before byte 4 is read from an output that is too short.
  ASSERT_GE(out.Bytes().size(), 12u);
  EXPECT_EQ(out.Bytes()[4], 0x6A);  // the JP2 signature box
  const auto ref = ReferenceSamples(s, s.File("o.jp2"), 40, 30, 3, 8);
  ASSERT_EQ(ref.size(), 3u);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint8_t* p = bm.ScanLine(y) + x * 3;
      ASSERT_EQ(ref[0][static_cast<size_t>(y * 40 + x)], p[2]);
      ASSERT_EQ(ref[1][static_cast<size_t>(y * 40 + x)], p[1]);
      ASSERT_EQ(ref[2][static_cast<size_t>(y * 40 + x)], p[0]);
    }
  // Quality 100 on a 24-bit bitmap: x / (x * 100 / 225 + 550 + 284).
  const float x = 40.0f * 30.0f * 3.0f;
  // With x = 3600 this is 3600 / (1600 + 834), about 1.479.
  EXPECT_FLOAT_EQ(TkvJPXBitmap::CompressionRate(40, 30, 3, 100, false),
                  x / (x * 100.0f / 225.0f + 550.0f + 284.0f));
  EXPECT_EQ(TkvJPXBitmap::CompressionRate(40, 30, 3, 80, true), 0.0f);
  // A lossy save still reads back at the same size.
  bm.SetLosslessCompression(false);
  TMemoryStream lossy;
  bm.SaveToStream(lossy);
  // Saving leaves the position behind the written bytes, so rewind before loading.
  lossy.SetPosition(0);
  TkvJPXBitmap back;
  back.LoadFromStream(lossy);
  EXPECT_EQ(back.GetWidth(), 40);
  EXPECT_EQ(back.GetHeight(), 30);
}

TEST(JPXBitmap, TruncatedAndCorruptedDataEndCleanly) {
  Scratch s;
  const std::string in = MakeInput(s, 48, 40, 4, 8, false);
  ASSERT_TRUE(RunTool("opj_compress -n 3 -i '" + in + "' -o '" + s.File("h.jp2") + "'"));
  ASSERT_TRUE(RunTool("opj_compress -n 3 -i '" + in + "' -o '" + s.File("h.j2k") + "'"));
  for (const char* name : {"h.jp2", "h.j2k"}) {
    const Bytes good = ReadFile(s.File(name));
    // Either outcome is accepted, since damaged data may still decode. Only EJpeg2000Error is
    // swallowed; any other exception escapes and fails the test. A new bitmap each time keeps
    // attempts independent.
    auto attempt = [](const Bytes& data) {
      TkvJPXBitmap bm;
      TMemoryStream m(data);
      try {
        bm.LoadFromStream(m);
      } catch (const EJpeg2000Error&) {
      }
    };
    // About fifty prefixes, starting with empty input and never reaching the whole file. The
    // minimum step of 1 keeps the loop moving for a file under 50 bytes.
    for (size_t len = 0; len < good.size(); len += std::max<size_t>(1, good.size() / 50))
      attempt(Bytes(good.begin(), good.begin() + static_cast<long>(len)));
    // The fixed seed makes the damage repeatable for the same encoded file.
    uint64_t state = 12345;
    for (int i = 0; i < 80; ++i) {
      Bytes bad = good;
      for (int k = 0; k < 3; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The XOR value lies in 1..255, so every hit alters its byte, though hits on the same
        // position can overlap. The shifts skip the low bits of the state, which repeat after
        // short periods in a generator modulo 2^64.
        bad[(state >> 33) % bad.size()] ^= static_cast<uint8_t>(1 + ((state >> 20) % 255));
      }
      attempt(bad);
    }
  }
  // A header that claims an enormous image is refused before decoding.
  Bytes huge = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF,
                0x7F, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,    0,    0,
                0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,
                0,    0,    0,    0,    0,    1,    7,    1,    1};
  TkvJPXBitmap bm;
  TMemoryStream m(huge);
  // Unlike the attempts above, loading without an error would fail here.
  EXPECT_THROW(bm.LoadFromStream(m), EJpeg2000Error);
}

}  // namespace
