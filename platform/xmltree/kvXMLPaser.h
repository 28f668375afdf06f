// A small XML document object model with its own forgiving reader and writer: a tree of
// nodes under an invisible root, read by a non-validating tag scanner (malformed input
// yields some tree, never an error) and written back with a fixed indentation style.
// Text is held as UTF-8. It depends on nothing of the export engine, so any reader of XML
// files may use it.
//
// Hostile input ends cleanly: reading, writing and freeing never recurse over the nesting
// depth, and no entity is expanded beyond the five predefined ones and character references,
// which are decoded in every text and attribute value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo::kvxml {

enum TXmlNodeType {
  ntElement,
  ntText,
  ntCData,
  ntProcessingInstr,
  ntComment,
  ntDocument,
  ntDocType,
  ntXmlDecl
};
// A set of node types: bit N stands for the value N; 0 means any type.
using TXmlNodeTypes = uint32_t;
enum TXmlAttributeType { atValue, atSingle };
enum TXmlOption {
  doNodeAutoIndent,
  doCompact,
  doParseProcessingInstr,
  doPreserveWhiteSpace,
  doCaseInsensitive,
  doWriteBOM
};
using TXmlOptions = uint32_t;  // bit N stands for TXmlOption N
enum TExtractTextOption { etoDeleteStopChar = 1, etoStopString = 2 };
using TExtractTextOptions = uint32_t;

// An index outside a node list.
class EListError : public Exception {
 public:
  explicit EListError(int64_t Index)
      : Exception("List index out of bounds (" + std::to_string(Index) + ")") {}
};

class TXmlTree;
class TXmlNode;

class TXmlAttribute {
 public:
  std::string Name;
  TXmlAttributeType AttributeType = atSingle;
  const std::string& Value() const { return FValue; }
  void SetValue(const std::string& V) {
    FValue = V;
    AttributeType = atValue;
  }
  // The name, and for atValue ="escaped value".
  std::string AsString() const;
  static std::string Escape(const std::string& Value);

 private:
  std::string FValue;
};

class TXmlAttributeList {
 public:
  TXmlTree* Document = nullptr;
  TXmlAttribute* Add(const std::string& Name);
  TXmlAttribute* Find(const std::string& Name) const;
  void Delete(const std::string& Name);
  bool HasAttribute(const std::string& Name) const { return Find(Name) != nullptr; }
  // " name=\"value\"" for every attribute in order.
  std::string AsString() const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TXmlAttribute* Get(int32_t Index) const;
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TXmlAttribute>> FItems;
};

// The children of a node (owning) or a result of FindNodes (not owning).
class TXmlNodeList {
 public:
  explicit TXmlNodeList(bool Owns = true) : FOwns(Owns) {}
  ~TXmlNodeList();
  TXmlNodeList(const TXmlNodeList&) = delete;
  TXmlNodeList& operator=(const TXmlNodeList&) = delete;

  TXmlTree* Document = nullptr;
  TXmlNode* Parent = nullptr;

  int32_t Add(TXmlNode* Value);  // takes an owning list's node over; sets its parent
  TXmlNode* Add(TXmlNodeType NodeType);
  TXmlNode* Add(const std::string& Name, TXmlNodeType NodeType);
  TXmlNode* Find(const std::string& Name, TXmlNodeTypes Types = 0) const;
  TXmlNode* FindNode(const std::string& Name, TXmlNodeTypes Types = 0) const {
    return Find(Name, Types);
  }
  TXmlNode* Find(const std::string& Name, const std::string& AttrName, TXmlNodeTypes Types) const;
  TXmlNode* Find(const std::string& Name, const std::string& AttrName, const std::string& AttrValue,
                 TXmlNodeTypes Types) const;
  std::unique_ptr<TXmlNodeList> FindNodes(const std::string& Name, TXmlNodeTypes Types = 0) const;
  bool HasNode(const std::string& Name, TXmlNodeTypes Types = 0) const {
    return Find(Name, Types) != nullptr;
  }
  TXmlNode* Insert(const std::string& Name, int32_t Position, TXmlNodeType NodeType);
  // The first node; raises EListError when the list is empty.
  TXmlNode* FirstChild() const;
  TXmlNode* NextSibling(const TXmlNode* Node) const;
  TXmlNode* PreviousSibling(const TXmlNode* Node) const;
  // Raises EListError for an index out of range.
  TXmlNode* Get(int32_t Index) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  int32_t IndexOf(const TXmlNode* Node) const;
  // Frees (owning) or forgets every node, without recursing over the depth.
  void Clear();

 private:
  friend class TXmlNode;
  bool FOwns;
  std::vector<TXmlNode*> FItems;
};

class TXmlNode {
 public:
  explicit TXmlNode(TXmlNodeType ANodeType = ntElement);
  ~TXmlNode();
  TXmlNode(const TXmlNode&) = delete;
  TXmlNode& operator=(const TXmlNode&) = delete;

  TXmlAttributeList AttributeList;
  TXmlNodeList ChildNodes;
  std::string Name;
  TXmlNodeType NodeType = ntElement;
  TXmlNode* Parent = nullptr;
  std::string Text;

  TXmlTree* Document() const { return FDocument; }
  void SetDocument(TXmlTree* D);
  const std::string& NodeName() const { return Name; }
  const std::string& NodeValue() const { return Text; }

