/*
 * Builds the PDF operators that draw form fields, and the fonts and form streams those operators
 * need. A size and turn from kvFieldGeometry, a tag from kvFieldFont or kvDingbatsFont and a
 * string from a content function come together in kvFieldAPStreamObject, whose resources must name
 * the same tags as the content. The content functions draw in an unturned W by H box with its
 * origin at the bottom left; turning is left to the stream's Matrix. Text that ANSI can't hold
 * goes through TkvFieldTextOut, which adds fonts to the caller's TkvFieldExtraFonts while it
 * writes, so that list is complete only after the content is built. Fonts made for new fields are
 * remembered in the document's form and shared.
 */
#include "pdf/page/forms/PDFieldAppearance.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/page/forms/PDFieldFonts.h"
#include "pdf/page/forms/PDFieldText.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// Gives null both for a null object and for one of another type, so lookups can be chained without
// a check at each step.
TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}

// A colour with any non-zero component counts as set even when its space is Transparent;
// kvPushButtonWidgetContent falls back to its default grey only when this is false.
bool IsSet(const TkvPDColorValue& C) {
  return C.ColorSpace != Transparent || C.Value[0] != 0 || C.Value[1] != 0 || C.Value[2] != 0 ||
         C.Value[3] != 0;
}

// Fill of the background and stroke of the border as the kinds draw them,
// left out where the colour is transparent.
std::string FillBox(const TkvPDColorValue& Bg, bool Transparent, const std::string& Rect) {
  if (Transparent || Bg.ColorSpace == Transparent) return {};
  return kvAPColor(Bg) + " rg " + Rect + " re f ";
}

std::string Ansi(const std::u16string& S) { return WideToAnsi(S); }

}  // namespace

std::string kvAPNum(double V) { return PDFFloatToStr(V); }

// Gives three RGB operands without an operator, so the caller adds "rg" to fill or "RG" to stroke.
// CMYK is converted as (1 - ink) x (1 - black): cyan 0.2 with black 0.5 gives red 0.8 x 0.5 = 0.4.
// For the other spaces the first three components are taken as they are, so a grey must fill all
// three.
std::string kvAPColor(const TkvPDColorValue& C) {
  double R = C.Value[0], G = C.Value[1], B = C.Value[2];
  if (C.ColorSpace == DeviceCMYK) {
    R = (1 - C.Value[0]) * (1 - C.Value[3]);
    G = (1 - C.Value[1]) * (1 - C.Value[3]);
    B = (1 - C.Value[2]) * (1 - C.Value[3]);
  }
  // A NaN or infinite component becomes 0, since std::clamp would let a NaN through into the
  // content stream.
  auto Clamp = [](double V) { return std::isfinite(V) ? std::clamp(V, 0.0, 1.0) : 0.0; };
  return kvAPNum(Clamp(R)) + " " + kvAPNum(Clamp(G)) + " " + kvAPNum(Clamp(B));
}

// Red is the lowest byte of the font colour and blue the third: 0xFF8000 gives red 0, green 0x80
// and blue 0xFF. The top byte is ignored.
std::string kvAPFontColor(const TkvFont& F) {
  const auto C = static_cast<uint32_t>(F.GetColor());
  return ColorToPDFRGBText(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
}

// The bytes are escaped because an unbalanced parenthesis or a stray backslash would change where
// the literal ends.
std::string kvAPString(const std::string& Bytes) { return "(" + kvEscapeLiteral(Bytes) + ")"; }

// Under the default rounding mode halves go to the even number: 12 gives 9, 10 gives 8 (7.5) and
// 14 gives 10 (10.5).
int32_t kvAPScaledSize(int32_t Size) {
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(Size) * 0.75));
}

// PW and PH are the field's size on the page, CW and CH the size the content is drawn in; the two
// swap for a quarter turn. Matrix maps the content box back onto 0..PW by 0..PH. With PW 100, PH
// 20 and ffo90 the content is 20 by 100, its origin lands on (100, 0) and its far corner (20, 100)
// on (0, 20).
TkvFieldGeometry kvFieldGeometry(double PW, double PH, TkvPDFormFieldOrientation O) {
  TkvFieldGeometry G;
  G.PW = std::fabs(PW);
  G.PH = std::fabs(PH);
  const bool Turned = O == ffo90 || O == ffo270;
  G.CW = Turned ? G.PH : G.PW;
  G.CH = Turned ? G.PW : G.PH;
  const double M0[6] = {1, 0, 0, 1, 0, 0};
  const double M90[6] = {0, 1, -1, 0, G.PW, 0};
  const double M180[6] = {-1, 0, 0, -1, G.CW, G.CH};
  const double M270[6] = {0, -1, 1, 0, 0, G.PH};
  const double* M = O == ffo90 ? M90 : O == ffo180 ? M180 : O == ffo270 ? M270 : M0;
  std::copy(M, M + 6, G.Matrix);
  return G;
}

// Turns a rectangle measured from the shown page's top left corner, y downwards, into page
// coordinates with y upwards. Unturned, in a box 800 high, top 100 and bottom 120 become y 700 and
// 680. BoxWidth and BoxHeight are those of the unturned page box.
void kvOrientFieldRect(const TkvPDRect& R, TkvPDFormFieldOrientation O, double BoxLeft,
                       double BoxBottom, double BoxWidth, double BoxHeight, double Out[4]) {
  const double L = R.GetLeft(), T = R.GetTop(), Ri = R.GetRight(), B = R.GetBottom();
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  switch (O) {
    case ffo0:
      X1 = L, X2 = Ri, Y1 = BoxHeight - T, Y2 = BoxHeight - B;
      break;
    case ffo90:  // the shown x runs up the page, the shown y to its right
      X1 = T, X2 = B, Y1 = L, Y2 = Ri;
      break;
    case ffo180:
      X1 = BoxWidth - L, X2 = BoxWidth - Ri, Y1 = T, Y2 = B;
      break;
    case ffo270:
      X1 = BoxWidth - T, X2 = BoxWidth - B, Y1 = BoxHeight - L, Y2 = BoxHeight - Ri;
      break;
  }
  // Each case may leave its corners in either order; the minimum and maximum put them as left,
  // bottom, right, top. The box origin is added last because a page box need not start at 0, 0.
  Out[0] = BoxLeft + std::min(X1, X2);
  Out[1] = BoxBottom + std::min(Y1, Y2);
  Out[2] = BoxLeft + std::max(X1, X2);
  Out[3] = BoxBottom + std::max(Y1, Y2);
}

