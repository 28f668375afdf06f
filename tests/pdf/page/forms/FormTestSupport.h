// Shared by the form-field tests: qpdf's view of a file's form fields, the
// save and check helpers, and reading entries of our own objects.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDFieldText.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "pdf/text/PDFieldFontServices.h"
#include "platform/rtl/CodePages.h"
#include "support/JsonReader.h"
#include "support/TestSupport.h"

namespace vellumo::formtest {

namespace ts = testsupport;

// The corpus beside the project; VELLUMO_CORPUS_DIR in the environment names
// another place (a work tree whose parent does not hold it).
inline std::string CorpusDir() {
  const char* Env = std::getenv("VELLUMO_CORPUS_DIR");
  return std::string(Env && *Env ? Env : VELLUMO_CORPUS_DIR) + "/qpdf";
}

// One widget as qpdf --json --json-key=acroform lists it.
struct TQField {
  std::string FullName;
  std::string Type;   // "/Tx", "/Btn", "/Ch", "/Sig"
  std::string Value;  // qpdf's form: "u:text" for strings, "/Name" for names
  int64_t FieldFlags = 0;
  int64_t AnnotFlags = 0;
  std::string AppearanceState;
  std::string Object;  // the widget, "12 0 R"
  std::string FieldObject;  // the field it belongs to
  int Page = 0;
};

inline std::vector<TQField> QpdfFields(const std::string& File, bool* Ok = nullptr,
                                       const std::string& Extra = "") {
  std::vector<TQField> R;
  int Status = -1;
  const std::string Out = ts::Capture(ts::Tool("qpdf") + Extra +
                                          " --json --json-key=acroform " + ts::Quote(File) +
                                          " 2>/dev/null",
                                      &Status);
  if (Ok) *Ok = Status == 0 || Status == 3;
  if (Status != 0 && Status != 3) return R;
  ts::TJson J;
  try {
    J = ts::TJsonReader::Parse(Out);
  } catch (...) {
    if (Ok) *Ok = false;
    return R;
  }
  const ts::TJson* A = J.Get("acroform");
  const ts::TJson* F = A ? A->Get("fields") : nullptr;
  if (!F) return R;
  for (const ts::TJson& E : F->Items) {
    TQField Q;
    auto Str = [&](const char* K) {
      const ts::TJson* V = E.Get(K);
      return V && V->Kind == ts::TJson::String ? V->Str : std::string();
    };
    Q.FullName = Str("fullname");
    Q.Type = Str("fieldtype");
    Q.Value = Str("value");
    // A multiple selection: the values joined by "|".
    if (const ts::TJson* V = E.Get("value"); V && V->Kind == ts::TJson::Array)
      for (size_t K = 0; K < V->Items.size(); ++K) Q.Value += (K ? "|" : "") + V->Items[K].Str;
    Q.Object = Str("object");
    Q.FieldObject = Q.Object;
    if (const ts::TJson* V = E.Get("fieldflags")) Q.FieldFlags = static_cast<int64_t>(V->Num);
    if (const ts::TJson* V = E.Get("pageposfrom1")) Q.Page = static_cast<int>(V->Num);
    if (const ts::TJson* An = E.Get("annotation")) {
      if (const ts::TJson* V = An->Get("annotationflags")) Q.AnnotFlags = static_cast<int64_t>(V->Num);
      if (const ts::TJson* V = An->Get("appearancestate"); V && V->Kind == ts::TJson::String)
        Q.AppearanceState = V->Str;
      if (const ts::TJson* V = An->Get("object"); V && V->Kind == ts::TJson::String) Q.Object = V->Str;
    }
    R.push_back(Q);
  }
  return R;
}

// qpdf's JSON view of one object's dictionary ("12 0 R").
inline ts::TJson QpdfObject(const std::string& File, const std::string& Ref) {
  const std::string Out =
      ts::Shell(ts::Tool("qpdf") + " --json --json-key=qpdf --json-object=" +
                ts::Quote(Ref.substr(0, Ref.find(' '))) + " " + ts::Quote(File) + " 2>/dev/null");
  try {
    ts::TJson J = ts::TJsonReader::Parse(Out);
    const ts::TJson* Q = J.Get("qpdf");
    if (!Q || Q->Items.size() < 2) return {};
    const ts::TJson* O = Q->Items[1].Get("obj:" + Ref);
    const ts::TJson* V = O ? O->Get("value") : nullptr;
    return V ? *V : ts::TJson{};
  } catch (...) {
    return {};
  }
}

// The text qpdf gives a field value of ours: "u:" and UTF-8 for text, the
// name with its slash for names.
inline std::string QpdfValueOf(TkvPDFormField& F) {
  const std::u16string V = F.GetValue();
  const TkvFormFieldType T = F.GetFormFieldType();
  if (T == ftCheckBox || T == ftRadio) return "/" + WideToUtf8(V);
  return "u:" + WideToUtf8(V);
}

inline void SaveFull(TkvPDDocument& Doc, const std::string& File) {
  TkvPDSaveFlags F;
  F.Full = true;
  Doc.SaveDocument(File, F);
}

// qpdf --check passes without warnings.
inline void ExpectQpdfClean(const std::string& File) {
  int Status = -1;
  const std::string Out = ts::Capture(ts::Tool("qpdf") + " --check " + ts::Quote(File) + " 2>&1", &Status);
  EXPECT_EQ(Status, 0) << File << "\n" << Out;
}

inline TkvPDDictionary* Dict(TkvPDBaseObject* O) {
  return O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}
inline TkvPDArray* Arr(TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<TkvPDArray*>(O) : nullptr;
}
inline std::string NameOf(TkvPDBaseObject* O) {
  return O && O->IsName() ? static_cast<TkvPDName*>(O)->GetValue() : std::string("<none>");
}
inline int64_t IntOf(TkvPDBaseObject* O) {
  return O && O->IsInteger() ? static_cast<TkvPDInteger*>(O)->GetValue() : -999;
}

inline TkvPDColorValue Rgb(double R, double G, double B) {
  TkvPDColorValue C;
  C.ColorSpace = DeviceRGB;
  C.Value[0] = R, C.Value[1] = G, C.Value[2] = B;
  return C;
}

// What a field of the table should look like once written.
struct TExpect {
  std::string Name;
  std::string Type;
  std::string Value;
  int64_t Ff;
  TkvPDRect Box;  // top-down, in the coordinates of the page as shown
};

inline void Style(TkvPDFormField& F, double L, double T, double R, double B) {
  F.GetRect()->SetValues(L, T, R, B);
  F.SetBackGroundColor(Rgb(0.8, 0.9, 1));
  F.SetBorderColor(Rgb(0, 0, 0.5));
  F.GetFont()->SetSize(12);
}

// Adds the eight kinds to page PageNo; returns what each should read as.
inline std::vector<TExpect> AddAllKinds(TkvPDDocument& Doc, int PageNo) {
  const std::string S = "_" + std::to_string(PageNo);
  std::vector<TExpect> E;
  {
    TkvPDFormTextField F;
    F.SetFieldName("name" + S);
    F.SetValue(u"Ann (x)\\y");
    Style(F, 40, 40, 240, 62);
    Doc.AddFormField(&F, PageNo);
    E.push_back({"name" + S, "/Tx", "u:Ann (x)\\y", 0, TkvPDRect(40, 40, 240, 62)});
  }
  {
    TkvPDFormTextField F;
    F.SetFieldName("notes" + S);
    F.SetIsMultiLine(true);
    F.SetValue(u"line one\rline two");
    Style(F, 40, 70, 240, 130);
    Doc.AddFormField(&F, PageNo);
    E.push_back({"notes" + S, "/Tx", "u:line one\rline two", kvFfMultiLine, TkvPDRect(40, 70, 240, 130)});
  }
  {
    TkvPDFormTextField F;
    F.SetFieldName("code" + S);
    F.SetIsComb(true);
    F.SetMaxLength(6);
    F.SetValue(u"AB12");
    Style(F, 40, 140, 160, 162);
    Doc.AddFormField(&F, PageNo);
    E.push_back({"code" + S, "/Tx", "u:AB12", kvFfComb, TkvPDRect(40, 140, 160, 162)});
  }
  {
    TkvPDFormCheckBox F;
    F.SetFieldName("agree" + S);
    F.SetIsChecked(true);
    Style(F, 40, 170, 58, 188);
    Doc.AddFormField(&F, PageNo);
    E.push_back({"agree" + S, "/Btn", "/Yes", 0, TkvPDRect(40, 170, 58, 188)});
  }
  {
    TkvPDFormRadioButton F;
    F.SetFieldName("pick" + S);
    F.SetAtleastOneSelectedItem(true);
    F.GetFont()->SetSize(12);
    for (int I = 0; I < 3; ++I) {
      auto It = std::make_unique<TkvPDRadioItem>();
      It->SetValue(std::u16string(1, char16_t(u'A' + I)));
      It->GetRect()->SetValues(40 + 30 * I, 196, 58 + 30 * I, 214);
      It->SetBackGroundColor(Rgb(0.8, 0.9, 1));
      It->SetBorderColor(Rgb(0, 0, 0.5));
      F.AddRadioItem(std::move(It));
    }
    F.SetSelectedItemIndex(1);
    F.SetValue(u"B");
    Doc.AddFormField(&F, PageNo);
    for (int I = 0; I < 3; ++I)
      E.push_back({"pick" + S, "/Btn", "/B", kvFfRadio | kvFfNoToggleToOff,
                   TkvPDRect(40 + 30 * I, 196, 58 + 30 * I, 214)});
  }
  {
    TkvPDFormListBox F;
    F.SetFieldName("colors" + S);
    F.SetIsMultiSelect(true);
    for (const char16_t* O : {u"Red", u"Green", u"Blue"}) F.AddItem(O);
    F.SetValue(u"Red\rBlue");
    Style(F, 40, 222, 160, 270);
    Doc.AddFormField(&F, PageNo);
    E.push_back({"colors" + S, "/Ch", "u:Red|u:Blue", kvFfMultiSelect, TkvPDRect(40, 222, 160, 270)});
  }
  {
    TkvPDFormComboBox F;
    F.SetFieldName("size" + S);
    for (const char16_t* O : {u"S", u"M", u"L"}) F.AddItem(O);
    F.SetSelectedItemIndex(2);
    Style(F, 40, 280, 140, 300);
    Doc.AddFormField(&F, PageNo);
    E.push_back({"size" + S, "/Ch", "u:L", kvFfCombo, TkvPDRect(40, 280, 140, 300)});
  }
  {
    TkvPDFormPushButton F;
    F.SetFieldName("go" + S);
    F.SetNormalCaption("Go");
    Style(F, 40, 310, 120, 334);
    Doc.AddFormField(&F, PageNo);
    E.push_back({"go" + S, "/Btn", "", kvFfPushButton, TkvPDRect(40, 310, 120, 334)});
  }
  return E;
}

// A document of two pages, the second turned by 90 degrees, with every kind
// on each; viewers are told to use the appearances written.
inline std::vector<TExpect> MakeFormFile(const std::string& File) {
  kvRegisterFieldFonts();
  TkvPDDocument Doc;
  Doc.NewDocument(0, 0, 612, 792);
  Doc.CreatePage(1, 0, 0, 612, 792);
  Doc.GetPage(2)->SetRotate(90);
  std::vector<TExpect> E = AddAllKinds(Doc, 1);
  std::vector<TExpect> E2 = AddAllKinds(Doc, 2);
  E.insert(E.end(), E2.begin(), E2.end());
  Doc.GetCatalog()->GetAcroForm()->SetKeyValue("NeedAppearances",
                                               std::make_unique<TkvPDBoolean>(false));
  SaveFull(Doc, File);
  return E;
}

inline bool IsAscii(const std::string& S) {
  for (unsigned char C : S)
    if (C >= 0x80) return false;
  return true;
}

// Checks File against qpdf, fills it, saves it to Out and checks again.
inline void CheckAndFill(const std::string& File, const std::string& Out, bool ExpectClean) {
  bool Ok = false;
  const std::vector<TQField> Before = QpdfFields(File, &Ok);
  if (!Ok || Before.empty()) return;
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  std::map<std::string, std::u16string> Filled;  // field object -> new value
  int Serial = 0;
  for (const TQField& Q : Before) {
    SCOPED_TRACE(Q.FullName + " " + Q.Object);
    // A widget that belongs to no field of the form (qpdf gives no type).
    if (Q.Type.empty()) continue;
    const uint32_t Num = static_cast<uint32_t>(std::stoul(Q.Object));
    TkvPDFormField* F = Doc.GetFormFieldByRef(Doc.GetBaseDoc()->GetObject(Num));
    ASSERT_NE(F, nullptr);
    const std::string Ours = WideToUtf8(AnsiToWide(F->GetFullQualifiedName()));
    if (IsAscii(Q.FullName)) {
      EXPECT_EQ(Ours, Q.FullName);
    }
    // A multiple selection is an array in qpdf's view; the rest compare as text.
    if (Q.Value.find('|') == std::string::npos &&
        (Q.Type == "/Tx" || Q.Type == "/Ch" || Q.Type == "/Btn")) {
      EXPECT_EQ(Q.Value.empty() ? F->GetValue().empty() : QpdfValueOf(*F) == Q.Value, true)
          << "ours " << QpdfValueOf(*F) << ", qpdf " << Q.Value;
    }
  }
  // Then the filling (a widget may be listed twice: pages share it).
  for (const TQField& Q : Before) {
    if (Q.Type.empty() || Filled.count(Q.FieldObject) || (Q.FieldFlags & kvFfReadOnly)) continue;
    const uint32_t Num = static_cast<uint32_t>(std::stoul(Q.Object));
    TkvPDFormField* F = Doc.GetFormFieldByRef(Doc.GetBaseDoc()->GetObject(Num));
    ASSERT_NE(F, nullptr);
    if (Q.Type == "/Tx" && !(Q.FieldFlags & kvFfFileSelect)) {
      const std::u16string V = u"Filled " + Utf8ToWide(std::to_string(++Serial));
      F->SetValue(V);
      Filled[Q.FieldObject] = V;
    } else if (Q.Type == "/Btn" && !(Q.FieldFlags & (kvFfRadio | kvFfPushButton))) {
      F->SetValue(u"Off");
      Filled[Q.FieldObject] = u"Off";
    }
  }
  SaveFull(Doc, Out);
  if (ExpectClean) ExpectQpdfClean(Out);
  const std::vector<TQField> After = QpdfFields(Out, &Ok);
  ASSERT_TRUE(Ok);
  ASSERT_EQ(After.size(), Before.size());
  for (size_t I = 0; I < After.size(); ++I) {
    SCOPED_TRACE(After[I].FullName);
    EXPECT_EQ(After[I].FullName, Before[I].FullName);
    auto It = Filled.find(Before[I].FieldObject);
    if (It == Filled.end()) {
      EXPECT_EQ(After[I].Value, Before[I].Value);
    } else if (Before[I].Type == "/Btn") {
      EXPECT_EQ(After[I].Value, "/Off");
      EXPECT_EQ(After[I].AppearanceState, "/Off");
    } else {
      EXPECT_EQ(After[I].Value, "u:" + WideToUtf8(It->second));
    }
  }
}

}  // namespace vellumo::formtest
