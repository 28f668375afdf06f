/*
 * Maps 24-bit pixels to indexes into a palette of at most 256 colours. The palette is either a
 * fixed one or the result of feeding pixels to TColorQuantizer, whose octree merges leaves when
 * there are too many. A dither engine then walks the rows in alternating directions and asks a
 * TColorLookup for the entry of each pixel; it holds the lookup by reference, so the lookup must
 * outlive it. Callers read Column before each Dither call and call NextLine once the column has
 * left the row. ReduceBitmapColors and QuantizePixels run this path from start to end, one for
 * bitmaps and the other for raw bytes.
 */
#include "platform/graphics/ColorReduction.h"

#include <algorithm>
#include <cstdlib>

namespace vellumo {

namespace {

TRGBQuad Quad(uint8_t R, uint8_t G, uint8_t B) {
  TRGBQuad Q;
  Q.rgbRed = R;
  Q.rgbGreen = G;
  Q.rgbBlue = B;
  return Q;
}

// The pixels of a bitmap at 24 bits: the bitmap itself when it is, else a converted copy.
const TBitmap& At24Bits(const TBitmap& Bitmap, TBitmap& Copy) {
  if (Bitmap.GetPixelFormat() == pf24bit) return Bitmap;
  // The returned reference may point to Copy, so the caller has to keep Copy alive as long as it
  // reads the pixels.
  Copy.Assign(Bitmap);
  Copy.SetPixelFormat(pf24bit);
  return Copy;
}

}  // namespace

// ---- lookups ----

TFastColorLookup::TFastColorLookup(const TPalette& Palette)
    : FEntries(Palette.begin(), Palette.begin() + std::min<size_t>(Palette.size(), 256)), FInverse(32768, -1) {
  FColors = int(FEntries.size());
  for (size_t I = 0; I < FEntries.size(); ++I) {
    const TRGBQuad& E = FEntries[I];
    // Each entry claims the box it lies in, so colours of that box need no search; where two
    // entries share a box, the earlier one keeps it. Pure red (255, 0, 0) lands in cell 31 and
    // pure blue in cell 31 * 1024 = 31744.
    int16_t& Cell = FInverse[(E.rgbBlue / 8) * 1024 + (E.rgbGreen / 8) * 32 + E.rgbRed / 8];
    if (Cell < 0) Cell = int16_t(I);
  }
}

int TFastColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  // Without entries the cell would stay at -1 and be used as an index below.
  if (FEntries.empty()) return R = G = B = 0;
  int16_t& Cell = FInverse[(Blue / 8) * 1024 + (Green / 8) * 32 + Red / 8];
  if (Cell < 0) {
    int Best = INT32_MAX;
    for (size_t I = 0; I < FEntries.size(); ++I) {
      const TRGBQuad& E = FEntries[I];
      // The distance is taken from the colour asked for, not from the centre of its box, so the
      // answer stored for a box can depend on the order of the lookups.
      const int D = std::abs(E.rgbRed - Red) + std::abs(E.rgbGreen - Green) + std::abs(E.rgbBlue - Blue);
      if (D < Best) Best = D, Cell = int16_t(I);
    }
  }
  const TRGBQuad& E = FEntries[size_t(Cell)];
  R = E.rgbRed, G = E.rgbGreen, B = E.rgbBlue;
  return Cell;
}

TNearestColorLookup::TNearestColorLookup(const TPalette& Palette)
    : FEntries(Palette.begin(), Palette.begin() + std::min<size_t>(Palette.size(), 256)), FCache(65536, 0) {
  FColors = int(FEntries.size());
}

int TNearestColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  if (FEntries.empty()) return R = G = B = 0;
  const uint32_t Key = (uint32_t(Red) << 16) | (uint32_t(Green) << 8) | Blue;
  uint32_t& Slot = FCache[((Key * 2654435761u) >> 16) & 0xFFFF];
  int Index;
  if ((Slot & 0x80000000u) && ((Slot >> 8) & 0xFFFFFF) == Key) {
    Index = int(Slot & 0xFF);
  } else {
    int Best = INT32_MAX;
    Index = 0;
    for (size_t I = 0; I < FEntries.size(); ++I) {
      const TRGBQuad& E = FEntries[I];
      const int DR = E.rgbRed - Red, DG = E.rgbGreen - Green, DB = E.rgbBlue - Blue;
      // The largest possible sum is 3 * 255 * 255 = 195075, well within an int.
      const int D = DR * DR + DG * DG + DB * DB;
      if (D < Best) {
        Best = D, Index = int(I);
        // No later entry can beat a distance of zero, so the search stops.
        if (D == 0) break;
      }
    }
    Slot = 0x80000000u | (Key << 8) | uint32_t(Index);
  }
  const TRGBQuad& E = FEntries[size_t(Index)];
  R = E.rgbRed, G = E.rgbGreen, B = E.rgbBlue;
  return Index;
}

