#include "pdf/core/sign/PDSignatureField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/sign/PDEnvelope.h"
#include "pdf/core/sign/PDSigning.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// Advance widths (1/1000 em) of Helvetica for the codes 32..126; the
// appearance text is written in it, so its lines are measured with it.
constexpr int16_t kHelveticaWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // 32..47
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 48..63
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // 64..79
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // 80..95
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // 96..111
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};      // 112..126

bool IsCourier(const std::string& Name) { return Name.find("Courier") != std::string::npos; }

// Width in points of an 8-bit text at FontSize points.
double TextWidth(const std::string& Text, double FontSize, const std::string& FontName) {
  double Units = 0;
  const bool Fixed = IsCourier(FontName);
  for (unsigned char C : Text)
    Units += Fixed ? 600 : (C >= 32 && C <= 126 ? kHelveticaWidths[C - 32] : 556);
  return Units * FontSize / 1000.0;
}

// The standard face that stands for the field's font.
std::string BaseFontOf(const TkvSigFieldFont& F) {
  std::string Base = "Helvetica";
  if (F.Name.find("Times") != std::string::npos) Base = "Times";
  if (IsCourier(F.Name)) Base = "Courier";
  if (Base == "Times") {
    if (F.Bold && F.Italic) return "Times-BoldItalic";
    if (F.Bold) return "Times-Bold";
    if (F.Italic) return "Times-Italic";
    return "Times-Roman";
  }
  if (F.Bold && F.Italic) return Base + "-BoldOblique";
  if (F.Bold) return Base + "-Bold";
  if (F.Italic) return Base + "-Oblique";
  return Base;
}

int32_t RoundHalfEven(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

std::string Num(double V) { return PDFFloatToStr(V); }

// A colour of 0..1 components; false for "no colour" (negative components)
// and for a transparent colour.
bool ColorText(const TkvPDColorValue& C, std::string& Text) {
  if (C.ColorSpace == Transparent) return false;
  for (int I = 0; I < 3; ++I)
    if (C.Value[I] < 0 || C.Value[I] > 1) return false;
  Text = PDFFloatToFixed(C.Value[0]) + " " + PDFFloatToFixed(C.Value[1]) + " " +
         PDFFloatToFixed(C.Value[2]);
  return true;
}

std::unique_ptr<TkvPDArray> ColorArray(const TkvPDColorValue& C) {
  auto A = std::make_unique<TkvPDArray>(nullptr);
  std::string Unused;
  if (ColorText(C, Unused))
    for (int I = 0; I < 3; ++I) A->Add(std::make_unique<TkvPDReal>(C.Value[I]));
  return A;
}

// "YYYY.MM.DD HH:MM:SS".
std::string DisplayDate(TDateTime T) {
  const TDateTimeParts P = DecodeDateTime(T);
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%04d.%02d.%02d %02d:%02d:%02d", P.Year, P.Month, P.Day, P.Hour,
                P.Minute, P.Second);
  return Buf;
}

