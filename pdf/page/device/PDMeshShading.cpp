/*
 * Turns a mesh shading stream of type 4 to 7 into a flat list of triangles whose vertices carry a
 * position and colour values. kvDecodeMeshShading checks the dictionary first, then reads bit
 * fields in stream order through one TBitReader and maps them through the Decode ranges. Types 4
 * and 5 form triangles directly from vertices; types 6 and 7 fill a TPatch, which AddPatch samples
 * on a grid. A bad dictionary gives false, while data that ends early or carries a bad flag gives
 * true with the triangles made so far.
 */
#include "pdf/page/device/PDMeshShading.h"

#include <algorithm>
#include <cmath>

#include "pdf/page/graphics/PDObjectUtil.h"

namespace vellumo {

namespace {

// Reads values of 1 to 32 bits, most significant bit first, from the decoded data.
class TBitReader {
 public:
  // Keeps a reference, so the string must outlive the reader.
  explicit TBitReader(const std::string& D) : FData(D) {}
  // False past the end of the data.
  bool Read(int Bits, uint32_t& V) {
    // The byte 0xB4 (10110100) read as two 4-bit values gives 11, then 4. A failed read leaves V
    // unchanged but has used up the remaining bits, so it can't be retried with a smaller count.
    uint64_t R = 0;
    for (int I = 0; I < Bits; ++I) {
      if (FByte >= FData.size()) return false;
      const int Bit = (static_cast<uint8_t>(FData[FByte]) >> (7 - FBit)) & 1;
      R = (R << 1) | uint64_t(Bit);
      if (++FBit == 8) {
        FBit = 0;
        ++FByte;
      }
    }
    V = uint32_t(R);
    return true;
  }
  // Skips to the next byte boundary.
  void Align() {
    // On a byte boundary this does nothing, so it can follow each record whatever its bit length.
    if (FBit) {
      FBit = 0;
      ++FByte;
    }
  }
  bool AtEnd() const { return FByte >= FData.size(); }

 private:
  const std::string& FData;
  size_t FByte = 0;
  int FBit = 0;
};

struct TMeshFormat {
  int Type = 0;
  int BitsPerCoordinate = 0, BitsPerComponent = 0, BitsPerFlag = 0;
  int Values = 1;
  int VerticesPerRow = 0;
  double Decode[2 + kvMaxMeshValues][2] = {};
};

// Maps 0 to 2^Bits - 1 linearly onto D[0] to D[1]: with 8 bits and the range 0 to 10, 51 becomes
// 51 * 10 / 255 = 2.
double Scale(uint32_t V, int Bits, const double* D) {
  const double Max = Bits >= 32 ? 4294967295.0 : double((uint64_t(1) << Bits) - 1);
  return D[0] + double(V) * (D[1] - D[0]) / Max;
}

// Both raw values are read before either is stored, so X and Y are unchanged on failure.
bool ReadPoint(TBitReader& R, const TMeshFormat& F, double& X, double& Y) {
  uint32_t A = 0, B = 0;
  if (!R.Read(F.BitsPerCoordinate, A) || !R.Read(F.BitsPerCoordinate, B)) return false;
  X = Scale(A, F.BitsPerCoordinate, F.Decode[0]);
  Y = Scale(B, F.BitsPerCoordinate, F.Decode[1]);
  return true;
}

bool ReadColour(TBitReader& R, const TMeshFormat& F, double* C) {
  for (int I = 0; I < F.Values; ++I) {
    uint32_t V = 0;
    if (!R.Read(F.BitsPerComponent, V)) return false;
    C[I] = Scale(V, F.BitsPerComponent, F.Decode[2 + I]);
  }
  return true;
}

// The edge flag comes before the vertex in the stream, and the caller must have read it already.
bool ReadVertex(TBitReader& R, const TMeshFormat& F, TkvMeshVertex& V) {
  return ReadPoint(R, F, V.X, V.Y) && ReadColour(R, F, V.C);
}

struct TPoint {
  double X, Y;
};

// One patch in tensor form: P[i][j] with i along u and j along v, corner colours at
// (u, v) = (0, 0), (0, 1), (1, 1), (1, 0).
struct TPatch {
  TPoint P[4][4];
  double C[4][kvMaxMeshValues];
};

// The order in which the stream gives the boundary points (and for tensor patches then the
// four inner points), as (i, j) of the tensor form.
constexpr int kStreamOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                     {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0},
                                     {1, 1}, {1, 2}, {2, 2}, {2, 1}};

// The inner points of a Coons patch, which make its surface a tensor-product surface.
void CoonsInnerPoints(TPatch& T) {
  // Needs the twelve boundary points in place. The four calls apply one formula from each corner
  // in turn: A is the nearest corner, B its neighbours on the boundary, D the adjacent corners, F
  // the points on the two far sides, and H the opposite corner. The weights -4 + 12 - 4 + 6 - 1
  // add up to 9, so moving the boundary moves the inner points by the same amount.
  auto P = [&](int I, int J) -> TPoint& { return T.P[I][J]; };
  // (-4 a + 6 (b1 + b2) - 2 (d1 + d2) + 3 (f1 + f2) - h) / 9 for each inner point.
  auto Mix = [](TPoint A, TPoint B1, TPoint B2, TPoint D1, TPoint D2, TPoint F1, TPoint F2,
                TPoint H) {
    return TPoint{(-4 * A.X + 6 * (B1.X + B2.X) - 2 * (D1.X + D2.X) + 3 * (F1.X + F2.X) - H.X) / 9,
                  (-4 * A.Y + 6 * (B1.Y + B2.Y) - 2 * (D1.Y + D2.Y) + 3 * (F1.Y + F2.Y) - H.Y) / 9};
  };
  P(1, 1) = Mix(P(0, 0), P(0, 1), P(1, 0), P(0, 3), P(3, 0), P(3, 1), P(1, 3), P(3, 3));
  P(1, 2) = Mix(P(0, 3), P(0, 2), P(1, 3), P(0, 0), P(3, 3), P(3, 2), P(1, 0), P(3, 0));
  P(2, 2) = Mix(P(3, 3), P(3, 2), P(2, 3), P(3, 0), P(0, 3), P(2, 0), P(0, 2), P(0, 0));
  P(2, 1) = Mix(P(3, 0), P(3, 1), P(2, 0), P(3, 3), P(0, 0), P(2, 3), P(0, 1), P(0, 3));
}

// Weights the 16 points with cubic Bernstein polynomials. At U = 0.5 the weights are 0.125, 0.375,
// 0.375, 0.125; at U = V = 0 only P[0][0] counts, so the surface meets the corner points exactly.
TPoint Surface(const TPatch& T, double U, double V) {
  const double BU[4] = {(1 - U) * (1 - U) * (1 - U), 3 * U * (1 - U) * (1 - U), 3 * U * U * (1 - U),
                        U * U * U};
  const double BV[4] = {(1 - V) * (1 - V) * (1 - V), 3 * V * (1 - V) * (1 - V), 3 * V * V * (1 - V),
                        V * V * V};
  TPoint R{0, 0};
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J) {
      R.X += T.P[I][J].X * BU[I] * BV[J];
      R.Y += T.P[I][J].Y * BU[I] * BV[J];
    }
  return R;
}