// The index follows the entry order of CreateColorCubePalette and fits no other palette: levels 1,
// 2 and 3 give 36 + 12 + 3 = 51. The largest input gives level (255 + 3) / 51 = 5, so the index
// ends at 215.
int TColorCubeLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  const int LR = (Red + 3) / 51, LG = (Green + 3) / 51, LB = (Blue + 3) / 51;
  R = uint8_t(LR * 51), G = uint8_t(LG * 51), B = uint8_t(LB * 51);
  return LR * 36 + LG * 6 + LB;
}

// ---- dither engines ----

int TDitherEngine::Dither(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  const int I = FLookup.Lookup(Red, Green, Blue, R, G, B);
  // Stepping after the lookup leaves Column at FWidth or at -1 when the row is done, and either
  // value ends the callers' loops.
  FColumn += FDirection;
  return I;
}

// Turns round at the side where the finished row ended: at a width of 10, the first row runs from
// column 0 to 9 and the second from 9 to 0.
void TDitherEngine::NextLine() {
  FDirection = -FDirection;
  FColumn = FDirection > 0 ? 0 : FWidth - 1;
}

// The two extra cells take the error that falls outside the left and right ends of a row, so
// Dither needs no edge tests.
TFloydSteinbergEngine::TFloydSteinbergEngine(int Width, TColorLookup& Lookup) : TDitherEngine(Width, Lookup) {
  for (TChannel& C : FCh) C.Errors.assign(size_t(std::max(Width, 0)) + 2, 0);
}

// One array serves two rows. The cell ahead of FPos still holds the sum left by the row above,
// while the cell at FPos has been read already and receives a sum for the row below. FPos
// therefore stands one cell behind the pixel's own: at column 0, going right, FPos is 0 and the
// pixel reads cell 1.
int TFloydSteinbergEngine::Dither(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  const uint8_t In[3] = {Red, Green, Blue};
  uint8_t Value[3];
  for (int K = 0; K < 3; ++K) {
    const TChannel& C = FCh[size_t(K)];
    // Sums are in sixteenths and the 8 is for rounding: an error of 10 at the previous pixel
    // leaves Current at 70, so with nothing from above (70 + 8) / 16 = 4 is added.
    const int V = In[K] + (C.Errors[size_t(FPos + FDirection)] + C.Current + 8) / 16;
    Value[K] = uint8_t(std::clamp(V, 0, 255));
  }
  uint8_t Out[3];
  const int Index = FLookup.Lookup(Value[0], Value[1], Value[2], Out[0], Out[1], Out[2]);
  for (int K = 0; K < 3; ++K) {
    TChannel& C = FCh[size_t(K)];
    // The error is measured from the clamped value, so whatever the clamp cut off is not carried
    // on.
    const int Err = Value[K] - Out[K];
    // The sum for a cell below builds up over three pixels: one share while the cell is ahead,
    // five while it is directly below, and three once it is behind, when it is stored. The order
    // of these assignments matters, as each reads the value that the next one replaces.
    C.Errors[size_t(FPos)] = C.BelowPrev + 3 * Err;
    C.BelowPrev = C.Below + 5 * Err;
    C.Below = Err;
    C.Current = 7 * Err;
  }
  FPos += FDirection;
  FColumn += FDirection;
  R = Out[0], G = Out[1], B = Out[2];
  return Index;
}

void TFloydSteinbergEngine::NextLine() {
  for (TChannel& C : FCh) {
    // The column of the last pixel still waits in BelowPrev. It must be stored before FPos moves
    // to the other side.
    C.Errors[size_t(FPos)] = C.BelowPrev;
    C.Current = C.Below = C.BelowPrev = 0;
  }
  TDitherEngine::NextLine();
  FPos = FDirection > 0 ? 0 : FWidth + 1;
}

// ---- octree quantizer ----

