// Pictures saved as RTF under the document's RTF options: which form each picture takes
// (JPEG, PNG, enhanced and old-style metafile drawn or kept, bitmap), hexadecimal or binary
// data, and that reading the saved file back gives the same picture: the same bytes where
// the form is kept, the same pixels where it changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafileGraphic.h"
#include "platform/rtl/Classes.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "richtext/model/writers/QLWmfWriter.h"
#include "tests/richtext/writers/WriterTestSupport.h"
#include "tests/support/PageRender.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
using vellumo::rtf::testing::Hex;
using vellumo::rtf::testing::SmallWmf;
namespace ts = vellumo::testsupport;

namespace {

// A document whose RTF options are chosen by the test.
class TOptionsDoc : public vellumo::rtf::testing::TWriterDoc {
 public:
  TQLRTFOptions Options;
  TQLRTFOptions GetRTFOptions() override { return Options; }
};

std::string Bytes(TMemoryStream& S) { return S.DataString(); }

// A 6 x 4 picture of distinct colours, so that a flipped or shifted copy shows.
void Pattern(TBitmap& B) {
  B.SetPixelFormat(pf24bit);
  B.SetSize(6, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      B.SetPixel(x, y, TColor((x * 40) | ((y * 60) << 8) | ((200 - x * 20) << 16)));
}

// The five pictures as RTF gives them, with their bytes.
struct TSource {
  const char* Name;
  std::string Head;  // the picture's control words
  std::string Data;  // its bytes in the file
};

std::vector<TSource> Sources() {
  TBitmap b;
  Pattern(b);
  TMemoryStream bmp, png, jpg;
  b.SaveToStream(bmp);
  TPngImage::SaveBitmapToStream(b, png);
  TJPEGImage j;
  j.Assign(b);
  j.SaveToStream(jpg);
  TMetafile m;
  m.SetWidth(200);
  m.SetHeight(100);
  {
    TMetafileCanvas c(m);
    c.Brush().SetColor(clBlue);
    c.Ellipse(10, 10, 190, 90);
  }
  return {{"jpeg", "\\jpegblip\\picw6\\pich4", Bytes(jpg)},
          {"png", "\\pngblip\\picw6\\pich4", Bytes(png)},
          {"bitmap", "\\dibitmap0\\picw6\\pich4", Bytes(bmp).substr(14)},
          {"emf", "\\emfblip\\picw5292\\pich2646",
           std::string(m.Data().begin(), m.Data().end())},
          {"wmf", "\\wmetafile8\\picw5292\\pich2646", SmallWmf()}};
}

TQLGraphicItemInfo* OnlyPicture(TCustomQLData& D) {
  TQLGraphicItemInfo* found = nullptr;
  int32_t n = 0;
  for (int32_t i = 0; i < D.ItemCount(); ++i)
    if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(D.GetItem(i))) found = p, ++n;
  return n == 1 ? found : nullptr;
}

// The picture's pixels at its own size (over white).
std::vector<TColor> Pixels(TGraphic& G) {
  TBitmap b;
  G.AssignTo(b);
  TBitmap o;
  QLOpaqueBitmapOf(b, o);
  std::vector<TColor> px;
  for (int32_t y = 0; y < o.GetHeight(); ++y)
    for (int32_t x = 0; x < o.GetWidth(); ++x) px.push_back(o.GetPixel(x, y));
  return px;
}

// The largest difference of one colour channel between two pictures of one size.
int32_t MaxChannelDifference(const std::vector<TColor>& A, const std::vector<TColor>& B) {
  if (A.size() != B.size()) return 256;
  int32_t worst = 0;
  for (size_t i = 0; i < A.size(); ++i)
    for (int s = 0; s < 24; s += 8)
      worst = std::max(worst, std::abs(int32_t((A[i] >> s) & 255) - int32_t((B[i] >> s) & 255)));
  return worst;
}

// The picture group's data: the bytes after \binN, or the hexadecimal digits after the
// control words decoded.
std::string GroupData(const std::string& Rtf, size_t Pict) {
  const size_t space = Rtf.find(' ', Pict);
  const size_t bin = space + 1;
  if (Rtf.compare(bin, 5, "{\\bin") == 0) {
    const size_t n = std::stoul(Rtf.substr(bin + 5));
    return Rtf.substr(Rtf.find(' ', bin) + 1, n);
  }
  std::string out;
  int hi = -1;
  for (size_t i = space + 1; i < Rtf.size() && Rtf[i] != '}'; ++i) {
    const char c = Rtf[i];
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (hi < 0) {
      hi = v;
    } else {
      out += static_cast<char>(hi * 16 + v);
      hi = -1;
    }
  }
  return out;
}

// The picture group that starts at Pict, up to its closing brace (binary data skipped).
std::string PictureGroup(const std::string& Rtf, size_t Pict) {
  size_t i = Pict + 1;
  int depth = 1;
  while (i < Rtf.size() && depth > 0) {
    if (Rtf.compare(i, 5, "{\\bin") == 0) {
      const size_t n = std::stoul(Rtf.substr(i + 5));
      i = Rtf.find(' ', i) + 1 + n;
      continue;
    }
    if (Rtf[i] == '{') ++depth;
    if (Rtf[i] == '}') --depth;
    ++i;
  }
  return Rtf.substr(Pict, i - Pict);
}

}  // namespace