namespace {

// Without a page, or with a page that has no resources, a temporary empty resource object supplies
// the name, so it has not been compared with the fonts of any page.
std::string NewFontTag(TkvPDPage* Page) {
  if (Page)
    if (TkvPDResource* R = Page->GetResource()) return R->GetResourceName(resFont);
  TkvPDResource Tmp(nullptr, nullptr, nullptr);
  return Tmp.GetResourceName(resFont);
}

// The object must already be in the document under its number: when GetObject finds nothing, the
// page is left as it was.
void Register(TkvPDDocument& Doc, TkvPDPage* Page, const TkvFieldFontRef& F) {
  if (!Page || !F.ObjNum) return;
  if (TkvPDBaseObject* O = Doc.GetBaseDoc()->GetObject(F.ObjNum))
    Page->AddResource(resFont, F.Tag, O);
}

}  // namespace

// Looks in three places in turn: the font the field's /DA names in the form's /DR, a font already
// made for the same face and style, and last a newly made one. ForceNew skips the first place
// only. A field font without a name is set to Arial, and that change stays on the field.
TkvFieldFontRef kvFieldFont(TkvPDDocument& Doc, TkvPDPage* Page, TkvPDFormField& Field,
                            bool ForceNew) {
  TkvFont* Font = Field.GetFont();
  if (Font->GetName().empty()) Font->SetName("Arial");
  if (!ForceNew) {
    // The font the field's /DA names, when /DR holds it as an indirect
    // dictionary (a direct one is copied into the new font's place below).
    TkvPDDictionary* D = Field.GetDict();
    // The string in the field's dictionary comes first; the value held in the field's settings
    // serves a field that has no dictionary or no /DA there.
    std::u16string DA = D ? kvFieldText(D->LookUp("DA")) : std::u16string();
    if (DA.empty()) DA = Field.GetFieldVals().DAValue;
    std::string Tag;
    TkvPDAcroForm::ParseDA(DA, nullptr, &Tag);
    TkvPDDictionary* AF = Doc.GetCatalog() ? Doc.GetCatalog()->GetAcroForm() : nullptr;
    TkvPDDictionary* DR = AF ? AsDict(AF->LookUp("DR")) : nullptr;
    TkvPDDictionary* Fonts = DR ? AsDict(DR->LookUp("Font")) : nullptr;
    if (Fonts && !Tag.empty()) {
      // Both forms of the entry are needed: the unresolved one gives the object number to return,
      // and the resolved one proves that it leads to a dictionary. A reference that leads nowhere
      // falls through to the shared fonts. This path does not add the font to the page.
      TkvPDBaseObject* Ref = Fonts->LookupRefObj(Tag);
      if (Ref && Ref->IsIndirectRef() && AsDict(Fonts->LookUp(Tag)))
        return {Tag, Ref->GetObjNumber()};
    }
  }
  // One font object per face and style serves every new field of the document.
  TkvPDAcroForm* Form = Doc.GetCatalog() ? Doc.GetCatalog()->GetForm() : nullptr;
  // Size and colour are not part of the key, as the content sets them itself: Arial of style 0 has
  // the key "Arial/0" at 8 and at 12 points alike.
  const std::string Key = Font->GetName() + "/" + std::to_string(Font->GetStyle());
  TkvFieldFontRef R;
  if (Form) {
    auto It = Form->WrittenFonts().find(Key);
    // A remembered font counts only while its object is still in the document; otherwise a new one
    // is made below and takes over the entry.
    if (It != Form->WrittenFonts().end() && Doc.GetBaseDoc()->GetObject(It->second.second)) {
      R.Tag = It->second.first;
      R.ObjNum = It->second.second;
      TkvPDResource* Res = Page ? Page->GetResource() : nullptr;
      if (!Res || !Res->LookUp(resFont, R.Tag)) Register(Doc, Page, R);
      return R;
    }
  }
  R.Tag = NewFontTag(Page);
  R.ObjNum = kvFieldFontServices().MakeFieldFont(Doc, *Font, R.Tag);
  Register(Doc, Page, R);
  // Number 0 means no font object was made. It is not remembered, so the next field tries again.
  if (Form && R.ObjNum) Form->WrittenFonts()[Key] = {R.Tag, R.ObjNum};
  return R;
}

// Shares the page's own ZaDb when that is an indirect ZapfDingbats font. If the name holds
// something else, the new font gets another tag so the existing entry is not replaced.
// ZapfDingbats is one of the standard 14 fonts, which is why the dictionary needs no font program
// or widths.
TkvFieldFontRef kvDingbatsFont(TkvPDDocument& Doc, TkvPDPage* Page) {
  TkvFont Z("ZapfDingbats", 12, 0, 0);
  TkvFieldFontRef R;
  R.Tag = "ZaDb";
  // Registered under its usual name unless the page uses that name already.
  if (Page)
    if (TkvPDResource* Res = Page->GetResource())
      if (TkvPDBaseObject* Have = Res->LookUp(resFont, R.Tag)) {
        TkvPDBaseObject* BF =
            Have->IsDict() ? static_cast<TkvPDDictionary*>(Have)->LookUp("BaseFont") : nullptr;
        // LookUp above gave the font itself; the object number can only be read from the reference
        // stored in the resource dictionary.
        TkvPDBaseObject* Ref = Res->GetKindDict(resFont)->LookupRefObj(R.Tag);
        if (BF && BF->IsName("ZapfDingbats") && Ref && Ref->IsIndirectRef()) {
          R.ObjNum = Ref->GetObjNumber();
          return R;
        }
        R.Tag = NewFontTag(Page);
      }
  const uint32_t N = Doc.NewObjectNumber();
  auto D = std::make_unique<TkvPDDictionary>(N, 0, Doc.GetBaseDoc());
  D->Add("Type", std::make_unique<TkvPDName>("Font"));
  D->Add("Subtype", std::make_unique<TkvPDName>("Type1"));
  D->Add("BaseFont", std::make_unique<TkvPDName>("ZapfDingbats"));
  D->SetIsChanged(true);
  // Ownership passes to the document here, so D must not be used afterwards. Register comes later
  // because it finds the font by its number in the document.
  Doc.AddToCollection(std::move(D));
  R.ObjNum = N;
  (void)Z;
  Register(Doc, Page, R);
  return R;
}

