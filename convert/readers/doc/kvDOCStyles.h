// The style sheet and the font table of a Word binary document. Styles become the Word
// model's styles with their paragraph and character properties; fonts are named by their
// index in the font table. Every count, length and entry stays inside the table stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/core/layout/kvmWordParser.h"
#include "convert/readers/doc/kvDOCHelper.h"
#include "convert/readers/doc/kvDOCSprm.h"

namespace vellumo::kvconv {

class TkvDOCFontTable {
 public:
  // Reads the table the information block locates; a damaged table keeps what it read.
  void Read(const TkvOLESSRoot& Package);
  // The name of font Index; the default font name outside the table.
  std::string GetFontName(int32_t Index) const;

  std::vector<std::string> Names;  // by index; an entry without a name is ""
  std::string DefaultFontName;
};

class TkvDOCStyleParser : public TkvStyleParser {
 public:
  TkvDOCStyleParser(const TkvOLESSRoot& Package, TkvDOCFontTable& Fonts);
  // The styles, read on the first call (the caller takes them over through TakeStyles).
  std::vector<TkvStyle*> GetEnumerator() override;
  TkvParagraphProperties* GetDocDefaultParagraphStyle() override { return nullptr; }
  TkvRunProperties* GetDocDefaultRunStyle() override { return nullptr; }
  std::vector<std::unique_ptr<TkvStyle>> TakeStyles() { return std::move(FStyles); }
  std::vector<std::string> Warnings;

 private:
  const TkvOLESSRoot& FPackage;
  TkvDOCFontTable& FFonts;
  bool FRead = false;
  std::vector<std::unique_ptr<TkvStyle>> FStyles;
  void Read();
};

}  // namespace vellumo::kvconv
