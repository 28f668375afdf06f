#include "pdf/page/forms/PDFieldAppearance.h"

#include <algorithm>
#include <cmath>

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

TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}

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

std::string kvAPColor(const TkvPDColorValue& C) {
  double R = C.Value[0], G = C.Value[1], B = C.Value[2];
  if (C.ColorSpace == DeviceCMYK) {
    R = (1 - C.Value[0]) * (1 - C.Value[3]);
    G = (1 - C.Value[1]) * (1 - C.Value[3]);
    B = (1 - C.Value[2]) * (1 - C.Value[3]);
  }
  auto Clamp = [](double V) { return std::isfinite(V) ? std::clamp(V, 0.0, 1.0) : 0.0; };
  return kvAPNum(Clamp(R)) + " " + kvAPNum(Clamp(G)) + " " + kvAPNum(Clamp(B));
}

std::string kvAPFontColor(const TkvFont& F) {
  const auto C = static_cast<uint32_t>(F.GetColor());
  return ColorToPDFRGBText(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
}

std::string kvAPString(const std::string& Bytes) { return "(" + kvEscapeLiteral(Bytes) + ")"; }

int32_t kvAPScaledSize(int32_t Size) {
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(Size) * 0.75));
}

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
  Out[0] = BoxLeft + std::min(X1, X2);
  Out[1] = BoxBottom + std::min(Y1, Y2);
  Out[2] = BoxLeft + std::max(X1, X2);
  Out[3] = BoxBottom + std::max(Y1, Y2);
}

namespace {

std::string NewFontTag(TkvPDPage* Page) {
  if (Page)
    if (TkvPDResource* R = Page->GetResource()) return R->GetResourceName(resFont);
  TkvPDResource Tmp(nullptr, nullptr, nullptr);
  return Tmp.GetResourceName(resFont);
}

void Register(TkvPDDocument& Doc, TkvPDPage* Page, const TkvFieldFontRef& F) {
  if (!Page || !F.ObjNum) return;
  if (TkvPDBaseObject* O = Doc.GetBaseDoc()->GetObject(F.ObjNum)) Page->AddResource(resFont, F.Tag, O);
}

}  // namespace

