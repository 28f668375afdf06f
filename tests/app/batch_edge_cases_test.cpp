// Batch operations on the edge cases that used to give wrong results with a green
// " Done.": crop boxes without area, dates that are no dates, permissions of files that
// were already encrypted, a split list with no split point inside the document, signing
// a form that relies on NeedAppearances, and an output folder that cannot be opened.
// Each test prints its cases as one table (log lines, files written, what the peer tools
// read in them) and checks every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "app/core/MetadataDates.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/sign/SignTestSupport.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "platform/graphics/Graphics.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() { return HaveCorpusAndTools({"qpdf", "pdfinfo", "pdftoppm"}); }

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "corpus or qpdf/poppler-utils not found"

// One row of a printed table.
struct TRow {
  std::vector<std::string> Cells;
};

void PrintTable(const std::string& Title, const std::vector<std::string>& Head,
                const std::vector<TRow>& Rows) {
  std::ostringstream S;
  S << "\n" << Title << "\n| ";
  for (const std::string& H : Head) S << H << " | ";
  S << "\n|";
  for (size_t I = 0; I < Head.size(); ++I) S << "---|";
  S << "\n";
  for (const TRow& R : Rows) {
    S << "| ";
    for (const std::string& C : R.Cells) S << C << " | ";
    S << "\n";
  }
  std::cout << S.str() << std::flush;
}

std::string Join(const std::set<std::string>& Names) {
  std::string R;
  for (const std::string& N : Names) R += (R.empty() ? "" : ", ") + N;
  return R.empty() ? "(none)" : R;
}

// The text of the log from "Processing file..." on, without the end status.
std::string StepLines(const TScriptedHost& Host) {
  std::string T = Host.Text();
  const size_t From = T.find("Processing file...");
  if (From != std::string::npos) T = T.substr(From);
  const size_t End = T.find("\n\n");
  if (End != std::string::npos) T = T.substr(0, End);
  while (!T.empty() && T.back() == '\n') T.pop_back();
  for (char& C : T)
    if (C == '\n') C = ' ';
  return T;
}

// The value pdfinfo prints for Key ("CreationDate"), "" when the line is absent.
std::string PdfInfoValue(const std::string& File, const std::string& Options,
                         const std::string& Key) {
  std::istringstream In(Shell(Tool("pdfinfo") + " " + Options + " " + Quote(File)));
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind(Key + ":", 0) == 0) {
      const size_t V = Line.find_first_not_of(' ', Key.size() + 1);
      return V == std::string::npos ? std::string() : Line.substr(V);
    }
  return "";
}

// A one-page PDF of the given page size with a line of text.
std::string MakePage(const TTempDir& Dir, const std::string& Name, int Width, int Height) {
  const std::string Text = "BT /F1 24 Tf 36 36 Td (Edge page) Tj ET";
  const std::string S = BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(Width) + " " +
           std::to_string(Height) + "] /Contents 5 0 R /Resources << /Font << /F1 4 0 R >> >> >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text + "\nendstream"});
  WriteFileBytes(Dir / Name, std::vector<uint8_t>(S.begin(), S.end()));
  return Dir / Name;
}

// The rectangles [x0 y0 x1 y1] (PDF units, page 612 x 792) of the filled fields of the
// form MakeNeedAppearancesForm writes.
struct TFieldBox {
  const char* Name;
  int X0, Y0, X1, Y1;
};
const TFieldBox kFields[] = {{"name", 72, 700, 320, 726},
                             {"city", 72, 650, 320, 676},
                             {"colour", 72, 600, 320, 626},
                             {"agree", 72, 550, 96, 574}};

