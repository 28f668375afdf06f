/*
 * Keeps PNG bytes as the picture's real content and treats the decoded picture as a cache. Probe
 * reads the size straight from the header for both ways of loading, while drawing and the
 * transparency question go through Decode, which gets its decoder from the global graphic handler.
 * New bytes loaded from a stream discard the cache.
 */
#include "richtext/model/rtf/QLDeferredGraphic.h"

#include <cstring>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"

namespace vellumo::rtf {

namespace {

uint32_t BigEndian32(const uint8_t* P) {
  return (uint32_t{P[0]} << 24) | (uint32_t{P[1]} << 16) | (uint32_t{P[2]} << 8) | P[3];
}

std::vector<uint8_t> ReadAll(TStream& Stream) {
  const int64_t left = Stream.GetSize() - Stream.GetPosition();
  std::vector<uint8_t> data(static_cast<size_t>(left > 0 ? left : 0));
  if (!data.empty()) Stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

}  // namespace

bool TQLDeferredGraphic::Probe(const std::vector<uint8_t>& Data) {
  // Signature, then the first chunk: 13 bytes of "IHDR" holding width and height.
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // 8 bytes of signature, 8 of chunk length and type, and 13 of chunk body: the fixed offsets
  // below stay inside these 29.
  if (Data.size() < 8 + 8 + 13) return false;
  const uint8_t* p = Data.data();
  if (std::memcmp(p, kSignature, 8) != 0) return false;
  if (BigEndian32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  const uint32_t w = BigEndian32(p + 16), h = BigEndian32(p + 20);
  // The upper bound makes both values fit the int fields.
  if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
  FWidth = static_cast<int>(w);
  FHeight = static_cast<int>(h);
  return true;
}

std::unique_ptr<TQLDeferredGraphic> TQLDeferredGraphic::CreatePNG(std::vector<uint8_t> Data) {
  std::unique_ptr<TQLDeferredGraphic> g(new TQLDeferredGraphic());
  if (!g->Probe(Data)) return nullptr;
  g->FData = std::move(Data);
  return g;
}

void TQLDeferredGraphic::LoadFromStream(TStream& Stream) {
  std::vector<uint8_t> data = ReadAll(Stream);
  // Probing on a separate object leaves this one's bytes, size and cache untouched when the data
  // is refused.
  TQLDeferredGraphic probe;
  if (!probe.Probe(data)) throw EInvalidGraphic("Invalid PNG data");
  FData = std::move(data);
  FWidth = probe.FWidth;
  FHeight = probe.FHeight;
  // The cached picture and the remembered failure belong to the old bytes.
  FDecoded.reset();
  FFailed = false;
}

void TQLDeferredGraphic::SaveToStream(TStream& Stream) {
  if (!FData.empty()) Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

const TGraphic* TQLDeferredGraphic::Decode() const {
  // After a failure FDecoded is still null, so this returns null without trying again.
  if (FDecoded || FFailed) return FDecoded.get();
  try {
    std::unique_ptr<TGraphic> g = QLGlobalGraphicHandler().CreateGraphicByType(qlgtPNG);
    if (!g) throw EInvalidGraphic("No PNG class");
    TMemoryStream data(FData);
    g->LoadFromStream(data);
    FDecoded = std::move(g);
  } catch (const std::exception&) {
    FFailed = true;
  }
  return FDecoded.get();
}

bool TQLDeferredGraphic::GetTransparent() const {
  const TGraphic* g = Decode();
  return g && g->GetTransparent();
}

void TQLDeferredGraphic::AssignTo(TBitmap& Dest) const {
  const TGraphic* g = Decode();
  if (!g) throw EInvalidGraphic("Invalid PNG data");
  g->AssignTo(Dest);
}

std::unique_ptr<TGraphic> TQLDeferredGraphic::Clone() const {
  std::unique_ptr<TQLDeferredGraphic> copy(new TQLDeferredGraphic());
  copy->FData = FData;
  copy->FWidth = FWidth;
  copy->FHeight = FHeight;
  // A known failure is carried over with the bytes, sparing the copy a useless attempt; a decoded
  // picture is not.
  copy->FFailed = FFailed;
  return copy;
}

}  // namespace vellumo::rtf
