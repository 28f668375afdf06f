/*
 * Reads XML text into a tree of TXmlNode objects, lets callers search and edit it, and writes it
 * back. LoadFromStream decodes the bytes to UTF-8 and passes them to ReadDocument, which cuts them
 * up with TReader and hangs nodes below Root; SaveToStream goes the other way through
 * WriteDocument. Root owns the nodes below it, while FHeader and FDocumentElement are plain
 * pointers that Clear resets. The lists carry a pointer to the tree, because its SameText decides
 * whether case matters in a match. Unclosed tags, quotes and comments run to the end of the input
 * instead of raising an error.
 */
#include "platform/xmltree/kvXMLPaser.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/CodePages.h"

namespace vellumo::kvxml {

namespace {

bool IsBlankText(const std::string& S) {
  return S.find_first_not_of(" \n\r\t") == std::string::npos;
}

std::string ToLower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// Builds a new string, so inserted text is not searched again and the work stays linear. From must
// not be empty: find would match at the same place for ever.
void ReplaceAll(std::string& S, const std::string& From, const std::string& To) {
  std::string R;
  size_t P = 0, Q;
  while ((Q = S.find(From, P)) != std::string::npos) {
    R.append(S, P, Q - P);
    R += To;
    P = Q + From.size();
  }
  R.append(S, P, std::string::npos);
  S.swap(R);
}

}  // namespace

// ---- attributes ----

std::string TXmlAttribute::Escape(const std::string& Value) {
  std::string S = Value;
  // The ampersand goes first; done later, it would turn the "&lt;" made from "<" into "&amp;lt;".
  ReplaceAll(S, "&", "&amp;");
  ReplaceAll(S, "<", "&lt;");
  ReplaceAll(S, ">", "&gt;");
  ReplaceAll(S, "\"", "&quot;");
  return S;
}

std::string TXmlAttribute::AsString() const {
  if (AttributeType == atSingle) return Name;
  return Name + "=\"" + Escape(FValue) + "\"";
}

// An existing name is not looked for: a duplicate is appended, and Find and Delete then meet the
// earlier one first. The returned pointer stays valid while the list grows, since the items are
// held by unique_ptr.
TXmlAttribute* TXmlAttributeList::Add(const std::string& Name) {
  FItems.push_back(std::make_unique<TXmlAttribute>());
  FItems.back()->Name = Name;
  return FItems.back().get();
}

TXmlAttribute* TXmlAttributeList::Find(const std::string& Name) const {
  for (auto& A : FItems)
    if (Document ? Document->SameText(A->Name, Name) : A->Name == Name) return A.get();
  return nullptr;
}

void TXmlAttributeList::Delete(const std::string& Name) {
  for (auto It = FItems.begin(); It != FItems.end(); ++It)
    if (Document ? Document->SameText((*It)->Name, Name) : (*It)->Name == Name) {
      FItems.erase(It);
      return;
    }
}

std::string TXmlAttributeList::AsString() const {
  std::string S;
  for (auto& A : FItems) S += " " + A->AsString();
  return S;
}

TXmlAttribute* TXmlAttributeList::Get(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Index);
  return FItems[Index].get();
}

// ---- node lists ----

TXmlNodeList::~TXmlNodeList() { Clear(); }

// Frees the nodes only when the list owns them, so clearing a FindNodes result leaves the tree
// intact.
void TXmlNodeList::Clear() {
  std::vector<TXmlNode*> Stack;
  Stack.swap(FItems);
  if (!FOwns) return;
  // Children are taken out before their node is freed, so freeing never recurses.
  while (!Stack.empty()) {
    TXmlNode* N = Stack.back();
    Stack.pop_back();
    Stack.insert(Stack.end(), N->ChildNodes.FItems.begin(), N->ChildNodes.FItems.end());
    N->ChildNodes.FItems.clear();
    delete N;
  }
}

int32_t TXmlNodeList::Add(TXmlNode* Value) {
  // The place is recorded for IndexOf. This hint and Parent describe the owning list, so a list
  // that merely refers to nodes must leave both alone.
  if (FOwns) Value->FIndexHint = FItems.size();
  FItems.push_back(Value);
  if (FOwns) Value->Parent = Parent;
  return Count() - 1;
}