// Builds the stream without adding it to the document; the caller owns the result and chooses its
// number. Every font tag used in Content must be in Fonts, or a viewer can't resolve it.
std::unique_ptr<TkvPDStream> kvFieldAPStreamObject(TkvPDDocIntf* DI, const TkvFieldGeometry& G,
                                                   const std::vector<TkvFieldFontRef>& Fonts,
                                                   const std::string& Content, uint32_t Num) {
  auto D = std::make_unique<TkvPDDictionary>(DI);
  D->Add("Subtype", std::make_unique<TkvPDName>("Form"));
  auto BBox = std::make_unique<TkvPDArray>(DI);
  // The box is in content space, before Matrix applies, so it takes CW and CH and not the size on
  // the page.
  for (double V : {0.0, 0.0, G.CW, G.CH}) BBox->Add(std::make_unique<TkvPDReal>(V));
  D->Add("BBox", std::move(BBox));
  auto M = std::make_unique<TkvPDArray>(DI);
  for (double V : G.Matrix) M->Add(std::make_unique<TkvPDReal>(V));
  D->Add("Matrix", std::move(M));
  auto Res = std::make_unique<TkvPDDictionary>(DI);
  auto Proc = std::make_unique<TkvPDArray>(DI);
  Proc->Add(std::make_unique<TkvPDName>("PDF"));
  Proc->Add(std::make_unique<TkvPDName>("Text"));
  Res->Add("ProcSet", std::move(Proc));
  auto FontDict = std::make_unique<TkvPDDictionary>(DI);
  // A font without a number or a tag is left out, and with none left the resources get no Font
  // entry at all.
  for (const TkvFieldFontRef& F : Fonts)
    if (F.ObjNum && !F.Tag.empty())
      FontDict->SetKeyValue(F.Tag, std::make_unique<TkvPDIndirectRef>(F.ObjNum, 0));
  if (FontDict->GetLength() > 0) Res->Add("Font", std::move(FontDict));
  D->Add("Resources", std::move(Res));
  // No Filter is set, so the length is the plain byte count of the content.
  D->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Content.size())));
  auto* Mem = new TMemoryStream(std::vector<uint8_t>(Content.begin(), Content.end()));
  auto* Data = new TkvMemoryStream(Mem, 0, 0, false, true);
  return std::make_unique<TkvPDStream>(Data, std::move(D), Num, 0);
}

// The stream takes a fresh object number, is marked as changed and then belongs to the document;
// the number returned is what a field's appearance entry can refer to.
uint32_t kvMakeFieldAPStream(TkvPDDocument& Doc, const TkvFieldGeometry& G,
                             const std::vector<TkvFieldFontRef>& Fonts,
                             const std::string& Content) {
  const uint32_t N = Doc.NewObjectNumber();
  std::unique_ptr<TkvPDStream> S = kvFieldAPStreamObject(Doc.GetBaseDoc(), G, Fonts, Content, N);
  S->SetIsChanged(true);
  Doc.AddToCollection(std::move(S));
  return N;
}

// ---------------------------------------------------------------- contents

TkvFieldTextSize kvFieldTextSize(TkvPDFormField& F) {
  // Chooses between an automatic size, the exact /DA size and the font's own size scaled by 0.75.
  // The size is automatic only if the font says so and /DA gives no size or 0.
  const TkvFont& Font = *F.GetFont();
  TkvPDDictionary* D = F.GetDict();
  std::u16string DA = D ? kvFieldText(D->LookUp("DA")) : std::u16string();
  if (DA.empty()) DA = F.GetFieldVals().DAValue;
  double V = 0;
  const bool HasSize = TkvPDAcroForm::ParseDASize(DA, V);
  TkvFieldTextSize R;
  R.Auto = Font.GetAutoSize() && (!HasSize || V == 0);
  if (R.Auto) return R;
  // A field read from a file keeps its /DA's size (points) while its font has that size.
  if (HasSize && V > 0 && std::lround(V) == Font.GetSize()) {
    R.Size = V;
    R.FromDA = true;
    return R;
  }
  // A font size of 0 or less counts as 8, which gives text of 6 points.
  R.Size = std::max(1, kvAPScaledSize(Font.GetSize() > 0 ? Font.GetSize() : 8));
  return R;
}

// Tests by converting to ANSI and back: a character the code page lacks does not return as itself.
// Pure ASCII is accepted without converting.
bool kvIsAnsiText(const std::u16string& S) {
  for (char16_t C : S)
    if (C >= 0x80) return AnsiToWide(Ansi(S)) == S;
  return true;
}

// Extra may be null; all text is then written as ANSI. The field is held by reference and Extra by
// pointer, so both must outlive this object.
TkvFieldTextOut::TkvFieldTextOut(TkvPDFormField& F, std::string Tag, double Size,
                                 TkvFieldExtraFonts* Extra)
    : FField(F), FTag(std::move(Tag)), FSize(Size), FExtra(Extra) {}

bool TkvFieldTextOut::Shapes(const std::u16string& Text) const {
  return FExtra && FExtra->Doc && !kvIsAnsiText(Text);
}

