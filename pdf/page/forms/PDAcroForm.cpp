/*
 * Turns the AcroForm field tree into field objects and finds the field behind a given dictionary
 * or page. The first look-up walks /Fields, handing inherited values down by copy and filling the
 * index by dictionary. Later look-ups use that index and make further objects on demand, for
 * widgets or for fields the walk did not reach. Objects are not freed before the form itself, so
 * raw pointers in the lists, caches and pages survive a re-read. Page lists are built from /Annots
 * and cached, so changes to a page's fields must drop them.
 */
#include "pdf/page/forms/PDAcroForm.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDFieldText.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "pdf/page/forms/PDXFADocument.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// Null and objects of another type both give nullptr, so look-ups can be chained without checking
// each step.
TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}
TkvPDArray* AsArray(TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<TkvPDArray*>(O) : nullptr;
}

// The decoded bytes of a stream object, at most Limit bytes.
std::string StreamBytes(TkvPDBaseObject* O, size_t Limit) {
  // The limit is applied after the whole stream has been decoded. A stream that fails to decode
  // yields an empty string, which GetXFADoc treats like a missing packet.
  if (!O || !O->IsStream()) return {};
  try {
    std::string S = static_cast<TkvPDStream*>(O)->ReadAll();
    if (S.size() > Limit) S.resize(Limit);
    return S;
  } catch (...) {
    return {};
  }
}

// /FT of a node or of its nearest ancestor that has one.
TkvPDBaseObject* InheritedFT(TkvPDDictionary* D) {
  for (int Depth = 0; D && Depth < TkvPDAcroForm::kMaxFieldDepth; ++Depth) {
    if (TkvPDBaseObject* FT = D->LookUp("FT")) return FT;
    TkvPDDictionary* P = AsDict(D->LookUp("Parent"));
    // A node that is its own /Parent ends the search here; longer /Parent loops end at the depth
    // cap.
    D = P == D ? nullptr : P;
  }
  return nullptr;
}

// The tokens of a /DA text: names (with their slash), numbers and operators.
std::vector<std::string> DATokens(const std::string& DA) {
  std::vector<std::string> R;
  std::string Cur;
  auto Flush = [&]() {
    if (!Cur.empty()) R.push_back(Cur);
    Cur.clear();
  };
  // White space separates tokens, and a slash starts a new one even without a space before it:
  // "/Helv 12 Tf 0 g" gives "/Helv", "12", "Tf", "0", "g", while "12/Helv" gives "12" and "/Helv".
  for (char C : DA) {
    if (C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == '\0') {
      Flush();
    } else if (C == '/') {
      Flush();
      Cur = "/";
    } else {
      Cur += C;
    }
  }
  Flush();
  return R;
}

// Succeeds when the whole token is one finite number, so "12pt", "inf" and an overflowing value
// are refused. V may be overwritten even when the result is false.
bool TokenNumber(const std::string& T, double& V) {
  if (T.empty() || T.size() > 64) return false;
  char* End = nullptr;
  std::string S = T;
  V = std::strtod(S.c_str(), &End);
  return End && *End == '\0' && std::isfinite(V);
}

uint8_t Byte255(double V) {
  // Written as a negated test so that NaN also ends up as 0 instead of reaching lround. In range,
  // 0.5 gives 127.5, which rounds to 128.
  if (!(V > 0)) return 0;
  if (V >= 1) return 255;
  return static_cast<uint8_t>(std::lround(V * 255));
}

// The annotation layer asks the form for the field object of each widget it
// meets on a page.
const bool GWidgetFactoryRegistered = [] {
  // Runs during static initialisation, with the bool serving as a hook for the call. A parent
  // element that is not a page, or a document without a catalog, yields no field. The form keeps
  // ownership of what is returned.
  kvSetWidgetFactory(
      [](TkvPDDocIntf*, TkvPDElement* AParentElement, TkvPDBaseObject* AWidget) -> TkvPDAnnot* {
        auto* Page = dynamic_cast<TkvPDPage*>(AParentElement);
        auto* Doc = Page ? dynamic_cast<TkvPDDocument*>(Page->GetStore()) : nullptr;
        if (!Doc || !Doc->GetCatalog()) return nullptr;
        return Doc->GetCatalog()->GetAcroFormField(AWidget);
      });
  return true;
}();

}  // namespace