TXmlNode* TXmlNodeList::Add(TXmlNodeType NodeType) { return Add("", NodeType); }

TXmlNode* TXmlNodeList::Add(const std::string& Name, TXmlNodeType NodeType) {
  auto N = std::make_unique<TXmlNode>(NodeType);
  N->Name = Name;
  N->SetDocument(Document);
  TXmlNode* R = N.release();
  Add(R);
  return R;
}

namespace {
// Set is a bit mask in which bit T stands for type T, and 0 admits every type. A set of 1u <<
// ntText, for example, accepts text nodes and nothing else.
bool TypeIn(TXmlNodeType T, TXmlNodeTypes Set) { return Set == 0 || ((Set >> T) & 1); }
}  // namespace

TXmlNode* TXmlNodeList::Find(const std::string& Name, TXmlNodeTypes Types) const {
  for (TXmlNode* N : FItems)
    if (TypeIn(N->NodeType, Types) &&
        (Document ? Document->SameText(N->Name, Name) : N->Name == Name))
      return N;
  return nullptr;
}

TXmlNode* TXmlNodeList::Find(const std::string& Name, const std::string& AttrName,
                             TXmlNodeTypes Types) const {
  for (TXmlNode* N : FItems)
    if (TypeIn(N->NodeType, Types) &&
        (Document ? Document->SameText(N->Name, Name) : N->Name == Name) &&
        N->HasAttribute(AttrName))
      return N;
  return nullptr;
}

TXmlNode* TXmlNodeList::Find(const std::string& Name, const std::string& AttrName,
                             const std::string& AttrValue, TXmlNodeTypes Types) const {
  for (TXmlNode* N : FItems) {
    if (!TypeIn(N->NodeType, Types) ||
        !(Document ? Document->SameText(N->Name, Name) : N->Name == Name))
      continue;
    const TXmlAttribute* A = N->AttributeList.Find(AttrName);
    // Values go through SameText as well, so a case-insensitive document also ignores case in
    // them.
    if (A && (Document ? Document->SameText(A->Value(), AttrValue) : A->Value() == AttrValue))
      return N;
  }
  return nullptr;
}

std::unique_ptr<TXmlNodeList> TXmlNodeList::FindNodes(const std::string& Name,
                                                      TXmlNodeTypes Types) const {
  // The result borrows its nodes, which stay owned elsewhere, so it must not be used after they
  // are freed. It holds matches from this list alone, not from deeper levels, in list order; no
  // match gives an empty list, not null.
  auto R = std::make_unique<TXmlNodeList>(false);
  R->Document = Document;
  for (TXmlNode* N : FItems)
    if (TypeIn(N->NodeType, Types) &&
        (Document ? Document->SameText(N->Name, Name) : N->Name == Name))
      R->FItems.push_back(N);
  return R;
}

TXmlNode* TXmlNodeList::Insert(const std::string& Name, int32_t Position, TXmlNodeType NodeType) {
  if (Position < 0 || Position > Count()) throw EListError(Position);
  auto N = std::make_unique<TXmlNode>(NodeType);
  N->Name = Name;
  N->SetDocument(Document);
  // Position may equal Count(), which appends. Nodes behind it move up by one and keep an outdated
  // hint, which IndexOf corrects when asked. Parent is not set here; InsertChild does that.
  FItems.insert(FItems.begin() + Position, N.get());
  return N.release();
}

// Throws EListError on an empty list, unlike TXmlNode::LastChild, which returns null.
TXmlNode* TXmlNodeList::FirstChild() const { return Get(0); }

TXmlNode* TXmlNodeList::Get(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Index);
  return FItems[Index];
}

// A node remembers where it was last found, so that walking a list from sibling to sibling
// costs one step per node instead of a search each.
int32_t TXmlNodeList::IndexOf(const TXmlNode* Node) const {
  if (!Node) return -1;
  // The hint is a guess that is checked before use: if a node hinted at 3 has moved to 4, the test
  // fails, the search finds it and stores 4. Even this const method writes the hint, so concurrent
  // lookups need outside locking.
  const size_t Hint = Node->FIndexHint;
  if (Hint < FItems.size() && FItems[Hint] == Node) return static_cast<int32_t>(Hint);
  auto It = std::find(FItems.begin(), FItems.end(), Node);
  if (It == FItems.end()) return -1;
  Node->FIndexHint = static_cast<size_t>(It - FItems.begin());
  return static_cast<int32_t>(Node->FIndexHint);
}

