/*
 * Signs a loaded document through the kit and copies a field's signature data into plain view
 * objects for reading. The AddSignature overloads come down to SignWithPFX and the certificate
 * store overloads to their longest form; both of these turn the component's options, colour, font,
 * bounds and texts into kit values before a single kit call. On the reading side,
 * TkvPDFFormSignature makes a TkvPDFSignature from its field on demand, and that view keeps a
 * pointer to the field so that validity and certificate can be asked for again later. The field
 * must therefore outlive the views made from it.
 */
#include "pdf/components/kvPDFSignature.h"

#include <cmath>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDColorValue.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/document/kvFont.h"
#include "pdf/core/sign/PDSignatureField.h"
#include "pdf/page/PDPage.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

// Text as the bytes of a PDF text string (PDDocInfo.h, whose metadata-schema enumeration
// the component's own one would meet here).
std::string kvEncodeTextString(const std::u16string& Text);

// The component and the kit have separate enumerations, so options are matched one by one instead
// of copying the bits. An option added to the component's set has no effect on signatures until it
// gets a line here.
TkvSigDisplayOptions kvSigDisplayOptions(const TkvDisplayTextOptions& O) {
  TkvSigDisplayOptions R;
  if (O.Has(dtoReason)) R.Include(sdoReason);
  if (O.Has(dtoName)) R.Include(sdoName);
  if (O.Has(dtoDate)) R.Include(sdoDate);
  if (O.Has(dtoLabels)) R.Include(sdoLabels);
  if (O.Has(dtoLocation)) R.Include(sdoLocation);
  return R;
}

TkvPDColorValue kvSignatureColor(int32_t Color) {
  TkvPDColorValue C;
  C.ColorSpace = DeviceRGB;
  for (int I = 0; I < 3; ++I)
    C.Value[I] = Color == -1 ? -1.0 : static_cast<double>((Color >> (8 * I)) & 0xFF) / 255.0;
  return C;
}

// Without a font only the name is set, and size, style and colour stay as TkvFont makes them. A
// font with an empty name also keeps Arial but still passes on its size, style and colour. The
// caller owns the result.
std::unique_ptr<TkvFont> kvSignatureFont(const TFont* Font) {
  auto F = std::make_unique<TkvFont>();
  F->SetName("Arial");
  if (!Font) return F;
  if (!Font->GetName().empty()) F->SetName(Font->GetName());
  // The size in points, from the pixel height at the font's resolution.
  const int32_t Ppi = Font->GetPixelsPerInch() > 0 ? Font->GetPixelsPerInch() : 96;
  // The height may carry either sign, so its absolute value is used: -16 at 96 per inch gives 16 *
  // 72 / 96 = 12 points, and -13 gives 9.75, rounded to 10.
  F->SetSize(static_cast<int32_t>(std::lround(std::abs(Font->GetHeight()) * 72.0 / Ppi)));
  // Only bold and italic are kept; other style bits, such as underline, are masked off.
  F->SetStyle(Font->GetStyle() & (fsBold | fsItalic));
  // System colours (the window text colour by default) draw black.
  F->SetColor(Font->GetColor() < 0 ? 0 : Font->GetColor() & 0xFFFFFF);
  return F;
}

// ---------------------------------------------------------------- views

TkvPDFSignature::TkvPDFSignature() : FCertificate(std::make_unique<TkvPDFSigCertificate>()) {}
TkvPDFSignature::~TkvPDFSignature() = default;

// Takes a snapshot of the texts, handler, subfilter and date; later changes to the signature don't
// reach these copies. The field itself is only pointed to, not owned. For a field without a
// signature the pointer is still stored, and the other members keep their initial values.
void TkvPDFSignature::FillFrom(TkvPDSignatureField* Field) {
  FField = Field;
  TkvPDSignature* S = Field ? Field->GetSignature() : nullptr;
  if (!S) return;
  FAuthor = S->GetAuthor();
  FContactInfo = S->GetContactInfo();
  FLocation = S->GetLocation();
  FReason = S->GetReason();
  FHandler = S->GetHandler();
  FSubfilter = S->GetSubFilter();
  FDateTime = S->GetDateTime();
  // The call to GetIsValid also stores its answer in FIsValid. The certificate is copied ahead
  // only for a valid signature; otherwise it is read when GetCertificate is called.
  if (GetIsValid()) GetCertificate();
}

