#include "pdf/components/kvXMPDocInfo.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

// ---------------------------------------------------------------- PDF/A identification

// The properties of the identification namespace that make the claim.
bool IsIdentificationProperty(std::string_view Local) {
  return Local == "part" || Local == "conformance" || Local == "amd" || Local == "rev";
}

// The packet's characters as the scanner reads them. Markup is ASCII in every encoding an
// XMP packet may use, so the scanner works on bytes: a UTF-8 packet is read as it is, a
// UTF-16 or UTF-32 one is read as UTF-8 (a lone surrogate as the three bytes of its code
// unit, a UTF-32 value past the last character as U+FFFD, which only text can hold). Unit
// is the width of one code unit in the packet; for UTF-16 and UTF-32, Origin[i] is the
// packet offset of the code unit that text byte i came from (Origin has one more entry,
// the end of the last whole unit), so that every edit is made on the packet's own bytes
// and the packet keeps its encoding, its byte-order mark and every byte the edit does not
// touch.
struct TPacketText {
  int Unit = 1;
  bool BigEndian = false;
  std::string Text;  // UTF-16 and UTF-32 only; a UTF-8 packet is its own text
  std::vector<size_t> Origin;
  size_t OriginOf(size_t I) const { return Unit == 1 ? I : Origin[I]; }
};

