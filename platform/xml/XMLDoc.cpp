/*
 * Wraps a libxml2 tree in small handles that hide its pointers as void*. TXMLDocument owns the
 * tree and TXMLNode borrows from it, so Clear, a new LoadFromString or the destructor leaves
 * earlier handles dangling. The libxml2 calls go through the table that Functions() returns:
 * LoadFromString obtains it inside a try block, and the other methods reach the library only with
 * a non-null node or document. A null handle gives an empty result or does nothing.
 */
#include "platform/xml/XMLDoc.h"

#include "platform/xml/XmlLibrary.h"

#include <climits>

namespace vellumo {

namespace {

xmlNodePtr N(void* P) { return static_cast<xmlNodePtr>(P); }
// The pointer borrows S's buffer and must not outlive it; a temporary lasts just long enough for
// the call it is passed to.
const xmlChar* X(const std::string& S) { return reinterpret_cast<const xmlChar*>(S.c_str()); }
std::string S(const xmlChar* P) { return P ? std::string(reinterpret_cast<const char*>(P)) : std::string(); }

// For strings that libxml2 allocates and hands over: the text is copied first, then released with
// the library's own xmlFree.
std::string TakeString(xmlChar* P) {
  std::string R = S(P);
  if (P) xmlFree(P);
  return R;
}

// libxml2 reports parse errors through a global handler; keep them quiet and
// keep the first message for the caller.
void SilentErrors(void* Ctx, const char* Msg, ...) {
  auto* Out = static_cast<std::string*>(Ctx);
  // Msg is a printf-style format and is stored unexpanded. A string that is already filled is left
  // alone, which is why LoadFromString clears FError first.
  if (Out && Out->empty() && Msg) *Out = Msg;
}

}  // namespace

std::string TXMLNode::NodeName() const {
  if (!FNode) return {};
  xmlNodePtr P = N(FNode);
  switch (P->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      if (P->ns && P->ns->prefix) return S(P->ns->prefix) + ":" + S(P->name);
      return S(P->name);
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    default:
      return S(P->name);
  }
}

bool TXMLNode::IsElement() const { return FNode && N(FNode)->type == XML_ELEMENT_NODE; }

int32_t TXMLNode::ChildCount() const {
  if (!FNode || N(FNode)->type != XML_ELEMENT_NODE) return 0;
  int32_t C = 0;
  for (xmlNodePtr K = N(FNode)->children; K && C < INT32_MAX; K = K->next) ++C;
  return C;
}

TXMLNode TXMLNode::Child(int32_t Index) const {
  if (!FNode || Index < 0 || N(FNode)->type != XML_ELEMENT_NODE) return {};
  xmlNodePtr K = N(FNode)->children;
  // Running off the list leaves K null, so an index past the end gives a null handle, which
  // AddChild takes as a request to append.
  for (int32_t I = 0; K && I < Index; ++I) K = K->next;
  return TXMLNode(K);
}

TXMLNode TXMLNode::FirstChild() const {
  if (!FNode || N(FNode)->type != XML_ELEMENT_NODE) return {};
  return TXMLNode(N(FNode)->children);
}

TXMLNode TXMLNode::NextSibling() const {
  if (!FNode) return {};
  return TXMLNode(N(FNode)->next);
}

void TXMLNode::DeleteChild(int32_t Index) {
  TXMLNode C = Child(Index);
  if (!C.FNode) return;
  // xmlFreeNode does not detach the node, so without the unlink its parent and siblings would
  // point at freed memory.
  xmlUnlinkNode(N(C.FNode));
  xmlFreeNode(N(C.FNode));
}

TXMLNode TXMLNode::AddChild(const std::string& Name, int32_t Index) {
  if (!IsElement() || Name.empty()) return {};
  // A prefixed name keeps the namespace its prefix stands for here.
  xmlNsPtr Ns = nullptr;
  std::string Local = Name;
  if (auto Colon = Name.find(':'); Colon != std::string::npos) {
    // With "xfa:data" and a declaration of xfa in scope, the node is named "data" in that
    // namespace; otherwise the full name is kept, colon included. NodeName gives "xfa:data" either
    // way.
    Ns = xmlSearchNs(N(FNode)->doc, N(FNode), X(Name.substr(0, Colon)));
    if (Ns) Local = Name.substr(Colon + 1);
  }
  xmlNodePtr New = xmlNewDocNode(N(FNode)->doc, Ns, X(Local), nullptr);
  if (!New) return {};
  TXMLNode At = Child(Index);
  if (At.FNode)
    xmlAddPrevSibling(N(At.FNode), New);
  else
    xmlAddChild(N(FNode), New);
  return TXMLNode(New);
}

std::string TXMLNode::GetText() const {
  if (!FNode) return {};
  return TakeString(xmlNodeGetContent(N(FNode)));
}

void TXMLNode::SetText(const std::string& Value) {
  if (!FNode) return;
  // xmlNodeSetContent takes entity references; the plain-text variant escapes.
  xmlChar* Enc = xmlEncodeSpecialChars(N(FNode)->doc, X(Value));
  xmlNodeSetContent(N(FNode), Enc);
  if (Enc) xmlFree(Enc);
}

void TXMLNode::SetNodeValue(const std::string& Value) { SetText(Value); }

std::string TXMLNode::GetAttribute(const std::string& Name, bool* Found) const {
  if (Found) *Found = false;
  if (!IsElement()) return {};
  xmlChar* V = xmlGetProp(N(FNode), X(Name));
  if (!V) return {};
  if (Found) *Found = true;
  return TakeString(V);
}

void TXMLNode::SetAttribute(const std::string& Name, const std::string& Value) {
  if (!IsElement()) return;
  xmlSetProp(N(FNode), X(Name), X(Value));
}

// The library is loaded (and its parser set up) by the first document that parses.
TXMLDocument::TXMLDocument() = default;

TXMLDocument::~TXMLDocument() { Clear(); }

void TXMLDocument::Clear() {
  if (FDoc) xmlFreeDoc(static_cast<xmlDocPtr>(FDoc));
  FDoc = nullptr;
}

bool TXMLDocument::LoadFromString(std::string_view Bytes) {
  Clear();
  FError.clear();
  if (Bytes.size() > static_cast<size_t>(INT_MAX)) {
    FError = "document too large";
    return false;
  }
  try {
    // Asked for here so that a library that cannot be loaded becomes an error text before parsing
    // starts.
    xml_library::Functions();
  } catch (const xml_library::TUnavailable& E) {
    FError = E.what();
    return false;
  }
  xmlSetGenericErrorFunc(&FError, SilentErrors);
  xmlDocPtr D = xmlReadMemory(Bytes.data(), static_cast<int>(Bytes.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // The handler holds a pointer to FError, so it is removed as soon as parsing ends.
  xmlSetGenericErrorFunc(nullptr, nullptr);
  // A tree without a root element is refused too, and freed here because FDoc has not taken it.
  if (!D || !xmlDocGetRootElement(D)) {
    if (D) xmlFreeDoc(D);
    if (FError.empty()) FError = "not a well-formed XML document";
    return false;
  }
  FDoc = D;
  return true;
}

TXMLNode TXMLDocument::DocumentElement() const {
  if (!FDoc) return {};
  return TXMLNode(xmlDocGetRootElement(static_cast<xmlDocPtr>(FDoc)));
}

std::string TXMLDocument::SaveToString() const {
  if (!FDoc) return {};
  xmlBufferPtr Buf = xmlBufferCreate();
  if (!Buf) return {};
  std::string R = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  xmlSaveCtxtPtr Ctx = xmlSaveToBuffer(Buf, "UTF-8", XML_SAVE_NO_DECL);
  if (Ctx) {
    xmlSaveTree(Ctx, xmlDocGetRootElement(static_cast<xmlDocPtr>(FDoc)));
    // Closing flushes the output into Buf and must come before Buf is read.
    xmlSaveClose(Ctx);
    R.append(reinterpret_cast<const char*>(xmlBufferContent(Buf)),
             static_cast<size_t>(xmlBufferLength(Buf)));
  }
  xmlBufferFree(Buf);
  R += "\r\n";
  return R;
}

}  // namespace vellumo
