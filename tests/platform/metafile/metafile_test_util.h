// Helpers of the metafile tests: temporary folders, LibreOffice as the reference
// converter, and picture comparison.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/PictureLoader.h"
#include "platform/graphics/Canvas.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/Classes.h"

namespace vellumo::test {

// A fresh folder under $TMPDIR (else /tmp), removed with the object.
class TTempDir {
 public:
  TTempDir() {
    const char* Base = std::getenv("TMPDIR");
    std::string Tpl = std::string(Base && *Base ? Base : "/tmp") + "/vellumo_metafile_XXXXXX";
    std::vector<char> Buf(Tpl.begin(), Tpl.end());
    Buf.push_back('\0');
    char* P = mkdtemp(Buf.data());
    FPath = P ? P : "";
  }
  ~TTempDir() {
    std::error_code Ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, Ec);
  }
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

inline bool HaveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// Converts files with LibreOffice into the given format (png, emf, wmf), in Dir, with a
// private profile so that parallel tests do not share one: one LibreOffice start for them
// all. Returns the output file names, "" for each file whose conversion failed.
inline std::vector<std::string> ConvertAllWithSoffice(const TTempDir& Dir,
                                                      const std::vector<std::string>& Inputs,
                                                      const std::string& Format) {
  std::string Cmd = "cd '" + Dir.Path() + "' && timeout 180 soffice -env:UserInstallation=file://" +
                    Dir.Path() + "/profile --headless --norestore --convert-to " + Format +
                    " --outdir '" + Dir.Path() + "/out'";
  for (const std::string& Input : Inputs) Cmd += " '" + Input + "'";
  const bool Ran = std::system((Cmd + " >/dev/null 2>&1").c_str()) == 0;
  std::vector<std::string> Outs;
  for (const std::string& Input : Inputs) {
    std::string Out =
        Dir.Path() + "/out/" + std::filesystem::path(Input).stem().string() + "." + Format;
    Outs.push_back(Ran && std::filesystem::exists(Out) ? Out : "");
  }
  return Outs;
}

inline std::string ConvertWithSoffice(const TTempDir& Dir, const std::string& Input,
                                      const std::string& Format) {
  return ConvertAllWithSoffice(Dir, {Input}, Format).front();
}

inline void LoadPicture(const std::string& File, TBitmap& B) {
  TFileStream S(File, fmOpenRead);
  LoadPictureToBitmap(S, B);
}

// LibreOffice's picture of File (converted to png in Dir) into Page; false when the
// conversion failed.
inline bool SofficePicture(const TTempDir& Dir, const std::string& File, TBitmap& Page) {
  std::string Png = ConvertWithSoffice(Dir, File, "png");
  if (Png.empty()) return false;
  LoadPicture(Png, Page);
  return true;
}

// Writes V (host order) over the four bytes at At; nothing where they are not all there.
inline void Put32(std::vector<uint8_t>& D, size_t At, uint32_t V) {
  if (At + 4 <= D.size()) std::memcpy(&D[At], &V, 4);
}

// Mean of the per-channel absolute differences over the whole picture, 0..255.
inline double MeanDiff(const TBitmap& A, const TBitmap& B) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return 255;
  double Sum = 0;
  for (int Y = 0; Y < A.GetHeight(); ++Y)
    for (int X = 0; X < A.GetWidth(); ++X) {
      TColor P = A.GetPixel(X, Y), Q = B.GetPixel(X, Y);
      Sum += std::abs(GetRValue(P) - GetRValue(Q)) + std::abs(GetGValue(P) - GetGValue(Q)) +
             std::abs(GetBValue(P) - GetBValue(Q));
    }
  return Sum / (3.0 * A.GetWidth() * A.GetHeight());
}

