// Image insertion: a picture placed on a page as an image XObject (shared by every page
// that shows the same data) or as an inline image. JPEG data goes in as it is (DCT);
// other pictures are decoded by the platform codecs (PBM, PGM and PPM here) and written as
// 8-bit RGB samples or, for the fax formats, as one bit per pixel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDResource.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/FlateEncode.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/draw/PDContentWriter.h"
#include "pdf/page/draw/PDImageData.h"
#include "platform/codecs/BitmapBridge.h"
#include "platform/codecs/CodecErrors.h"
#include "platform/codecs/PictureLayout.h"
#include "platform/codecs/PictureLoader.h"

namespace vellumo {

namespace {

// Turns the whole-degree angles handed to InsertImage into the radians that std::sin and std::cos
// take.
constexpr double kDegToRad = 0.017453292519943295769;
const char* const kEol = "\r\n";

// Formats a matrix number with three decimals. Values that would round to zero are set to plain
// zero first, so no minus sign can be left before 0.000: the computed cosine of 270 degrees is
// about -1.8e-16, not 0.
std::string Fixed3(double V) {
  if (std::fabs(V) < 0.0005) V = 0;
  return PDFFloatToStrF(V, ffFixed, 18, 3);
}

// Reads a PNM header number, skipping white space and comments; false at a bad byte.
bool PnmNumber(const std::string& D, size_t& P, int64_t& V) {
  while (P < D.size()) {
    const char C = D[P];
    if (C == '#') {
      while (P < D.size() && D[P] != '\n' && D[P] != '\r') ++P;
    } else if (C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f' || C == '\v') {
      ++P;
    } else {
      break;
    }
  }
  // The end of the data, a minus sign or a letter all end here, with P already moved past the
  // white space and comments.
  if (P >= D.size() || D[P] < '0' || D[P] > '9') return false;
  V = 0;
  while (P < D.size() && D[P] >= '0' && D[P] <= '9') {
    V = V * 10 + (D[P] - '0');
    // Tested after every digit, so V stays far inside 64 bits. With width and height both at most
    // 1000000000, the product W * H * 3 in kvReadPNM is at most 3e18 and fits as well.
    if (V > 1000000000) return false;
    ++P;
  }
  // P now stands on the byte right after the last digit. kvReadPNM relies on this to find where
  // binary samples begin.
  return true;
}

}  // namespace

// Reads only the headers and decodes nothing. Out may already hold a size and component count when
// the result is false; kvPrepareImage then sets those fields again from the decoded picture.
bool kvReadJPEGInfo(const std::string& D, TkvImageData& Out) {
  bool Adobe = false, Frame = false, Ok = false;
  // Every header segment up to the first scan: the frame header, and an Adobe marker
  // before or after it.
  codecs::ForEachJPEGHeaderSegment(
      reinterpret_cast<const uint8_t*>(D.data()), D.size(),
      [&](uint8_t M, const uint8_t* S, size_t SL) {
        // The marker is only noted here, since the number of components may not be known yet; both
        // facts are joined after the walk.
        if (M == 0xEE && SL >= 5 && std::memcmp(S, "Adobe", 5) == 0) Adobe = true;
        // The frame headers lie in C0 to CF, but three markers in that range are something else:
        // C4 holds Huffman tables, C8 is reserved and CC holds arithmetic coding conditions.
        const bool Sof = M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC;
        // Only the first frame header counts; later ones are passed over.
        if (!Sof || Frame) return true;
        Frame = true;
        // Six bytes are read below: one for depth, two each for height and width, one for the
        // component count.
        if (SL < 6) return false;
        Out.Bits = S[0];
        // Two bytes, high one first, and height before width: 02 58 gives 600. A height of 0 makes
        // the result false.
        Out.Height = int32_t(S[1]) << 8 | S[2];
        Out.Width = int32_t(S[3]) << 8 | S[4];
        Out.Components = S[5];
        Ok = Out.Width > 0 && Out.Height > 0 && Out.Bits == 8 &&
             (Out.Components == 1 || Out.Components == 3 || Out.Components == 4);
        // A good frame header does not end the walk, so that an Adobe marker standing after it is
        // still seen.
        return Ok;
      });
  if (!Ok) return false;
  Out.Kind = TkvImageData::ikJPEG;
  // The marker matters for four components only; grey and three-component pictures are written
  // without a Decode array.
  Out.AdobeInverted = Adobe && Out.Components == 4;
  return true;
}

// Leaves Out untouched when the result is false, so kvPrepareImage can go on to the platform
// loader. Once the signature P1 to P6 has matched, every failure is an exception. P1 to P3 hold
// digits, P4 to P6 binary samples.
bool kvReadPNM(const std::string& D, TRawImage& Out) {
  if (D.size() < 3 || D[0] != 'P' || D[1] < '1' || D[1] > '6') return false;
  const int Kind = D[1] - '0';
  size_t P = 2;
  int64_t W = 0, H = 0, Max = 1;
  if (!PnmNumber(D, P, W) || !PnmNumber(D, P, H)) throw EInvalidImage("Invalid PNM header");
  // Bitmaps (P1 and P4) have no maximum in their header, so Max stays 1 for them.
  if (Kind != 1 && Kind != 4 && !PnmNumber(D, P, Max)) throw EInvalidImage("Invalid PNM header");
  if (W <= 0 || H <= 0 || Max <= 0 || Max > 65535) throw EInvalidImage("Invalid PNM header");
  const bool Colour = Kind == 3 || Kind == 6;
  if (!TRawImage::SizeAllowed(W, H, Colour ? rpRGB24 : rpGray8))
    throw EInvalidImage("PNM image too large");
  const bool Binary = Kind >= 4;
  // Exactly one byte is skipped, since a sample may itself have the value of a space or line end.
  // P can pass the end of the data here when nothing follows the header.
  if (Binary) ++P;  // the single white space after the header
  const int64_t Samples = W * H * (Colour ? 3 : 1);
  const int Bytes = Max > 255 ? 2 : 1;
  if (Binary) {
    // Rows of a P4 bitmap are padded to whole bytes: 10 pixels take 2 bytes, so 3 such rows need
    // 6.
    const int64_t Need = Kind == 4 ? (W + 7) / 8 * H : Samples * Bytes;
    // P is compared first because D.size() - P is unsigned and would wrap round when P is past the
    // end.
    if (P > D.size() || static_cast<int64_t>(D.size() - P) < Need)
      throw EInvalidImage("PNM data too short");
  }
  Out.Allocate(static_cast<int32_t>(W), static_cast<int32_t>(H), Colour ? rpRGB24 : rpGray8,
               "PNM");
  // Maps 0..Max to 0..255, rounded to the nearest: 3 of 31 gives (765 + 15) / 31 = 25, where plain
  // division would give 24. The limit of 255 catches binary samples that are larger than Max.
  auto Scale = [&](int64_t V) {
    return static_cast<uint8_t>(std::min<int64_t>(255, (V * 255 + Max / 2) / Max));
  };
  if (Kind == 4) {
    const size_t Row = static_cast<size_t>((W + 7) / 8);
    for (int64_t Y = 0; Y < H; ++Y)
      for (int64_t X = 0; X < W; ++X) {
        // The leftmost pixel is the highest bit: pixel 10 of a row is bit 5 of its second byte. A
        // set bit means black, hence 0 in the grey result.
        const uint8_t B = static_cast<uint8_t>(D[P + static_cast<size_t>(Y) * Row + X / 8]);
        Out.Pixels[static_cast<size_t>(Y * W + X)] = (B >> (7 - X % 8)) & 1 ? 0 : 255;
      }
  } else if (Binary) {
    for (int64_t I = 0; I < Samples; ++I) {
      int64_t V = static_cast<uint8_t>(D[P + static_cast<size_t>(I * Bytes)]);
      // A Max above 255 means two bytes per sample, high byte first: 01 00 is 256.
      if (Bytes == 2) V = (V << 8) | static_cast<uint8_t>(D[P + static_cast<size_t>(I * 2 + 1)]);
      Out.Pixels[static_cast<size_t>(I)] = Scale(V);
    }
  } else {
    for (int64_t I = 0; I < Samples; ++I) {
      int64_t V = 0;
      if (Kind == 1) {  // plain bitmap: digits may stand without spaces
        // Everything except 0 and 1 is skipped, and comments are passed whole so that digits
        // inside them are not taken for pixels. Each digit is one pixel, so "0110" gives four;
        // PnmNumber would read it as one number.
        while (P < D.size() && D[P] != '0' && D[P] != '1') {
          if (D[P] == '#') {
            while (P < D.size() && D[P] != '\n') ++P;
          } else {
            ++P;
          }
        }
        if (P >= D.size()) throw EInvalidImage("PNM data too short");
        Out.Pixels[static_cast<size_t>(I)] = D[P++] == '1' ? 0 : 255;
        continue;
      }
      if (!PnmNumber(D, P, V)) throw EInvalidImage("PNM data too short");
      // A plain sample above the stated maximum counts as the maximum.
      Out.Pixels[static_cast<size_t>(I)] = Scale(std::min(V, Max));
    }
  }
  return true;
}

// Does nothing for opaque pictures, JPEG or fax data, so InsertImage can call it for every inline
// image.
void kvFlattenOnWhite(TkvImageData& Img) {
  if (Img.Alpha.empty() || Img.Kind != TkvImageData::ikRGB || Img.Components != 3) return;
  const size_t N = Img.Alpha.size();
  if (Img.Samples.size() < N * 3) return;
  for (size_t I = 0; I < N; ++I) {
    // The cast is needed because char may be signed: an alpha of 200 would otherwise be read as
    // -56.
    const int A = static_cast<uint8_t>(Img.Alpha[I]);
    for (int C = 0; C < 3; ++C) {
      const int V = static_cast<uint8_t>(Img.Samples[I * 3 + C]);
      // Weighted mean of the sample and white, rounded by the added 127. Alpha 255 keeps the
      // sample and alpha 0 gives 255; black at alpha 128 gives (0 + 32385 + 127) / 255 = 127.
      Img.Samples[I * 3 + C] = static_cast<char>((V * A + 255 * (255 - A) + 127) / 255);
    }
  }
  // An empty Alpha marks the picture as opaque, so a second call changes nothing.
  Img.Alpha.clear();
}

// Looks at the fourth byte of each RGBA pixel and stops at the first that is not 255. Other
// formats count as opaque, so a palette picture must be converted before the question is asked.
bool kvHasTransparency(const TRawImage& Raw) {
  if (Raw.Format != rpRGBA32) return false;
  const size_t N = size_t(Raw.Width) * Raw.Height;
  for (size_t I = 0; I < N; ++I)
    if (Raw.Pixels[I * 4 + 3] != 255) return true;
  return false;
}

// Tries JPEG, then PNM, then the platform loader. Every way out sets kind, size, components and
// depth together, because InsertImage builds the image dictionary from them alone.
TkvImageData kvPrepareImage(const std::string& Data, TkvImageOutFormat AOutFormat) {
  TkvImageData R;
  // JPEG data is written as it is, whatever the caller called it, unless it must become
  // fax data.
  if (AOutFormat == iofBMP && kvReadJPEGInfo(Data, R)) {
    R.Samples = Data;
    return R;
  }
  TRawImage Raw;
  if (!kvReadPNM(Data, Raw)) {
    TMemoryStream M(std::vector<uint8_t>(Data.begin(), Data.end()));
    TBitmap B;
    LoadPictureToBitmap(M, B);
    Raw = codecs::RawFromBitmap(B, true);
  }
  // Palette pictures become RGBA so that any transparency in them reaches the branches below.
  if (Raw.Format == rpIndexed8) Raw = Raw.ConvertedTo(rpRGBA32);
  if (Raw.Format == rpRGBA32 && AOutFormat == iofBMP) {
    // The colours as they are and, where any pixel is not opaque, the alpha beside them.
    const size_t N = size_t(Raw.Width) * Raw.Height;
    const bool Opaque = !kvHasTransparency(Raw);
    R.Width = Raw.Width;
    R.Height = Raw.Height;
    R.Kind = TkvImageData::ikRGB;
    R.Components = 3;
    R.Bits = 8;
    R.Samples.resize(N * 3);
    // Alpha is kept for all pixels or for none: a single pixel below 255 is enough to store N
    // bytes.
    if (!Opaque) R.Alpha.resize(N);
    for (size_t I = 0; I < N; ++I) {
      const uint8_t* S = &Raw.Pixels[I * 4];
      for (int C = 0; C < 3; ++C) R.Samples[I * 3 + C] = static_cast<char>(S[C]);
      if (!Opaque) R.Alpha[I] = static_cast<char>(S[3]);
    }
    return R;
  }
  if (Raw.Format == rpRGBA32) {
    // Fax data have no transparency: transparent parts show the white of the page.
    TRawImage Flat;
    Flat.Allocate(Raw.Width, Raw.Height, rpRGB24, "image");
    // The same rounding as in kvFlattenOnWhite, but from four bytes per pixel to three.
    for (size_t I = 0, N = size_t(Raw.Width) * Raw.Height; I < N; ++I) {
      const uint8_t* S = &Raw.Pixels[I * 4];
      for (int C = 0; C < 3; ++C)
        Flat.Pixels[I * 3 + C] =
            static_cast<uint8_t>((S[C] * S[3] + 255 * (255 - S[3]) + 127) / 255);
    }
    Raw = std::move(Flat);
  }
  R.Width = Raw.Width;
  R.Height = Raw.Height;
  if (AOutFormat == iofBMP) {
    // Grey pixels are widened to three equal bytes, since the samples are declared as three
    // components.
    if (Raw.Format == rpGray8) Raw = Raw.ConvertedTo(rpRGB24);
    R.Kind = TkvImageData::ikRGB;
    R.Components = 3;
    R.Bits = 8;
    R.Samples.assign(reinterpret_cast<const char*>(Raw.Pixels.data()), Raw.Pixels.size());
    return R;
  }
  // One bit per pixel: dark pixels (below half intensity) are black.
  const int Bpp = Raw.BytesPerPixel();
  std::vector<uint8_t> Grey(size_t(Raw.Width) * Raw.Height);
  for (size_t I = 0; I < Grey.size(); ++I) {
    const uint8_t* S = &Raw.Pixels[I * static_cast<size_t>(Bpp)];
    // The weights add up to 1000, so white stays 255. Pure red gives 76 and becomes black; pure
    // green gives 149 and becomes white.
    const int L = Bpp == 1 ? S[0] : (S[0] * 299 + S[1] * 587 + S[2] * 114) / 1000;
    // The encoder takes only 0 as black, so the threshold must be applied here.
    Grey[I] = L < 128 ? 0 : 255;
  }
  const std::vector<uint8_t> Fax = kvEncodeCCITT(Grey.data(), Raw.Width, Raw.Height, AOutFormat);
  R.Kind = TkvImageData::ikCCITT;
  // K tells the decoder which coding was used: -1 for Group 4, 0 for one-dimensional rows. It must
  // agree with the format given to kvEncodeCCITT.
  R.K = AOutFormat == iofCCITT4 ? -1 : 0;
  R.Components = 1;
  R.Bits = 1;
  R.Samples.assign(reinterpret_cast<const char*>(Fax.data()), Fax.size());
  return R;
}

// Content is appended only after the picture has been read and prepared, so an exception from a
// codec leaves the content stream as it was. AX and AY go into the matrices unmapped, because
// PageMatrix already leads from the shown page to page space.
void TkvPDContentWriter::InsertImage(double AX, double AY, TStream& AStream,
                                     TkvOutFormat /*AImageFormat*/, bool AInLine, double AWidth,
                                     double AHeight, int32_t AAngle,
                                     TkvImageOutFormat AOutFormat) {
  if (!FValid) return;
  // The caller's data from the stream's position on.
  std::string Data;
  {
    // Reads until nothing more comes, leaving the stream at its end. The whole data are needed in
    // memory as the key for shared images.
    char Buf[65536];
    for (int64_t N; (N = AStream.Read(Buf, sizeof Buf)) > 0;) Data.append(Buf, static_cast<size_t>(N));
  }
  TkvPDDocument& Doc = FRes.GetDocument();
  // The output format is part of the key: one picture written both as RGB and as fax data makes
  // two objects.
  TkvPDStream* Image = AInLine ? nullptr : FRes.FindImage(Data, AOutFormat);
  TkvImageData Img;
  if (!Image) Img = kvPrepareImage(Data, AOutFormat);

  const double W = std::fabs(AWidth), H = std::fabs(AHeight);
  // The colours are set inside the saved graphics state; the Q written at the end of either branch
  // brings the earlier ones back.
  std::string S = PageMatrix() + "0 g 0 G" + kEol;
  if (AAngle % 360 != 0) {
    // Turned about the upper-left corner: the lower-left corner moves with the turn.
    const double A = AAngle * kDegToRad;
    const double T = AHeight == 0 ? A + M_PI : A;
    // Chosen so that turning the image about its lower-left corner puts the upper-left one back on
    // (AX, AY). With AX 50, AY 700, height 100 and 90 degrees the lower-left corner goes to (150,
    // 700).
    const double Fx = AX + H * std::sin(T), Gy = AY - H * std::cos(T);
    // A later cm acts on the image first: the unit square is scaled to W x H, then turned, then
    // moved. Another order would skew the picture or swing it round the page origin.
    S += "1 0 0 1 " + Fixed3(Fx) + " " + Fixed3(Gy) + " cm" + kEol + Fixed3(std::cos(A)) + " " +
         Fixed3(std::sin(A)) + " " + Fixed3(-std::sin(A)) + " " + Fixed3(std::cos(A)) + " 0 0 cm" +
         kEol + Fixed3(W) + " 0.000 0.000 " + Fixed3(H) + " 0 0 cm" + kEol;
  } else {
    // PDF draws an image into the unit square from its lower-left corner, so the height is taken
    // off AY: a 200 x 100 image at (50, 700) gets the origin (50, 600).
    S += Fixed3(W) + " 0.000 0.000 " + Fixed3(H) + " " + Fixed3(AX) + " " + Fixed3(AY - H) + " cm" +
         kEol;
  }

  if (AInLine) {
    // An inline image has no soft mask: a picture with alpha is laid over white.
    kvFlattenOnWhite(Img);
    // The dictionary says what the data are: pixel size, colour space and depth, filter.
    const char* CS = Img.Components == 1 ? "/G" : Img.Components == 4 ? "/CMYK" : "/RGB";
    S += std::string("BI") + kEol + "/W " + std::to_string(Img.Width) + kEol + "/H " +
         std::to_string(Img.Height) + kEol + "/CS " + CS + kEol + "/BPC " +
         std::to_string(Img.Bits) + kEol;
    // RGB samples get no filter entry, as they go into the content uncompressed here.
    if (Img.Kind == TkvImageData::ikJPEG) {
      S += std::string("/F /DCT") + kEol;
      if (Img.AdobeInverted) S += std::string("/D [1 0 1 0 1 0 1 0]") + kEol;
    } else if (Img.Kind == TkvImageData::ikCCITT) {
      // The decoder needs Columns to split the bits into rows and Rows to know when to stop. Group
      // 4 data keep the default for EndOfBlock, since EncodeRows closes them with an end mark.
      S += "/F /CCF" + std::string(kEol) + "/DP << /K " + std::to_string(Img.K) + " /Columns " +
           std::to_string(Img.Width) + " /Rows " + std::to_string(Img.Height) +
           (Img.K == 0 ? " /EndOfBlock false" : "") + " >>" + kEol;
    }
    // One white-space byte separates ID from the data; a second would be read as data.
    S += "ID\n";
    Append(S);
    Append(Img.Samples);
    Append(std::string(kEol) + "EI" + kEol + "Q" + kEol);
    return;
  }

  if (!Image) {
    const uint32_t N = Doc.NewObjectNumber();
    TkvPDDocIntf* DI = Doc.GetBaseDoc();
    auto D = std::make_unique<TkvPDDictionary>(DI);
    D->Add("Type", std::make_unique<TkvPDName>("XObject"));
    D->Add("Subtype", std::make_unique<TkvPDName>("Image"));
    D->Add("Width", std::make_unique<TkvPDInteger>(Img.Width));
    D->Add("Height", std::make_unique<TkvPDInteger>(Img.Height));
    D->Add("ColorSpace", std::make_unique<TkvPDName>(Img.Components == 1   ? "DeviceGray"
                                                     : Img.Components == 4 ? "DeviceCMYK"
                                                                           : "DeviceRGB"));
    D->Add("BitsPerComponent", std::make_unique<TkvPDInteger>(Img.Bits));
    std::vector<uint8_t> Bytes;
    if (Img.Kind == TkvImageData::ikJPEG) {
      D->Add("Filter", std::make_unique<TkvPDName>("DCTDecode"));
      if (Img.AdobeInverted) {
        auto Dec = std::make_unique<TkvPDArray>(DI);
        // Gives 1 0 four times, one pair per CMYK component: the lowest sample is read as full ink
        // and the highest as none, which undoes the inversion.
        for (int I = 0; I < 8; ++I) Dec->Add(std::make_unique<TkvPDInteger>(1 - I % 2));
        D->Add("Decode", std::move(Dec));
      }
      Bytes.assign(Img.Samples.begin(), Img.Samples.end());
    } else if (Img.Kind == TkvImageData::ikCCITT) {
      D->Add("Filter", std::make_unique<TkvPDName>("CCITTFaxDecode"));
      auto P = std::make_unique<TkvPDDictionary>(DI);
      P->Add("K", std::make_unique<TkvPDInteger>(Img.K));
      P->Add("Columns", std::make_unique<TkvPDInteger>(Img.Width));
      P->Add("Rows", std::make_unique<TkvPDInteger>(Img.Height));
      // One-dimensional data end after the last row, without a return-to-control code.
      if (Img.K == 0) P->Add("EndOfBlock", std::make_unique<TkvPDBoolean>(false));
      D->Add("DecodeParms", std::move(P));
      Bytes.assign(Img.Samples.begin(), Img.Samples.end());
    } else {
      D->Add("Filter", std::make_unique<TkvPDName>("FlateDecode"));
      // Only RGB samples are compressed here; JPEG and fax data are already in the form their
      // filter names.
      Bytes = FlateCompressBytes(reinterpret_cast<const uint8_t*>(Img.Samples.data()),
                                 Img.Samples.size());
    }
    if (!Img.Alpha.empty()) {
      // The picture's alpha as its soft mask: a grey image of the same size, where black is
      // transparent and white opaque, so the page shows through as the picture intends.
      const uint32_t MaskNumber = Doc.NewObjectNumber();
      auto MD = std::make_unique<TkvPDDictionary>(DI);
      MD->Add("Type", std::make_unique<TkvPDName>("XObject"));
      MD->Add("Subtype", std::make_unique<TkvPDName>("Image"));
      MD->Add("Width", std::make_unique<TkvPDInteger>(Img.Width));
      MD->Add("Height", std::make_unique<TkvPDInteger>(Img.Height));
      MD->Add("ColorSpace", std::make_unique<TkvPDName>("DeviceGray"));
      MD->Add("BitsPerComponent", std::make_unique<TkvPDInteger>(8));
      MD->Add("Filter", std::make_unique<TkvPDName>("FlateDecode"));
      std::vector<uint8_t> MaskBytes =
          FlateCompressBytes(reinterpret_cast<const uint8_t*>(Img.Alpha.data()), Img.Alpha.size());
      MD->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(MaskBytes.size())));
      auto* MM = new TMemoryStream(std::move(MaskBytes));
      auto Mask = std::make_unique<TkvPDStream>(new TkvMemoryStream(MM, 0, 0, false, true),
                                                std::move(MD), MaskNumber, 0);
      Mask->SetIsChanged(true);
      // The reference holds just the number, so it can be added before the mask itself is handed
      // to the document.
      D->Add("SMask", std::make_unique<TkvPDIndirectRef>(MaskNumber, 0));
      Doc.AddToCollection(std::move(Mask));
    }
    // Length is the size after compression, so it can be added only once Bytes is final, and
    // before D and Bytes are moved away.
    D->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Bytes.size())));
    auto* M = new TMemoryStream(std::move(Bytes));
    auto St = std::make_unique<TkvPDStream>(new TkvMemoryStream(M, 0, 0, false, true),
                                            std::move(D), N, 0);
    St->SetIsChanged(true);
    // The plain pointer is taken before the move empties St; from then on it refers to an object
    // held by the document.
    Image = St.get();
    Doc.AddToCollection(std::move(St));
    // Registered only when complete, so a failed insertion leaves no entry for FindImage to
    // return.
    FRes.RememberImage(Data, AOutFormat, Image);
  }
  // Asked for on every call, even for a shared image, because the name belongs to the page and
  // this page may not list the object yet.
  const std::string Name = FRes.ResourceTag(FPage, resXObject, Image);
  Append(S + "/" + Name + " Do" + kEol + "Q" + kEol);
}

}  // namespace vellumo
