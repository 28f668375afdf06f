/*
 * Carries changes of a one-record data set through its data sources to the links that follow
 * single fields. A data set tells its sources, a source tells its links, and a link raises its
 * handlers. The objects point at each other with plain pointers, so connecting, disconnecting and
 * destroying also edit the list on the other side. Record notices are dropped while controls are
 * disabled, but active and editing notices still go out.
 */
#include "convert/viewer/core/kvFieldDataLink.h"

#include <algorithm>
#include <cctype>

namespace vellumo::kvconv {

namespace {

// The casts keep bytes above 127 from reaching tolower as negative values, for which it is
// undefined.
bool SameName(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::tolower(uint8_t(X)) == std::tolower(uint8_t(Y));
         });
}

template <typename T>
void Erase(std::vector<T*>& V, T* Item) {
  V.erase(std::remove(V.begin(), V.end(), Item), V.end());
}

}  // namespace

// ---- field

bool TkvDataField::SetAsString(const std::string& Value) {
  if (!FDataSet || !FDataSet->Editing() || FReadOnly) return false;
  // Writing an equal value succeeds without a notice, so a handler that writes back what it has
  // just read does not start a loop.
  if (Value == FValue) return true;
  FValue = Value;
  FDataSet->DataChanged(this);
  return true;
}

bool TkvDataField::CanModify() const { return !FReadOnly && FDataSet && FDataSet->Active(); }

// ---- data set

TkvDataSet::~TkvDataSet() {
  // A copy, because SetDataSet(nullptr) takes each source out of FSources. The fields still exist
  // here, so the links let go of them before they are freed.
  const std::vector<TkvDataSource*> Sources = FSources;
  for (TkvDataSource* S : Sources) S->SetDataSet(nullptr);
}

TkvDataField* TkvDataSet::AddField(const std::string& FieldName, const std::string& Value,
                                   bool ReadOnly) {
  if (TkvDataField* F = FindField(FieldName)) return F;
  FFields.push_back(std::make_unique<TkvDataField>(this, FieldName, ReadOnly));
  // Set before the links are told, so a link that binds now reads the first value.
  FFields.back()->FValue = Value;
  // Links waiting for this name find it now.
  for (TkvDataSource* S : std::vector<TkvDataSource*>(FSources))
    S->Notify(&TkvFieldDataLink::LayoutChanged);
  return FFields.back().get();
}

TkvDataField* TkvDataSet::FindField(const std::string& FieldName) const {
  for (const auto& F : FFields)
    if (SameName(F->FieldName(), FieldName)) return F.get();
  return nullptr;
}

void TkvDataSet::SetActive(bool Value) {
  if (Value == FActive) return;
  if (!Value) FEditing = false;
  FActive = Value;
  StateChanged(true);
}

bool TkvDataSet::Edit() {
  if (!FActive) return false;
  if (FEditing) return true;
  FSaved.clear();
  // Values are saved by position, which holds because fields are only ever appended.
  for (const auto& F : FFields) FSaved.push_back(F->FValue);
  FEditing = true;
  StateChanged(false);
  return true;
}

void TkvDataSet::Post() {
  if (!FEditing) return;
  FEditing = false;
  FSaved.clear();
  StateChanged(false);
}

void TkvDataSet::Cancel() {
  if (!FEditing) return;
  // A field added since Edit has no saved value and keeps its own: with 3 saved and 4 fields, the
  // fourth is left alone.
  for (size_t I = 0; I < FSaved.size() && I < FFields.size(); ++I) FFields[I]->FValue = FSaved[I];
  FSaved.clear();
  FEditing = false;
  StateChanged(false);
  DataChanged(nullptr);
}

void TkvDataSet::EnableControls() {
  // Calls nest: after two DisableControls only the second EnableControls sends a notice, one for
  // the whole record.
  if (FDisableCount > 0 && --FDisableCount == 0) DataChanged(nullptr);
}

void TkvDataSet::DataChanged(TkvDataField* Field) {
  if (ControlsDisabled()) return;
  for (TkvDataSource* S : std::vector<TkvDataSource*>(FSources)) S->NotifyRecord(Field);
}

void TkvDataSet::StateChanged(bool ActiveChange) {
  for (TkvDataSource* S : std::vector<TkvDataSource*>(FSources)) {
    // Goes first, because it rebinds the field that EditingChanged then tests.
    if (ActiveChange) S->Notify(&TkvFieldDataLink::ActiveChanged);
    S->Notify(&TkvFieldDataLink::EditingChanged);
  }
}

