// Pictures embedded in RTF reach the reader's picture event with the right pixels and the
// right suggested size. The pictures are made by ImageMagick (PNG, JPEG, BMP) and LibreOffice
// (EMF and WMF from the same PNG) and embedded in every form RTF has for them, as hex and as
// binary data; the decoded pixels are compared with the source by ImageMagick's compare.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codecs/PngImage.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/model/rtf/RTFReader.h"

using namespace vellumo;
using namespace vellumo::rtf;
namespace fs = std::filesystem;
using namespace vellumo::rtf::testing;

namespace {

struct TPictureEvent {
  TQLRTFPictureType Type = rtf_pict_EMF;
  std::unique_ptr<TGraphic> Graphic;
  int32_t WidthTw = 0, HeightTw = 0;
};

std::vector<TPictureEvent> ReadPictures(const std::string& rtf, TQLRTFErrorCode& code) {
  TQLRTFReader reader;
  std::vector<TPictureEvent> events;
  reader.OnNewPicture = [&](TQLRTFReader&, TQLRTFPicture* p, std::unique_ptr<TGraphic>& g,
                            TQLRTFPosition, const std::string&, bool& inserted) {
    TPictureEvent e;
    e.Type = p ? p->PicType : rtf_pict_EMF;
    e.Graphic = std::move(g);
    if (p) {
      e.WidthTw = p->SuggestedWidthTw;
      e.HeightTw = p->SuggestedHeightTw;
    }
    events.push_back(std::move(e));
    inserted = true;
  };
  TMemoryStream stream(std::vector<uint8_t>(rtf.begin(), rtf.end()));
  code = reader.ReadFromStream(stream);
  return events;
}

class RTFReaderPicturesTest : public ::testing::Test {
 protected:
  static fs::path Dir;
  static bool Ready;

  static void SetUpTestSuite() {
    for (const char* tool : {"convert", "compare", "soffice"})
      if (Shell(std::string("command -v ") + tool).empty()) return;
    Dir = fs::temp_directory_path() / ("rtf_pict_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    std::string d = "cd '" + Dir.string() + "' && ";
    Shell(d +
          "convert -size 37x23 gradient:red-blue -fill white -draw 'rectangle 5,5 15,15' "
          "-depth 8 -define png:exclude-chunks=date,time PNG24:src.png && convert src.png -quality "
          "95 src.jpg && "
          "convert src.png BMP3:src.bmp");
    std::string profile = "-env:UserInstallation=file://" + Dir.string() + "/profile";
    Shell(d + "soffice " + profile + " --headless --convert-to emf src.png");
    Shell(d + "mkdir -p w && soffice " + profile +
          " --headless --convert-to wmf --outdir w src.png");
    Ready = fs::exists(Dir / "src.emf") && fs::exists(Dir / "w" / "src.wmf") &&
            fs::exists(Dir / "src.bmp");
  }
  static void TearDownTestSuite() {
    if (!Dir.empty()) fs::remove_all(Dir);
  }
  void EveryForm();

  // The number of pixels that differ from the source beyond the fuzz.
  static long Differences(const TGraphic& g, const std::string& fuzz,
                          const char* reference = "src.png") {
    TBitmap bmp;
    QLGlobalGraphicHandler().AssignToBitmap(g, bmp);
    fs::path out = Dir / "out.png";
    TPngImage::SaveBitmapToFile(bmp, out.string());
    std::string r = Shell("compare -fuzz " + fuzz + " -metric AE '" + (Dir / reference).string() +
                          "' '" + out.string() + "' null:");
    try {
      return std::stol(r);
    } catch (...) {
      ADD_FAILURE() << "compare said: " << r;
      return -1;
    }
  }
};

fs::path RTFReaderPicturesTest::Dir;
bool RTFReaderPicturesTest::Ready = false;

}  // namespace

// Every form reaches its event with its pixels. One test with the sizes below, so that
// LibreOffice makes the fixtures once.
void RTFReaderPicturesTest::EveryForm() {
  if (!Ready) GTEST_SKIP() << "ImageMagick or LibreOffice is missing";
  std::string png = ReadFile(Dir / "src.png"), jpg = ReadFile(Dir / "src.jpg");
  std::string bmp = ReadFile(Dir / "src.bmp"), emf = ReadFile(Dir / "src.emf");
  std::string wmf = ReadFile(Dir / "w" / "src.wmf");
  if (wmf.size() > 22 && static_cast<unsigned char>(wmf[0]) == 0xD7) wmf = wmf.substr(22);
  std::string dib = bmp.substr(14);
  // A device-dependent bitmap: 24-bit rows, top row first, padded to an even length.
  TBitmap src;
  {
    TMemoryStream s(std::vector<uint8_t>(bmp.begin(), bmp.end()));
    src.LoadFromStream(s);
  }
  int stride = (37 * 3 + 1) & ~1;
  std::string ddb;
  for (int y = 0; y < 23; ++y) {
    std::string row(reinterpret_cast<const char*>(src.ScanLine(y)), 37 * 3);
    row.resize(stride, '\0');
    ddb += row;
  }
  struct Case {
    const char* name;
    std::string head;
    std::string data;
    TQLRTFPictureType type;
    const char* fuzz;
  } cases[] = {
      {"png", "\\pngblip\\picw37\\pich23", png, rtf_pict_PNG, "0"},
      {"jpeg", "\\jpegblip\\picw37\\pich23", jpg, rtf_pict_JPEG, "1%"},
      {"emf", "\\emfblip\\picw37\\pich23", emf, rtf_pict_EMF, "0"},
      {"wmf", "\\wmetafile8\\picw979\\pich609", wmf, rtf_pict_WMF, "0"},
      {"dib", "\\dibitmap0\\picw37\\pich23", dib, rtf_pict_DIB, "0"},
      {"ddb",
       "\\wbitmap0\\picw37\\pich23\\wbmbitspixel24\\wbmplanes1\\wbmwidthbytes" +
           std::to_string(stride),
       ddb, rtf_pict_DDB, "0"},
  };
  for (const Case& c : cases) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (binary ? " as \\bin" : " as hex"));
      std::string body = binary ? "\\bin" + std::to_string(c.data.size()) + " " + c.data
                                : "\r\n" + Hex(c.data, 64);
      std::string rtf = "{\\rtf1 a{\\pict" + c.head + body + "}b}";
      TQLRTFErrorCode code;
      std::vector<TPictureEvent> events = ReadPictures(rtf, code);
      ASSERT_EQ(code, rtf_ec_OK);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].Type, c.type);
      ASSERT_NE(events[0].Graphic, nullptr);
      // Metafiles hold the picture as their one bitmap, which the reader takes out.
      EXPECT_STREQ(events[0].Graphic->ClassName(), c.type == rtf_pict_PNG    ? "TPngImage"
                                                   : c.type == rtf_pict_JPEG ? "TJPEGImage"
                                                   : c.type == rtf_pict_EMF  ? "TMetafile"
                                                                             : "TBitmap");
      if (c.type == rtf_pict_EMF) {
        std::unique_ptr<TGraphic> inner =
            QLGlobalGraphicHandler().ExtractBitmapFromMetafile(*events[0].Graphic);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(Differences(*inner, c.fuzz), 0);
      } else {
        // A JPEG is compared with ImageMagick's own decoding of the same file.
        EXPECT_EQ(Differences(*events[0].Graphic, c.fuzz,
                              c.type == rtf_pict_JPEG ? "src.jpg" : "src.png"),
                  0);
      }
    }
  }
}

