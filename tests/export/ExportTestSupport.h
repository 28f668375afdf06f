// Helpers of the export engine tests: writing a document into a scratch file, reading
// it back with the Debian PDF tools, and rendering its pages into pixels.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "export/kvMetafileProcessor.h"
#include "export/kvPDFEngine.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "support/TestSupport.h"

namespace vellumo::kvexport::testing {

using namespace vellumo::testsupport;

// Runs Draw between BeginDoc and EndDoc of a PDF engine writing Path (without ".pdf"),
// with pixel units on pages of W x H pixels, and answers the file's bytes.
inline std::string WritePdf(const std::string& Path, const std::function<void(TkvPDFEngine&)>& Draw,
                            double W = 400, double H = 300,
                            const std::function<void(TkvPDFEngine&)>& Setup = {}) {
  TkvPDFEngine E;
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.CreationTime = "D:20260101120000+00'00'";
  E.SetPageSize(W, H);
  E.FileName = Path;
  if (Setup) Setup(E);
  E.BeginDoc();
  Draw(E);
  E.EndDoc();
  auto B = ReadFileBytes(Path + ".pdf");
  return std::string(B.begin(), B.end());
}

inline bool QpdfCheck(const std::string& File, std::string* Output = nullptr) {
  int Status = 0;
  std::string Out = Capture(Tool("qpdf") + " --check " + Quote(File) + " 2>&1", &Status);
  if (Output) *Output = Out;
  return Status == 0 && Out.find("No syntax or stream encoding errors") != std::string::npos;
}

// A rendered page: RGB pixels.
struct TRendered {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  uint32_t At(int X, int Y) const {
    size_t P = (size_t(Y) * Width + X) * 3;
    return uint32_t(Pixels[P]) << 16 | uint32_t(Pixels[P + 1]) << 8 | Pixels[P + 2];
  }
  int Channel(int X, int Y, int C) const { return Pixels[(size_t(Y) * Width + X) * 3 + C]; }
};

// Reads a binary PPM (P6, maxval 255).
inline TRendered ReadPPM(const std::string& File) {
  auto B = ReadFileBytes(File);
  TRendered R;
  size_t P = 0;
  auto Token = [&]() {
    while (P < B.size() && (isspace(B[P]) || B[P] == '#')) {
      if (B[P] == '#')
        while (P < B.size() && B[P] != '\n') ++P;
      else
        ++P;
    }
    std::string T;
    while (P < B.size() && !isspace(B[P])) T += char(B[P++]);
    return T;
  };
  if (Token() != "P6") return R;
  R.Width = std::stoi(Token());
  R.Height = std::stoi(Token());
  Token();
  ++P;
  R.Pixels.assign(B.begin() + P, B.end());
  if (R.Pixels.size() < size_t(R.Width) * R.Height * 3) R.Width = R.Height = 0;
  return R;
}

// Renders page Page of File at Dpi with pdftoppm (anti-aliasing off so that edges are crisp).
inline TRendered RenderPage(const std::string& File, int Page = 1, int Dpi = 72) {
  std::string Out = File + "-render";
  Shell(Tool("pdftoppm") + " -r " + std::to_string(Dpi) + " -aa no -aaVector no -f " +
        std::to_string(Page) + " -l " + std::to_string(Page) + " -singlefile " + Quote(File) + " " +
        Quote(Out));
  return ReadPPM(Out + ".ppm");
}

inline int PageCount(const std::string& File) {
  std::string Info = Shell(Tool("pdfinfo") + " " + Quote(File));
  size_t P = Info.find("Pages:");
  return P == std::string::npos ? -1 : std::stoi(Info.substr(P + 6));
}

inline std::string PdfToText(const std::string& File) {
  return Shell(Tool("pdftotext") + " -enc UTF-8 -layout " + Quote(File) + " -");
}

// The decoded streams of the file, joined (qpdf's QDF form).
inline std::string Uncompressed(const std::string& File) {
  std::string Out = File + ".qdf";
  Shell(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(File) + " " + Quote(Out));
  auto B = ReadFileBytes(Out);
  return std::string(B.begin(), B.end());
}

inline int CountOf(const std::string& Text, const std::string& What) {
  int N = 0;
  for (size_t P = Text.find(What); P != std::string::npos; P = Text.find(What, P + 1)) ++N;
  return N;
}

struct TWord {
  double XMin, YMin, XMax, YMax;
  std::string Text;
};

// The words of a page as pdftotext -bbox places them (points from the top left).
inline std::vector<TWord> Words(const std::string& File, int Page = 1) {
  std::vector<TWord> R;
  const std::string X = Shell(Tool("pdftotext") + " -f " + std::to_string(Page) + " -l " +
                              std::to_string(Page) + " -bbox " + Quote(File) + " -");
  static const std::regex W(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)"
      "</word>");
  for (auto It = std::sregex_iterator(X.begin(), X.end(), W); It != std::sregex_iterator(); ++It) {
    std::string T = (*It)[5];
    for (auto [From, To] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
      for (size_t At; (At = T.find(From)) != std::string::npos;) T.replace(At, strlen(From), To);
    R.push_back({std::stod((*It)[1]), std::stod((*It)[2]), std::stod((*It)[3]),
                 std::stod((*It)[4]), T});
  }
  return R;
}

inline std::string Joined(const std::vector<TWord>& W) {
  std::string S;
  for (const TWord& X : W) S += (S.empty() ? "" : " ") + X.Text;
  return S;
}

// Lines of words grouped by their top.
inline std::vector<std::vector<TWord>> LinesOf(const std::vector<TWord>& W) {
  std::vector<std::vector<TWord>> R;
  for (const TWord& X : W) {
    if (R.empty() || std::abs(R.back().back().YMin - X.YMin) > 1) R.emplace_back();
    R.back().push_back(X);
  }
  return R;
}

// Mean absolute difference per channel between two pictures of the same size.
inline double MeanDifference(const TRendered& A, const TRendered& B) {
  if (A.Width != B.Width || A.Height != B.Height || A.Pixels.empty()) return 255;
  double Sum = 0;
  for (size_t I = 0; I < A.Pixels.size(); ++I) Sum += std::abs(int(A.Pixels[I]) - int(B.Pixels[I]));
  return Sum / A.Pixels.size();
}

// A metafile of the canvas's header and end record with Records written in between.
inline TMetafile WithRecords(const std::vector<uint8_t>& Records, int W = 200, int H = 100) {
  TMetafile Base;
  Base.SetWidth(W);
  Base.SetHeight(H);
  { TMetafileCanvas C(Base); }
  std::vector<uint8_t> D = Base.Data();
  auto All = Base.Records();
  size_t EofAt = All.back().Data - Base.Data().data();
  D.insert(D.begin() + EofAt, Records.begin(), Records.end());
  uint32_t Bytes = static_cast<uint32_t>(D.size()), Count = 0;
  EnumEmfRecords(D.data(), D.size(), [&](const TEmfRecord&) { return ++Count, true; });
  std::memcpy(&D[48], &Bytes, 4);
  std::memcpy(&D[52], &Count, 4);
  TMetafile M;
  M.LoadFromBytes(D.data(), D.size());
  return M;
}

// The platform player's picture of a metafile over white, as RGB pixels.
inline TRendered PlayerPicture(const TMetafile& M) {
  TBitmap B(M.GetWidth(), M.GetHeight(), pf24bit);
  B.Canvas().Brush().SetColor(clWhite);
  B.Canvas().FillRect(TRect{0, 0, B.GetWidth(), B.GetHeight()});
  PlayMetafile(M, B.Canvas(), TRect{0, 0, B.GetWidth(), B.GetHeight()});
  TRendered R;
  R.Width = B.GetWidth();
  R.Height = B.GetHeight();
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X) {
      TColor C = B.GetPixel(X, Y);
      R.Pixels.push_back(GetRValue(C));
      R.Pixels.push_back(GetGValue(C));
      R.Pixels.push_back(GetBValue(C));
    }
  return R;
}