// Takes the size as an argument instead of using the stored one, so FitSize can try several sizes
// before SetSize fixes one.
double TkvFieldTextOut::Width(const std::u16string& Text, double Size) {
  if (Text.empty()) return 0;
  if (Shapes(Text)) {
    // The Unicode measure is in thousandths of the text size: 2500 at 12 points is 30 points. A
    // negative result means it could not be measured, and the ANSI measure is used instead.
    const double U = kvFieldFontServices().MeasureUnicode(*FField.GetFont(), Text);
    if (U >= 0) return U * Size / 1000.0;
  }
  double W = 0, H = 0;
  kvFieldFontServices().MeasureText(*FField.GetFont(), Size, Ansi(Text), W, H);
  return W;
}

// Gives operators for use inside a BT ... ET block where the field's font is already set. Text
// that needs no shaping, or that can't be shaped, becomes one ANSI string. The stored size is
// written into the output, so an automatic size must be set before the first call.
std::string TkvFieldTextOut::Show(const std::u16string& Text) {
  TkvPDDocument* Doc = FExtra ? FExtra->Doc : nullptr;
  TkvPDAcroForm* Form = Doc && Doc->GetCatalog() ? Doc->GetCatalog()->GetForm() : nullptr;
  std::vector<TkvFieldGlyphRun> Runs;
  if (!Form || !Shapes(Text) ||
      !kvFieldFontServices().ShapeText(*Doc, Form->UnicodeFonts(), *FField.GetFont(), Text, Runs))
    return kvAPString(Ansi(Text)) + " Tj ";
  // Each run in its Type 0 font; the field's font is set again for the text that follows.
  std::string C;
  for (const TkvFieldGlyphRun& R : Runs) {
    std::string Tag;
    // A font already in the list keeps its tag, so runs and lines that share a font share one
    // resource entry.
    for (const TkvFieldFontRef& E : FExtra->Fonts)
      if (E.ObjNum == R.FontObj) Tag = E.Tag;
    if (Tag.empty()) {
      // The number is the length of the list, which keeps new tags apart: with the field's tag F1
      // and an empty list the first is F1U0, the next F1U1.
      Tag = FTag + "U" + std::to_string(FExtra->Fonts.size());
      FExtra->Fonts.push_back({Tag, R.FontObj});
    }
    C += "/" + Tag + " " + kvAPNum(FSize) + " Tf <" + R.Hex + "> Tj ";
  }
  return C + "/" + FTag + " " + kvAPNum(FSize) + " Tf ";
}

// Works on the same font store that Show passes to ShapeText; a document without a form or without
// that store is left alone.
void kvUpdateFieldUnicodeFonts(TkvPDDocument& Doc) {
  TkvPDAcroForm* Form = Doc.GetCatalog() ? Doc.GetCatalog()->GetForm() : nullptr;
  if (Form && Form->UnicodeFonts()) Form->UnicodeFonts()->Update();
}

namespace {

// Lines of Text broken to Width (see TkvPDFormField::WrapFieldText) with the
// widths of single characters measured once.
std::vector<std::u16string> WrapUnicode(TkvFieldTextOut& Out, const std::u16string& Text,
                                        double Size, double Width) {
  // The widths hold for this Size only, so the cache lives no longer than one call.
  std::map<char16_t, double> Widths;
  auto WidthOf = [&](char16_t C) {
    auto It = Widths.find(C);
    if (It == Widths.end()) It = Widths.emplace(C, Out.Width(std::u16string(1, C), Size)).first;
    return It->second;
  };
  std::u16string Wrapped;
  kvWrapText(Text, WidthOf, Width, Wrapped);
  std::vector<std::u16string> Lines;
  size_t Pos = 0;
  // A piece is added before the test for the end, so even an empty text gives one line.
  for (;;) {
    const size_t E = Wrapped.find(u"\r\n", Pos);
    Lines.push_back(
        Wrapped.substr(Pos, E == std::u16string::npos ? std::u16string::npos : E - Pos));
    if (E == std::u16string::npos) break;
    Pos = E + 2;
  }
  return Lines;
}

// The largest size, from 12 down by steps of a third, whose text fits the box:
// one line across the width, or the wrapped lines within the height.
double FitSize(TkvFieldTextOut& Out, const std::u16string& Value, bool MultiLine, double W,
               double H) {
  // The sizes tried are 12, 8 and 5 (8 / 1.5 rounded). If 5 does not fit either, 3 is returned
  // without a test, so the result may still overflow and relies on the clip. The 4 points taken
  // off are a margin of 2 on each side. Four wrapped lines at 8 need a height of 36.
  double Size = 12;
  while (Size >= 4) {
    bool Fits;
    if (MultiLine) {
      const size_t Lines = WrapUnicode(Out, Value, Size, W - 4).size();
      Fits = static_cast<double>(Lines) * Size <= H - 4;
    } else {
      Fits = Out.Width(Value, Size) <= W - 4 && Size <= H - 4;
    }
    if (Fits) break;
    Size = std::round(Size / 1.5);
  }
  return std::max(Size, 1.0);
}

}  // namespace

