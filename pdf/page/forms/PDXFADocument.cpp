/*
 * Edits two XML packets of an AcroForm's XFA data in memory and writes them back into the PDF on
 * request. The constructor parses the packets; the name-based methods then go through Walk, which
 * hands visited elements, with their parent and index, to a small match function that reads or
 * changes them on the spot. Names and values pass from ANSI to UTF-8 before they meet the tree.
 * Update serialises the loaded documents and ReplaceXFAPacket swaps new streams into the /XFA
 * array, so edits made after Update need another call to reach the PDF.
 */
#include "pdf/page/forms/PDXFADocument.h"

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/page/forms/PDFieldText.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

std::string U(const std::string& Ansi) { return WideToUtf8(AnsiToWide(Ansi)); }
std::string A(const std::string& Utf8) { return WideToAnsi(Utf8ToWide(Utf8)); }

// Depth-first over the children of Node in order: Match decides whether a
// child is a hit (and acts on it, returning true); a child that is no hit is
// searched when Descend says so. The first hit ends the walk at its level.
template <typename TMatch, typename TDescend>
bool Walk(TXMLNode Node, int Depth, TMatch&& Match, TDescend&& Descend) {
  // Callers start at depth 0 and kMaxDepth itself is still walked; the limit bounds the recursion
  // on deeply nested XML.
  if (Node.IsNull() || Depth > TkvPDXFADocument::kMaxDepth) return false;
  const int32_t N = Node.ChildCount();
  for (int32_t I = 0; I < N; ++I) {
    TXMLNode C = Node.Child(I);
    if (!C.IsElement()) continue;
    // A hit must leave this loop at once: Match may have deleted child I, and then N and the later
    // indexes no longer fit the list.
    if (Match(Node, I, C)) return true;
    if (Descend(C) && C.HasChildNodes()) Walk(C, Depth + 1, Match, Descend);
  }
  return false;
}

bool IsFieldLike(const TXMLNode& C) {
  const std::string N = C.NodeName();
  return N == "field" || N == "exclGroup";
}

}  // namespace

// Moves B and E inwards over the text, so "<?xml version='1.0'?>", a line break, "<a/>" and
// another line break give "<a/>". Spaces and tabs at either end stay.
std::string kvXFAPacketBody(const std::string& AXML) {
  size_t B = 0, E = AXML.size();
  if (AXML.compare(0, 5, "<?xml") == 0) {
    const size_t End = AXML.find("?>");
    // A declaration that is never closed leaves nothing to keep, so the body comes out empty.
    B = End == std::string::npos ? AXML.size() : End + 2;
  }
  while (B < E && (AXML[B] == '\r' || AXML[B] == '\n')) ++B;
  while (E > B && (AXML[E - 1] == '\r' || AXML[E - 1] == '\n')) --E;
  return AXML.substr(B, E - B);
}

// An empty packet string is not parsed at all. AStore is kept as a plain pointer that the
// destructor does not delete, so it has to outlive this object.
TkvPDXFADocument::TkvPDXFADocument(TkvPDDocIntf* AParentDoc, TkvPDObjectStore* AStore,
                                   const std::string& ATemplate, const std::string& ADataSets,
                                   TkvPDCatalog* AParentElement)
    : TkvPDElement(nullptr, AParentDoc, AParentElement), FStore(AStore) {
  if (!ADataSets.empty()) FDataSets.LoadFromString(ADataSets);
  if (!ATemplate.empty()) FTemplate.LoadFromString(ATemplate);
}

TkvPDXFADocument::~TkvPDXFADocument() = default;

void TkvPDXFADocument::DeleteNodeInDataSets(TXMLNode ARoot, const std::string& ANodeName) {
  const std::string Name = U(ANodeName);
  Walk(
      ARoot, 0,
      [&](TXMLNode Parent, int32_t I, TXMLNode C) {
        if (C.NodeName() != Name) return false;
        Parent.DeleteChild(I);
        return true;
      },
      [](const TXMLNode&) { return true; });
}

// Fields are told apart by their name attribute, not by their tag. The walk does not look inside a
// field, since Descend refuses it. ARoot itself is not tested, here or in the other walks.
void TkvPDXFADocument::DeleteNodeInTemplate(TXMLNode ARoot, const std::string& AFieldName) {
  const std::string Name = U(AFieldName);
  Walk(
      ARoot, 0,
      [&](TXMLNode Parent, int32_t I, TXMLNode C) {
        if (C.NodeName() != "field" || C.GetAttribute("name") != Name) return false;
        Parent.DeleteChild(I);
        return true;
      },
      [](const TXMLNode& C) { return C.NodeName() != "field"; });
}

void TkvPDXFADocument::GetNodeValue(TXMLNode ARoot, const std::string& ANodeName,
                                    std::string& AResult) {
  const std::string Name = U(ANodeName);
  Walk(
      ARoot, 0,
      [&](TXMLNode, int32_t, TXMLNode C) {
        if (C.NodeName() != Name) return false;
        AResult = A(C.GetText());
        return true;
      },
      [](const TXMLNode&) { return true; });
}

