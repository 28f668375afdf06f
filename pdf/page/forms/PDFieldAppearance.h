// Appearance streams of form fields: the geometry of a widget by the field's
// orientation, the form XObjects, the font a field's text is shown in, and
// the content of each kind. Used by the page when it writes a new field and
// by TkvPDFormField::PrepareAP when a changed field is drawn again.
//
// Content rules: every string shown is written as an escaped literal (a
// backslash and both parentheses are escaped) in the field font's 8-bit
// encoding; every Q has its q and every EMC its BMC. Check marks and radio
// symbols are drawn in ZapfDingbats, whose codes /MK /CA names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDRect.h"
#include "pdf/page/forms/PDFormField.h"

namespace vellumo {

class TkvPDDocument;
class TkvPDDocIntf;
class TkvPDPage;
class TkvPDStream;
class TkvPDFormTextField;
class TkvPDFormPushButton;
class TkvPDFormCheckBox;
class TkvPDFormRadioButton;
class TkvPDRadioItem;
class TkvPDFormChoiceBox;

// The form space of a widget whose /Rect is PW wide and PH high: the content
// box (CW x CH: PW x PH, or PH x PW when turned by 90 or 270 degrees), /BBox
// [0 0 CW CH] and the /Matrix that turns it onto the rectangle.
struct TkvFieldGeometry {
  double PW = 0, PH = 0;
  double CW = 0, CH = 0;
  double Matrix[6] = {1, 0, 0, 1, 0, 0};
};
TkvFieldGeometry kvFieldGeometry(double PW, double PH, TkvPDFormFieldOrientation O);

// The PDF /Rect [llx lly urx ury] of a rectangle given in top-down
// coordinates of the page as it is shown (turned by its /Rotate, which
// Orientation stands for), on a page whose crop box (else media box) is Box.
void kvOrientFieldRect(const TkvPDRect& ARect, TkvPDFormFieldOrientation O, double BoxLeft,
                       double BoxBottom, double BoxWidth, double BoxHeight, double Out[4]);

// A font to name in a field's appearances: its tag and the object number of
// its dictionary (0 for none).
struct TkvFieldFontRef {
  std::string Tag;
  uint32_t ObjNum = 0;
};
// The font of the field's /DA when /DR has it (and it is an indirect simple
// font), else a new font made from the field's Font and registered in the
// page's resources under a new name.
TkvFieldFontRef kvFieldFont(TkvPDDocument& Doc, TkvPDPage* Page, TkvPDFormField& Field,
                            bool ForceNew);
// The ZapfDingbats font of a document's check marks (made once per call site
// and registered in the page's resources).
TkvFieldFontRef kvDingbatsFont(TkvPDDocument& Doc, TkvPDPage* Page);

// A new form XObject: /Subtype /Form, /BBox, /Matrix, /Resources with
// /ProcSet [/PDF /Text] and the fonts given, the content; returns its object
// number.
uint32_t kvMakeFieldAPStream(TkvPDDocument& Doc, const TkvFieldGeometry& G,
                             const std::vector<TkvFieldFontRef>& Fonts, const std::string& Content);
// The same form XObject as a stream object numbered Num (0: a direct object), not added to
// any document.
std::unique_ptr<TkvPDStream> kvFieldAPStreamObject(TkvPDDocIntf* DI, const TkvFieldGeometry& G,
                                                   const std::vector<TkvFieldFontRef>& Fonts,
                                                   const std::string& Content, uint32_t Num);

// Number text as appearances write it (at most six decimals, no trailing zeros).
std::string kvAPNum(double V);
// "r g b" of a colour value's first three components.
std::string kvAPColor(const TkvPDColorValue& C);
// The font colour as "r g b" with four decimals.
std::string kvAPFontColor(const TkvFont& F);
// An 8-bit string as an escaped literal "(...)".
std::string kvAPString(const std::string& Bytes);
// The font size as the appearances scale it: size x 0.75, halves to even.
int32_t kvAPScaledSize(int32_t Size);

// The size of a field's text in points: the /DA's size for a field read from a
// file (while its font keeps that size), else the font's size scaled as new
// fields write it; Auto (size 0) leaves the writer to fit the text to the box.
struct TkvFieldTextSize {
  double Size = 0;
  bool Auto = false;
  bool FromDA = false;
};
TkvFieldTextSize kvFieldTextSize(TkvPDFormField& F);

// Whether the text has only characters of the 8-bit (Windows-1252) encoding.
bool kvIsAnsiText(const std::u16string& S);

// The fonts an appearance names, and the document whose form keeps the Type 0
// fonts of text outside the 8-bit encoding.
struct TkvFieldExtraFonts {
  TkvPDDocument* Doc = nullptr;
  std::vector<TkvFieldFontRef> Fonts;
};

// Text shown in a field's appearance: 8-bit text through the field's font
// (tag Tag), other text through Type 0 fonts of faces that have its
// characters, whose references it adds to Extra (no Extra: 8-bit text only).
class TkvFieldTextOut {
 public:
  TkvFieldTextOut(TkvPDFormField& F, std::string Tag, double Size, TkvFieldExtraFonts* Extra);
  void SetSize(double Size) { FSize = Size; }
  bool Shapes(const std::u16string& Text) const;
  // Advance of Text at Size, in points.
  double Width(const std::u16string& Text, double Size);
  // Operators that show Text at the text position and leave the field's font set.
  std::string Show(const std::u16string& Text);