// Nothing is read here; the tree walk and the XFA packets wait for the first call that needs them.
TkvPDAcroForm::TkvPDAcroForm(TkvPDCatalog* ACatalog, TkvPDDocument* ADocument)
    : FCatalog(ACatalog), FDocument(ADocument) {}

// Defined here because the header merely forward-declares TkvPDXFADocument, and the unique_ptr
// holding it needs the complete type to delete it.
TkvPDAcroForm::~TkvPDAcroForm() = default;

void TkvPDAcroForm::SetFontNameFromBaseFont(TkvFont& Font, const std::string& BaseFont) {
  if (BaseFont.empty()) return;
  std::string Name = BaseFont;
  // A subset prefix ("ABCDEF+") is not part of the face's name.
  if (Name.size() > 7 && Name[6] == '+') Name = Name.substr(7);
  // The face ends at the first comma or hyphen, but the style is searched in the whole name:
  // "ABCDEF+Arial-BoldItalic" gives face "Arial" with bold and italic. With no separator, Cut is
  // npos and substr keeps everything. Styles already set on the font are kept, since bits are only
  // added.
  const size_t Cut = Name.find_first_of(",-");
  const std::string Face = Name.substr(0, Cut);
  if (!Face.empty()) Font.SetName(Face);
  TFontStyles St = Font.GetStyle();
  if (Name.find("Bold") != std::string::npos) St |= fsBold;
  if (Name.find("Italic") != std::string::npos || Name.find("Oblique") != std::string::npos)
    St |= fsItalic;
  Font.SetStyle(St);
}

// Keeps the fraction that ParseDA rounds away. If the text has several Tf operators, the last
// valid one wins; Size is untouched when none is found. A negative size counts by its magnitude,
// capped at 10000.
bool TkvPDAcroForm::ParseDASize(const std::u16string& DA, double& Size) {
  const std::vector<std::string> T = DATokens(WideToAnsi(DA));
  bool Found = false;
  for (size_t I = 2; I < T.size(); ++I) {
    double V = 0;
    if (T[I] == "Tf" && T[I - 2].size() > 1 && T[I - 2][0] == '/' && TokenNumber(T[I - 1], V)) {
      Size = std::min(std::fabs(V), 10000.0);
      Found = true;
    }
  }
  return Found;
}

// Operators follow their operands, so each branch looks back by the operand count and first checks
// that enough tokens precede it. Later operators override earlier ones. A font object is returned
// even for an empty text, with whatever defaults TkvFont has.
std::unique_ptr<TkvFont> TkvPDAcroForm::ParseDA(const std::u16string& DA, TkvPDBaseObject* FontDict,
                                                std::string* Tag) {
  auto F = std::make_unique<TkvFont>();
  const std::vector<std::string> T = DATokens(WideToAnsi(DA));
  TkvPDDictionary* Fonts = AsDict(FontDict);
  for (size_t I = 0; I < T.size(); ++I) {
    const std::string& Tok = T[I];
    double V = 0;
    if (Tok == "Tf" && I >= 2 && T[I - 2].size() > 1 && T[I - 2][0] == '/') {
      const std::string Name = T[I - 2].substr(1);
      if (Tag) *Tag = Name;
      // The resource tag is set first as a fallback name; a /BaseFont found in FontDict then
      // replaces it.
      F->SetName(Name);
      TkvPDDictionary* FD = Fonts ? AsDict(Fonts->LookUp(Name)) : nullptr;
      TkvPDBaseObject* BF = FD ? FD->LookUp("BaseFont") : nullptr;
      if (BF && BF->IsName()) SetFontNameFromBaseFont(*F, static_cast<TkvPDName*>(BF)->GetValue());
      if (TokenNumber(T[I - 1], V)) {
        // Sizes are whole numbers here, so 0.4 rounds to 0 and also turns on auto size, while 11.5
        // becomes 12.
        const long Size = std::lround(std::fabs(V));
        if (Size == 0) {
          F->SetAutoSize(true);
          F->SetSize(8);
        } else {
          F->SetSize(static_cast<int32_t>(std::min<long>(Size, 10000)));
        }
      }
    } else if (Tok == "g" && I >= 1 && TokenNumber(T[I - 1], V)) {
      const uint8_t G = Byte255(V);
      // Colours keep red in the lowest byte, then green, then blue; "0.5 g" gives 0x808080 and "1
      // 0 0 rg" gives 0x0000FF.
      F->SetColor(G | (G << 8) | (G << 16));
    } else if (Tok == "rg" && I >= 3) {
      double R = 0, G = 0, B = 0;
      if (TokenNumber(T[I - 3], R) && TokenNumber(T[I - 2], G) && TokenNumber(T[I - 1], B))
        F->SetColor(Byte255(R) | (Byte255(G) << 8) | (Byte255(B) << 16));
    } else if (Tok == "k" && I >= 4) {
      // CMYK becomes RGB as (1 - ink) * (1 - black) per channel: "0 1 1 0 k" gives red 255, green
      // 0 and blue 0.
      double C = 0, M = 0, Y = 0, K = 0;
      if (TokenNumber(T[I - 4], C) && TokenNumber(T[I - 3], M) && TokenNumber(T[I - 2], Y) &&
          TokenNumber(T[I - 1], K))
        F->SetColor(Byte255((1 - C) * (1 - K)) | (Byte255((1 - M) * (1 - K)) << 8) |
                    (Byte255((1 - Y) * (1 - K)) << 16));
    }
  }
  return F;
}

