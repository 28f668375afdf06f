// The style sheet as a CSS style sheet: a class per text style ("span.qltsN"), per paragraph
// style (".qlpsN") and per distinct list-level format (".listN", or "span.bulletN" for
// markers written as text), and the list tags (ol/ul) the HTML writer opens and closes with
// those classes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

enum TQLSaveCSSOption : uint8_t {
  qlcssOnlyDifference,
  qlcssIgnoreLeftAlignment,
  qlcssNoDefCSSStyle,
  qlcssUTF8,
  qlcssDefault0Style,
  qlcssMarkersAsText
};
using TQLSaveCSSOptions = TQLSet<TQLSaveCSSOption>;

// The distinct list CSS texts in order of first appearance; a text's index names its class.
class TQLHTMLListCSSList {
 public:
  // Index of the first equal text (byte comparison), -1 when none.
  int32_t Find(const std::string& Text) const;
  // Appends Text when it is new; true when it was appended.
  bool Add(const std::string& Text);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::string& operator[](int32_t Index) const { return FItems.at(Index); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::string> FItems;
};

enum TQLCSSBulletKind : uint8_t { qlcbkNone, qlcbkDisc, qlcbkCircle, qlcbkSquare };
// What CSS bullet a one-character bullet level shows (by its font's codes for Wingdings and
// Symbol, else by character); none for other levels.
TQLCSSBulletKind QLListLevelBulletKind(TQLListLevel& Level);

// "ol" for a numbered level, else "ul".
std::string QLListLevelHTMLTagName(const TQLListLevel& Level);
std::string QLListLevelIndentCSSForTextVersion(const TQLListLevel& Level, const TQLStyle& QLStyle);
// The indents and list-style type of a level's list element. PrevLeftIndent is the left
// indent of the level before it in its list (0 for the first).
std::string QLListLevelHTMLOpenCSS(TQLListLevel& Level, TQLStyleLength PrevLeftIndent,
                                   const TQLStyle& QLStyle);
// "<ol ...>" / "<ul ...>" with a class from ListBullets, inline CSS, or a type attribute.
void QLListLevelHTMLOpenTag(TQLListLevel& Level, TQLStyleLength PrevLeftIndent, TStream& Stream,
                            bool UseCSS, const TQLStyle& QLStyle, TQLSaveOptions SaveOptions,
                            const TQLHTMLListCSSList* ListBullets);
void QLListLevelHTMLCloseTag(const TQLListLevel& Level, TStream& Stream);
// The left indent of the level before Level in List (0 for the first level).
TQLStyleLength QLListPrevLeftIndent(const TQLListInfo& List, int32_t Level);

// The classes of a list style's levels; Index counts the classes written so far.
void QLListInfoSaveCSS(const TQLListInfo& List, TStream* Stream, TQLHTMLListCSSList& Bullets,
                       TQLSaveCSSOptions Options, int32_t& Index, const std::string& Title,
                       const TQLStyle& QLStyle);
void QLListInfosSaveCSS(const TQLListInfos& Lists, TStream* Stream, TQLHTMLListCSSList& Bullets,
                        TQLSaveCSSOptions Options, const std::string& Title,
                        const TQLStyle& QLStyle);

void QLStyleSaveCSSToStream(const TQLStyle& QLStyle, TStream& Stream, TQLSaveCSSOptions Options);
// Writes the file (replacing one that exists); false on any failure, never raises.
bool QLStyleSaveCSS(const TQLStyle& QLStyle, const std::string& FileName,
                    TQLSaveCSSOptions Options);

}  // namespace vellumo::rtf