TXmlNode* TXmlNodeList::NextSibling(const TXmlNode* Node) const {
  // Null asks for the first node, so a loop can start with null and go on until null comes back. A
  // node that is not in the list also gives null.
  if (!Node) return FItems.empty() ? nullptr : FItems[0];
  int32_t I = IndexOf(Node);
  return I < 0 || I + 1 >= Count() ? nullptr : FItems[I + 1];
}

TXmlNode* TXmlNodeList::PreviousSibling(const TXmlNode* Node) const {
  int32_t I = IndexOf(Node);
  return I <= 0 ? nullptr : FItems[I - 1];
}

// ---- nodes ----

TXmlNode::TXmlNode(TXmlNodeType ANodeType) : NodeType(ANodeType) { ChildNodes.Parent = this; }

TXmlNode::~TXmlNode() { Clear(); }

void TXmlNode::SetDocument(TXmlTree* D) {
  FDocument = D;
  AttributeList.Document = D;
  ChildNodes.Document = D;
}

// Keeps the name, type, Parent and document, so that TXmlTree::Clear can empty Root and go on
// using it.
void TXmlNode::Clear() {
  Text.clear();
  AttributeList.Clear();
  ChildNodes.Clear();
}

std::string TXmlNode::GetAttributeValue(const std::string& AttrName) const {
  const TXmlAttribute* A = AttributeList.Find(AttrName);
  return A ? A->Value() : std::string();
}

TXmlNode* TXmlNode::SetAttribute(const std::string& AttrName, const std::string& AttrValue) {
  TXmlAttribute* A = AttributeList.Find(AttrName);
  if (!A) A = AttributeList.Add(AttrName);
  // Find may have matched a different spelling under doCaseInsensitive; the new one replaces it.
  // Returning this lets calls be chained.
  A->Name = AttrName;
  A->SetValue(AttrValue);
  return this;
}

TXmlNode* TXmlNode::InsertChild(const std::string& AName, int32_t Position,
                                TXmlNodeType ANodeType) {
  TXmlNode* N = ChildNodes.Insert(AName, Position, ANodeType);
  N->Parent = this;
  return N;
}

TXmlNode* TXmlNode::LastChild() const {
  return ChildNodes.Count() ? ChildNodes.Get(ChildNodes.Count() - 1) : nullptr;
}

// ---- the document ----

TXmlTree::TXmlTree() : Root(std::make_unique<TXmlNode>(ntDocument)) {
  Root->SetDocument(this);
  // Root is its own parent, so one closing tag too many leaves the reader at Root.
  Root->Parent = Root.get();
  EnsureHeader();
}

TXmlTree::~TXmlTree() = default;

bool TXmlTree::SameText(const std::string& A, const std::string& B) const {
  if (!(Options & (1u << doCaseInsensitive))) return A == B;
  return ToLower(A) == ToLower(B);
}

void TXmlTree::EnsureHeader() {
  if (FHeader) return;
  // Position 0 puts the declaration ahead of everything else, and WriteDocument writes no line
  // break before the node there. After Clear the tree has no header until a setter calls this
  // again or the reader meets a declaration.
  FHeader = Root->ChildNodes.Insert("xml", 0, ntXmlDecl);
  FHeader->SetAttribute("version", "1.0");
  FHeader->SetAttribute("encoding", "utf-8");
}

std::string TXmlTree::Encoding() const {
  return FHeader ? FHeader->GetAttributeValue("encoding") : std::string();
}
void TXmlTree::SetEncoding(const std::string& V) {
  EnsureHeader();
  FHeader->SetAttribute("encoding", V);
}
std::string TXmlTree::Version() const {
  return FHeader ? FHeader->GetAttributeValue("version") : std::string();
}
void TXmlTree::SetVersion(const std::string& V) {
  EnsureHeader();
  FHeader->SetAttribute("version", V);
}
std::string TXmlTree::StandAlone() const {
  return FHeader ? FHeader->GetAttributeValue("standalone") : std::string();
}
void TXmlTree::SetStandAlone(const std::string& V) {
  EnsureHeader();
  FHeader->SetAttribute("standalone", V);
}