TkvFieldFontRef kvFieldFont(TkvPDDocument& Doc, TkvPDPage* Page, TkvPDFormField& Field,
                            bool ForceNew) {
  TkvFont* Font = Field.GetFont();
  if (Font->GetName().empty()) Font->SetName("Arial");
  if (!ForceNew) {
    // The font the field's /DA names, when /DR holds it as an indirect
    // dictionary (a direct one is copied into the new font's place below).
    TkvPDDictionary* D = Field.GetDict();
    std::u16string DA = D ? kvFieldText(D->LookUp("DA")) : std::u16string();
    if (DA.empty()) DA = Field.GetFieldVals().DAValue;
    std::string Tag;
    TkvPDAcroForm::ParseDA(DA, nullptr, &Tag);
    TkvPDDictionary* AF = Doc.GetCatalog() ? Doc.GetCatalog()->GetAcroForm() : nullptr;
    TkvPDDictionary* DR = AF ? AsDict(AF->LookUp("DR")) : nullptr;
    TkvPDDictionary* Fonts = DR ? AsDict(DR->LookUp("Font")) : nullptr;
    if (Fonts && !Tag.empty()) {
      TkvPDBaseObject* Ref = Fonts->LookupRefObj(Tag);
      if (Ref && Ref->IsIndirectRef() && AsDict(Fonts->LookUp(Tag)))
        return {Tag, Ref->GetObjNumber()};
    }
  }
  // One font object per face and style serves every new field of the document.
  TkvPDAcroForm* Form = Doc.GetCatalog() ? Doc.GetCatalog()->GetForm() : nullptr;
  const std::string Key = Font->GetName() + "/" + std::to_string(Font->GetStyle());
  TkvFieldFontRef R;
  if (Form) {
    auto It = Form->WrittenFonts().find(Key);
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
  if (Form && R.ObjNum) Form->WrittenFonts()[Key] = {R.Tag, R.ObjNum};
  return R;
}

TkvFieldFontRef kvDingbatsFont(TkvPDDocument& Doc, TkvPDPage* Page) {
  TkvFont Z("ZapfDingbats", 12, 0, 0);
  TkvFieldFontRef R;
  R.Tag = "ZaDb";
  // Registered under its usual name unless the page uses that name already.
  if (Page)
    if (TkvPDResource* Res = Page->GetResource())
      if (TkvPDBaseObject* Have = Res->LookUp(resFont, R.Tag)) {
        TkvPDBaseObject* BF = Have->IsDict() ? static_cast<TkvPDDictionary*>(Have)->LookUp("BaseFont") : nullptr;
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
  Doc.AddToCollection(std::move(D));
  R.ObjNum = N;
  (void)Z;
  Register(Doc, Page, R);
  return R;
}

uint32_t kvMakeFieldAPStream(TkvPDDocument& Doc, const TkvFieldGeometry& G,
                             const std::vector<TkvFieldFontRef>& Fonts,
                             const std::string& Content) {
  TkvPDDocIntf* DI = Doc.GetBaseDoc();
  auto D = std::make_unique<TkvPDDictionary>(DI);
  D->Add("Subtype", std::make_unique<TkvPDName>("Form"));
  auto BBox = std::make_unique<TkvPDArray>(DI);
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
  for (const TkvFieldFontRef& F : Fonts)
    if (F.ObjNum && !F.Tag.empty()) FontDict->SetKeyValue(F.Tag, std::make_unique<TkvPDIndirectRef>(F.ObjNum, 0));
  if (FontDict->GetLength() > 0) Res->Add("Font", std::move(FontDict));
  D->Add("Resources", std::move(Res));
  D->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Content.size())));
  const uint32_t N = Doc.NewObjectNumber();
  auto* Mem = new TMemoryStream(std::vector<uint8_t>(Content.begin(), Content.end()));
  auto* Data = new TkvMemoryStream(Mem, 0, 0, false, true);
  auto S = std::make_unique<TkvPDStream>(Data, std::move(D), N, 0);
  S->SetIsChanged(true);
  Doc.AddToCollection(std::move(S));
  return N;
}

// ---------------------------------------------------------------- contents

std::string kvTextWidgetContent(TkvPDFormTextField& F, const std::string& Tag, bool MultiLine,
                                double W, double H) {
  const TkvFont& Font = *F.GetFont();
  const int32_t Sz = Font.GetSize() > 0 ? Font.GetSize() : 8;
  const int32_t Fs = std::max(1, kvAPScaledSize(Sz));
  std::u16string Value = F.GetValue();
  if (F.GetIsPasswordField()) Value.assign(Value.size(), u'*');
  const bool Transparent = F.GetTransparent();
  std::string C;
  C += FillBox(F.GetBackGroundColor(), Transparent, "0 0 " + kvAPNum(W) + " " + kvAPNum(H));
  const TkvPDColorValue Bc = F.GetBorderColor();
  if (!Transparent && Bc.ColorSpace != Transparent)
    C += kvAPColor(Bc) + " RG 0.5 0.5 " + kvAPNum(W - 1) + " " + kvAPNum(H - 1) + " re S ";
  C += "/Tx BMC q 1 1 " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) + " re W n BT /" + Tag + " " +
       std::to_string(Fs) + " Tf " + kvAPFontColor(Font) + " rg ";
  if (!MultiLine) {
    // Only the first line of a value shows in a single-line field.
    std::u16string First = Value.substr(0, Value.find_first_of(u"\r\n"));
    const double Y = (H - std::abs(Sz)) / 2 + 3.0 * Sz / 20;
    double X = 2;
    const TkvFieldJustification J = F.GetJustification();
    if (J != fjLeftJustified) {
      double Tw = 0, Th = 0;
      kvFieldFontServices().MeasureText(Font, Fs, Ansi(First), Tw, Th);
      X = J == fjCentered ? (W - Tw) / 2 : W - 2 - Tw;
      if (X < 2) X = 2;
    }
    C += kvAPNum(X) + " " + kvAPNum(Y) + " Td " + kvAPString(Ansi(First)) + " Tj ";
  } else {
    std::string Wrapped;
    F.WrapFieldText(Ansi(Value), Fs, Wrapped, W - 4);
    C += "2 " + kvAPNum(H - Sz - 2) + " Td ";
    size_t Pos = 0;
    double Used = 0;
    bool First = true;
    while (Pos <= Wrapped.size()) {
      size_t E = Wrapped.find_first_of("\r\n", Pos);
      const std::string Line = Wrapped.substr(Pos, E == std::string::npos ? std::string::npos : E - Pos);
      Used += Fs;
      if (Used > H && !First) break;
      if (!First) C += "0 " + kvAPNum(-Fs) + " Td ";
      C += kvAPString(Line) + " Tj ";
      First = false;
      if (E == std::string::npos) break;
      Pos = E + 1;
      if (Wrapped[E] == '\r' && Pos < Wrapped.size() && Wrapped[Pos] == '\n') ++Pos;
    }
  }
  C += "ET Q EMC";
  return C;
}

