// Tables in the native format. A table's record holds its item text, its property lines,
// whether background pictures are inside, and its data: one stored form of the table (the
// form stream of styles: named, typed values) with the table's published properties, its
// background picture, the cells of the saved rectangle (spans, properties, content as a
// nested native-format stream, background picture) and the rows' own values.
//
// The published properties of tables and cells are reached by name through a property table
// of each class, which also says which values are stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "richtext/model/styles/QLFormStream.h"
#include "richtext/model/writers/QLNativeFormat.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

// The parameters of one save or load of a table's stored form.
struct TQLTableStreamSaveInfo {
  // The saved rectangle; for a load, where the stored cells go.
  int32_t TopRow = 0, LeftCol = 0, RowCount = 0, ColCount = 0;
  bool SavePictures = true;
  // Loading into the existing grid instead of one of the stored size.
  bool NoReset = false;
  // Cell content written with its pictures and note bodies as binary blocks.
  bool Binary = false;
  // The load has not failed so far.
  bool LoadResult = true;
  // Rows of the cell list read; each row list holds one value per such row.
  int32_t RowsRead = 0;
};

// One published property: its value in the stored form's types (integers, booleans,
// identifiers for enumerations, sets of identifiers, UTF-8 texts), a setter that raises
// EReadError for a value of another type or out of range, and whether it is stored.
template <class T>
struct TQLPublishedProperty {
  std::string Name;
  std::function<TQLFormValue(const T&)> Get;
  std::function<void(T&, const TQLFormValue&)> Set;
  std::function<bool(const T&)> Stored;
};
using TQLTableProperty = TQLPublishedProperty<TQLTableItemInfo>;
using TQLCellProperty = TQLPublishedProperty<TQLTableCellData>;

const std::vector<TQLTableProperty>& QLTableProperties();
const std::vector<TQLCellProperty>& QLCellProperties();
// Property access by name; false for a name the class does not publish. The setters raise
// EReadError for a value the property cannot take.
bool QLGetTableProperty(const TQLTableItemInfo& Table, const std::string& Name,
                        TQLFormValue& Value);
bool QLSetTableProperty(TQLTableItemInfo& Table, const std::string& Name,
                        const TQLFormValue& Value);
bool QLGetCellProperty(const TQLTableCellData& Cell, const std::string& Name, TQLFormValue& Value);
bool QLSetCellProperty(TQLTableCellData& Cell, const std::string& Name, const TQLFormValue& Value);

// The table lines of the native format (QLTableStartUp registers them).
TQLNativeTableStreaming QLTableNativeStreaming();

// Tables nested deeper than this inside cells are refused when read.
constexpr int kQLMaxTableNesting = 64;

}  // namespace vellumo::rtf