// emplace keeps an existing entry, so the first field made for a dictionary stays the one found.
// AddFormObject assigns instead, letting the added field take over.
void TkvPDAcroForm::Index(TkvPDFormField* F) {
  if (TkvPDBaseObject* B = F->GetBaseObject()) FByDict.emplace(B, F);
}

// The returned pointer is not owned by the caller. All cached page lists are dropped, since any of
// them may lack the new field.
TkvPDFormField* TkvPDAcroForm::AddFormObject(std::unique_ptr<TkvPDFormField> AField) {
  if (!AField) return nullptr;
  TkvPDFormField* F = AField.get();
  FFormObjects.push_back(std::move(AField));
  FFormFields.push_back(F);
  if (TkvPDBaseObject* B = F->GetBaseObject()) FByDict[B] = F;
  FPageFields.clear();
  return F;
}

void TkvPDAcroForm::ForgetField(TkvPDFormField* AField) {
  if (!AField) return;
  std::erase(FFormFields, AField);
  // Entries are matched by field, not by the field's current dictionary, so the index is cleaned
  // even if its base object was changed after indexing.
  for (auto It = FByDict.begin(); It != FByDict.end();)
    It = It->second == AField ? FByDict.erase(It) : std::next(It);
  FPageFields.clear();
}

// Returns the live list. GetAcroFormField may append to it, so a caller that looks up fields while
// iterating should work on a copy.
const std::vector<TkvPDFormField*>& TkvPDAcroForm::GetFormFields() {
  if (!FRead) ReadFormFields();
  return FFormFields;
}

void TkvPDAcroForm::ReadFormFields() {
  // Set before the walk, so a document without a form is not examined again on each look-up.
  // FFormObjects is deliberately not cleared below: it keeps earlier fields alive for those who
  // still point at them.
  FRead = true;
  FFormFields.clear();
  FByDict.clear();
  FWidgetField.clear();
  FPageFields.clear();
  FSeen.clear();
  FNodes = 0;
  TkvPDDictionary* AF = FCatalog ? FCatalog->GetAcroForm() : nullptr;
  if (!AF) return;
  // The form-wide /DR fonts and /DA are the starting values, which nodes further down may
  // override.
  TkvFormFieldVals Vals;
  Vals.FontDict = nullptr;
  if (TkvPDDictionary* DR = AsDict(AF->LookUp("DR"))) Vals.FontDict = DR->LookUp("Font");
  Vals.DAValue = kvFieldText(AF->LookUp("DA"));
  TkvPDArray* Fields = AsArray(AF->LookUp("Fields"));
  if (!Fields) return;
  const int32_t N = Fields->GetLength();
  for (int32_t I = 0; I < N && FNodes < kMaxFieldNodes; ++I) {
    TkvPDDictionary* Node = AsDict(Fields->Get(I));
    if (Node) ReadFieldNode(nullptr, Node, Vals, 0);
  }
}