TEST_F(RTFReaderPicturesTest, EveryFormAndItsSuggestedSize) {
  EveryForm();
  // A metafile in hundredths of a millimetre: 2540 by 1270 is 1440 by 720 twips, and the
  // goal sizes win when both are given.
  struct Case {
    std::string head;
    int32_t w, h;
  } cases[] = {
      {"\\wmetafile8\\picw2540\\pich1270", 1440, 720},
      {"\\wmetafile8\\picw2540\\pich1270\\picwgoal2000\\pichgoal1000", 2000, 1000},
      {"\\wmetafile1\\picw96\\pich48", 1440, 720},  // text mode: pixels at 96 per inch
      {"\\pngblip\\picw37\\pich23\\picwgoal555\\pichgoal345", 555, 345},
  };
  std::string wmf = Ready ? ReadFile(Dir / "w" / "src.wmf").substr(22) : std::string();
  std::string png = Ready ? ReadFile(Dir / "src.png") : std::string();
  if (!Ready) GTEST_SKIP() << "ImageMagick or LibreOffice is missing";
  for (const Case& c : cases) {
    std::string data = c.head.find("png") != std::string::npos ? png : wmf;
    TQLRTFErrorCode code;
    auto events = ReadPictures("{\\rtf1{\\pict" + c.head + " " + Hex(data) + "}}", code);
    ASSERT_EQ(code, rtf_ec_OK) << c.head;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].WidthTw, c.w) << c.head;
    EXPECT_EQ(events[0].HeightTw, c.h) << c.head;
  }
}

TEST(RTFReaderPicturesDamageTest, DamagedPictureDataIsAnInvalidPicture) {
  TQLRTFErrorCode code;
  ReadPictures("{\\rtf1{\\pict\\pngblip 89504e470d0a1a0a0000}}", code);
  EXPECT_EQ(code, rtf_ec_InvalidPicture);
  ReadPictures("{\\rtf1{\\pict\\pngblip zz}}", code);
  EXPECT_EQ(code, rtf_ec_InvalidPicture);
  ReadPictures("{\\rtf1{\\pict\\pngblip{\\pict\\pngblip 00}}}", code);
  EXPECT_EQ(code, rtf_ec_InvalidPicture);
  // Mac PICT: reported without a graphic.
  auto events = ReadPictures("{\\rtf1{\\pict\\macpict 0011}}", code);
  EXPECT_EQ(code, rtf_ec_OK);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Graphic, nullptr);
}