void TkvPDXFADocument::SetNodeValue(TXMLNode ARoot, const std::string& ANodeName,
                                    const std::string& AValue) {
  const std::string Name = U(ANodeName);
  Walk(
      ARoot, 0,
      [&](TXMLNode, int32_t, TXMLNode C) {
        if (C.NodeName() != Name) return false;
        C.SetText(U(AValue));
        return true;
      },
      [](const TXMLNode&) { return true; });
}

void TkvPDXFADocument::UpdateNodeAt(TXMLNode ARoot, const std::string& ANodeName,
                                    const std::string& ANewValue,
                                    const std::string& ANewNodeName) {
  const std::string Name = U(ANodeName);
  Walk(
      ARoot, 0,
      [&](TXMLNode Parent, int32_t I, TXMLNode C) {
        if (C.NodeName() != Name) return false;
        Parent.DeleteChild(I);
        // Adding at the index just freed keeps the order of the siblings: with a, b, c and b
        // replaced, the delete leaves a, c and the insert at 1 gives a, new, c.
        TXMLNode New = Parent.AddChild(U(ANewNodeName), I);
        if (!New.IsNull()) New.SetNodeValue(U(ANewValue));
        return true;
      },
      [](const TXMLNode&) { return true; });
}

// Changes the name attribute, not the element's tag. SetAttributes takes the new value before the
// old one, hence the swapped arguments.
void TkvPDXFADocument::SetNodeName(TXMLNode ARoot, const std::string& AOldName,
                                   const std::string& ANewName) {
  SetAttributes(ARoot, "name", ANewName, AOldName);
}

void TkvPDXFADocument::SetAttributes(TXMLNode ARoot, const std::string& AAttrName,
                                     const std::string& ANewValue, const std::string& AOldValue) {
  const std::string Attr = U(AAttrName), Old = U(AOldValue), New = U(ANewValue);
  Walk(
      ARoot, 0,
      [&](TXMLNode, int32_t, TXMLNode C) {
        if (!IsFieldLike(C)) return false;
        bool Found = false;
        // Found separates a missing attribute from an empty one, so an empty AOldValue matches
        // just the elements that do carry the attribute.
        if (C.GetAttribute(Attr, &Found) != Old || !Found) return false;
        C.SetAttribute(Attr, New);
        return true;
      },
      [](const TXMLNode& C) { return !IsFieldLike(C); });
}

void TkvPDXFADocument::Update() {
  // A packet that did not load is left as the file has it.
  if (FTemplate.IsActive()) ReplaceXFAPacket("template", FTemplate.SaveToString());
  if (FDataSets.IsActive()) ReplaceXFAPacket("datasets", FDataSets.SaveToString());
}

void TkvPDXFADocument::ReplaceXFAPacket(const std::string& APacketName, const std::string& AXML) {
  // The constructor accepts a TkvPDCatalog as parent, which is what makes this cast valid.
  auto* Catalog = static_cast<TkvPDCatalog*>(FParentElement);
  TkvPDDictionary* AF = Catalog ? Catalog->GetAcroForm() : nullptr;
  TkvPDBaseObject* X = AF ? AF->LookUp("XFA") : nullptr;
  // An /XFA entry that is not an array of name and stream pairs is left alone.
  if (!X || !X->IsArray() || !FStore) return;
  auto* Arr = static_cast<TkvPDArray*>(X);
  const std::string Body = kvXFAPacketBody(AXML);
  // The bound I + 1 guarantees that a matching name has an element after it to replace.
  for (int32_t I = 0; I + 1 < Arr->GetLength(); ++I) {
    TkvPDBaseObject* E = Arr->Get(I);
    if (!E || !E->IsString() || kvStringBytes(E) != APacketName) continue;
    const uint32_t N = FStore->NewObjectNumber();
    auto D = std::make_unique<TkvPDDictionary>(FParentDoc);
    D->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Body.size())));
    auto* Mem = new TMemoryStream(std::vector<uint8_t>(Body.begin(), Body.end()));
    auto* Data = new TkvMemoryStream(Mem, 0, 0, false, true);
    auto S = std::make_unique<TkvPDStream>(Data, std::move(D), N, 0);
    S->SetIsChanged(true);
    FStore->AddToCollection(std::move(S));
    // Remove followed by Insert at the same index keeps the name and its stream side by side.
    Arr->Remove(I + 1);
    Arr->Insert(std::make_unique<TkvPDIndirectRef>(N, 0), I + 1);
    Arr->SetIsChanged(true);
    // Together with the loop's own step this jumps over the pair: a hit at 0 goes on at 2.
    ++I;
  }
  AF->SetIsChanged(true);
}

}  // namespace vellumo