// Draws background and border, then the text inside a clip. The text size is settled first,
// because alignment, wrapping and Show all depend on it.
std::string kvTextWidgetContent(TkvPDFormTextField& F, const std::string& Tag, bool MultiLine,
                                double W, double H, TkvFieldExtraFonts* Extra) {
  const TkvFont& Font = *F.GetFont();
  std::u16string Value = F.GetValue();
  // Masked before anything is measured or written, so the real value never reaches the content;
  // there is one asterisk for each UTF-16 unit.
  if (F.GetIsPasswordField()) Value.assign(Value.size(), u'*');
  const TkvFieldTextSize Ts = kvFieldTextSize(F);
  double Fs = Ts.Size;
  TkvFieldTextOut Out(F, Tag, Fs, Extra);
  // An automatic size is found only here, and must be stored in Out before Show writes it. A
  // single-line field is fitted by its first line, the only one it draws.
  if (Ts.Auto) {
    Fs = FitSize(Out, MultiLine ? Value : Value.substr(0, Value.find_first_of(u"\r\n")), MultiLine,
                 W, H);
    Out.SetSize(Fs);
  }
  // New fields place their text by the font's own size (their text is 0.75 of it); the
  // others by the size of the text.
  const double Sz = Ts.Auto || Ts.FromDA ? Fs : (Font.GetSize() > 0 ? Font.GetSize() : 8);
  const bool Transparent = F.GetTransparent();
  std::string C;
  C += FillBox(F.GetBackGroundColor(), Transparent, "0 0 " + kvAPNum(W) + " " + kvAPNum(H));
  const TkvPDColorValue Bc = F.GetBorderColor();
  if (!Transparent && Bc.ColorSpace != Transparent)
    C += kvAPColor(Bc) + " RG 0.5 0.5 " + kvAPNum(W - 1) + " " + kvAPNum(H - 1) + " re S ";
  // The clip lies 1 point inside the box, so long text can't run over the edge. The /Tx marked
  // content encloses the part a viewer replaces when the value is edited.
  C += "/Tx BMC q 1 1 " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) + " re W n BT /" + Tag + " " +
       kvAPNum(Fs) + " Tf " + kvAPFontColor(Font) + " rg ";
  if (!MultiLine) {
    // Only the first line of a value shows in a single-line field.
    std::u16string First = Value.substr(0, Value.find_first_of(u"\r\n"));
    const double Y = (H - std::abs(Sz)) / 2 + 3.0 * Sz / 20;
    double X = 2;
    const TkvFieldJustification J = F.GetJustification();
    if (J != fjLeftJustified) {
      // Measured at Fs, the size really drawn. In a field 100 wide, text of 40 starts at 30 when
      // centred and at 58 when right-justified. Text too wide for the field starts at 2, so its
      // beginning stays visible.
      const double Tw = Out.Width(First, Fs);
      X = J == fjCentered ? (W - Tw) / 2 : W - 2 - Tw;
      if (X < 2) X = 2;
    }
    C += kvAPNum(X) + " " + kvAPNum(Y) + " Td " + Out.Show(First);
  } else {
    std::vector<std::u16string> Lines;
    // ANSI text is wrapped by the field itself at a whole point size; text to be shaped needs
    // WrapUnicode, since its widths come from the Unicode measure.
    if (!Out.Shapes(Value)) {
      std::string Wrapped;
      F.WrapFieldText(Ansi(Value), static_cast<int32_t>(std::lround(Fs)), Wrapped, W - 4);
      size_t Pos = 0;
      // The test allows Pos to equal the length, so a value ending in a line break still gives its
      // last, empty line.
      while (Pos <= Wrapped.size()) {
        size_t E = Wrapped.find_first_of("\r\n", Pos);
        Lines.push_back(
            AnsiToWide(Wrapped.substr(Pos, E == std::string::npos ? std::string::npos : E - Pos)));
        if (E == std::string::npos) break;
        Pos = E + 1;
        // The LF of a CR LF pair is skipped, or each such break would add an empty line.
        if (Wrapped[E] == '\r' && Pos < Wrapped.size() && Wrapped[Pos] == '\n') ++Pos;
      }
    } else {
      Lines = WrapUnicode(Out, Value, Fs, W - 4);
    }
    // Td moves relative to the start of the previous line, so only this first move is measured
    // from the box; the later ones step down by Fs.
    C += "2 " + kvAPNum(H - Sz - 2) + " Td ";
    double Used = 0;
    for (size_t I = 0; I < Lines.size(); ++I) {
      Used += Fs;
      // Lines stop once their heights add up to more than the box, but the first is drawn in any
      // case. At 9 points in a height of 30, three lines (27) are drawn and the fourth (36) is
      // not.
      if (Used > H && I > 0) break;
      if (I > 0) C += "0 " + kvAPNum(-Fs) + " Td ";
      C += Out.Show(Lines[I]);
    }
  }
  C += "ET Q EMC";
  return C;
}

namespace {

// The box of a check box or radio item and its mark, centred.
std::string MarkBox(const TkvPDColorValue& Bg, const TkvPDColorValue& Bc, bool Transparent,
                    bool Down, double W, double H) {
  // Draws the box only; the callers add the mark after it. A transparent field gives an empty
  // string, even when pressed.
  std::string C;
  if (Down && !Transparent) {
    // Pressed: a grey fill shows the press.
    C += "0.75 g 0 0 " + kvAPNum(W) + " " + kvAPNum(H) + " re f ";
  } else {
    C += FillBox(Bg, Transparent, "0.6 0.6 " + kvAPNum(W - 1.2) + " " + kvAPNum(H - 1.2));
  }
  if (!Transparent && (Bc.ColorSpace != Transparent || Down))
    C += (Down ? std::string("0 G") : kvAPColor(Bc) + " RG") + " 1 w 0.5 0.5 " + kvAPNum(W - 1) +
         " " + kvAPNum(H - 1) + " re s ";
  return C;
}

std::string Mark(const std::string& Tag, const std::string& Char, int32_t Size, const TkvFont& F,
                 double W, double H) {
  // The mark fits the box: at most 80 % of its smaller side.
  double S = Size > 0 ? Size : 0.8 * std::min(W, H);
  // An explicit size is capped as well: 12 in a box of 10 by 10 becomes 8.
  S = std::min(S, 0.8 * std::min(W, H));
  if (S < 1) S = 1;
  // Centres by assuming a mark 0.8 of its size wide and 0.7 high instead of measuring it. At size
  // 8 in a 10 by 10 box that puts it at 1.8, 2.2.
  const double X = (W - 0.8 * S) / 2, Y = (H - 0.7 * S) / 2;
  return "q 1 1 " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) + " re W n BT /" + Tag + " " +
         kvAPNum(S) + " Tf " + kvAPFontColor(F) + " rg 1 0 0 1 " + kvAPNum(X) + " " + kvAPNum(Y) +
         " Tm " + kvAPString(Char) + " Tj ET Q";
}

}  // namespace