// Each option set against each kind of picture: the form written, and what reading the
// saved file gives back. "=" marks a picture written in its own form (its bytes are kept);
// the others must read back with the same pixels.
TEST(RTFPictureOptionsTest, EveryOptionAgainstEveryPicture) {
  const TQLRTFOptions viewer{qlrtfDuplicateUnicode, qlrtfSaveEMFAsWMF, qlrtfSaveJpegAsJpeg,
                             qlrtfSavePngAsPng};
  const TQLRTFOptions keep{qlrtfSaveJpegAsJpeg, qlrtfSavePngAsPng};
  struct TCase {
    const char* Name;
    TQLRTFOptions Options;
    // The form of the jpeg, png, bitmap, emf and wmf pictures.
    std::vector<std::string> Forms;
  } cases[] = {
      {"none", {}, {"\\wmetafile1", "\\wmetafile1", "=\\dibitmap0", "=\\emfblip", "=\\wmetafile8"}},
      {"viewer", viewer,
       {"=\\jpegblip", "=\\pngblip", "=\\dibitmap0", "\\wmetafile8", "=\\wmetafile8"}},
      {"keep", keep, {"=\\jpegblip", "=\\pngblip", "=\\dibitmap0", "=\\emfblip", "=\\wmetafile8"}},
      {"bitmaps", {qlrtfSaveBitmapDefault},
       {"\\dibitmap0", "\\dibitmap0", "=\\dibitmap0", "=\\emfblip", "=\\wmetafile8"}},
      {"emf default", {qlrtfSaveEMFDefault},
       {"\\emfblip", "\\emfblip", "=\\dibitmap0", "=\\emfblip", "=\\wmetafile8"}},
      {"png for bitmaps", {qlrtfSaveBitmapDefault, qlrtfPNGInsteadOfBitmap},
       {"\\pngblip", "\\pngblip", "\\pngblip", "=\\emfblip", "=\\wmetafile8"}},
      {"binary", {qlrtfSavePicturesBinary, qlrtfSaveJpegAsJpeg, qlrtfSavePngAsPng, qlrtfSaveEMFAsWMF},
       {"=\\jpegblip", "=\\pngblip", "=\\dibitmap0", "\\wmetafile8", "=\\wmetafile8"}},
  };
  const std::vector<TSource> sources = Sources();
  for (const TCase& c : cases) {
    for (size_t k = 0; k < sources.size(); ++k) {
      const TSource& src = sources[k];
      SCOPED_TRACE(std::string(c.Name) + " / " + src.Name);
      TOptionsDoc doc;
      doc.Options = c.Options;
      ASSERT_EQ(doc.Load("{\\rtf1\\ansi a{\\pict" + src.Head + " " + Hex(src.Data) + "}b\\par}"),
                rtf_ec_OK);
      TQLGraphicItemInfo* original = OnlyPicture(doc);
      ASSERT_NE(original, nullptr);
      ASSERT_NE(original->Image, nullptr);
      TMemoryStream out;
      ASSERT_TRUE(TQLDocRTFWriter(doc).SaveToStream(out));
      const std::string rtf = out.DataString();

      const std::string& expected = c.Forms[k];
      const bool kept = expected[0] == '=';
      const std::string word = kept ? expected.substr(1) : expected;
      const size_t pict = rtf.find("{\\pict");
      ASSERT_NE(pict, std::string::npos);
      const size_t end = rtf.find(' ', pict);
      const std::string words = rtf.substr(pict, end - pict);
      const size_t at = words.find(word);
      EXPECT_TRUE(at != std::string::npos &&
                  (at + word.size() == words.size() || words[at + word.size()] == '\\'))
          << words;
      EXPECT_EQ(rtf.find("{\\pict", pict + 1), std::string::npos) << "one picture only";
      EXPECT_EQ(rtf.find("{\\bin", pict) != std::string::npos,
                c.Options.Has(qlrtfSavePicturesBinary));
      const std::string data = GroupData(rtf, pict);
      if (kept) { EXPECT_TRUE(data == src.Data) << "the picture's own bytes, unchanged"; }

      TOptionsDoc again;
      again.Options = c.Options;
      ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
      TQLGraphicItemInfo* back = OnlyPicture(again);
      ASSERT_NE(back, nullptr);
      ASSERT_NE(back->Image, nullptr);
      EXPECT_EQ(back->Image->GetWidth(), original->Image->GetWidth());
      EXPECT_EQ(back->Image->GetHeight(), original->Image->GetHeight());
      // The picture is shown at the size it had.
      EXPECT_NEAR(back->GetImageWidth(again.Style), original->GetImageWidth(doc.Style), 1);
      EXPECT_NEAR(back->GetImageHeight(again.Style), original->GetImageHeight(doc.Style), 1);
      EXPECT_LE(MaxChannelDifference(Pixels(*back->Image), Pixels(*original->Image)), 2);
      // An enhanced metafile written as an old-style one reads back as itself, byte for byte.
      if (std::string(src.Name) == "emf") {
        auto* m = dynamic_cast<TMetafileGraphic*>(back->Image.get());
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(std::string(m->Metafile.Data().begin(), m->Metafile.Data().end()) ==
                    src.Data);
      }
      // A picture kept in its form is saved again as the same picture group. (One drawn
      // into an old-style metafile reads back as that metafile, or as the bitmap it holds,
      // and is kept as such.)
      TMemoryStream twice;
      ASSERT_TRUE(TQLDocRTFWriter(again).SaveToStream(twice));
      const size_t pict2 = twice.DataString().find("{\\pict");
      ASSERT_NE(pict2, std::string::npos);
      if (kept) {
        EXPECT_EQ(PictureGroup(twice.DataString(), pict2), PictureGroup(rtf, pict))
            << "a second save changes the picture";
      }
      if (word.find("metafile") != std::string::npos &&
          dynamic_cast<TMetafileGraphic*>(back->Image.get())) {
        EXPECT_TRUE(GroupData(twice.DataString(), pict2) == data) << "the metafile's bytes kept";
          }
    }
  }
}