// Cuts a patch into Steps x Steps cells of two triangles each.
bool AddPatch(const TPatch& T, int Values, int Steps, size_t Max,
              std::vector<TkvMeshTriangle>& Out) {
  // Cells share their grid vertices, so no gaps open between them. Steps = 2 gives 9 vertices and
  // 8 triangles; the vertex for A = 1, B = 2 is at index 1 * 3 + 2 = 5.
  std::vector<TkvMeshVertex> Grid(size_t(Steps + 1) * size_t(Steps + 1));
  for (int A = 0; A <= Steps; ++A)
    for (int B = 0; B <= Steps; ++B) {
      const double U = double(A) / Steps, V = double(B) / Steps;
      TkvMeshVertex& G = Grid[size_t(A) * size_t(Steps + 1) + size_t(B)];
      const TPoint P = Surface(T, U, V);
      G.X = P.X;
      G.Y = P.Y;
      // Colours are blended bilinearly from the corners: (U, V) = (0, 1) gives exactly C[1], and
      // the centre takes a quarter of each corner.
      for (int K = 0; K < Values; ++K)
        G.C[K] = (1 - U) * (1 - V) * T.C[0][K] + (1 - U) * V * T.C[1][K] + U * V * T.C[2][K] +
                 U * (1 - V) * T.C[3][K];
    }
  auto At = [&](int A, int B) -> const TkvMeshVertex& {
    return Grid[size_t(A) * size_t(Steps + 1) + size_t(B)];
  };
  for (int A = 0; A < Steps; ++A)
    for (int B = 0; B < Steps; ++B) {
      // Room for both triangles is checked first, so a cell is added whole or not at all; earlier
      // cells stay in Out.
      if (Out.size() + 2 > Max) return false;
      Out.push_back({{At(A, B), At(A + 1, B), At(A, B + 1)}});
      Out.push_back({{At(A + 1, B), At(A + 1, B + 1), At(A, B + 1)}});
    }
  return true;
}

