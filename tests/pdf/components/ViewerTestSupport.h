// Small PDF fixtures for the viewer and printer tests: pages of given sizes, each with a
// coloured band and its number written on it, so that order and placement show.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pdf/components/viewer/core/kvPageManager.h"
#include "support/TestSupport.h"

namespace vellumo::viewertest {

// Pages of the given sizes in points (width, height), optionally with /Rotate.
inline std::string PagesPdf(const std::vector<std::pair<int, int>>& Sizes, int Rotate = 0) {
  std::vector<std::string> Objs;
  const size_t N = Sizes.size();
  // 1 catalog, 2 pages, 3 font, then per page: page, content.
  Objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string Kids;
  for (size_t I = 0; I < N; ++I) Kids += std::to_string(4 + 2 * I) + " 0 R ";
  Objs.push_back("<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(N) + " >>");
  Objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t I = 0; I < N; ++I) {
    const auto [W, H] = Sizes[I];
    Objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(W) + " " +
                   std::to_string(H) + "]" +
                   (Rotate ? " /Rotate " + std::to_string(Rotate) : std::string()) +
                   " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                   std::to_string(5 + 2 * I) + " 0 R >>");
    const int Shade = int(I % 5);
    const std::string Content =
        "0." + std::to_string(2 + Shade) + " 0.3 0.8 rg 20 " + std::to_string(H - 120) + " " +
        std::to_string(W - 40) + " 100 re f 0 0 0 rg 40 " + std::to_string(H - 200) +
        " 60 60 re f BT /F1 48 Tf 40 60 Td (Page " + std::to_string(I + 1) + ") Tj ET";
    Objs.push_back("<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content +
                   "\nendstream");
  }
  return testsupport::BuildPdf(Objs);
}

inline std::string WritePagesPdf(const std::string& Path,
                                 const std::vector<std::pair<int, int>>& Sizes, int Rotate = 0) {
  const std::string S = PagesPdf(Sizes, Rotate);
  testsupport::WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

// A page manager without a window showing a document of pages of the given sizes
// (points) in a client area of ClientW x ClientH pixels, at the zoom type given.
struct TShownPages {
  testsupport::TTempDir Dir;
  TkvPDFDocument Doc;
  TkvPageManager M{&Doc};
  TShownPages(const std::vector<std::pair<int, int>>& Sizes, int ClientW, int ClientH,
              TkvStdZoomType Type = sztCustom) {
    EXPECT_TRUE(Doc.LoadFromFile(WritePagesPdf(Dir / "d.pdf", Sizes), ""));
    M.SetClientSize(ClientW, ClientH);
    M.SetZoomType(Type);
    M.ShowDocument();
  }
};

}  // namespace vellumo::viewertest
