#include "platform/metafile/EmfPlusPlayer.h"

namespace vellumo {

struct TEmfPlusPlayer::TImpl {
  TBitmap* Target;
};

TEmfPlusPlayer::TEmfPlusPlayer(TBitmap& Target) : FImpl(std::make_unique<TImpl>()) { FImpl->Target = &Target; }
TEmfPlusPlayer::~TEmfPlusPlayer() = default;
void TEmfPlusPlayer::SetPlacement(const TXForm&, const TRegion*) {}
void TEmfPlusPlayer::Play(const uint8_t*, size_t) {}

}  // namespace vellumo