// ---- data source

TkvDataSource::~TkvDataSource() {
  // Leaves the data set while the links are still connected, so that they unbind their fields.
  SetDataSet(nullptr);
  for (TkvFieldDataLink* L : std::vector<TkvFieldDataLink*>(FLinks)) L->SetDataSource(nullptr);
}

void TkvDataSource::SetDataSet(TkvDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) Erase(FDataSet->FSources, this);
  FDataSet = Value;
  if (FDataSet) FDataSet->FSources.push_back(this);
  Notify(&TkvFieldDataLink::ActiveChanged);
  Notify(&TkvFieldDataLink::EditingChanged);
}

void TkvDataSource::Notify(void (TkvFieldDataLink::*What)()) {
  // A handler may drop links: each is called only while it is still connected.
  for (TkvFieldDataLink* L : std::vector<TkvFieldDataLink*>(FLinks))
    if (std::find(FLinks.begin(), FLinks.end(), L) != FLinks.end()) (L->*What)();
}

void TkvDataSource::NotifyRecord(TkvDataField* Field) {
  for (TkvFieldDataLink* L : std::vector<TkvFieldDataLink*>(FLinks))
    if (std::find(FLinks.begin(), FLinks.end(), L) != FLinks.end()) L->RecordChanged(Field);
}

// ---- field data link

TkvFieldDataLink::~TkvFieldDataLink() {
  if (FDataSource) Erase(FDataSource->FLinks, this);
}

void TkvFieldDataLink::SetDataSource(TkvDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSource) Erase(FDataSource->FLinks, this);
  FDataSource = Value;
  if (FDataSource) FDataSource->FLinks.push_back(this);
  ActiveChanged();
  EditingChanged();
}

void TkvFieldDataLink::SetDataFieldName(const std::string& Value) {
  if (Value == FDataFieldName) return;
  FDataFieldName = Value;
  UpdateField();
}

bool TkvFieldDataLink::Active() const {
  return FDataSource && FDataSource->DataSet() && FDataSource->DataSet()->Active();
}

void TkvFieldDataLink::UpdateField() {
  TkvDataField* F =
      Active() && !FDataFieldName.empty() ? FDataSource->DataSet()->FindField(FDataFieldName)
                                          : nullptr;
  // A link whose field stays the same is not disturbed when AddField announces another name.
  if (F == FField) return;
  FField = F;
  EditingChanged();
  // Also runs when no data set is left, so the handler can drop the old value.
  if (!FDataSource || !FDataSource->DataSet() || !FDataSource->DataSet()->ControlsDisabled())
    RecordChanged(nullptr);
}

void TkvFieldDataLink::SetEditing(bool Value) {
  if (Value == FEditing) return;
  FEditing = Value;
  // A waiting modification is lost when the edit state changes, so UpdateData has to be called
  // before Post.
  FModified = false;
  if (OnEditingChange) OnEditingChange();
}

void TkvFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TkvFieldDataLink::EditingChanged() {
  SetEditing(Active() && FDataSource->DataSet()->Editing() && FField && FField->CanModify());
}

bool TkvFieldDataLink::Edit() {
  // The data set calls back into EditingChanged, so FEditing is already up to date on return.
  if (!ReadOnly && FField && FField->CanModify()) FDataSource->DataSet()->Edit();
  return FEditing;
}

void TkvFieldDataLink::RecordChanged(TkvDataField* Field) {
  if (Field && Field != FField) return;
  if (OnDataChange) OnDataChange();
  // Cleared after the handler, since filling a widget there may mark the link as modified.
  FModified = false;
}

void TkvFieldDataLink::UpdateData() {
  if (FModified && FField && OnUpdateData) OnUpdateData();
  FModified = false;
}

// ---- links by name

TkvFieldDataLink* TkvFieldLinks::FieldMapping(const std::string& FieldName,
                                              TkvDataSource* Source) {
  // Form-field names compare exactly here, and Source counts only when the link is made.
  auto& L = FLinks[FieldName];
  if (!L) {
    L = std::make_unique<TkvFieldDataLink>();
    L->SetDataSource(Source);
  }
  return L.get();
}

}  // namespace vellumo::kvconv