std::string kvCheckBoxWidgetContent(TkvPDFormCheckBox& F, const std::string& MarkTag, int State,
                                    double W, double H) {
  // State 0 shows the mark, 2 shows the mark on the pressed box, and any other value gives the
  // empty box.
  const bool Transparent = F.GetTransparent();
  std::string C =
      MarkBox(F.GetBackGroundColor(), F.GetBorderColor(), Transparent, State == 2, W, H);
  if (State == 0 || State == 2)
    C += Mark(MarkTag, kvSymbolChar(F.GetSymbol()), F.GetFont()->GetSize(), *F.GetFont(), W, H);
  return C;
}

std::string kvRadioWidgetContent(TkvPDFormRadioButton& Group, TkvPDRadioItem& Item,
                                 const std::string& MarkTag, bool On, bool Down, double W,
                                 double H) {
  // Colours come from the item, while symbol, font and transparency come from the group, so items
  // of one group may differ in colour but not in their mark. On and Down are independent: an item
  // can be drawn pressed without its mark.
  std::string C =
      MarkBox(Item.GetBackGroundColor(), Item.GetBorderColor(), Group.GetTransparent(), Down, W, H);
  if (On)
    C += Mark(MarkTag, kvSymbolChar(Group.GetSymbol()), Group.GetFont()->GetSize(),
              *Group.GetFont(), W, H);
  return C;
}

std::string kvPushButtonWidgetContent(TkvPDFormPushButton& F, const std::string& Tag, int State,
                                      double W, double H) {
  const TkvFont& Font = *F.GetFont();
  const int32_t Sz = Font.GetSize() > 0 ? Font.GetSize() : 8;
  const int32_t Fs = std::max(1, kvAPScaledSize(Sz));
  const std::string Caption = State == 0   ? F.GetNormalCaption()
                              : State == 1 ? F.GetRollOverCaption()
                                           : F.GetDownCaption();
  double Cw = 0, Ch = 0;
  // The normal caption is measured for every state, so the text keeps the same starting point when
  // the pointer enters or presses the button.
  kvFieldFontServices().MeasureText(Font, Fs, F.GetNormalCaption(), Cw, Ch);
  const double X = (W - Cw) / 2;
  // Measured down from the top using the font's full size: with a height of 20 and a font of 12 it
  // is 20 - (4 + 9) = 7.
  const double Y = H - (std::floor(std::fabs(H - Sz) / 2) + 0.75 * Sz);
  const double E = State == 0 ? W : W - 2;
  TkvPDColorValue Bg = F.GetBackGroundColor();
  if (!IsSet(Bg)) {
    Bg.ColorSpace = DeviceGray;
    // All three components are filled because kvAPColor reads them as red, green and blue.
    Bg.Value[0] = Bg.Value[1] = Bg.Value[2] = 0.75;
  }
  std::string C;
  C += kvAPColor(Bg) + " rg 0 0 " + kvAPNum(W) + " " + kvAPNum(H) + " re f ";
  C +=
      kvAPColor(F.GetBorderColor()) + " RG 0 w 1 1 " + kvAPNum(E) + " " + kvAPNum(H - 2) + " re s ";
  // A white strip 2 points wide along the left and top and a grey one along the bottom and right
  // make the button look raised. The clip for the caption starts at 4, just inside these strips.
  C += "1 g 2 2 m 2 " + kvAPNum(H - 2) + " l " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) + " l " +
       kvAPNum(W - 4) + " " + kvAPNum(H - 4) + " l 4 " + kvAPNum(H - 4) + " l 4 4 l f ";
  C += "0.502 g " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) + " m " + kvAPNum(W - 2) +
       " 2 l 2 2 l 4 4 l " + kvAPNum(W - 4) + " 4 l " + kvAPNum(W - 4) + " " + kvAPNum(H - 4) +
       " l f ";
  C += "q 4 4 " + kvAPNum(W - 8) + " " + kvAPNum(H - 8) + " re W n BT /" + Tag + " " +
       std::to_string(Fs) + " Tf " + kvAPFontColor(Font) + " rg 1 0 0 1 " + kvAPNum(X) + " " +
       kvAPNum(Y) + " Tm " + kvAPString(Caption) + " Tj ET Q";
  return C;
}

namespace {

// The inset frame of a choice field: background, border, 0.502 grey along the
// left and top, 0.7529 grey along the right and bottom.
std::string ChoiceFrame(TkvPDFormField& F, double W, double H) {
  // The two grey strips are drawn even for a transparent field, which loses only its background
  // and border. They end 2 points inside the box, where the callers' clip begins.
  const bool Transparent = F.GetTransparent();
  std::string C;
  C += FillBox(F.GetBackGroundColor(), Transparent, "0 0 " + kvAPNum(W) + " " + kvAPNum(H));
  const TkvPDColorValue Bc = F.GetBorderColor();
  if (!Transparent && Bc.ColorSpace != Transparent)
    C += kvAPColor(Bc) + " RG 1 w 0.5 0.5 " + kvAPNum(W - 1) + " " + kvAPNum(H - 1) + " re s ";
  C += "0.502 g 1 1 m 1 " + kvAPNum(H - 1) + " l " + kvAPNum(W - 1) + " " + kvAPNum(H - 1) + " l " +
       kvAPNum(W - 2) + " " + kvAPNum(H - 2) + " l 2 " + kvAPNum(H - 2) + " l 2 2 l f ";
  C += "0.7529 g " + kvAPNum(W - 1) + " " + kvAPNum(H - 1) + " m " + kvAPNum(W - 1) +
       " 1 l 1 1 l 2 2 l " + kvAPNum(W - 2) + " 2 l " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) +
       " l f ";
  return C;
}

