#include "convert/readers/doc/kvDOCDrawings.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "pdf/core/streams/DecodeBuffer.h"
#include "pdf/core/streams/FlateDecode.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {

namespace {

// An OfficeArt record header: instance and type, and where the body lies.
struct TRecord {
  int32_t Instance = 0;
  uint16_t Type = 0;
  int64_t Body = 0, End = 0;
};

// Reads the header at the cursor. False (cursor unchanged) when the header or the body it
// announces passes Limit, the end of the container or stream holding it.
bool ReadRecord(TkvBinaryReader& R, int64_t Limit, TRecord& Out) {
  const int64_t At = R.GetOffset();
  if (Limit - At < 8 || !R.Has(8)) return false;
  const uint32_t Word = uint32_t(R.GetDecimalValue(2));
  const uint16_t Type = uint16_t(R.GetDecimalValue(2));
  const int64_t Len = int64_t(R.GetDecimalValue(4));
  if (Len > Limit - R.GetOffset()) {
    R.Seek(0, At);
    return false;
  }
  Out.Instance = int32_t(Word >> 4);
  Out.Type = Type;
  Out.Body = R.GetOffset();
  Out.End = Out.Body + Len;
  return true;
}

int32_t TwipsToPixels(int64_t V) {
  return int32_t(std::nearbyint((long double)(V)*96.0L / 1440.0L));
}

// Inflates a zlib stream through the kit's decoder. Empty when the data are not zlib or
// the output would pass Cap.
std::string Inflate(std::string_view In, int64_t Cap) {
  TkvBytesSource Src(reinterpret_cast<const uint8_t*>(In.data()), In.size());
  TkvInflater Inf(&Src);
  std::string Out;
  uint8_t Buf[16384];
  for (;;) {
    const int32_t N = Inf.Read(Buf, int32_t(sizeof Buf));
    if (N <= 0) break;
    if (int64_t(Out.size()) + N > Cap) return {};
    Out.append(reinterpret_cast<const char*>(Buf), size_t(N));
  }
  return Out;
}

uint32_t Le32(std::string_view S, size_t At) {
  uint32_t V = 0;
  for (int K = 3; K >= 0; --K) V = (V << 8) | uint8_t(S[At + size_t(K)]);
  return V;
}

// A device-independent bitmap as a .bmp file: the 14-byte file header in front, so the
// picture loader knows it. Empty when the info header does not fit.
std::string DibToBmp(std::string_view Dib) {
  if (Dib.size() < 16) return {};
  const uint32_t HeaderSize = Le32(Dib, 0);
  if (HeaderSize < 12 || HeaderSize > Dib.size()) return {};
  uint64_t Palette = 0;
  if (HeaderSize >= 40) {
    const uint16_t Bits = uint16_t(uint8_t(Dib[14]) | uint8_t(Dib[15]) << 8);
    const uint32_t Compression = Le32(Dib, 16);
    const uint32_t Used = Le32(Dib, 32);
    Palette = uint64_t(Used ? Used : Bits <= 8 ? 1u << Bits : 0) * 4;
    if (HeaderSize == 40 && (Compression == 3 || Compression == 6))
      Palette += Compression == 3 ? 12 : 16;
  } else {
    const uint16_t Bits = uint16_t(uint8_t(Dib[10]) | uint8_t(Dib[11]) << 8);
    Palette = Bits <= 8 ? (uint64_t(1) << Bits) * 3 : 0;
  }
  const uint64_t Bits = 14 + uint64_t(HeaderSize) + Palette;
  const uint64_t Total = 14 + Dib.size();
  if (Bits > Total || Total > 0xFFFFFFFFu) return {};
  std::string F = "BM";
  auto Put32 = [&F](uint32_t V) {
    for (int K = 0; K < 4; ++K) F += char((V >> (8 * K)) & 0xFF);
  };
  Put32(uint32_t(Total));
  Put32(0);
  Put32(uint32_t(Bits));
  F.append(Dib);
  return F;
}

// The picture store entry's fixed part (its body from the cursor): the size of the picture
// record, where it lies in the "WordDocument" stream and the length of its name.
struct TStoreEntry {
  uint32_t Size = 0, FoDelay = 0;
  int32_t NameLength = 0;
};

bool ReadStoreEntry(TkvBinaryReader& R, int64_t End, TStoreEntry& E) {
  if (End - R.GetOffset() < 36) return false;
  R.Seek(1, 20);  // platform bytes, id, tag
  E.Size = uint32_t(R.GetDecimalValue(4));
  R.Seek(1, 4);  // reference count
  E.FoDelay = uint32_t(R.GetDecimalValue(4));
  R.Seek(1, 1);
  E.NameLength = int32_t(R.GetDecimalValue(1));
  R.Seek(1, 2);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- pictures

std::string ReadBlip(TkvBinaryReader& R, int64_t Limit, int64_t* Budget) {
  Limit = std::min(Limit, R.GetLength());
  TRecord H;
  if (!ReadRecord(R, Limit, H)) {
    R.Seek(0, std::max(R.GetOffset(), Limit));
    return {};
  }
  std::string Out;
  const std::string_view Body = R.GetBuffer().substr(size_t(H.Body), size_t(H.End - H.Body));
  switch (H.Type) {
    case 0xF01A:
    case 0xF01B:
    case 0xF01C: {  // EMF, WMF, PICT: one or two ids, then the metafile header
      const bool OneId = H.Instance == 0x3D4 || H.Instance == 0x216 || H.Instance == 0x542;
      const size_t Ids = OneId ? 16 : 32;
      if (Body.size() < Ids + 34) break;
      const int64_t Uncompressed = Le32(Body, Ids);
      const uint8_t Compression = uint8_t(Body[Ids + 32]);
      const std::string_view Data = Body.substr(Ids + 34);
      if (Compression == 0xFE) {
        Out.assign(Data);
      } else if (Compression == 0 && Uncompressed <= kMaxInflatedPicture) {
        // Inflated to at most the size the header gives; a picture claiming more than the
        // cap is not inflated at all.
        int64_t Cap = Uncompressed > 0 ? Uncompressed : kMaxInflatedPicture;
        if (Budget) Cap = std::min(Cap, std::max<int64_t>(*Budget, 0));
        if (Cap > 0) Out = Inflate(Data, Cap);
        // A metafile cut at the cap cost the cap's worth of work.
        if (Budget) *Budget -= Out.empty() ? Cap : int64_t(Out.size());
      }
      break;
    }
    case 0xF01D:
    case 0xF01E:
    case 0xF01F:
    case 0xF029:
    case 0xF02A: {  // JPEG, PNG, DIB, TIFF, CMYK JPEG: one or two ids and a tag byte
      const bool OneId = H.Instance == 0x46A || H.Instance == 0x6E0 || H.Instance == 0x6E2 ||
                         H.Instance == 0x6E4 || H.Instance == 0x7A8;
      const size_t Prefix = OneId ? 17 : 33;
      if (Body.size() <= Prefix) break;
      const std::string_view Data = Body.substr(Prefix);
      Out = H.Type == 0xF01F ? DibToBmp(Data) : std::string(Data);
      break;
    }
    default:
      break;
  }
  R.Seek(0, H.End);
  return Out;
}

std::string CroppedPicture(const std::string& Bytes, double Left, double Top, double Right,
                           double Bottom) {
  auto Share = [](double V) { return std::isfinite(V) ? std::clamp(V, 0.0, 1.0) : 0.0; };
  Left = Share(Left);
  Top = Share(Top);
  Right = Share(Right);
  Bottom = Share(Bottom);
  if (Left + Right <= 0 && Top + Bottom <= 0) return Bytes;
  if (Left + Right >= 1 || Top + Bottom >= 1) return Bytes;
  const auto* Data = reinterpret_cast<const uint8_t*>(Bytes.data());
  switch (DetectImageFileFormat(Data, Bytes.size())) {
    case iffJPEG:
    case iffPNG:
    case iffGIF:
    case iffTIFF:
    case iffBMP:
      break;
    default:
      return Bytes;
  }
  try {
    TMemoryStream In(std::vector<uint8_t>(Data, Data + Bytes.size()));
    TBitmap Whole;
    LoadPictureToBitmap(In, Whole);
    const int W = Whole.GetWidth(), H = Whole.GetHeight();
    if (W <= 0 || H <= 0) return Bytes;
    const int X0 = int(std::lround(W * Left)), X1 = W - int(std::lround(W * Right));
    const int Y0 = int(std::lround(H * Top)), Y1 = H - int(std::lround(H * Bottom));
    if (X1 - X0 < 1 || Y1 - Y0 < 1) return Bytes;
    const bool Alpha = Whole.GetPixelFormat() == pf32bit;
    if (!Alpha && Whole.GetPixelFormat() != pf24bit) Whole.SetPixelFormat(pf24bit);
    const size_t Pixel = Alpha ? 4 : 3;
    TBitmap Part(X1 - X0, Y1 - Y0, Alpha ? pf32bit : pf24bit);
    for (int Y = Y0; Y < Y1; ++Y)
      std::copy_n(Whole.ScanLine(Y) + size_t(X0) * Pixel, size_t(X1 - X0) * Pixel,
                  Part.ScanLine(Y - Y0));
    TMemoryStream Out;
    if (Alpha) {
      TPngImage Png;
      Png.AssignWithAlpha(Part);
      Png.SaveToStream(Out);
    } else {
      TPngImage::SaveBitmapToStream(Part, Out);
    }
    return std::string(reinterpret_cast<const char*>(Out.Memory()), size_t(Out.GetSize()));
  } catch (const std::exception&) {
    return Bytes;  // a picture the loader cannot read is drawn (or not) as it is
  }
}

bool ReadInlinePicture(std::string_view Data, int64_t Offset, TkvInlinePicture& Out,
                       int64_t* Budget) {
  TkvBinaryReader R(Data, "Data");
  try {
    if (Offset < 0 || Offset > R.GetLength() - 68) return false;
    R.Seek(0, Offset);
    const int64_t Lcb = int64_t(R.GetDecimalValue(4));
    if (Lcb < 68 || Lcb > R.GetLength() - Offset) return false;
    const int64_t End = Offset + Lcb;
    R.Seek(1, 2);
    const uint32_t Mm = uint32_t(R.GetDecimalValue(2));
    R.Seek(1, 20);
    const int64_t DxaGoal = int16_t(R.GetDecimalValue(2)), DyaGoal = int16_t(R.GetDecimalValue(2));
    const int64_t Mx = uint16_t(R.GetDecimalValue(2)), My = uint16_t(R.GetDecimalValue(2));
    // The twips cut away at the left, top, right and bottom; room added outside the picture
    // (a negative crop) is not drawn, and a crop that would leave nothing is not applied.
    int64_t Crop[4];
    for (int64_t& C : Crop) C = std::max<int64_t>(0, int16_t(R.GetDecimalValue(2)));
    if (Crop[0] + Crop[2] >= DxaGoal) Crop[0] = Crop[2] = 0;
    if (Crop[1] + Crop[3] >= DyaGoal) Crop[1] = Crop[3] = 0;
    R.Seek(1, 24);
    if (Mm == 0x66) {  // a shape file: its name follows
      const int64_t C = int64_t(R.GetDecimalValue(1));
      if (C > End - R.GetOffset()) return false;
      R.Seek(1, C);
    }
    // The shape container, then the picture: a store entry wrapping it, or the picture itself.
    TRecord Shape;
    if (!ReadRecord(R, End, Shape)) return false;
    R.Seek(0, Shape.End);
    while (Out.Bytes.empty() && End - R.GetOffset() >= 8) {
      const int64_t At = R.GetOffset();
      TRecord H;
      if (!ReadRecord(R, End, H)) break;
      if (H.Type == 0xF007) {
        TStoreEntry E;
        if (!ReadStoreEntry(R, H.End, E) || E.NameLength > H.End - R.GetOffset()) break;
        R.Seek(1, E.NameLength);
        Out.Bytes = ReadBlip(R, H.End, Budget);
      } else if (H.Type >= 0xF018 && H.Type <= 0xF117) {
        R.Seek(0, At);
        Out.Bytes = ReadBlip(R, End, Budget);
      }
      R.Seek(0, H.End);
    }
    if (!Out.Bytes.empty() && (Crop[0] || Crop[1] || Crop[2] || Crop[3]))
      Out.Bytes = CroppedPicture(
          Out.Bytes, double(Crop[0]) / double(DxaGoal), double(Crop[1]) / double(DyaGoal),
          double(Crop[2]) / double(DxaGoal), double(Crop[3]) / double(DyaGoal));
    // The part that stays, scaled: scales are tenths of a percent, and a zero scale means
    // none was written.
    const int64_t ShownW = DxaGoal - Crop[0] - Crop[2], ShownH = DyaGoal - Crop[1] - Crop[3];
    Out.Width = TwipsToPixels(Mx * ShownW / 1000);
    Out.Height = TwipsToPixels(My * ShownH / 1000);
    if (Mx == 0) Out.Width = TwipsToPixels(ShownW);
    if (My == 0) Out.Height = TwipsToPixels(ShownH);
    Out.Width = std::max(Out.Width, 0);
    Out.Height = std::max(Out.Height, 0);
  } catch (const EDOCReaderError&) {
    return false;
  }
  return !Out.Bytes.empty();
}

TkvImageFormat PictureFormat(std::string_view Bytes) {
  switch (DetectImageFileFormat(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size())) {
    case iffJPEG:
      return ifJPEG;
    case iffPNG:
      return ifPNG;
    case iffGIF:
      return ifGIF;
    case iffTIFF:
      return ifTIFF;
    case iffEMF:
    case iffWMF:
      return ifMetafile;
    default:
      break;
  }
  // A metafile without its placeable header: the standard header's type and size words.
  if (Bytes.size() >= 4 && (Bytes[0] == 1 || Bytes[0] == 2) && Bytes[1] == 0 && Bytes[2] == 9 &&
      Bytes[3] == 0)
    return ifMetafile;
  return ifBMP;
}

// ---------------------------------------------------------------- anchors and text boxes

void TkvDOCDrawings::Read(const TkvOLESSRoot& Package) {
  const TkvFIBBase& F = *Package.FIB;
  const std::string Name = F.TableStreamName();
  if (F.LcbPlcSpaMom) ReadShapeAnchors(Package.TableStream, Name, F.FcPlcSpaMom, F.LcbPlcSpaMom);
  if (F.LcbPlcftxbxTxt) ReadTextBoxes(Package.TableStream, Name, F.FcPlcftxbxTxt, F.LcbPlcftxbxTxt);
  if (F.LcbPlcSpaHdr)
    ReadShapeAnchors(Package.TableStream, Name, F.FcPlcSpaHdr, F.LcbPlcSpaHdr, true);
  if (F.LcbPlcftxbxHdrTxt)
    ReadTextBoxes(Package.TableStream, Name, F.FcPlcftxbxHdrTxt, F.LcbPlcftxbxHdrTxt, true);
  if (F.LcbDggInfo)
    ReadDrawingGroup(Package.TableStream, Name, F.FcDggInfo, F.LcbDggInfo,
                     Package.WordDocumentStream);
}

void TkvDOCDrawings::ReadShapeAnchors(std::string_view Table, const std::string& Name, uint32_t Fc,
                                      uint32_t Lcb, bool AHeader) {
  TkvPlcfSpa& PlcfSpa = AHeader ? this->PlcfSpaHdr : this->PlcfSpa;
  std::map<int64_t, size_t>& FAnchorIndex = AHeader ? FHdrAnchorIndex : this->FAnchorIndex;
  // n + 1 positions and n 26-byte anchors: the table ends at its lcb.
  if (Lcb < 4 || uint64_t(Fc) + Lcb > Table.size()) {
    Warnings.push_back("shape anchors outside the " + Name + " stream");
    return;
  }
  const int64_t N = (int64_t(Lcb) - 4) / 30;
  TkvBinaryReader R(Table, Name);
  R.Seek(0, Fc);
  for (int64_t K = 0; K <= N; ++K) PlcfSpa.CP.push_back(int64_t(R.GetDecimalValue(4)));
  PlcfSpa.CP.pop_back();  // the end of the story
  for (int64_t K = 0; K < N; ++K) {
    TkvSPA S;
    S.Lid = int64_t(R.GetDecimalValue(4));
    int32_t V[4];
    for (int32_t& X : V) X = TwipsToPixels(int32_t(uint32_t(R.GetDecimalValue(4))));
    S.Rect = TRect(V[0], V[1], V[2], V[3]);
    const uint32_t Flags = uint32_t(R.GetDecimalValue(2));
    S.Bx = int32_t((Flags >> 1) & 3);
    S.By = int32_t((Flags >> 3) & 3);
    S.Wr = int32_t((Flags >> 5) & 15);
    S.Wrk = int32_t((Flags >> 9) & 15);
    S.FBelowText = (Flags & 0x4000) != 0;
    S.FAnchorLock = (Flags & 0x8000) != 0;
    R.Seek(1, 4);
    PlcfSpa.Spa.push_back(S);
    FAnchorIndex.emplace(PlcfSpa.CP[size_t(K)], size_t(K));
  }
}

void TkvDOCDrawings::ReadTextBoxes(std::string_view Table, const std::string& Name, uint32_t Fc,
                                   uint32_t Lcb, bool AHeader) {
  std::map<int64_t, TkvFTXBXS>& FTXBXS = AHeader ? FTXBXSHdr : this->FTXBXS;
  // n + 1 positions in the text-box story and n 22-byte descriptors, within the lcb.
  if (Lcb < 4 || uint64_t(Fc) + Lcb > Table.size()) {
    Warnings.push_back("text-box table outside the " + Name + " stream");
    return;
  }
  const int64_t N = (int64_t(Lcb) - 4) / 26;
  TkvBinaryReader R(Table, Name);
  R.Seek(0, Fc);
  std::vector<int64_t> CP;
  for (int64_t K = 0; K <= N; ++K) CP.push_back(int64_t(R.GetDecimalValue(4)));
  for (int64_t K = 0; K < N; ++K) {
    TkvFTXBXS T;
    T.A = int64_t(R.GetDecimalValue(4));
    T.B = int64_t(R.GetDecimalValue(4));
    T.Reusable = R.GetDecimalValue(2) == 1;
    R.Seek(1, 4);
    T.Lid = int64_t(R.GetDecimalValue(4));
    R.Seek(1, 4);
    T.CpStart = CP[size_t(K)];
    T.CpEnd = CP[size_t(K) + 1] - 1;
    if (T.CpEnd < T.CpStart) continue;  // empty, or positions that do not ascend
    FTXBXS.emplace(T.Lid, T);
  }
}

// ---------------------------------------------------------------- OfficeArt drawing data

void TkvDOCDrawings::ReadDrawingGroup(std::string_view Table, const std::string& Name, uint32_t Fc,
                                      uint32_t Lcb, std::string_view WordDocument) {
  if (uint64_t(Fc) + Lcb > Table.size()) {
    Warnings.push_back("drawing data outside the " + Name + " stream");
    return;
  }
  FWordDocument = WordDocument;
  const int64_t Limit = int64_t(Fc) + Lcb;
  TkvBinaryReader R(Table, Name);
  try {
    R.Seek(0, Fc);
    TRecord H;
    const int64_t At = R.GetOffset();
    if (ReadRecord(R, Limit, H)) {
      if (H.Type == 0xF000)
        ReadDggContainer(R, H.End, 1);
      else
        R.Seek(0, At);
    } else if (Limit - At >= 8) {
      Warnings.push_back("drawing group longer than the drawing data at " + std::to_string(At));
      return;
    }
    // Each drawing: a one-byte label (main document or headers), then its container. Bytes
    // that are no drawing are passed over five at a time (label, header word, type).
    while (Limit - R.GetOffset() >= 9) {
      const int64_t Start = R.GetOffset();
      R.Seek(1, 1);
      TRecord D;
      if (ReadRecord(R, Limit, D) && D.Type == 0xF002) {
        ReadDgContainer(R, D.End, 1);
        R.Seek(0, D.End);
      } else {
        R.Seek(0, Start + 5);
      }
    }
  } catch (const EDOCReaderError& E) {
    Warnings.push_back(std::string("drawing data: ") + E.what());
  }
}

void TkvDOCDrawings::ReadDggContainer(TkvBinaryReader& R, int64_t End, int32_t Depth) {
  while (End - R.GetOffset() >= 8) {
    TRecord H;
    if (!ReadRecord(R, End, H)) {
      Warnings.push_back("OfficeArt record overflows its container at " +
                         std::to_string(R.GetOffset()));
      break;
    }
    bool Stop = false;
    switch (H.Type) {
      case 0xF001:
        ReadBStoreContainer(R, H.End, H.Instance);
        break;
      case 0xF00B:
        ReadShapeOptions(R, H.End, H.Instance, -1);
        break;
      case 0xF006:
      case 0xF11A:
      case 0xF11E:
      case 0xF122:
        break;
      default:
        Stop = true;
    }
    R.Seek(0, H.End);
    if (Stop) break;
  }
  (void)Depth;
  R.Seek(0, End);
}

void TkvDOCDrawings::ReadBStoreContainer(TkvBinaryReader& R, int64_t End, int32_t /*Instance*/) {
  // Every entry the store's length holds is read: writers do not all give their number in
  // the container's instance (LibreOffice writes 1 for any number), and a shape's picture
  // index counts them all.
  while (End - R.GetOffset() >= 8) {
    TRecord H;
    if (!ReadRecord(R, End, H)) {
      Warnings.push_back("picture store entry overflows the store at " +
                         std::to_string(R.GetOffset()));
      break;
    }
    if (H.Type == 0xF007) ReadBlipStoreEntry(R, H.End);
    R.Seek(0, H.End);
  }
}

void TkvDOCDrawings::ReadBlipStoreEntry(TkvBinaryReader& R, int64_t End) {
  // Every entry keeps its place in the store, empty when its picture cannot be read, so
  // that the picture indexes of the shapes stay right.
  TkvPictureBytes Picture;
  TStoreEntry E;
  if (ReadStoreEntry(R, End, E)) {
    if (E.FoDelay != 0xFFFFFFFFu) {
      if (const auto Known = FDelayed.find(E.FoDelay); Known != FDelayed.end()) {
        Picture = Known->second;  // another entry names the same bytes
      } else if (int64_t(E.FoDelay) < int64_t(FWordDocument.size())) {
        TkvBinaryReader W(FWordDocument, "WordDocument");
        W.Seek(0, E.FoDelay);
        const int64_t Limit =
            E.Size >= 8 ? std::min(W.GetLength(), int64_t(E.FoDelay) + E.Size) : W.GetLength();
        std::string Bytes = ReadBlip(W, Limit, &InflateBudget);
        if (!Bytes.empty()) Picture = std::make_shared<const std::string>(std::move(Bytes));
        FDelayed.emplace(E.FoDelay, Picture);
      } else {
        Warnings.push_back("picture at " + std::to_string(E.FoDelay) +
                           " beyond the WordDocument stream");
      }
    } else if (E.NameLength <= End - R.GetOffset()) {
      // The picture follows the entry's name inside the entry itself.
      R.Seek(1, E.NameLength);
      std::string Bytes = ReadBlip(R, End, &InflateBudget);
      if (!Bytes.empty()) Picture = std::make_shared<const std::string>(std::move(Bytes));
    }
  }
  BinaryImages.push_back(std::move(Picture));
}

int64_t TkvDOCDrawings::ReadDgContainer(TkvBinaryReader& R, int64_t End, int32_t Depth) {
  if (Depth > kMaxOfficeArtDepth) {
    Warnings.push_back("OfficeArt groups nested too deep at " + std::to_string(R.GetOffset()));
    R.Seek(0, End);
    return -1;
  }
  const bool Group = Depth > 1;  // a group ends at its first child that is no shape or group
  // A group's first shape stands for the group (its coordinate space and its anchor); the
  // shapes and groups after it are its members.
  int64_t GroupId = -1;
  bool First = true;
  auto AddMember = [&](int64_t Id) {
    if (GroupId < 0 || Id < 0 || Id == GroupId) return;
    std::vector<int64_t>& M = ShapesProperties[GroupId].Members;
    if (M.size() < kMaxGroupMembers) M.push_back(Id);
  };
  while (End - R.GetOffset() >= 8) {
    TRecord H;
    if (!ReadRecord(R, End, H)) {
      Warnings.push_back("OfficeArt record overflows its container at " +
                         std::to_string(R.GetOffset()));
      break;
    }
    if (H.Type == 0xF003) {
      const int64_t Sub = ReadDgContainer(R, H.End, Depth + 1);
      if (Group) AddMember(Sub);
    } else if (H.Type == 0xF004) {
      if (++FShapeCount > kMaxShapes) {
        Warnings.push_back("more than " + std::to_string(kMaxShapes) +
                           " shapes: the rest are left out");
        R.Seek(0, End);
        break;
      }
      const int64_t Key = ReadSpContainer(R, H.End);
      if (Group) {
        if (First && Key >= 0 && ShapesProperties[Key].IsGroup)
          GroupId = Key;
        else
          AddMember(Key);
      }
    } else if (Group) {
      R.Seek(0, H.End);
      break;
    }
    First = false;
    R.Seek(0, H.End);
  }
  R.Seek(0, End);
  return GroupId;
}

int64_t TkvDOCDrawings::ReadSpContainer(TkvBinaryReader& R, int64_t End) {
  // Its id, then its property tables; the group rectangle comes before the id, the anchor
  // in the group after the properties.
  auto ReadRect = [&R](const TRecord& C, TRect& Out) {
    if (C.End - C.Body < 16) return false;
    int32_t V[4];
    for (int32_t& X : V) X = int32_t(uint32_t(R.GetDecimalValue(4)));
    Out = TRect(V[0], V[1], V[2], V[3]);
    return true;
  };
  int64_t Key = -1;
  bool HasGroupRect = false, HasChildAnchor = false;
  TRect GroupRect, ChildAnchor;
  while (End - R.GetOffset() >= 8) {
    TRecord C;
    if (!ReadRecord(R, End, C)) {
      Warnings.push_back("OfficeArt record overflows its shape at " +
                         std::to_string(R.GetOffset()));
      break;
    }
    if (C.Type == 0xF00A && C.End - C.Body >= 4) {
      Key = int64_t(R.GetDecimalValue(4));
      TkvShapesProperties& SP = ShapesProperties[Key];
      SP.ShapeType = C.Instance;
      SP.DrawingOrder = int32_t(std::min<int64_t>(FShapeCount, INT32_MAX));
      if (C.End - C.Body >= 8) {
        const uint32_t Flags = uint32_t(R.GetDecimalValue(4));
        SP.IsGroup = (Flags & 0x1) != 0;
        SP.FlipH = (Flags & 0x40) != 0;
        SP.FlipV = (Flags & 0x80) != 0;
      }
    } else if (C.Type == 0xF00B || C.Type == 0xF122) {
      ReadShapeOptions(R, C.End, C.Instance, std::max<int64_t>(Key, 0));
    } else if (C.Type == 0xF009) {
      HasGroupRect = ReadRect(C, GroupRect);
    } else if (C.Type == 0xF00F) {
      HasChildAnchor = ReadRect(C, ChildAnchor);
    }
    R.Seek(0, C.End);
  }
  if (Key >= 0) {
    TkvShapesProperties& SP = ShapesProperties[Key];
    if (HasGroupRect) {
      SP.HasGroupRect = true;
      SP.GroupRect = GroupRect;
    }
    if (HasChildAnchor) {
      SP.HasChildAnchor = true;
      SP.ChildAnchor = ChildAnchor;
    }
  }
  R.Seek(0, End);
  return Key;
}

void TkvDOCDrawings::ReadShapeOptions(TkvBinaryReader& R, int64_t End, int32_t Instance,
                                      int64_t Key) {
  int64_t Count = Instance;
  if (Count * 6 > End - R.GetOffset()) {
    Warnings.push_back("shape properties overflow their table at " + std::to_string(R.GetOffset()));
    Count = (End - R.GetOffset()) / 6;
  }
  auto Shape = [&]() -> TkvShapesProperties& { return ShapesProperties[Key]; };
  auto Rgb = [](uint32_t V) { return TkvRGBColor{uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16)}; };
  std::vector<std::pair<uint32_t, uint32_t>> Complex;  // id, length of its data
  for (int64_t K = 0; K < Count; ++K) {
    const uint32_t Word = uint32_t(R.GetDecimalValue(2));
    const uint32_t V = uint32_t(R.GetDecimalValue(4));
    const uint32_t Id = Word & 0x3FFF;
    if (Word & 0x8000) {
      Complex.emplace_back(Id, V);
      continue;
    }
    switch (Id) {
      case 0x0004:
        Shape().Rotation = int32_t(V);
        break;
      case 0x0081:
        Shape().MarginLeft = (long double)(int32_t(V)) / 9525.0L;
        break;
      case 0x0082:
        Shape().MarginTop = (long double)(int32_t(V)) / 9525.0L;
        break;
      case 0x0083:
        Shape().MarginRight = (long double)(int32_t(V)) / 9525.0L;
        break;
      case 0x0084:
        Shape().MarginBottom = (long double)(int32_t(V)) / 9525.0L;
        break;
      case 0x0085:
        Shape().WrapText = int32_t(V);
        break;
      case 0x00BF:
        if ((V & 0x40) || ((V >> 16) & 0x40)) Shape().ShapeAutoFit = afShapeAutoFit;
        break;
      case 0x0100:
        Shape().CropFromTop = int32_t(V);
        break;
      case 0x0101:
        Shape().CropFromBottom = int32_t(V);
        break;
      case 0x0102:
        Shape().CropFromLeft = int32_t(V);
        break;
      case 0x0103:
        Shape().CropFromRight = int32_t(V);
        break;
      case 0x0104:
        if (V >= 1 && V <= BinaryImages.size()) Shape().ImageStream = BinaryImages[V - 1];
        break;
      case 0x0140:
        Shape().GeoLeft = int32_t(V);
        break;
      case 0x0141:
        Shape().GeoTop = int32_t(V);
        break;
      case 0x0142:
        Shape().GeoRight = int32_t(V);
        break;
      case 0x0143:
        Shape().GeoBottom = int32_t(V);
        break;
      case 0x0144:
        Shape().ShapePath = int32_t(V);
        break;
      case 0x0147:
      case 0x0148:
      case 0x0149:
      case 0x014A:
      case 0x014B:
      case 0x014C:
      case 0x014D:
      case 0x014E:
        Shape().Adjust[Id - 0x0147] = int32_t(V);
        break;
      case 0x0181:
        Shape().FillColor = Rgb(V);
        break;
      case 0x01C0:
        Shape().LineColor = Rgb(V);
        break;
      case 0x01CB:
        Shape().LineWidth = (long double)(int32_t(V)) / 9525.0L;
        break;
      case 0x01BF:  // fill switches: fFilled (bit 4) when its use bit (20) is set
        if (V & 0x100000) Shape().Filled = (V & 0x10) != 0;
        break;
      case 0x01FF:  // line switches: fLine (bit 3) when its use bit (19) is set
        if (V & 0x80000) Shape().Lined = (V & 0x8) != 0;
        break;
      case 0x0384:
        Shape().WrapDistLeft = int32_t(V);
        break;
      case 0x0385:
        Shape().WrapDistTop = int32_t(V);
        break;
      case 0x0386:
        Shape().WrapDistRight = int32_t(V);
        break;
      case 0x0387:
        Shape().WrapDistBottom = int32_t(V);
        break;
      case 0x038F: {
        const TkvDrawingHAlignment A[] = {dhaLeft,  dhaLeft,   dhaCenter,
                                          dhaRight, dhaInside, dhaOutside};
        if (V <= 5) Shape().HAlignment = A[V];
        break;
      }
      case 0x0390:  // posrelh: 0 margin, 1 page, 2 column, 3 character
      case 0x0392:  // posrelv: 0 margin, 1 page, 2 paragraph, 3 line
        if (V <= 3) (Id == 0x0390 ? Shape().PosRelH : Shape().PosRelV) = int32_t(V);
        break;
      case 0x0391: {
        const TkvDrawingVAlignment A[] = {dvaTop,    dvaTop,    dvaCenter,
                                          dvaBottom, dvaInside, dvaOutside};
        if (V <= 5) Shape().VAlignment = A[V];
        break;
      }
      case 0x07C0:
        Shape().PctHorizPercent = int32_t(V);
        break;
      case 0x07C1:
        Shape().PctVertPercent = int32_t(V);
        break;
      case 0x07C2:
        Shape().PctHorizPos = int32_t(V);
        break;
      case 0x07C3:
        Shape().PctVertPos = int32_t(V);
        break;
      case 0x07C4: {
        const TkvHRelativePosition A[] = {hrpPage,        hrpMargin,       hrpLeftMargin,
                                          hrpRightMargin, hrpInsideMargin, hrpOutsideMargin};
        if (V <= 5) Shape().Sizerelh = A[V];
        break;
      }
      case 0x07C5: {
        const TkvVRelativePosition A[] = {vrpPage,         vrpMargin,       vrpTopMargin,
                                          vrpBottomMargin, vrpInsideMargin, vrpOutsideMargin};
        if (V <= 5) Shape().Sizerelv = A[V];
        break;
      }
      default:
        break;
    }
  }
  // The complex parts follow the list, in property order.
  for (auto [Id, Len] : Complex) {
    if (int64_t(Len) > End - R.GetOffset()) {
      Warnings.push_back("shape property data overflow their table at " +
                         std::to_string(R.GetOffset()));
      break;
    }
    const int64_t Start = R.GetOffset();
    if (Id == 0x0380) {
      std::u16string Name;
      for (uint32_t K = 0; K + 1 < Len; K += 2) {
        const char16_t C = char16_t(R.GetDecimalValue(2));
        if (C == 0) break;
        Name += C;
      }
      Shape().ShapeName = WideToUtf8(Name);
    } else if ((Id == 0x0145 || Id == 0x0146) && Len >= 6) {
      // An array: its count, the count allocated and the size of one element (0xFFF0:
      // four bytes holding two 2-byte values), then the elements; only those the data
      // hold are read.
      const int64_t N = int64_t(R.GetDecimalValue(2));
      R.Seek(1, 2);
      const uint32_t Cb = uint32_t(R.GetDecimalValue(2));
      const int64_t Size = Cb == 0xFFF0 ? 4 : int64_t(Cb);
      // Some writers give the elements' length without the header: the data then run six
      // bytes past it (when the table holds them).
      if (N * Size == int64_t(Len) && int64_t(Len) + 6 <= End - Start) Len += 6;
      const int64_t Fit = Size > 0 ? (int64_t(Len) - 6) / Size : 0;
      const int64_t Count = std::min<int64_t>({N, Fit, int64_t(kMaxPathPoints)});
      TkvShapesProperties& SP = Shape();
      if (Id == 0x0145 && (Size == 4 || Size == 8)) {
        SP.Vertices.clear();
        SP.Vertices.reserve(size_t(std::max<int64_t>(Count, 0)));
        for (int64_t K = 0; K < Count; ++K) {
          const int32_t X =
              Size == 4 ? int16_t(R.GetDecimalValue(2)) : int32_t(uint32_t(R.GetDecimalValue(4)));
          const int32_t Y =
              Size == 4 ? int16_t(R.GetDecimalValue(2)) : int32_t(uint32_t(R.GetDecimalValue(4)));
          SP.Vertices.emplace_back(X, Y);
        }
      } else if (Id == 0x0146 && (Size == 2 || Size == 4)) {
        SP.Segments.clear();
        SP.Segments.reserve(size_t(std::max<int64_t>(Count, 0)));
        for (int64_t K = 0; K < Count; ++K) {
          SP.Segments.push_back(uint16_t(R.GetDecimalValue(2)));
          if (Size == 4) R.Seek(1, 2);
        }
      }
    }
    R.Seek(0, Start + int64_t(Len));
  }
  R.Seek(0, End);
}

// ---------------------------------------------------------------- look-ups

const TkvSPA* TkvDOCDrawings::AnchorAt(int64_t CP, bool AHeader) const {
  const auto& Index = AHeader ? FHdrAnchorIndex : FAnchorIndex;
  const auto It = Index.find(CP);
  return It == Index.end() ? nullptr : &(AHeader ? PlcfSpaHdr : PlcfSpa).Spa[It->second];
}

const TkvShapesProperties* TkvDOCDrawings::Shape(int64_t Lid) const {
  const auto It = ShapesProperties.find(Lid);
  return It == ShapesProperties.end() ? nullptr : &It->second;
}

std::vector<TkvGroupMember> TkvDOCDrawings::GroupMembers(int64_t Lid, const TRect& ARect) const {
  std::vector<TkvGroupMember> Out;
  std::set<int64_t> Opened;
  // Maps a member's anchor from the group's space G into the group's box P; a group whose
  // space is empty in one direction spreads its members over the whole box that way.
  auto Map = [](const TRect& C, const TRect& G, const TRect& P) {
    auto Axis = [](int32_t A, int32_t B, int32_t G0, int32_t G1, int32_t P0, int32_t P1,
                   int32_t& O0, int32_t& O1) {
      const long double Span = (long double)(G1)-G0;
      auto At = [&](int32_t V) {
        const long double X = P0 + ((long double)(V)-G0) * ((long double)(P1)-P0) / Span;
        return int32_t(std::clamp<long double>(std::nearbyint(X), -1e8L, 1e8L));
      };
      if (Span == 0) {
        O0 = P0;
        O1 = P1;
      } else {
        O0 = At(A);
        O1 = At(B);
      }
    };
    TRect R;
    Axis(C.Left, C.Right, G.Left, G.Right, P.Left, P.Right, R.Left, R.Right);
    Axis(C.Top, C.Bottom, G.Top, G.Bottom, P.Top, P.Bottom, R.Top, R.Bottom);
    return R;
  };
  std::function<void(int64_t, const TRect&, int32_t)> Open = [&](int64_t G, const TRect& Box,
                                                                 int32_t Depth) {
    const TkvShapesProperties* GS = Shape(G);
    if (!GS || Depth > kMaxOfficeArtDepth || !Opened.insert(G).second) return;
    const TRect Space = GS->HasGroupRect ? GS->GroupRect : Box;
    for (int64_t M : GS->Members) {
      if (Out.size() >= kMaxGroupMembers) return;
      const TkvShapesProperties* MS = Shape(M);
      if (!MS || !MS->HasChildAnchor) continue;
      const TRect R = Map(MS->ChildAnchor, Space, Box);
      if (MS->IsGroup)
        Open(M, R, Depth + 1);
      else
        Out.push_back(TkvGroupMember{M, R});
    }
  };
  Open(Lid, ARect, 1);
  return Out;
}

const TkvFTXBXS* TkvDOCDrawings::TextBox(int64_t Lid, bool AHeader) const {
  const auto& Boxes = AHeader ? FTXBXSHdr : FTXBXS;
  const auto It = Boxes.find(Lid);
  return It == Boxes.end() ? nullptr : &It->second;
}

}  // namespace vellumo::kvconv