struct TColorQuantizer::TNode {
  bool IsLeaf = false;
  int64_t PixelCount = 0, RedSum = 0, GreenSum = 0, BlueSum = 0;
  TNode* Next = nullptr;  // the next reducible node of the same level
  TNode* Child[8] = {};
  // Frees the whole subtree. Reduce therefore clears the child pointers that it deletes itself.
  ~TNode() {
    for (TNode* C : Child) delete C;
  }
};

// Arguments out of range are clamped, not refused. Eight levels are the limit because a channel
// has eight bits to branch on.
TColorQuantizer::TColorQuantizer(int MaxColors, int ColorBits)
    : FMaxColors(std::max(MaxColors, 1)), FColorBits(std::clamp(ColorBits, 1, 8)),
      FReducible(size_t(std::clamp(ColorBits, 1, 8)) + 1, nullptr) {}

TColorQuantizer::~TColorQuantizer() { delete FTree; }

// Walks down from the root with a pointer to the current link, so a new node can be hung in place
// at once, then adds the colour to the leaf it reaches.
void TColorQuantizer::AddColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  TNode** Slot = &FTree;
  for (int Level = 0;; ++Level) {
    if (!*Slot) {
      *Slot = new TNode;
      if (Level == FColorBits) {
        (*Slot)->IsLeaf = true;
        ++FLeafCount;
      } else {
        (*Slot)->Next = FReducible[size_t(Level)];
        // New nodes go to the head of the list, so Reduce folds the newest node of a level first.
        FReducible[size_t(Level)] = *Slot;
      }
    }
    TNode* N = *Slot;
    // After a fold a leaf can lie above the deepest level; later colours below it are merged into
    // it.
    if (N->IsLeaf) {
      ++N->PixelCount;
      N->RedSum += Red, N->GreenSum += Green, N->BlueSum += Blue;
      break;
    }
    const int Shift = 7 - Level;
    // One bit per channel picks the child: (200, 100, 50) has the top bits 1, 0, 0 and takes child
    // 4, then the next bits 1, 1, 0 and takes child 6.
    const int Index = ((Red >> Shift) & 1) * 4 + ((Green >> Shift) & 1) * 2 + ((Blue >> Shift) & 1);
    Slot = &N->Child[Index];
  }
  while (FLeafCount > FMaxColors) Reduce();
}

void TColorQuantizer::Reduce() {
  // Folding starts at the deepest level that has an inner node. No inner node lies below it, so
  // the children of the chosen node are leaves with complete sums.
  int Level = FColorBits - 1;
  while (Level > 0 && !FReducible[size_t(Level)]) --Level;
  TNode* N = FReducible[size_t(Level)];
  if (!N) {  // nothing left to fold
    // Raising the limit ends the loop in AddColor.
    FMaxColors = FLeafCount;
    return;
  }
  FReducible[size_t(Level)] = N->Next;
  int Children = 0;
  for (TNode*& C : N->Child) {
    if (!C) continue;
    N->RedSum += C->RedSum, N->GreenSum += C->GreenSum, N->BlueSum += C->BlueSum;
    N->PixelCount += C->PixelCount;
    delete C;
    C = nullptr;
    ++Children;
  }
  N->IsLeaf = true;
  // The node replaces its children as a leaf: three children lower the count by two, but a single
  // child leaves it unchanged, which is why AddColor calls this in a loop.
  FLeafCount += 1 - Children;
}

void TColorQuantizer::ProcessImage(const TBitmap& Bitmap) {
  TBitmap Copy;
  const TBitmap& B = At24Bits(Bitmap, Copy);
  for (int Y = 0; Y < B.GetHeight(); ++Y) {
    const uint8_t* Row = B.ScanLine(Y);
    // Rows hold the bytes in the order blue, green, red.
    for (int X = 0; X < B.GetWidth(); ++X) AddColor(Row[X * 3 + 2], Row[X * 3 + 1], Row[X * 3]);
  }
}

TPalette TColorQuantizer::GetColorTable() const {
  TPalette R;
  std::vector<const TNode*> Stack;
  if (FTree) Stack.push_back(FTree);
  while (!Stack.empty()) {
    const TNode* N = Stack.back();
    Stack.pop_back();
    if (N->IsLeaf) {
      const int64_t C = N->PixelCount;
      R.push_back(C > 0 ? Quad(uint8_t(N->RedSum / C), uint8_t(N->GreenSum / C), uint8_t(N->BlueSum / C))
                        : Quad(0, 0, 0));
      continue;
    }
    for (int K = 7; K >= 0; --K)  // so that child 0 comes out first
      if (N->Child[K]) Stack.push_back(N->Child[K]);
  }
  return R;
}

