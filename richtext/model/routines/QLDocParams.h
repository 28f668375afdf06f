// The page set-up and descriptive properties of a document: page size, margins, header and
// footer positions, orientation, the unit of these lengths, the zoom to view it with, three
// page-layout switches, and author, title and comments. The viewer owns one; RTF loading
// fills it when asked to; the native-format, RTF and Office Open XML writers write it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"
#include "richtext/model/routines/QLFuncs.h"

namespace vellumo::rtf {

using TQLLength = long double;
enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };
enum TQLZoomMode : uint8_t { qlzmFullPage, qlzmPageWidth, qlzmCustom };

class TQLDocParameters {
 public:
  TQLDocParameters() { Reset(); }

  // Every property to its default: an A4 portrait page in inches, 1.25-inch side and 1-inch
  // top and bottom margins, header and footer half an inch from the edges, zoom 100 %.
  void Reset();
  // The same page expressed in the current unit; orientation portrait, switches off. The
  // unit, the zoom and the texts stay.
  void ResetLayout();
  // The eight lengths into AUnits (no rounding).
  void ConvertToUnits(TQLUnits AUnits);
  long double UnitsPerInch() const;
  int32_t ToTwips(TQLLength Value) const;
  TQLLength FromTwips(int32_t Value) const;
  bool AreAllValuesDefault() const;
  void Assign(const TQLDocParameters& Source) { *this = Source; }

  // Native-format lines ("Key=value" and CR LF), written for what differs from the defaults.
  int32_t GetQLFLineCount() const;
  void SaveToQLF(TStream& Stream) const;
  // One such line; an unknown key or a line without "=" changes nothing. A value that is not
  // a number raises EConvertError (the property keeps its value).
  void ReadProperyFromString(const std::string& S, bool UTF8);
  // RTF document-format control words (and the information group), then CR LF.
  void SaveToRTF(TStream& Stream, bool SaveAnsi) const;
  // Office Open XML fragments: section page set-up, document settings, core properties.
  void SaveOOXMLSectionProperties(TStream& Stream) const;
  void SaveOOXMLDocumentSettings(TStream& Stream) const;
  bool HasOOXMLCoreProperties() const;
  void SaveOOXMLCoreProperties(TStream& Stream) const;

  TQLLength PageWidth, PageHeight;
  TQLLength LeftMargin, RightMargin, TopMargin, BottomMargin;
  TQLLength HeaderY, FooterY;
  TQLUnits Units;
  TPrinterOrientation Orientation;
  int32_t ZoomPercent;
  TQLZoomMode ZoomMode;
  bool MirrorMargins, FacingPages, TitlePage;
  std::u16string Author, Title, Comments;

 private:
  // The lengths in writing order with their keys and inch defaults.
  struct TLengthField {
    const char* Key;
    TQLLength TQLDocParameters::*Field;
    TQLLength Default;
  };
  static const TLengthField kLengths[8];
  bool Stored(const TLengthField& F) const;
};

}  // namespace vellumo::rtf