// Vals is passed by value: what a node overrides reaches its own kids but not its siblings.
// AParent is the nearest field made above this node, or nullptr under nodes that only group names.
void TkvPDAcroForm::ReadFieldNode(TkvPDFormField* AParent, TkvPDDictionary* Node,
                                  TkvFormFieldVals Vals, int Depth) {
  // Each node once: a node reached again (a loop of /Kids, or a field listed
  // twice) adds nothing.
  if (!Node || Depth > kMaxFieldDepth || FNodes >= kMaxFieldNodes) return;
  if (!FSeen.emplace(Node, true).second) return;
  ++FNodes;
  if (TkvPDBaseObject* F = Node->LookUp("F"); F && F->IsInteger())
    Vals.FFlag = static_cast<int32_t>(static_cast<TkvPDInteger*>(F)->GetValue());
  if (TkvPDBaseObject* Ff = Node->LookUp("Ff"); Ff && Ff->IsInteger())
    Vals.FfFlag = static_cast<int32_t>(static_cast<TkvPDInteger*>(Ff)->GetValue());
  if (TkvPDBaseObject* DV = Node->LookUp("DV"); DV && DV->IsString())
    Vals.DefaultValue = kvFieldText(DV);
  if (TkvPDBaseObject* DA = Node->LookUp("DA"); DA && DA->IsString())
    Vals.DAValue = kvFieldText(DA);
  if (TkvPDDictionary* DR = AsDict(Node->LookUp("DR")))
    if (TkvPDBaseObject* Fo = DR->LookUp("Font")) Vals.FontDict = Fo;

  TkvPDBaseObject* T = Node->LookUp("T");
  const bool HasName = T && T->IsString();
  if (HasName) {
    const std::u16string Partial = kvFieldText(T);
    // Partial names join with dots from the root down: "address" holding "street" gives
    // "address.street". A node without /T leaves the name as inherited, and a grouping node that
    // makes no field still contributes its part.
    Vals.FieldName = Vals.FieldName.empty() ? Partial : Vals.FieldName + u"." + Partial;
  }

  // A field: a named node with its own /FT or under a typed ancestor, or an
  // unnamed top-level node with /FT. An unnamed node under a field is one of
  // its widgets (GetAcroFormField finds it through /Parent), even when it
  // repeats the field's /FT.
  TkvPDFormField* Made = nullptr;
  TkvPDBaseObject* FT = Node->LookUp("FT");
  const bool IsField = HasName ? (FT || (AParent && InheritedFT(Node))) : (FT && !AParent);
  if (IsField) {
    TkvPDDocIntf* Doc = FCatalog ? FCatalog->GetParentDoc() : nullptr;
    std::unique_ptr<TkvPDFormField> F;
    if (FT) {
      F = TkvPDFormField::MakeFormField(Doc, FCatalog, Vals, Node);
    } else if (AParent) {
      // A named kid without its own /FT takes its kind from the field above, by copying that field
      // and pointing the copy at this dictionary.
      F = AParent->Clone();
      if (F) {
        F->SetBaseObject(Node);
        F->SetParentDoc(Doc);
        F->SetParentElement(FCatalog);
      }
    }
    if (F) {
      F->SetDocument(FDocument);
      F->SetFullQualifiedName(WideToAnsi(Vals.FieldName));
      std::string Tag;
      F->SetFont(ParseDA(Vals.DAValue, Vals.FontDict, &Tag));
      Made = F.get();
      FFormObjects.push_back(std::move(F));
      FFormFields.push_back(Made);
      Index(Made);
    }
  }

  // A widget listed by a field that it does not name as /Parent still
  // belongs to that field.
  if (!Made && AParent) FWidgetField.emplace(Node, AParent);

  TkvPDArray* Kids = AsArray(Node->LookUp("Kids"));
  if (!Kids) return;
  const int32_t N = Kids->GetLength();
  for (int32_t I = 0; I < N && FNodes < kMaxFieldNodes; ++I) {
    TkvPDDictionary* Kid = AsDict(Kids->Get(I));
    // When this node made no field, its kids attach to the nearest field above it.
    if (Kid) ReadFieldNode(Made ? Made : AParent, Kid, Vals, Depth + 1);
  }
}

