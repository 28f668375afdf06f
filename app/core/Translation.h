// The translation table "transl.dt": every text the program shows is written
// in English and looked up here by its English text before it is shown.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace vellumo::app {

class TTranslationTable {
 public:
  // Reads the table. A missing file gives no languages (every text stays
  // English) and true. A file that cannot be read, an empty file, a first
  // line that is no positive number or a file too short for one block of
  // names and codes also gives no languages, with Problem saying why, and
  // false: start-up goes on in English.
  bool LoadFromFile(const std::string& FileName, std::string& Problem);
  bool LoadFromText(const std::string& Text, std::string& Problem);

  // The text in the selected language: the English text itself when it is no
  // key of the table or its translation is empty.
  std::string TranslateText(const std::string& Text) const;

  int LanguageCount() const { return static_cast<int>(FLanguages.size()); }
  const std::vector<std::string>& LanguageNames() const { return FNames; }
  const std::vector<std::string>& LanguageCodes() const { return FCodes; }
  int GetSelected() const { return FSelected; }
  // Out-of-range values are ignored.
  void SetSelected(int Index);
  // The position of a language code; -1 when absent.
  int IndexOfCode(const std::string& Code) const;

 private:
  std::vector<std::vector<std::string>> FLanguages;
  std::vector<std::string> FNames, FCodes;
  // The first entry of each English text.
  std::unordered_map<std::string, size_t> FIndex;
  int FSelected = 0;
};

}  // namespace vellumo::app
