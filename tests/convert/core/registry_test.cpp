// The document registry: format detection by leading bytes on hand-made signatures and on
// files real tools wrote (ImageMagick pictures, LibreOffice metafiles and word-processing
// documents, a PDF), checked against `file --mime-type`; lookups; the filter strings.
#include <gtest/gtest.h>

#include "convert/core/framework/kvImageHandler.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/framework/kvmTextDocument.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;

namespace {

// Runs the static format detection on a memory stream holding the given bytes and, when Position
// is given, reports where the stream stood afterwards, so that a test can check how much was read
// as well as the answer.
std::string Predict(const std::vector<uint8_t>& Bytes, int64_t* Position = nullptr) {
  TMemoryStream S(Bytes);
  const std::string R = TkvStaveloFramework::PredictFormat(&S);
  if (Position) *Position = S.GetPosition();
  return R;
}

TEST(Registry, SignatureTable) {
  struct Case {
    std::vector<uint8_t> Bytes;
    // The extension with its leading dot, or "" when no signature matches.
    const char* Ext;
  };
  // Near misses stand next to the matches. FF D8 needs a third FF to be a JPEG; PK 03 04 is a
  // .docx only when 14 00 06 00 follows and otherwise a .zip; little-endian TIFF is named but
  // big-endian is not. The last two rows are shorter than the other inputs: two bytes are enough
  // for "BM", while "%PD" stops one byte before its signature is complete and gives "".
  const Case Cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1}, ".jpg"},
      {{0xFF, 0xD8, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, ".bmp"},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0}, ".doc"},
      {{'%', 'P', 'D', 'F', '-', '1', '.', '4', 0, 0, 0, 0}, ".pdf"},
      {{'{', '\\', 'r', 't', 'f', '1', '\\', 'a', 'n', 's', 'i', ' '}, ".rtf"},
      {{'P', 'K', 3, 4, 0x14, 0, 6, 0, 8, 0, 0, 0}, ".docx"},
      {{'P', 'K', 3, 4, 0x0A, 0, 0, 0, 0, 0, 0, 0}, ".zip"},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}, ".png"},
      {{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0}, ".tiff"},
      {{'I', ' ', '1', 0, 8, 0, 0, 0, 0, 0, 0, 0}, ".tiff"},
      {{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0}, ""},
      {{1, 0, 0, 0, 0x6C, 0, 0, 0, 0, 0, 0, 0}, ".emf"},
      {{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0, 0}, ".wmf"},
      {{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 0, 0}, ".ico"},
      {{0, 0, 2, 0, 1, 0, 16, 16, 0, 0, 0, 0}, ".cur"},
      {{0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, ".jpx"},
      {{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0}, ""},
      {{'%', 'P', 'D'}, ""},
      {{'B', 'M'}, ".bmp"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Predict(C.Bytes), C.Ext) << std::string(C.Bytes.begin(), C.Bytes.end());
  // Starts at a value no stream position can have, so the check below can't pass unless Predict
  // wrote to it.
  int64_t Pos = -1;
  Predict({0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8}, &Pos);
  EXPECT_EQ(Pos, 3) << "a JPEG is decided on its third byte";
  // Thirteen bytes go in and the position ends at 12, so detection reads a lead of twelve bytes
  // here and does not run on to the end of the stream.
  Predict({'%', 'P', 'D', 'F', '-', '1', '.', '4', 0, 0, 0, 0, 9}, &Pos);
  EXPECT_EQ(Pos, 12);
  // An empty stream and a null one are both valid input: each gives "", and the empty stream stays
  // at position 0.
  TMemoryStream Empty;
  EXPECT_EQ(TkvStaveloFramework::PredictFormat(&Empty), "");
  EXPECT_EQ(Empty.GetPosition(), 0);
  EXPECT_EQ(TkvStaveloFramework::PredictFormat(nullptr), "");
}

