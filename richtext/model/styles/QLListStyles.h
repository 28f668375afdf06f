// List styles: bulleted or numbered lists with any number of levels. A level holds the
// marker kind, its format string, indents, alignment, font, picture or image-list image and
// the numbering options; list styles compare level by level and carry a list identity.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/ImageList.h"
#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::rtf {

// The marker font: Arial, 8 points, window text, default character set.
class TQLMarkerFont : public TFont {
 public:
  TQLMarkerFont();
  // Height, style, colour and charset equal, names equal ignoring case.
  bool IsEqual(const TFont& Font) const;
  bool IsDefault() const;
  void Assign(const TFont& Font) { static_cast<TFont&>(*this) = Font; }
};

enum TQLListType : uint8_t {
  qllstBullet,
  qllstPicture,
  qllstImageList,
  qllstDecimal,
  qllstLowerAlpha,
  qllstUpperAlpha,
  qllstLowerRoman,
  qllstUpperRoman,
  qllstImageListCounter,
  qllstUnicodeBullet
};
enum TQLMarkerAlignment : uint8_t { qlmaLeft, qlmaRight, qlmaCenter };
enum TQLListLevelOption : uint8_t { qlloContinuous, qlloLevelReset, qlloLegalStyleNumbering };
using TQLListLevelOptions = TQLSet<TQLListLevelOption>;

// Two pictures are the same: both empty, or graphics of one class and size whose saved
// forms hold the same bytes.
bool QLSamePicture(const TPicture* A, const TPicture* B);

class TQLListLevel {
 public:
  TQLListLevel() = default;
  TQLListLevel(const TQLListLevel&) = delete;
  TQLListLevel& operator=(const TQLListLevel&) = delete;

  void Assign(const TQLListLevel& Source);
  // The picture, made empty on first use.
  TPicture& Picture();
  const TPicture* PictureOrNull() const { return FPicture.get(); }
  // A copy of a picture with a graphic (made transparent); null or empty frees the picture.
  void SetPicture(const TPicture* Value);
  // The font, made with the defaults on first use.
  TQLMarkerFont& Font();
  const TQLMarkerFont* FontOrNull() const { return FFont.get(); }
  void SetFont(const TFont* Value);

  bool HasPicture() const {
    return FPicture && FPicture->Graphic() && !FPicture->Graphic()->Empty();
  }
  bool UsesFont() const {
    return ListType == qllstBullet || (ListType >= qllstDecimal && ListType <= qllstUpperRoman) ||
           ListType == qllstUnicodeBullet;
  }
  bool HasNumbering() const {
    return ListType >= qllstDecimal && ListType <= qllstImageListCounter;
  }
  bool HasVariableWidth() const { return ListType >= qllstDecimal && ListType <= qllstUpperRoman; }
  // "bullet 0/0/10": kind, then left, marker and first indents.
  std::string GetDisplayName() const;
  bool IsSimpleEqual(const TQLListLevel& Value) const;
  int32_t SimilarityValue(const TQLListLevel& Value) const;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits, const TQLStyleUnitsConverter& Units);

  TQLListType ListType = qllstBullet;
  TImageList* ImageList = nullptr;  // not owned
  int32_t ImageIndex = 0;
  std::u16string FormatString = u"\u00B7";
  std::u16string FormatStringW;
  TQLStyleLength LeftIndent = 0;
  TQLStyleLength FirstIndent = 10;
  TQLStyleLength MarkerIndent = 0;
  TQLMarkerAlignment MarkerAlignment = qlmaLeft;
  TQLListLevelOptions Options{qlloContinuous, qlloLevelReset};
  int32_t StartFrom = 1;

 private:
  std::unique_ptr<TPicture> FPicture;
  std::unique_ptr<TQLMarkerFont> FFont;
};

class TQLListLevelCollection {
 public:
  explicit TQLListLevelCollection(void* Owner = nullptr) : FOwner(Owner) {}
  void* Owner() const { return FOwner; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EQLListError outside the collection.
  TQLListLevel& operator[](int32_t Index) const;
  TQLListLevel& Add();
  TQLListLevel& Insert(int32_t Index);
  void Clear() { FItems.clear(); }
  void Assign(const TQLListLevelCollection& Source);
  bool IsSimpleEqual(const TQLListLevelCollection& Value) const;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits, const TQLStyleUnitsConverter& Units);

 private:
  std::vector<std::unique_ptr<TQLListLevel>> FItems;
  void* FOwner;
};

class TQLListInfo : public TCustomQLInfo {
 public:
  explicit TQLListInfo(TCustomQLInfos* Collection = nullptr);

  void Assign(const TCustomQLInfo& Source) override;
  // The list identity, drawn at random (1 .. 0x7FFFFFFE) on first use and then kept.
  int32_t ListID() const;
  bool IsSimpleEqual(const TCustomQLInfo& Value, bool IgnoreReferences,
                     bool IgnoreID) const override;
  bool IsSimpleEqualEx(TCustomQLInfo& Value, const TQLIntegerList& Mapping) const override;
  int32_t SimilarityValue(const TCustomQLInfo& Value) const override;
  bool HasNumbering() const override;
  bool AllNumbered() const;
  bool HasVariableWidth() const;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits) override;
  void TakeListID(const TCustomQLInfo& Source) override;
  TQLListLevelCollection& Levels() { return FLevels; }
  const TQLListLevelCollection& Levels() const { return FLevels; }
  // Stream forms keep the identity as it is (0 when not drawn yet).
  int32_t StoredListID() const { return FListID; }
  void SetStoredListID(int32_t Value) { FListID = Value; }

  bool OneLevelPreview = false;

 private:
  TQLListLevelCollection FLevels{this};
  mutable int32_t FListID = 0;
};

class TQLListInfos : public TCustomQLInfos {
 public:
  explicit TQLListInfos(TQLStyle* Owner) : TCustomQLInfos(Owner) {}
  // Raises EQLListError outside the collection.
  TQLListInfo& operator[](int32_t Index) const { return static_cast<TQLListInfo&>(Entry(Index)); }
  TQLListInfo& Add() { return static_cast<TQLListInfo&>(AddEntry()); }
  bool IsListCollection() const override { return true; }
  // The first list style equal to Style (identities ignored); with AddIfNotFound a copy is
  // appended when there is none.
  int32_t FindSuchStyle(const TQLListInfo& Style, bool AddIfNotFound);
  // The first list style with levels equal to Levels; with AddIfNotFound a new style with
  // those levels, the name StyleNameForAdding and a one-level preview is appended.
  int32_t FindStyleWithLevels(const TQLListLevelCollection& Levels,
                              const std::u16string& StyleNameForAdding, bool AddIfNotFound);
  // Every level that uses ImageList uses none afterwards.
  void RemoveImageList(const TImageList* ImageList);

  void* QLData = nullptr;  // the document owning this collection; null for a sheet's
  bool AllowAssignListID = false;

 protected:
  std::unique_ptr<TCustomQLInfo> NewEntry() override;
};

}  // namespace vellumo::rtf