// Asks the signature again on each call and remembers the answer. When the field or its signature
// is absent, the last remembered value is returned, which is false if none was ever read.
bool TkvPDFSignature::GetIsValid() {
  if (TkvPDSignature* S = FField ? FField->GetSignature() : nullptr) FIsValid = S->GetIsValid();
  return FIsValid;
}

// Refreshes the same view object on each call, so the pointer returned stays the same while the
// field has a signature. The view belongs to this object. Once the signature is gone the view is
// freed, and pointers handed out before must no longer be used.
TkvPDFSigCertificate* TkvPDFSignature::GetCertificate() {
  TkvPDSignature* S = FField ? FField->GetSignature() : nullptr;
  if (!S) {
    FCertificate.reset();
    return nullptr;
  }
  if (!FCertificate) FCertificate = std::make_unique<TkvPDFSigCertificate>();
  // If the signature yields no certificate, the view keeps what it held, which for a new one is
  // empty names and zero dates. A non-null result therefore does not prove that a certificate was
  // read.
  if (TkvSigCertificate* C = S->GetCertificate()) {
    FCertificate->FSigner = C->GetSigner();
    FCertificate->FSubject = C->GetSubject();
    FCertificate->FIssuer = C->GetIssuer();
    FCertificate->FNotBeforeDate = C->GetValidFrom();
    FCertificate->FNotAfterDate = C->GetValidTill();
    FCertificate->FExpired = C->GetIsExpired();
  }
  return FCertificate.get();
}

TkvPDFFormSignature::TkvPDFFormSignature()
    : TkvPDFFormField(std::make_unique<TkvPDSignatureField>()) {}

// The base is given no field to own; the pointer is set afterwards, so the field stays with its
// document and must outlive this wrapper.
TkvPDFFormSignature::TkvPDFFormSignature(TkvPDSignatureField* Field) : TkvPDFFormField(nullptr) {
  FFormField = Field;
}

TkvPDFFormSignature::~TkvPDFFormSignature() = default;

TkvPDSignatureField* TkvPDFFormSignature::GetField() const {
  return dynamic_cast<TkvPDSignatureField*>(FFormField);
}

// The view is made once and then reused, so its copied texts date from the first successful read.
// A null result is not remembered: a field that gets its signature later is picked up by the next
// call.
TkvPDFSignature* TkvPDFFormSignature::GetSignature() {
  TkvPDSignatureField* Field = GetField();
  if (!FSignature && Field && Field->GetSignature()) {
    FSignature = std::make_unique<TkvPDFSignature>();
    FSignature->FillFrom(Field);
  }
  return FSignature.get();
}

// ---------------------------------------------------------------- signing