bool ValidBits(int B, bool Flag) {
  if (Flag) return B == 2 || B == 4 || B == 8;
  return B == 1 || B == 2 || B == 4 || B == 8 || B == 12 || B == 16 || B == 24 || B == 32;
}

}  // namespace

// Triangles is emptied on entry, but Error is written only when there is something to report. A
// true result can come with an Error, when the triangle limit cut the mesh short.
bool kvDecodeMeshShading(const TkvPDBaseObject* Shading, const TkvMeshOptions& Options,
                         std::vector<TkvMeshTriangle>& Triangles, std::string& Error) {
  Triangles.clear();
  TkvPDStream* S = kvAsStream(Shading);
  const TkvPDDictionary* D = kvAsDict(Shading);
  if (!S || !D) {
    Error = "a mesh shading must be a stream";
    return false;
  }
  TMeshFormat F;
  const TkvPDBaseObject* T = D->LookUp("ShadingType");
  F.Type = T && T->IsInteger() ? int(static_cast<const TkvPDInteger*>(T)->GetValue()) : 0;
  if (F.Type < 4 || F.Type > 7) {
    Error = "not a mesh shading";
    return false;
  }
  // A missing or non-integer entry reads as 0, which the checks below refuse.
  auto Int = [&](const char* Key) {
    const TkvPDBaseObject* O = D->LookUp(Key);
    return O && O->IsInteger() ? int(static_cast<const TkvPDInteger*>(O)->GetValue()) : 0;
  };
  F.BitsPerCoordinate = Int("BitsPerCoordinate");
  F.BitsPerComponent = Int("BitsPerComponent");
  F.BitsPerFlag = F.Type == 5 ? 0 : Int("BitsPerFlag");
  // The caller, not the dictionary, says how many colour values each vertex has; the clamp keeps
  // indexes inside Decode and the vertex arrays.
  F.Values = std::clamp(Options.Values, 1, kvMaxMeshValues);
  if (!ValidBits(F.BitsPerCoordinate, false) ||
      !(F.BitsPerComponent >= 1 && F.BitsPerComponent <= 16) ||
      (F.Type != 5 && !ValidBits(F.BitsPerFlag, true))) {
    Error = "a mesh shading with bad BitsPerCoordinate, BitsPerComponent or BitsPerFlag";
    return false;
  }
  if (F.Type == 5) {
    F.VerticesPerRow = Int("VerticesPerRow");
    if (F.VerticesPerRow < 2) {
      Error = "a lattice-form mesh with fewer than 2 vertices per row";
      return false;
    }
  }
  const TkvPDArray* Dec = kvAsArray(D->LookUp("Decode"));
  // Two numbers each for x, y and every colour value: three values need 4 + 2 * 3 = 10. Further
  // numbers are ignored.
  if (!Dec || Dec->GetLength() < 4 + 2 * F.Values) {
    Error = "a mesh shading without a usable Decode array";
    return false;
  }
  for (int I = 0; I < 2 + F.Values; ++I)
    for (int K = 0; K < 2; ++K) {
      const TkvPDBaseObject* E = Dec->Get(2 * I + K);
      if (!kvIsNumber(E)) {
        Error = "a mesh shading without a usable Decode array";
        return false;
      }
      F.Decode[I][K] = kvNumber(E);
    }
  const std::string Data = S->ReadAll();
  TBitReader R(Data);
  const size_t Max = Options.MaxTriangles;
  // At 64 steps a single patch makes 2 * 64 * 64 = 8192 triangles.
  const int Steps = std::clamp(Options.PatchSteps, 1, 64);
  auto Full = [&]() {
    if (Triangles.size() < Max) return false;
    Error = "a mesh shading with too many triangles is drawn in part";
    return true;
  };

  if (F.Type == 4) {
    // Free-form: flag 0 starts a triangle from three new vertices; 1 and 2 go on from the
    // last triangle's (b, c) or (a, c) with one new vertex.
    TkvMeshVertex A, B, C;
    bool Have = false;
    // AtEnd is tested first, so a mesh that reaches the limit exactly as its data ends is not
    // reported as cut.
    while (!R.AtEnd() && !Full()) {
      uint32_t Flag = 0;
      TkvMeshVertex V;
      if (!R.Read(F.BitsPerFlag, Flag) || !ReadVertex(R, F, V)) break;
      // Each vertex record is padded to whole bytes: a 2-bit flag, two 12-bit coordinates and
      // three 8-bit components make 50 bits and take 7 bytes.
      R.Align();
      if (Flag == 0) {
        TkvMeshVertex V2, V3;
        // The second and third vertices carry flags too; they must be read to stay in step, but
        // their values don't matter.
        uint32_t Ignored = 0;
        if (!R.Read(F.BitsPerFlag, Ignored) || !ReadVertex(R, F, V2)) break;
        R.Align();
        if (!R.Read(F.BitsPerFlag, Ignored) || !ReadVertex(R, F, V3)) break;
        R.Align();
        A = V, B = V2, C = V3;
      } else if (Have && Flag == 1) {
        // The assignments run in this order so that each takes the old value of the next. After
        // (v1, v2, v3), a vertex v4 gives (v2, v3, v4) with flag 1 and (v1, v3, v4) with flag 2.
        A = B, B = C, C = V;
      } else if (Have && Flag == 2) {
        B = C, C = V;
      } else {
        break;  // a continuation without a triangle before it, or a bad flag
      }
      Have = true;
      Triangles.push_back({{A, B, C}});
    }
    return true;
  }

  if (F.Type == 5) {
    // Lattice: rows of VerticesPerRow vertices; each pair of rows makes a strip of cells.
    const size_t Per = size_t(F.VerticesPerRow);
    std::vector<TkvMeshVertex> Prev, Row;
    for (;;) {
      Row.clear();
      for (size_t I = 0; I < Per; ++I) {
        TkvMeshVertex V;
        if (!ReadVertex(R, F, V)) break;
        R.Align();
        Row.push_back(V);
      }
      // A short row means the data ran out; it is dropped whole, and this is how the loop normally
      // ends.
      if (Row.size() < Per) break;
      // The first row has no partner yet. From then on each row adds Per - 1 cells, so two rows of
      // 3 vertices make 4 triangles.
      if (!Prev.empty())
        for (size_t I = 0; I + 1 < Per && !Full(); ++I) {
          Triangles.push_back({{Prev[I], Prev[I + 1], Row[I]}});
          Triangles.push_back({{Prev[I + 1], Row[I + 1], Row[I]}});
        }
      if (Full()) break;
      Prev.swap(Row);
    }
    return true;
  }

  // Coons (6) and tensor-product (7) patches. A patch with flag 1, 2 or 3 takes one side
  // (four points, two colours) of the patch before it.
  const bool Tensor = F.Type == 7;
  const int Points = Tensor ? 16 : 12;
  TPatch Prev{};
  bool Have = false;
  while (!R.AtEnd() && !Full()) {
    uint32_t Flag = 0;
    if (!R.Read(F.BitsPerFlag, Flag)) break;
    // Flags of 4 or 8 bits can exceed 3, which would index past the tables below.
    if (Flag > 3 || (Flag != 0 && !Have)) break;
    TPatch P{};
    int First = 0, FirstColour = 0;
    if (Flag != 0) {
      // The shared side in the previous patch's stream order, and its two corner colours.
      static constexpr int kSide[4][4] = {{0, 0, 0, 0}, {3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
      static constexpr int kColours[4][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 0}};
      // With flag 1, stream points 3 to 6 of the previous patch, (0, 3) to (3, 3), become points
      // (0, 0) to (0, 3) of this one, and its colours 1 and 2 become colours 0 and 1. Row 0 of
      // both tables only lets the flag serve as the index.
      for (int K = 0; K < 4; ++K) {
        const int* From = kStreamOrder[kSide[Flag][K]];
        P.P[kStreamOrder[K][0]][kStreamOrder[K][1]] = Prev.P[From[0]][From[1]];
      }
      for (int K = 0; K < 2; ++K)
        std::copy(Prev.C[kColours[Flag][K]], Prev.C[kColours[Flag][K]] + kvMaxMeshValues, P.C[K]);
      // A continued patch therefore reads 8 more points (12 for a tensor patch) and 2 colours.
      First = 4;
      FirstColour = 2;
    }
    bool Ok = true;
    for (int K = First; K < Points && Ok; ++K)
      Ok = ReadPoint(R, F, P.P[kStreamOrder[K][0]][kStreamOrder[K][1]].X,
                     P.P[kStreamOrder[K][0]][kStreamOrder[K][1]].Y);
    for (int K = FirstColour; K < 4 && Ok; ++K) Ok = ReadColour(R, F, P.C[K]);
    // A patch cut off by the end of the data is dropped before it can add triangles.
    if (!Ok) break;
    R.Align();
    // Runs after the shared side and the new points are both in place, since it uses the whole
    // boundary.
    if (!Tensor) CoonsInnerPoints(P);
    if (!AddPatch(P, F.Values, Steps, Max, Triangles)) {
      Error = "a mesh shading with too many triangles is drawn in part";
      break;
    }
    // Saved only once the patch is complete, as the next flag may refer to its sides and colours.
    Prev = P;
    Have = true;
  }
  return true;
}

}  // namespace vellumo
