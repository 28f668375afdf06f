// Binding of form fields to named data fields: a data set holds one record of named fields
// with text values, goes into edit state and posts; a data source connects a data set to
// links; a field data link follows one field of the source's data set by name and passes
// on its changes. No database stands behind it: the caller fills the data set.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellumo::kvconv {

class TkvDataSet;
class TkvDataSource;
class TkvFieldDataLink;

// One named field of a data set's record.
class TkvDataField {
 public:
  TkvDataField(TkvDataSet* DataSet, std::string FieldName, bool ReadOnly)
      : FDataSet(DataSet), FFieldName(std::move(FieldName)), FReadOnly(ReadOnly) {}
  const std::string& FieldName() const { return FFieldName; }
  TkvDataSet* DataSet() const { return FDataSet; }
  const std::string& AsString() const { return FValue; }
  // Stores the value when the data set is in edit state (else false, nothing changes);
  // a different value is announced to every link of the data set.
  bool SetAsString(const std::string& Value);
  bool ReadOnly() const { return FReadOnly; }
  // Whether a link may write the field: not read-only and its data set open.
  bool CanModify() const;

 private:
  friend class TkvDataSet;
  TkvDataSet* FDataSet;
  std::string FFieldName;
  std::string FValue;
  bool FReadOnly;
};

// One record of named fields. Writing needs the edit state (Edit); Post keeps what was
// written, Cancel brings back the values held before Edit.
class TkvDataSet {
 public:
  TkvDataSet() = default;
  ~TkvDataSet();
  TkvDataSet(const TkvDataSet&) = delete;
  TkvDataSet& operator=(const TkvDataSet&) = delete;

  // A field added with its first value; a name already present returns that field.
  TkvDataField* AddField(const std::string& FieldName, const std::string& Value = {},
                         bool ReadOnly = false);
  // The field of that name (names compare without regard to ASCII case), or nullptr.
  TkvDataField* FindField(const std::string& FieldName) const;

  bool Active() const { return FActive; }
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void SetActive(bool Value);
  bool Editing() const { return FEditing; }
  // Enters edit state (an open data set only); true when it is in edit state afterwards.
  bool Edit();
  void Post();
  void Cancel();
  // While controls are disabled, links are not told of changes.
  void DisableControls() { ++FDisableCount; }
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }

 private:
  friend class TkvDataSource;
  friend class TkvDataField;
  // Field is the changed field, or nullptr for the whole record.
  void DataChanged(TkvDataField* Field);
  void StateChanged(bool ActiveChange);

  std::vector<std::unique_ptr<TkvDataField>> FFields;
  std::vector<std::string> FSaved;  // the values at Edit, for Cancel
  std::vector<TkvDataSource*> FSources;
  bool FActive = false;
  bool FEditing = false;
  int32_t FDisableCount = 0;
};

// Connects a data set to the links that follow its fields. Either may go first: each
// forgets the other when it is destroyed.
class TkvDataSource {
 public:
  TkvDataSource() = default;
  ~TkvDataSource();
  TkvDataSource(const TkvDataSource&) = delete;
  TkvDataSource& operator=(const TkvDataSource&) = delete;
  TkvDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TkvDataSet* Value);

 private:
  friend class TkvDataSet;
  friend class TkvFieldDataLink;
  void Notify(void (TkvFieldDataLink::*What)());
  void NotifyRecord(TkvDataField* Field);
  TkvDataSet* FDataSet = nullptr;
  std::vector<TkvFieldDataLink*> FLinks;
};

// Follows the field named DataFieldName in its data source's data set.
class TkvFieldDataLink {
 public:
  TkvFieldDataLink() = default;
  ~TkvFieldDataLink();
  TkvFieldDataLink(const TkvFieldDataLink&) = delete;
  TkvFieldDataLink& operator=(const TkvFieldDataLink&) = delete;

  TkvDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TkvDataSource* Value);
  const std::string& DataFieldName() const { return FDataFieldName; }
  void SetDataFieldName(const std::string& Value);
  // The bound field: found only while the data set is open and a name is set.
  TkvDataField* Field() const { return FField; }
  bool Active() const;
  bool Editing() const { return FEditing; }
  bool Modified() const { return FModified; }
  void Modified(bool Value) { FModified = Value; }
  bool ReadOnly = false;

  // Puts the data set into edit state when the link may write its field; returns whether
  // the link is editing afterwards.
  bool Edit();
  // Raises OnUpdateData when a modification waits and a field is bound, then clears it.
  void UpdateData();

  // The data set opened or closed.
  void ActiveChanged();
  // The data set entered or left edit state.
  void EditingChanged();
  // The record (Field null) or one of its fields changed.
  void RecordChanged(TkvDataField* Field);
  // The data set's fields were replaced.
  void LayoutChanged() { UpdateField(); }

  std::function<void()> OnDataChange, OnEditingChange, OnUpdateData, OnActiveChange;
  // Field values mapped to widget values (a check box maps "True" and "False").
  std::map<std::string, std::string> ValueMappings;

 private:
  void UpdateField();
  void SetEditing(bool Value);
  TkvDataSource* FDataSource = nullptr;
  std::string FDataFieldName;
  TkvDataField* FField = nullptr;
  bool FEditing = false;
  bool FModified = false;
};

// The links of a viewer by form-field name; FieldMapping makes a missing one. A link binds
// once the caller names its data field (SetDataFieldName).
class TkvFieldLinks {
 public:
  // The link stored under FieldName, made (connected to Source) when there is none.
  TkvFieldDataLink* FieldMapping(const std::string& FieldName, TkvDataSource* Source);
  size_t Count() const { return FLinks.size(); }

 private:
  std::map<std::string, std::unique_ptr<TkvFieldDataLink>> FLinks;
};

}  // namespace vellumo::kvconv
