// Style resolution and list numbering. TkvWordStyles holds one document's styles; its
// TkvStylePropertyUpdater gives every paragraph and run final property records (document
// defaults, default styles, table style and its regions, paragraph style chain, list level,
// direct formatting) and puts the list number in front of numbered paragraphs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "convert/core/word/kvWordDocument.h"

namespace vellumo::kvconv {

class TkvConditionalTableStyle {
 public:
  std::unique_ptr<TkvParagraphProperties> ParagraphProperties;
  std::unique_ptr<TkvTableRowProperties> TableRowProperties;
  std::unique_ptr<TkvRunProperties> RunProperties;
  std::unique_ptr<TkvTableCellProperties> TableCellProperties;
  std::unique_ptr<TkvTableProperties> TableProperties;
};

class TkvTableStyle : public TkvStyle {
 public:
  explicit TkvTableStyle(const std::string& AStyleID = "") : TkvStyle(AStyleID) {
    StyleType = stTable;
  }
  // The style's fields, then copies of the cell, row and table records and of every
  // region's formatting (a copy keeps what the style formats).
  static void Assign(const TkvTableStyle& ASource, TkvTableStyle& ADest);
  std::unique_ptr<TkvTableStyle> Clone() const;
  std::map<TkvTableRegions, std::unique_ptr<TkvConditionalTableStyle>> ConditionalStyles;
  std::unique_ptr<TkvTableCellProperties> TableCellProperties;
  std::unique_ptr<TkvTableRowProperties> TableRowProperties;
  std::unique_ptr<TkvTableProperties> TableProperties;
};

class TkvStylePropertyUpdater;
class TkvDocumentMediator;

class TkvStyles {
 public:
  virtual ~TkvStyles();
  // Takes the style; an id already present keeps its first style (the new one is freed).
  void Add(std::unique_ptr<TkvStyle> AStyle);
  int32_t Count() const { return static_cast<int32_t>(Styles.size()); }
  // Takes the style out (the caller owns it); an id not present raises EListError
  // "Item not found".
  std::unique_ptr<TkvStyle> Remove(const std::string& AStyleID);
  // The styles (still owned here).
  std::vector<TkvStyle*> GetEnumerator() const;
  std::map<std::string, TkvStyle*> Styles;  // owned
};

class TkvWordStyles : public TkvStyles {
 public:
  TkvWordStyles();
  ~TkvWordStyles() override;
  void Add(std::unique_ptr<TkvStyle> AStyle);
  bool StyleExists(const std::string& AStyleID) const;
  // Takes the style out of every table (the caller owns it); nullptr when absent.
  std::unique_ptr<TkvStyle> Remove(const std::string& AStyleID);
  // Replaces the style of the id (the old one is freed) in every table it belongs to.
  void Update(const std::string& AStyleID, std::unique_ptr<TkvStyle> AStyle);
  TkvStyle* Find(const std::string& AStyleID) const;
  TkvStylePropertyUpdater& Updater() { return *StylePropertyUpdater; }
  // New styles holding a copy of every style (table styles as table styles) and of the
  // document defaults; inherited records are built again on first use.
  std::unique_ptr<TkvWordStyles> Clone() const;

  std::map<std::string, TkvStyle*> ParagraphStyles, CharStyles, NumrStyles, TableStyles;
  std::map<TkvStyleType, TkvStyle*> DefaultStyles;
  std::map<std::string, std::string> StyleNameToIDMapper;
  std::unique_ptr<TkvParagraphProperties> DocDefaultParagraphProperty;
  std::unique_ptr<TkvRunProperties> DocDefaultRunProperty;
  std::unique_ptr<TkvStylePropertyUpdater> StylePropertyUpdater;
};

// ---------------------------------------------------------------- numbering

// A list counter's value written in a level's number format (empty for bullets and none).
std::u16string FormatListCounter(TkvNumFmt AFormat, int32_t AValue);

class TkvNumberLevel {
 public:
  std::unique_ptr<TkvNumberLevel> Clone() const;
  std::unique_ptr<TkvParagraphProperties> ParagraphProperties;
  TkvNumFmt NumberFormat = nfDecimal;
  std::string StyleID;
  int32_t StartValue = 1;
  std::unique_ptr<TkvRunProperties> RunProperties;
  TkvHAlignment HAlignment = haLeft;
  int32_t LevelValue = 0;
  std::u16string LevelText;
  std::u16string LevelPlaceHolder = u"{0}";
};

class TkvNumber {
 public:
  explicit TkvNumber(int32_t AId) : NumberID(AId) {}
  // Takes the level; an index already present keeps its first level.
  void AddNumberingLevel(int32_t AIndex, std::unique_ptr<TkvNumberLevel> ALevel);
  TkvNumberLevel* GetNumberingLevel(int32_t AIndex) const;
  // A list of the same id, dependent id, definition and list type with copies of the
  // levels; the linked style is found again by its id among AMediator's styles.
  std::unique_ptr<TkvNumber> Clone(const TkvDocumentMediator* AMediator) const;
  std::map<int32_t, std::unique_ptr<TkvNumberLevel>> NumberingLevels;
  TkvNumDefType NumberDefinitionType = ndtHybridMultilevel;
  int32_t NumberID;
  int32_t DependentID = -1;
  TkvNumType NumberType = ntConcrete;
  TkvStyle* LinkedStyle = nullptr;  // not owned
};

struct TkvLevelInfo {
  int32_t CurrentVal = 0, StartVal = 0;
};

class TkvNumberStateManager {
 public:
  bool LevelAlreadyExists(int32_t AListId, int32_t ALevel) const;
  int32_t GetLevelCurrentVal(int32_t AListId, int32_t ALevel) const;
  int32_t GetLevelStartVal(int32_t AListId, int32_t ALevel) const;
  void UpdateLevelCurrentVal(int32_t AListId, int32_t ALevel, int32_t AValue);
  void UpdateLevelCurrentVal(int32_t AListId, int32_t ALevel, int32_t AStart, int32_t AValue);
  void ResetNumberStates() { NumberState.clear(); }
  int32_t PrevNumberLevel = 0;
  int32_t PrevNumberId = 0;
  std::map<std::string, TkvLevelInfo> NumberState;
};

// ---------------------------------------------------------------- the updater

class TkvStylePropertyUpdater {
 public:
  explicit TkvStylePropertyUpdater(TkvWordStyles* AWordStyles) : FWordStyles(AWordStyles) {}
  // The inherited record of a style (its based-on chain, root first), built once.
  TkvStyle* ConstructStyles(const std::string& AStyleID, const std::string& AStyleName);
  TkvTableStyle* ConstructTableStyle(const std::string& AStyleID);