// Tries the index, then /Parent, then the widget map from the walk, and finally builds a field on
// demand. A new object is indexed by its dictionary, so repeated calls give the same pointer.
TkvPDFormField* TkvPDAcroForm::GetAcroFormField(TkvPDBaseObject* AFormFieldObj) {
  if (!FRead) ReadFormFields();
  TkvPDDictionary* D = AsDict(AFormFieldObj);
  if (!D) return nullptr;
  TkvPDDictionary* Parent = AsDict(D->LookUp("Parent"));
  if (Parent == D) Parent = nullptr;
  auto It = FByDict.find(D);
  if (It != FByDict.end()) {
    TkvPDFormField* F = It->second;
    // The group link is made on first look-up, not during the walk. Radio parents are left out,
    // because a radio group stands as one field for its widgets.
    if (Parent && !F->GetGroupParent()) {
      auto P = FByDict.find(Parent);
      if (P != FByDict.end() && P->second != F && P->second->GetFormFieldType() != ftRadio)
        F->SetGroupParent(P->second);
    }
    return F;
  }
  TkvPDFormField* PF = nullptr;
  if (Parent) {
    auto P = FByDict.find(Parent);
    if (P != FByDict.end()) PF = P->second;
  }
  if (!PF) {
    auto W = FWidgetField.find(D);
    if (W != FWidgetField.end()) PF = W->second;
  }
  // A field the /Fields array does not reach (a damaged form): made from
  // the dictionary itself when it is a field, or its parent's when that is.
  if (!PF) {
    // Guards the recursion below, as unlisted dictionaries may form a /Parent loop that the walk's
    // visited set never saw.
    if (FOnDemandDepth > kMaxFieldDepth) return nullptr;
    if (D->LookUp("T") || !Parent) return MakeUnlisted(D);
    // An unnamed dictionary with a /Parent is taken for a widget, so the parent is resolved first
    // and, once found, serves as the field to copy. The counter is restored after the call so that
    // separate look-ups start from the same depth.
    ++FOnDemandDepth;
    PF = GetAcroFormField(Parent);
    --FOnDemandDepth;
    if (!PF) return MakeUnlisted(D);
  }
  // The radio field itself is returned for its widgets, so several dictionaries may lead to one
  // object; callers that collect fields have to drop duplicates, as PageFields does.
  if (PF->GetFormFieldType() == ftRadio) return PF;
  std::unique_ptr<TkvPDFormField> C = PF->Clone();
  if (!C) return nullptr;
  C->SetBaseObject(D);
  C->SetParentDoc(PF->GetParentDoc());
  C->SetParentElement(PF->GetParentElement());
  C->SetDocument(FDocument);
  // The link to the parent lets the FDF export recognise several widgets as one field.
  C->SetGroupParent(PF);
  C->SetFormFieldType(PF->GetFormFieldType());
  // A widget of a field carries the field's name.
  C->SetFullQualifiedName(PF->GetFullQualifiedName());
  std::string Tag;
  std::u16string DA = kvFieldText(D->LookUp("DA"));
  // The widget's own /DA comes first, with the field's as a fallback; the fonts come from the
  // field's values in both cases.
  if (DA.empty()) DA = PF->GetFieldVals().DAValue;
  C->SetFont(ParseDA(DA, PF->GetFieldVals().FontDict, &Tag));
  TkvPDFormField* R = C.get();
  FFormObjects.push_back(std::move(C));
  FFormFields.push_back(R);
  Index(R);
  return R;
}

// Builds a field straight from its dictionary, without the walk's inherited values. Returns
// nullptr if no /FT is found on it or its ancestors, since the kind would be unknown.
TkvPDFormField* TkvPDAcroForm::MakeUnlisted(TkvPDDictionary* D) {
  if (!InheritedFT(D)) return nullptr;
  // The full name from the /T entries up the /Parent chain.
  std::u16string Name;
  TkvPDDictionary* N = D;
  std::unordered_set<const TkvPDBaseObject*> Seen;
  // The climb goes from the leaf up, so each name is put in front: "c" under "b" under "a" grows
  // from "c" to "b.c" to "a.b.c". The set ends /Parent loops, which would otherwise repeat names
  // up to the depth cap.
  for (int Depth = 0; N && Depth < kMaxFieldDepth && Seen.insert(N).second; ++Depth) {
    if (TkvPDBaseObject* T = N->LookUp("T"); T && T->IsString())
      Name = Name.empty() ? kvFieldText(T) : kvFieldText(T) + u"." + Name;
    N = AsDict(N->LookUp("Parent"));
  }
  TkvFormFieldVals Vals;
  TkvPDDictionary* AF = FCatalog ? FCatalog->GetAcroForm() : nullptr;
  if (AF) {
    if (TkvPDDictionary* DR = AsDict(AF->LookUp("DR"))) Vals.FontDict = DR->LookUp("Font");
    Vals.DAValue = kvFieldText(AF->LookUp("DA"));
  }
  if (TkvPDBaseObject* DA = D->LookUp("DA"); DA && DA->IsString()) Vals.DAValue = kvFieldText(DA);
  Vals.FieldName = Name;
  std::unique_ptr<TkvPDFormField> F = TkvPDFormField::MakeFormField(
      FCatalog ? FCatalog->GetParentDoc() : nullptr, FCatalog, Vals, D);
  if (!F) return nullptr;
  F->SetDocument(FDocument);
  F->SetFullQualifiedName(WideToAnsi(Name));
  F->SetFont(ParseDA(Vals.DAValue, Vals.FontDict));
  TkvPDFormField* R = F.get();
  FFormObjects.push_back(std::move(F));
  FFormFields.push_back(R);
  Index(R);
  return R;
}