// A filled form as a form filler that leaves drawing to the viewer writes it: the values
// are in /V, no widget has an appearance stream, and the AcroForm says NeedAppearances.
std::string MakeNeedAppearancesForm(const TTempDir& Dir, const std::string& Name) {
  const std::string Text = "BT /F1 18 Tf 72 750 Td (Filled form) Tj ET";
  auto Rect = [](const TFieldBox& B) {
    return "/Rect [" + std::to_string(B.X0) + " " + std::to_string(B.Y0) + " " +
           std::to_string(B.X1) + " " + std::to_string(B.Y1) + "]";
  };
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R "
      "/Resources << /Font << /F1 4 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R 10 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Fields [6 0 R 7 0 R 8 0 R 10 0 R] /NeedAppearances true "
      "/DR << /Font << /Helv 4 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Anna Example) " + Rect(kFields[0]) +
          " /DA (/Helv 14 Tf 0 g) /F 4 /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Cologne) " + Rect(kFields[1]) +
          " /DA (/Helv 14 Tf 0 g) /F 4 /P 3 0 R /MK << /BC [0 0 0] >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (colour) /Opt [(Red) (Green)] "
      "/V (Green) " +
          Rect(kFields[2]) + " /DA (/Helv 14 Tf 0 g) /F 4 /P 3 0 R >>",
      "<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text + "\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /On " + Rect(kFields[3]) +
          " /DA (/ZaDb 0 Tf 0 g) /MK << /CA (4) >> /F 4 /P 3 0 R >>",
  });
  WriteFileBytes(Dir / Name, std::vector<uint8_t>(S.begin(), S.end()));
  return Dir / Name;
}

// The share of dark pixels inside a field's rectangle on a page rendered at 72 dpi.
double DarkShare(const TRaster& Page, const TFieldBox& B) {
  size_t Dark = 0, All = 0;
  for (int Y = 792 - B.Y1 + 2; Y < 792 - B.Y0 - 2 && Y < Page.Height; ++Y)
    for (int X = B.X0 + 2; X < B.X1 - 2 && X < Page.Width; ++X) {
      const uint8_t* P = &Page.Rgb[(size_t(Y) * Page.Width + X) * 3];
      ++All;
      if (P[0] < 128 && P[1] < 128 && P[2] < 128) ++Dark;
    }
  return All ? double(Dark) / double(All) : 0;
}

class BatchEdgeCases : public TCorpusBatchTest {
 protected:
  void SetUp() override {
    if (HaveTools()) Prepare();
  }
};

}  // namespace

// ---------------------------------------------------------------- crop

TEST_F(BatchEdgeCases, CropRefusesBoxesWithoutAreaInEveryUnit) {
  NEED_TOOLS();
  struct TCase {
    int Units;
    int W, H;
  };
  static const char* const kUnit[] = {"px", "pt", "in", "mm"};
  std::vector<TCase> Cases;
  for (int U = 0; U < 4; ++U)
    for (auto [W, H] : std::vector<std::pair<int, int>>{{225, 0}, {0, 100}, {-5, 100}, {100, -20}})
      Cases.push_back({U, W, H});
  Cases.push_back({1, 225, 100});  // a box with an area, for contrast
  const std::string Src = Pages(2);
  Options.Page = pgCrop;
  std::vector<TRow> Rows;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.W) + " x " + std::to_string(C.H) + " " + kUnit[C.Units]);
    Clear();
    Options.PageUnits = C.Units;
    Options.CropX = 10;
    Options.CropY = 10;
    Options.CropWidth = C.W;
    Options.CropHeight = C.H;
    const bool Ok = Run->Run({Src}, Options);
    const std::set<std::string> Files = Written();
    std::string Box = "-";
    if (C.W > 0 && C.H > 0) {
      EXPECT_TRUE(Ok) << Host.Text();
      ASSERT_EQ(Files, std::set<std::string>{"new_p2.pdf"});
      Box = PdfInfoBoxes(Out + "/new_p2.pdf", "", 0, 1, 1).at("1 CropBox");
      EXPECT_EQ(Box, "10.00 10.00 235.00 110.00");
    } else {
      EXPECT_FALSE(Ok);
      EXPECT_TRUE(Files.empty()) << Join(Files);
      const std::vector<std::string> Red = Host.InColor(vellumo::app::clRed);
      ASSERT_FALSE(Red.empty());
      const std::string Size =
          std::to_string(C.W) + " x " + std::to_string(C.H) + " " + kUnit[C.Units];
      EXPECT_NE(Red.front().find("Error: cannot process."), std::string::npos) << Red.front();
      EXPECT_NE(Red.front().find(Size), std::string::npos) << Red.front();
      EXPECT_EQ(Host.Text().find(" Done."), std::string::npos) << Host.Text();
    }
    Rows.push_back({{std::string(kUnit[C.Units]), std::to_string(C.W) + " x " + std::to_string(C.H),
                     StepLines(Host), Join(Files), Box}});
  }
  PrintTable("Crop", {"unit", "width x height", "log", "files written", "pdfinfo CropBox"}, Rows);
}

// ---------------------------------------------------------------- metadata