// Greedy word wrap of each line to Limit points; a word wider than the limit
// takes a line of its own.
std::vector<std::string> Wrap(const std::vector<std::string>& Lines, double Limit, double FontSize,
                              const std::string& FontName) {
  std::vector<std::string> R;
  for (const std::string& Line : Lines) {
    if (TextWidth(Line, FontSize, FontName) <= Limit) {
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
      if (Cur.empty() || TextWidth(Try, FontSize, FontName) <= Limit) {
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

std::string NameValue(TkvPDDictionary* D, const char* Key) {
  TkvPDBaseObject* V = D ? D->LookUp(Key) : nullptr;
  return V && V->IsName() ? static_cast<TkvPDName*>(V)->GetValue() : std::string();
}

// The entry of a dictionary or of its Parent chain (form fields inherit FT
// and V from their parents); nullptr when none has it.
TkvPDBaseObject* Inherited(TkvPDDictionary* D, const char* Key) {
  for (int Depth = 0; D && Depth < 64; ++Depth) {
    if (TkvPDBaseObject* V = D->LookUp(Key)) return V;
    TkvPDBaseObject* P = D->LookUp("Parent");
    D = P && P->IsDict() ? static_cast<TkvPDDictionary*>(P) : nullptr;
  }
  return nullptr;
}

}  // namespace

bool kvIsSignedValue(TkvPDBaseObject* V) {
  if (!V || !V->IsDict()) return false;
  TkvPDBaseObject* C = static_cast<TkvPDDictionary*>(V)->LookUp("Contents");
  return C && C->IsString() && !static_cast<TkvPDString*>(C)->GetString().empty();
}

bool kvHasSignedField(TkvPDBaseDoc& Doc) {
  TkvPDDictionary* Root = nullptr;
  try {
    Root = Doc.GetDocRoot();
  } catch (const EPDFProcessor&) {
    return false;
  }
  TkvPDBaseObject* AF = Root ? Root->LookUp("AcroForm") : nullptr;
  TkvPDBaseObject* F = AF && AF->IsDict() ? static_cast<TkvPDDictionary*>(AF)->LookUp("Fields")
                                          : nullptr;
  if (!F || !F->IsArray()) return false;
  // The field tree, walked with its own stack and a visited set.
  std::vector<TkvPDArray*> Stack{static_cast<TkvPDArray*>(F)};
  std::unordered_set<uint32_t> Seen;
  size_t Visited = 0;
  while (!Stack.empty() && Visited < 100000) {
    TkvPDArray* A = Stack.back();
    Stack.pop_back();
    for (int32_t I = 0; I < A->GetLength(); ++I, ++Visited) {
      TkvPDBaseObject* E = A->Get(I);
      if (!E || !E->IsDict()) continue;
      auto* D = static_cast<TkvPDDictionary*>(E);
      if (const uint32_t N = D->GetObjNumber(); N != kvDirectObjNumber && N != 0) {
        if (!Seen.insert(N).second) continue;
      }
      if (NameValue(D, "FT") == "Sig" && kvIsSignedValue(D->LookUp("V"))) return true;
      if (TkvPDBaseObject* K = D->LookUp("Kids"); K && K->IsArray())
        Stack.push_back(static_cast<TkvPDArray*>(K));
    }
  }
  return false;
}

// ---------------------------------------------------------------- field

TkvPDSignatureField::TkvPDSignatureField() = default;

TkvPDSignatureField::TkvPDSignatureField(bool /*DummyParameter*/)
    : FSignature(std::make_unique<TkvPDSignature>()) {}

TkvPDSignatureField::TkvPDSignatureField(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                                         TkvPDBaseObject* ABaseObject)
    : TkvPDElement(ABaseObject, AParentDoc, AParentElement) {
  if (TkvPDDictionary* D = GetDict()) {
    if (TkvPDBaseObject* T = D->LookUp("T"); T && T->IsString())
      FFieldName = static_cast<TkvPDString*>(T)->GetString();
    if (TkvPDBaseObject* R = D->LookUp("Rect"); R && R->IsArray())
      FRect = TkvPDRect(static_cast<TkvPDArray*>(R)).Clone();
  }
}

TkvPDSignatureField::~TkvPDSignatureField() = default;

TkvPDDictionary* TkvPDSignatureField::GetDict() const {
  return FBaseObject && FBaseObject->IsDict() ? static_cast<TkvPDDictionary*>(FBaseObject)
                                               : nullptr;
}

TkvPDBaseDoc* TkvPDSignatureField::BaseDoc() const {
  return dynamic_cast<TkvPDBaseDoc*>(FParentDoc);
}

TkvPDSignature* TkvPDSignatureField::GetSignature() {
  if (!FSignature) {
    TkvPDBaseObject* V = Inherited(GetDict(), "V");
    if (V && V->IsDict()) {
      auto* VD = static_cast<TkvPDDictionary*>(V);
      FSignature = std::make_unique<TkvPDSignature>(FParentDoc, VD, this);
      FSignature->ReadFromDictionary(VD);
      FSignature->Validate();
    }
  }
  return FSignature.get();
}

std::string TkvPDSignatureField::GetNormalCaption() {
  if (!FCaptionRead) {
    FCaptionRead = true;
    TkvPDDictionary* D = GetDict();
    TkvPDBaseObject* MK = D ? D->LookUp("MK") : nullptr;
    if (MK && MK->IsDict())
      if (TkvPDBaseObject* CA = static_cast<TkvPDDictionary*>(MK)->LookUp("CA"); CA && CA->IsString())
        FNormalCaption = static_cast<TkvPDString*>(CA)->GetString();
  }
  return FNormalCaption;
}

void TkvPDSignatureField::SetNormalCaption(const std::string& V) {
  FNormalCaption = V;
  FCaptionRead = true;
  TkvPDDictionary* D = GetDict();
  if (!D) return;
  TkvPDBaseObject* MK = D->LookUp("MK");
  if (!MK || !MK->IsDict()) {
    D->SetKeyValue("MK", std::make_unique<TkvPDDictionary>(FParentDoc));
    MK = D->LookUp("MK");
  }
  static_cast<TkvPDDictionary*>(MK)->SetKeyValue("CA", std::make_unique<TkvPDString>(V, false));
  D->SetIsChanged(true);
}

std::vector<std::string> TkvPDSignatureField::AppearanceLines(const TkvPDSignature& Sig,
                                                              const std::string& SignerName) {
  const TkvSigDisplayOptions O = Sig.GetSigDispOptions();
  const bool Labels = O.Has(sdoLabels);
  std::vector<std::string> R;
  if (O.Has(sdoName)) {
    if (Labels) R.push_back("Digitally signed by: ");
    R.push_back(SignerName);
  }
  if (O.Has(sdoReason)) R.push_back((Labels ? "Reason: " : "") + Sig.GetReason());
  if (O.Has(sdoLocation)) R.push_back((Labels ? "Location: " : "") + Sig.GetLocation());
  if (O.Has(sdoDate))
    R.push_back((Labels ? "Date: " : "") +
                (Sig.GetDateTime() != 0 ? DisplayDate(Sig.GetDateTime()) : std::string()));
  return R;
}

std::string TkvPDSignatureField::AppearanceContent(const std::vector<std::string>& Lines, double W,
                                                   double H, TkvSigFieldFont& Font,
                                                   const TkvPDColorValue& Background,
                                                   const TkvPDColorValue& Border,
                                                   const std::string& Tag) {
  const int32_t Wi = std::abs(RoundHalfEven(W));
  const int32_t Hi = std::abs(RoundHalfEven(H));
  // The font shrinks by 2 until the wrapped lines fit the height, down to 3.
  double Size = Font.Size > 0 ? Font.Size : 8;
  std::vector<std::string> Wrapped;
  int32_t Fs = 1;
  for (;;) {
    Fs = std::max(1, RoundHalfEven(Size * 0.75));
    Wrapped = Wrap(Lines, Wi - 4, Fs, BaseFontOf(Font));
    if (static_cast<double>(Wrapped.size()) * Fs <= Hi - 4 || Size <= 3) break;
    Size = std::max(3.0, Size - 2);
  }
  Font.Size = Size;

  // Every "Q" has its "q"; colours that are not set are not written.
  std::string C = "q ";
  std::string Col;
  if (ColorText(Background, Col)) C += Col + " rg 0 0 " + Num(W) + " " + Num(H) + " re f ";
  if (ColorText(Border, Col)) C += Col + " RG ";
  const uint32_t FC = Font.Color;
  C += "BT /" + Tag + " " + std::to_string(Fs) + " Tf " +
       ColorToPDFRGBText(FC & 0xFF, (FC >> 8) & 0xFF, (FC >> 16) & 0xFF) + " rg 1 0 0 1 0 " +
       std::to_string(Hi - 2) + " Tm 0 -" + std::to_string(Fs) + " TD ";
  for (size_t I = 0; I < Wrapped.size(); ++I) {
    if (Wrapped[I].empty()) continue;
    C += "(" + kvEscapeLiteral(Wrapped[I]) + ") Tj ";
    if (I + 1 < Wrapped.size()) C += "T* ";
  }
  C += "ET Q";
  return C;
}

std::string TkvPDSignatureField::CheckCertificate(const TkvPDSignature& Sig) {
  if (Sig.GetCertificateMode() == kvcmCertStore) {
    auto Store = TkvPKCS1::OpenCertificateStorage(WideToUtf8(Sig.GetCertificateStorageName()));
    TkvSigningIdentity Id =
        TkvPKCS1::GetCertificateFromStore(Store.get(), WideToUtf8(Sig.GetCertificateName()));
    if (!Id) throw kvSigningError("Invalid certificate name!");
    TkvSigCertificate C;
    C.SetCertificate(Id->Certificate());
    return C.GetSigner();
  }
  // Raises "Invalid password!" for a file that does not open.
  TkvSigningIdentity Id = TkvPKCS7::GetPFXCertWithPvtKey(Sig.GetPFXFileName(), Sig.GetPFXPassword());
  return Id ? TkvPKCS7::GetCertificateName(Id->Certificate()) : std::string();
}

void TkvPDSignatureField::Prepare(TkvPDSignature& Sig, const std::string& SignerName) {
  TkvPDBaseDoc* Doc = BaseDoc();
  TkvPDDictionary* D = GetDict();
  if (!Doc || !D) return;
  auto* DocIntf = static_cast<TkvPDDocIntf*>(Doc);

  // The settings the save signs with.
  TkvSignature& S = *Doc->GetSignature();
  S.Author = Sig.GetAuthor();
  S.ContactInfo = Sig.GetContactInfo();
  S.Location = Sig.GetLocation();
  S.Reason = Sig.GetReason();
  S.Filter = Sig.GetHandler();
  S.CertificateMode = Sig.GetCertificateMode();
  S.PFXFileName = Sig.GetPFXFileName();
  S.PFXPassword = Sig.GetPFXPassword();
  S.CertificateStorageName = WideToUtf8(Sig.GetCertificateStorageName());
  S.CertificateName = WideToUtf8(Sig.GetCertificateName());
  S.DateTime = Sig.GetDateTime();
  S.Subfilter = kvSubfilterText(Sig.GetSubFilter());

  FVisible = FRect.GetIsValid() && FRect.GetLeft() != FRect.GetRight() &&
             FRect.GetTop() != FRect.GetBottom();
  Sig.SetVisible(FVisible);
  S.Visible = FVisible;
  if (FVisible) {
    const double W = std::fabs(FRect.GetRight() - FRect.GetLeft());
    const double H = std::fabs(FRect.GetBottom() - FRect.GetTop());
    if (FFont.Name.empty()) FFont.Name = "Arial";
    // The font of the text, a standard face.
    const uint32_t FontNum = Doc->NewObjectNumber();
    auto Font = std::make_unique<TkvPDDictionary>(FontNum, 0, DocIntf);
    Font->Add("Type", std::make_unique<TkvPDName>("Font"));
    Font->Add("Subtype", std::make_unique<TkvPDName>("Type1"));
    Font->Add("BaseFont", std::make_unique<TkvPDName>(BaseFontOf(FFont)));
    Font->Add("Encoding", std::make_unique<TkvPDName>("WinAnsiEncoding"));
    Font->SetIsChanged(true);
    Doc->AddToCollection(std::move(Font));
    const std::string Tag = "F1";

    const std::string Content = AppearanceContent(AppearanceLines(Sig, SignerName), W, H, FFont,
                                                  FBackGroundColor, FBorderColor, Tag);
    const bool Turned = FOrientation == ffo90 || FOrientation == ffo270;
    auto Dict = std::make_unique<TkvPDDictionary>(DocIntf);
    Dict->Add("Type", std::make_unique<TkvPDName>("XObject"));
    Dict->Add("Subtype", std::make_unique<TkvPDName>("Form"));
    auto BBox = std::make_unique<TkvPDArray>(nullptr);
    for (double V : {0.0, 0.0, Turned ? H : W, Turned ? W : H}) BBox->Add(std::make_unique<TkvPDReal>(V));
    Dict->Add("BBox", std::move(BBox));
    double M[6] = {1, 0, 0, 1, 0, 0};
    if (FOrientation == ffo90) {
      const double T[6] = {0, 1, -1, 0, W, 0};
      std::copy(T, T + 6, M);
    } else if (FOrientation == ffo180) {
      const double T[6] = {-1, 0, 0, -1, W, H};
      std::copy(T, T + 6, M);
    } else if (FOrientation == ffo270) {
      const double T[6] = {0, -1, 1, 0, 0, H};
      std::copy(T, T + 6, M);
    }
    auto Matrix = std::make_unique<TkvPDArray>(nullptr);
    for (double V : M) Matrix->Add(std::make_unique<TkvPDReal>(V));
    Dict->Add("Matrix", std::move(Matrix));
    auto Res = std::make_unique<TkvPDDictionary>(DocIntf);
    auto ProcSet = std::make_unique<TkvPDArray>(nullptr);
    ProcSet->Add(std::make_unique<TkvPDName>("PDF"));
    ProcSet->Add(std::make_unique<TkvPDName>("Text"));
    Res->Add("ProcSet", std::move(ProcSet));
    auto Fonts = std::make_unique<TkvPDDictionary>(DocIntf);
    Fonts->Add(Tag, std::make_unique<TkvPDIndirectRef>(FontNum, 0));
    Res->Add("Font", std::move(Fonts));
    Dict->Add("Resources", std::move(Res));
    Dict->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Content.size())));
    const uint32_t StreamNum = Doc->NewObjectNumber();
    auto* Mem = new TMemoryStream(std::vector<uint8_t>(Content.begin(), Content.end()));
    auto Stream = std::make_unique<TkvPDStream>(new TkvMemoryStream(Mem, 0, 0, false, true),
                                                std::move(Dict), StreamNum, 0);
    Stream->SetIsChanged(true);
    Doc->AddToCollection(std::move(Stream));
    auto AP = std::make_unique<TkvPDDictionary>(DocIntf);
    AP->Add("N", std::make_unique<TkvPDIndirectRef>(StreamNum, 0));
    D->SetKeyValue("AP", std::move(AP));
  }

  // The placeholder: room for the entries the save writes over it.
  const uint32_t PlaceNum = Doc->NewObjectNumber();
  auto Place = std::make_unique<TkvPDDictionary>(PlaceNum, 0, DocIntf);
  Place->Add(kvPlaceholderKey,
             std::make_unique<TkvPDName>(std::string(static_cast<size_t>(kvPlaceholderRoom(S)), ' ')));
  Place->SetIsChanged(true);
  Doc->AddToCollection(std::move(Place));
  D->SetKeyValue("V", std::make_unique<TkvPDIndirectRef>(PlaceNum, 0));
  D->SetIsChanged(true);
  Doc->SetSignatureObjNum(PlaceNum);
  Doc->SetSignDoc(true);
}

