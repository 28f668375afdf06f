#include "convert/readers/docx/kvDOCXNamespaces.h"

#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellumo::kvconv {

namespace {

// Namespace names and the prefix the readers know them by. Strict namespaces map onto
// the prefix of their transitional twin.
const std::unordered_map<std::string, std::string>& KnownNamespaces() {
  static const std::unordered_map<std::string, std::string> M = {
      {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", "w"},
      {"http://purl.oclc.org/ooxml/wordprocessingml/main", "w"},
      {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", "r"},
      {"http://purl.oclc.org/ooxml/officeDocument/relationships", "r"},
      {"http://schemas.openxmlformats.org/drawingml/2006/main", "a"},
      {"http://purl.oclc.org/ooxml/drawingml/main", "a"},
      {"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing", "wp"},
      {"http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing", "wp"},
      {"http://schemas.openxmlformats.org/drawingml/2006/picture", "pic"},
      {"http://purl.oclc.org/ooxml/drawingml/picture", "pic"},
      {"http://schemas.openxmlformats.org/drawingml/2006/chart", "c"},
      {"http://purl.oclc.org/ooxml/drawingml/chart", "c"},
      {"http://schemas.openxmlformats.org/drawingml/2006/diagram", "dgm"},
      {"http://purl.oclc.org/ooxml/drawingml/diagram", "dgm"},
      {"http://schemas.openxmlformats.org/officeDocument/2006/math", "m"},
      {"http://purl.oclc.org/ooxml/officeDocument/math", "m"},
      {"http://schemas.openxmlformats.org/markup-compatibility/2006", "mc"},
      {"http://schemas.microsoft.com/office/word/2010/wordprocessingShape", "wps"},
      {"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup", "wpg"},
      {"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas", "wpc"},
      {"http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas", "lc"},
      {"http://purl.oclc.org/ooxml/drawingml/lockedCanvas", "lc"},
      {"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing", "wp14"},
      {"http://schemas.microsoft.com/office/word/2010/wordml", "w14"},
      {"http://schemas.microsoft.com/office/word/2012/wordml", "w15"},
      {"http://schemas.microsoft.com/office/drawing/2010/main", "a14"},
      {"http://schemas.microsoft.com/office/drawing/2008/diagram", "dsp"},
      {"urn:schemas-microsoft-com:vml", "v"},
      {"urn:schemas-microsoft-com:office:office", "o"},
      {"urn:schemas-microsoft-com:office:word", "w10"},
  };
  return M;
}

// Whether a prefix is the conventional prefix of a namespace the reader knows.
bool KnownPrefix(const std::string& P) {
  for (const auto& [Uri, Prefix] : KnownNamespaces())
    if (Prefix == P) return true;
  return false;
}

// One prefix bound on an element: the prefix as written and the prefix to write instead.
struct TBinding {
  std::string Prefix;  // "" for the default namespace
  std::string Target;
};

class TRenamer {
 public:
  void Declare(kvxml::TXmlNode* E, size_t& APushed) {
    const auto& Known = KnownNamespaces();
    for (int32_t I = 0; I < E->AttributeList.Count(); ++I) {
      const kvxml::TXmlAttribute* A = E->AttributeList.Get(I);
      std::string Prefix;
      if (A->Name == "xmlns")
        Prefix.clear();
      else if (A->Name.compare(0, 6, "xmlns:") == 0 && A->Name.size() > 6)
        Prefix = A->Name.substr(6);
      else
        continue;
      auto It = Known.find(A->Value());
      // An unknown namespace keeps its prefix; an unknown default namespace leaves names
      // without a prefix as they are.
      std::string Target = It != Known.end() ? It->second : Prefix;
      if (It == Known.end() && Prefix.empty()) Target.clear();
      FScope.push_back({Prefix, Target});
      if (Target != Prefix) ++FRenames;
      ++APushed;
    }
  }
  void Pop(size_t ACount) {
    for (; ACount > 0; --ACount) {
      if (FScope.back().Target != FScope.back().Prefix) --FRenames;
      FScope.pop_back();
    }
  }
  bool Active() const { return FRenames > 0; }
  // The prefix to write for a prefix as written; itself when unbound.
  const std::string* Lookup(const std::string& APrefix) const {
    for (size_t I = FScope.size(); I-- > 0;)
      if (FScope[I].Prefix == APrefix) return &FScope[I].Target;
    return nullptr;
  }
  // The name with its prefix rewritten; unchanged when nothing changes.
  void Rename(std::string& AName, bool AElement) const {
    const size_t Colon = AName.find(':');
    std::string Prefix = Colon == std::string::npos ? std::string() : AName.substr(0, Colon);
    // Attributes without a prefix are in no namespace; "xml" is bound by definition.
    if ((!AElement && Prefix.empty()) || Prefix == "xml" || Prefix == "xmlns") return;
    const std::string* T = Lookup(Prefix);
    if (!T || *T == Prefix) return;
    const std::string Local = Colon == std::string::npos ? AName : AName.substr(Colon + 1);
    AName = T->empty() ? Local : *T + ":" + Local;
  }
  std::string RenameList(const std::string& AList) const {
    std::string Out;
    size_t P = 0;
    while (P < AList.size()) {
      while (P < AList.size() && AList[P] == ' ') ++P;
      size_t Q = P;
      while (Q < AList.size() && AList[Q] != ' ') ++Q;
      if (Q > P) {
        const std::string Token = AList.substr(P, Q - P);
        // A prefix bound to a namespace the reader does not know is marked "!"; one bound
        // nowhere cannot be judged and stays as written.
        const std::string* T = Lookup(Token);
        if (!Out.empty()) Out += ' ';
        if (T && !KnownPrefix(*T))
          Out += "!" + Token;
        else
          Out += T && !T->empty() ? *T : Token;
      }
      P = Q;
    }
    return Out;
  }

 private:
  std::vector<TBinding> FScope;
  size_t FRenames = 0;
};

}  // namespace

void NormalizeDocxNames(TXMLDocument& ADoc) {
  kvxml::TXmlNode* Top = ADoc.DocumentElement();
  if (!Top) return;
  TRenamer R;
  struct TFrame {
    kvxml::TXmlNode* Node;
    int32_t Next;   // the next child to visit
    size_t Pushed;  // bindings the element declared
  };
  std::vector<TFrame> Stack;
  auto Enter = [&](kvxml::TXmlNode* E) {
    size_t Pushed = 0;
    R.Declare(E, Pushed);
    if (R.Active()) {
      R.Rename(E->Name, true);
      for (int32_t I = 0; I < E->AttributeList.Count(); ++I) {
        kvxml::TXmlAttribute* A = E->AttributeList.Get(I);
        R.Rename(A->Name, false);
      }
    }
    if (E->Name == "mc:Choice")
      if (kvxml::TXmlAttribute* Req = E->AttributeList.Find("Requires"))
        Req->SetValue(R.RenameList(Req->Value()));
    Stack.push_back({E, 0, Pushed});
  };
  Enter(Top);
  while (!Stack.empty()) {
    TFrame& F = Stack.back();
    if (F.Next < F.Node->ChildNodes.Count()) {
      kvxml::TXmlNode* C = F.Node->ChildNodes.Get(F.Next++);
      if (C->NodeType == kvxml::ntElement) Enter(C);
    } else {
      R.Pop(F.Pushed);
      Stack.pop_back();
    }
  }
}

bool DocxRequiresUnderstood(const std::string& ARequires) {
  size_t P = 0;
  while (P < ARequires.size()) {
    while (P < ARequires.size() && ARequires[P] == ' ') ++P;
    size_t Q = P;
    while (Q < ARequires.size() && ARequires[Q] != ' ') ++Q;
    if (Q > P) {
      const std::string Token = ARequires.substr(P, Q - P);
      // A prefix bound to an unknown namespace was marked "!"; the others name namespaces
      // the reader knows, or are bound nowhere and cannot be judged.
      if (Token[0] == '!') return false;
    }
    P = Q;
  }
  return true;
}

std::string TransitionalRelationshipType(const std::string& AType) {
  static const std::string Strict = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
  if (AType.compare(0, Strict.size(), Strict) != 0) return AType;
  return "http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
         AType.substr(Strict.size());
}

}  // namespace vellumo::kvconv