TEST(MetadataDates, CommonFormsBecomePdfDates) {
  struct TCase {
    const char* Typed;
    bool Ok;
    const char* Pdf;
  };
  const TCase Cases[] = {
      {"", true, ""},
      {"  ", true, ""},
      {"2024-01-02", true, "D:20240102000000"},
      {" 2024-01-02 13:45 ", true, "D:20240102134500"},
      {"2024-01-02 13:45:10", true, "D:20240102134510"},
      {"2024-01-02T13:45:10+01:00", true, "D:20240102134510+01'00'"},
      {"2024-01-02T13:45:10-0830", true, "D:20240102134510-08'30'"},
      {"2024-01-02T13:45+05", true, "D:20240102134500+05'00'"},
      {"2024-01-02T13:45:10Z", true, "D:20240102134510Z"},
      {"2024-02-29", true, "D:20240229000000"},
      {"D:20240102134510+01'00'", true, "D:20240102134510+01'00'"},
      {"D:20240102134510+01'00", true, "D:20240102134510+01'00"},
      {"D:20240102134510Z", true, "D:20240102134510Z"},
      {"D:2024", true, "D:2024"},
      {"D:20231224", true, "D:20231224"},
      {"yesterday", false, ""},
      {"2023-02-29", false, ""},
      {"2024-13-01", false, ""},
      {"2024-1-2", false, ""},
      {"2024-01-02 24:00", false, ""},
      {"2024-01-02 13:60", false, ""},
      {"2024-01-02T13:45:10+01:", false, ""},
      {"2024-01-02T13:45:10+25:00", false, ""},
      {"2024-01-02 13:45 tomorrow", false, ""},
      {"02.01.2024", false, ""},
      {"D:", false, ""},
      {"D:2024013", false, ""},
      {"D:20241301", false, ""},
      {"D:20240102+01'00'", false, ""},
      {"D:20240102134510X", false, ""},
  };
  for (const TCase& C : Cases) {
    std::string Pdf = "unchanged";
    EXPECT_EQ(DateTextToPDFDate(C.Typed, Pdf), C.Ok) << C.Typed;
    if (C.Ok) {
      EXPECT_EQ(Pdf, C.Pdf) << C.Typed;
    }
  }
}

TEST_F(BatchEdgeCases, MetadataDatesAreStoredAsPdfDatesOrRefused) {
  NEED_TOOLS();
  struct TCase {
    bool ModBox;  // the typed text goes in "Mod. date" (else "Creat. date")
    const char* Typed;
    const char* Raw;  // pdfinfo -rawdates; nullptr: refused, nothing written
    const char* Iso;  // pdfinfo -isodates
  };
  const TCase Cases[] = {
      {false, "2024-01-02", "D:20240102000000", "2024-01-02T00:00:00Z"},
      {false, "2024-01-02 13:45", "D:20240102134500", "2024-01-02T13:45:00Z"},
      {false, "2024-01-02T13:45:10+01:00", "D:20240102134510+01'00'", "2024-01-02T13:45:10+01"},
      {false, "D:20240102134510+01'00'", "D:20240102134510+01'00'", "2024-01-02T13:45:10+01"},
      {false, "D:20231224", "D:20231224", "2023-12-24T00:00:00Z"},
      {true, "2024-01-02T13:45:10+01:00", "D:20240102134510+01'00'", "2024-01-02T13:45:10+01"},
      {false, "yesterday", nullptr, nullptr},
      {false, "2024-02-30", nullptr, nullptr},
      {true, "tomorrow", nullptr, nullptr},
  };
  const std::string Src = Pages(1);
  Options.Page = pgMetadata;
  Options.Title = u"Dated";
  std::vector<TRow> Rows;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Typed);
    Clear();
    const std::u16string Typed(C.Typed, C.Typed + std::char_traits<char>::length(C.Typed));
    Options.CreationDate = C.ModBox ? u"" : Typed;
    Options.ModDate = C.ModBox ? Typed : u"";
    const bool Ok = Run->Run({Src}, Options);
    const std::set<std::string> Files = Written();
    const std::string Key = C.ModBox ? "ModDate" : "CreationDate";
    std::string Raw = "-", Iso = "-";
    if (C.Raw) {
      EXPECT_TRUE(Ok) << Host.Text();
      ASSERT_EQ(Files, std::set<std::string>{"new_p1.pdf"});
      Raw = PdfInfoValue(Out + "/new_p1.pdf", "-rawdates", Key);
      Iso = PdfInfoValue(Out + "/new_p1.pdf", "-isodates", Key);
      EXPECT_EQ(Raw, C.Raw);
      EXPECT_EQ(Iso, C.Iso);
      // The other box was empty: its field stays as the input had it.
      const char* Other = C.ModBox ? "CreationDate" : "ModDate";
      EXPECT_EQ(PdfInfoValue(Out + "/new_p1.pdf", "-rawdates", Other),
                PdfInfoValue(Src, "-rawdates", Other));
    } else {
      EXPECT_FALSE(Ok);
      EXPECT_TRUE(Files.empty()) << Join(Files);
      const std::vector<std::string> Red = Host.InColor(vellumo::app::clRed);
      ASSERT_FALSE(Red.empty());
      EXPECT_NE(Red.front().find(C.ModBox ? "\"Mod. date\"" : "\"Creat. date\""), std::string::npos)
          << Red.front();
      EXPECT_NE(Red.front().find(C.Typed), std::string::npos) << Red.front();
    }
    Rows.push_back({{C.ModBox ? "Mod. date" : "Creat. date", std::string("`") + C.Typed + "`",
                     StepLines(Host), Join(Files), Raw, Iso}});
  }
  PrintTable("Change Metadata",
             {"box", "typed", "log", "files written", "pdfinfo -rawdates", "pdfinfo -isodates"},
             Rows);
}