// The share of pixels whose colours differ by more than Tolerance in some channel.
inline double DifferingShare(const TBitmap& A, const TBitmap& B, int Tolerance) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return 1;
  int64_t N = 0;
  for (int Y = 0; Y < A.GetHeight(); ++Y)
    for (int X = 0; X < A.GetWidth(); ++X) {
      TColor P = A.GetPixel(X, Y), Q = B.GetPixel(X, Y);
      if (std::abs(GetRValue(P) - GetRValue(Q)) > Tolerance || std::abs(GetGValue(P) - GetGValue(Q)) > Tolerance ||
          std::abs(GetBValue(P) - GetBValue(Q)) > Tolerance)
        ++N;
    }
  return double(N) / (double(A.GetWidth()) * A.GetHeight());
}

// Block averages of Size x Size pixels compared: differences of anti-aliasing and of
// one-pixel placement wash out, missing or misplaced shapes do not. Returns the largest
// block difference (0..255).
inline double BlockDiff(const TBitmap& A, const TBitmap& B, int Size) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return 255;
  double Worst = 0;
  for (int BY = 0; BY + Size <= A.GetHeight(); BY += Size)
    for (int BX = 0; BX + Size <= A.GetWidth(); BX += Size) {
      double SA[3] = {0, 0, 0}, SB[3] = {0, 0, 0};
      for (int Y = BY; Y < BY + Size; ++Y)
        for (int X = BX; X < BX + Size; ++X) {
          TColor P = A.GetPixel(X, Y), Q = B.GetPixel(X, Y);
          SA[0] += GetRValue(P), SA[1] += GetGValue(P), SA[2] += GetBValue(P);
          SB[0] += GetRValue(Q), SB[1] += GetGValue(Q), SB[2] += GetBValue(Q);
        }
      for (int C = 0; C < 3; ++C) Worst = std::max(Worst, std::fabs(SA[C] - SB[C]) / (Size * Size));
    }
  return Worst;
}

// The box of the pixels that are not (nearly) white.
inline TRect InkBox(const TBitmap& B) {
  TRect R{B.GetWidth(), B.GetHeight(), 0, 0};
  for (int Y = 0; Y < B.GetHeight(); ++Y)
    for (int X = 0; X < B.GetWidth(); ++X) {
      TColor P = B.GetPixel(X, Y);
      if (GetRValue(P) < 240 || GetGValue(P) < 240 || GetBValue(P) < 240) {
        R.Left = std::min(R.Left, X);
        R.Top = std::min(R.Top, Y);
        R.Right = std::max(R.Right, X + 1);
        R.Bottom = std::max(R.Bottom, Y + 1);
      }
    }
  return R;
}

// LibreOffice puts a converted picture on a page: the part of Page that lines up with
// Ours (their ink boxes' top-left corners matched), in Ours' size, white outside.
inline std::unique_ptr<TBitmap> AlignTo(const TBitmap& Page, const TBitmap& Ours) {
  TRect A = InkBox(Page), B = InkBox(Ours);
  int DX = A.Left - B.Left, DY = A.Top - B.Top;
  auto Out = std::make_unique<TBitmap>(Ours.GetWidth(), Ours.GetHeight(), pf32bit);
  for (int Y = 0; Y < Ours.GetHeight(); ++Y)
    for (int X = 0; X < Ours.GetWidth(); ++X) {
      TColor C = Page.GetPixel(X + DX, Y + DY);
      Out->SetPixel(X, Y, C == clNone ? clWhite : C);
    }
  return Out;
}

// A GDI picture of 200 x 100 pixels: blue, then red filled over the whole frame through a
// clip of its left half (the right half stays blue).
inline TMetafile ClippedHalvesPicture() {
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(100);
  {
    TMetafileCanvas C(M);
    C.Brush().SetColor(TColor(0xFF0000));  // blue (BGR)
    C.FillRect(Rect(0, 0, 200, 100));
    C.IntersectClipRect(0, 0, 100, 100);
    C.Brush().SetColor(TColor(0x0000FF));  // red
    C.FillRect(Rect(0, 0, 200, 100));
  }
  return M;
}

}  // namespace vellumo::test
