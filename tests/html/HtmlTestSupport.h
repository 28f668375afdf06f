// Helpers of the HTML engine tests: loading a document from text, the text of recorded
// pages read back from their text records, whitespace normalisation, and bitmaps of pages.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "html/viewer/HtmlPane.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::html::test {

// A4 at 96 pixels per inch less 2 cm margins on every side.
constexpr int32_t PageWidth = 642, PageHeight = 971;

// A pane with a white page, loaded from UTF-8 or raw bytes.
inline std::unique_ptr<THtmlPane> LoadHtml(const std::string& Bytes) {
  auto P = std::make_unique<THtmlPane>();
  P->SetDefBackground(clWhite);
  P->DefFontColor = clBlack;
  P->LoadFromString(Bytes);
  return P;
}

struct TTextRun {
  std::u16string Text;
  int32_t X = 0, Y = 0;
};

// The text records of a page in the order they were recorded.
inline std::vector<TTextRun> TextRuns(const TMetafile& MF) {
  std::vector<TTextRun> Runs;
  MF.EnumRecords([&](const TEmfRecord& R) {
    if (R.Type != EMR_EXTTEXTOUTW || R.Size < 76) return true;
    auto U32 = [&](size_t Off) {
      uint32_t V;
      std::memcpy(&V, R.Data + Off, 4);
      return V;
    };
    TTextRun Run;
    Run.X = int32_t(U32(36));
    Run.Y = int32_t(U32(40));
    uint32_t N = U32(44), Off = U32(48);
    if (Off + uint64_t(N) * 2 > R.Size) return true;
    for (uint32_t I = 0; I < N; ++I) {
      char16_t C;
      std::memcpy(&C, R.Data + Off + I * 2, 2);
      Run.Text.push_back(C);
    }
    Runs.push_back(Run);
    return true;
  });
  return Runs;
}

// The page's text, one line per base line, in UTF-8.
inline std::string PageText(const TMetafile& MF) {
  std::u16string S;
  int32_t LastY = INT32_MIN;
  for (const TTextRun& R : TextRuns(MF)) {
    if (LastY != INT32_MIN && R.Y != LastY) S += u'\n';
    S += R.Text;
    LastY = R.Y;
  }
  return WideToUtf8(S);
}

// Words separated by single spaces.
inline std::string Normalise(const std::string& S) {
  std::string R;
  bool Space = false;
  for (size_t I = 0; I < S.size(); ++I) {
    unsigned char C = static_cast<unsigned char>(S[I]);
    bool W = C <= 32;
    // The no-break space (UTF-8 C2 A0) counts as a space.
    if (C == 0xC2 && I + 1 < S.size() && static_cast<unsigned char>(S[I + 1]) == 0xA0) {
      W = true;
      ++I;
    }
    if (W) {
      Space = !R.empty();
      continue;
    }
    if (Space) R += ' ';
    Space = false;
    R += char(C);
  }
  return R;
}

inline std::string FirstWord(const std::string& S) {
  std::string N = Normalise(S);
  return N.substr(0, N.find(' '));
}

// The page played onto a white 24-bit bitmap of its size.
inline std::unique_ptr<TBitmap> PlayPage(const TMetafile& MF) {
  auto B = std::make_unique<TBitmap>(MF.GetWidth(), MF.GetHeight(), pf24bit);
  TCanvas C(*B);
  C.FillColorRect(TRect{0, 0, B->GetWidth(), B->GetHeight()}, clWhite);
  PlayMetafile(MF, C, TRect{0, 0, B->GetWidth(), B->GetHeight()});
  return B;
}

// Columns of the bitmap that hold a dark pixel between rows Y0 and Y1.
inline int32_t RightmostInk(TBitmap& B, int32_t Y0, int32_t Y1) {
  TCanvas C(B);
  for (int32_t X = B.GetWidth() - 1; X >= 0; --X)
    for (int32_t Y = std::max(Y0, 0); Y < std::min(Y1, B.GetHeight()); ++Y) {
      TColor P = C.GetPixel(X, Y);
      if ((P & 0xFF) < 128 && ((P >> 8) & 0xFF) < 128 && ((P >> 16) & 0xFF) < 128) return X;
    }
  return -1;
}

}  // namespace vellumo::html::test

