// The fax and JPEG images of real PDF files from the corpus: the raw stream
// data taken out by qpdf decodes to what pdfimages (fax) and djpeg or
// ImageMagick (JPEG) make of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "ImageFilterTestUtil.h"
#include "pdf/core/streams/CCITTStream.h"
#include "pdf/core/streams/DCTStream.h"

namespace vellumo {
namespace {

using namespace imagefilters_test;

std::string CorpusFile(const std::string& Name) {
  return std::string(VELLUMO_CORPUS_DIR) + "/qpdf/" + Name;
}

// The value that follows /Key in a dictionary printed by qpdf, or Default.
std::string DictValue(const std::string& Dict, const std::string& Key, const std::string& Default) {
  const std::string k = "/" + Key + " ";
  size_t p = Dict.find(k);
  if (p == std::string::npos) return Default;
  p += k.size();
  size_t e = Dict.find_first_of(" >]", p);
  return Dict.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

struct TImage {
  int Num = 0;  // pdfimages' running number
  int Object = 0;
  std::string Enc;
  int Width = 0, Height = 0, Comps = 0;
};

std::vector<TImage> ListImages(const std::string& Pdf) {
  std::vector<TImage> out;
  std::istringstream list(Capture("pdfimages -list " + Pdf));
  std::string line;
  for (int n = 0; std::getline(list, line); ++n) {
    if (n < 2) continue;
    std::istringstream f(line);
    std::string page, num, type, w, h, color, comp, bpc, enc, interp, obj;
    if (!(f >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >> obj)) continue;
    if (type != "image") continue;
    out.push_back({std::atoi(num.c_str()), std::atoi(obj.c_str()), enc, std::atoi(w.c_str()),
                   std::atoi(h.c_str()), std::atoi(comp.c_str())});
  }
  return out;
}

int MaxDiff(const Bytes& A, const Bytes& B, size_t Count) {
  int m = 0;
  for (size_t i = 0; i < Count && i < A.size() && i < B.size(); ++i)
    m = std::max(m, std::abs(int(A[i]) - int(B[i])));
  return m;
}

// Decodes JPEG data to its end.
Bytes Decode(const Bytes& Jpeg, int32_t ColorTransform) {
  TkvDCTStream s(NewSource(Jpeg), true, ColorTransform);
  return ReadAll(s);
}

TEST(ImageFilterCorpusTest, FaxAndJpegImagesOfRealFiles) {
  const std::string probe = CorpusFile("MANIFEST.tsv");
  if (ReadFileBytes(probe).empty()) GTEST_SKIP() << "corpus not found at " << probe;
  if (!HaveTool("qpdf") || !HaveTool("pdfimages") || !HaveTool("djpeg") || !HaveTool("convert"))
    GTEST_SKIP() << "qpdf, poppler-utils, libjpeg-turbo-progs or ImageMagick missing";
  int checked = 0;
  for (const char* name : {"fax-decode-parms.pdf", "image-streams-small.pdf", "shared-form-images.pdf",
                           "bad-jpeg.pdf"}) {
    SCOPED_TRACE(name);
    const std::string pdf = CorpusFile(name);
    TTempDir dir;
    ASSERT_TRUE(RunQuiet("pdfimages " + pdf + " " + (dir / "img")));
    for (const TImage& im : ListImages(pdf)) {
      if (im.Enc != "jpeg" && im.Enc != "ccitt") continue;
      SCOPED_TRACE("object " + std::to_string(im.Object));
      const std::string obj = std::to_string(im.Object);
      const std::string dict = Capture("qpdf --show-object=" + obj + " " + pdf);
      const std::string raw = (dir / "raw" + obj);
      ASSERT_TRUE(
          RunQuiet("qpdf --show-object=" + obj + " --raw-stream-data " + pdf + " > " + raw));
      const Bytes data = ReadFileBytes(raw);
      char num[16];
      std::snprintf(num, sizeof num, "%03d", im.Num);
      if (im.Enc == "ccitt") {
        auto flag = [&](const char* Key, bool Default) {
          return DictValue(dict, Key, Default ? "true" : "false") == "true";
        };
        TkvCCITTStream s(NewSource(data), std::atoi(DictValue(dict, "K", "0").c_str()),
                         flag("EndOfLine", false), flag("EncodedByteAlign", false),
                         std::atoi(DictValue(dict, "Columns", "1728").c_str()),
                         std::atoi(DictValue(dict, "Rows", "0").c_str()), flag("EndOfBlock", true),
                         flag("BlackIs1", false), true);
        Bytes out = ReadAll(s);
        TPnm ref;
        ASSERT_TRUE(ParsePnm(ReadFileBytes((dir / std::string("img-") + num + ".pbm")), ref));
        // Our samples say 1 for white (the image's Decode default); PBM says 1 for black.
        for (uint8_t& b : out) b = uint8_t(~b);
        EXPECT_EQ(out, ref.Data);
        ++checked;
        continue;
      }
      // JPEG images: the decoder's samples against libjpeg's.
      Bytes out = Decode(data, std::atoi(DictValue(dict, "ColorTransform", "-1").c_str()));
      const size_t full = size_t(im.Width) * im.Height * im.Comps;
      Bytes ref;
      if (im.Comps == 4) {
        WriteFileBytes(dir / "in.jpg", data);
        ASSERT_TRUE(RunQuiet("convert -define jpeg:fancy-upsampling=off " + (dir / "in.jpg") +
                             " -depth 8 cmyk:" + (dir / "out.cmyk")));
        ref = ReadFileBytes(dir / "out.cmyk");
        for (uint8_t& b : ref) b = uint8_t(255 - b);  // Adobe CMYK stores inverted inks
      } else {
        // bad-jpeg.pdf has its first ten bytes overwritten: the decoder
        // skips them up to the first marker; djpeg needs the SOI put back.
        Bytes fixed = data;
        if (fixed.size() > 2 && fixed[0] != 0xFF) fixed.insert(fixed.begin(), {0xFF, 0xD8});
        WriteFileBytes(dir / "in.jpg", fixed);
        (void)RunQuiet("djpeg -nosmooth -outfile " + (dir / "out.pnm") + " " + (dir / "in.jpg"));
        TPnm pnm;
        ASSERT_TRUE(ParsePnm(ReadFileBytes(dir / "out.pnm"), pnm));
        ref = pnm.Data;
      }
      ASSERT_EQ(ref.size(), full);
      EXPECT_EQ(out.size(), full);
      // Converted YCbCr samples may differ by up to 3 (see the DCT tests).
      EXPECT_LE(MaxDiff(out, ref, out.size()), im.Comps == 1 ? 1 : 3);
      ++checked;
    }
  }
  EXPECT_GE(checked, 8);
}

}  // namespace
}  // namespace vellumo
