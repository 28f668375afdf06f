// The style sheet: it owns the text and paragraph styles that documents refer to by index,
// the viewer's colours and cursors, the unit of every style length and the default tab width,
// and converts lengths between its unit and pixels, twips, points and EMU.
#pragma once

#include "richtext/model/styles/QLListStyles.h"
#include "richtext/model/styles/QLParaStyles.h"
#include "richtext/model/styles/QLStyleTemplates.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

enum TQLTextEngine : uint8_t { qlteWindows, qlteUniscribe };
enum TQLSelectionMode : uint8_t { qlsmChar, qlsmWord, qlsmParagraph };
enum TQLSelectionStyle : uint8_t { qlssItems, qlssLines };
enum TQLTextBackgroundKind : uint8_t { qltbkSimple, qltbkItems, qltbkLines };
enum TQLFieldHighlightType : uint8_t { qlfhNever, qlfhCurrent, qlfhAlways };
enum TQLSeqType : uint8_t {
  qlseqDecimal,
  qlseqLowerAlpha,
  qlseqUpperAlpha,
  qlseqLowerRoman,
  qlseqUpperRoman
};
enum TQLLineWrapMode : uint8_t { qlWrapAnywhere, qlWrapSimple, qlWrapNormal };
enum TQLSelectionHandleKind : uint8_t { qlshkWedge, qlshkCircle };
enum TFontQuality : uint8_t {
  fqDefault,
  fqDraft,
  fqProof,
  fqNonAntialiased,
  fqAntialiased,
  fqClearType,
  fqClearTypeNatural
};
enum TQLReaderStyleMode : uint8_t { qlrsUseSpecified, qlrsUseClosest, qlrsAddIfNeeded };

class TQLStyle : public TQLStyleUnitsConverter {
 public:
  TQLStyle();
  virtual ~TQLStyle();
  TQLStyle(const TQLStyle&) = delete;
  TQLStyle& operator=(const TQLStyle&) = delete;

  TFontInfos& TextStyles() { return FTextStyles; }
  const TFontInfos& TextStyles() const { return FTextStyles; }
  TParaInfos& ParaStyles() { return FParaStyles; }
  const TParaInfos& ParaStyles() const { return FParaStyles; }
  TQLListInfos& ListStyles() { return FListStyles; }
  const TQLListInfos& ListStyles() const { return FListStyles; }
  // Copies the entries of Source into the sheet's own collection.
  void SetTextStyles(const TFontInfos& Source);
  void SetParaStyles(const TParaInfos& Source);
  void SetListStyles(const TQLListInfos& Source);
  // An image list that goes away: the list levels drop it.
  void ImageListRemoved(const TImageList* ImageList) { FListStyles.RemoveImageList(ImageList); }

  // The index of a text style equal to TextStyle in every property (0 first), appending a
  // copy when there is none; never -1.
  virtual int32_t FindTextStyle(const TFontInfo& TextStyle);
  virtual int32_t FindParaStyle(const TParaInfo& ParaStyle);
  int32_t AddTextStyle();
  // Index must lie within the collection (EQLListError otherwise).
  void DeleteTextStyle(int32_t Index);
  // The six default text styles and the two default paragraph styles.
  void ResetTextStyles();
  void ResetParaStyles();
  TColor GetHoverColor(int32_t StyleNo) const;
  TColor ResolveHoverColor(TColor Color) const { return Color == clNone ? HoverColor : Color; }
  // Whether text of the style looks different under the mouse; OnStyleHoverSensitive may
  // change the answer.
  bool StyleHoverSensitive(int32_t StyleNo) const;
  std::function<void(int32_t StyleNo, bool& Sensitive)> OnStyleHoverSensitive;

  // The templates in use: those of the main sheet (followed through its main sheets) when
  // one is set, else the sheet's own.
  TQLStyleTemplateCollection& StyleTemplates();
  // Copies Source into the own templates; raises EQuilletError while a main sheet is set.
  void SetStyleTemplates(const TQLStyleTemplateCollection& Source);
  TQLStyleTemplateCollection& OwnStyleTemplates() { return FStyleTemplates; }
  TQLStyle* MainQLStyle() const { return FMainQLStyle; }
  // The sheet itself counts as none. A main sheet that is destroyed clears the reference.
  void SetMainQLStyle(TQLStyle* Value);
  // Recomputes the hand-modified sets of every style from its template.
  void UpdateModifiedProperties();
  // After loading: template references are resolved all at once.
  void Loaded();

