#include "pdf/text/fontprog/kvFontEngine.h"

#include <algorithm>
#include <cmath>

#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/Stream.h"
#include "pdf/text/fontprog/kvCFFHandler.h"
#include "pdf/text/fontprog/kvCIDFontHandler.h"
#include "pdf/text/fontprog/kvFontReaders.h"
#include "pdf/text/fontprog/kvOTFHandler.h"
#include "pdf/text/fontprog/kvTTFHandler.h"
#include "pdf/text/fontprog/kvType1PFBHandler.h"

namespace vellumo {

namespace {

const char* const KEncodingNames[] = {"Unicode_1_0",
                                      "Unicode_1_1",
                                      "Unicode_ISO_10646_1993",
                                      "Unicode_2_0_BMPonly",
                                      "Unicode_2_0_Full",
                                      "Macintosh_Roman",
                                      "Macintosh_Japanese",
                                      "Macintosh_Chinese_Traditional",
                                      "Macintosh_Korean",
                                      "Macintosh_Arabic",
                                      "Macintosh_Hebrew",
                                      "Macintosh_Greek",
                                      "Macintosh_Russian",
                                      "Macintosh_RSymbol",
                                      "Macintosh_Devanagari",
                                      "Macintosh_Gurmukhi",
                                      "Macintosh_Gujarati",
                                      "Macintosh_Oriya",
                                      "Macintosh_Bengali",
                                      "Macintosh_Tamil",
                                      "Macintosh_Telugu",
                                      "Macintosh_Kannada",
                                      "Macintosh_Malayalam",
                                      "Macintosh_Sinhalese",
                                      "Macintosh_Burmese",
                                      "Macintosh_Khmer",
                                      "Macintosh_Thai",
                                      "Macintosh_Laotian",
                                      "Macintosh_Georgian",
                                      "Macintosh_Armenian",
                                      "Macintosh_Chinese_Simplified",
                                      "Macintosh_Tibetan",
                                      "Macintosh_Mongolian",
                                      "Macintosh_Geez",
                                      "Macintosh_Slavic",
                                      "Macintosh_Vietnamese",
                                      "Macintosh_Sindhi",
                                      "Microsoft_Symbol",
                                      "Microsoft_Unicode_BMPonly",
                                      "Microsoft_ShiftJIS",
                                      "Microsoft_PRC",
                                      "Microsoft_Big5",
                                      "Microsoft_Wansung",
                                      "Microsoft_Johab",
                                      "Microsoft_Unicode_Full",
                                      "Standard",
                                      "Expert",
                                      "None"};

constexpr size_t KMaxProgramSize = size_t(256) << 20;

// Extremes of one cubic coordinate on [0, 1] added to Lo/Hi.
void CubicExtremes(double P0, double P1, double P2, double P3, double& Lo, double& Hi) {
  auto Take = [&](double V) {
    Lo = std::min(Lo, V);
    Hi = std::max(Hi, V);
  };
  Take(P0);
  Take(P3);
  // Derivative 3[(a) t^2 + (b) t + c]
  double A = -P0 + 3 * P1 - 3 * P2 + P3;
  double B = 2 * (P0 - 2 * P1 + P2);
  double C = P1 - P0;
  auto At = [&](double T) {
    if (T > 0 && T < 1) {
      double U = 1 - T;
      Take(U * U * U * P0 + 3 * U * U * T * P1 + 3 * U * T * T * P2 + T * T * T * P3);
    }
  };
  if (std::fabs(A) < 1e-12) {
    if (std::fabs(B) > 1e-12) At(-C / B);
    return;
  }
  double D = B * B - 4 * A * C;
  if (D < 0) return;
  double S = std::sqrt(D);
  At((-B + S) / (2 * A));
  At((-B - S) / (2 * A));
}

}  // namespace

const char* FontEncodingName(TkvFontEncoding AEncoding) {
  auto I = static_cast<size_t>(AEncoding);
  return I < std::size(KEncodingNames) ? KEncodingNames[I] : "";
}

// ---- TkvGlyphDrawingData ----

int32_t TkvGlyphDrawingData::Add(const TkvGlyphDrawingInstruction& Value) {
  FItems.push_back(Value);
  return static_cast<int32_t>(FItems.size()) - 1;
}

void TkvGlyphDrawingData::Add(const TkvGlyphDrawingData& Value) {
  if (&Value == this) {
    const std::vector<TkvGlyphDrawingInstruction> Copy(FItems.begin(), FItems.end());
    FItems.insert(FItems.end(), Copy.begin(), Copy.end());
    return;
  }
  FItems.insert(FItems.end(), Value.FItems.begin(), Value.FItems.end());
}

bool GetGlyphDrawingBounds(const TkvGlyphDrawingData& AData, double& XMin, double& YMin,
                           double& XMax, double& YMax) {
  double M[6] = {1, 0, 0, 1, 0, 0};
  bool HaveMatrix = false;
  double X0 = INFINITY, Y0 = INFINITY, X1 = -INFINITY, Y1 = -INFINITY;
  bool Any = false;
  auto Map = [&](double X, double Y, double& OX, double& OY) {
    if (!HaveMatrix) {
      OX = X;
      OY = Y;
    } else {
      OX = M[0] * X + M[2] * Y + M[4];
      OY = M[1] * X + M[3] * Y + M[5];
    }
  };
  for (const auto& I : AData.Items()) {
    const double* A = I.Arguments;
    switch (I.Command) {
      case otTransform:
        std::copy(A, A + 6, M);
        HaveMatrix = true;
        break;
      case otAddShape:
        HaveMatrix = false;
        break;
      case otLineTo: {
        double Px[2], Py[2];
        Map(A[0], A[1], Px[0], Py[0]);
        Map(A[2], A[3], Px[1], Py[1]);
        for (int K = 0; K < 2; ++K) {
          X0 = std::min(X0, Px[K]);
          X1 = std::max(X1, Px[K]);
          Y0 = std::min(Y0, Py[K]);
          Y1 = std::max(Y1, Py[K]);
        }
        Any = true;
        break;
      }
      case otCurveTo: {
        double Px[4], Py[4];
        for (int K = 0; K < 4; ++K) Map(A[2 * K], A[2 * K + 1], Px[K], Py[K]);
        CubicExtremes(Px[0], Px[1], Px[2], Px[3], X0, X1);
        CubicExtremes(Py[0], Py[1], Py[2], Py[3], Y0, Y1);
        Any = true;
        break;
      }
      default:
        break;
    }
  }
  if (!Any) return false;
  XMin = X0;
  YMin = Y0;
  XMax = X1;
  YMax = Y1;
  return true;
}

// ---- TkvBaseFontHandler ----

TkvBaseFontHandler::~TkvBaseFontHandler() {
  if (FFreeStream && FStream) ReleaseStream(FStream);
}

bool TkvBaseFontHandler::Check(TkvStream* AStream) {
  FStream = AStream;
  if (!AStream) return false;
  try {
    auto Bytes = std::make_shared<const std::vector<uint8_t>>(ReadWholeFontStream(AStream));
    AStream->Reset();
    return CheckData(Bytes);
  } catch (...) {
    return false;
  }
}

std::vector<uint8_t> ReadWholeFontStream(TkvStream* AStream) {
  std::vector<uint8_t> R;
  if (!AStream) return R;
  AStream->Reset();
  uint8_t Buf[65536];
  while (true) {
    int32_t N = AStream->Read(static_cast<void*>(Buf), static_cast<int32_t>(sizeof Buf));
    if (N <= 0) break;
    if (R.size() + static_cast<size_t>(N) > KMaxProgramSize) return {};
    R.insert(R.end(), Buf, Buf + N);
  }
  return R;
}

// ---- TkvFontEngine ----

TkvFontEngine::~TkvFontEngine() = default;

TkvBaseFontHandler* TkvFontEngine::Probe(const TkvFontBytes& AData, TkvStream* AStream) {
  if (!AData || AData->empty()) return nullptr;
  std::unique_ptr<TkvBaseFontHandler> Candidates[] = {
      std::make_unique<TkvOTFHandler>(), std::make_unique<TkvTTFHandler>(),
      std::make_unique<TkvType1PFBHandler>(), std::make_unique<TkvType1CFFHandler>(),
      std::make_unique<TkvCIDFontHandler>()};
  for (auto& H : Candidates) {
    bool Ok = false;
    try {
      H->SetStream(AStream);
      Ok = H->CheckData(AData);
    } catch (...) {
      Ok = false;
    }
    if (Ok) {
      FFontHandlers.push_back(std::move(H));
      return FFontHandlers.back().get();
    }
  }
  return nullptr;
}

TkvBaseFontHandler* TkvFontEngine::CreateFontFromStream(TkvStream* Stream) {
  if (!Stream) return nullptr;
  TkvFontBytes Data;
  try {
    Data = std::make_shared<const std::vector<uint8_t>>(ReadWholeFontStream(Stream));
    Stream->Reset();
  } catch (...) {
    return nullptr;
  }
  return Probe(Data, Stream);
}

TkvBaseFontHandler* TkvFontEngine::CreateFontFromBytes(std::vector<uint8_t> Data) {
  if (Data.size() > KMaxProgramSize) return nullptr;
  return Probe(std::make_shared<const std::vector<uint8_t>>(std::move(Data)), nullptr);
}

TkvBaseFontHandler* TkvFontEngine::CreateFontFromFile(const std::string& FileName) {
  auto* Mem = new TMemoryStream();
  try {
    Mem->LoadFromFile(FileName);
  } catch (...) {
    delete Mem;
    throw;
  }
  auto* Kit = new TkvMemoryStream(Mem, 0, 0, false, true);
  TkvBaseFontHandler* H = CreateFontFromStream(Kit);
  if (!H) {
    TkvStream* S = Kit;
    ReleaseStream(S);
    return nullptr;
  }
  H->SetFreeStream(true);
  return H;
}

// ---- text helpers ----

std::string ReadStreamLine(TkvStream* AStream) {
  std::string R;
  if (!AStream) return R;
  while (true) {
    int32_t C = AStream->GetChar();
    if (C < 0 || C == 10) break;
    if (C == 13) {
      if (AStream->LookChar() == 10) AStream->GetChar();
      break;
    }
    R += static_cast<char>(C);
  }
  return R;
}

std::string ReadReaderLine(TkvBinaryReader& AReader) {
  std::string R;
  while (true) {
    int32_t C = AReader.ReadByte();
    if (C < 0) break;
    R += static_cast<char>(C);
    if (C == 10) break;
    if (C == 13) break;
  }
  return R;
}

bool ReaderAtEnd(TkvBinaryReader& AReader) {
  TStream* S = AReader.GetBaseStream();
  return !S || S->GetPosition() >= S->GetSize();
}

char DigitToChar(uint8_t AValue) {
  if (AValue <= 9) return static_cast<char>('0' + AValue);
  if (AValue <= 37) return static_cast<char>(AValue + 55);
  return '?';
}

std::string IntToBase(int64_t AValue, int32_t ABase) {
  if (AValue <= 0 || ABase < 2) return "0";
  std::string R;
  while (AValue > 0) {
    R.insert(R.begin(), DigitToChar(static_cast<uint8_t>(AValue % ABase)));
    AValue /= ABase;
  }
  return R;
}

int32_t OctalToInt(const std::string& AText) {
  int64_t R = 0;
  if (AText.empty()) throw EConvertError("'' is not a valid integer value");
  for (char C : AText) {
    if (C < '0' || C > '9') throw EConvertError("'" + AText + "' is not a valid integer value");
    R = R * 8 + (C - '0');
    if (R > INT32_MAX) throw EConvertError("'" + AText + "' is not a valid integer value");
  }
  return static_cast<int32_t>(R);
}

}  // namespace vellumo