// The case: a file with an enhanced and an old-style metafile, saved back with the
// options that keep them, holds both as they came: \emfblip and \wmetafile8 with their
// bytes unchanged; the viewer's own options keep the old-style one and carry the enhanced
// one whole inside an old-style metafile.
TEST(RTFPictureOptionsTest, MetafilesKeptThroughASave) {
  const std::vector<TSource> sources = Sources();
  const TSource& emf = sources[3];
  const TSource& wmf = sources[4];
  const std::string file = "{\\rtf1\\ansi{\\pict" + emf.Head + " " + Hex(emf.Data) +
                           "}\\par {\\pict" + wmf.Head + " " + Hex(wmf.Data) + "}\\par}";
  for (const bool viewer : {false, true}) {
    SCOPED_TRACE(viewer ? "viewer's options" : "keeping options");
    TOptionsDoc doc;
    doc.Options = viewer ? TQLRTFOptions{qlrtfDuplicateUnicode, qlrtfSaveEMFAsWMF,
                                         qlrtfSaveJpegAsJpeg, qlrtfSavePngAsPng}
                         : TQLRTFOptions{qlrtfSaveJpegAsJpeg, qlrtfSavePngAsPng};
    ASSERT_EQ(doc.Load(file), rtf_ec_OK);
    TMemoryStream out;
    ASSERT_TRUE(TQLDocRTFWriter(doc).SaveToStream(out));
    const std::string rtf = out.DataString();
    const size_t first = rtf.find("{\\pict"), second = rtf.find("{\\pict", first + 1);
    ASSERT_NE(second, std::string::npos) << rtf;
    const std::string firstWords = rtf.substr(first, rtf.find(' ', first) - first);
    const std::string secondWords = rtf.substr(second, rtf.find(' ', second) - second);
    EXPECT_NE(secondWords.find("\\wmetafile8\\picw5292\\pich2646"), std::string::npos);
    EXPECT_TRUE(GroupData(rtf, second) == wmf.Data);
    if (!viewer) {
      EXPECT_NE(firstWords.find("\\emfblip\\picw5292\\pich2646"), std::string::npos);
      EXPECT_TRUE(GroupData(rtf, first) == emf.Data);
    } else {
      EXPECT_NE(firstWords.find("\\wmetafile8\\picw5292\\pich2646"), std::string::npos);
      const std::string w = GroupData(rtf, first);
      const std::vector<uint8_t> carried =
          EmbeddedEmfOfWmf(reinterpret_cast<const uint8_t*>(w.data()), w.size());
      EXPECT_TRUE(std::string(carried.begin(), carried.end()) == emf.Data);
    }
    // Both read back as the same pictures: the enhanced metafile's records and the
    // old-style metafile's bytes.
    TOptionsDoc again;
    ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
    std::vector<TMetafileGraphic*> metafiles;
    for (int32_t i = 0; i < again.ItemCount(); ++i)
      if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(again.GetItem(i)))
        metafiles.push_back(dynamic_cast<TMetafileGraphic*>(p->Image.get()));
    ASSERT_EQ(metafiles.size(), 2u);
    ASSERT_NE(metafiles[0], nullptr);
    ASSERT_NE(metafiles[1], nullptr);
    const std::vector<uint8_t>& records = metafiles[0]->Metafile.Data();
    EXPECT_TRUE(std::string(records.begin(), records.end()) == emf.Data);
    const std::vector<uint8_t>& old = metafiles[1]->WmfBytes;
    EXPECT_TRUE(std::string(old.begin(), old.end()) == wmf.Data);
  }
}

