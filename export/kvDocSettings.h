// TkvDocSettings: settings several engines share. An engine registered with it (its
// SetSettings) receives every shared value at once; later changes made here reach the
// engines that still hold the value this object held before the change, so that an engine
// given a value of its own keeps it.
#pragma once

#include <string>
#include <vector>

#include "export/kvCstDocEng.h"

namespace vellumo::kvexport {

class TkvDocSettings {
 public:
  TkvDocSettings();
  // Registered engines forget this object.
  ~TkvDocSettings();
  TkvDocSettings(const TkvDocSettings&) = delete;
  TkvDocSettings& operator=(const TkvDocSettings&) = delete;

  // Registers Engine (once) and gives it, in this order, the background colour, the
  // document information, the page settings, the preferences and the measurement unit.
  void AddEngine(TkvCustomDocumentEngine& Engine);
  void RemoveEngine(TkvCustomDocumentEngine& Engine);
  const std::vector<TkvCustomDocumentEngine*>& Engines() const { return FEngineList; }

  TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TColor Value);
  // The unit of the page lengths given here; engines holding the old unit take the new one.
  TkvUnitType MeasurementUnit() const { return FMeasurementUnit; }
  void SetMeasurementUnit(TkvUnitType Value);

  const TkvDocInfo& DocInfo() const { return FDocInfo; }
  // One text of the document information, e.g. SetDocInfo(&TkvDocInfo::Title, u"Report").
  void SetDocInfo(std::u16string TkvDocInfo::*Field, const std::u16string& Value);
  const TkvPreferences& Preferences() const { return FPreferences; }
  // One preference, e.g. SetPreference(&TkvPreferences::OpenAfterCreate, false).
  // CalculateVariables is kept here only, never passed on.
  void SetPreference(bool TkvPreferences::*Field, bool Value);

  // The shared page, lengths in internal units (pixels at 96 per inch).
  const TkvPageSettings& Page() const { return FPage; }
  // Lengths in MeasurementUnit. A size of its own makes the paper size Custom and reaches
  // the engines whose paper size is Custom too.
  void SetPageSize(double Width, double Height);
  void SetPaperSize(TkvPaperSize Value);
  void SetOrientation(TPrinterOrientation Value);
  void SetPageMargins(double Left, double Top, double Right, double Bottom);
  void SetHeaderFooterHeights(double Header, double Footer);

 private:
  // Sets one length of the page (internal units) here and in the engines holding the old.
  void SetLength(double TkvPageSettings::*Field, double Value, bool CustomOnly = false);

  std::vector<TkvCustomDocumentEngine*> FEngineList;
  TColor FBackgroundColor = clWhite;
  TkvDocInfo FDocInfo;
  TkvPreferences FPreferences;
  TkvPageSettings FPage;
  TkvUnitType FMeasurementUnit = muPixels;
};

}  // namespace vellumo::kvexport