namespace {

// The field's rectangle in points: the bounds converted from the unit, or
// for bounds all zero a rectangle of no size at the top of the page, which
// makes the signature invisible.
TkvPDRect SignatureRect(TkvPDDocument& Doc, TkvMeasurementUnit Unit, int32_t PageNumber,
                        const TkvRect& B) {
  // One edge other than zero is enough to count as real bounds, so 0, 0, 100, 50 is converted as
  // given. The edges are neither reordered nor flipped.
  if (B.Left != 0 || B.Top != 0 || B.Right != 0 || B.Bottom != 0)
    return TkvPDRect(UnitToPoints(Unit, B.Left), UnitToPoints(Unit, B.Top),
                     UnitToPoints(Unit, B.Right), UnitToPoints(Unit, B.Bottom));
  // Page numbers start at 1, and the range is checked before the page is fetched. A page 792
  // points high gives (0, 792, 0, 792); a number out of range gives height 0 and does not stop the
  // signing here, as the number is still passed on to the kit.
  TkvPDPage* Page = PageNumber >= 1 && PageNumber <= Doc.PageCount() ? Doc.GetPage(PageNumber)
                                                                    : nullptr;
  const double H = Page ? Page->GetPageHeight() : 0;
  return TkvPDRect(0, H, 0, H);
}

// The texts of a signature dictionary, each the bytes of a PDF text string.
struct TSignatureTexts {
  // The order of the members matters, because the texts are filled in by position, both in
  // AnsiTexts and in the wide-string AddSignature.
  std::string Name, Reason, Location, ContactInfo;
};

// Texts of the system code page as PDF text strings.
std::string TextOfAnsi(const std::string& Text) { return kvEncodeTextString(AnsiToWide(Text)); }

TSignatureTexts AnsiTexts(const std::string& Reason, const std::string& Location,
                          const std::string& ContactInfo) {
  // The empty first value is Name, for which the code-page overloads have no parameter.
  return {std::string(), TextOfAnsi(Reason), TextOfAnsi(Location), TextOfAnsi(ContactInfo)};
}

// The common end of the AddSignature overloads. The texts must arrive already encoded as PDF text
// strings, since they go to the kit unchanged.
void SignWithPFX(TkvExPDFDocument& D, const std::string& PFXFileName,
                 const std::string& PFXPassword, TDateTime TimeStamp, const TSignatureTexts& T,
                 int32_t PageNumber, const std::string& FieldName, const TkvRect& FieldBounds,
                 const TkvDisplayTextOptions& DisplayTextOptions, int32_t BackgroundColor,
                 const TFont* Font, bool ADetached) {
  const TkvSigDisplayOptions Options = kvSigDisplayOptions(DisplayTextOptions);
  const TkvPDColorValue Color = kvSignatureColor(BackgroundColor);
  TkvPDDocument* Doc = D.GetPDDocument();
  // Without a loaded document the call returns quietly: no exception is raised and the caller gets
  // no sign that nothing was signed.
  if (!Doc || !D.GetIsLoaded()) return;
  const TkvPDRect R = SignatureRect(*Doc, D.GetMeasurementUnit(), PageNumber, FieldBounds);
  const std::unique_ptr<TkvFont> F = kvSignatureFont(Font);
  // The font is lent to the kit and freed when this function returns. An empty field name is
  // replaced by "Signature".
  Doc->AddSignature(PFXFileName, PFXPassword, PageNumber, R,
                    FieldName.empty() ? "Signature" : FieldName, T.Reason, T.Location,
                    T.ContactInfo, TimeStamp, Options, Color, F.get(), ADetached, T.Name);
}

}  // namespace

void TkvExPDFDocument::AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                                    TDateTime TimeStamp, const std::string& Reason,
                                    const std::string& Location, const std::string& ContactInfo,
                                    int32_t PageNumber, const std::string& FieldName,
                                    const TkvRect& FieldBounds,
                                    const TkvDisplayTextOptions& DisplayTextOptions,
                                    int32_t BackgroundColor, const TFont* Font, bool ADetached) {
  SignWithPFX(*this, PFXFileName, PFXPassword, TimeStamp, AnsiTexts(Reason, Location, ContactInfo),
              PageNumber, FieldName, FieldBounds, DisplayTextOptions, BackgroundColor, Font,
              ADetached);
}

// Goes straight to SignWithPFX rather than through the code-page overloads, because characters
// outside the system code page would be lost on that way. This is also the overload that supplies
// a Name.
void TkvExPDFDocument::AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                                    TDateTime TimeStamp, const std::u16string& Name,
                                    const std::u16string& Reason, const std::u16string& Location,
                                    const std::u16string& ContactInfo, int32_t PageNumber,
                                    const std::string& FieldName, bool ADetached) {
  const TSignatureTexts T{kvEncodeTextString(Name), kvEncodeTextString(Reason),
                          kvEncodeTextString(Location), kvEncodeTextString(ContactInfo)};
  SignWithPFX(*this, PFXFileName, PFXPassword, TimeStamp, T, PageNumber, FieldName, TkvRect(),
              TkvDisplayTextOptions(), -1, nullptr, ADetached);
}

void TkvExPDFDocument::AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                                    const std::string& Reason, const std::string& Location,
                                    const std::string& ContactInfo, int32_t PageNumber,
                                    const std::string& FieldName, const TkvRect& FieldBounds,
                                    const TkvDisplayTextOptions& DisplayTextOptions,
                                    int32_t BackgroundColor, const TFont* Font, bool ADetached) {
  // The 0 in third place selects the overload with a time stamp; without it this overload would
  // call itself endlessly. No clock is read here, the 0 is passed on as the time.
  AddSignature(PFXFileName, PFXPassword, 0, Reason, Location, ContactInfo, PageNumber, FieldName,
               FieldBounds, DisplayTextOptions, BackgroundColor, Font, ADetached);
}