// The returned reference points into the cache and dies with the entry when the page is
// invalidated, a field is added or forgotten, or the form is re-read. Callers that may trigger one
// of these take a copy.
const std::vector<TkvPDFormField*>& TkvPDAcroForm::PageFields(TkvPDPage* APage) {
  static const std::vector<TkvPDFormField*> Empty;
  TkvPDDictionary* PD = APage ? APage->GetDict() : nullptr;
  if (!PD) return Empty;
  auto It = FPageFields.find(PD);
  if (It != FPageFields.end()) return It->second;
  // Built in a local list and stored at the end, because the first GetAcroFormField call may run
  // ReadFormFields, which clears the cache.
  std::vector<TkvPDFormField*> List;
  if (FCatalog && FCatalog->GetAcroForm()) {
    if (TkvPDArray* Annots = AsArray(PD->LookUp("Annots"))) {
      std::unordered_set<TkvPDFormField*> Have;
      const int32_t N = Annots->GetLength();
      for (int32_t I = 0; I < N; ++I) {
        TkvPDDictionary* A = AsDict(Annots->Get(I));
        if (!A) continue;
        TkvPDBaseObject* St = A->LookUp("Subtype");
        // An annotation without /Subtype is still tried as a widget; one with another subtype is
        // passed over.
        if (St && !St->IsName("Widget")) continue;
        TkvPDFormField* F = GetAcroFormField(A);
        if (!F || !Have.insert(F).second) continue;
        // A widget without /P finds its page through its parent element.
        if (F->GetDict() == A && !A->LookUp("P")) F->SetParentElement(APage);
        List.push_back(F);
      }
    }
  }
  return FPageFields.emplace(PD, std::move(List)).first->second;
}

int32_t TkvPDAcroForm::WriteMissingAppearances() {
  if (!FDocument || !FCatalog || !FCatalog->GetAcroForm()) return 0;
  int32_t Written = 0;
  const int32_t Pages = FDocument->PageCount();
  for (int32_t P = 1; P <= Pages; ++P) {
    TkvPDPage* Page = FDocument->GetPage(P);
    // A copy: writing an appearance may register a font with the page.
    const std::vector<TkvPDFormField*> Fields = PageFields(Page);
    for (TkvPDFormField* F : Fields) {
      TkvPDDictionary* D = F->GetDict();
      // An existing /AP is never replaced, and a dictionary with /Kids is skipped because its
      // widgets lie in the kids.
      if (!D || D->LookUp("AP") || D->LookUp("Kids")) continue;
      const TkvFormFieldType T = F->GetFormFieldType();
      if (T != ftText && T != ftListBox && T != ftComboBox && T != ftButton && T != ftCheckBox)
        continue;
      // An empty field or a box left unchecked shows nothing either way.
      if (T == ftCheckBox) {
        auto* C = dynamic_cast<TkvPDFormCheckBox*>(F);
        if (!C || !C->GetIsChecked()) continue;
      } else if (T != ftButton && F->GetValue().empty()) {
        // Push buttons are exempt from the empty-value test, so they get an appearance even with
        // no value.
        continue;
      }
      if (F->WriteAppearance(Page)) ++Written;
    }
  }
  return Written;
}

