// Decoder of the DCTDecode filter: JPEG data (baseline, extended sequential
// and progressive, Huffman coded, 8-bit precision) decoded into 8-bit
// samples, component values interleaved pixel by pixel, rows top to bottom.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/streams/DecodeIntf.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

class TkvDCTDecode : public TkvDecode {
 public:
  // AColorXForm is the /ColorTransform parameter, -1 when absent (decided
  // from the image). The source is not owned.
  TkvDCTDecode(TkvStream* AStream, int32_t AColorXForm);
  ~TkvDCTDecode() override;

  int32_t LookChar() override;
  int32_t GetChar() override;
  int64_t GetPosition() override;
  // Rewinds to the start of the image. The headers are read, and every buffer
  // taken, by the first read after it (progressive and non-interleaved images
  // are decoded whole then), so that an image nobody reads costs no memory.
  void Reset() override;
  // Releases the row and frame buffers and the tables.
  void Close();
  // Gives back every buffer, window and table; the next read starts over from
  // the first sample, as after Reset.
  void ReleaseBuffers() override;
  // Reads the image at 1/Denom of its size (2, 4 or 8; 1 or anything else: its
  // own size) from the next start on: each sample is the mean of a Denom x Denom
  // square of the full-size samples as they would be read (converted, the
  // squares at the right and bottom edges cut by the image's edge).
  void SetScale(int Denom);

  // Copies up to Count decoded bytes into Buffer; returns the number copied.
  int32_t ReadBlock(uint8_t* Buffer, int32_t Count);

  // What the headers said (0 before the first read or when they could not be read).
  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  int32_t GetNumComps() const { return FNumComps; }
  int32_t GetColorTransform() const { return FColorXForm; }
  // The scale the samples are read at, and their rows' size.
  int GetScale() const { return FScale; }
  int32_t GetOutWidth() const { return int32_t((int64_t(FWidth) + FScale - 1) / FScale); }
  int32_t GetOutHeight() const { return int32_t((int64_t(FHeight) + FScale - 1) / FScale); }

 private:
  struct TCompInfo {
    int Id = 0;
    int H = 1, V = 1;  // sampling factors
    int QuantTable = 0;
    int PrevDC = 0;
    int BlocksW = 0, BlocksH = 0;  // blocks that hold image data
    int BufBlocksW = 0;            // blocks per MCU-padded row
    std::vector<int16_t> Coefs;    // whole frame, 64 per block (frame path)
    std::vector<uint8_t> Plane;    // one MCU row of samples
    int PlaneStride = 0;
    std::vector<int32_t> XIndex;  // upsampling: source column of each pixel
  };
  static constexpr int kLookBits = 9;
  struct THuffTable {
    // Lookup by the next kLookBits bits: length << 8 | symbol, 0 = a longer code.
    uint16_t Fast[1 << kLookBits];
    // AC tables: a code and the coefficient bits after it decoded in one probe
    // where both fit the lookahead: value << 8 | run << 4 | bits used, else 0.
    int32_t FastAC[1 << kLookBits];
    int32_t MaxCode[18];
    int32_t ValOffset[18];
    uint8_t Symbols[256];
  };
  struct TScanInfo {
    int NumComps = 0;
    int Comp[4] = {0, 0, 0, 0};  // indexes into FCompInfo
    int DCTable[4] = {0, 0, 0, 0};
    int ACTable[4] = {0, 0, 0, 0};
    int Ss = 0, Se = 63, Ah = 0, Al = 0;
  };

  // Input: a window of the source's bytes from FPos on.
  bool Available(size_t N) { return FData.size() - FPos >= N || Refill(N); }
  bool Refill(size_t N);
  int ReadByte();
  int ReadWord();
  int ReadMarker();  // next marker code, or -1 at the end of the data
  bool ReadHeaders(bool& GotScan);
  bool ReadFrame(bool Progressive);
  bool ReadHuffmanTables(int Length);
  bool ReadQuantTables(int Length);
  bool ReadScanHeader(int Length);
  bool SkipSegment(int Length);
  void DecideColorTransform();
  bool PrepareFrame();

  // Entropy-coded data.
  void FillBits();
  int32_t PeekBits(int N);
  bool GetBits(int N, int32_t& Value);
  int DecodeHuff(const THuffTable& T);
  bool Receive(int S, int32_t& Value);
  void ResetBits();
  bool Start();
  bool ProcessRestart();
  bool DecodeBlockBaseline(TCompInfo& C, int DCT, int ACT, int16_t* Block);
  bool DecodeDCFirst(TCompInfo& C, int DCT, int16_t* Block);
  bool DecodeDCRefine(int16_t* Block);
  bool DecodeACFirst(int ACT, int16_t* Block);
  bool DecodeACRefine(int ACT, int16_t* Block);
  bool DecodeScanToFrame();
  bool DecodeFrameScans();

  // Reconstruction and output.
  void IDCTBlock(const int16_t* Coefs, const uint16_t* Quant, uint8_t* Out, int Stride);
  bool DecodeSequentialMCURow();
  void ReconstructFrameMCURow();
  void EmitMCURow();
  void ScaleMCURow(int Lines);
  bool FillOutput();

  TkvStream* FStream;
  int32_t FParamColorXForm;

  std::vector<uint8_t> FData;  // source bytes read so far (a sliding window)
  size_t FPos = 0;
  bool FSourceDone = false;

  bool FHeaderOk = false;
  bool FProgressive = false;
  bool FInterleaved = false;
  int32_t FWidth = 0, FHeight = 0;
  int32_t FOutHeight = 0;  // rows that the data can hold
  int FMCUWidth = 8, FMCUHeight = 8;
  int FScale = 1, FNextScale = 1;  // 1, 2, 4 or 8
  int FMCUsX = 0, FMCUsY = 0;
  int FMaxH = 1, FMaxV = 1;
  TCompInfo FCompInfo[4];
  int32_t FNumComps = 0;
  int32_t FColorXForm = -1;
  bool FGotJFIFMarker = false;
  bool FGotAdobeMarker = false;
  int FRestartInterval = 0;
  uint16_t FQuantTables[4][64];  // natural order
  bool FQuantDefined[4] = {false, false, false, false};
  // Allocated when a table is defined, so that a decoder not yet read holds none.
  std::unique_ptr<THuffTable> FDCHuffTables[4];
  std::unique_ptr<THuffTable> FACHuffTables[4];
  TScanInfo FScanInfo;

  // Bit reader.
  uint64_t FBitBuf = 0;
  int FBitCount = 0;
  bool FHitMarker = false;
  int FRestartCtr = 0;
  int FRestartMarker = 0xD0;
  int32_t FEobRun = 0;

  // Output.
  bool FStarted = false;  // the headers of the current pass have been read
  int FMCURow = 0;        // next MCU row to produce
  bool FFailed = false;
  std::vector<uint8_t> FRowBuf;  // converted samples of one MCU row
  std::vector<uint8_t> FUpBuf;   // one upsampled line per component
  std::vector<uint32_t> FSums;   // one scaled row's sums of samples (reduced scale)
  size_t FRowPos = 0, FRowLen = 0;
};

}  // namespace vellumo