// An enhanced metafile saved with the viewer's options goes as an old-style metafile; a
// reader of RTF shows it as it showed the original: LibreOffice's pages of the saved file
// and of the original file render alike.
TEST(RTFPictureOptionsTest, EnhancedMetafileAsOldStyleShowsAsTheOriginalInLibreOffice) {
  if (!ts::HaveTool("soffice") || !ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no LibreOffice";
  TMetafile m;
  m.SetWidth(384);
  m.SetHeight(192);
  {
    TMetafileCanvas c(m);
    c.Brush().SetColor(clBlue);
    c.Ellipse(10, 10, 200, 180);
    c.Brush().SetColor(clRed);
    c.Rectangle(220, 40, 370, 150);
    c.Pen().SetWidth(6);
    c.MoveTo(0, 190);
    c.LineTo(380, 0);
  }
  const std::string emf(m.Data().begin(), m.Data().end());
  const std::string original =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\pard Before\\par "
      "{\\pict\\emfblip\\picw10160\\pich5080 " + Hex(emf) + "}\\par After\\par}";
  TOptionsDoc doc;
  doc.Options = {qlrtfDuplicateUnicode, qlrtfSaveEMFAsWMF, qlrtfSaveJpegAsJpeg, qlrtfSavePngAsPng};
  ASSERT_EQ(doc.Load(original), rtf_ec_OK);
  TMemoryStream out;
  ASSERT_TRUE(TQLDocRTFWriter(doc).SaveToStream(out));
  const std::string saved = out.DataString();
  ASSERT_NE(saved.find("\\wmetafile8"), std::string::npos);
  ASSERT_EQ(saved.find("\\emfblip"), std::string::npos);

  ts::TTempDir dir;
  ts::WriteFileBytes(dir / "original.rtf", std::vector<uint8_t>(original.begin(), original.end()));
  ts::WriteFileBytes(dir / "saved.rtf", std::vector<uint8_t>(saved.begin(), saved.end()));
  ASSERT_TRUE(ts::RunQuiet("cd " + ts::Quote(dir.Path()) + " && " +
                           vellumo::rtf::testing::SofficeWithProfile(dir.Path()) +
                           " --headless --convert-to pdf original.rtf saved.rtf"));
  const auto a = ts::RenderPages(dir / "original.pdf", dir.Path(), 100);
  const auto b = ts::RenderPages(dir / "saved.pdf", dir.Path(), 100);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // The picture's ink is there (not an empty frame), and the pages agree.
  EXPECT_GT(ts::InkAmount(b[0]), ts::InkAmount(a[0]) * 0.9);
  EXPECT_LE(ts::DifferingFraction(a[0], b[0]), 0.01);
}

// Binary picture data in the form the writer gives it ("{\bin<n> " and the bytes in a group
// of their own) is read by its length: braces and backslashes inside it are data, and a
// length that the file cannot hold or that is not above 0 ends the read cleanly.
TEST(RTFPictureOptionsTest, BinaryDataIsReadByItsLength) {
  const std::string png = Sources()[1].Data;
  struct TCase {
    const char* Name;
    std::string Rtf;
    bool Ok;           // the read ends without an error
    int32_t Pictures;  // pictures read
    const char* Text;  // the text read, when Ok
  } cases[] = {
      {"the writer's form",
       "{\\rtf1 a{\\pict\\pngblip\\picw6\\pich4 {\\bin" + std::to_string(png.size()) + " " + png +
           "}}b\\par}",
       true, 1, "ab"},
      {"one byte past the end",
       "{\\rtf1 a{\\pict\\pngblip\\picw6\\pich4 {\\bin" + std::to_string(png.size() + 20) + " " +
           png + "}}b\\par}",
       false, 0, nullptr},
      {"the largest length", "{\\rtf1 a{\\pict\\pngblip {\\bin2147483647 xyz}}b\\par}", false, 0,
       nullptr},
      {"a length of 0", "{\\rtf1 a{\\pict\\pngblip {\\bin0 }}b\\par}", true, -1, nullptr},
      {"a negative length", "{\\rtf1 a{\\pict\\pngblip {\\bin-5 }}b\\par}", true, -1, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    vellumo::rtf::testing::TWriterDoc doc;
    const TQLRTFErrorCode code = doc.Load(c.Rtf);
    int32_t pictures = 0;
    for (int32_t i = 0; i < doc.ItemCount(); ++i)
      if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(doc.GetItem(i)); p && p->Image) ++pictures;
    if (c.Pictures >= 0) { EXPECT_EQ(pictures, c.Pictures); }
    if (c.Ok) { EXPECT_EQ(code, rtf_ec_OK); }
    if (c.Text) {
      TQLTextSaveOptions options;
      options.Unicode = false;
      TMemoryStream text;
      ASSERT_TRUE(QLSaveTextToStream(doc, text, options));
      EXPECT_EQ(ts::SingleSpaced(text.DataString()), c.Text);
    }
  }
  // The braces inside the five bytes of data do not close the groups: the text after the
  // picture is read, the picture itself is reported damaged (its data are no PNG).
  vellumo::rtf::testing::TWriterDoc doc;
  EXPECT_EQ(doc.Load("{\\rtf1 a{\\pict\\pngblip\\picw6\\pich4 {\\bin5 }}}\\{}}b\\par}"),
            rtf_ec_InvalidPicture);
  TQLTextSaveOptions options;
  options.Unicode = false;
  TMemoryStream text;
  ASSERT_TRUE(QLSaveTextToStream(doc, text, options));
  EXPECT_EQ(ts::SingleSpaced(text.DataString()), "ab");
}

// A reader that cannot take the enhanced metafile an old-style copy carries draws the copy's
// own records: the picture, as a bitmap of it, in the same frame.
TEST(RTFPictureOptionsTest, OldStyleCopyDrawsThePictureWithoutTheCarriedMetafile) {
  TMetafileGraphic g;
  g.Metafile.SetWidth(200);
  g.Metafile.SetHeight(100);
  {
    TMetafileCanvas c(g.Metafile);
    c.Brush().SetColor(clRed);
    c.Ellipse(10, 10, 120, 90);
    c.Brush().SetColor(clBlue);
    c.Rectangle(130, 20, 190, 80);
  }
  vellumo::rtf::testing::TWriterDoc doc;
  const std::string rtf =
      QLGraphicToRTF(g, doc.Style, 0, 0, TQLRTFOptions{qlrtfSaveEMFAsWMF});
  const size_t words = rtf.find("\\wmetafile8\\picw");
  ASSERT_NE(words, std::string::npos) << rtf.substr(0, 200);
  const std::string w = GroupData(rtf, 0);
  // The records alone, the carried metafile left aside.
  TMetafile drawn;
  drawn.SetData(ConvertWmfToEmf(reinterpret_cast<const uint8_t*>(w.data()), w.size()));
  TMetafileGraphic copy;
  copy.Metafile.Assign(drawn);
  EXPECT_EQ(copy.GetWidth(), 200);
  EXPECT_EQ(copy.GetHeight(), 100);
  const std::vector<TColor> a = Pixels(g), b = Pixels(copy);
  ASSERT_EQ(a.size(), b.size());
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int32_t((a[i] >> s) & 255) - int32_t((b[i] >> s) & 255)) > 32) {
        ++differing;
        break;
      }
  EXPECT_LT(differing, a.size() / 50) << differing << " of " << a.size();
}

