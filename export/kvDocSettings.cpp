/*
 * Spreads shared settings over registered engines by comparison instead of by flags. Each setter
 * first compares every engine's value with the shared one, updates those that match, and only then
 * stores the new value here. Page lengths are converted to internal units before they are
 * compared.
 */
#include "export/kvDocSettings.h"

#include <algorithm>

namespace vellumo::kvexport {

TkvDocSettings::TkvDocSettings() { FPage.SetPaperSize(A4); }

TkvDocSettings::~TkvDocSettings() {
  // The list holds plain pointers, so an engine must leave it through RemoveEngine before it is
  // destroyed.
  for (TkvCustomDocumentEngine* E : FEngineList) E->FSettings = nullptr;
}

void TkvDocSettings::AddEngine(TkvCustomDocumentEngine& Engine) {
  // Adding a registered engine again keeps one list entry but overwrites its own values with the
  // shared ones.
  if (std::find(FEngineList.begin(), FEngineList.end(), &Engine) == FEngineList.end())
    FEngineList.push_back(&Engine);
  Engine.BackgroundColor = FBackgroundColor;
  Engine.DocInfo = FDocInfo;
  Engine.FPage = FPage;
  Engine.Preferences = FPreferences;
  Engine.SetMeasurementUnit(FMeasurementUnit);
}

void TkvDocSettings::RemoveEngine(TkvCustomDocumentEngine& Engine) {
  FEngineList.erase(std::remove(FEngineList.begin(), FEngineList.end(), &Engine),
                    FEngineList.end());
}

void TkvDocSettings::SetBackgroundColor(TColor Value) {
  // With white shared, one engine white and one red, setting blue turns the first blue and leaves
  // the red one. Storing the new value first would break this match.
  for (TkvCustomDocumentEngine* E : FEngineList)
    if (E->BackgroundColor == FBackgroundColor) E->BackgroundColor = Value;
  FBackgroundColor = Value;
}

void TkvDocSettings::SetMeasurementUnit(TkvUnitType Value) {
  // Stored page lengths stay as they are, since they are in internal units; only later conversions
  // use the new unit.
  for (TkvCustomDocumentEngine* E : FEngineList)
    if (E->MeasurementUnit() == FMeasurementUnit) E->SetMeasurementUnit(Value);
  FMeasurementUnit = Value;
}

void TkvDocSettings::SetDocInfo(std::u16string TkvDocInfo::*Field, const std::u16string& Value) {
  for (TkvCustomDocumentEngine* E : FEngineList)
    if (E->DocInfo.*Field == FDocInfo.*Field) E->DocInfo.*Field = Value;
  FDocInfo.*Field = Value;
}

void TkvDocSettings::SetPreference(bool TkvPreferences::*Field, bool Value) {
  if (Field != &TkvPreferences::CalculateVariables)
    for (TkvCustomDocumentEngine* E : FEngineList)
      if (E->Preferences.*Field == FPreferences.*Field) E->Preferences.*Field = Value;
  FPreferences.*Field = Value;
}

void TkvDocSettings::SetLength(double TkvPageSettings::*Field, double Value, bool CustomOnly) {
  // Exact comparison of doubles works because AddEngine and this method copy the same value to
  // both sides.
  for (TkvCustomDocumentEngine* E : FEngineList)
    if (E->FPage.*Field == FPage.*Field && (!CustomOnly || E->FPage.PaperSize == Custom))
      E->FPage.*Field = Value;
  FPage.*Field = Value;
}

void TkvDocSettings::SetPageSize(double Width, double Height) {
  // In inches, a width of 8.5 becomes 816. Width and height are matched separately, so an engine
  // may take just one of them.
  const double F = PixelsPerUnit(FMeasurementUnit);
  SetLength(&TkvPageSettings::Width, Width * F, true);
  SetLength(&TkvPageSettings::Height, Height * F, true);
  FPage.PaperSize = Custom;
}

void TkvDocSettings::SetPaperSize(TkvPaperSize Value) {
  // Only the paper size is compared, so a matching engine takes the new dimensions even if its
  // width or height was its own.
  for (TkvCustomDocumentEngine* E : FEngineList)
    if (E->FPage.PaperSize == FPage.PaperSize) E->FPage.SetPaperSize(Value);
  FPage.SetPaperSize(Value);
}

void TkvDocSettings::SetOrientation(TPrinterOrientation Value) {
  // Each engine turns its own page, so differing sizes survive.
  for (TkvCustomDocumentEngine* E : FEngineList)
    if (E->FPage.Orientation == FPage.Orientation) E->FPage.SetOrientation(Value);
  FPage.SetOrientation(Value);
}

void TkvDocSettings::SetPageMargins(double Left, double Top, double Right, double Bottom) {
  const double F = PixelsPerUnit(FMeasurementUnit);
  // Each margin is matched alone: an engine with its own left margin still follows the other
  // three.
  SetLength(&TkvPageSettings::LeftMargin, Left * F);
  SetLength(&TkvPageSettings::TopMargin, Top * F);
  SetLength(&TkvPageSettings::RightMargin, Right * F);
  SetLength(&TkvPageSettings::BottomMargin, Bottom * F);
}

void TkvDocSettings::SetHeaderFooterHeights(double Header, double Footer) {
  const double F = PixelsPerUnit(FMeasurementUnit);
  SetLength(&TkvPageSettings::HeaderHeight, Header * F);
  SetLength(&TkvPageSettings::FooterHeight, Footer * F);
}

}  // namespace vellumo::kvexport
