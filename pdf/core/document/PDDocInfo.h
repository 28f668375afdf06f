// TkvPDDocInfo: the document information dictionary (the trailer's Info):
// title, author, subject, keywords, creator, producer and the two dates.
// Texts are read as PDF text strings (UTF-16BE behind an FE FF mark, UTF-8
// behind EF BB BF, else PDFDocEncoding) and kept in Unicode.
#pragma once

#include <string>

#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDElement.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

enum TkvPDCustomInfoSchema : uint8_t {
  scAdobePDF,
  scBasic,
  scDublinCore,
  scJobTicket,
  scRightsManagement,
  scPagedText
};

// The Producer a new Info dictionary carries.
inline constexpr const char* kvDefaultProducer = "Quorlan PDF processor v 4.0";

// A PDF text string's bytes as UTF-16.
std::u16string kvDecodeTextString(const std::string& Bytes);
// Text as the bytes of a PDF text string: PDFDocEncoding when every
// character has a code there, else FE FF and UTF-16BE.
std::string kvEncodeTextString(const std::u16string& Text);

class TkvPDDocInfo : public TkvObject {
 public:
  // AInfo: the Info dictionary (the base document makes one with the default
  // Producer when the file has none). Not owned.
  TkvPDDocInfo(TkvPDDocIntf* AParentDoc, TkvPDDictionary* AInfo);

  std::u16string GetTitle() { return GetText("Title", FTitle); }
  std::u16string GetAuthor() { return GetText("Author", FAuthor); }
  std::u16string GetSubject() { return GetText("Subject", FSubject); }
  std::u16string GetKeyword() { return GetText("Keywords", FKeyword); }
  std::u16string GetCreator() { return GetText("Creator", FCreator); }
  std::u16string GetProducer() { return GetText("Producer", FProducer); }
  // "day/month/year hour:minute:second", plain numbers, no time zone.
  std::u16string GetCreateDate() { return GetDate("CreationDate", FCreateDate); }
  std::u16string GetModeDate() { return GetDate("ModDate", FModeDate); }

  // Title, Author, Subject, Keyword and Creator take hex text ("FEFF" and
  // four hex digits per code unit, or two hex digits per PDFDocEncoding
  // byte) and are written as hex strings.
  void SetTitle(const std::u16string& HexText) { SetHex("Title", HexText, FTitle); }
  void SetAuthor(const std::u16string& HexText) { SetHex("Author", HexText, FAuthor); }
  void SetSubject(const std::u16string& HexText) { SetHex("Subject", HexText, FSubject); }
  void SetKeyword(const std::u16string& HexText) { SetHex("Keywords", HexText, FKeyword); }
  void SetCreator(const std::u16string& HexText) { SetHex("Creator", HexText, FCreator); }
  // Producer and the dates take plain text, written as literal strings (the
  // producer as a text string, so that any script survives).
  void SetProducer(const std::u16string& Value) { SetLiteral("Producer", Value, FProducer); }
  void SetCreateDate(const std::u16string& Value) { SetLiteral("CreationDate", Value, FCreateDate); }
  void SetModeDate(const std::u16string& Value) { SetLiteral("ModDate", Value, FModeDate); }

  // By key name, exactly as written in the file ("Title", "Author",
  // "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate");
  // other keys leave Value unchanged / do nothing.
  void GetInfo(const std::string& InfoKey, std::u16string& Value);
  void SetDocInfo(const std::string& InfoKey, const std::u16string& Value);

  // Takes the eight entries above from From as its file holds them: the dates
  // stay PDF date strings ("D:..."), the texts keep their bytes. An entry that
  // From lacks or holds empty stays as it is here.
  void CopyEntriesFrom(TkvPDDocInfo& From);

  void AddCustomPDMetadata(const std::u16string&, const std::u16string&, TkvPDCustomInfoSchema) {}
  int32_t CountXMPMetadataArrayItems(const std::u16string&, const std::u16string&) { return 0; }
  TkvPDDictionary* GetInfoDict() const { return FInfo; }

 private:
  std::u16string GetText(const char* Key, std::u16string& Cache);
  std::u16string GetDate(const char* Key, std::u16string& Cache);
  void SetHex(const char* Key, const std::u16string& HexText, std::u16string& Cache);
  void SetLiteral(const char* Key, const std::u16string& Value, std::u16string& Cache);

  TkvPDDocIntf* FParentDoc;
  TkvPDDictionary* FInfo;
  std::u16string FAuthor, FCreateDate, FCreator, FKeyword, FModeDate, FProducer, FSubject, FTitle;
};

class TkvPDViewerPref : public TkvPDElement {
 public:
  TkvPDViewerPref(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                  TkvPDBaseObject* ABaseObject)
      : TkvPDElement(ABaseObject, AParentDoc, AParentElement) {}
  bool GetCenterWindow() { return Get(0); }
  bool GetDisplayDocTitle() { return Get(1); }
  bool GetFitWindow() { return Get(2); }
  bool GetHideMenuBar() { return Get(3); }
  bool GetHideToolBar() { return Get(4); }
  bool GetHideWindowUI() { return Get(5); }
  // Setters write at once; a state already read keeps its answer.
  void SetCenterWindow(bool V) { Set(0, V); }
  void SetDisplayDocTitle(bool V) { Set(1, V); }
  void SetFitWindow(bool V) { Set(2, V); }
  void SetHideMenuBar(bool V) { Set(3, V); }
  void SetHideToolBar(bool V) { Set(4, V); }
  void SetHideWindowUI(bool V) { Set(5, V); }

 private:
  bool Get(int I);
  void Set(int I, bool V);
  int8_t FStates[6] = {-1, -1, -1, -1, -1, -1};
};

}  // namespace vellumo