TEST(Registry, LookupsAndFilters) {
  // Fills the shared registry with the core's classes alone. It has to come before the lookups,
  // which read that same registry.
  RegisterFrameworkDocuments();
  TkvStaveloFramework& R = DocumentFramework();
  // Lookups by path ignore the case of the extension and return the address of the registered
  // class info, so pointers are compared.
  EXPECT_EQ(R.LookupDocument("notes.TXT"), &TkvTextDocument::ClassInfo);
  // The only dot is in the directory name, so the file has no extension and no class is found.
  EXPECT_EQ(R.LookupDocument("/a.b/README"), nullptr);
  EXPECT_EQ(R.LookupDocument("scan.Tif"), &TkvTIFFHandler::ClassInfo);
  // A GIF is found by its extension, although the signature table above gives "" for its leading
  // bytes.
  EXPECT_EQ(R.LookupDocument("x.gif"), &TkvImageHandler::ClassInfo);
  TMemoryStream Pdf(std::vector<uint8_t>{'%', 'P', 'D', 'F', '-', '1', '.', '7', 0, 0, 0, 0});
  EXPECT_EQ(R.LookupDocument(&Pdf), &TkvmPDFDocument::ClassInfo);
  // These bytes are detected as ".zip", but no document class is registered for that extension, so
  // the lookup by stream ends in null.
  TMemoryStream Zip(std::vector<uint8_t>{'P', 'K', 3, 4, 0x0A, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(R.LookupDocument(&Zip), nullptr);
  // The core's own registrations, in the start-up order (the Word, RTF and DOC classes
  // join between them when their libraries register).
  EXPECT_EQ(R.GetOpenDialogFilterString(),
            "All Supported Documents "
            "|*.txt;*.pdf;*.bmp;*.png;*.jpg;*.jpe;*.jpeg;*.wmf;*.emf;*.tiff;*.tif;*.ico;*.gif;"
            "*.cur;|Plain Text File|*.txt|Portable Document Format|*.pdf|Bitmap|*.bmp|Portable "
            "Network Graphics|*.png|"
            "JPEG|*.jpg|JPEG|*.jpe|JPEG|*.jpeg|Windows Metafile|*.wmf|Enhanced "
            "Metafile|*.emf|TIFF|*.tiff|TIFF|*.tif|"
            "Icon|*.ico|GIF |*.gif|Cursor|*.cur|");
  // Forty characters reach just into "*.bmp", enough to show that the save list opens with the
  // same kinds in the same order as the open list.
  EXPECT_EQ(R.GetSaveDialogFilterString().substr(0, 40),
            "All Supported Documents |*.txt;*.pdf;*.b");
}

TEST(Registry, HigherRegistrationsKeepTheirPlaces) {
  // A registry of its own, filled as the start-up does with readers-only classes between.
  static const TkvDocumentClassInfo Reader = {"Reader", {ecOpen}, nullptr};
  static const TkvDocumentClassInfo Writer = {"Writer", {ecOpen, ecSave}, nullptr};
  // A local registry keeps these made-up classes and viewers out of the shared one.
  TkvStaveloFramework R;
  R.RegisterDocument(&Writer, ".txt", "Plain Text File");
  R.RegisterDocument(&Reader, ".DOCX", "Word Document");
  R.RegisterDocument(&Writer, ".rtf", "Rich Text Format");
  // The filter string shows an extension as it was registered, here "*.DOCX", while the lookup
  // further down finds the same entry from "Report.docx".
  EXPECT_EQ(R.GetOpenDialogFilterString(),
            "All Supported Documents |*.txt;*.DOCX;*.rtf;|Plain Text File|*.txt|Word "
            "Document|*.DOCX|Rich Text Format|*.rtf|");
  // Reader lacks ecSave, so it drops out of both the combined pattern list and the separate
  // entries.
  EXPECT_EQ(R.GetSaveDialogFilterString(),
            "All Supported Documents |*.txt;*.rtf;|Plain Text File|*.txt|Rich Text Format|*.rtf|");
  EXPECT_EQ(R.LookupDocument("Report.docx"), &Reader) << "stored lower-cased";
  static const TkvmViewerClassInfo Viewer = {"Viewer"};
  static const TkvmViewerClassInfo Star = {"Star"};
  R.RegisterViewer(".fax", &Viewer);
  R.RegisterViewer("*", &Star);
  // A second viewer for the same extension is refused with an exception and does not replace the
  // first.
  EXPECT_THROW(R.RegisterViewer(".fax", &Viewer), EDuplicateKey);
  EXPECT_EQ(R.LookupViewerController("scan.fax"), &Viewer);
  // The "*" viewer serves an extension that has a registered document class but no viewer of its
  // own, as .txt has here. For .xyz neither is registered, and the result is null, not the star
  // viewer.
  EXPECT_EQ(R.LookupViewerController("notes.txt"), &Star);
  EXPECT_EQ(R.LookupViewerController("data.xyz"), nullptr);
}

// Pictures, metafiles and documents written by other programs, against `file`.
TEST(Registry, FilesRealToolsWrote) {
  if (!HaveTool("convert") || !HaveTool("file")) GTEST_SKIP() << "ImageMagick or file missing";
  TTempDir Dir;
  const std::string Fx = std::string(VELLUMO_FIXTURES_DIR);
  // The commands are chained with && inside the temporary directory, so the first failure stops
  // the rest. The two TIFFs differ in byte order, which decides whether the signature table names
  // them.
  Shell("cd " + Quote(Dir.Path()) +
        " && convert -size 32x24 gradient:red-blue p.jpg && convert -size 32x24 gradient:red-blue "
        "p.png"
        " && convert -size 32x24 gradient:red-blue BMP3:p.bmp && convert -size 32x32 "
        "gradient:red-blue p.ico"
        " && convert -size 32x24 gradient:red-blue -define tiff:endian=lsb p_le.tif"
        " && convert -size 32x24 gradient:red-blue -define tiff:endian=msb p_be.tif && convert "
        "-size 32x24 "
        "xc:red p.gif");
  // A catalog with an empty page tree is enough, since only the format is detected and no page is
  // opened.
  WriteFileBytes(Dir / "p.pdf", [] {
    const std::string S =
        BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    return std::vector<uint8_t>(S.begin(), S.end());
  }());
  struct Case {
    std::string Path;
    const char* Ext;
    const char* Mime;  // nullptr: the signature table does not name it
  };
  const Case Cases[] = {
      {Dir / "p.jpg", ".jpg", "image/jpeg"},
      {Dir / "p.png", ".png", "image/png"},
      {Dir / "p.bmp", ".bmp", "image/bmp"},
      {Dir / "p.ico", ".ico", "image/vnd.microsoft.icon"},
      {Dir / "p_le.tif", ".tiff", "image/tiff"},
      {Dir / "p_be.tif", "", nullptr},  // big-endian TIFF: not among the signatures
      {Dir / "p.gif", "", nullptr},
      {Dir / "p.pdf", ".pdf", "application/pdf"},
      // `file` names the EMF in words only (its MIME type stays application/octet-stream).
      {Fx + "/export/drawing.emf", ".emf", nullptr},
      {Fx + "/export/drawing.wmf", ".wmf", "image/wmf"},
      {Fx + "/convert/letter.doc", ".doc", "application/msword"},
      {Fx + "/convert/letter.rtf", ".rtf", "text/rtf"},
      // LibreOffice's packages start PK 03 04 14 00 08 08: only the signature 14 00 06 00
      // names a Word package, so a stream of this file is taken for a plain zip.
      {Fx + "/convert/letter.docx", ".zip", nullptr},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Predict(ReadFileBytes(C.Path)), C.Ext) << C.Path;
    if (C.Mime) {
      // The output ends in a newline, which is trimmed before comparing. Inserting "x-" after the
      // slash also accepts "image/x-wmf" for "image/wmf"; the icon type needs its own alternative,
      // because its older name differs in more than the prefix.
      std::string Mime = Shell(Tool("file") + " -b --mime-type " + Quote(C.Path));
      while (!Mime.empty() && (Mime.back() == '\n' || Mime.back() == ' ')) Mime.pop_back();
      // Older `file` versions name EMF, WMF and ICO with an x- prefix.
      EXPECT_TRUE(Mime == C.Mime ||
                  Mime == std::string(C.Mime).insert(std::string(C.Mime).find('/') + 1, "x-") ||
                  (std::string(C.Mime) == "image/vnd.microsoft.icon" && Mime == "image/x-icon"))
          << C.Path << ": " << Mime;
    }
  }
  // Checked apart from the table because the two answers differ on purpose: detection by leading
  // bytes says ".zip" for this file, while `file` recognizes a word-processing package.
  const std::string Mime =
      Shell(Tool("file") + " -b --mime-type " + Quote(Fx + "/convert/letter.docx"));
  EXPECT_NE(Mime.find("wordprocessingml"), std::string::npos)
      << "file itself knows the package: " << Mime;
}

}  // namespace