// ---- palettes ----

TPalette CreateColorCubePalette() {
  TPalette P;
  for (int R = 0; R < 6; ++R)
    for (int G = 0; G < 6; ++G)
      for (int B = 0; B < 6; ++B) P.push_back(Quad(uint8_t(R * 51), uint8_t(G * 51), uint8_t(B * 51)));
  return P;
}

TPalette SystemPalette() {
  static const uint8_t First[10][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},     {128, 128, 0},
                                       {0, 0, 128},     {128, 0, 128}, {0, 128, 128},   {192, 192, 192},
                                       {192, 220, 192}, {166, 202, 240}};
  static const uint8_t Last[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                      {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                      {0, 255, 255},   {255, 255, 255}};
  TPalette P(256);
  for (int K = 0; K < 10; ++K) {
    P[size_t(K)] = Quad(First[K][0], First[K][1], First[K][2]);
    // The last ten colours sit at the top end: K = 9 puts white at entry 255.
    P[size_t(246 + K)] = Quad(Last[K][0], Last[K][1], Last[K][2]);
  }
  return P;
}

TPalette EnginePalette() {
  TPalette P = SystemPalette();
  static const uint8_t Levels[6] = {55, 115, 165, 205, 235, 255};
  // Entries 10 to 224 take the cube without its white corner, since white is already entry 255;
  // the greys follow from 225.
  size_t I = 10;
  for (int B = 0; B < 6; ++B)
    for (int G = 0; G < 6; ++G)
      for (int R = 0; R < 6; ++R)
        if (!(R == 5 && G == 5 && B == 5)) P[I++] = Quad(Levels[R], Levels[G], Levels[B]);
  // The values 165, 205 and 235 are left out because the cube holds those greys already.
  for (uint8_t V : {135, 140, 145, 150, 155, 160, 170, 175, 180, 185, 190, 195, 200, 210, 215, 220, 225, 230, 240, 245, 250})
    P[I++] = Quad(V, V, V);
  P[245] = Quad(255, 255, 254);
  return P;
}

TPalette BuildQuantizedPalette(const TBitmap& Bitmap, int Colors, int Bits, bool KeepSystemColors) {
  // Twenty entries are reserved for the system's colours, so 21 is the least that leaves one for
  // the picture.
  Colors = std::clamp(Colors, KeepSystemColors ? 21 : 1, 256);
  TColorQuantizer Q(KeepSystemColors ? Colors - 20 : Colors, Bits);
  Q.ProcessImage(Bitmap);
  const TPalette Table = Q.GetColorTable();
  if (!KeepSystemColors) {
    TPalette P(static_cast<size_t>(Colors));
    std::copy_n(Table.begin(), std::min(Table.size(), P.size()), P.begin());
    return P;
  }
  TPalette P = SystemPalette();
  // At most 236 colours are copied, to entries 10 to 245, so the system's last ten stay in place.
  std::copy_n(Table.begin(), std::min<size_t>(Table.size(), size_t(Colors - 20)), P.begin() + 10);
  return P;
}

// ---- reduction ----