// ---------------------------------------------------------------- encrypt

// Encrypting writes exactly the permissions ticked on the page, whatever the input
// allowed: inputs plain, RC4-encrypted and AES-encrypted with every permission.
TEST_F(BatchEdgeCases, EncryptWritesExactlyTheTickedPermissions) {
  NEED_TOOLS();
  // The page's list in order, with the line qpdf --show-encryption gives each.
  static const char* const kNames[] = {"Print",
                                       "Modify",
                                       "Copy",
                                       "Annotation",
                                       "Formfill",
                                       "Access ability",
                                       "Document assembly",
                                       "High resolution printing"};
  static const char* const kLines[] = {
      "print low resolution",     "modify other",         "extract for any purpose",
      "modify annotations",       "modify forms",         "extract for accessibility",
      "modify document assembly", "print high resolution"};
  const std::string Plain = Pages(1);
  const std::string Rc4 = In / "rc4.pdf", Aes = In / "aes.pdf";
  Shell(Tool("qpdf") + " --allow-weak-crypto --encrypt '' inowner 128 --use-aes=n -- " +
        Quote(Plain) + " " + Quote(Rc4));
  Shell(Tool("qpdf") + " --encrypt '' inowner 128 --use-aes=y -- " + Quote(Plain) + " " +
        Quote(Aes));
  for (const std::string& F : {Rc4, Aes})
    ASSERT_NE(Shell(Tool("qpdf") + " --show-encryption " + Quote(F)).find("modify other: allowed"),
              std::string::npos);
  Options.Page = pgEncrypt;
  Options.OwnerPassword = "own";
  Options.UserPassword = "usr";
  std::vector<TRow> Rows;
  for (const auto& [Input, Kind] : std::vector<std::pair<std::string, std::string>>{
           {Plain, "unencrypted"}, {Rc4, "RC4 128, all allowed"}, {Aes, "AES 128, all allowed"}}) {
    for (int Chosen = -1; Chosen < 9; ++Chosen) {
      // 8: Print with High resolution printing.
      const std::string Label = Chosen < 0   ? "(none)"
                                : Chosen < 8 ? kNames[Chosen]
                                             : "Print, High resolution printing";
      SCOPED_TRACE(Kind + ": " + Label);
      Clear();
      std::fill(std::begin(Options.Permissions), std::end(Options.Permissions), false);
      if (Chosen >= 0 && Chosen < 8) Options.Permissions[Chosen] = true;
      if (Chosen == 8) Options.Permissions[0] = Options.Permissions[7] = true;
      ASSERT_TRUE(Run->Run({Input}, Options)) << Host.Text();
      const std::string Written = Out + "/new_" + fs::path(Input).filename().string();
      const std::string Enc =
          Shell(Tool("qpdf") + " --show-encryption --password=own " + Quote(Written));
      std::string Allowed;
      for (int I = 0; I < 8; ++I) {
        // High-resolution printing is a degree of printing: without Print it allows
        // nothing, and the kit leaves its bit clear (a reader would otherwise show it
        // allowed beside printing not allowed).
        const bool Want = (I == Chosen && I != 7) || (Chosen == 8 && (I == 0 || I == 7));
        const std::string Line = std::string(kLines[I]) + (Want ? ": allowed" : ": not allowed");
        EXPECT_NE(Enc.find(Line), std::string::npos) << Line << "\n" << Enc;
        if (Enc.find(std::string(kLines[I]) + ": allowed") != std::string::npos)
          Allowed += (Allowed.empty() ? "" : ", ") + std::string(kLines[I]);
      }
      // The user password opens it; the pages are all there.
      EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check --password=usr " + Quote(Written)));
      Rows.push_back({{Kind, Label, Allowed.empty() ? "(none)" : Allowed}});
    }
  }
  PrintTable("Encrypt", {"input", "ticked", "qpdf --show-encryption: allowed"}, Rows);
}

