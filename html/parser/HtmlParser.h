// The HTML document parser: a recursive-descent reader over the tokenizer's symbols that
// builds the section list, with one property set pushed per open element.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "html/model/Sections.h"
#include "html/parser/HtmlTokenizer.h"

namespace vellumo::html {

// A link's look under the pointer: text colour, background colour and font styles.
struct THoverLook {
  TColor Color, Background;
  uint8_t Style;
};

class THtmlParser {
 public:
  explicit THtmlParser(TSectionList& List);
  // Parses HTML text (bytes) into the cleared section list.
  void ParseHtmlText(std::string Text);
  // Loads plain text: one block whose lines each become a preformatted section.
  void ParsePlainText(std::string Text);
  void SetFontSizeTables(double Base);

  std::string DocTitle, DocBase, DocBaseTarget;
  int32_t MarginWidth = 10, MarginHeight = 5;
  // Folder of the document, for linked style sheets ("" for none).
  std::string BaseFolder;
  // Each META element's http-equiv, name and content, as met.
  std::function<void(const std::string& HttpEquiv, const std::string& Name,
                     const std::string& Content)>
      OnMeta;
  // Progress of the parse: about every 2,048 characters, the share read scaled to
  // ProgressStart (characters read x ProgressStart / the document's characters).
  std::function<void(int Percent)> OnProgress;
  int ProgressStart = 75;
  // The code page the document ended up decoded with.
  uint32_t CodePage() const { return FStack.empty() ? 1252 : FStack.back()->CodePage; }

  // Limits that keep hostile documents bounded: open elements with a property set each,
  // and nested blocks.
  static constexpr size_t MaxStackDepth = 256;
  static constexpr int MaxBlockDepth = 64;

 private:
  TSectionList& SL;
  THtmlTokenizer T;
  std::vector<std::unique_ptr<TProperties>> FStack;
  TCellBasic* TargetCell = nullptr;
  std::unique_ptr<TSection> OpenSection;
  TBodyBlock* DocumentBody = nullptr;
  bool LinkOpen = false;
  // The open link's address, data and visited colour, carried into sections made before it ends.
  std::string OpenLinkUrl;
  std::shared_ptr<const TLinkData> OpenLinkData;
  TColor OpenLinkVisitedC = NoColor;
  int BaseFontLevel = 3;
  bool NoWrapText = false, Utf8ByMark = false, ConvertedToShiftJis = false, InPre = false;
  // Set when the start of the document declared its character set (see DeclaredCharset):
  // META elements met while parsing then change nothing.
  bool CharsetDeclared = false;
  int BlockDepth = 0;
  int32_t FormCount = 0;  // FORM elements read so far
  double FontSizes[8] = {}, PreFontSizes[8] = {};
  TSymbSet InlineSet, ParaContentSet, StructureSet;

  void StartParse(std::string& Text, bool Html);
  TProperties& Top() { return *FStack.back(); }
  bool PushElementStyle(const std::string& Tag, const TAttributeList& A,
                        const std::string& Pseudo = "");
  void PopElementStyle(const std::string& Tag);
  // The colour of a visited link with these attributes at the current place.
  TColor VisitedLinkColor(const TAttributeList& A);
  // The colour of a link with these attributes under the pointer (a:hover), NoColor when
  // the style sheets give it none of its own.
  // The look a link takes under the pointer, when a style sheet gives a:hover one that
  // differs from its normal look; null otherwise.
  std::optional<THoverLook> HoverLinkLook(const TAttributeList& A);
  void FontChange();
  void EnsureSection(const TAttributeList* A = nullptr);
  // S, its first run made part of the open link when one is open.
  std::unique_ptr<TSection> WithOpenLink(std::unique_ptr<TSection> S);
  void CloseSection();
  void TakeAlign(const TAttributeList& A);
  // Whether Tag is an inline element whose border is drawn around its text on each line.
  static bool IsInlineBoxTag(const std::string& Tag);
  int CharSetFromName(const std::string& Name);
  // Makes the named character set the document's; false for a name it does not know.
  bool TakeCharset(const std::string& Name);

  void AddText(const TokenObj& Token);
  void ReadBodyContent(const TSymbSet& S);
  void ReadInline();
  void ReadParagraph(const TSymbSet& S);
  void ReadLineBreak();
  void ReadHeading();
  void ReadRule();
  void ReadAnchor();
  void ReadImage();
  void ReadFormControl(Symb Sy);
  // Puts a form control into the open section as an in-line object of the form being read.
  void PlaceFormControl(std::shared_ptr<TFormControl> C);
  THtFormInfo* FormInfo(int32_t Number);
  void ReadMap();
  void EndOfLink();
  void ReadFontElement(Symb Sy);
  void ReadTitle();
  void ReadBaseElement();
  void ReadMetaElement();
  void ReadLinkElement();
  void ReadStyleElement();
  void ReadScript();
  void ReadBodyTag();
  void ReadDivision(const TSymbSet& S);
  void ReadList(Symb L, const TSymbSet& S);
  void ReadListItem(Symb ListSy, Symb ItemSy, int32_t Number, const TSymbSet& S, bool Plain,
                    char IndexType);
  void ReadPreformatted();
  void ReadTable();
  // COLGROUP and its COL elements: columns of Table (when Allowed) with their widths and
  // alignments.
  void ReadColumns(THtTable& Table, bool Allowed);
  int32_t TableLevel = 0;
  static constexpr int32_t MaxTableLevel = 10;
  // A TABLE tag past the nesting cap was skipped since the innermost open table's last
  // cell began: that table's next cell starts a row of its own, so that the skipped
  // tables' cells stand one below the other instead of in one ever wider row.
  bool SkippedTableStartsRow = false;
  void EndOfLinkInPre();
  int32_t ListLevel = 0;
  TSymbSet ListStartSet, ListInnerSet, EmptyListEnds, ItemInlineSet;
};

// Converts ISO-2022-JP text (escape sequences) to Shift_JIS bytes; false when the text is
// not ISO-2022-JP.
bool ConvertIso2022JpToShiftJis(std::string& Text);
// The character set the start of a document declares (the first 16 KiB are looked at,
// comments skipped), in this order: an HTML5 <meta charset>, the content type of a
// <meta http-equiv="Content-Type">, the encoding of an XML declaration ("UTF-8" for a
// declaration that names none, as XML has it). Empty when none does.
std::string DeclaredCharset(const std::string& Text);
void ConvertEucJpToShiftJis(std::string& Text, size_t From);

}  // namespace vellumo::html
