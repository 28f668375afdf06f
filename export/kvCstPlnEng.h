// TkvCustomPlainSheetEngine: the layer between the engine base and writers of
// page-oriented files (the PDF writer derives from it). It collects a table of contents
// while a document is open, for the writer to turn into its outline at the end, and
// makes link-like words active hyperlinks by default. Every drawing and band operation
// is the base's.
#pragma once

#include "export/kvCstDocEng.h"

namespace vellumo::kvexport {

// One table-of-contents entry; its index in the list is its node number.
struct TkvTOCItem {
  std::u16string Title;
  int32_t PageNumber = 0;  // from 1; 0 for a link entry
  int32_t ParentNode = -1;
  double X = 0, Y = 0;
  std::string URL;
};

class TkvCustomPlainSheetEngine : public TkvCustomDocumentEngine {
 public:
  TkvCustomPlainSheetEngine();

  // BeginDoc starts an empty table of contents; EndDoc frees it after the writer's end of
  // document has read it.
  void BeginDoc() override;
  void EndDoc() override;

  // An entry for a page (1 to PageCount) under ParentNode (-1 or an existing node):
  // returns its node number, or -1 when refused (no document, bad parent or page).
  virtual int32_t AddTOCItem(const std::u16string& Title, int32_t ParentNode, double Top,
                             int32_t PageNumber);
  // A link entry.
  virtual int32_t AddTOCItem(const std::u16string& Title, int32_t ParentNode,
                             const std::string& URL);
  const std::vector<TkvTOCItem>& TOCItems() const { return FTOCItemList; }

 protected:
  std::vector<TkvTOCItem> FTOCItemList;
};

}  // namespace vellumo::kvexport
