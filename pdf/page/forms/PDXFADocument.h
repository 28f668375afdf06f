// TkvPDXFADocument: the XFA form description of an AcroForm as two XML
// documents, the template packet and the data-sets packet, with name-based
// edits (delete a field, read and change a node's value, rename a node,
// change attributes). Edits stay in the documents until Update, which writes
// both back into the AcroForm's /XFA array as new stream objects; a packet
// that could not be read is never written back, so nothing of it is lost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/objects/PDElement.h"
#include "platform/xml/XMLDoc.h"

namespace vellumo {

class TkvPDCatalog;
class TkvPDObjectStore;

class TkvPDXFADocument : public TkvPDElement {
 public:
  // A walk goes no deeper than this into the XML tree.
  static constexpr int kMaxDepth = 256;

  // ATemplate and ADataSets are the packets' bytes (each may start with the
  // preamble's XML declaration). AStore makes the new packet streams.
  TkvPDXFADocument(TkvPDDocIntf* AParentDoc, TkvPDObjectStore* AStore, const std::string& ATemplate,
                   const std::string& ADataSets, TkvPDCatalog* AParentElement);
  ~TkvPDXFADocument() override;

  TXMLNode GetTempRootNode() const { return FTemplate.DocumentElement(); }
  TXMLNode GetDataRootNode() const { return FDataSets.DocumentElement(); }
  bool TemplateLoaded() const { return FTemplate.IsActive(); }
  bool DataSetsLoaded() const { return FDataSets.IsActive(); }

  // Names and values are 8-bit (ANSI) text, converted to and from UTF-8.
  // The first child named ANodeName (depth first, in order) is deleted.
  void DeleteNodeInDataSets(TXMLNode ARoot, const std::string& ANodeName);
  // The first "field" element whose name attribute is AFieldName is deleted.
  void DeleteNodeInTemplate(TXMLNode ARoot, const std::string& AFieldName);
  // The text of the first node named ANodeName; AResult unchanged when none.
  void GetNodeValue(TXMLNode ARoot, const std::string& ANodeName, std::string& AResult);
  void SetNodeValue(TXMLNode ARoot, const std::string& ANodeName, const std::string& AValue);
  // Replaces the first node named ANodeName by a new node ANewNodeName at
  // the same place, holding ANewValue.
  void UpdateNodeAt(TXMLNode ARoot, const std::string& ANodeName, const std::string& ANewValue,
                    const std::string& ANewNodeName);
  // Renames the first "field" or "exclGroup" whose name attribute is AOldName.
  void SetNodeName(TXMLNode ARoot, const std::string& AOldName, const std::string& ANewName);
  // Sets attribute AAttrName of the first "field" or "exclGroup" whose value
  // of it is AOldValue.
  void SetAttributes(TXMLNode ARoot, const std::string& AAttrName, const std::string& ANewValue,
                     const std::string& AOldValue);

  // Writes both packets back into /XFA (a packet that failed to load is left
  // as it was).
  void Update() override;
  // Replaces the stream after each APacketName entry of /XFA by a new stream
  // holding the body of AXML (its XML declaration and surrounding line
  // breaks dropped).
  void ReplaceXFAPacket(const std::string& APacketName, const std::string& AXML);

 private:
  TkvPDObjectStore* FStore;
  TXMLDocument FTemplate;
  TXMLDocument FDataSets;
};

// The body of a saved packet: AXML without a leading XML declaration and the
// line breaks around it and at the end.
std::string kvXFAPacketBody(const std::string& AXML);

}  // namespace vellumo
