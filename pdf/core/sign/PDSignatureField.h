// The signature form field (FT Sig): reads the signature a field carries
// (its V dictionary) and prepares a new one. Preparing checks the
// certificate first, then writes the field's visible appearance (when its
// rectangle has a size), a placeholder value dictionary that reserves room
// in the written file, and the base document's signing settings; the save
// signs (see PDSigning.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDColorValue.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/document/PDTypes.h"
#include "pdf/core/objects/PDElement.h"
#include "pdf/core/sign/PDSignature.h"

namespace vellumo {

class TkvPDBaseDoc;
class TkvPDDictionary;
class TkvPDDocument;

// The font of the visible text: Size as the field keeps it (the appearance
// writes Round(Size * 0.75) points), Color 0x00BBGGRR.
struct TkvSigFieldFont {
  std::string Name;
  double Size = 8;
  bool Bold = false;
  bool Italic = false;
  uint32_t Color = 0;
};

class TkvPDSignatureField : public TkvPDElement {
 public:
  // A new field without a signature.
  TkvPDSignatureField();
  // A new field with a new signature (the defaults of TkvPDSignature).
  explicit TkvPDSignatureField(bool DummyParameter);
  // A field of a file (its field dictionary, which is its widget as well).
  TkvPDSignatureField(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                      TkvPDBaseObject* ABaseObject);
  ~TkvPDSignatureField() override;

  // The field's signature: made from V on first use for a signed field (and
  // validated); otherwise what exists (nullptr for an unsigned field).
  TkvPDSignature* GetSignature();

  // Prepares the field to be signed at the next save with the certificate of
  // a PFX file. Raises "Invalid password!" (ExInvalidPassword) when the file
  // does not open with the password; the field and the document are then
  // left as they were. A field that already carries a V dictionary is left
  // unchanged.
  void Fill(const std::string& APFXFileName, const std::string& APFXPassword, TDateTime ADateTime,
            const std::string& AReason, const std::string& ALocation,
            const std::string& AContactInfo, bool ADetached);
  void Fill(const std::string& APFXFileName, const std::string& APFXPassword,
            const std::string& AReason, const std::string& ALocation,
            const std::string& AContactInfo, bool ADetached) {
    Fill(APFXFileName, APFXPassword, 0, AReason, ALocation, AContactInfo, ADetached);
  }
  // The same with a certificate of a certificate store ("subject [serial]");
  // "Invalid certificate name!" when the store has no such certificate.
  void FillUsingCertStore(const std::u16string& ACertificateStorageName,
                          const std::u16string& ACertificateName, TDateTime ADateTime,
                          const std::string& AReason, const std::string& ALocation,
                          const std::string& AContactInfo, bool ADetached);
  void FillUsingCertStore(const std::u16string& ACertificateStorageName,
                          const std::u16string& ACertificateName, const std::string& AReason,
                          const std::string& ALocation, const std::string& AContactInfo,
                          bool ADetached) {
    FillUsingCertStore(ACertificateStorageName, ACertificateName, 0, AReason, ALocation,
                       AContactInfo, ADetached);
  }

  // Writes a new field (its signature already set up, see TkvPDDocument::
  // AddSignature) onto page APageNumber of ADoc: the field and widget
  // dictionary in the page's Annots and the AcroForm's Fields, then prepared
  // as Fill does. The same failures as Fill, with nothing written.
  void AddToPage(TkvPDDocument& ADoc, int32_t APageNumber);

  const std::string& GetFieldName() const { return FFieldName; }
  void SetFieldName(const std::string& V) { FFieldName = V; }
  // Top-down page coordinates (Top measured from the top of the page).
  TkvPDRect& GetRect() { return FRect; }
  const TkvPDColorValue& GetBackGroundColor() const { return FBackGroundColor; }
  void SetBackGroundColor(const TkvPDColorValue& V) { FBackGroundColor = V; }
  const TkvPDColorValue& GetBorderColor() const { return FBorderColor; }
  void SetBorderColor(const TkvPDColorValue& V) { FBorderColor = V; }
  TkvSigFieldFont& GetFont() { return FFont; }
  TkvPDFormFieldOrientation GetOrientation() const { return FOrientation; }
  void SetOrientation(TkvPDFormFieldOrientation V) { FOrientation = V; }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool V) { FVisible = V; }
  bool GetIsBlank() const { return FIsBlank; }
  // CA of the appearance characteristics (MK).
  std::string GetNormalCaption();
  void SetNormalCaption(const std::string& V);
  TkvPDDictionary* GetDict() const;

  // The lines a visible signature shows, from its display options, for the
  // signer SignerName (with the labels when the options ask for them).
  static std::vector<std::string> AppearanceLines(const TkvPDSignature& Sig,
                                                  const std::string& SignerName);
  // The appearance content for a field W x H with these lines (the font size
  // is lowered by 2 until the lines fit, down to 3; Font receives it).
  static std::string AppearanceContent(const std::vector<std::string>& Lines, double W, double H,
                                       TkvSigFieldFont& Font, const TkvPDColorValue& Background,
                                       const TkvPDColorValue& Border, const std::string& Tag);

 private:
  // The certificate check, appearance, placeholder and settings, in that
  // order; nothing is changed before the check passes.
  void Prepare(TkvPDSignature& Sig, const std::string& SignerName);
  // The signer's name for the appearance; raises for a certificate that
  // cannot be had.
  static std::string CheckCertificate(const TkvPDSignature& Sig);
  TkvPDBaseDoc* BaseDoc() const;
  // Page height of the field's page (for the rectangle's PDF coordinates).
  double FPageHeight = 0;

  std::string FFieldName;
  TkvPDRect FRect;
  TkvPDColorValue FBackGroundColor;
  TkvPDColorValue FBorderColor;
  TkvSigFieldFont FFont;
  TkvPDFormFieldOrientation FOrientation = ffo0;
  std::string FNormalCaption;
  bool FCaptionRead = false;
  bool FVisible = false;
  bool FIsBlank = false;
  std::unique_ptr<TkvPDSignature> FSignature;
};

// Whether V is a signature value dictionary with a non-empty /Contents.
bool kvIsSignedValue(TkvPDBaseObject* V);
// Whether a signature field of the document's form carries a signature.
bool kvHasSignedField(TkvPDBaseDoc& Doc);

// The signature fields a document hands out; it owns them.
class TkvPDSignatureFields : public TkvObject {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TkvPDSignatureField* GetItem(int32_t Index) const {
    return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)].get() : nullptr;
  }
  void Add(std::unique_ptr<TkvPDSignatureField> Item) { FItems.push_back(std::move(Item)); }

 private:
  std::vector<std::unique_ptr<TkvPDSignatureField>> FItems;
};

}  // namespace vellumo