// ---------------------------------------------------------------- no pages left

// An operation that would leave a file without pages refuses it: a red line that names the
// file, nothing written, and the run ends with errors.
TEST_F(BatchEdgeCases, OperationsThatWouldLeaveNoPagesWriteNothing) {
  NEED_TOOLS();
  const std::string One = MakePage(In, "one.pdf", 612, 792);
  const std::string None = In / "none.pdf";
  Shell(Tool("qpdf") + " --empty " + Quote(None));
  struct TCase {
    std::string Input;
    int Page;
    std::string Pages;  // Remove Pages' list; for Extract Pages, "" is all pages
  };
  const std::vector<TCase> Cases = {
      {One, pgRemovePages, "1"},      {One, pgRemovePages, ""},      {One, pgRemovePages, "1-"},
      {One, pgRemovePages, "-"},      {One, pgRemovePages, "1,1"},   {One, pgRemovePages, "1-1"},
      {None, pgRemovePages, ""},      {None, pgExtractPages, ""},    {None, pgSplitPDF, ""},
  };
  std::vector<TRow> Rows;
  for (const TCase& C : Cases) {
    const std::string Name = fs::path(C.Input).filename().string();
    SCOPED_TRACE(Name + " " + OperationPageTitle(C.Page) + " \"" + C.Pages + "\"");
    Clear();
    Options = TBatchOptions();
    Options.OpenOutputFolder = false;
    Options.Page = C.Page;
    Options.RemovePages = C.Pages;
    EXPECT_FALSE(Run->Run({C.Input}, Options));
    EXPECT_TRUE(Written().empty()) << Join(Written());
    const std::vector<std::string> Red = Host.InColor(vellumo::app::clRed);
    ASSERT_EQ(Red.size(), 2u) << Host.Text();  // the file's line and the end status
    // A file the step would empty is named; one without pages is refused before any step
    // (by its page range, or as having no pages).
    if (C.Input == One) {
      EXPECT_NE(Red[0].find(Name), std::string::npos) << Red[0];
    }
    EXPECT_EQ(Host.Text().find("Done."), std::string::npos) << Host.Text();
    Rows.push_back({{Name, OperationPageTitle(C.Page), "`" + C.Pages + "`", StepLines(Host)}});
  }
  PrintTable("No pages left", {"input", "operation", "pages", "log"}, Rows);
}

