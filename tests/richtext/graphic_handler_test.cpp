// The graphic handler: its leading-byte table on files of every kind (checked against `file`
// and ImageMagick's `identify`), icons to PNG with alpha, the one bitmap of a metafile, and
// the class registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codecs/CodecGraphics.h"
#include "platform/metafile/MetafileGraphic.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"

using namespace vellumo;
using namespace vellumo::rtf;
namespace fs = std::filesystem;
using namespace vellumo::rtf::testing;

namespace {

// The length travels with the pointer because it decides too: data shorter than 44 bytes is given
// no type.
TQLGraphicType TypeOf(const std::string& bytes) {
  return TQLGraphicHandler::GetDataGraphicType(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               bytes.size());
}

// The sample files are made once and shared by the whole suite through the static Dir and Ready.
// Each test checks Ready first and skips when it is false. Tests may add files of their own to
// Dir, but must leave the shared ones unchanged.
class GraphicHandlerTest : public ::testing::Test {
 protected:
  static fs::path Dir;
  static bool Ready;

  static void SetUpTestSuite() {
    // Returning here leaves Dir empty and Ready false, so the tests skip and the teardown has
    // nothing to remove.
    for (const char* tool : {"convert", "identify", "file"})
      if (Shell(std::string("command -v ") + tool).empty()) return;
    // The process number keeps test programs running at the same time out of each other's
    // directory.
    Dir = fs::temp_directory_path() / ("grh_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    std::string d = "cd '" + Dir.string() + "' && ";
    Shell(d +
          "convert -size 24x20 gradient:yellow-green -depth 8 -define png:exclude-chunks=date,time "
          "PNG24:pic.png && "
          "convert pic.png pic.jpg && convert pic.png BMP3:pic.bmp && convert pic.png pic.gif && "
          "convert pic.png -define tiff:endian=lsb -compress none le.tif && "
          "convert pic.png -define tiff:endian=msb -compress none be.tif && "
          "convert -size 16x16 xc:none -fill red -draw 'circle 8,8 8,3' -depth 8 -define "
          "png:exclude-chunks=date,time PNG32:round.png && "
          "convert round.png icon.ico");
    // A cursor file is an icon file whose directory says type 2.
    std::string cur = ReadFile(Dir / "icon.ico");
    // Byte 2 is the low byte of the little-endian type word, which is 1 in an icon. The size check
    // keeps the write inside the string when too little was read.
    if (cur.size() > 4) {
      cur[2] = 2;
      std::ofstream(Dir / "cursor.cur", std::ios::binary) << cur;
    }
    // The conversions are joined by && and icon.ico comes last, so its presence shows that the
    // earlier steps succeeded as well.
    Ready = fs::exists(Dir / "pic.png") && fs::exists(Dir / "icon.ico");
  }
  static void TearDownTestSuite() {
    if (!Dir.empty()) fs::remove_all(Dir);
  }
};

fs::path GraphicHandlerTest::Dir;
bool GraphicHandlerTest::Ready = false;

// The type, and what `file` and `identify` say of a file.
void CheckFormat(const fs::path& p, TQLGraphicType type, const char* file, const char* identify) {
  // The checks are EXPECT rather than ASSERT, so one wrong answer does not hide what the other
  // tools say of the same file.
  EXPECT_EQ(TypeOf(ReadFile(p)), type) << p;
  EXPECT_NE(Shell("file -b '" + p.string() + "'").find(file), std::string::npos) << p;
  // The format ends in a line break because identify prints it once for each image in a file;
  // searching for the name accepts one line or several.
  std::string id = Shell("identify -format '%m\\n' '" + p.string() + "'");
  EXPECT_NE(id.find(identify), std::string::npos) << p << ": " << id;
}

}  // namespace

TEST_F(GraphicHandlerTest, LeadingBytesAgreeWithFileAndIdentify) {
  if (!Ready) GTEST_SKIP() << "ImageMagick or file is missing";
  struct Case {
    const char* name;
    TQLGraphicType type;
    const char* file;      // what `file` says
    const char* identify;  // ImageMagick's format name
  } cases[] = {
      {"pic.png", qlgtPNG, "PNG image", "PNG"},
      {"pic.jpg", qlgtJPEG, "JPEG image", "JPEG"},
      {"pic.bmp", qlgtBitmap, "PC bitmap", "BMP3"},
      {"pic.gif", qlgtGIF, "GIF image", "GIF"},
      {"le.tif", qlgtTIFF, "little-endian", "TIFF"},
      {"be.tif", qlgtTIFF, "big-endian", "TIFF"},
      {"icon.ico", qlgtIcon, "icon resource", "ICO"},
      {"cursor.cur", qlgtOther, "cursor resource", "CUR"},
  };
  // cursor.cur differs from icon.ico in its type byte alone, yet must give qlgtOther, so the table
  // has to look at that byte.
  for (const Case& c : cases) CheckFormat(Dir / c.name, c.type, c.file, c.identify);
  // 44 bytes are needed: a PNG cut to 43 is not recognised.
  std::string png = ReadFile(Dir / "pic.png");
  // The PNG signature is the first 8 bytes and is whole in both cuts, so only the length makes the
  // difference.
  EXPECT_EQ(TypeOf(png.substr(0, 43)), qlgtOther);
  EXPECT_EQ(TypeOf(png.substr(0, 44)), qlgtPNG);
}

TEST_F(GraphicHandlerTest, StreamIsExaminedFromItsPositionAndKeepsIt) {
  if (!Ready) GTEST_SKIP() << "ImageMagick or file is missing";
  // Ten digits go in front, so the bitmap starts at offset 10 and a look at offset 0 would not
  // find it.
  std::string bmp = "0123456789" + ReadFile(Dir / "pic.bmp");
  TMemoryStream mem(std::vector<uint8_t>(bmp.begin(), bmp.end()));
  mem.SetPosition(10);
  EXPECT_EQ(TQLGraphicHandler::GetStreamGraphicType(mem), qlgtBitmap);
  EXPECT_EQ(mem.GetPosition(), 10);
  fs::path f = Dir / "offset.bin";
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before it is opened for reading below.
  std::ofstream(f, std::ios::binary) << bmp;
  TFileStream file(f.string(), fmOpenRead);
  file.SetPosition(10);
  EXPECT_EQ(TQLGraphicHandler::GetStreamGraphicType(file), qlgtBitmap);
  EXPECT_EQ(file.GetPosition(), 10);
  // One byte further on, the data starts with the "M" of the "BM" signature, which is no format's
  // beginning.
  file.SetPosition(11);
  EXPECT_EQ(TQLGraphicHandler::GetStreamGraphicType(file), qlgtOther);
}

TEST_F(GraphicHandlerTest, IconBecomesPngWithAlpha) {
  if (!Ready) GTEST_SKIP() << "ImageMagick or file is missing";
  TQLGraphicHandler& gh = QLGlobalGraphicHandler();
  std::unique_ptr<TGraphic> icon = gh.LoadFromFile((Dir / "icon.ico").string());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gh.GetGraphicType(*icon), qlgtIcon);
  EXPECT_FALSE(gh.IsResizeable(*icon));
  std::unique_ptr<TGraphic> png = gh.IconToPng(*icon);
  ASSERT_NE(png, nullptr);
  auto* p = dynamic_cast<TPngGraphic*>(png.get());
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->Image.HasAlpha());
  // The shift leaves only the alpha byte. The circle has its centre at 8,8 and a radius of 5, so
  // the corner is fully transparent.
  EXPECT_EQ(p->Image.GetPixelARGB(0, 0) >> 24, 0u);     // outside the circle
  EXPECT_EQ(p->Image.GetPixelARGB(8, 8), 0xFFFF0000u);  // opaque red inside
  EXPECT_EQ(gh.IconToPng(*png), nullptr);               // not an icon
}

