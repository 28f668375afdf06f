#include "convert/readers/xml/kvXMLParser.h"

#include "convert/readers/xml/kvStreamReader.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {

namespace {
const std::string Empty;
}

const std::string& PXMLNode::NodeName() const { return FNode ? FNode->Name : Empty; }
const std::string& PXMLNode::NodeValue() const { return FNode ? FNode->Text : Empty; }

std::string PXMLNode::GetAttribute(const std::string& Name) const {
  if (!FNode) return std::string();
  const kvxml::TXmlAttribute* A = FNode->AttributeList.Find(Name);
  return A ? A->Value() : std::string();
}

bool PXMLNode::FindAttribute(const std::string& Name, std::string& Value) const {
  Value = GetAttribute(Name);
  return !Value.empty();
}

PXMLNode PXMLNode::FindChild(const std::string& Name) const {
  return FNode ? PXMLNode(FNode->ChildNodes.Find(Name, 1u << kvxml::ntElement)) : PXMLNode();
}

PXMLNode PXMLNode::FirstChild() const {
  return FNode && FNode->ChildNodes.Count() ? PXMLNode(FNode->ChildNodes.Get(0)) : PXMLNode();
}

PXMLNode PXMLNode::NextSibling() const {
  return FNode ? PXMLNode(FNode->NextSibling()) : PXMLNode();
}

PXMLNode PXMLNode::FirstElement() const {
  PXMLNode N = FirstChild();
  while (N && N->NodeType != kvxml::ntElement) N = N.NextSibling();
  return N;
}

PXMLNode PXMLNode::NextElement() const {
  PXMLNode N = NextSibling();
  while (N && N->NodeType != kvxml::ntElement) N = N.NextSibling();
  return N;
}

PXMLNode PXMLNode::Getparent() const { return FNode ? PXMLNode(FNode->Parent) : PXMLNode(); }

PXMLNode PXMLNode::CreateElement(const std::string& Name) const {
  return FNode ? PXMLNode(FNode->AddChild(Name)) : PXMLNode();
}

void PXMLNode::AppendChild(PXMLNode Child) const {
  if (FNode && Child) FNode->ChildNodes.Add(Child.Node());
}

void TXMLDocument::LoadPart(TStream& Stream) {
  Stream.SetPosition(0);
  // Parts are UTF-8 unless a byte-order mark says otherwise; the reader decodes them block
  // by block, keeping characters cut at a block's end whole.
  TkvStreamReader Reader(&Stream, CP_UTF8, true, 4096);
  ReadDocument(WideToUtf8(Reader.ReadToEnd()));
}

std::unique_ptr<IXMLDocument> CreateXMLDocument() { return std::make_unique<IXMLDocument>(); }

}  // namespace vellumo::kvconv