void TkvPDAcroForm::InvalidatePage(TkvPDPage* APage) {
  if (APage && APage->GetDict()) FPageFields.erase(APage->GetDict());
}

TkvPDXFADocument* TkvPDAcroForm::GetXFADoc() {
  // The flag, not the pointer, records the attempt, so a form without usable XFA is not searched
  // again and keeps answering nullptr.
  if (FXFARead) return FXFADoc.get();
  FXFARead = true;
  TkvPDDictionary* AF = FCatalog ? FCatalog->GetAcroForm() : nullptr;
  TkvPDArray* X = AF ? AsArray(AF->LookUp("XFA")) : nullptr;
  // Only the array form of /XFA is handled; any other type yields nullptr.
  if (!X) return nullptr;
  // Packets are read up to 64 MiB each.
  constexpr size_t kLimit = 64u << 20;
  std::string Preamble, Template, DataSets;
  const int32_t N = X->GetLength();
  // The array alternates names and streams: with N = 5, indexes 0 and 2 are read as names with 1
  // and 3 as their streams, and the unpaired entry 4 is ignored. If a name repeats, the later
  // packet wins.
  for (int32_t I = 0; I + 1 < N; I += 2) {
    TkvPDBaseObject* Name = X->Get(I);
    if (!Name || !Name->IsString()) continue;
    const std::string P = kvStringBytes(Name);
    if (P == "preamble")
      Preamble = StreamBytes(X->Get(I + 1), kLimit);
    else if (P == "template")
      Template = StreamBytes(X->Get(I + 1), kLimit);
    else if (P == "datasets")
      DataSets = StreamBytes(X->Get(I + 1), kLimit);
  }
  // The preamble's XML declaration (up to its first ">") heads both packets.
  std::string Head;
  if (Preamble.compare(0, 5, "<?xml") == 0) {
    const size_t G = Preamble.find('>');
    if (G != std::string::npos) Head = Preamble.substr(0, G + 1);
  }
  // The declaration is added only to a packet that has text and does not already begin with one,
  // as XML allows it just once and at the very start.
  if (!Template.empty() && Template.compare(0, 5, "<?xml") != 0) Template = Head + Template;
  if (!DataSets.empty() && DataSets.compare(0, 5, "<?xml") != 0) DataSets = Head + DataSets;
  FXFADoc = std::make_unique<TkvPDXFADocument>(FCatalog->GetParentDoc(), FDocument, Template,
                                               DataSets, FCatalog);
  return FXFADoc.get();
}

// Pointers handed out earlier by GetXFADoc become invalid here.
void TkvPDAcroForm::RemoveXFA() {
  if (TkvPDDictionary* AF = FCatalog ? FCatalog->GetAcroForm() : nullptr) {
    if (AF->LookUp("XFA")) {
      AF->Remove("XFA");
      AF->SetIsChanged(true);
    }
  }
  // Nothing is written back into an /XFA entry that is gone.
  FXFADoc.reset();
  // Marks the XFA as already read, so GetXFADoc returns nullptr from now on.
  FXFARead = true;
}

// Uses FFormFields directly, so a form nobody has read yet is not walked merely for saving. XFA
// data is written back only if it was loaded.
void TkvPDAcroForm::Update() {
  // A copy: rebuilding appearances reads fields but never adds any.
  const std::vector<TkvPDFormField*> Fields = FFormFields;
  for (TkvPDFormField* F : Fields)
    if (F->GetChanged()) F->PrepareAP();
  if (FXFADoc) FXFADoc->Update();
}

// ---- the catalog's form operations

TkvPDAcroForm* TkvPDCatalog::GetForm() {
  // Created on first use. If the store is not a TkvPDDocument the form gets a null document, and
  // WriteMissingAppearances then returns 0.
  if (!FForm) FForm = std::make_unique<TkvPDAcroForm>(this, dynamic_cast<TkvPDDocument*>(FStore));
  return FForm.get();
}

TkvPDFormField* TkvPDCatalog::GetAcroFormField(TkvPDBaseObject* AFormFieldObj) {
  return GetForm()->GetAcroFormField(AFormFieldObj);
}

void TkvPDCatalog::RemoveXFA() { GetForm()->RemoveXFA(); }

TkvPDXFADocument* TkvPDCatalog::GetPDXFADoc() { return GetForm()->GetXFADoc(); }

}  // namespace vellumo