TEST_F(GraphicHandlerTest, MetafilesWrittenByLibreOffice) {
  // LibreOffice is asked for here and not in the fixture, so the other tests still run without it.
  if (!Ready || Shell("command -v soffice").empty()) GTEST_SKIP() << "LibreOffice is missing";
  // A profile of its own keeps the run apart from the user's settings and from an office already
  // open, and it goes away with Dir.
  std::string profile = "-env:UserInstallation=file://" + Dir.string() + "/profile";
  Shell("cd '" + Dir.string() + "' && soffice " + profile +
        " --headless --convert-to emf pic.png && mkdir -p w && soffice " + profile +
        " --headless --convert-to wmf --outdir w pic.png");
  ASSERT_TRUE(fs::exists(Dir / "pic.emf") && fs::exists(Dir / "w" / "pic.wmf"));
  CheckFormat(Dir / "pic.emf", qlgtMetafile, "Enhanced Metafile", "EMF");
  CheckFormat(Dir / "w" / "pic.wmf", qlgtMetafile, "Windows metafile", "WMF");
  TQLGraphicHandler& gh = QLGlobalGraphicHandler();
  std::unique_ptr<TGraphic> emf = gh.LoadFromFile((Dir / "pic.emf").string());
  ASSERT_NE(emf, nullptr);
  EXPECT_TRUE(gh.IsVectorGraphic(*emf));
  std::unique_ptr<TGraphic> bmp = gh.ExtractBitmapFromMetafile(*emf);
  ASSERT_NE(bmp, nullptr);
  // These are the 24 by 20 pixels of pic.png, from which the metafile was made.
  EXPECT_EQ(bmp->GetWidth(), 24);
  EXPECT_EQ(bmp->GetHeight(), 20);

  // The same metafile with the bitmap record's sizes and offsets pointing outside it: no
  // bitmap, and nothing read beyond the record.
  std::string data = ReadFile(Dir / "pic.emf");
  size_t at = 0;
  // Each record starts with its type and its size in bytes, so adding the size leads to the next
  // one: a record at 0 of size 108 puts the next at 108. The condition keeps both reads inside the
  // data.
  while (at + 8 <= data.size()) {
    uint32_t type, size;
    std::memcpy(&type, data.data() + at, 4);
    std::memcpy(&size, data.data() + at + 4, 4);
    if (type == 81 || type == 80) break;
    at += size;
  }
  // This fails both when no bitmap record was found, as at is then within 8 bytes of the end or
  // past it, and when the record is too short for the fields changed below.
  ASSERT_LT(at + 68, data.size());
  for (int field : {48, 52, 56, 60}) {
    std::string bad = data;
    // The value is still positive as a signed 32-bit number, but adding 16 already passes the
    // signed range, so a bounds check by plain addition could be fooled.
    uint32_t huge = 0x7FFFFFF0;
    std::memcpy(bad.data() + at + field, &huge, 4);
    auto g = std::make_unique<TMetafileGraphic>();
    g->Metafile.LoadFromBytes(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
    EXPECT_EQ(gh.ExtractBitmapFromMetafile(*g), nullptr) << field;
  }
  // Bits fewer than the bitmap header describes.
  {
    std::string bad = data;
    // Even at one bit a pixel, 20 uncompressed rows of 4 bytes each would need 80 bytes.
    uint32_t few = 4;
    std::memcpy(bad.data() + at + 60, &few, 4);
    auto g = std::make_unique<TMetafileGraphic>();
    g->Metafile.LoadFromBytes(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
    EXPECT_EQ(gh.ExtractBitmapFromMetafile(*g), nullptr);
  }
}

TEST(GraphicHandlerRegistryTest, ClassesAndNames) {
  TQLGraphicHandler& gh = QLGlobalGraphicHandler();
  EXPECT_EQ(gh.GetGraphicClass("TPNGObject"), "TPngImage");
  EXPECT_EQ(gh.GetGraphicClass("tpngobject"), "TPngImage");
  EXPECT_EQ(gh.GetGraphicClass("TMetafile"), "TMetafile");
  EXPECT_EQ(gh.GetGraphicClass("TNoSuchImage"), "");
  std::unique_ptr<TGraphic> gif = gh.CreateGraphic("TGIFImage");
  ASSERT_NE(gif, nullptr);
  EXPECT_FALSE(gh.IsHTMLGraphic(*gif));
  // This changes the handler that the global function hands out, so the check that GIF is not yet
  // an HTML format has to come first.
  gh.RegisterHTMLGraphicFormat("TGIFImage");
  EXPECT_TRUE(gh.IsHTMLGraphic(*gif));
  EXPECT_EQ(gh.CreateGraphicByType(qlgtGIF), nullptr);  // no default class for GIF
  EXPECT_EQ(gh.GetGraphicExt(*gh.CreateGraphicByType(qlgtJPEG)), "jpg");
  auto bmp = std::make_unique<TBitmapGraphic>();
  bmp->Bitmap().SetSize(7, 1);
  // With a single row there is no second row to measure a distance to, and the expected result is
  // the width, 7. With two rows it is the bitmap's own bytes per scan line.
  EXPECT_EQ(gh.GetBitmapScanLineWidth(*bmp), 7);
  bmp->Bitmap().SetSize(7, 2);
  EXPECT_EQ(gh.GetBitmapScanLineWidth(*bmp), bmp->Bitmap().BytesPerScanLine());
  // Data of no format, and damaged data, give no graphic rather than an error.
  std::string junk(100, 'x');
  TMemoryStream s(std::vector<uint8_t>(junk.begin(), junk.end()));
  EXPECT_EQ(gh.LoadFromStream(s), nullptr);
  // The 8 signature bytes and 60 zeros make 68 bytes, enough for the type check, but there is no
  // valid header chunk behind the signature to load.
  std::string cut = "\x89PNG\r\n\x1a\n" + std::string(60, '\0');
  TMemoryStream c(std::vector<uint8_t>(cut.begin(), cut.end()));
  EXPECT_EQ(gh.LoadFromStream(c), nullptr);
}
