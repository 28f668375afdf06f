// Small formatted documents for the selection, search and clipboard tests: built in code on
// a monospaced sheet, or read from RTF into a viewer and formatted there.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/layout/FormattedDoc.h"

namespace vellumo::rtf::layouttests {

// A monospaced sheet: text style 0 plain, 1 bold (both Unicode), 2 plain 8-bit text.
struct TMonoSheet {
  TMonoSheet() {
    Sheet.TextStyles()[0].FontName = u"Liberation Mono";
    Sheet.TextStyles()[0].SizeDouble = 20;
    while (Sheet.TextStyles().Count() < 3) Sheet.TextStyles().Add();
    Sheet.TextStyles()[1].FontName = u"Liberation Mono";
    Sheet.TextStyles()[1].SizeDouble = 20;
    Sheet.TextStyles()[1].Style = fsBold;
    Sheet.TextStyles()[2].FontName = u"Liberation Mono";
    Sheet.TextStyles()[2].SizeDouble = 20;
    Sheet.TextStyles()[2].Unicode = false;
  }
  TQLStyle Sheet;
};

// A document on a monospaced sheet, formatted for Width pixels on a screen canvas.
struct TSelDoc : TMonoSheet {
  TSelDoc() : D(Sheet) {}
  void Format(int32_t Width = 400) {
    TQLFormatArea A;
    A.LeftMargin = A.RightMargin = A.TopMargin = A.BottomMargin = 5;
    A.Width = Width;
    D.FormatLines(Canvas, A);
  }
  void AddPicture(int32_t W, int32_t H) {
    auto Pic = std::make_unique<TQLGraphicItemInfo>();
    auto G = std::make_unique<TBitmapGraphic>();
    G->Bitmap().SetSize(W, H);
    Pic->Image = std::move(G);
    Pic->ParaNo = -1;
    D.AddItem(u"", std::move(Pic));
  }
  // A point inside draw item No before its one-based character Offs (monospaced).
  void PointAt(int32_t No, int32_t Offs, int32_t& X, int32_t& Y) const {
    const TQLDrawLineInfo* DI = D.DrawItems[No];
    const int32_t Cw = DI->Length > 0 ? DI->Width / DI->Length : DI->Width;
    X = DI->Left + (Offs - 1) * Cw + 1;
    Y = DI->Top + DI->Height / 2;
  }
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  TDoc D;
};

// A viewer that has read an RTF text and formatted it.
struct TRTFViewer {
  explicit TRTFViewer(const std::string& RTF, int32_t W = 500, int32_t H = 400) {
    Q.SetName("Quillet1");
    Q.CreateWnd();
    Q.SetClientSize(W, H);
    Q.SetStyle(&Style);
    // As the program's preview reads: the file's styles are added to the sheet.
    Q.GetRTFReadProperties().TextStyleMode = qlrsAddIfNeeded;
    Q.GetRTFReadProperties().ParaStyleMode = qlrsAddIfNeeded;
    TMemoryStream S(std::vector<uint8_t>(RTF.begin(), RTF.end()));
    Q.LoadRTFFromStream(S);
    Q.Format();
  }
  TCustomQLFormattedData& D() { return Q.Data(); }
  TQLStyle Style;
  TQuillet Q;
};

// The item number of the last table among D's items, or -1 when it has none.
inline int32_t LastTableItemNo(TCustomQLFormattedData& D) {
  int32_t TableNo = -1;
  for (int32_t i = 0; i < D.ItemCount(); ++i)
    if (dynamic_cast<TQLTableItemInfo*>(D.GetItem(i))) TableNo = i;
  return TableNo;
}

}  // namespace vellumo::rtf::layouttests
