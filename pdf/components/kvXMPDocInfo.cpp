#include "pdf/components/kvXMPDocInfo.h"

#include <cstddef>
#include <unordered_set>
#include <vector>

namespace vellumo {

namespace {

const char* const kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char* const kDcNamespace = "http://purl.org/dc/elements/1.1/";
const char* const kPdfNamespace = "http://ns.adobe.com/pdf/1.3/";
const char* const kPdfaIdNamespace = "http://www.aiim.org/pdfa/ns/id/";

enum TXMPKind { xkAlt, xkSeq, xkText };

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// The prefixes the packet binds to the namespace, in the order of their declarations.
std::vector<std::string> PrefixesOf(const std::string& S, const std::string& Namespace) {
  std::vector<std::string> R;
  std::unordered_set<std::string> Seen;
  for (size_t At = S.find("xmlns:"); At != std::string::npos; At = S.find("xmlns:", At + 6)) {
    size_t P = At + 6;
    const size_t NameFrom = P;
    while (P < S.size() && S[P] != '=' && !IsSpace(S[P]) && S[P] != '>') ++P;
    const std::string Name = S.substr(NameFrom, P - NameFrom);
    while (P < S.size() && IsSpace(S[P])) ++P;
    if (P >= S.size() || S[P] != '=') continue;
    ++P;
    while (P < S.size() && IsSpace(S[P])) ++P;
    if (P >= S.size() || (S[P] != '"' && S[P] != '\'')) continue;
    const size_t End = S.find(S[P], P + 1);
    if (End == std::string::npos) break;
    if (!Name.empty() && S.compare(P + 1, End - P - 1, Namespace) == 0 && Seen.insert(Name).second)
      R.push_back(Name);
  }
  return R;
}

// The prefix the packet binds first to the namespace; empty when it binds none.
std::string PrefixOf(const std::string& S, const std::string& Namespace) {
  const std::vector<std::string> All = PrefixesOf(S, Namespace);
  return All.empty() ? std::string() : All.front();
}

std::string PropertyElement(const std::string& Name, const std::string& Rdf, TXMPKind Kind,
                            const std::string& Value) {
  const std::string V = kvXmlEscaped(Value);
  std::string Inner;
  if (Kind == xkAlt)
    Inner = "<" + Rdf + ":Alt><" + Rdf + ":li xml:lang=\"x-default\">" + V + "</" + Rdf + ":li></" +
            Rdf + ":Alt>";
  else if (Kind == xkSeq)
    Inner = "<" + Rdf + ":Seq><" + Rdf + ":li>" + V + "</" + Rdf + ":li></" + Rdf + ":Seq>";
  else
    Inner = V;
  return "<" + Name + ">" + Inner + "</" + Name + ">";
}

// The end (one past) of the element named Name whose start tag's name ends at After: its
// start tag, and its end tag unless the start tag closes it; npos where the packet ends first.
size_t ElementEnd(const std::string& S, size_t After, const std::string& Name) {
  const size_t TagEnd = S.find('>', After);
  if (TagEnd == std::string::npos) return std::string::npos;
  if (S[TagEnd - 1] == '/') return TagEnd + 1;
  const std::string Close = "</" + Name + ">";
  const size_t C = S.find(Close, TagEnd);
  return C == std::string::npos ? std::string::npos : C + Close.size();
}

// For an attribute whose name ends at After: the position of its closing quote, or npos
// where no value follows (Broken: the value is never closed).
size_t AttributeValueEnd(const std::string& S, size_t After, bool& Broken) {
  Broken = false;
  size_t P = After;
  while (P < S.size() && IsSpace(S[P])) ++P;
  if (P >= S.size() || S[P] != '=') return std::string::npos;
  ++P;
  while (P < S.size() && IsSpace(S[P])) ++P;
  if (P >= S.size() || (S[P] != '"' && S[P] != '\'')) return std::string::npos;
  const size_t End = S.find(S[P], P + 1);
  Broken = End == std::string::npos;
  return End;
}

// Ends an edit of S made as R up to Done: S takes R and the rest of S where Count edits were
// made; the count.
int Rebuilt(std::string& S, std::string& R, size_t Done, int Count) {
  if (Count == 0) return 0;
  R.append(S, Done, std::string::npos);
  S = std::move(R);
  return Count;
}

// Replaces every element and attribute of the property Name in S (an empty Value removes
// them); the number replaced.
int ReplaceProperty(std::string& S, const std::string& Name, const std::string& Rdf, TXMPKind Kind,
                    const std::string& Value) {
  int Count = 0;
  std::string R;
  R.reserve(S.size() + Value.size() + 64);
  size_t Done = 0;
  for (size_t At = S.find(Name); At != std::string::npos; At = S.find(Name, At + 1)) {
    if (At < Done) continue;
    const size_t After = At + Name.size();
    if (After >= S.size()) break;
    const char Next = S[After];
    if (At > 0 && S[At - 1] == '<' && (IsSpace(Next) || Next == '>' || Next == '/')) {
      const size_t End = ElementEnd(S, After, Name);
      if (End == std::string::npos) break;
      R.append(S, Done, At - 1 - Done);
      if (!Value.empty()) R += PropertyElement(Name, Rdf, Kind, Value);
      Done = End;
      At = End - 1;
      ++Count;
    } else if (At > 0 && IsSpace(S[At - 1])) {
      // An attribute of a description: a simple text given as Name="value".
      bool Broken;
      const size_t End = AttributeValueEnd(S, After, Broken);
      if (Broken) break;
      if (End == std::string::npos) continue;
      if (Value.empty()) {
        // The attribute goes with the blank before it.
        R.append(S, Done, At - 1 - Done);
      } else {
        R.append(S, Done, At - Done);
        R += Name + "=\"" + kvXmlEscaped(Value) + "\"";
      }
      Done = End + 1;
      At = End;
      ++Count;
    }
  }
  return Rebuilt(S, R, Done, Count);
}

// Removes every element and attribute named Prefix:Local for any of the prefixes; the
// number removed. One pass over the packet whatever the number of prefixes.
int RemoveQualified(std::string& S, const std::unordered_set<std::string>& Prefixes,
                    const std::string& Local) {
  const std::string Tail = ":" + Local;
  int Count = 0;
  std::string R;
  R.reserve(S.size());
  size_t Done = 0;
  for (size_t At = S.find(Tail); At != std::string::npos; At = S.find(Tail, At + 1)) {
    if (At < Done) continue;
    // The prefix: the name characters before the colon.
    size_t B = At;
    while (B > Done && !IsSpace(S[B - 1]) && S[B - 1] != '<' && S[B - 1] != ':' &&
           S[B - 1] != '>' && S[B - 1] != '"' && S[B - 1] != '\'' && S[B - 1] != '/')
      --B;
    // The character before the name (the "<" of an element, the blank before an attribute)
    // must lie past what was already removed.
    if (B == At || B <= Done || !Prefixes.count(S.substr(B, At - B))) continue;
    const std::string Name = S.substr(B, At + Tail.size() - B);
    const size_t After = At + Tail.size();
    if (After >= S.size()) break;
    const char Next = S[After];
    if (S[B - 1] == '<' && (IsSpace(Next) || Next == '>' || Next == '/')) {
      const size_t End = ElementEnd(S, After, Name);
      if (End == std::string::npos) break;
      R.append(S, Done, B - 1 - Done);
      Done = End;
      At = End - 1;
      ++Count;
    } else if (IsSpace(S[B - 1])) {
      bool Broken;
      const size_t End = AttributeValueEnd(S, After, Broken);
      if (Broken) break;
      if (End == std::string::npos) continue;
      // The attribute goes with the blank before it.
      R.append(S, Done, B - 1 - Done);
      Done = End + 1;
      At = End;
      ++Count;
    }
  }
  return Rebuilt(S, R, Done, Count);
}

// The byte count of an old-style packet header (bytes='n'), made to count the packet as it
// now is, its own digits included.
void UpdateByteCount(std::string& S) {
  const size_t Bytes = S.find("bytes='");
  if (Bytes == std::string::npos) return;
  const size_t From = Bytes + 7;
  const size_t To = S.find('\'', From);
  if (To == std::string::npos) return;
  const size_t Rest = S.size() - (To - From);
  std::string Digits = std::to_string(Rest + 1);
  while (std::to_string(Rest + Digits.size()) != Digits)
    Digits = std::to_string(Rest + Digits.size());
  S.replace(From, To - From, Digits);
}

}  // namespace

std::string kvXmlEscaped(const std::string& V) {
  std::string R;
  R.reserve(V.size());
  for (char C : V) {
    switch (C) {
      case '&':
        R += "&amp;";
        break;
      case '<':
        R += "&lt;";
        break;
      case '>':
        R += "&gt;";
        break;
      case '"':
        R += "&quot;";
        break;
      case '\'':
        R += "&apos;";
        break;
      default:
        R += C;
    }
  }
  return R;
}

std::string kvXMPWithDocInfo(const std::string& Packet, const TkvXMPDocInfo& Info) {
  std::string S = Packet;
  std::string Rdf = PrefixOf(S, kRdfNamespace);
  if (Rdf.empty()) return Packet;
  struct TField {
    const std::optional<std::string>* Value;
    const char* Namespace;
    const char* Prefix;
    const char* Local;
    TXMPKind Kind;
  };
  const TField Fields[] = {
      {&Info.Title, kDcNamespace, "dc", "title", xkAlt},
      {&Info.Author, kDcNamespace, "dc", "creator", xkSeq},
      {&Info.Subject, kDcNamespace, "dc", "description", xkAlt},
      {&Info.Keywords, kPdfNamespace, "pdf", "Keywords", xkText},
  };
  bool Changed = false;
  for (const TField& F : Fields) {
    if (!F.Value->has_value()) continue;
    const std::string& V = **F.Value;
    const std::string Bound = PrefixOf(S, F.Namespace);
    if (!Bound.empty() && ReplaceProperty(S, Bound + ":" + F.Local, Rdf, F.Kind, V) > 0) {
      Changed = true;
      continue;
    }
    if (V.empty()) continue;
    // Missing: a description of its own, declaring the namespace, closes the RDF.
    const size_t End = S.rfind("</" + Rdf + ":RDF>");
    if (End == std::string::npos) continue;
    const std::string Name = std::string(F.Prefix) + ":" + F.Local;
    S.insert(End, "<" + Rdf + ":Description " + Rdf + ":about=\"\" xmlns:" + F.Prefix + "=\"" +
                      F.Namespace + "\">" + PropertyElement(Name, Rdf, F.Kind, V) + "</" + Rdf +
                      ":Description>\n");
    Changed = true;
  }
  if (!Changed) return Packet;
  UpdateByteCount(S);
  return S;
}

std::string kvXMPWithoutPDFAIdentification(const std::string& Packet) {
  const std::vector<std::string> Bound = PrefixesOf(Packet, kPdfaIdNamespace);
  if (Bound.empty()) return Packet;
  const std::unordered_set<std::string> Prefixes(Bound.begin(), Bound.end());
  std::string S = Packet;
  bool Changed = false;
  for (const char* Local : {"part", "conformance", "amd", "rev"})
    Changed |= RemoveQualified(S, Prefixes, Local) > 0;
  if (!Changed) return Packet;
  UpdateByteCount(S);
  return S;
}

}  // namespace vellumo