// The text size of a choice field: an auto size shows the text at 12 points,
// less where the box is lower.
double ChoiceSize(TkvPDFormField& F, double H, bool& FromFont) {
  // FromFont tells the caller that the size was scaled from the font's, so the text must be placed
  // by the unscaled size. An automatic size in a box 14 high is 10, and it never drops below 1.
  const TkvFieldTextSize Ts = kvFieldTextSize(F);
  FromFont = !Ts.Auto && !Ts.FromDA;
  return Ts.Auto ? std::max(1.0, std::min(12.0, H - 4)) : Ts.Size;
}

}  // namespace

std::string kvChoiceWidgetContent(TkvPDFormField& F, const std::string& Tag, double W, double H,
                                  TkvFieldExtraFonts* Extra) {
  const TkvFont& Font = *F.GetFont();
  bool FromFont = false;
  const double Fs = ChoiceSize(F, H, FromFont);
  const double Sz = FromFont ? (Font.GetSize() > 0 ? Font.GetSize() : 8) : Fs;
  std::string C = ChoiceFrame(F, W, H);
  // A multiple selection shows its first line.
  std::u16string V = F.GetValue();
  V = V.substr(0, V.find_first_of(u"\r\n"));
  TkvFieldTextOut Out(F, Tag, Fs, Extra);
  // The lower bound keeps the baseline inside the clip in a low box: a height of 8 with Sz 12
  // would give -0.2 and is raised to 2.
  const double Y = std::max(2.0, (H - Sz) / 2 + 3.0 * Sz / 20);
  C += "/Tx BMC q 2 2 " + kvAPNum(W - 4) + " " + kvAPNum(H - 4) + " re W n BT /" + Tag + " " +
       kvAPNum(Fs) + " Tf " + kvAPFontColor(Font) + " rg 1 0 0 1 4 " + kvAPNum(Y) + " Tm " +
       Out.Show(V) + "ET Q EMC";
  return C;
}

std::string kvListBoxWidgetContent(TkvPDFormChoiceBox& F, const std::string& Tag, double W,
                                   double H, TkvFieldExtraFonts* Extra) {
  // Settles which options are selected, then which one is on top, then paints the highlights and
  // last the texts, so that the highlights lie beneath the text.
  const TkvFont& Font = *F.GetFont();
  bool FromFont = false;
  const double Fs = ChoiceSize(F, H, FromFont);
  const double Step = Fs * 1.15;  // one line per option
  std::string C = ChoiceFrame(F, W, H);
  const int32_t Count = F.OptionCount();
  // The selection: the value's lines (display texts or export values), else /I.
  std::vector<bool> Selected(static_cast<size_t>(std::max(0, Count)), false);
  std::vector<std::u16string> Values;
  const std::u16string V = F.GetValue();
  // Empty pieces are dropped, so a CR LF pair acts as one break and an empty value selects nothing
  // here.
  for (size_t P = 0; P <= V.size();) {
    const size_t E = std::min(V.find_first_of(u"\r\n", P), V.size());
    if (E > P) Values.push_back(V.substr(P, E - P));
    P = E + 1;
  }
  bool Any = false;
  for (int32_t I = 0; I < Count; ++I) {
    std::u16string Disp, Exp;
    F.GetOption(I, Disp);
    F.GetExportValue(I, Exp);
    // A value selects every option it matches, so options with equal display texts are highlighted
    // together.
    for (const std::u16string& Sel : Values)
      if (Sel == Disp || (!Exp.empty() && Sel == Exp))
        Selected[static_cast<size_t>(I)] = Any = true;
  }
  TkvPDDictionary* D = F.GetDict();
  // Accepts only a number that is a valid option index and leaves Out untouched otherwise, so a
  // bad entry can't index past Selected.
  auto Int = [&](TkvPDBaseObject* O, int32_t& Out) {
    if (!O || !O->IsNumber()) return false;
    const double X = kvNumberOf(O);
    if (!(X >= 0 && X < Count)) return false;
    Out = static_cast<int32_t>(X);
    return true;
  };
  // /I is consulted only when the value matched no option; the two are not merged.
  if (!Any && D)
    if (TkvPDBaseObject* I = D->LookUp("I")) {
      int32_t K = 0;
      if (I->IsArray()) {
        auto* A = static_cast<TkvPDArray*>(I);
        for (int32_t J = 0; J < A->GetLength(); ++J)
          if (Int(A->Get(J), K)) Selected[static_cast<size_t>(K)] = true;
      } else if (Int(I, K)) {
        Selected[static_cast<size_t>(K)] = true;
      }
    }
  int32_t Top = 0;
  // A /TI that is out of range leaves Top at 0, and because the entry exists the selection does
  // not move the list either.
  if (D) Int(D->LookUp("TI"), Top);
  // Counts whole lines only: a height of 60 at 10 points gives 56 / 11.5, so 4 lines. At least one
  // is shown however low the box is.
  const int32_t Visible = std::max(1, static_cast<int32_t>((H - 4) / Step));
  // The first selected option shows when /TI does not say where to start.
  if (!(D && D->LookUp("TI")))
    for (int32_t I = 0; I < Count; ++I)
      if (Selected[static_cast<size_t>(I)]) {
        // Scrolls just far enough to make the selected option the last visible one: option 6 with
        // 4 visible lines puts option 3 on top.
        if (I >= Visible) Top = I - Visible + 1;
        break;
      }
  const int32_t Last = std::min(Count, Top + Visible);
  C += "/Tx BMC q 2 2 " + kvAPNum(W - 4) + " " + kvAPNum(H - 4) + " re W n ";
  for (int32_t I = Top; I < Last; ++I)
    if (Selected[static_cast<size_t>(I)])
      C += "0.6 0.75 0.85 rg 2 " + kvAPNum(H - 2 - (I - Top + 1) * Step) + " " + kvAPNum(W - 4) +
           " " + kvAPNum(Step) + " re f ";
  TkvFieldTextOut Out(F, Tag, Fs, Extra);
  C += "BT /" + Tag + " " + kvAPNum(Fs) + " Tf " + kvAPFontColor(Font) + " rg ";
  for (int32_t I = Top; I < Last; ++I) {
    std::u16string Disp;
    F.GetOption(I, Disp);
    // The baseline sits a fifth of the line above the bottom of the option's line.
    const double Y = H - 2 - (I - Top + 1) * Step + 0.25 * Fs;
    // Tm sets an absolute position, so a line does not depend on where the text before it ended.
    C += "1 0 0 1 4 " + kvAPNum(Y) + " Tm " + Out.Show(Disp);
  }
  C += "ET Q EMC";
  return C;
}