// Images of an image list go as old-style metafiles of the list's size, or as bitmaps with
// the bitmap default, always in hexadecimal; each reads back with its colour.
TEST(RTFPictureOptionsTest, ImageListImagesAsMetafilesOrBitmaps) {
  struct TCase {
    const char* Name;
    TQLRTFOptions Options;
    const char* Form;
  } cases[] = {
      {"none", {}, "\\wmetafile1\\picw5\\pich4 "},
      {"enhanced metafiles, binary", {qlrtfSaveEMFDefault, qlrtfSavePicturesBinary},
       "\\wmetafile1\\picw5\\pich4 "},
      {"bitmaps, as PNG", {qlrtfSaveBitmapDefault, qlrtfPNGInsteadOfBitmap},
       "\\dibitmap0\\wbmwidthbytes16\\picw5\\pich4 "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImageList list(5, 4);
    vellumo::rtf::testing::FillImageList(list);
    TOptionsDoc doc;
    doc.Options = c.Options;
    ASSERT_TRUE(vellumo::rtf::testing::LoadImageListItems(doc, list));
    TMemoryStream out;
    ASSERT_TRUE(TQLDocRTFWriter(doc).SaveToStream(out));
    const std::string rtf = out.DataString();
    const size_t first = rtf.find("{\\pict");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(rtf.find("{\\pict\\picwgoal75\\pichgoal60" + std::string(c.Form)), std::string::npos)
        << rtf.substr(first, 120);
    EXPECT_EQ(rtf.find("{\\bin"), std::string::npos);
    TOptionsDoc again;
    ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
    std::vector<TColor> colours;
    for (int32_t i = 0; i < again.ItemCount(); ++i)
      if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(again.GetItem(i))) {
        ASSERT_NE(p->Image, nullptr);
        EXPECT_EQ(p->Image->GetWidth(), 5);
        EXPECT_EQ(p->Image->GetHeight(), 4);
        colours.push_back(Pixels(*p->Image)[7]);
      }
    EXPECT_EQ(colours, (std::vector<TColor>{TColor(0xFF0000), TColor(0x0000FF)}));
  }
}
