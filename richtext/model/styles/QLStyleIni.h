// The style sheet in INI form: the sheet's own keys, its list styles and levels, the
// borders, backgrounds and tab stops of paragraph styles, and the style templates (also on
// their own, as template files). Keys of nested objects are made from patterns holding one
// "%s" (see QLIniKey); values equal to their defaults are not written.
#pragma once

#include <string>

#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// Rectangles: the sides whose flags are set are written; all four are read.
void QLRectSaveToINI(const TQLRect& R, TCustomIniFile& Ini, const std::string& Section,
                     const std::string& Fs, bool L, bool T, bool Rt, bool B);
void QLRectLoadFromINI(TQLRect& R, const TCustomIniFile& Ini, const std::string& Section,
                       const std::string& Fs);
void QLBooleanRectSaveToINI(const TQLBooleanRect& R, TCustomIniFile& Ini,
                            const std::string& Section, const std::string& Fs, bool L, bool T,
                            bool Rt, bool B);
void QLBooleanRectLoadFromINI(TQLBooleanRect& R, const TCustomIniFile& Ini,
                              const std::string& Section, const std::string& Fs);
// Borders and backgrounds write the keys of the members in Properties.
void QLBorderSaveToINI(const TQLBorder& B, TCustomIniFile& Ini, const std::string& Section,
                       const std::string& Fs, TQLParaInfoProperties Properties);
void QLBorderLoadFromINI(TQLBorder& B, const TCustomIniFile& Ini, const std::string& Section,
                         const std::string& Fs);
void QLBackgroundSaveToINI(const TQLBackgroundRect& B, TCustomIniFile& Ini,
                           const std::string& Section, const std::string& Fs,
                           TQLParaInfoProperties Properties);
void QLBackgroundLoadFromINI(TQLBackgroundRect& B, const TCustomIniFile& Ini,
                             const std::string& Section, const std::string& Fs);
void QLTabsSaveToINI(const TQLTabInfos& Tabs, TCustomIniFile& Ini, const std::string& Section,
                     const std::string& Fs);
// Positions are set through the sorting setter: the list ends sorted.
void QLTabsLoadFromINI(TQLTabInfos& Tabs, const TCustomIniFile& Ini, const std::string& Section,
                       const std::string& Fs);

void QLListLevelSaveToINI(const TQLListLevel& Level, TCustomIniFile& Ini,
                          const std::string& Section, const std::string& Fs);
void QLListLevelLoadFromINI(TQLListLevel& Level, const TCustomIniFile& Ini,
                            const std::string& Section, const std::string& Fs);
void QLListInfoSaveToINI(const TQLListInfo& List, TCustomIniFile& Ini, const std::string& Section,
                         const std::string& Fs);
void QLListInfoLoadFromINI(TQLListInfo& List, const TCustomIniFile& Ini, const std::string& Section,
                           const std::string& Fs);
void QLListInfosSaveToINI(const TQLListInfos& Lists, TCustomIniFile& Ini,
                          const std::string& Section);
void QLListInfosLoadFromINI(TQLListInfos& Lists, const TCustomIniFile& Ini,
                            const std::string& Section);

void QLStyleTemplateSaveToINI(const TQLStyleTemplate& T, TCustomIniFile& Ini,
                              const std::string& Section, const std::string& Fs);
void QLStyleTemplateLoadFromINI(TQLStyleTemplate& T, TCustomIniFile& Ini,
                                const std::string& Section, const std::string& Fs);
void QLStyleTemplatesSaveToINI(const TQLStyleTemplateCollection& C, TCustomIniFile& Ini,
                               const std::string& Section);
// References are not resolved here.
void QLStyleTemplatesLoadFromINI(TQLStyleTemplateCollection& C, TCustomIniFile& Ini,
                                 const std::string& Section);
// Template files: section "Styles" with the templates and their "Units". False on failure.
bool QLStyleTemplatesSaveToQLST(const TQLStyleTemplateCollection& C, const std::string& FileName,
                                TQLStyleUnits Units);
// Converts the templates when the file's units differ from Units.
bool QLStyleTemplatesLoadFromQLST(TQLStyleTemplateCollection& C, const std::string& FileName,
                                  TQLStyleUnits Units);

// The whole sheet: erases the section, then writes the sheet's keys, the paragraph, text and
// list styles and the templates in use.
void QLStyleSaveToINI(TQLStyle& Sheet, TCustomIniFile& Ini, const std::string& Section);
// Lengths are taken as stored, in the stored unit.
void QLStyleLoadFromINI(TQLStyle& Sheet, TCustomIniFile& Ini, const std::string& Section);
// The same on a file, written once at the end through a temporary file beside it (a failed
// save leaves the old file as it was). Raise on failure.
void QLStyleSaveINI(TQLStyle& Sheet, const std::string& FileName, const std::string& Section);
void QLStyleLoadINI(TQLStyle& Sheet, const std::string& FileName, const std::string& Section);
// The same on the registry-backed store under BaseKey, section "QLStyle". Saving writes the
// store's own file once at the end; the program's settings file is never touched.
void QLStyleSaveReg(TQLStyle& Sheet, const std::string& BaseKey);
void QLStyleLoadReg(TQLStyle& Sheet, const std::string& BaseKey);

}  // namespace vellumo::rtf