std::unique_ptr<TBitmap> ReduceBitmapColors(const TBitmap& Bitmap, TReductionMode Reduction, TDitherMode Dither) {
  auto Dest = std::make_unique<TBitmap>();
  if (Reduction == rdKeep24Bit) {
    Dest->Assign(Bitmap);
    Dest->SetPixelFormat(pf24bit);
    return Dest;
  }
  TBitmap Copy;
  const TBitmap& Src = At24Bits(Bitmap, Copy);
  const int W = Src.GetWidth(), H = Src.GetHeight();
  Dest->SetPixelFormat(pf8bit);
  Dest->SetSize(W, H);
  TPalette Palette;
  switch (Reduction) {
    case rdSystemPalette: Palette = SystemPalette(); break;
    case rdColorCube: Palette = CreateColorCubePalette(); break;
    case rdEnginePalette: Palette = EnginePalette(); break;
    case rdOptimizedPalette: Palette = BuildQuantizedPalette(Src, 256, 8, true); break;
    default: return Dest;
  }
  Dest->SetPalette(Palette);
  std::unique_ptr<TColorLookup> Lookup;
  // The cube's index can be calculated, so that mode needs no search through the palette.
  if (Reduction == rdColorCube)
    Lookup = std::make_unique<TColorCubeLookup>();
  else
    Lookup = std::make_unique<TFastColorLookup>(Palette);
  if (Lookup->Colors() == 0 || (Dither != dmNearest && Dither != dmFloydSteinberg) || W <= 0 || H <= 0) return Dest;
  // Declared after Lookup, which it refers to, and so destroyed before it.
  std::unique_ptr<TDitherEngine> Engine = Dither == dmNearest
                                              ? std::make_unique<TDitherEngine>(W, *Lookup)
                                              : std::make_unique<TFloydSteinbergEngine>(W, *Lookup);
  uint8_t R, G, B;
  for (int Y = 0; Y < H; ++Y) {
    const uint8_t* In = Src.ScanLine(Y);
    uint8_t* Out = Dest->ScanLine(Y);
    // The engine chooses the order of the columns; the test on both sides serves rows running
    // either way.
    for (int X = Engine->Column(); X >= 0 && X < W; X = Engine->Column())
      Out[X] = uint8_t(Engine->Dither(In[X * 3 + 2], In[X * 3 + 1], In[X * 3], R, G, B));
    Engine->NextLine();
  }
  return Dest;
}

TPalette QuantizePixels(const uint8_t* Rgb, int Width, int Height, const std::vector<bool>& Skip,
                        int MaxColors, TDitherMode Dither, uint8_t* Indexes) {
  const size_t N = Width > 0 && Height > 0 ? size_t(Width) * size_t(Height) : 0;
  const bool Skipping = !Skip.empty();
  if (Skipping && Skip.size() < N) throw EInvalidGraphic("Colour reduction: the skip flags do not cover the picture");
  TColorQuantizer Q(std::clamp(MaxColors, 1, 256), 8);
  for (size_t I = 0; I < N; ++I)
    if (!Skipping || !Skip[I]) Q.AddColor(Rgb[3 * I], Rgb[3 * I + 1], Rgb[3 * I + 2]);
  TPalette Palette = Q.GetColorTable();
  // If no pixel gave a colour, one black entry still lets the lookup and index 0 work.
  if (Palette.empty()) Palette.push_back(Quad(0, 0, 0));
  TNearestColorLookup Lookup(Palette);
  std::unique_ptr<TDitherEngine> Engine = Dither == dmFloydSteinberg
                                              ? std::make_unique<TFloydSteinbergEngine>(Width, Lookup)
                                              : std::make_unique<TDitherEngine>(Width, Lookup);
  uint8_t R, G, B;
  for (int Y = 0; Y < Height; ++Y) {
    // Multiplying as size_t keeps large pictures from overflowing an int.
    const size_t Row = size_t(Y) * size_t(Width);
    for (int X = Engine->Column(); X >= 0 && X < Width; X = Engine->Column()) {
      const size_t I = Row + size_t(X);
      const uint8_t* P = Rgb + 3 * I;
      if (Skipping && Skip[I]) {
        // A hidden pixel's own colour is not in the palette: it passes on only the error
        // it was handed, through the palette colour nearest to it.
        Lookup.Lookup(P[0], P[1], P[2], R, G, B);
        // Hidden pixels must pass through the engine as well, or its column would not move on. R,
        // G and B can be both input and output because the inputs are passed by value.
        Engine->Dither(R, G, B, R, G, B);
        Indexes[I] = 0;
      } else {
        Indexes[I] = uint8_t(Engine->Dither(P[0], P[1], P[2], R, G, B));
      }
    }
    Engine->NextLine();
  }
  return Palette;
}

std::unique_ptr<TBitmap> ReduceBitmapForScreen(const TBitmap& Bitmap, int ScreenBits) {
  if (Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0) return nullptr;
  if (ScreenBits > 8 || Bitmap.GetPixelFormat() == pf8bit) {
    auto Copy = std::make_unique<TBitmap>();
    Copy->Assign(Bitmap);
    return Copy;
  }
  // A screen of 8 bits gets the engine palette, one of 4 bits the system's colours.
  return ReduceBitmapColors(Bitmap, ScreenBits >= 8 ? rdEnginePalette : rdSystemPalette, dmFloydSteinberg);
}

}  // namespace vellumo