namespace vellumo::html::test {

// A font run of the parsed document: its text and its font.
struct TStyledRun {
  std::string Text;
  TColor Color = 0;
  uint8_t Style = 0;
  int32_t Height = 0;
  std::string Face;
};

inline void CollectRuns(const TCellBasic& Cell, std::vector<TStyledRun>& Out) {
  for (const auto& S : Cell.Items) {
    if (auto* B = dynamic_cast<const TBlock*>(S.get())) {
      CollectRuns(*B->MyCell, Out);
    } else if (auto* T = dynamic_cast<const TSection*>(S.get())) {
      for (size_t I = 0; I < T->Fonts.size(); ++I) {
        int32_t From = T->Fonts[I].Pos;
        int32_t To = I + 1 < T->Fonts.size() ? T->Fonts[I + 1].Pos : T->Len;
        TStyledRun R;
        R.Text = Normalise(WideToUtf8(T->BuffS.substr(size_t(From), size_t(std::max(0, To - From)))));
        const TFont& F = T->Fonts[I].TheFont->Font;
        R.Color = F.GetColor();
        R.Style = F.GetStyle();
        R.Height = F.GetHeight();
        R.Face = F.GetName();
        if (!R.Text.empty()) Out.push_back(R);
      }
    }
  }
}

inline std::vector<TStyledRun> StyledRuns(THtmlPane& P) {
  std::vector<TStyledRun> Out;
  CollectRuns(P.SectionList(), Out);
  return Out;
}

// The run whose text is Text, or a run with no text when none is.
inline TStyledRun RunOf(THtmlPane& P, const std::string& Text) {
  for (const TStyledRun& R : StyledRuns(P))
    if (R.Text == Text) return R;
  return TStyledRun{};
}

}  // namespace vellumo::html::test

namespace vellumo::html::test {

// A GIF89a of W x H pixels in one colour (0xRRGGBB); with Holes, every other pixel is
// transparent. Written by hand (two palette entries, uncompressed LZW codes), so that a
// test makes the smallest pictures a page may tile.
inline std::string TinyGif(int W, int H, uint32_t Rgb, bool Holes = false) {
  std::string G = "GIF89a";
  auto U16 = [&](int V) {
    G += char(V & 0xFF);
    G += char((V >> 8) & 0xFF);
  };
  U16(W);
  U16(H);
  G += char(0x80);  // a global table of 2 entries
  G += '\0';
  G += '\0';
  for (int Shift : {16, 8, 0}) G += char((Rgb >> Shift) & 0xFF);
  G += std::string(3, '\xFF');
  if (Holes) G += std::string("\x21\xF9\x04\x01\x00\x00\x01\x00", 8);  // entry 1 is clear
  G += ',';
  U16(0);
  U16(0);
  U16(W);
  U16(H);
  G += '\0';
  G += char(2);  // minimum code size: codes of 3 bits, clear 4, end 5
  // A clear code before every two pixels keeps the code width at 3 bits.
  std::string Data;
  uint32_t Acc = 0;
  int Bits = 0;
  auto Put = [&](uint32_t Code) {
    Acc |= Code << Bits;
    Bits += 3;
    while (Bits >= 8) {
      Data += char(Acc & 0xFF);
      Acc >>= 8;
      Bits -= 8;
    }
  };
  for (int I = 0; I < W * H; ++I) {
    if (I % 2 == 0) Put(4);
    Put(Holes && (I % W + I / W) % 2 ? 1 : 0);
  }
  Put(5);
  if (Bits > 0) Data += char(Acc & 0xFF);
  for (size_t I = 0; I < Data.size(); I += 255) {
    const size_t N = std::min<size_t>(255, Data.size() - I);
    G += char(N);
    G += Data.substr(I, N);
  }
  G += '\0';
  G += ';';
  return G;
}

}  // namespace vellumo::html::test