void TkvPDSignatureField::Fill(const std::string& APFXFileName, const std::string& APFXPassword,
                               TDateTime ADateTime, const std::string& AReason,
                               const std::string& ALocation, const std::string& AContactInfo,
                               bool ADetached) {
  if (GetSignature() && GetSignature()->GetBaseObject()) return;
  auto Sig = std::make_unique<TkvPDSignature>(FParentDoc, nullptr, this);
  Sig->SetPFXFileName(APFXFileName);
  Sig->SetPFXPassword(APFXPassword);
  Sig->SetReason(AReason);
  Sig->SetLocation(ALocation);
  Sig->SetContactInfo(AContactInfo);
  Sig->SetDateTime(ADateTime);
  Sig->SetSubFilter(ADetached ? sfPkcs7Detached : sfPkcs7Sha1);
  // Nothing is changed until the certificate opens.
  const std::string Signer = CheckCertificate(*Sig);
  if (TkvPDBaseDoc* Doc = BaseDoc()) Doc->SetIsSigned(kvHasSignedField(*Doc));
  Prepare(*Sig, Signer);
  FSignature = std::move(Sig);
}

void TkvPDSignatureField::FillUsingCertStore(const std::u16string& ACertificateStorageName,
                                             const std::u16string& ACertificateName,
                                             TDateTime ADateTime, const std::string& AReason,
                                             const std::string& ALocation,
                                             const std::string& AContactInfo, bool ADetached) {
  if (GetSignature() && GetSignature()->GetBaseObject()) return;
  auto Sig = std::make_unique<TkvPDSignature>(FParentDoc, nullptr, this);
  Sig->SetCertificateMode(kvcmCertStore);
  Sig->SetCertificateStorageName(ACertificateStorageName);
  Sig->SetCertificateName(ACertificateName);
  Sig->SetReason(AReason);
  Sig->SetLocation(ALocation);
  Sig->SetContactInfo(AContactInfo);
  Sig->SetDateTime(ADateTime);
  Sig->SetSubFilter(ADetached ? sfPkcs7Detached : sfPkcs7Sha1);
  const std::string Signer = CheckCertificate(*Sig);
  if (TkvPDBaseDoc* Doc = BaseDoc()) Doc->SetIsSigned(kvHasSignedField(*Doc));
  Prepare(*Sig, Signer);
  FSignature = std::move(Sig);
}

