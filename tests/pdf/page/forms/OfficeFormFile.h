// A filled form as office suites write it: text and choice fields whose values sit in /V,
// fonts in the AcroForm's /DR, /DA naming them, and /AP /N streams that are either empty
// placeholders ("/Tx BMC EMC", with /NeedAppearances true: viewers are to draw the values
// themselves) or the finished appearances a filled form carries. A check box with its on
// and off states comes along. The page draws nothing of its own.
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vellumo::formtest {

struct TOfficeField {
  const char* Name;
  double Rect[4];  // PDF units: x0 y0 x1 y1
};

// The text and choice fields, in the order they are written (page 300 x 400 points).
inline const std::vector<TOfficeField>& OfficeTextFields() {
  static const std::vector<TOfficeField> F = {
      {"Name", {40, 350, 240, 370}},    {"Comments", {40, 290, 240, 330}},
      {"Country", {40, 250, 240, 270}}, {"Colour", {40, 180, 140, 230}},
      {"City", {40, 140, 240, 160}},    {"Amount", {40, 100, 240, 120}}};
  return F;
}

enum TOfficeAppearance {
  oaPlaceholder,  // empty /Tx BMC EMC streams, /NeedAppearances true
  oaFinished,     // the values drawn in the streams, /NeedAppearances false
  oaMissing,      // no /AP on the text and choice fields, no /NeedAppearances
};

inline std::string OfficeFormFile(TOfficeAppearance Kind) {
  const std::vector<TOfficeField>& F = OfficeTextFields();
  auto Num = [](double V) { return std::to_string(V).substr(0, std::to_string(V).find('.') + 2); };
  auto Stream = [](const std::string& Dict, const std::string& C) {
    return "<< " + Dict + " /Length " + std::to_string(C.size()) + " >>\nstream\n" + C +
           "\nendstream";
  };
  // What each finished appearance shows, in its box from 0 0.
  const char* Shown[] = {
      "2 6 Td (Jane Doe) Tj",
      "2 28 Td (First line) Tj 0 -12 Td (Second line) Tj",
      "2 6 Td (France) Tj",
      "ET 0.6 0.75 0.85 rg 1 25 98 12 re f 0 g BT /He 10 Tf 2 40 Td (Red) Tj 0 -12 Td (Green) "
      "Tj 0 -12 Td (Blue) Tj",
      "2 6 Td (Paris) Tj",
      "2 6 Td (1234.5) Tj"};
  const char* Values[] = {
      "(Jane Doe)", "(First line\\rSecond line)", "(France)", "(Green)", "(Paris)", "(1234.5)"};
  const char* Kinds[] = {"/FT /Tx",
                         "/FT /Tx /Ff 4096",
                         "/FT /Ch /Ff 131072 /Opt [(Germany) (France)]",
                         "/FT /Ch /Opt [(Red) (Green) (Blue)]",
                         "/FT /Tx",
                         "/FT /Tx"};
  // 1 catalog, 2 pages, 3 page, 4 contents, 5 Helvetica, 6 ZapfDingbats, 7-12 fields,
  // 13-18 their appearances, 19 check box, 20-21 its states.
  std::vector<std::string> O;
  const std::string Need = Kind == oaPlaceholder ? " /NeedAppearances true"
                           : Kind == oaFinished  ? " /NeedAppearances false"
                                                 : "";
  O.push_back(
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R 8 0 R 9 0 R 10 0 R "
      "11 0 R 12 0 R 19 0 R] /DR << /Font << /He 5 0 R /ZaDb 6 0 R >> >> /DA (/He 10 Tf 0 "
      "g)" +
      Need + " >> >>");
  O.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  O.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R /Resources "
      "<< >> /Annots [7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 19 0 R] >>");
  O.push_back(Stream("", ""));
  O.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  O.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
  for (size_t I = 0; I < F.size(); ++I) {
    const TOfficeField& Fd = F[I];
    std::string Rect = "[" + Num(Fd.Rect[0]) + " " + Num(Fd.Rect[1]) + " " + Num(Fd.Rect[2]) + " " +
                       Num(Fd.Rect[3]) + "]";
    const std::string AP =
        Kind == oaMissing ? "" : " /AP << /N " + std::to_string(13 + I) + " 0 R >>";
    O.push_back("<< /Type /Annot /Subtype /Widget " + std::string(Kinds[I]) + " /T (" + Fd.Name +
                ") /V " + Values[I] + " /F 4 /Rect " + Rect + " /DA (0 0 0 rg /He 10 Tf) /P 3 0 R" +
                AP + " >>");
  }
  for (size_t I = 0; I < F.size(); ++I) {
    const TOfficeField& Fd = F[I];
    const std::string BBox = "/Type /XObject /Subtype /Form /BBox [0 0 " +
                             Num(Fd.Rect[2] - Fd.Rect[0]) + " " + Num(Fd.Rect[3] - Fd.Rect[1]) +
                             "] /Resources << /Font << /He 5 0 R >> >>";
    O.push_back(Stream(BBox, Kind == oaFinished ? std::string("/Tx BMC q BT /He 10 Tf 0 g ") +
                                                      Shown[I] + " ET Q EMC"
                                                : "/Tx BMC\nEMC"));
  }
  O.push_back(
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Agree) /V /Yes /AS /Yes /F 4 /Rect "
      "[40 60 52 72] /DA (0 0 0 rg /ZaDb 0 Tf) /MK << /CA (4) >> /P 3 0 R /AP << /N << "
      "/Yes 20 0 R /Off 21 0 R >> >> >>");
  O.push_back(
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 12 12] /Resources << /Font << "
             "/ZaDb 6 0 R >> >>",
             "q 0 g BT /ZaDb 10 Tf 1 2 Td (4) Tj ET Q"));
  O.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", ""));
  return testsupport::BuildPdf(O);
}

inline void WriteOfficeForm(const std::string& Path, TOfficeAppearance Kind) {
  const std::string S = OfficeFormFile(Kind);
  testsupport::WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
}

}  // namespace vellumo::formtest