// Change Metadata with each box left empty in turn: that field stays as the file had it,
// every other field takes its box; a box of blanks clears its field.
TEST_F(BatchEdgeCases, EmptyMetadataBoxesLeaveTheirFields) {
  NEED_TOOLS();
  struct TBox {
    const char* Key;  // pdfinfo's name
    std::u16string TBatchOptions::*Box;
    std::u16string Before, After;
  };
  const std::vector<TBox> Boxes = {
      {"Title", &TBatchOptions::Title, u"Old title", u"New title"},
      {"Author", &TBatchOptions::Author, u"Old author", u"New author"},
      {"Subject", &TBatchOptions::Subject, u"Old subject", u"New subject"},
      {"Keywords", &TBatchOptions::Keywords, u"old, keys", u"new, keys"},
      {"Creator", &TBatchOptions::Creator, u"Old creator", u"New creator"},
      {"CreationDate", &TBatchOptions::CreationDate, u"2001-02-03 04:05:06Z",
       u"2011-12-13 14:15:16Z"},
      {"ModDate", &TBatchOptions::ModDate, u"2002-03-04 05:06:07Z", u"2012-01-02 03:04:05Z"},
  };
  Options.Page = pgMetadata;
  for (const TBox& B : Boxes) Options.*B.Box = B.Before;
  ASSERT_TRUE(Run->Run({MakePage(In, "meta.pdf", 612, 792)}, Options)) << Host.Text();
  const std::string Src = In / "meta-full.pdf";
  fs::rename(Out + "/new_meta.pdf", Src);
  auto Value = [](const std::string& F, const char* Key) {
    return PdfInfoValue(F, "-isodates", Key);
  };
  std::map<std::string, std::string> Old;
  for (const TBox& B : Boxes) {
    Old[B.Key] = Value(Src, B.Key);
    ASSERT_FALSE(Old[B.Key].empty()) << B.Key;
  }
  for (size_t Empty = 0; Empty < Boxes.size(); ++Empty) {
    SCOPED_TRACE(std::string(Boxes[Empty].Key) + " left empty");
    for (size_t I = 0; I < Boxes.size(); ++I)
      Options.*Boxes[I].Box = I == Empty ? u"" : Boxes[I].After;
    Clear();
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    const std::string F = Out + "/new_meta-full.pdf";
    for (size_t I = 0; I < Boxes.size(); ++I) {
      const std::string Got = Value(F, Boxes[I].Key);
      if (I == Empty)
        EXPECT_EQ(Got, Old[Boxes[I].Key]) << Boxes[I].Key;
      else
        EXPECT_NE(Got, Old[Boxes[I].Key]) << Boxes[I].Key;
    }
  }
  // Blanks clear: the field is gone or empty.
  for (const TBox& B : Boxes) Options.*B.Box = u"";
  Options.Author = u"  ";
  Options.ModDate = u" ";
  Clear();
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  EXPECT_EQ(Value(Out + "/new_meta-full.pdf", "Author"), "");
  EXPECT_EQ(Value(Out + "/new_meta-full.pdf", "ModDate"), "");
  EXPECT_EQ(Value(Out + "/new_meta-full.pdf", "Title"), Old["Title"]);
}

// PDF to Images logs " Done." for a file once its pictures are written, not before.
TEST_F(BatchEdgeCases, PdfToImagesSaysDoneAfterThePicturesAreWritten) {
  NEED_TOOLS();
  // A host that notes which files the output folder holds when " Done." is written.
  struct TWatcher : TScriptedHost {
    std::string Folder;
    std::vector<std::set<std::string>> AtDone;
    void LogWrite(const std::string& Text, vellumo::app::TColor Color, bool Bold) override {
      if (Text == " Done.\n") {
        AtDone.emplace_back();
        for (const auto& E : fs::directory_iterator(Folder))
          AtDone.back().insert(E.path().filename().string());
      }
      TScriptedHost::LogWrite(Text, Color, Bold);
    }
  } Watcher;
  Watcher.Folder = Out;
  TBatchRun Watched(Watcher, Table, State, Doc);
  Watched.SetPauses(0, 0, 0);
  Options.Page = pgPDFToImages;
  Options.PiDPI = 20;
  for (int Format : {0, 4}) {  // JPEG pages, one multi-page TIFF
    SCOPED_TRACE(Format);
    Clear();
    Watcher.AtDone.clear();
    Options.PiFormat = Format;
    ASSERT_TRUE(Watched.Run({Pages(3), Pages(2)}, Options)) << Watcher.Text();
    ASSERT_EQ(Watcher.AtDone.size(), 2u) << Watcher.Text();
    EXPECT_EQ(Watcher.AtDone[0].size(), Format == 0 ? 3u : 1u) << Join(Watcher.AtDone[0]);
    EXPECT_EQ(Watcher.AtDone[1], Written()) << Join(Watcher.AtDone[1]);
  }
}

// ---------------------------------------------------------------- split and sign

