/*
 * Serves decoded JBIG2 data by forwarding byte reads to a decoder that is built in the constructor
 * from the source and the optional global segments. The stream holds its own counted reference to
 * the globals, taken in setGlobalCtx and given up in the destructor. An object built without a
 * decoder answers reads with -1.
 */
#include "pdf/core/streams/JBIG2Stream.h"

#include <memory>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/render/jbig2/JBIG2Decoder.h"

namespace vellumo {

TkvJBIG2Stream::TkvJBIG2Stream(TkvStream* Astream, bool StreamOwned)
    : TkvFilterStream(Astream, StreamOwned) {}

TkvJBIG2Stream::TkvJBIG2Stream(TkvStream* Astream, TkvStream* globalCtx, bool isWhiteHigh,
                               bool StreamOwned)
    : TkvFilterStream(Astream, StreamOwned), FIsWhiteHigh(false) {
  setGlobalCtx(globalCtx);
  FDecoder = std::make_unique<TkvJBIG2Decoder>(Astream, globalCtx, isWhiteHigh);
}

TkvJBIG2Stream::~TkvJBIG2Stream() { ReleaseStream(FGlobalCtx); }

int32_t TkvJBIG2Stream::GetChar() { return FDecoder ? FDecoder->GetChar() : -1; }

int32_t TkvJBIG2Stream::LookChar() { return FDecoder ? FDecoder->LookChar() : -1; }

void TkvJBIG2Stream::Reset() {
  FStream->Reset();
  if (FDecoder) FDecoder->Reset();
}

TkvStream* TkvJBIG2Stream::Stream() {
  FStream->Reset();
  return FStream;
}

void TkvJBIG2Stream::SetDecodeArray(TkvPDArray* ADecodeArray) {
  if (ADecodeArray == nullptr || ADecodeArray->GetLength() < 1) return;
  TkvPDBaseObject* first = ADecodeArray->Get(0);
  // Stays at -1 for an element that is neither a real nor an integer, so such an array changes
  // nothing.
  long double v = -1;
  if (auto* r = dynamic_cast<TkvPDReal*>(first))
    v = r->GetValue();
  else if (auto* i = dynamic_cast<TkvPDInteger*>(first))
    v = static_cast<long double>(i->GetValue());
  if (v == 1) FIsWhiteHigh = false;
}

void TkvJBIG2Stream::setGlobalCtx(TkvStream* AGlobalCtx) {
  if (AGlobalCtx == FGlobalCtx) return;
  // The new reference is taken before the old one is released, in case the old stream holds the
  // last reference to the new one.
  if (AGlobalCtx) AGlobalCtx->IncRef();
  ReleaseStream(FGlobalCtx);
  FGlobalCtx = AGlobalCtx;
}

void TkvJBIG2Stream::SetImageSize(int64_t AWidth, int64_t AHeight) {
  // The cast gives null when there is no decoder, and the size is then ignored.
  if (auto* d = dynamic_cast<TkvJBIG2Decoder*>(FDecoder.get())) d->SetExpectedSize(AWidth, AHeight);
}

}  // namespace vellumo
