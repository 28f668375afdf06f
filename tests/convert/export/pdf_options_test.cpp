// The writer options the framework's engine sets beyond the file level: pictures of a page
// (thumbnail, background) asked for in a fax format, custom document information in the
// one metadata stream, and the interactive switches (field flags, signing, attachments
// kept across BeginDoc, the Group 4 end, one face's text advances), each beside the export
// engine.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <regex>

#include "convert/export/kvmPDFEngine.h"
#include "export/ExportTestSupport.h"
#include "platform/metafile/MetafileCanvas.h"
#include "support/PageRender.h"

namespace vellumo::kvconv::kvmexport {
namespace {

using namespace vellumo::kvexport::testing;
using kvexport::muPixels;
using Engine = kvexport::TkvCustomPDFEngine;

std::unique_ptr<Engine> MakeEngine(bool Framework) {
  if (Framework) return std::make_unique<TkvPDFEngine>();
  return std::make_unique<kvexport::TkvPDFEngine>();
}

// Writes one document: Setup before BeginDoc, Draw on its first page. The file's bytes.
std::string WriteDoc(Engine& E, const std::string& Path, const std::function<void(Engine&)>& Draw,
                     const std::function<void(Engine&)>& Setup = {}) {
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.CreationTime = "D:20260101120000+00'00'";
  E.SetPageSize(400, 300);
  E.FileName = Path;
  E.OnErrorMessage = [](const std::string&) {};
  if (Setup) Setup(E);
  E.BeginDoc();
  if (Draw) Draw(E);
  E.EndDoc();
  auto B = ReadFileBytes(Path + ".pdf");
  return std::string(B.begin(), B.end());
}

int NumberAfter(const std::string& Text, const std::string& Key) {
  const size_t P = Text.find(Key);
  return P == std::string::npos ? -1 : std::atoi(Text.c_str() + P + Key.size());
}

// A W x H picture of one colour (blue, green, red).
kvexport::TkvGraphicPtr Solid(int W, int H, uint8_t R, uint8_t G, uint8_t B) {
  TBitmap Bm(W, H, pf24bit);
  for (int Y = 0; Y < H; ++Y) {
    uint8_t* Row = Bm.ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      Row[X * 3] = B;
      Row[X * 3 + 1] = G;
      Row[X * 3 + 2] = R;
    }
  }
  return kvexport::TkvGraphic::FromBitmap(Bm);
}

// A thumbnail and a page background asked for in each picture format: the fax formats give
// 8-bit RGB rows (deflated, or plain with compression off), never a fax-labelled stream.
TEST(FrameworkPdfOptions, ThumbnailAndBackgroundInFaxFormatsAreRgbRows) {
  using kvexport::TkvOutputImageFormat;
  const struct {
    const char* Name;
    bool Framework;
    TkvOutputImageFormat Format;
    bool Compress;
    const char* Filter;  // of the thumbnail; empty: none
  } Cases[] = {
      {"fw_g3", true, kvexport::ifCCITT3, true, "/FlateDecode"},
      {"fw_g4", true, kvexport::ifCCITT4, true, "/FlateDecode"},
      {"fw_g4_plain", true, kvexport::ifCCITT4, false, ""},
      {"ex_g3", false, kvexport::ifCCITT3, true, "/FlateDecode"},
      {"ex_g4", false, kvexport::ifCCITT4, false, "/FlateDecode"},  // compression always on
      {"fw_bmp", true, kvexport::ifBMP, true, "/FlateDecode"},
      {"fw_jpeg", true, kvexport::ifJPEG, true, "/DCTDecode"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = ProcessTempPath(std::string("pict_") + C.Name);
    auto E = MakeEngine(C.Framework);
    const std::string F = WriteDoc(
        *E, Path, [](Engine& En) { En.AddThumbnailImage(Solid(12, 9, 200, 30, 40), 1); },
        [&](Engine& En) {
          En.ImageSettings.OutputImageFormat = C.Format;
          En.Compression.Enabled = C.Compress;
          En.BackgroundImage = Solid(100, 60, 20, 40, 220);
          En.BackgroundImageDisplayType = kvexport::dtTopLeft;
        });
    const std::string File = Path + ".pdf";
    std::string Check;
    EXPECT_TRUE(QpdfCheck(File, &Check)) << Check;
    EXPECT_EQ(F.find("CCITTFaxDecode"), std::string::npos);
    const int Thumb = NumberAfter(F, "/Thumb ");
    ASSERT_GT(Thumb, 0);
    bool Ok = false;
    const std::string Dict =
        Shell(Tool("qpdf") + " --show-object=" + std::to_string(Thumb) + " " + Quote(File));
    if (*C.Filter)
      EXPECT_NE(Dict.find(C.Filter), std::string::npos) << Dict;
    else
      EXPECT_EQ(Dict.find("/Filter"), std::string::npos) << Dict;
    if (C.Format != kvexport::ifJPEG) {
      // The rows decode to the picture: 12 x 9 pixels of three bytes, its colour exactly.
      const std::string Rows = QpdfStreamData(File, Thumb, Ok);
      ASSERT_TRUE(Ok);
      ASSERT_EQ(Rows.size(), 12u * 9u * 3u);
      EXPECT_EQ(Rows.substr(0, 3), "\xC8\x1E\x28");
      EXPECT_EQ(Rows.substr(Rows.size() - 3), "\xC8\x1E\x28");
    }
    // The background shows in the page's top left corner (100 x 60 points), white beside it.
    const TRendered Page = RenderPage(File, 1, 72);
    ASSERT_EQ(Page.Width, 300);
    EXPECT_NEAR(Page.Channel(30, 20, 0), 20, 8);
    EXPECT_NEAR(Page.Channel(30, 20, 1), 40, 8);
    EXPECT_NEAR(Page.Channel(30, 20, 2), 220, 8);
    EXPECT_EQ(Page.At(200, 150), 0xFFFFFFu);
  }
}

// Custom document information: one /Metadata stream in every case, its byte length right,
// encrypted with the file; a PDF/A document's own packet takes the items, and a plain
// document's packet claims no PDF/A part.
TEST(FrameworkPdfOptions, CustomXmpIsTheOneMetadataStream) {
  const struct {
    const char* Name;
    kvexport::TkvPDFVersion Version;
    bool Encrypt;
  } Cases[] = {{"plain", sPDF_VER17, false},
               {"plain_rc4", sPDF_VER17, true},
               {"pdfa2", sPDFA_VER2B, false},
               {"pdfa1_rc4", sPDFA_VER1B, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = ProcessTempPath(std::string("xmp_") + C.Name);
    TkvPDFEngine E;
    const std::string F = WriteDoc(
        E, Path,
        [](Engine& En) {
          auto& X = static_cast<kvexport::TkvExPDFEngine&>(En);
          auto Rights = std::make_unique<kvexport::TkvPDFCustomDocInfo>();
          Rights->Schema = kvexport::schDublinCore;
          Rights->Name = "rights";
          Rights->Value = "Smith & Sons <\xC3\xBC>";
          X.AddCustomDocInfo(std::move(Rights));
          auto Label = std::make_unique<kvexport::TkvPDFCustomDocInfo>();
          Label->Schema = kvexport::schBasic;
          Label->Name = "Label";
          Label->Value = "draft";
          X.AddCustomDocInfo(std::move(Label));
          En.Font.SetName("Arial");
          En.TextOut(20, 20, u"Metadata");
        },
        [&](Engine& En) {
          En.PDFVersion = C.Version;
          En.Encryption.Enabled = C.Encrypt;
          En.Encryption.Level = e128bit;
          En.Encryption.OwnerPassword = "owner";
        });
    const std::string File = Path + ".pdf";
    std::string Check;
    EXPECT_TRUE(QpdfCheck(File, &Check)) << Check;
    // Encrypted: nothing of the packet stands in the file as it is (PDF/A forbids
    // encryption, and such a document is written without it).
    EXPECT_EQ(F.find("Smith &amp; Sons") == std::string::npos, C.Encrypt && !IsPDFA(C.Version));
    const std::string Catalog = Shell(Tool("qpdf") + " --show-object=1 " + Quote(File));
    EXPECT_EQ(CountOf(Catalog, "/Metadata"), 1) << Catalog;
    const int Meta = NumberAfter(Catalog, "/Metadata ");
    ASSERT_GT(Meta, 0);
    bool Ok = false;
    const std::string Xmp = QpdfStreamData(File, Meta, Ok);
    ASSERT_TRUE(Ok);
    WriteFileBytes(Path + ".xmp", std::vector<uint8_t>(Xmp.begin(), Xmp.end()));
    int Status = 0;
    const std::string Lint =
        Capture(Tool("xmllint") + " --noout " + Quote(Path + ".xmp") + " 2>&1", &Status);
    EXPECT_EQ(Status, 0) << Lint;
    EXPECT_NE(Xmp.find("<dc:rights>Smith &amp; Sons &lt;\xC3\xBC&gt;</dc:rights>"),
              std::string::npos)
        << Xmp;
    EXPECT_NE(Xmp.find("<xmp:Label>draft</xmp:Label>"), std::string::npos);
    if (IsPDFA(C.Version)) {
      EXPECT_EQ(CountOf(Xmp, "<pdfaid:part>"), 1);
      EXPECT_NE(Xmp.find(C.Version == sPDFA_VER1B ? "<pdfaid:part>1<" : "<pdfaid:part>2<"),
                std::string::npos);
    } else {
      EXPECT_EQ(Xmp.find("pdfaid"), std::string::npos);
    }
  }
}

// A 16 x 8 white picture in Group 4: eight V0 codes and the 24-bit end-of-block fill
// exactly four bytes.
void WhiteFaxPicture(Engine& E) {
  E.ImageSettings.OutputImageFormat = kvexport::ifCCITT4;
  E.DrawImage(kvexport::TkvRect{40, 40, 56, 48}, Solid(16, 8, 255, 255, 255));
}

// Greek text in one face recorded in a metafile with its advances.
void GreekMetafileText(Engine& E) {
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(300);
  {
    TMetafileCanvas C(M);
    C.Font().SetName("Arial Unicode MS");
    C.Font().SetCharset(161);
    C.Font().SetSize(14);
    C.Brush().SetStyle(vellumo::bsClear);
    C.TextOut(20, 20, u"\u0391\u03BB\u03C6\u03B1 beta");
    C.Close();
  }
  E.PlayMetafile(0, 0, M);
}

struct TSwitchCase {
  const char* Name;
  std::function<void(Engine&)> Setup, Draw;
  // Checks the file the engine wrote (the framework's when Framework).
  std::function<void(const std::string& File, const std::string& Bytes, bool Framework)> Check;
  bool FrameworkThrows = false;
};

TEST(FrameworkPdfOptions, InteractiveAndCodingSwitches) {
  TTempDir Dir;
  WriteFileBytes(Dir / "early.txt", std::vector<uint8_t>{'e', 'a', 'r', 'l', 'y'});
  const std::string Early = Dir / "early.txt";
  const TSwitchCase Cases[] = {
      {"three field preferences",
       {},
       [](Engine& E) {
         auto Field = std::make_unique<kvexport::TkvPDFFormSignatureField>();
         Field->FieldName = u"Later";
         Field->Rect = {20, 20, 120, 60};
         Field->Preferences =
             1 << kvexport::afpReadOnly | 1 << kvexport::afpNoExport | 1 << kvexport::afpHidden;
         static_cast<kvexport::TkvExPDFEngine&>(E).AddFormItem(std::move(Field));
       },
       [](const std::string& File, const std::string&, bool Fw) {
         const std::string Q = Uncompressed(File);
         // Framework: read-only 1 + no export 4 as field flags, a printable widget; export
         // engine: hidden 2 + read-only 64 added to the widget's 4.
         EXPECT_TRUE(std::regex_search(Q, std::regex(Fw ? "/Ff 5\\s" : "/Ff 0\\s")));
         EXPECT_TRUE(std::regex_search(Q, std::regex(Fw ? "/F 4\\s" : "/F 70\\s")));
       }},
      {"signing whenever set up",
       [](Engine& E) { E.DigitalSignature.Enabled = true; },
       {},
       [](const std::string& File, const std::string& Bytes, bool Fw) {
         ASSERT_FALSE(Fw);
         // Without a certificate the export engine writes an unsigned field.
         EXPECT_NE(Bytes.find("/FT /Sig"), std::string::npos);
         EXPECT_TRUE(QpdfCheck(File));
       },
       true},
      {"attachments renewed at EndDoc",
       [&](Engine& E) { E.AttachFile(Dir.Path(), "early.txt"); },
       {},
       [&](const std::string& File, const std::string&, bool Fw) {
         const std::string List = Shell(Tool("pdfdetach") + " -list " + Quote(File));
         EXPECT_NE(List.find(Fw ? "1 embedded files" : "0 embedded files"), std::string::npos)
             << List;
       }},
      {"Group 4 end",
       {},
       WhiteFaxPicture,
       [](const std::string& File, const std::string& Bytes, bool Fw) {
         const size_t Fax = Bytes.find("/CCITTFaxDecode");
         ASSERT_NE(Fax, std::string::npos);
         // The number of the object holding the filter.
         size_t At = Bytes.rfind(" 0 obj", Fax);
         ASSERT_NE(At, std::string::npos);
         size_t From = At;
         while (From > 0 && std::isdigit(static_cast<unsigned char>(Bytes[From - 1]))) --From;
         const int No = std::atoi(Bytes.c_str() + From);
         bool Ok = false;
         const std::string Raw = QpdfStreamData(File, No, Ok, "", true);
         ASSERT_TRUE(Ok);
         // Eight "1" codes, then 000000000001 twice: FF 00 10 01, and the framework's
         // zero byte after the aligned end.
         EXPECT_EQ(
             Raw, Fw ? std::string("\xFF\x00\x10\x01\x00", 5) : std::string("\xFF\x00\x10\x01", 4));
         const TRendered Page = RenderPage(File, 1, 72);
         EXPECT_EQ(Page.At(36, 33), 0xFFFFFFu);
       }},
      {"TJ for one face",
       {},
       GreekMetafileText,
       [](const std::string& File, const std::string&, bool Fw) {
         const std::string Q = Uncompressed(File);
         EXPECT_EQ(Q.find("] TJ") != std::string::npos, Fw);
         EXPECT_EQ(Q.find("> Tj") != std::string::npos || Q.find(") Tj") != std::string::npos, !Fw);
         EXPECT_NE(PdfToText(File).find("\u0391\u03BB\u03C6\u03B1"), std::string::npos);
       }},
  };
  int N = 0;
  for (const TSwitchCase& C : Cases) {
    for (bool Fw : {true, false}) {
      SCOPED_TRACE(std::string(C.Name) + (Fw ? " (framework)" : " (export)"));
      const std::string Path = ProcessTempPath("switch" + std::to_string(N++));
      auto E = MakeEngine(Fw);
      if (Fw && C.FrameworkThrows) {
        EXPECT_THROW(WriteDoc(*E, Path, C.Draw, C.Setup), Exception);
        continue;
      }
      const std::string Bytes = WriteDoc(*E, Path, C.Draw, C.Setup);
      C.Check(Path + ".pdf", Bytes, Fw);
    }
  }
}

// The framework's engine embeds files attached before BeginDoc once: the next document of
// the same engine starts with an empty list.
TEST(FrameworkPdfOptions, AttachmentListEndsWithTheDocument) {
  TTempDir Dir;
  WriteFileBytes(Dir / "a.bin", std::vector<uint8_t>{1, 2, 3});
  TkvPDFEngine E;
  const std::string P1 = ProcessTempPath("renew1"), P2 = ProcessTempPath("renew2");
  WriteDoc(E, P1, {}, [&](Engine& En) { En.AttachFile(Dir.Path(), "a.bin"); });
  WriteDoc(E, P2, {});
  EXPECT_NE(Shell(Tool("pdfdetach") + " -list " + Quote(P1 + ".pdf")).find("1 embedded files"),
            std::string::npos);
  EXPECT_NE(Shell(Tool("pdfdetach") + " -list " + Quote(P2 + ".pdf")).find("0 embedded files"),
            std::string::npos);
}

}  // namespace
}  // namespace vellumo::kvconv::kvmexport