  std::string GetAttributeValue(const std::string& Name) const;
  TXmlNode* SetAttributeValue(const std::string& Name, const std::string& Value) {
    return SetAttribute(Name, Value);
  }
  TXmlNode* Find(const std::string& Name, TXmlNodeTypes Types = 0) const {
    return ChildNodes.Find(Name, Types);
  }
  TXmlNode* Find(const std::string& Name, const std::string& AttrName, TXmlNodeTypes Types) const {
    return ChildNodes.Find(Name, AttrName, Types);
  }
  TXmlNode* Find(const std::string& Name, const std::string& AttrName, const std::string& AttrValue,
                 TXmlNodeTypes Types) const {
    return ChildNodes.Find(Name, AttrName, AttrValue, Types);
  }
  std::unique_ptr<TXmlNodeList> FindNodes(const std::string& Name, TXmlNodeTypes Types = 0) const {
    return ChildNodes.FindNodes(Name, Types);
  }
  bool HasAttribute(const std::string& AttrName) const {
    return AttributeList.HasAttribute(AttrName);
  }
  bool HasChild(const std::string& Name, TXmlNodeTypes Types = 0) const {
    return ChildNodes.HasNode(Name, Types);
  }
  TXmlNode* AddChild(const std::string& AName, TXmlNodeType ANodeType = ntElement) {
    return ChildNodes.Add(AName, ANodeType);
  }
  TXmlNode* InsertChild(const std::string& Name, int32_t Position,
                        TXmlNodeType NodeType = ntElement);
  TXmlNode* SetText(const std::string& Value) {
    Text = Value;
    return this;
  }
  TXmlNode* SetAttribute(const std::string& AttrName, const std::string& AttrValue);
  // Raises EListError when the node has no child.
  TXmlNode* FirstChild() const { return ChildNodes.FirstChild(); }
  TXmlNode* LastChild() const;
  TXmlNode* NextSibling() const { return Parent ? Parent->ChildNodes.NextSibling(this) : nullptr; }
  TXmlNode* PreviousSibling() const {
    return Parent ? Parent->ChildNodes.PreviousSibling(this) : nullptr;
  }
  bool HasChildNodes() const { return ChildNodes.Count() > 0; }
  bool IsTextElement() const { return !Text.empty() && !HasChildNodes(); }
  TXmlNode* SetNodeType(TXmlNodeType Value) {
    NodeType = Value;
    return this;
  }
  void Clear();

 private:
  friend class TXmlNodeList;
  TXmlTree* FDocument = nullptr;
  mutable size_t FIndexHint = 0;  // where the parent's list last held this node
};

class TXmlTree {
 public:
  TXmlTree();
  virtual ~TXmlTree();
  TXmlTree(const TXmlTree&) = delete;
  TXmlTree& operator=(const TXmlTree&) = delete;

  std::unique_ptr<TXmlNode> Root;
  std::string NodeIndentStr = "  ";
  std::string LineBreak = "\r\n";
  TXmlOptions Options = (1u << doNodeAutoIndent) | (1u << doWriteBOM);

  TXmlNodeList& ChildNodes() { return Root->ChildNodes; }
  TXmlNode* DocumentElement() const { return FDocumentElement; }
  void SetDocumentElement(TXmlNode* Node);
  TXmlNode* Header() const { return FHeader; }
  std::string Encoding() const;
  void SetEncoding(const std::string& V);
  std::string Version() const;
  void SetVersion(const std::string& V);
  std::string StandAlone() const;
  void SetStandAlone(const std::string& V);
  bool PreserveWhitespace() const { return Options & (1u << doPreserveWhiteSpace); }
  void SetPreserveWhitespace(bool V);
  // The whole document as text, and reading one from text (UTF-8).
  std::string GetText();
  void SetText(const std::string& Value);
  std::string Xml() { return GetText(); }
  void SetXml(const std::string& Value) { SetText(Value); }

  void Clear();
  TXmlNode* AddChild(const std::string& Name, TXmlNodeType NodeType = ntElement);
  TXmlNode* CreateNode(const std::string& Name, TXmlNodeType NodeType = ntElement);
  static std::string Escape(const std::string& Value);
  static std::string Unescape(const std::string& Value);
  void LoadFromFile(const std::string& FileName, int32_t BufferSize = 4096);
  void LoadFromStream(TStream& Stream, int32_t BufferSize = 4096);
  void ParseAttributes(const std::string& AttribStr, TXmlAttributeList& AttributeList);
  void SaveToFile(const std::string& FileName);
  void SaveToStream(TStream& Stream);

  // Names compare as the options say (exactly, or without regard to case).
  bool SameText(const std::string& A, const std::string& B) const;

 protected:
  virtual void ReadDocument(const std::string& Input);
  virtual void WriteDocument(std::string& Out);
  void EnsureHeader();

 private:
  struct TReader;
  TXmlNode* ReadTag(TReader& R, TXmlNode*& Parent);
  TXmlNode* MakeTagNode(const std::string& TagText, TXmlNode*& Parent);
  void AddTextNode(const std::string& Text, TXmlNode* Parent);
  // An element marked xml:space="preserve" keeps text made only of blanks.
  bool KeepsBlanks(const TXmlNode* Node) const;
  TXmlNode* FHeader = nullptr;
  TXmlNode* FDocumentElement = nullptr;
};

}  // namespace vellumo::kvxml