  // The picture shown for a picture that cannot be read: made in code on first use.
  TPicture& InvalidPicture();
  // Null frees the picture (the next use makes it again); another is copied.
  void SetInvalidPicture(const TPicture* Value);

  // Converts every length of the sheet to NewUnits; each conversion reads the old unit.
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits);
  void ConvertToTwips() { ConvertToDifferentUnits(qlstuTwips); }
  void ConvertToPixels() { ConvertToDifferentUnits(qlstuPixels); }

  // The graphic interface every measurement and drawing of the sheet's documents goes
  // through; made with the sheet for its text engine and owned by it. Changing the engine
  // makes the other kind at once.
  TQLGraphicInterface& GraphicInterface() { return *FGraphicInterface; }
  TQLTextEngine GetTextEngine() const { return FTextEngine; }
  void SetTextEngine(TQLTextEngine Value);

  TColor Color = clWindow;
  TColor HoverColor = clNone;
  TColor CurrentItemColor = clNone;
  TColor SelColor = clHighlight;
  TColor SelTextColor = clHighlightText;
  TColor InactiveSelColor = clHighlight;
  TColor InactiveSelTextColor = clHighlightText;
  TColor CheckpointColor = 0x00008000;
  TColor CheckpointEvColor = 0x0000FF00;
  TColor FloatingLineColor = 0x00BDA28A;
  TColor SpecialCharactersColor = clNone;
  TColor GridColor = clBtnFace;
  TColor GridReadOnlyColor = clBtnFace;
  TColor PageBreakColor = clBtnShadow;
  TColor SoftPageBreakColor = clBtnFace;
  TColor LiveSpellingColor = 0x000000FF;
  TColor FieldHighlightColor = clBtnFace;
  TColor DisabledFontColor = clNone;
  int16_t JumpCursor = kQLDefaultJumpCursor;
  int16_t LineSelectCursor = 106;
  bool FullRedraw = false;
  bool FootnotePageReset = true;
  bool DefaultUnicodeStyles = true;
  bool UseSound = true;
  int32_t SpacesInTab = 0;
  TQLStyleLength DefTabWidth = 48;
  TQLFieldHighlightType FieldHighlightType = qlfhCurrent;
  TQLSeqType FootnoteNumbering = qlseqDecimal;
  TQLSeqType EndnoteNumbering = qlseqLowerRoman;
  TQLSeqType SidenoteNumbering = qlseqLowerAlpha;
  int32_t DefUnicodeStyle = -1;
  uint32_t DefCodePage = 0;
  TQLSelectionMode SelectionMode = qlsmWord;
  TQLSelectionStyle SelectionStyle = qlssItems;
  TQLTextBackgroundKind TextBackgroundKind = qltbkItems;
  TQLLineWrapMode LineWrapMode = qlWrapNormal;
  TFontQuality FontQuality = fqDefault;
  TQLSelectionHandleKind SelectionHandleKind = qlshkWedge;
  bool SaveStyleTemplatesForNonMain = false;
  int32_t ItemNo = 0;
  int32_t OffsetInItem = 0;
  bool IgnoreStyleTemplates = false;
  // Set while the sheet is read from a stored form: template references wait for Loaded.
  bool Loading = false;

 private:
  // Makes the graphic interface for the text engine unless one exists.
  void CreateGraphicInterface();

  TQLTextEngine FTextEngine = qlteUniscribe;
  std::unique_ptr<TQLGraphicInterface> FGraphicInterface;
  TFontInfos FTextStyles{this};
  TParaInfos FParaStyles{this};
  TQLListInfos FListStyles{this};
  TQLStyleTemplateCollection FStyleTemplates{this};
  TQLStyle* FMainQLStyle = nullptr;
  std::vector<TQLStyle*> FDependents;
  std::unique_ptr<TPicture> FInvalidPicture;  // sheets whose main sheet this is
};

}  // namespace vellumo::rtf
