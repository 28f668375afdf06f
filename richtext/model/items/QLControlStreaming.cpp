#include "richtext/model/items/QLControlStreaming.h"

#include <map>
#include <mutex>

#include "platform/rtl/CodePages.h"
#include "richtext/model/styles/QLFormStream.h"

namespace vellumo::rtf {

namespace {

constexpr int kMaxChildDepth = 32;
const char kSignature[4] = {'T', 'P', 'F', '0'};

// The class names of the kinds, in kind order.
const char* const kKindClassNames[] = {"TButton", "TEdit",       "TMemo",   "TPanel",
                                       "TLabel",  "TWinControl", "TControl"};

struct TRegistry {
  std::mutex Lock;
  std::map<std::string, TQLControlFactory> Factories;
  TRegistry() {
    for (int k = qlckButton; k <= qlckWindowed; ++k) {
      const auto kind = static_cast<TQLControlKind>(k);
      Factories[kKindClassNames[k]] = [kind] { return std::make_unique<TQLWindowControl>(kind); };
    }
  }
};

TRegistry& Registry() {
  static TRegistry r;
  return r;
}

const char* const kAlignments[] = {"taLeftJustify", "taRightJustify", "taCenter"};

std::vector<std::string> FontStyleMembers(TFontStyles Style) {
  std::vector<std::string> m;
  if (Style & fsBold) m.push_back("fsBold");
  if (Style & fsItalic) m.push_back("fsItalic");
  if (Style & fsUnderline) m.push_back("fsUnderline");
  if (Style & fsStrikeOut) m.push_back("fsStrikeOut");
  return m;
}

// Controls whose text is a caption rather than an edited text.
bool HasCaption(const TQLWindowControl& C) {
  return C.Kind == qlckButton || C.Kind == qlckPanel || C.Kind == qlckGraphic;
}

void WriteProperties(TQLFormWriter& W, const TQLWindowControl& C) {
  const TQLWindowControl defaults(C.Kind);
  W.WriteInteger("Left", C.Left);
  W.WriteInteger("Top", C.Top);
  W.WriteInteger("Width", C.Width);
  W.WriteInteger("Height", C.Height);
  if (!C.Visible) W.WriteBoolean("Visible", false);
  if (!C.Enabled) W.WriteBoolean("Enabled", false);
  if (C.TabStop != defaults.TabStop) W.WriteBoolean("TabStop", C.TabStop);
  if (C.Color != defaults.Color) W.WriteInteger("Color", static_cast<int64_t>(C.Color));
  W.WriteInteger("Font.Charset", C.Font.GetCharset());
  W.WriteInteger("Font.Color", static_cast<int64_t>(C.Font.GetColor()));
  W.WriteInteger("Font.Height", C.Font.GetHeight());
  W.WriteString("Font.Name", C.Font.GetName());
  W.WriteSet("Font.Style", FontStyleMembers(C.Font.GetStyle()));
  if (!C.Text.empty()) W.WriteWideString(HasCaption(C) ? "Caption" : "Text", C.Text);
  if (!C.BorderSingle) W.WriteIdent("BorderStyle", "bsNone");
  if (!C.Ctl3D) W.WriteBoolean("Ctl3D", false);
  if (C.Alignment != qlcalLeft) W.WriteIdent("Alignment", kAlignments[C.Alignment]);
}

void WriteComponent(TQLFormWriter& W, const TQLWindowControl& C) {
  W.WriteShortString(C.ClassName());
  W.WriteShortString(C.Name);
  WriteProperties(W, C);
  W.WriteListEnd();
  for (const auto& child : C.Children) WriteComponent(W, *child);
  W.WriteListEnd();
}

int64_t IntValue(const TQLFormValue& V) {
  if (!V.IsInteger()) throw EReadError("A number was expected");
  return V.Int;
}

bool BoolValue(const TQLFormValue& V) {
  if (!V.IsBoolean()) throw EReadError("A boolean was expected");
  return V.Type == qlvaTrue;
}

std::u16string TextValue(const TQLFormValue& V) {
  if (V.Type == qlvaUTF8String) return Utf8ToWide(V.Text);
  if (!V.IsString()) throw EReadError("A text was expected");
  return std::u16string(V.Text.begin(), V.Text.end());
}

// Applies one property; false for a name (or identifier) the control does not know.
bool ReadProperty(TQLWindowControl& C, const std::string& Name, const TQLFormValue& V) {
  auto int32 = [&] { return static_cast<int32_t>(IntValue(V)); };
  if (Name == "Left") C.Left = int32();
  else if (Name == "Top") C.Top = int32();
  else if (Name == "Width") C.Width = int32();
  else if (Name == "Height") C.Height = int32();
  else if (Name == "Visible") C.Visible = BoolValue(V);
  else if (Name == "Enabled") C.Enabled = BoolValue(V);
  else if (Name == "TabStop") C.TabStop = BoolValue(V);
  else if (Name == "Color") C.Color = static_cast<TColor>(int32());
  else if (Name == "Font.Charset") C.Font.SetCharset(static_cast<uint8_t>(int32()));
  else if (Name == "Font.Color") C.Font.SetColor(static_cast<TColor>(int32()));
  else if (Name == "Font.Height") C.Font.SetHeight(int32());
  else if (Name == "Font.Name") {
    const std::u16string n = TextValue(V);
    C.Font.SetName(WideToUtf8(n));
  } else if (Name == "Font.Style") {
    if (V.Type != qlvaSet) throw EReadError("A set was expected");
    TFontStyles s = 0;
    for (const std::string& m : V.Members) {
      if (m == "fsBold") s |= fsBold;
      else if (m == "fsItalic") s |= fsItalic;
      else if (m == "fsUnderline") s |= fsUnderline;
      else if (m == "fsStrikeOut") s |= fsStrikeOut;
      else return false;
    }
    C.Font.SetStyle(s);
  } else if (Name == "Caption" || Name == "Text") {
    C.Text = TextValue(V);
  } else if (Name == "BorderStyle") {
    if (V.Type != qlvaIdent || (V.Text != "bsNone" && V.Text != "bsSingle")) return false;
    C.BorderSingle = V.Text == "bsSingle";
  } else if (Name == "Ctl3D") {
    C.Ctl3D = BoolValue(V);
  } else if (Name == "Alignment") {
    if (V.Type != qlvaIdent) return false;
    int a = 0;
    while (a < 3 && V.Text != kAlignments[a]) ++a;
    if (a == 3) return false;
    C.Alignment = static_cast<TQLControlAlignment>(a);
  } else {
    return false;
  }
  return true;
}

std::unique_ptr<TQLWindowControl> ReadComponent(TQLFormReader& R,
                                                const TQLControlReadOptions& Options, int Depth) {
  if (Depth > kMaxChildDepth) return nullptr;
  const std::string className = R.ReadShortString();
  std::unique_ptr<TQLWindowControl> c = QLCreateControlByClassName(className);
  if (!c) return nullptr;
  c->Name = R.ReadShortString();
  for (std::string name = R.ReadName(); !name.empty(); name = R.ReadName()) {
    const TQLFormValue v = R.ReadValue();
    if (ReadProperty(*c, name, v)) continue;
    if (!Options.IgnoreUnknownProperties) return nullptr;
    if (Options.OnUnknownProperty) Options.OnUnknownProperty(name);
  }
  while (!R.NextIsListEnd()) {
    std::unique_ptr<TQLWindowControl> child = ReadComponent(R, Options, Depth + 1);
    if (!child) return nullptr;
    child->Parent = c.get();
    c->Children.push_back(std::move(child));
  }
  R.ReadListEnd();
  return c;
}

}  // namespace

std::string TQLWindowControl::ClassName() const {
  return kKindClassNames[Kind <= qlckOther ? Kind : qlckOther];
}

void QLRegisterControlClass(const std::string& ClassName, TQLControlFactory Factory) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Factories[ClassName] = std::move(Factory);
}

std::unique_ptr<TQLWindowControl> QLCreateControlByClassName(const std::string& ClassName) {
  TQLControlFactory factory;
  {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Factories.find(ClassName);
    if (it == r.Factories.end()) return nullptr;
    factory = it->second;
  }
  return factory ? factory() : nullptr;
}

void QLWriteControlToStream(TStream& Stream, const TQLWindowControl& Control) {
  Stream.WriteBuffer(kSignature, 4);
  TQLFormWriter w(Stream);
  WriteComponent(w, Control);
}

std::unique_ptr<TQLWindowControl> QLReadControlFromStream(TStream& Stream,
                                                          const TQLControlReadOptions& Options) {
  try {
    char sig[4];
    if (Stream.Read(sig, 4) != 4 || std::string(sig, 4) != std::string(kSignature, 4))
      return nullptr;
    TQLFormReader r(Stream);
    return ReadComponent(r, Options, 0);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace vellumo::rtf