// Plays the metafile on a page of its size and answers the rendered page; Skipped
// receives the records the processor refused; Setup may change the engine's settings first.
inline TRendered PlayToPdf(const TMetafile& M, const std::string& Path, uint32_t* Skipped = nullptr,
                           const std::function<void(TkvPDFEngine&)>& Setup = {}) {
  TkvPDFEngine E;
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.SetPageSize(M.GetWidth(), M.GetHeight());
  E.FileName = Path;
  if (Setup) Setup(E);
  E.BeginDoc();
  E.PlayMetafile(0, 0, M);
  if (Skipped) {
    TkvMetafileProcessor P(E);
    P.Execute(M, 0, 0);  // a second playback, only to count the records refused
    *Skipped = P.Skipped();
  }
  E.EndDoc();
  std::string Check;
  EXPECT_TRUE(QpdfCheck(Path + ".pdf", &Check)) << Check;
  return RenderPage(Path + ".pdf", 1, 96);
}

inline void Points32(TEmfWriter& W, std::initializer_list<std::pair<int, int>> P) {
  for (auto& [X, Y] : P) {
    W.I32(X);
    W.I32(Y);
  }
}

// ---- signatures ----

struct TPfx {
  std::string File, Password;
};

// A self-signed certificate with its key in a PKCS#12 file; with Chain, a leaf certificate
// issued by a made-up authority, whose certificate travels in the file too.
inline TPfx MakePfx(const std::string& Name, int Bits, bool Chain, bool WithKey = true) {
  std::string D = ProcessTempPath(Name);
  Shell("mkdir -p " + Quote(D));
  std::string Q = " 2>/dev/null";
  std::string Subj = " -subj '/CN=Vellumo Test Signer/O=Vellumo'";
  if (!Chain) {
    Shell("openssl req -x509 -newkey rsa:" + std::to_string(Bits) + " -nodes -days 30 -keyout " +
          Quote(D + "/key.pem") + " -out " + Quote(D + "/cert.pem") + Subj + Q);
  } else {
    Shell("openssl req -x509 -newkey rsa:" + std::to_string(Bits) + " -nodes -days 30 -keyout " +
          Quote(D + "/ca.key") + " -out " + Quote(D + "/ca.pem") +
          " -subj '/CN=Vellumo Test Authority'" + Q);
    Shell("openssl req -newkey rsa:" + std::to_string(Bits) + " -nodes -keyout " +
          Quote(D + "/key.pem") + " -out " + Quote(D + "/req.pem") + Subj + Q);
    Shell("openssl x509 -req -in " + Quote(D + "/req.pem") + " -CA " + Quote(D + "/ca.pem") +
          " -CAkey " + Quote(D + "/ca.key") + " -CAcreateserial -days 30 -out " +
          Quote(D + "/cert.pem") + Q);
  }
  TPfx P{D + "/id.pfx", "secret"};
  Shell("openssl pkcs12 -export -out " + Quote(P.File) + " -in " + Quote(D + "/cert.pem") +
        (WithKey ? " -inkey " + Quote(D + "/key.pem") : std::string(" -nokeys")) +
        (Chain ? " -certfile " + Quote(D + "/ca.pem") : std::string()) +
        " -passout pass:" + P.Password + Q);
  return P;
}

struct TByteRange {
  long long A = -1, B = -1, C = -1, D = -1;
};
inline TByteRange ByteRangeOf(const std::string& F) {
  TByteRange R;
  size_t P = F.find("/ByteRange [");
  if (P != std::string::npos)
    std::sscanf(F.c_str() + P + 12, "%lld %lld %lld %lld", &R.A, &R.B, &R.C, &R.D);
  return R;
}

}  // namespace vellumo::kvexport::testing
