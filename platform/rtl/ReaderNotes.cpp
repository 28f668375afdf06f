/*
 * Keeps the sink in a function-local static, built on first use, which also serves calls during
 * start-up.
 */
#include "platform/rtl/ReaderNotes.h"

namespace vellumo {

namespace {
TReaderNotice& NoticeSlot() {
  static TReaderNotice Notice;
  return Notice;
}
}  // namespace

void SetReaderNotice(TReaderNotice Notice) { NoticeSlot() = std::move(Notice); }

void ReaderNotice(const std::string& Text) {
  if (NoticeSlot()) NoticeSlot()(Text);
}

}  // namespace vellumo