namespace {

// The box of a check box or radio item and its mark, centred.
std::string MarkBox(const TkvPDColorValue& Bg, const TkvPDColorValue& Bc, bool Transparent,
                    bool Down, double W, double H) {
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
  S = std::min(S, 0.8 * std::min(W, H));
  if (S < 1) S = 1;
  const double X = (W - 0.8 * S) / 2, Y = (H - 0.7 * S) / 2;
  return "q 1 1 " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) + " re W n BT /" + Tag + " " +
         kvAPNum(S) + " Tf " + kvAPFontColor(F) + " rg 1 0 0 1 " + kvAPNum(X) + " " + kvAPNum(Y) +
         " Tm " + kvAPString(Char) + " Tj ET Q";
}

}  // namespace

std::string kvCheckBoxWidgetContent(TkvPDFormCheckBox& F, const std::string& MarkTag, int State,
                                    double W, double H) {
  const bool Transparent = F.GetTransparent();
  std::string C = MarkBox(F.GetBackGroundColor(), F.GetBorderColor(), Transparent, State == 2, W, H);
  if (State == 0 || State == 2)
    C += Mark(MarkTag, kvSymbolChar(F.GetSymbol()), F.GetFont()->GetSize(), *F.GetFont(), W, H);
  return C;
}

std::string kvRadioWidgetContent(TkvPDFormRadioButton& Group, TkvPDRadioItem& Item,
                                 const std::string& MarkTag, bool On, bool Down, double W,
                                 double H) {
  std::string C = MarkBox(Item.GetBackGroundColor(), Item.GetBorderColor(), Group.GetTransparent(),
                          Down, W, H);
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
  kvFieldFontServices().MeasureText(Font, Fs, F.GetNormalCaption(), Cw, Ch);
  const double X = (W - Cw) / 2;
  const double Y = H - (std::floor(std::fabs(H - Sz) / 2) + 0.75 * Sz);
  const double E = State == 0 ? W : W - 2;
  TkvPDColorValue Bg = F.GetBackGroundColor();
  if (!IsSet(Bg)) {
    Bg.ColorSpace = DeviceGray;
    Bg.Value[0] = Bg.Value[1] = Bg.Value[2] = 0.75;
  }
  std::string C;
  C += kvAPColor(Bg) + " rg 0 0 " + kvAPNum(W) + " " + kvAPNum(H) + " re f ";
  C += kvAPColor(F.GetBorderColor()) + " RG 0 w 1 1 " + kvAPNum(E) + " " + kvAPNum(H - 2) +
       " re s ";
  C += "1 g 2 2 m 2 " + kvAPNum(H - 2) + " l " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) + " l " +
       kvAPNum(W - 4) + " " + kvAPNum(H - 4) + " l 4 " + kvAPNum(H - 4) + " l 4 4 l f ";
  C += "0.502 g " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) + " m " + kvAPNum(W - 2) + " 2 l 2 2 l 4 4 l " +
       kvAPNum(W - 4) + " 4 l " + kvAPNum(W - 4) + " " + kvAPNum(H - 4) + " l f ";
  C += "q 4 4 " + kvAPNum(W - 8) + " " + kvAPNum(H - 8) + " re W n BT /" + Tag + " " +
       std::to_string(Fs) + " Tf " + kvAPFontColor(Font) + " rg 1 0 0 1 " + kvAPNum(X) + " " +
       kvAPNum(Y) + " Tm " + kvAPString(Caption) + " Tj ET Q";
  return C;
}