// Split by list and sign on the edge files: a one-page file, a 200 x 200 inch page, a
// form that relies on NeedAppearances, and a longer file whose listed pages lie beyond
// its end.
TEST_F(BatchEdgeCases, SplitByListAndSignOnEdgeFiles) {
  NEED_TOOLS();
  if (!HaveTool("openssl") || !HaveTool("pdfsig")) GTEST_SKIP() << "openssl or pdfsig not found";
  const TTestCertificate Cert(In);
  struct TInput {
    std::string Path, Label;
    int Pages;
  };
  const std::vector<TInput> Inputs = {
      {MakePage(In, "one.pdf", 612, 792), "1 page", 1},
      {MakePage(In, "huge.pdf", 14400, 14400), "1 page, 200 x 200 in", 1},
      {MakeNeedAppearancesForm(In, "form.pdf"), "filled form, NeedAppearances", 1},
      {Pages(3), "3 pages", 3},
  };
  std::vector<TRow> Rows;
  for (const TInput& I : Inputs) {
    const std::string Base = fs::path(I.Path).stem().string();
    // Split at "2,4": no split point inside a one-page or a three-page file (4 is past
    // the end of p3, 2 splits it).
    {
      SCOPED_TRACE(I.Label + ": split");
      Clear();
      Options = TBatchOptions();
      Options.OpenOutputFolder = false;
      Options.Page = pgSplitPDF;
      Options.SplitChoice = scListedPages;
      Options.SplitList = I.Pages == 3 ? "5, 7" : "2,4";
      ASSERT_TRUE(Run->Run({I.Path}, Options)) << Host.Text();
      const std::set<std::string> Files = Written();
      const std::string Part = "new_" + Base + "_1-" + std::to_string(I.Pages) + ".pdf";
      EXPECT_EQ(Files, std::set<std::string>{Part});
      EXPECT_EQ(Shell(Tool("qpdf") + " --show-npages " + Quote(Out + "/" + Part)),
                std::to_string(I.Pages) + "\n");
      EXPECT_NE(Host.Text().find("Processing file... Done."), std::string::npos) << Host.Text();
      Rows.push_back({{I.Label, "split at " + Options.SplitList, StepLines(Host), Join(Files)}});
    }
    {
      SCOPED_TRACE(I.Label + ": sign");
      Clear();
      Options = TBatchOptions();
      Options.OpenOutputFolder = false;
      Options.Page = pgSign;
      Options.Prefix = "signed_";
      Options.PfxFile = Cert.Pfx;
      Options.PfxPassword = "secret";
      Options.SignReason = u"Checked";
      ASSERT_TRUE(Run->Run({I.Path}, Options)) << Host.Text();
      const std::set<std::string> Files = Written();
      EXPECT_EQ(Files, std::set<std::string>{"signed_" + Base + ".pdf"});
      const std::string Signed = Out + "/signed_" + Base + ".pdf";
      EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Signed)));
      const std::string Sig = Capture(Tool("pdfsig") + " " + Quote(Signed));
      EXPECT_NE(Sig.find("Signature Validation: Signature is Valid."), std::string::npos) << Sig;
      Rows.push_back({{I.Label, "sign", StepLines(Host), Join(Files)}});
    }
  }
  PrintTable("Split by list and sign", {"input", "operation", "log", "files written"}, Rows);
}