 private:
  TkvPDFormField& FField;
  std::string FTag;
  double FSize;
  TkvFieldExtraFonts* FExtra;
};
// Writes the glyphs the form's Type 0 fonts have shown so far (widths,
// ToUnicode maps, embedded subsets); run after appearances were written.
void kvUpdateFieldUnicodeFonts(TkvPDDocument& Doc);

// Breaks Text into lines of at most Width (by WidthOf of each character),
// joined by CR LF: between words where it can (after a blank, comma, hyphen,
// stop, colon or semicolon), inside a word that fills a line alone; existing
// line breaks are kept.
template <class Str, class WidthFn>
void kvWrapText(const Str& Text, WidthFn&& WidthOf, double Width, Str& Result) {
  using Ch = typename Str::value_type;
  Result.clear();
  Str Segment, Line;
  double Run = 0;
  const Str Eol{Ch('\r'), Ch('\n')};
  auto EndLine = [&]() {
    if (!Result.empty()) Result += Eol;
    Result += Line;
    Line.clear();
    Run = 0;
  };
  for (size_t I = 0; I < Text.size(); ++I) {
    const Ch C = Text[I];
    if (C == Ch('\r') || C == Ch('\n')) {
      Line += Segment;
      Segment.clear();
      EndLine();
      if (C == Ch('\r') && I + 1 < Text.size() && Text[I + 1] == Ch('\n')) ++I;
      continue;
    }
    const double W = WidthOf(C);
    if (Run + W > Width && !(Line.empty() && Segment.empty())) {
      // The word in progress moves to the next line, unless it fills a line alone.
      if (!Line.empty()) {
        EndLine();
        double SegW = 0;
        for (Ch K : Segment) SegW += WidthOf(K);
        Run = SegW;
      } else {
        Line = Segment;
        Segment.clear();
        EndLine();
      }
    }
    Segment += C;
    Run += W;
    if (C == Ch(' ') || C == Ch(',') || C == Ch('-') || C == Ch('.') || C == Ch(':') ||
        C == Ch(';')) {
      Line += Segment;
      Segment.clear();
    }
  }
  Line += Segment;
  if (!Line.empty() || Result.empty()) {
    if (!Result.empty()) Result += Eol;
    Result += Line;
  }
}

// Contents of new fields (W x H is the content box). Text and choice fields
// show text outside the 8-bit encoding through Type 0 fonts listed in Extra.
std::string kvTextWidgetContent(TkvPDFormTextField& F, const std::string& Tag, bool MultiLine,
                                double W, double H, TkvFieldExtraFonts* Extra = nullptr);
std::string kvCheckBoxWidgetContent(TkvPDFormCheckBox& F, const std::string& MarkTag, int State,
                                    double W, double H);
std::string kvRadioWidgetContent(TkvPDFormRadioButton& Group, TkvPDRadioItem& Item,
                                 const std::string& MarkTag, bool On, bool Down, double W,
                                 double H);
std::string kvPushButtonWidgetContent(TkvPDFormPushButton& F, const std::string& Tag, int State,
                                      double W, double H);
std::string kvChoiceWidgetContent(TkvPDFormField& F, const std::string& Tag, double W, double H,
                                  TkvFieldExtraFonts* Extra = nullptr);
// A list box: the options from the top index (/TI) that fit the box, one a
// line, the selected ones on a highlight.
std::string kvListBoxWidgetContent(TkvPDFormChoiceBox& F, const std::string& Tag, double W,
                                   double H, TkvFieldExtraFonts* Extra = nullptr);
// A signature's appearance in a box W x H: the background (when drawable),
// the border colour, and Lines from the top left, broken between words to
// the width; the font's size is lowered by 2 points (down to 3) until the
// lines fit the height, and Font keeps the size used. Tf is Round(size x
// 0.75) points, so are the line steps.
std::string kvSignatureContent(const std::vector<std::string>& Lines, double W, double H,
                               TkvFont& Font, const TkvPDColorValue& Background,
                               const TkvPDColorValue& Border, const std::string& Tag);
// The same for a field: its SignatureTextLines, font and colours.
std::string kvSignatureWidgetContent(TkvPDFormField& F, const std::string& Tag, double W, double H);

}  // namespace vellumo
