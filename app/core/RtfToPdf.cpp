#include "app/core/RtfToPdf.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "export/kvPDFEngine.h"
#include "platform/rtl/SysUtils.h"
#include "richtext/export/kvQuilletIntf.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/rtf/RTFReader.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::app {

namespace fs = std::filesystem;

namespace {

const char* ReaderErrorText(rtf::TQLRTFErrorCode Code) {
  switch (Code) {
    case rtf::rtf_ec_OK:
      return "";
    case rtf::rtf_ec_StackUnderflow:
      return "a group ends that was never opened";
    case rtf::rtf_ec_StackOverflow:
      return "groups are nested too deeply";
    case rtf::rtf_ec_UnmatchedBrace:
      return "a group is not closed";
    case rtf::rtf_ec_InvalidHex:
      return "invalid hexadecimal data";
    case rtf::rtf_ec_BadTable:
      return "a damaged table";
    case rtf::rtf_ec_Assertion:
      return "an internal reader error";
    case rtf::rtf_ec_EndOfFile:
      return "the file ends too early";
    case rtf::rtf_ec_FileOpenError:
      return "the file cannot be opened";
    case rtf::rtf_ec_Exception:
      return "the reader failed";
    case rtf::rtf_ec_InvalidPicture:
      return "a damaged picture";
    case rtf::rtf_ec_Aborted:
      return "reading was stopped";
  }
  return "unknown reader error";
}

std::string NamePart(const std::string& Path) { return fs::path(Path).filename().string(); }

// The page the file asks for: its paper size and margins, in inches. The viewer draws its
// text inside margins of its own (a few screen pixels on each side), so these are taken from
// the file's margins to put the text where the file says. A size no page can have falls back
// to the reader's default Letter page, and margins that leave less than half an inch of text
// to the reader's default margins (or none, on a page too small for those).
void SetPageOfDocument(kvexport::TkvPDFEngine& Engine, rtf::TReportQuillet& Q) {
  constexpr double Twips = 1440.0, Pixels = 96.0;
  double W = 12240 / Twips, H = 15840 / Twips;
  double L = 1800 / Twips, R = L, T = 1440 / Twips, B = T;
  if (Q.DocParametersAssigned()) {
    const rtf::TQLDocParameters& D = Q.GetDocParameters();
    // Pages from one inch to 200 inches a side (the largest a PDF page can be).
    const double DW = D.ToTwips(D.PageWidth) / Twips, DH = D.ToTwips(D.PageHeight) / Twips;
    if (DW >= 1 && DW <= 200 && DH >= 1 && DH <= 200) {
      W = DW;
      H = DH;
    }
    const double DL = D.ToTwips(D.LeftMargin) / Twips, DR = D.ToTwips(D.RightMargin) / Twips;
    const double DT = D.ToTwips(D.TopMargin) / Twips, DB = D.ToTwips(D.BottomMargin) / Twips;
    if (DL >= 0 && DR >= 0 && DT >= 0 && DB >= 0 && DL + DR < W - 0.5 && DT + DB < H - 0.5) {
      L = DL;
      R = DR;
      T = DT;
      B = DB;
    }
  }
  if (L + R >= W - 0.5) L = R = 0;
  if (T + B >= H - 0.5) T = B = 0;
  auto Less = [](double Margin, int32_t ViewerPixels) {
    return std::max(Margin - ViewerPixels / Pixels, 0.0);
  };
  Engine.SetPageSize(W, H);
  Engine.SetPageMargins(Less(L, Q.FLeftMargin), Less(T, Q.FTopMargin), Less(R, Q.FRightMargin),
                        Less(B, Q.FBottomMargin));
}

}  // namespace

std::string ConvertRtfToPdf(const std::string& Path, const std::string& OutBase) {
  kvexport::TkvPDFEngine Engine;
  return ConvertRtfToPdf(Path, OutBase, Engine);
}