void TXmlTree::SetPreserveWhitespace(bool V) {
  if (V)
    Options |= 1u << doPreserveWhiteSpace;
  else
    Options &= ~(1u << doPreserveWhiteSpace);
}

void TXmlTree::SetDocumentElement(TXmlNode* Node) {
  // The tree takes ownership only of a node without a parent; one that already hangs somewhere is
  // just pointed at. The former document element stays where it is in the tree.
  FDocumentElement = Node;
  if (Node && !Node->Parent) Root->ChildNodes.Add(Node);
}

void TXmlTree::Clear() {
  // Both may point at nodes that Root->Clear frees, so they would be left dangling.
  FDocumentElement = nullptr;
  FHeader = nullptr;
  Root->Clear();
}

// The caller owns the node until it is added to an owning list.
TXmlNode* TXmlTree::CreateNode(const std::string& Name, TXmlNodeType NodeType) {
  TXmlNode* N = new TXmlNode(NodeType);
  N->Name = Name;
  N->SetDocument(this);
  return N;
}

TXmlNode* TXmlTree::AddChild(const std::string& Name, TXmlNodeType NodeType) {
  TXmlNode* N = CreateNode(Name, NodeType);
  Root->ChildNodes.Add(N);
  if (NodeType == ntElement && !FDocumentElement) FDocumentElement = N;
  return N;
}

std::string TXmlTree::Escape(const std::string& Value) {
  std::string S = TXmlAttribute::Escape(Value);
  // Attribute values do not need this step, since AsString puts them in double quotes.
  ReplaceAll(S, "'", "&apos;");
  return S;
}

