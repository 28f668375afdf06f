// What text and paragraph styles write into documents: RTF control words, CSS declarations
// and Office Open XML property elements, plus the small stream-writing routines every
// document writer shares. They are free functions over the style classes, so that the
// style headers that every file of the library includes stay unchanged.
#pragma once

#include <string>

#include "platform/rtl/Classes.h"
#include "richtext/model/routines/QLRTFTables.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// The bytes of S (a UTF-16 string is first converted to the system code page).
void QLStreamWrite(TStream& Stream, const std::string& S);
void QLStreamWrite(TStream& Stream, const std::u16string& S);
// The bytes of S, then CR LF.
void QLStreamWriteLn(TStream& Stream, const std::string& S);
// The bytes of S, then CR LF when LineBreak is set.
void QLStreamWriteLnIf(TStream& Stream, const std::string& S, bool LineBreak);

// A sheet length as CSS: points in a twips sheet ("12pt", "12.5pt", "-18.5pt"), else pixels
// ("12px").
std::string QLGetCSSSize(const TQLStyle& QLStyle, TQLStyleLength Value);
std::string QLGetCSSSizeInPoints(const TQLStyle& QLStyle, TQLStyleLength Value);

// Text styles. The font number is the caller's to write; InheritedStyle leaves out the
// default size (10 points).
void QLTextStyleSaveRTF(const TCustomQLFontInfo& Style, TStream& Stream,
                        TCustomQLRTFTables& RTFTables, const TQLStyle& QLStyle,
                        bool InheritedStyle);
// The declarations that differ from BaseStyle (all of them without one). UTF8: font names
// in UTF-8, else in the system code page. Jump: the style is used for hyperlinks.
void QLTextStyleSaveCSS(const TCustomQLFontInfo& Style, TStream& Stream,
                        const TCustomQLFontInfo* BaseStyle, bool Multiline, bool UTF8, bool Jump);
// The run-property elements for the members of Properties.
std::string QLTextStyleGetOOXML(const TCustomQLFontInfo& Style, const TQLStyle& QLStyle,
                                TQLFontInfoProperties Properties);
// The CSS text-decoration value: "underline", "line-through", "overline" as they apply, or
// "none". Underline counts only when Underlined; a plain underline only without colours.
std::string QLTextDecorationCSS(const TCustomQLFontInfo& Style, bool Underlined);
// The line part of the CSS bottom border that draws a non-plain underline ("dotted 2px").
std::string QLUnderlineBorderCSS(const TCustomQLFontInfo& Style);

// Paragraph styles. FILIText replaces the first-line and left indent words when it is not
// empty (list paragraphs); only tabs beyond MinAllowedTabPos are written.
void QLParaStyleSaveRTF(const TCustomQLParaInfo& Style, TStream& Stream,
                        TCustomQLRTFTables& RTFTables, TQLStyleLength MinAllowedTabPos,
                        const std::string& FILIText, const TQLStyle& QLStyle);
void QLParaStyleSaveCSS(const TCustomQLParaInfo& Style, TStream& Stream,
                        const TCustomQLParaInfo* BaseStyle, bool Multiline,
                        bool IgnoreLeftAlignment, bool IgnoreLeftIndents, const TQLStyle& QLStyle);
// The paragraph-property elements for the members of Properties. With ParentTabs the merged
// tab list is written and the parent's own tabs are cleared.
std::string QLParaStyleGetOOXML(const TCustomQLParaInfo& Style, const TQLStyle& QLStyle,
                                TQLStyleLength MinAllowedTabPos, const TQLTabInfos* ParentTabs,
                                TQLParaInfoProperties Properties);

}  // namespace vellumo::rtf