namespace {

// A colour to draw: set (not transparent) and every component inside 0..1
// (a colour given as "none" has negative components).
bool Drawable(const TkvPDColorValue& C) {
  if (C.ColorSpace == Transparent) return false;
  // Written as a negated range test so that a NaN is refused too. The black of a CMYK colour is
  // not tested here; kvSignatureContent clamps it.
  for (int I = 0; I < 3; ++I)
    if (!(C.Value[I] >= 0 && C.Value[I] <= 1)) return false;
  return true;
}

// Each line that fits Limit points is kept; a longer one is broken between
// words (a word wider than the limit takes a line of its own).
std::vector<std::string> WrapSignatureLines(const std::vector<std::string>& Lines, double Limit,
                                            const TkvFont& Font, int32_t Size) {
  // A line that fits is kept with its spaces as they are; in a broken line each run of spaces
  // between words becomes one space.
  auto Width = [&](const std::string& T) {
    double W = 0, H = 0;
    kvFieldFontServices().MeasureText(Font, Size, T, W, H);
    return W;
  };
  std::vector<std::string> R;
  for (const std::string& Line : Lines) {
    if (Width(Line) <= Limit) {
      R.push_back(Line);
      continue;
    }
    std::string Cur;
    size_t I = 0;
    while (I < Line.size()) {
      while (I < Line.size() && Line[I] == ' ') ++I;
      const size_t J = std::min(Line.find(' ', I), Line.size());
      // After the spaces are skipped this holds only at the end of the line, so trailing spaces
      // add no empty word.
      if (J == I) break;
      const std::string Word = Line.substr(I, J - I);
      I = J;
      const std::string Try = Cur.empty() ? Word : Cur + " " + Word;
      // An empty Cur takes any word, even one wider than Limit; without this the loop would push
      // empty lines before it.
      if (Cur.empty() || Width(Try) <= Limit) {
        Cur = Try;
      } else {
        R.push_back(Cur);
        Cur = Word;
      }
    }
    R.push_back(Cur);
  }
  return R;
}

}  // namespace

// Changes Font: on return it has the size that was found to fit, and a later call with the same
// font starts from there.
std::string kvSignatureContent(const std::vector<std::string>& Lines, double W, double H,
                               TkvFont& Font, const TkvPDColorValue& Background,
                               const TkvPDColorValue& Border, const std::string& Tag) {
  const int32_t Wi = std::abs(static_cast<int32_t>(std::nearbyint(W)));
  const int32_t Hi = std::abs(static_cast<int32_t>(std::nearbyint(H)));
  // The font shrinks by 2 points until the wrapped lines fit the height,
  // down to 3; the lines are Round(size x 0.75) points apart.
  int32_t Size = Font.GetSize() > 0 ? Font.GetSize() : 8;
  std::vector<std::string> Wrapped;
  int32_t Fs = 1;
  for (;;) {
    // Wrapping is repeated for each size, since smaller text may need fewer lines. Five lines in a
    // height of 40 have 36 points to fill: size 12 needs 5 x 9 = 45, size 10 needs 5 x 8 = 40,
    // size 8 needs 5 x 6 = 30 and is taken. Size 3 ends the loop whether or not the text fits.
    Fs = std::max(1, kvAPScaledSize(Size));
    Wrapped = WrapSignatureLines(Lines, Wi - 4, Font, Fs);
    if (static_cast<double>(Wrapped.size()) * Fs <= Hi - 4 || Size <= 3) break;
    Size = std::max(3, Size - 2);
  }
  Font.SetSize(Size);

  // Every "Q" has its "q"; colours that are not set are not written. The
  // components have four decimals, as the font colour.
  auto Colour = [](const TkvPDColorValue& V) {
    // Called only after Drawable, so the first three components are already inside 0..1 and only
    // black needs clamping.
    double R = V.Value[0], G = V.Value[1], B = V.Value[2];
    if (V.ColorSpace == DeviceCMYK) {
      const double K = std::clamp(V.Value[3], 0.0, 1.0);
      R = (1 - R) * (1 - K), G = (1 - G) * (1 - K), B = (1 - B) * (1 - K);
    }
    return PDFFloatToFixed(R) + " " + PDFFloatToFixed(G) + " " + PDFFloatToFixed(B);
  };
  std::string C = "q ";
  if (Drawable(Background))
    C += Colour(Background) + " rg 0 0 " + kvAPNum(W) + " " + kvAPNum(H) + " re f ";
  if (Drawable(Border)) C += Colour(Border) + " RG ";
  // Tm puts the origin 2 points below the top, and TD then moves down one line and also sets the
  // leading that each T* uses. With a height of 40 and 6 points the first baseline is at 32.
  C += "BT /" + Tag + " " + std::to_string(Fs) + " Tf " + kvAPFontColor(Font) + " rg 1 0 0 1 0 " +
       std::to_string(Hi - 2) + " Tm 0 -" + std::to_string(Fs) + " TD ";
  for (size_t I = 0; I < Wrapped.size(); ++I) {
    if (Wrapped[I].empty()) continue;
    C += kvAPString(Wrapped[I]) + " Tj ";
    if (I + 1 < Wrapped.size()) C += "T* ";
  }
  C += "ET Q";
  return C;
}

std::string kvSignatureWidgetContent(TkvPDFormField& F, const std::string& Tag, double W,
                                     double H) {
  // The field's own font is passed by reference, so the field keeps the reduced size after its
  // appearance is built.
  return kvSignatureContent(F.SignatureTextLines(), W, H, *F.GetFont(), F.GetBackGroundColor(),
                            F.GetBorderColor(), Tag);
}

}  // namespace vellumo
