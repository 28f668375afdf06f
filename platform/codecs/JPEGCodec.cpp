// JPEG through libjpeg. libjpeg reports a fatal error by calling error_exit, which
// must not return; we leave with longjmp. To keep that sound, every libjpeg call
// runs inside one small function (RunDecode, RunEncode) whose frame holds no object
// with a destructor: the longjmp only skips libjpeg's own C frames and our callbacks,
// which hold none either. The C++ side (buffers, the exception) lives in the caller.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

// libjpeg's header needs FILE and size_t declared before it.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/codecs/CodecCore.h"

namespace vellumo::codecs {
namespace {

// Memory libjpeg may take for its own buffers (the coefficients of a progressive
// picture); beyond it the decoder fails instead of growing without bound.
constexpr long MaxLibraryMemory = 512L << 20;
// A progressive picture normally has about ten scans; hundreds of them only make a
// file that takes forever to decode.
constexpr int MaxScans = 500;

struct TErrorManager {
  jpeg_error_mgr Pub;
  jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void Fail(j_common_ptr C, const char* Text) {
  auto* E = reinterpret_cast<TErrorManager*>(C->err);
  std::snprintf(E->Message, sizeof E->Message, "%s", Text);
  longjmp(E->Jump, 1);
}

extern "C" void OnErrorExit(j_common_ptr C) {
  auto* E = reinterpret_cast<TErrorManager*>(C->err);
  C->err->format_message(C, E->Message);
  longjmp(E->Jump, 1);
}

extern "C" void OnEmitMessage(j_common_ptr C, int Level) {
  if (Level >= 0) return;  // trace messages
  // The source ran dry: libjpeg would pad the rest of the picture with grey and carry
  // on. A cut-off file is an error for us, not a half-grey picture.
  if (C->err->msg_code == JWRN_JPEG_EOF) Fail(C, "Premature end of JPEG file");
  C->err->num_warnings++;  // corrupt-data warnings: keep the best-effort picture
}

extern "C" void OnProgress(j_common_ptr C) {
  if (C->is_decompressor) {
    auto* D = reinterpret_cast<j_decompress_ptr>(C);
    if (D->input_scan_number > MaxScans) Fail(C, "JPEG file has too many scans");
  }
}

void InitErrors(TErrorManager& E) {
  jpeg_std_error(&E.Pub);
  E.Pub.error_exit = OnErrorExit;
  E.Pub.emit_message = OnEmitMessage;
  E.Message[0] = 0;
}

struct TDecodeContext {
  TErrorManager Err;
  jpeg_decompress_struct Info;
  jpeg_progress_mgr Progress;
  const uint8_t* Data;
  size_t Size;
  TJPEGDecodeOptions Options;
  bool HeaderOnly;
  bool Created;
  // Results, written by RunDecode.
  TJPEGInfo Header;
  TRawImage* Image;
  std::vector<uint8_t>* Samples;  // raw output rows before CMYK conversion
  int OutComponents;
  bool Inverted;  // Adobe CMYK, stored inverted
  const char* OutOfMemory;
};

// Returns 0 on success, 1 after a libjpeg error (message in Err.Message).
int RunDecode(TDecodeContext* C) {
  if (setjmp(C->Err.Jump)) return 1;
  C->Info.err = &C->Err.Pub;
  jpeg_create_decompress(&C->Info);
  C->Created = true;
  C->Info.mem->max_memory_to_use = MaxLibraryMemory;
  C->Progress.progress_monitor = OnProgress;
  C->Info.progress = &C->Progress;
  jpeg_mem_src(&C->Info, C->Data, static_cast<unsigned long>(C->Size));
  jpeg_read_header(&C->Info, TRUE);

  TJPEGInfo& H = C->Header;
  H.Width = static_cast<int32_t>(C->Info.image_width);
  H.Height = static_cast<int32_t>(C->Info.image_height);
  H.Components = C->Info.num_components;
  H.Progressive = C->Info.progressive_mode != 0;
  if (C->Info.saw_JFIF_marker && C->Info.X_density > 0 && C->Info.Y_density > 0) {
    if (C->Info.density_unit == 1) {
      H.XDPI = C->Info.X_density;
      H.YDPI = C->Info.Y_density;
    } else if (C->Info.density_unit == 2) {
      H.XDPI = C->Info.X_density * 2.54;
      H.YDPI = C->Info.Y_density * 2.54;
    }
  }
  if (C->HeaderOnly) return 0;

  const bool Cmyk = C->Info.jpeg_color_space == JCS_CMYK || C->Info.jpeg_color_space == JCS_YCCK;
  C->Inverted = Cmyk && C->Info.saw_Adobe_marker;
  if (Cmyk) {
    C->Info.out_color_space = JCS_CMYK;
  } else if (C->Info.num_components == 1 || C->Options.Grayscale) {
    C->Info.out_color_space = JCS_GRAYSCALE;
  } else {
    C->Info.out_color_space = JCS_RGB;
    if (C->Options.Quantize256) {
      C->Info.quantize_colors = TRUE;
      C->Info.desired_number_of_colors = 256;
      C->Info.two_pass_quantize = TRUE;
    }
  }
  const int Denom = C->Options.ScaleDenom;
  C->Info.scale_num = 1;
  C->Info.scale_denom = (Denom == 2 || Denom == 4 || Denom == 8) ? unsigned(Denom) : 1u;
  C->Info.do_fancy_upsampling = C->Options.Smoothing ? TRUE : FALSE;
  C->Info.do_block_smoothing = C->Options.Smoothing ? TRUE : FALSE;
  jpeg_start_decompress(&C->Info);

  const uint32_t W = C->Info.output_width, Hh = C->Info.output_height;
  C->OutComponents = C->Info.out_color_components;
  if (C->Info.quantize_colors) C->OutComponents = 1;
  const TRawPixelFormat Target = C->Info.quantize_colors ? rpIndexed8
                                 : Cmyk ? (C->Options.Grayscale ? rpGray8 : rpRGB24)
                                 : C->OutComponents == 1 ? rpGray8
                                                         : rpRGB24;
  if (!TRawImage::SizeAllowed(W, Hh, Target) ||
      !TRawImage::SizeAllowed(W, Hh, C->OutComponents == 4 ? rpRGBA32 : Target))
    Fail(reinterpret_cast<j_common_ptr>(&C->Info), "JPEG image is too large");
  C->Image->Width = static_cast<int32_t>(W);
  C->Image->Height = static_cast<int32_t>(Hh);
  C->Image->Format = Target;
  const size_t RowBytes = size_t(W) * size_t(C->OutComponents);
  std::vector<uint8_t>& Out = *C->Samples;
  // The buffer grows with the rows really decoded, so a header that promises a huge
  // picture costs memory only for the data that is there.
  while (C->Info.output_scanline < Hh) {
    const size_t Have = size_t(C->Info.output_scanline) * RowBytes;
    bool Grown = true;
    try {
      if (Out.size() < Have + RowBytes) Out.resize(Have + RowBytes);
    } catch (...) {
      Grown = false;
    }
    if (!Grown) Fail(reinterpret_cast<j_common_ptr>(&C->Info), C->OutOfMemory);
    JSAMPROW Row = Out.data() + Have;
    jpeg_read_scanlines(&C->Info, &Row, 1);
  }
  if (C->Info.quantize_colors) {
    const int N = C->Info.actual_number_of_colors;
    for (int i = 0; i < N && i < 256; ++i)
      C->Image->Palette.push_back(0xFF000000u | (uint32_t(C->Info.colormap[0][i]) << 16) |
                                  (uint32_t(C->Info.colormap[1][i]) << 8) |
                                  uint32_t(C->Info.colormap[2][i]));
  }
  jpeg_finish_decompress(&C->Info);
  return 0;
}

TDecodeContext* NewDecodeContext(const uint8_t* Data, size_t Size) {
  if (Data == nullptr || Size < 4) throw EJPEG("JPEG error: not a JPEG file (too short)");
  auto* C = new TDecodeContext();
  std::memset(static_cast<void*>(C), 0, sizeof *C);
  InitErrors(C->Err);
  C->Data = Data;
  C->Size = Size;
  C->OutOfMemory = "Out of memory decoding the JPEG image";
  return C;
}

struct TDecodeGuard {
  TDecodeContext* C;
  ~TDecodeGuard() {
    if (C->Created) jpeg_destroy_decompress(&C->Info);
    delete C;
  }
};

}  // namespace

TJPEGInfo ReadJPEGInfo(const uint8_t* Data, size_t Size) {
  TDecodeGuard G{NewDecodeContext(Data, Size)};
  G.C->HeaderOnly = true;
  if (RunDecode(G.C) != 0) throw EJPEG(std::string("JPEG error: ") + G.C->Err.Message);
  return G.C->Header;
}

TRawImage DecodeJPEG(const uint8_t* Data, size_t Size, const TJPEGDecodeOptions& Options) {
  TRawImage Image;
  std::vector<uint8_t> Samples;
  TDecodeGuard G{NewDecodeContext(Data, Size)};
  G.C->Options = Options;
  G.C->Image = &Image;
  G.C->Samples = &Samples;
  if (RunDecode(G.C) != 0) throw EJPEG(std::string("JPEG error: ") + G.C->Err.Message);
  if (G.C->OutComponents == 4) {
    // CMYK to RGB: each ink darkens its channel and black darkens all three.
    const bool Inv = G.C->Inverted;
    const size_t N = size_t(Image.Width) * size_t(Image.Height);
    const bool Gray = Image.Format == rpGray8;
    Image.Pixels.resize(N * (Gray ? 1 : 3));
    for (size_t i = 0; i < N; ++i) {
      unsigned c = Samples[4 * i], m = Samples[4 * i + 1], y = Samples[4 * i + 2],
               k = Samples[4 * i + 3];
      if (!Inv) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      const unsigned r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
      if (Gray)
        Image.Pixels[i] = uint8_t((r * 299u + g * 587u + b * 114u + 500u) / 1000u);
      else {
        Image.Pixels[3 * i] = uint8_t(r);
        Image.Pixels[3 * i + 1] = uint8_t(g);
        Image.Pixels[3 * i + 2] = uint8_t(b);
      }
    }
  } else {
    Image.Pixels = std::move(Samples);
  }
  Image.XDPI = G.C->Header.XDPI;
  Image.YDPI = G.C->Header.YDPI;
  return Image;
}

namespace {

// The C++ side of one encoding, owned by the caller of RunEncode: where the rows come from
// and where the file goes. The functions libjpeg's callbacks reach it through catch
// everything, so no exception ever crosses libjpeg's frames.
struct TEncodeSide {
  const TRawRows* Rows = nullptr;
  TRawPixelFormat Want = rpRGB24;  // rpGray8 or rpRGB24
  std::vector<uint8_t> Line;       // a row converted to Want
  std::vector<uint8_t> Buffer;     // compressed bytes waiting for Write
  TEncodedWrite Write = nullptr;
  void* WriteCtx = nullptr;
  std::exception_ptr Error;
};

struct TEncodeContext {
  TErrorManager Err;
  jpeg_compress_struct Info;
  jpeg_destination_mgr Dest;
  bool Created;
  TEncodeSide* Side;
  int32_t Width, Height;
  bool Gray;
  double XDPI, YDPI;
  int Quality;
};

constexpr size_t OutChunk = 64 * 1024;

// Row Y in the encoder's format, or null when the source failed (its exception is kept).
const uint8_t* NextRow(TEncodeSide* S, int32_t Y) noexcept {
  try {
    const uint8_t* Row = S->Rows->Row(Y);
    if (!Row) throw EJPEG("JPEG error: a row of the picture is missing");
    if (S->Rows->Format == S->Want) return Row;
    if (S->Line.empty()) S->Line.resize(size_t(S->Rows->Width) * TRawImage::BytesPerPixel(S->Want));
    TRawImage::ConvertRow(Row, S->Rows->Format, S->Rows->Palette, S->Rows->Width, S->Want,
                          S->Line.data());
    return S->Line.data();
  } catch (...) {
    S->Error = std::current_exception();
    return nullptr;
  }
}

// Hands the first Size bytes of the buffer to the writer; false when it failed.
bool Flush(TEncodeSide* S, size_t Size) noexcept {
  try {
    if (Size > 0) S->Write(S->WriteCtx, S->Buffer.data(), Size);
    return true;
  } catch (...) {
    S->Error = std::current_exception();
    return false;
  }
}

extern "C" void DestInit(j_compress_ptr Info) {
  auto* C = reinterpret_cast<TEncodeContext*>(Info->client_data);
  C->Dest.next_output_byte = C->Side->Buffer.data();
  C->Dest.free_in_buffer = C->Side->Buffer.size();
}

extern "C" boolean DestEmpty(j_compress_ptr Info) {
  auto* C = reinterpret_cast<TEncodeContext*>(Info->client_data);
  // libjpeg empties only a full buffer.
  if (!Flush(C->Side, C->Side->Buffer.size()))
    Fail(reinterpret_cast<j_common_ptr>(Info), "cannot write the JPEG image");
  C->Dest.next_output_byte = C->Side->Buffer.data();
  C->Dest.free_in_buffer = C->Side->Buffer.size();
  return TRUE;
}

extern "C" void DestTerm(j_compress_ptr Info) {
  auto* C = reinterpret_cast<TEncodeContext*>(Info->client_data);
  if (!Flush(C->Side, C->Side->Buffer.size() - C->Dest.free_in_buffer))
    Fail(reinterpret_cast<j_common_ptr>(Info), "cannot write the JPEG image");
}

int RunEncode(TEncodeContext* C) {
  if (setjmp(C->Err.Jump)) return 1;
  C->Info.err = &C->Err.Pub;
  jpeg_create_compress(&C->Info);
  C->Created = true;
  C->Info.client_data = C;
  C->Dest.init_destination = DestInit;
  C->Dest.empty_output_buffer = DestEmpty;
  C->Dest.term_destination = DestTerm;
  C->Info.dest = &C->Dest;
  C->Info.image_width = JDIMENSION(C->Width);
  C->Info.image_height = JDIMENSION(C->Height);
  C->Info.input_components = C->Gray ? 1 : 3;
  C->Info.in_color_space = C->Gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&C->Info);
  jpeg_set_quality(&C->Info, C->Quality, TRUE);
  if (C->XDPI > 0 && C->YDPI > 0 && C->XDPI < 65536 && C->YDPI < 65536) {
    C->Info.density_unit = 1;
    C->Info.X_density = UINT16(C->XDPI + 0.5);
    C->Info.Y_density = UINT16(C->YDPI + 0.5);
  }
  jpeg_start_compress(&C->Info, TRUE);
  while (C->Info.next_scanline < C->Info.image_height) {
    const uint8_t* Row = NextRow(C->Side, int32_t(C->Info.next_scanline));
    if (!Row) Fail(reinterpret_cast<j_common_ptr>(&C->Info), "the picture's rows ran out");
    JSAMPROW Sample = const_cast<uint8_t*>(Row);
    jpeg_write_scanlines(&C->Info, &Sample, 1);
  }
  jpeg_finish_compress(&C->Info);
  return 0;
}

void AppendTo(void* Ctx, const uint8_t* Data, size_t Size) {
  auto* Out = static_cast<std::vector<uint8_t>*>(Ctx);
  Out->insert(Out->end(), Data, Data + Size);
}

}  // namespace

void EncodeJPEG(const TRawRows& Rows, int Quality, bool Grayscale, TEncodedWrite Write, void* Ctx) {
  if (Rows.Width <= 0 || Rows.Height <= 0 || !Rows.Row)
    throw EJPEG("JPEG error: cannot write an empty image");
  if (Rows.Width > 65500 || Rows.Height > 65500)
    throw EJPEG("JPEG error: image is too large for JPEG (65500 pixels a side at most)");
  TEncodeSide Side;
  Side.Rows = &Rows;
  Side.Want = (Grayscale || Rows.Format == rpGray8) ? rpGray8 : rpRGB24;
  Side.Buffer.resize(OutChunk);
  Side.Write = Write;
  Side.WriteCtx = Ctx;
  auto* C = new TEncodeContext();
  std::memset(static_cast<void*>(C), 0, sizeof *C);
  InitErrors(C->Err);
  C->Side = &Side;
  C->Width = Rows.Width;
  C->Height = Rows.Height;
  C->Gray = Side.Want == rpGray8;
  C->XDPI = Rows.XDPI;
  C->YDPI = Rows.YDPI;
  C->Quality = Quality < 1 ? 1 : Quality > 100 ? 100 : Quality;
  const int Rc = RunEncode(C);
  std::string Message = C->Err.Message;
  if (C->Created) jpeg_destroy_compress(&C->Info);
  delete C;
  if (Side.Error) std::rethrow_exception(Side.Error);
  if (Rc != 0) throw EJPEG("JPEG error: " + Message);
}

std::vector<uint8_t> EncodeJPEG(const TRawImage& Image, int Quality, bool Grayscale) {
  if (Image.Empty()) throw EJPEG("JPEG error: cannot write an empty image");
  std::vector<uint8_t> Out;
  const TRawRows Rows = TRawRows::Of(Image);
  try {
    EncodeJPEG(Rows, Quality, Grayscale, AppendTo, &Out);
  } catch (const std::bad_alloc&) {
    throw EJPEG("JPEG error: Out of memory encoding the JPEG image");
  }
  return Out;
}

}  // namespace vellumo::codecs