void TkvPDSignatureField::AddToPage(TkvPDDocument& ADoc, int32_t APageNumber) {
  TkvPDBaseDoc* Doc = ADoc.GetBaseDoc();
  TkvPDDictionary* Page = ADoc.GetPageBaseObject(APageNumber);
  TkvPDPage* PageObj = ADoc.GetPage(APageNumber);
  if (!Doc || !Page || !PageObj || !FSignature) throw ExBadPage();
  const std::string Signer = CheckCertificate(*FSignature);
  auto* DocIntf = static_cast<TkvPDDocIntf*>(Doc);
  FParentDoc = DocIntf;
  FSignature->SetParentDoc(DocIntf);
  Doc->SetIsSigned(kvHasSignedField(*Doc));

  // A field name already in use would join this field to the other one.
  TkvPDDictionary* Root = Doc->GetDocRoot();
  TkvPDBaseObject* AF = Root->LookUp("AcroForm");
  TkvPDDictionary* AcroForm = AF && AF->IsDict() ? static_cast<TkvPDDictionary*>(AF) : nullptr;
  TkvPDArray* Fields = nullptr;
  if (AcroForm)
    if (TkvPDBaseObject* F = AcroForm->LookUp("Fields"); F && F->IsArray())
      Fields = static_cast<TkvPDArray*>(F);
  std::string Name = FFieldName.empty() ? "Signature" : FFieldName;
  if (Fields) {
    auto Taken = [&](const std::string& N) {
      for (int32_t I = 0; I < Fields->GetLength(); ++I) {
        TkvPDBaseObject* E = Fields->Get(I);
        if (!E || !E->IsDict()) continue;
        TkvPDBaseObject* T = static_cast<TkvPDDictionary*>(E)->LookUp("T");
        if (T && T->IsString() && static_cast<TkvPDString*>(T)->GetString() == N) return true;
      }
      return false;
    };
    if (Taken(Name)) {
      int K = 1;
      while (Taken(Name + "_" + std::to_string(K))) ++K;
      Name += "_" + std::to_string(K);
    }
  }
  FFieldName = Name;

  // The field dictionary, which is its widget as well.
  FPageHeight = PageObj->GetPageHeight();
  const uint32_t FieldNum = Doc->NewObjectNumber();
  auto D = std::make_unique<TkvPDDictionary>(FieldNum, 0, DocIntf);
  D->Add("Type", std::make_unique<TkvPDName>("Annot"));
  D->Add("Subtype", std::make_unique<TkvPDName>("Widget"));
  auto Rect = std::make_unique<TkvPDArray>(nullptr);
  const bool Valid = FRect.GetIsValid();
  const double L = Valid ? FRect.GetLeft() : 0, R = Valid ? FRect.GetRight() : 0;
  const double T = Valid ? FRect.GetTop() : FPageHeight, B = Valid ? FRect.GetBottom() : FPageHeight;
  for (double V : {std::min(L, R), FPageHeight - std::max(T, B), std::max(L, R),
                   FPageHeight - std::min(T, B)})
    Rect->Add(std::make_unique<TkvPDReal>(V));
  D->Add("Rect", std::move(Rect));
  auto BS = std::make_unique<TkvPDDictionary>(DocIntf);
  BS->Add("Type", std::make_unique<TkvPDName>("Border"));
  BS->Add("S", std::make_unique<TkvPDName>("S"));
  BS->Add("W", std::make_unique<TkvPDInteger>(1));
  D->Add("BS", std::move(BS));
  D->Add("T", std::make_unique<TkvPDString>(Name, false));
  const bool Visible = Valid && L != R && T != B;
  if (Visible) {
    auto MK = std::make_unique<TkvPDDictionary>(DocIntf);
    MK->Add("BG", ColorArray(FBackGroundColor));
    MK->Add("BC", ColorArray(FBorderColor));
    MK->Add("R", std::make_unique<TkvPDInteger>(static_cast<int32_t>(FOrientation) * 90));
    D->Add("MK", std::move(MK));
  }
  D->Add("FT", std::make_unique<TkvPDName>("Sig"));
  D->Add("P", std::make_unique<TkvPDIndirectRef>(Page->GetObjNumber(), Page->GetGenNumber()));
  D->Add("Ff", std::make_unique<TkvPDInteger>(0));
  D->Add("F", std::make_unique<TkvPDInteger>(4));
  D->SetIsChanged(true);
  TkvPDDictionary* FieldDict = D.get();
  Doc->AddToCollection(std::move(D));
  FBaseObject = FieldDict;

  // On the page, and in the form.
  TkvPDBaseObject* Annots = Page->LookUp("Annots");
  if (Annots && Annots->IsArray()) {
    static_cast<TkvPDArray*>(Annots)->Add(std::make_unique<TkvPDIndirectRef>(FieldNum, 0));
    Annots->SetIsChanged(true);
  } else {
    auto A = std::make_unique<TkvPDArray>(DocIntf);
    A->Add(std::make_unique<TkvPDIndirectRef>(FieldNum, 0));
    Page->SetKeyValue("Annots", std::move(A));
  }
  Page->SetIsChanged(true);
  if (!AcroForm) {
    const uint32_t FormNum = Doc->NewObjectNumber();
    auto Form = std::make_unique<TkvPDDictionary>(FormNum, 0, DocIntf);
    Form->Add("Fields", std::make_unique<TkvPDArray>(DocIntf));
    Form->SetIsChanged(true);
    AcroForm = Form.get();
    Doc->AddToCollection(std::move(Form));
    Root->SetKeyValue("AcroForm", std::make_unique<TkvPDIndirectRef>(FormNum, 0));
    Root->SetIsChanged(true);
  }
  TkvPDBaseObject* F = AcroForm->LookUp("Fields");
  if (!F || !F->IsArray()) {
    AcroForm->SetKeyValue("Fields", std::make_unique<TkvPDArray>(DocIntf));
    F = AcroForm->LookUp("Fields");
  }
  static_cast<TkvPDArray*>(F)->Add(std::make_unique<TkvPDIndirectRef>(FieldNum, 0));
  F->SetIsChanged(true);
  // Signatures exist; the file is to be updated by appending only.
  AcroForm->SetKeyValue("SigFlags", std::make_unique<TkvPDInteger>(3));
  AcroForm->SetIsChanged(true);

  Prepare(*FSignature, Signer);
}

}  // namespace vellumo