void TkvExPDFDocument::AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                                    TDateTime TimeStamp, const std::string& Reason,
                                    const std::string& Location, const std::string& ContactInfo,
                                    int32_t PageNumber, const std::string& FieldName,
                                    bool ADetached) {
  // The short form asks for no display texts, no background colour (-1) and no font, with a
  // default rectangle for the bounds.
  AddSignature(PFXFileName, PFXPassword, TimeStamp, Reason, Location, ContactInfo, PageNumber,
               FieldName, TkvRect(), TkvDisplayTextOptions(), -1, nullptr, ADetached);
}

void TkvExPDFDocument::AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                                    const std::string& Reason, const std::string& Location,
                                    const std::string& ContactInfo, int32_t PageNumber,
                                    const std::string& FieldName, bool ADetached) {
  AddSignature(PFXFileName, PFXPassword, 0, Reason, Location, ContactInfo, PageNumber, FieldName,
               ADetached);
}

// Prepares its values as SignWithPFX does but ends in a different kit call, so a change to the
// preparation there usually belongs here too. The store and certificate names are passed on as
// wide strings, unconverted, and no signer name is handed over.
void TkvExPDFDocument::AddSignatureUsingCertStore(
    const std::u16string& ACertStoreName, const std::u16string& ACertName, TDateTime ATimeStamp,
    const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo,
    int32_t APageNumber, const std::string& AFieldName, const TkvRect& AFieldBounds,
    const TkvDisplayTextOptions& ADisplayTextOptions, int32_t ABackgroundColor,
    const TFont* AFont, bool ADetached) {
  const TkvSigDisplayOptions Options = kvSigDisplayOptions(ADisplayTextOptions);
  const TkvPDColorValue Color = kvSignatureColor(ABackgroundColor);
  TkvPDDocument* Doc = GetPDDocument();
  // As with a PFX file, a document that is not loaded makes this a silent no-op.
  if (!Doc || !GetIsLoaded()) return;
  const TkvPDRect R = SignatureRect(*Doc, GetMeasurementUnit(), APageNumber, AFieldBounds);
  const std::unique_ptr<TkvFont> F = kvSignatureFont(AFont);
  const TSignatureTexts T = AnsiTexts(AReason, ALocation, AContactInfo);
  Doc->AddSignatureUsingCertStore(
      ACertStoreName, ACertName, APageNumber, R, AFieldName.empty() ? "Signature" : AFieldName,
      T.Reason, T.Location, T.ContactInfo, ATimeStamp, Options, Color, F.get(), ADetached);
}

void TkvExPDFDocument::AddSignatureUsingCertStore(
    const std::u16string& ACertStoreName, const std::u16string& ACertName,
    const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo,
    int32_t APageNumber, const std::string& AFieldName, const TkvRect& AFieldBounds,
    const TkvDisplayTextOptions& ADisplayTextOptions, int32_t ABackgroundColor,
    const TFont* AFont, bool ADetached) {
  AddSignatureUsingCertStore(ACertStoreName, ACertName, 0, AReason, ALocation, AContactInfo,
                             APageNumber, AFieldName, AFieldBounds, ADisplayTextOptions,
                             ABackgroundColor, AFont, ADetached);
}

void TkvExPDFDocument::AddSignatureUsingCertStore(
    const std::u16string& ACertStoreName, const std::u16string& ACertName, TDateTime ATimeStamp,
    const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo,
    int32_t APageNumber, const std::string& AFieldName, bool ADetached) {
  AddSignatureUsingCertStore(ACertStoreName, ACertName, ATimeStamp, AReason, ALocation,
                             AContactInfo, APageNumber, AFieldName, TkvRect(),
                             TkvDisplayTextOptions(), -1, nullptr, ADetached);
}

void TkvExPDFDocument::AddSignatureUsingCertStore(
    const std::u16string& ACertStoreName, const std::u16string& ACertName,
    const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo,
    int32_t APageNumber, const std::string& AFieldName, bool ADetached) {
  // Reaches the full form in two steps: this call adds the time 0, and the overload it selects
  // adds the default bounds and appearance.
  AddSignatureUsingCertStore(ACertStoreName, ACertName, 0, AReason, ALocation, AContactInfo,
                             APageNumber, AFieldName, ADetached);
}

// False also covers the case of no loaded document, so a caller who needs to tell that from an
// unsigned document must check for loading separately.
bool TkvExPDFDocument::GetIsDocumentSigned() {
  TkvPDDocument* Doc = GetPDDocument();
  return Doc && GetIsLoaded() && Doc->GetIsSigned();
}

}  // namespace vellumo