namespace {

void AppendUtf8(std::string& Out, uint32_t C) {
  // The lead byte takes the top bits and each further byte six more: 0xE9 gives 0xC0 | 3 = 0xC3
  // and 0x80 | 0x29 = 0xA9. Ranges are not checked here; ReferenceChar has already refused
  // surrogates and values above 0x10FFFF.
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// The character a reference names ("lt", "#233", "#xE9"), or -1 when it names none that
// XML allows.
int64_t ReferenceChar(std::string_view Ref) {
  if (Ref == "lt") return '<';
  if (Ref == "gt") return '>';
  if (Ref == "amp") return '&';
  if (Ref == "quot") return '"';
  if (Ref == "apos") return '\'';
  if (Ref.size() < 2 || Ref[0] != '#') return -1;
  const bool Hex = Ref[1] == 'x';
  const std::string_view Digits = Ref.substr(Hex ? 2 : 1);
  // Eight digits at most keep V far inside int64_t, even for FFFFFFFF in hex.
  if (Digits.empty() || Digits.size() > 8) return -1;
  int64_t V = 0;
  for (char C : Digits) {
    int D;
    if (C >= '0' && C <= '9')
      D = C - '0';
    else if (Hex && C >= 'a' && C <= 'f')
      D = C - 'a' + 10;
    else if (Hex && C >= 'A' && C <= 'F')
      D = C - 'A' + 10;
    else
      return -1;
    // "#xE9" runs through 14 and then 14 * 16 + 9 = 233, the same as "#233".
    V = V * (Hex ? 16 : 10) + D;
  }
  const bool Allowed = V == 0x9 || V == 0xA || V == 0xD || (V >= 0x20 && V <= 0xD7FF) ||
                       (V >= 0xE000 && V <= 0xFFFD) || (V >= 0x10000 && V <= 0x10FFFF);
  return Allowed ? V : -1;
}

}  // namespace

// One pass, so that the text of a replacement is never read again ("&amp;lt;" is "&lt;").
// A reference that names nothing is kept as written.
std::string TXmlTree::Unescape(const std::string& Value) {
  if (Value.find('&') == std::string::npos) return Value;
  std::string Out;
  Out.reserve(Value.size());
  size_t P = 0;
  while (P < Value.size()) {
    const size_t Amp = Value.find('&', P);
    if (Amp == std::string::npos) break;
    Out.append(Value, P, Amp - P);
    // Stopping at the next "&" or "<" as well keeps a stray ampersand from swallowing a later
    // reference: in "a & b &lt; c" the first stays as written and the second becomes "<". It also
    // keeps the scan short in a text with many ampersands.
    const size_t Semi = Value.find_first_of(";&<", Amp + 1);
    const int64_t C = (Semi != std::string::npos && Value[Semi] == ';' && Semi - Amp <= 12)
                          ? ReferenceChar(std::string_view(Value).substr(Amp + 1, Semi - Amp - 1))
                          : -1;
    if (C < 0) {
      Out += '&';
      P = Amp + 1;
    } else {
      AppendUtf8(Out, static_cast<uint32_t>(C));
      P = Semi + 1;
    }
  }
  Out.append(Value, P, std::string::npos);
  return Out;
}

// Walks the attribute text with one index, so that a tag with very many attributes is read
// in one pass. Any XML blank separates attributes and may stand around "=".
void TXmlTree::ParseAttributes(const std::string& AttribStr, TXmlAttributeList& List) {
  ParseAttributeText(AttribStr, List);
}

void TXmlTree::ParseAttributeText(std::string_view S, TXmlAttributeList& List) {
  static const char* const Blanks = " \t\r\n";
  size_t P = S.find_first_not_of(Blanks);
  while (P != std::string::npos && P < S.size()) {
    // A name ends at a blank or at "=". In the text id = "7" checked, the "=" is found behind the
    // blank and id gets 7; checked is then added without a value, because the text ends after it.
    size_t End = S.find_first_of(" \t\r\n=", P);
    if (End == std::string::npos) End = S.size();
    TXmlAttribute* A = List.Add(std::string(S.substr(P, End - P)));
    P = S.find_first_not_of(Blanks, End);
    if (P == std::string::npos || S[P] != '=') continue;
    A->AttributeType = atValue;
    const size_t Quote = S.find_first_of("'\"", P + 1);
    if (Quote == std::string::npos) break;  // "=" without a quoted value ends the text
    const size_t Close = S.find(S[Quote], Quote + 1);
    const size_t ValueEnd = Close == std::string::npos ? S.size() : Close;
    A->SetValue(Unescape(std::string(S.substr(Quote + 1, ValueEnd - Quote - 1))));
    P = ValueEnd >= S.size() ? std::string::npos : S.find_first_not_of(Blanks, ValueEnd + 1);
  }
}

// The decoded input and a position in it.
struct TXmlTree::TReader {
  explicit TReader(const std::string& AData) : Data(AData) {}
  const std::string& Data;  // the caller's text, not a copy
  // Stays within 0 to Data.size(); beyond that, compare and substr would throw.
  size_t Pos = 0;
  bool AtEnd() const { return Pos >= Data.size(); }
  char First() const { return AtEnd() ? '\0' : Data[Pos]; }
  // Consumes S when the input continues with it (case-sensitive).
  bool Starts(const std::string& S) {
    if (Data.compare(Pos, S.size(), S) != 0) return false;
    Pos += S.size();
    return true;
  }
  // The text of a tag up to its ">" (consumed); a ">" inside a quoted attribute value does
  // not end it. An unclosed quote runs to the end of the input.
  std::string ReadTagText() {
    size_t P = Pos;
    char Quote = 0;
    for (; P < Data.size(); ++P) {
      const char C = Data[P];
      if (Quote) {
        if (C == Quote) Quote = 0;
      } else if (C == '"' || C == '\'') {
        Quote = C;
      } else if (C == '>') {
        break;
      }
    }
    std::string R = Data.substr(Pos, P - Pos);
    Pos = P < Data.size() ? P + 1 : P;
    return R;
  }
  // The text up to the first of Stop (characters, or the whole string with etoStopString);
  // the rest of the input when none comes.
  std::string ReadText(const std::string& Stop, TExtractTextOptions Options) {
    size_t P = (Options & etoStopString) ? Data.find(Stop, Pos) : Data.find_first_of(Stop, Pos);
    if (P == std::string::npos) {
      std::string R = Data.substr(Pos);
      Pos = Data.size();
      return R;
    }
    std::string R = Data.substr(Pos, P - Pos);
    Pos = P;
    // Without etoDeleteStopChar the stop stays unread; ReadTag relies on this to leave the "<" for
    // ReadDocument.
    if (Options & etoDeleteStopChar) Pos += (Options & etoStopString) ? Stop.size() : 1;
    return R;
  }
};

void TXmlTree::LoadFromFile(const std::string& FileName, int32_t BufferSize) {
  TFileStream F(FileName, fmOpenRead);
  LoadFromStream(F, BufferSize);
}

void TXmlTree::LoadFromStream(TStream& Stream, int32_t BufferSize) {
  std::string Bytes;
  const int64_t Left = Stream.GetSize() - Stream.GetPosition();
  if (Left > 0) Bytes.reserve(static_cast<size_t>(Left));
  std::vector<char> Block(static_cast<size_t>(std::max(BufferSize, 128)));
  for (int64_t N; (N = Stream.Read(Block.data(), static_cast<int64_t>(Block.size()))) > 0;)
    Bytes.append(Block.data(), static_cast<size_t>(N));
  // Taken from the header the tree has now, before ReadDocument clears it, not from the bytes
  // being read. A new tree says utf-8 through EnsureHeader.
  const std::string Declared = ToLower(Encoding());
  std::string Text;
  auto Utf16 = [&](bool Big) {
    std::u16string W;
    // Starts behind the mark; a single byte left over at the end is dropped. The bytes FF FE 41 00
    // give 0x0041, the letter A.
    for (size_t I = 2; I + 1 < Bytes.size(); I += 2)
      W += static_cast<char16_t>(Big ? (uint8_t(Bytes[I]) << 8 | uint8_t(Bytes[I + 1]))
                                     : (uint8_t(Bytes[I + 1]) << 8 | uint8_t(Bytes[I])));
    return WideToUtf8(W);
  };
  // A UTF-16 byte-order mark names its encoding whatever is declared; a UTF-8 one is
  // skipped.
  if (Bytes.size() >= 2 && uint8_t(Bytes[0]) == 0xFF && uint8_t(Bytes[1]) == 0xFE) {
    Text = Utf16(false);
  } else if (Bytes.size() >= 2 && uint8_t(Bytes[0]) == 0xFE && uint8_t(Bytes[1]) == 0xFF) {
    Text = Utf16(true);
  } else if (Declared.empty() || Declared == "utf-8") {
    if (Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) Bytes.erase(0, 3);
    Text = std::move(Bytes);
  } else {
    Text = WideToUtf8(AnsiToWide(Bytes));
  }
  ReadDocument(Text);
}

void TXmlTree::SetText(const std::string& Value) {
  TMemoryStream M;
  M.WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
  // LoadFromStream reads from the current position, which stands at the end after writing.
  M.SetPosition(0);
  LoadFromStream(M, 4096);
}

void TXmlTree::AddTextNode(const std::string& Text, TXmlNode* Parent) {
  // Blankness is judged before references are resolved: where blanks are not preserved, a plain
  // space is dropped but "&#32;" becomes a text node holding one space.
  if (!PreserveWhitespace() && !KeepsBlanks(Parent) && IsBlankText(Text)) return;
  Parent->ChildNodes.Add(ntText)->Text = Unescape(Text);
}

bool TXmlTree::KeepsBlanks(const TXmlNode* Node) const {
  const TXmlAttribute* A = Node->AttributeList.Find("xml:space");
  return A && A->Value() == "preserve";
}

// Turns the inner text of a tag into a node and moves Parent, the element still open. "b id='1'"
// adds b and makes it the Parent, "b id='1'/" adds it and leaves Parent alone, and "/b" adds
// nothing, returns the open element and steps Parent up one level.
TXmlNode* TXmlTree::MakeTagNode(const std::string& TagText, TXmlNode*& Parent) {
  if (!TagText.empty() && TagText[0] == '/') {
    // A closing tag closes the open element, whatever name it gives.
    TXmlNode* Result = Parent;
    Parent = Parent->Parent ? Parent->Parent : Root.get();
    return Result;
  }
  std::string_view T = TagText;
  TXmlNode* Node = Parent->ChildNodes.Add(ntElement);
  if (!T.empty() && T.back() == '/')
    T.remove_suffix(1);
  else
    Parent = Node;
  const size_t Space = T.find_first_of(" \t\r\n");
  if (Space != std::string_view::npos) {
    ParseAttributeText(T.substr(Space + 1), Node->AttributeList);
    T = T.substr(0, Space);
  }
  Node->Name = std::string(T);
  return Node;
}

TXmlNode* TXmlTree::ReadTag(TReader& R, TXmlNode*& Parent) {
  std::string Tag = R.ReadTagText();
  TXmlNode* Node = MakeTagNode(Tag, Parent);
  // Holds after an opening tag, since MakeTagNode made the new node the Parent. The text right
  // behind the tag goes into Node->Text; later text in the same element becomes ntText children.
  // "<p>one<i/>two</p>" gives p the Text "one" and the children i and "two".
  if (Node == Parent) {
    std::string Text = R.ReadText("<", 0);
    if (PreserveWhitespace() || KeepsBlanks(Node) || !IsBlankText(Text))
      Node->Text = Unescape(Text);
  }
  return Node;
}

void TXmlTree::ReadDocument(const std::string& Input) {
  Clear();
  TReader R(Input);
  TXmlNode* Parent = Root.get();
  while (!R.AtEnd()) {
    // After ReadTag has taken the text behind an opening tag, Pos stands on "<"; this call then
    // returns an empty string and consumes the "<".
    std::string Text = R.ReadText("<", etoDeleteStopChar);
    if (!Text.empty()) {
      AddTextNode(Text, Parent);
      if (R.AtEnd()) break;
    }
    const char C = R.First();
    if (C == '!') {
      if (R.Starts("!--")) {
        Parent->ChildNodes.Add(ntComment)->Text =
            R.ReadText("-->", etoStopString | etoDeleteStopChar);
      } else if (R.Starts("!DOCTYPE")) {
        TXmlNode* D = Parent->ChildNodes.Add(ntDocType);
        // For "<!DOCTYPE a [x]>" Text ends up as " a [x]": the part before the bracket, the subset
        // up to the first "]", and whatever stands before ">".
        D->Text = R.ReadText(">[", 0);
        if (!R.AtEnd()) {
          const char Next = R.Data[R.Pos++];
          if (Next == '[') {
            D->Text += "[" + R.ReadText("]", etoDeleteStopChar) + "]";
            D->Text += R.ReadText(">", etoDeleteStopChar);
          }
        }
      } else if (R.Starts("![CDATA[")) {
        Parent->ChildNodes.Add(ntCData)->Text =
            R.ReadText("]]>", etoStopString | etoDeleteStopChar);
      } else {
        ReadTag(R, Parent);
      }
    } else if (C == '?') {
      ++R.Pos;
      std::string T = R.ReadText("?>", etoStopString | etoDeleteStopChar);
      TXmlNode* Node = MakeTagNode(T, Parent);
      if (ToLower(Node->Name) == "xml") {
        FHeader = Node;
        Node->NodeType = ntXmlDecl;
      } else {
        Node->NodeType = ntProcessingInstr;
        if (!(Options & (1u << doParseProcessingInstr))) {
          // The whole instruction is kept as text and its attributes are dropped; WriteDocument
          // falls back to Text when the attribute list is empty.
          Node->Text = T;
          Node->AttributeList.Clear();
        }
      }
      // MakeTagNode has made the instruction the open element. It holds no children, so Parent
      // returns to the element around it.
      Parent = Node->Parent ? Node->Parent : Root.get();
    } else if (C != '\0') {
      TXmlNode* Node = ReadTag(R, Parent);
      // The document element is recorded when a top-level element ends: at once for "<a/>", but at
      // "</a>" for "<a>x</a>", because an opening tag leaves Parent on the element itself. A
      // closing tag with nothing open returns Root and is passed over.
      if (!FDocumentElement && Parent == Root.get() && Node != Root.get()) FDocumentElement = Node;
    }
  }
}

// The writer walks the tree with a stack of its own, so a deep document is written
// without recursion.
void TXmlTree::WriteDocument(std::string& Out) {
  if (Options & (1u << doCompact)) LineBreak.clear();
  const bool Compact = Options & (1u << doCompact);
  // Set when text has been written, so that the next node or closing tag follows without a line
  // break, which would add blanks to the content. "<p>one<i/>two</p>" is thus written back
  // unchanged.
  bool SkipIndent = false;
  struct TFrame {
    TXmlNode* Node;
    std::string Indent;
    int32_t Next;  // the next child to write
  };
  std::vector<TFrame> Stack;
  // Writes a node up to the place where its children begin. True means a closing tag is still due;
  // false means the node is finished and gets no frame on the stack.
  auto Enter = [&](TXmlNode* N, const std::string& Indent) -> bool {
    std::string Prefix;
    if ((Root->ChildNodes.Count() && Root->ChildNodes.Get(0) == N) || SkipIndent) {
      Prefix = "<";
      SkipIndent = false;
    } else {
      Prefix = LineBreak + Indent + "<";
    }
    switch (N->NodeType) {
      case ntText:
        Out += Escape(N->Text);
        SkipIndent = true;
        return false;
      case ntCData:
        Out += "<![CDATA[" + N->Text + "]]>";
        return false;
      case ntComment:
        Out += Prefix + "!--" + N->Text + "-->";
        return false;
      case ntDocType:
        Out += Prefix + "!DOCTYPE " + N->Text + ">";
        return false;
      case ntProcessingInstr:
        Out += Prefix + "?" +
               (N->AttributeList.Count() ? N->Name + N->AttributeList.AsString() : N->Text) + "?>";
        return false;
      case ntXmlDecl:
        Out += Prefix + "?" + N->Name + N->AttributeList.AsString() + "?>";
        return false;
      case ntElement:
      case ntDocument:
        break;
    }
    std::string Start = Prefix + N->Name + N->AttributeList.AsString();
    if (N->Text.empty() && !N->HasChildNodes()) {
      Out += Start + "/>";
      return false;
    }
    Out += Start + ">";
    if (!N->Text.empty()) {
      Out += Escape(N->Text);
      if (N->HasChildNodes()) SkipIndent = true;
    }
    return true;
  };
  auto Close = [&](TXmlNode* N, const std::string& Indent) {
    if (N->HasChildNodes() && !SkipIndent) Out += LineBreak + Indent;
    Out += "</" + N->Name + ">";
  };
  for (int32_t I = 0; I < Root->ChildNodes.Count(); ++I) {
    TXmlNode* Top = Root->ChildNodes.Get(I);
    if (!Enter(Top, "")) continue;
    Stack.push_back(TFrame{Top, "", 0});
    while (!Stack.empty()) {
      TFrame& F = Stack.back();
      if (F.Next < F.Node->ChildNodes.Count()) {
        // Next is advanced before the push_back below, which may move the frames and leave F
        // dangling.
        TXmlNode* Child = F.Node->ChildNodes.Get(F.Next++);
        // The indentation stops growing 64 levels down, so that a deeply nested document
        // is not written with indentation that grows with the square of its depth.
        std::string Indent = Compact || Stack.size() > 64 ? F.Indent : F.Indent + NodeIndentStr;
        if (Enter(Child, Indent)) Stack.push_back(TFrame{Child, Indent, 0});
      } else {
        Close(F.Node, F.Indent);
        Stack.pop_back();
      }
    }
  }
}

std::string TXmlTree::GetText() {
  TMemoryStream M;
  SaveToStream(M);
  std::string Bytes(static_cast<size_t>(M.GetSize()), '\0');
  M.SetPosition(0);
  if (!Bytes.empty()) M.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  // The saved bytes are in the document's encoding; any but utf-8 are converted back, so that the
  // result is UTF-8 either way.
  if (ToLower(Encoding()) == "utf-8") return Bytes;
  return WideToUtf8(AnsiToWide(Bytes));
}

void TXmlTree::SaveToStream(TStream& Stream) {
  std::string Out;
  WriteDocument(Out);
  const bool Utf8 = ToLower(Encoding()) == "utf-8";
  std::string Bytes = Utf8 ? Out : WideToAnsi(Utf8ToWide(Out));
  // The mark is written for UTF-8 output only, and it also appears in the result of GetText, which
  // saves through here.
  if (Utf8 && (Options & (1u << doWriteBOM))) Bytes = "\xEF\xBB\xBF" + Bytes;
  Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

void TXmlTree::SaveToFile(const std::string& FileName) {
  TFileStream F(FileName, fmCreate);
  SaveToStream(F);
}

}  // namespace vellumo::kvxml
