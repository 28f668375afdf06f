// The names through which the DOCX part readers use the shared XML tree: a document that
// loads one part from a stream, and a small handle on one of its nodes with the lookups
// the readers make (an attribute's value, the first child element of a name).
#pragma once

#include <memory>
#include <string>

#include "platform/xmltree/kvXMLPaser.h"

namespace vellumo::kvconv {

using kvxml::TXmlNode;
using kvxml::TXmlTree;

// A non-owning handle on a node of a TXMLDocument; null when it names no node. It is valid
// while its document lives.
class PXMLNode {
 public:
  PXMLNode(TXmlNode* Node = nullptr) : FNode(Node) {}
  TXmlNode* Node() const { return FNode; }
  TXmlNode* operator->() const { return FNode; }
  explicit operator bool() const { return FNode != nullptr; }
  bool operator==(const PXMLNode& Other) const { return FNode == Other.FNode; }

  const std::string& NodeName() const;
  const std::string& NodeValue() const;
  // The attribute's value, or "" when the node has no such attribute.
  std::string GetAttribute(const std::string& Name) const;
  // True and the value when the attribute is present with a non-empty value.
  bool FindAttribute(const std::string& Name, std::string& Value) const;
  // The first child element of that exact name, or null.
  PXMLNode FindChild(const std::string& Name) const;
  PXMLNode SelectNode(const std::string& Name) const { return FindChild(Name); }
  // The first child and the next sibling of any kind, or null.
  PXMLNode FirstChild() const;
  PXMLNode NextSibling() const;
  // The first child element and the next sibling element, or null.
  PXMLNode FirstElement() const;
  PXMLNode NextElement() const;
  PXMLNode Getparent() const;
  PXMLNode CreateElement(const std::string& Name) const;
  void AppendChild(PXMLNode Child) const;

 private:
  TXmlNode* FNode;
};

class TXMLDocument : public TXmlTree {
 public:
  // The document element of the part, or null.
  PXMLNode GetDocumentElement() const { return PXMLNode(DocumentElement()); }
  // An unattached element of this document (the caller adds it to a node).
  PXMLNode CreateElement(const std::string& Name) { return PXMLNode(CreateNode(Name)); }
  // Reads the whole of Stream from its start, in blocks of 4096 bytes.
  void LoadPart(TStream& Stream);
};

class IXMLDocument : public TXMLDocument {};

std::unique_ptr<IXMLDocument> CreateXMLDocument();

}  // namespace vellumo::kvconv