void AppendUtf8(std::string& R, uint32_t C) {
  if (C < 0x80) {
    R += static_cast<char>(C);
  } else if (C < 0x800) {
    R += static_cast<char>(0xC0 | (C >> 6));
    R += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    R += static_cast<char>(0xE0 | (C >> 12));
    R += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    R += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    R += static_cast<char>(0xF0 | (C >> 18));
    R += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    R += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    R += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// The encoding from the byte-order mark, else from where the zero bytes of the first
// character stand (a packet starts with "<" or a blank, both ASCII); UTF-8 otherwise. The
// four-byte marks are looked for first: FF FE 00 00 is UTF-32's, never UTF-16's before a
// character U+0000, which no XML text holds.
TPacketText PacketText(const std::string& P) {
  TPacketText T;
  if (P.size() < 2) return T;
  auto Byte = [&P](size_t I) { return I < P.size() ? static_cast<uint8_t>(P[I]) : 0x100u; };
  const unsigned B0 = Byte(0), B1 = Byte(1), B2 = Byte(2), B3 = Byte(3);
  size_t From = 0;
  if (B0 == 0 && B1 == 0 && B2 == 0xFE && B3 == 0xFF) {
    T.Unit = 4;
    T.BigEndian = true;
    From = 4;
  } else if (B0 == 0xFF && B1 == 0xFE && B2 == 0 && B3 == 0) {
    T.Unit = 4;
    From = 4;
  } else if (B0 == 0 && B1 == 0 && B2 == 0 && B3 != 0 && B3 != 0x100) {
    T.Unit = 4;
    T.BigEndian = true;
  } else if (B0 != 0 && B1 == 0 && B2 == 0 && B3 == 0) {
    T.Unit = 4;
  } else if (B0 == 0xFE && B1 == 0xFF) {
    T.Unit = 2;
    T.BigEndian = true;
    From = 2;
  } else if (B0 == 0xFF && B1 == 0xFE) {
    T.Unit = 2;
    From = 2;
  } else if (B0 == 0 && B1 != 0) {
    T.Unit = 2;
    T.BigEndian = true;
  } else if (B0 != 0 && B1 == 0) {
    T.Unit = 2;
  } else {
    return T;
  }
  const size_t W = static_cast<size_t>(T.Unit);
  const size_t Units = (P.size() - From) / W;
  T.Text.reserve(Units + Units / 4);
  T.Origin.reserve(Units + Units / 4 + 1);
  auto UnitAt = [&](size_t At) {
    uint32_t V = 0;
    for (size_t K = 0; K < W; ++K)
      V = V << 8 | static_cast<uint8_t>(P[At + (T.BigEndian ? K : W - 1 - K)]);
    return V;
  };
  const size_t End = From + Units * W;
  for (size_t At = From; At < End;) {
    uint32_t C = UnitAt(At);
    size_t Next = At + W;
    if (W == 2 && C >= 0xD800 && C < 0xDC00 && Next < End) {
      const uint32_t Low = UnitAt(Next);
      if (Low >= 0xDC00 && Low < 0xE000) {
        C = 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00);
        Next += 2;
      }
    }
    if (C > 0x10FFFF) C = 0xFFFD;
    const size_t Before = T.Text.size();
    AppendUtf8(T.Text, C);
    T.Origin.insert(T.Origin.end(), T.Text.size() - Before, At);
    At = Next;
  }
  T.Origin.push_back(End);
  return T;
}

bool IsNameEnd(char C) { return IsSpace(C) || C == '/' || C == '>' || C == '=' || C == '<'; }

// An attribute value with its references resolved and its blanks normalised, as an XML
// reader gives it. A reference other than the five predefined entities and character
// references is left as written.
std::string AttributeValue(std::string_view V) {
  std::string R;
  R.reserve(V.size());
  for (size_t I = 0; I < V.size(); ++I) {
    const char C = V[I];
    if (C != '&') {
      R += IsSpace(C) ? ' ' : C;
      continue;
    }
    // The longest reference resolved here, "&#x10FFFF;", ends within ten characters.
    const size_t Semi = V.substr(0, I + 11).find(';', I + 1);
    if (Semi == std::string_view::npos) {
      R += C;
      continue;
    }
    const std::string_view Ref = V.substr(I + 1, Semi - I - 1);
    uint32_t Code = 0;
    bool Known = true;
    if (Ref.size() >= 2 && Ref[0] == '#') {
      const bool Hex = Ref[1] == 'x';
      const std::string_view Digits = Ref.substr(Hex ? 2 : 1);
      Known = !Digits.empty() && Digits.size() <= 8;
      for (char D : Digits) {
        const int V16 = D >= '0' && D <= '9'          ? D - '0'
                        : Hex && D >= 'a' && D <= 'f' ? D - 'a' + 10
                        : Hex && D >= 'A' && D <= 'F' ? D - 'A' + 10
                                                      : -1;
        if (V16 < 0) Known = false;
        if (!Known) break;
        Code = Code * (Hex ? 16 : 10) + static_cast<uint32_t>(V16);
      }
      Known = Known && Code > 0 && Code <= 0x10FFFF && (Code < 0xD800 || Code > 0xDFFF);
    } else if (Ref == "lt") {
      Code = '<';
    } else if (Ref == "gt") {
      Code = '>';
    } else if (Ref == "amp") {
      Code = '&';
    } else if (Ref == "quot") {
      Code = '"';
    } else if (Ref == "apos") {
      Code = '\'';
    } else {
      Known = false;
    }
    if (!Known) {
      R += C;
      continue;
    }
    AppendUtf8(R, Code);
    I = Semi;
  }
  return R;
}

// One pass over the packet as XML: elements with their namespace scopes, attributes with
// their values resolved, comments, processing instructions, CDATA sections and a document
// type skipped whole. It notes the stretches to remove: each identification property given
// as an element (start tag to end tag) or as an attribute (with the blank before it),
// whatever prefix names its namespace, the default namespace included, and however the
// namespace name is written. Run is false for a packet that is not well formed (an end tag
// that closes another element, something left open at the end): no reader takes a claim
// from such a packet, and it is left as it is.
//
// Work is linear in the packet: each prefix has a stack of the namespaces bound to it, so a
// name resolves at once at any depth, and nothing recurses over the nesting.
class TIdentificationScan {
 public:
  explicit TIdentificationScan(std::string_view AText) : T(AText) {}

  // Stretches to remove, [From, To) in the text, in order and apart.
  std::vector<std::pair<size_t, size_t>> Removed;
  // The digits of an old-style byte count in the packet header, [From, To); empty when none.
  size_t BytesFrom = 0, BytesTo = 0;
  // The value of the first part property (the PDF/A part the packet claims), as written.
  std::string Part;
  bool HasPart = false;

  bool Run() {
    size_t P = 0;
    while (P < T.size()) {
      const size_t Lt = T.find('<', P);
      if (Lt == std::string_view::npos) break;
      if (Starts(Lt, "<!--")) {
        if (!SkipPast(Lt + 4, "-->", P)) return false;
      } else if (Starts(Lt, "<![CDATA[")) {
        if (!SkipPast(Lt + 9, "]]>", P)) return false;
      } else if (Starts(Lt, "<?")) {
        if (!SkipPast(Lt + 2, "?>", P)) return false;
        // Only a header before every element: the count is rewritten ahead of every cut.
        if (BytesTo == 0 && !Started && Starts(Lt, "<?xpacket")) NoteByteCount(Lt, P);
      } else if (Starts(Lt, "<!")) {
        if (!SkipDeclaration(Lt + 2, P)) return false;
      } else if (Starts(Lt, "</")) {
        if (!EndTag(Lt, P)) return false;
      } else if (!StartTag(Lt, P)) {
        return false;
      }
    }
    return Open.empty();
  }

 private:
  struct TOpen {
    std::string_view Name;
    size_t Declared;  // Declarations.size() before this element's own
    bool Removing;    // the element goes, with everything inside it
    size_t From;
    size_t Content;  // where the element's content starts
  };
  struct TAttribute {
    std::string_view Name;
    size_t From, To;  // the name's first character; one past the closing quote
    size_t ValueFrom, ValueTo;
  };

  std::string_view T;
  std::vector<TOpen> Open;
  // The prefixes declared by the open elements, innermost last ("" for the default
  // namespace), and the namespaces bound to each prefix, innermost last.
  std::vector<std::string> Declarations;
  std::unordered_map<std::string, std::vector<std::string>> Bound;
  size_t Removing = 0;   // open elements that go
  bool Started = false;  // an element was read

  bool Starts(size_t At, std::string_view What) const { return T.substr(At, What.size()) == What; }

  bool SkipPast(size_t From, std::string_view End, size_t& P) const {
    const size_t At = T.find(End, From);
    if (At == std::string_view::npos) return false;
    P = At + End.size();
    return true;
  }

  // A document type, its internal subset and quoted texts included.
  bool SkipDeclaration(size_t From, size_t& P) const {
    int Depth = 0;
    for (size_t I = From; I < T.size(); ++I) {
      const char C = T[I];
      if (C == '"' || C == '\'') {
        const size_t Q = T.find(C, I + 1);
        if (Q == std::string_view::npos) return false;
        I = Q;
      } else if (C == '[') {
        ++Depth;
      } else if (C == ']') {
        --Depth;
      } else if (C == '>' && Depth <= 0) {
        P = I + 1;
        return true;
      }
    }
    return false;
  }

  // The digits of bytes='n' in the header [From, To).
  void NoteByteCount(size_t From, size_t To) {
    const size_t At = T.substr(From, To - From).find("bytes=");
    if (At == std::string_view::npos) return;
    const size_t Q = From + At + 6;
    if (Q >= To || (T[Q] != '\'' && T[Q] != '"')) return;
    const size_t End = T.find(T[Q], Q + 1);
    if (End == std::string_view::npos || End >= To) return;
    for (size_t I = Q + 1; I < End; ++I)
      if (T[I] < '0' || T[I] > '9') return;
    BytesFrom = Q + 1;
    BytesTo = End;
  }

  // The namespace a prefix stands for here; null where it is bound to none.
  const std::string* Resolve(std::string_view Prefix) const {
    const auto It = Bound.find(std::string(Prefix));
    return It == Bound.end() || It->second.empty() || It->second.back().empty()
               ? nullptr
               : &It->second.back();
  }

  // Whether the qualified name (element, or prefixed attribute) is an identification
  // property.
  bool IsIdentification(std::string_view QName, bool Element) const {
    const size_t Colon = QName.find(':');
    if (Colon == std::string_view::npos && !Element) return false;
    const std::string_view Prefix =
        Colon == std::string_view::npos ? std::string_view() : QName.substr(0, Colon);
    const std::string_view Local =
        Colon == std::string_view::npos ? QName : QName.substr(Colon + 1);
    if (!IsIdentificationProperty(Local)) return false;
    const std::string* Ns = Resolve(Prefix);
    return Ns && *Ns == kPdfaIdNamespace;
  }

  static bool IsPart(std::string_view QName) {
    const size_t Colon = QName.find(':');
    return (Colon == std::string_view::npos ? QName : QName.substr(Colon + 1)) == "part";
  }

  void Remove(size_t From, size_t To) {
    if (Removing == 0) Removed.emplace_back(From, To);
  }

  bool StartTag(size_t Lt, size_t& P) {
    size_t I = Lt + 1;
    while (I < T.size() && !IsNameEnd(T[I])) ++I;
    const std::string_view Name = T.substr(Lt + 1, I - Lt - 1);
    if (Name.empty()) return false;
    Started = true;
    Attributes.clear();
    bool Closed = false;
    for (;;) {
      while (I < T.size() && IsSpace(T[I])) ++I;
      if (I >= T.size()) return false;
      if (T[I] == '>') {
        ++I;
        break;
      }
      if (T[I] == '/') {
        if (I + 1 >= T.size() || T[I + 1] != '>') return false;
        I += 2;
        Closed = true;
        break;
      }
      const size_t NameFrom = I;
      while (I < T.size() && !IsNameEnd(T[I])) ++I;
      if (I == NameFrom) return false;
      const std::string_view AttrName = T.substr(NameFrom, I - NameFrom);
      while (I < T.size() && IsSpace(T[I])) ++I;
      if (I >= T.size() || T[I] != '=') return false;
      ++I;
      while (I < T.size() && IsSpace(T[I])) ++I;
      if (I >= T.size() || (T[I] != '"' && T[I] != '\'')) return false;
      const size_t Close = T.find(T[I], I + 1);
      if (Close == std::string_view::npos) return false;
      Attributes.push_back({AttrName, NameFrom, Close + 1, I + 1, Close});
      I = Close + 1;
    }
    P = I;
    // The element's own declarations are in force for its name and its attributes.
    const size_t Declared = Declarations.size();
    for (const TAttribute& A : Attributes) {
      std::string Prefix;
      if (A.Name == "xmlns")
        Prefix.clear();
      else if (A.Name.substr(0, 6) == "xmlns:")
        Prefix = std::string(A.Name.substr(6));
      else
        continue;
      Bound[Prefix].push_back(AttributeValue(T.substr(A.ValueFrom, A.ValueTo - A.ValueFrom)));
      Declarations.push_back(std::move(Prefix));
    }
    const bool Goes = IsIdentification(Name, true);
    if (!Goes && Removing == 0)
      for (const TAttribute& A : Attributes)
        if (!HasPart && IsPart(A.Name) && IsIdentification(A.Name, false)) {
          Part = AttributeValue(T.substr(A.ValueFrom, A.ValueTo - A.ValueFrom));
          HasPart = true;
        }
    if (Goes) {
      if (Closed) Remove(Lt, I);
    } else {
      for (const TAttribute& A : Attributes)
        if (IsIdentification(A.Name, false))
          // The attribute goes with the blank before it.
          Remove(IsSpace(T[A.From - 1]) ? A.From - 1 : A.From, A.To);
    }
    if (Closed) {
      Undeclare(Declared);
    } else {
      Open.push_back({Name, Declared, Goes, Lt, I});
      if (Goes) ++Removing;
    }
    return true;
  }

  bool EndTag(size_t Lt, size_t& P) {
    size_t I = Lt + 2;
    while (I < T.size() && !IsNameEnd(T[I])) ++I;
    const std::string_view Name = T.substr(Lt + 2, I - Lt - 2);
    while (I < T.size() && IsSpace(T[I])) ++I;
    if (I >= T.size() || T[I] != '>' || Open.empty() || Open.back().Name != Name) return false;
    P = I + 1;
    const TOpen E = Open.back();
    Open.pop_back();
    // A part element holds its number as text; one inside another property is no claim.
    if (E.Removing && Removing == 1 && !HasPart && IsPart(E.Name)) {
      Part = std::string(T.substr(E.Content, Lt - E.Content));
      HasPart = true;
    }
    if (E.Removing) {
      --Removing;
      Remove(E.From, P);
    }
    Undeclare(E.Declared);
    return true;
  }

  void Undeclare(size_t Declared) {
    while (Declarations.size() > Declared) {
      Bound[Declarations.back()].pop_back();
      Declarations.pop_back();
    }
  }

  std::vector<TAttribute> Attributes;  // of the start tag being read
};

// The packet without the removed stretches, in its own encoding, with the header's byte
// count made to count the packet as it now is, its own digits included.
std::string Rewritten(const std::string& Packet, const TPacketText& T,
                      const TIdentificationScan& Scan) {
  size_t Gone = 0;
  for (const auto& [From, To] : Scan.Removed) Gone += T.OriginOf(To) - T.OriginOf(From);
  std::string Digits;
  if (Scan.BytesTo > Scan.BytesFrom) {
    const size_t Rest = Packet.size() - Gone - (Scan.BytesTo - Scan.BytesFrom) * T.Unit;
    Digits = std::to_string(Rest + T.Unit);
    while (std::to_string(Rest + Digits.size() * T.Unit) != Digits)
      Digits = std::to_string(Rest + Digits.size() * T.Unit);
  }
  std::string R;
  R.reserve(Packet.size() - Gone + Digits.size() * T.Unit);
  size_t Done = 0;  // in the packet
  auto CopyTo = [&](size_t To) {
    R.append(Packet, Done, To - Done);
    Done = To;
  };
  // The byte count lies in the header, before every element: it is written first.
  if (!Digits.empty()) {
    CopyTo(T.OriginOf(Scan.BytesFrom));
    // Each digit as one code unit of the packet's width and byte order.
    const size_t Pad = static_cast<size_t>(T.Unit) - 1;
    for (char C : Digits) {
      if (T.BigEndian) R.append(Pad, '\0');
      R += C;
      if (!T.BigEndian) R.append(Pad, '\0');
    }
    Done = T.OriginOf(Scan.BytesTo);
  }
  for (const auto& [From, To] : Scan.Removed) {
    CopyTo(T.OriginOf(From));
    Done = T.OriginOf(To);
  }
  CopyTo(Packet.size());
  return R;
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

int32_t kvXMPPDFAPart(const std::string& Packet) {
  const TPacketText T = PacketText(Packet);
  TIdentificationScan Scan(T.Unit == 1 ? std::string_view(Packet) : std::string_view(T.Text));
  if (!Scan.Run() || !Scan.HasPart) return 0;
  std::string_view V = Scan.Part;
  while (!V.empty() && IsSpace(V.front())) V.remove_prefix(1);
  while (!V.empty() && IsSpace(V.back())) V.remove_suffix(1);
  if (V.empty() || V.size() > 4) return 0;
  int32_t N = 0;
  for (char C : V) {
    if (C < '0' || C > '9') return 0;
    N = N * 10 + (C - '0');
  }
  return N;
}

std::string kvXMPWithoutPDFAIdentification(const std::string& Packet) {
  const TPacketText T = PacketText(Packet);
  TIdentificationScan Scan(T.Unit == 1 ? std::string_view(Packet) : std::string_view(T.Text));
  if (!Scan.Run() || Scan.Removed.empty()) return Packet;
  return Rewritten(Packet, T, Scan);
}

}  // namespace vellumo