std::string kvChoiceWidgetContent(TkvPDFormField& F, const std::string& Tag, double W, double H) {
  const TkvFont& Font = *F.GetFont();
  const int32_t Sz = Font.GetSize() > 0 ? Font.GetSize() : 8;
  const int32_t Fs = std::max(1, kvAPScaledSize(Sz));
  const bool Transparent = F.GetTransparent();
  std::string C;
  C += FillBox(F.GetBackGroundColor(), Transparent, "0 0 " + kvAPNum(W) + " " + kvAPNum(H));
  const TkvPDColorValue Bc = F.GetBorderColor();
  if (!Transparent && Bc.ColorSpace != Transparent)
    C += kvAPColor(Bc) + " RG 1 w 0.5 0.5 " + kvAPNum(W - 1) + " " + kvAPNum(H - 1) + " re s ";
  C += "0.502 g 1 1 m 1 " + kvAPNum(H - 1) + " l " + kvAPNum(W - 1) + " " + kvAPNum(H - 1) +
       " l " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) + " l 2 " + kvAPNum(H - 2) + " l 2 2 l f ";
  C += "0.7529 g " + kvAPNum(W - 1) + " " + kvAPNum(H - 1) + " m " + kvAPNum(W - 1) +
       " 1 l 1 1 l 2 2 l " + kvAPNum(W - 2) + " 2 l " + kvAPNum(W - 2) + " " + kvAPNum(H - 2) +
       " l f ";
  // A multiple selection shows its first line.
  std::u16string V = F.GetValue();
  V = V.substr(0, V.find_first_of(u"\r\n"));
  const double Y = std::max(2.0, (H - Sz) / 2 + 3.0 * Sz / 20);
  C += "/Tx BMC q 2 2 " + kvAPNum(W - 4) + " " + kvAPNum(H - 4) + " re W n BT /" + Tag + " " +
       std::to_string(Fs) + " Tf " + kvAPFontColor(Font) + " rg 1 0 0 1 4 " + kvAPNum(Y) + " Tm " +
       kvAPString(Ansi(V)) + " Tj ET Q EMC";
  return C;
}

namespace {

// A colour to draw: set (not transparent) and every component inside 0..1
// (a colour given as "none" has negative components).
bool Drawable(const TkvPDColorValue& C) {
  if (C.ColorSpace == Transparent) return false;
  for (int I = 0; I < 3; ++I)
    if (!(C.Value[I] >= 0 && C.Value[I] <= 1)) return false;
  return true;
}

// Each line that fits Limit points is kept; a longer one is broken between
// words (a word wider than the limit takes a line of its own).
std::vector<std::string> WrapSignatureLines(const std::vector<std::string>& Lines, double Limit,
                                            const TkvFont& Font, int32_t Size) {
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
      if (J == I) break;
      const std::string Word = Line.substr(I, J - I);
      I = J;
      const std::string Try = Cur.empty() ? Word : Cur + " " + Word;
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
    Fs = std::max(1, kvAPScaledSize(Size));
    Wrapped = WrapSignatureLines(Lines, Wi - 4, Font, Fs);
    if (static_cast<double>(Wrapped.size()) * Fs <= Hi - 4 || Size <= 3) break;
    Size = std::max(3, Size - 2);
  }
  Font.SetSize(Size);

  // Every "Q" has its "q"; colours that are not set are not written. The
  // components have four decimals, as the font colour.
  auto Colour = [](const TkvPDColorValue& V) {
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
  return kvSignatureContent(F.SignatureTextLines(), W, H, *F.GetFont(), F.GetBackGroundColor(),
                            F.GetBorderColor(), Tag);
}

}  // namespace vellumo
