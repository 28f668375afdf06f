/*
 * Keeps the table of contents in step with the base engine's document: entries are accepted only
 * between BeginDoc and EndDoc, and a refused entry leaves the list unchanged.
 */
#include "export/kvCstPlnEng.h"

namespace vellumo::kvexport {

TkvCustomPlainSheetEngine::TkvCustomPlainSheetEngine() { Preferences.ActiveHyperLinks = true; }

void TkvCustomPlainSheetEngine::BeginDoc() {
  // A repeated call while a document is open must not lose the entries collected so far.
  if (!IsDocumentStarted()) FTOCItemList.clear();
  TkvCustomDocumentEngine::BeginDoc();
}

void TkvCustomPlainSheetEngine::EndDoc() {
  // Read before the base call, which may change the state; the list is freed even when that call
  // throws.
  bool Open = IsDocumentStarted();
  try {
    TkvCustomDocumentEngine::EndDoc();
  } catch (...) {
    if (Open) FTOCItemList.clear();
    throw;
  }
  if (Open) FTOCItemList.clear();
}

int32_t TkvCustomPlainSheetEngine::AddTOCItem(const std::u16string& Title, int32_t ParentNode,
                                              double Top, int32_t PageNumber) {
  int32_t Count = static_cast<int32_t>(FTOCItemList.size());
  // A parent must already be listed: with two entries, -1, 0 and 1 pass and 2 is refused.
  if (!IsDocumentStarted() || ParentNode < -1 || ParentNode >= Count || PageNumber < 1 ||
      PageNumber > PageCount())
    return -1;
  TkvTOCItem I;
  I.Title = Title;
  I.ParentNode = ParentNode;
  I.PageNumber = PageNumber;
  I.Y = ToNativeY(Top);
  FTOCItemList.push_back(I);
  return Count;
}

int32_t TkvCustomPlainSheetEngine::AddTOCItem(const std::u16string& Title, int32_t ParentNode,
                                              const std::string& URL) {
  int32_t Count = static_cast<int32_t>(FTOCItemList.size());
  if (!IsDocumentStarted() || ParentNode < -1 || ParentNode >= Count) return -1;
  TkvTOCItem I;
  I.Title = Title;
  I.ParentNode = ParentNode;
  I.URL = URL;
  FTOCItemList.push_back(I);
  return Count;
}

}  // namespace vellumo::kvexport