// Signing turns NeedAppearances off; the filled values must stay visible, so the fields
// that had no appearance get one first. pdftoppm, mutool and gs draw a widget without
// appearance themselves; a viewer that draws appearance streams only (as our rasteriser
// does) shows the fault: the values of the unsigned form are not drawn there.
TEST_F(BatchEdgeCases, SigningAFormThatReliesOnNeedAppearancesKeepsItsValuesVisible) {
  NEED_TOOLS();
  if (!HaveTool("openssl") || !HaveTool("pdfsig")) GTEST_SKIP() << "openssl or pdfsig not found";
  const TTestCertificate Cert(In);
  const std::string Form = MakeNeedAppearancesForm(In, "form.pdf");
  Options.Page = pgSign;
  Options.Prefix = "signed_";
  Options.PfxFile = Cert.Pfx;
  Options.PfxPassword = "secret";
  ASSERT_TRUE(Run->Run({Form}, Options)) << Host.Text();
  const std::string Signed = Out + "/signed_form.pdf";
  EXPECT_NE(Capture(Tool("pdfsig") + " " + Quote(Signed)).find("Signature is Valid."),
            std::string::npos);
  // The form no longer asks the viewer to draw its fields, and every filled widget
  // carries its own appearance.
  const std::string Json = Shell(Tool("qpdf") + " --json --json-key=acroform " + Quote(Signed));
  EXPECT_NE(Json.find("\"needappearances\": false"), std::string::npos) << Json;
  for (const TFieldBox& B : kFields) {
    const size_t Field = Json.find("\"fullname\": \"" + std::string(B.Name) + "\"");
    const size_t Annot = Json.rfind("\"annotation\"", Field);
    const size_t Obj = Json.find("\"object\": \"", Annot);
    ASSERT_TRUE(Field != std::string::npos && Annot != std::string::npos && Obj < Field) << B.Name;
    const std::string Number = Json.substr(Obj + 11, Json.find(' ', Obj + 11) - Obj - 11);
    const std::string Widget =
        Shell(Tool("qpdf") + " --show-object=" + Number + " " + Quote(Signed));
    const size_t AP = Widget.find("/AP << ");
    EXPECT_TRUE(AP != std::string::npos && Widget.find("/N ", AP) != std::string::npos)
        << B.Name << ": " << Widget;
  }
  // What readers show. pdftoppm draws the values of the signed file.
  const std::vector<TRaster> Pages = RenderPages(Signed, In.Path(), 72);
  ASSERT_EQ(Pages.size(), 1u);
  // Our rasteriser draws the text and choice values of the unsigned form from their /DA,
  // as the form asks; its check box has no appearance to draw until signing makes one.
  auto Ours = [](const std::string& File) {
    vellumo::TkvPDDocument Doc;
    Doc.LoadDocument(File);
    vellumo::TBitmap B;
    vellumo::TkvRenderOptions O;
    O.RenderAnnots = true;
    TRaster R;
    if (!vellumo::kvRenderPageToBitmap(Doc, 1, 72, 72, B, O)) return R;
    R.Width = B.GetWidth();
    R.Height = B.GetHeight();
    R.Rgb.resize(size_t(R.Width) * R.Height * 3);
    for (int Y = 0; Y < R.Height; ++Y)
      for (int X = 0; X < R.Width; ++X) {
        const vellumo::TColor C = B.GetPixel(X, Y);
        uint8_t* D = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
        D[0] = vellumo::GetRValue(C), D[1] = vellumo::GetGValue(C), D[2] = vellumo::GetBValue(C);
      }
    return R;
  };
  const TRaster Before = Ours(Form), After = Ours(Signed);
  std::vector<TRow> Rows;
  for (const TFieldBox& B : kFields) {
    EXPECT_GT(DarkShare(Pages[0], B), 0.005) << B.Name;
    if (std::string(B.Name) == "agree")
      EXPECT_LT(DarkShare(Before, B), 0.001) << B.Name;
    else
      EXPECT_GT(DarkShare(Before, B), 0.005) << B.Name;
    EXPECT_GT(DarkShare(After, B), 0.005) << B.Name;
    Rows.push_back({{B.Name, std::to_string(DarkShare(Before, B)),
                     std::to_string(DarkShare(After, B)), std::to_string(DarkShare(Pages[0], B))}});
  }
  PrintTable("Dark share of each field",
             {"field", "unsigned, ours", "signed, ours",
              "signed, pdftoppm"},
             Rows);
}

// ---------------------------------------------------------------- output folder

namespace {
// A host whose shell cannot open folders.
class TNoFileManagerHost : public TScriptedHost {
 public:
  bool TryOpenFolder(const std::string& Folder, std::string& Problem) override {
    OpenedFolders.push_back(Folder);
    Problem = "xdg-open was not found";
    return false;
  }
};
}  // namespace

TEST_F(BatchEdgeCases, AFolderThatCannotBeOpenedLeavesTheLogOpen) {
  NEED_TOOLS();
  const std::string Src = Pages(2);
  Options.Page = pgRotate;
  Options.OpenOutputFolder = true;
  // A folder that opens: the log window closes.
  ASSERT_TRUE(Run->Run({Src}, Options));
  EXPECT_FALSE(Host.LogShown);
  EXPECT_EQ(Host.OpenedFolders, std::vector<std::string>{Out});
  // A folder that cannot be opened: the log stays open and says so.
  TNoFileManagerHost NoShell;
  State.Host = &NoShell;
  TBatchRun R(NoShell, Table, State, Doc);
  R.SetPauses(0, 0, 0);
  Clear();
  EXPECT_TRUE(R.Run({Src}, Options));
  EXPECT_TRUE(NoShell.LogShown);
  EXPECT_EQ(NoShell.OpenedFolders, std::vector<std::string>{Out});
  const std::string Log = NoShell.Text();
  EXPECT_NE(Log.find("Successfully complete."), std::string::npos) << Log;
  EXPECT_NE(Log.find("The output folder could not be opened: " + Out + " (xdg-open was not found)"),
            std::string::npos)
      << Log;
  EXPECT_EQ(NoShell.Status, "  Successfully complete.");
  EXPECT_EQ(Written(), std::set<std::string>{"new_p2.pdf"});
}