  static void UpdateParaProp(TkvParagraphProperties* ATarget, const TkvParagraphProperties* AFrom);
  static void UpdateRunProp(TkvRunProperties* ATarget, const TkvRunProperties* AFrom);
  static void UpdateTableProp(TkvTableProperties* ATarget, const TkvTableProperties* AFrom);
  static void UpdateTableRowProp(TkvTableRowProperties* ATarget,
                                 const TkvTableRowProperties* AFrom);
  static void UpdateTableCellProp(TkvTableCellProperties* ATarget,
                                  const TkvTableCellProperties* AFrom);
  static void UpdateTableStyle(TkvTableStyle* ATarget, const TkvTableStyle* AFrom);

  // Gives the paragraph and its runs their final records and numbers it. Table, row and
  // cell are nullptr outside tables. Never raises: on a failure the paragraph still gets
  // final records (what was merged so far).
  void ApplyStyleHierarchy(TkvParagraph* AParagraph, TkvDocumentMediator* AMediator,
                           TkvTable* ATable = nullptr, TkvTableRow* ARow = nullptr,
                           TkvTableCell* ACell = nullptr);
  // The run's final record (set on the run and returned).
  TkvRunProperties* ApplyPropertiesToRun(TkvDocumentMediator* AMediator,
                                         TkvParagraphProperties* AAcc, TkvRun* ARun);
  TkvNumberLevel* GetNumberLevel(TkvNumber* AList, int32_t ALevel, TkvDocumentMediator* AMediator);
  std::u16string GetPlaceHolderText(const std::u16string& ALevelText, int32_t AListId,
                                    int32_t ALevel, TkvNumber* AList,
                                    TkvDocumentMediator* AMediator);
  TkvNumberStateManager& StateManager() { return FStateManager; }
  // The list id the counters of level ALevel of list AList (id AListId) are kept under.
  static int32_t CounterId(TkvNumber* AList, int32_t ALevel, int32_t AListId,
                           TkvDocumentMediator* AMediator);

 private:
  void UpdateStyles(TkvStyle* ATarget, TkvStyle* AStyle, int32_t ADepth);
  bool UpdateParaPropFromTable(TkvTableRegions ARegion, TkvParagraphProperties* AAcc,
                               TkvTable* ATable, TkvTableRowProperties* ARowProps,
                               TkvTableCell* ACell, TkvTableCellProperties* ACellAcc,
                               TkvTableStyle* AStyle);
  void ApplyTableStyle(TkvParagraphProperties* AAcc, TkvTable* ATable, TkvTableRow* ARow,
                       TkvTableCell* ACell);
  std::unique_ptr<TkvParagraphProperties> ApplyNumbering(TkvParagraph* AParagraph,
                                                         TkvParagraphProperties* AOwn,
                                                         TkvParagraphProperties* AAcc,
                                                         TkvDocumentMediator* AMediator);
  void TabAfterUnhungNumber(TkvParagraph* AParagraph, const TkvParagraphProperties* AFinal);
  void RestartDeeperLevels(TkvNumber* AList, int32_t AListId, int32_t ALevel,
                           TkvDocumentMediator* AMediator);
  TkvWordStyles* FWordStyles;
  TkvNumberStateManager FStateManager;
  // Counters of levels that a list overrides (list id, level), kept apart from the shared
  // counters of its abstract definition, by that definition's id: those counted since their
  // last restart, so that a restart visits only them.
  std::map<int32_t, std::set<std::pair<int32_t, int32_t>>> FOwnCounters;
  // The last final record of a run: the next run that resolves to the same values shares
  // it (runs of one formatting, as long documents hold, keep one record, not one each).
  std::shared_ptr<TkvRunProperties> FLastFinalRun;
  // The same for paragraphs' final records.
  std::shared_ptr<TkvParagraphProperties> FLastFinalParagraph;
};

}  // namespace vellumo::kvconv
