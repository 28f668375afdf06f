// A small XML document object model over libxml2: load a document from bytes,
// walk and edit its nodes, save it back. Text is UTF-8 throughout. Only this
// layer includes the libxml2 headers; the library is loaded when the first
// document parses (LoadFromString fails with the reason when it cannot be).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vellumo {

class TXMLDocument;

// A handle on one node of a TXMLDocument; it owns nothing and is valid while
// the node is in its document. A default handle is null (IsNull).
class TXMLNode {
 public:
  TXMLNode() = default;
  bool IsNull() const { return FNode == nullptr; }
  explicit operator bool() const { return FNode != nullptr; }
  bool operator==(const TXMLNode& O) const { return FNode == O.FNode; }

  // The node's name as written, with its namespace prefix ("xfa:data");
  // "#text", "#comment" ... for the other kinds.
  std::string NodeName() const;
  bool IsElement() const;
  // Every child node, elements and text alike, in document order.
  int32_t ChildCount() const;
  TXMLNode Child(int32_t Index) const;
  // Walking the children one after the other (Child(Index) counts from the first each
  // time): the first child, and the node after this one; null at the end.
  TXMLNode FirstChild() const;
  TXMLNode NextSibling() const;
  bool HasChildNodes() const { return ChildCount() > 0; }
  // Unlinks and frees the child at Index; nothing out of range.
  void DeleteChild(int32_t Index);
  // A new element child named Name, placed at Index (appended when Index is
  // out of range); a null handle for an element that cannot hold children.
  TXMLNode AddChild(const std::string& Name, int32_t Index);
  // The text of the node and everything below it.
  std::string GetText() const;
  // Replaces the node's children by one text node.
  void SetText(const std::string& Value);
  // For an element the same as SetText; for a text or attribute node its content.
  void SetNodeValue(const std::string& Value);
  // The attribute's value; empty (Found false) when the node has none.
  std::string GetAttribute(const std::string& Name, bool* Found = nullptr) const;
  void SetAttribute(const std::string& Name, const std::string& Value);

 private:
  friend class TXMLDocument;
  explicit TXMLNode(void* ANode) : FNode(ANode) {}
  void* FNode = nullptr;  // xmlNodePtr
};

class TXMLDocument {
 public:
  TXMLDocument();
  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  // Parses Bytes (no network access, no external entities). False, with the
  // document left empty and GetError set, for text that is not well formed.
  bool LoadFromString(std::string_view Bytes);
  bool IsActive() const { return FDoc != nullptr; }
  const std::string& GetError() const { return FError; }
  // The root element; null for an empty document.
  TXMLNode DocumentElement() const;
  // The document as UTF-8 text: "<?xml version="1.0" encoding="UTF-8"?>",
  // CR LF, the root element, CR LF. Empty for an empty document.
  std::string SaveToString() const;
  void Clear();

 private:
  void* FDoc = nullptr;  // xmlDocPtr
  std::string FError;
};

}  // namespace vellumo
