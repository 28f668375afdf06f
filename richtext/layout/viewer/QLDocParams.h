// TQLDocParameters: the page set-up and descriptive properties of a document (page size,
// margins, header and footer positions, orientation, units, zoom, three layout switches,
// author, title, comments). Defaults are an A4 portrait page in inches. The viewer owns one.
#pragma once

#include <cstdint>
#include <string>

#include "richtext/model/routines/QLFuncs.h"

namespace vellumo::rtf {

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };
enum TQLZoomMode : uint8_t { qlzmFullPage, qlzmPageWidth, qlzmCustom };

class TQLDocParameters {
 public:
  TQLDocParameters() { Reset(); }
  void Reset() { *this = TQLDocParameters(0); }
  void Assign(const TQLDocParameters& Source) { *this = Source; }
  bool AreAllValuesDefault() const;

  long double PageWidth = 8.2677165354L;
  long double PageHeight = 11.692913386L;
  long double LeftMargin = 1.25L;
  long double RightMargin = 1.25L;
  long double TopMargin = 1;
  long double BottomMargin = 1;
  long double HeaderY = 0.5L;
  long double FooterY = 0.5L;
  TQLUnits Units = qluInches;
  TPrinterOrientation Orientation = poPortrait;
  int32_t ZoomPercent = 100;
  TQLZoomMode ZoomMode = qlzmCustom;
  bool MirrorMargins = false;
  bool FacingPages = false;
  bool TitlePage = false;
  std::u16string Author;
  std::u16string Title;
  std::u16string Comments;

 private:
  explicit TQLDocParameters(int) {}
};

}  // namespace vellumo::rtf
