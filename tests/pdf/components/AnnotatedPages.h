// A page with a stamp, a highlight and a free-text annotation written by the kit, each
// with the Print flag: what page images and Protect must keep.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnotKinds.h"

namespace vellumo::kvtest {

inline TkvPDColorValue Rgb(double R, double G, double B) {
  return TkvPDColorValue{DeviceRGB, {R, G, B, 0}};
}

// Writes the one-page file to File.
inline void MakeAnnotatedFile(const std::string& File) {
  TkvPDDocument Doc;
  Doc.NewDocument(0, 0, 612, 792);
  TkvPDPage* Page = Doc.GetPage(1);
  {
    auto S = std::make_unique<TkvPDRubberStampAnnot>();
    S->GetRect()->SetValues(60, 60, 260, 140);
    S->SetColor(Rgb(0.8, 0, 0));
    S->SetContents("Approved");
    S->SetFlags({afPrint});
    ASSERT_TRUE(Page->InsertAnnotation(*S));
  }
  {
    TkvPDMarkUpAnnot H(maHighlight);
    H.GetRect()->SetValues(60, 200, 400, 230);
    H.SetQuadPoints(60, 200, 400, 200, 60, 230, 400, 230);
    H.SetColor(Rgb(1, 1, 0));
    H.SetContents("marked");
    H.SetFlags({afPrint});
    ASSERT_TRUE(Page->InsertAnnotation(H));
  }
  {
    TkvPDFreeTextAnnot F;
    F.GetRect()->SetValues(300, 300, 560, 360);
    F.SetColor(Rgb(0, 0, 0.6));
    F.SetContents("A remark in a box");
    F.SetFlags({afPrint});
    ASSERT_TRUE(Page->InsertAnnotation(F));
  }
  TkvPDSaveFlags Full;
  Full.Full = true;
  Doc.SaveDocument(File, Full);
}

}  // namespace vellumo::kvtest