std::string ConvertRtfToPdf(const std::string& Path, const std::string& OutBase,
                            kvexport::TkvPDFEngine& Engine) {
  // The window's style sheet: six text styles and two paragraph styles, afresh for every file
  // so that the styles one file adds never reach the next.
  rtf::TQLStyle Style;
  Style.ResetTextStyles();
  Style.ResetParaStyles();
  // Like every new style sheet it measures in screen pixels: RTF lengths become whole pixels,
  // so a 10-twip border prints one pixel (0.75 point) wide and every table length is a whole
  // pixel.
  rtf::TQLReportHelper Helper;
  rtf::TReportQuillet& Q = Helper.Quillet();
  Q.SetStyle(&Style);
  // Lines without a stated spacing are single-spaced as the RTF means it: the font's
  // ascent, descent and external leading.
  Q.Flags.Include(rtf::qlflUseExternalLeading);
  auto& Props = Q.GetRTFReadProperties();
  Props.TextStyleMode = rtf::qlrsAddIfNeeded;
  Props.ParaStyleMode = rtf::qlrsAddIfNeeded;
  // The file's paper size and margins come into the viewer's page set-up; the reader's
  // defaults (a Letter page, 1.25-inch and 1-inch margins) stand for a file that gives none.
  Props.ReadDocParameters = true;
  Q.Clear();
  std::error_code Ec;
  if (!fs::is_regular_file(Path, Ec))
    throw Exception("The file " + NamePart(Path) + " cannot be opened.");
  // The reader takes any bytes as text; a file that does not begin as RTF does is refused
  // instead of being converted as garbage.
  {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw Exception("The file " + NamePart(Path) + " cannot be opened.");
    char Head[64] = {};
    In.read(Head, sizeof Head);
    const std::string S(Head, size_t(In.gcount()));
    const size_t At = S.find_first_not_of(" \t\r\n");
    if (At == std::string::npos || S.compare(At, 5, "{\\rtf") != 0)
      throw Exception("The file " + NamePart(Path) + " is not an RTF document.");
  }
  const rtf::TQLRTFErrorCode Code = Q.Data().LoadRTF(Path);
  if (Code == rtf::rtf_ec_FileOpenError)
    throw Exception("The file " + NamePart(Path) + " cannot be opened.");
  // A file whose text stands only in its headers and footers has pages: one, blank but for
  // them.
  const bool HeadersOrFooters =
      Q.Header().ItemCount() > 0 || Q.Footer().ItemCount() > 0 ||
      Q.FirstPageHeader().ItemCount() > 0 || Q.FirstPageFooter().ItemCount() > 0 ||
      Q.EvenPagesHeader().ItemCount() > 0 || Q.EvenPagesFooter().ItemCount() > 0;
  if (Q.Data().ItemCount() == 0 && HeadersOrFooters) Q.Data().AddNL(u"", 0, 0);
  if (Q.Data().ItemCount() == 0)
    throw Exception("The file " + NamePart(Path) + " has no content to convert" +
                    (Code != rtf::rtf_ec_OK ? std::string(": ") + ReaderErrorText(Code) : "") +
                    ".");
  Engine.SetMeasurementUnit(kvexport::muInches);
  SetPageOfDocument(Engine, Q);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ShowSetupDialog = false;  // a batch never waits for a dialog
  Engine.Preferences.ProcessAfterEachPage = true;
  Engine.FileName = OutBase;
  kvexport::TkvQuilletInterface Interface;
  Interface.SetEngine(&Engine);
  try {
    Interface.RenderDocument(Helper);
  } catch (...) {
    fs::remove(OutBase + ".pdf", Ec);
    throw;
  }
  if (Engine.EngineStatus() != kvexport::esFinished || !fs::is_regular_file(OutBase + ".pdf", Ec))
    throw Exception("No PDF file was written for " + NamePart(Path) + ".");
  // Damaged pictures do not stop the reader: they show as the placeholder picture.
  if (Code == rtf::rtf_ec_OK || Code == rtf::rtf_ec_InvalidPicture) return {};
  return std::string("The file ") + NamePart(Path) +
         " was read only in part: " + ReaderErrorText(Code) + ".";
}

}  // namespace vellumo::app
