/*
 * Delivers a page's text lines to the caller's list. In plain mode the base device writes there
 * directly; in formatting mode it fills a private list, from which EndPage copies the texts alone.
 * That list is then dropped and not made again, so a formatting device yields one page.
 */
#include "pdf/text/PDTextExportDev.h"

namespace vellumo {

TkvTextExport::TkvTextExport(TkvWideStringList* AStrList, bool ANeedFormattting)
    : TkvTextExport(AStrList, ANeedFormattting ? std::make_unique<TkvWideStringList>() : nullptr,
                    ANeedFormattting) {}

// The base is constructed before the members, so ATemp.get() is read while ATemp still owns the
// list; the later move keeps its address.
TkvTextExport::TkvTextExport(TkvWideStringList* AStrList, std::unique_ptr<TkvWideStringList> ATemp,
                             bool ANeedFormatting)
    : TkvSearchDevice(ATemp ? ATemp.get() : AStrList),
      FStringList(ANeedFormatting ? AStrList : nullptr),
      FTempStrList(std::move(ATemp)),
      FNeedFormatting(ANeedFormatting) {
  SetMaintainTableAndColumn(ANeedFormatting);
  // Text is read as written: a rotated page gives its lines as on the page turned upright.
  SetReadUpright(true);
  SetReadScreenAnnots(true);
}

TkvTextExport::~TkvTextExport() = default;

void TkvTextExport::EndPage() {
  // Runs on every way out, the early return included, so FLines never outlasts the list it points
  // to.
  struct TFree {
    TkvTextExport* Self;
    ~TFree() {
      if (Self->FNeedFormatting) {
        Self->FTempStrList.reset();
        Self->FLines = nullptr;
      }
    }
  } Free{this};
  TkvSearchDevice::EndPage();
  if (!FNeedFormatting || !FTempStrList || !FStringList) return;
  for (int32_t I = 0; I < FTempStrList->GetCount(); ++I) {
    std::u16string S = FTempStrList->Get(I);
    // Takes off one line break only: "ab\r\n" is added as "ab".
    if (S.size() > 1 && S.compare(S.size() - 2, 2, u"\r\n") == 0) S.resize(S.size() - 2);
    FStringList->Add(S);
  }
}

}  // namespace vellumo
