// The plain-text export device: the search device in a plain mode (lines with their
// character rectangles go to the caller's list) or a formatting mode (tabs and gap spaces
// kept, texts only).
#pragma once

#include <memory>

#include "pdf/text/PDSearchDev.h"

namespace vellumo {

class TkvTextExport : public TkvSearchDevice {
 public:
  TkvTextExport(TkvWideStringList* AStrList, bool ANeedFormattting);
  ~TkvTextExport() override;
  void EndPage() override;

 private:
  TkvTextExport(TkvWideStringList* AStrList, std::unique_ptr<TkvWideStringList> ATemp,
                bool ANeedFormatting);

  TkvWideStringList* FStringList = nullptr;         // formatting mode: the caller's list
  std::unique_ptr<TkvWideStringList> FTempStrList;  // formatting mode: the lines being made
  bool FNeedFormatting;
};

}  // namespace vellumo
