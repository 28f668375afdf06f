// The writer's signature: the field and its appearance written when the signature page
// begins, a placeholder dictionary whose room is reserved from the real size of the
// signature, and, once the whole file is written, the dictionary's entries, its byte range
// and the PKCS#7 signature over that range, read back from the output in one streamed pass.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "export/kvPDFEngine.h"
#include "export/kvPDFHelpers.h"
#include "pdf/core/sign/PDEnvelope.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvexport {

namespace {

// A text string as the hexadecimal of its UTF-16BE bytes with the byte-order mark.
std::string TextStringBytes(const std::u16string& Text) {
  std::string B = "\xFE\xFF";
  for (char16_t C : Text) {
    B += static_cast<char>(C >> 8);
    B += static_cast<char>(C & 0xFF);
  }
  return B;
}

constexpr double PixelToPoint = 72.0 / EngineScreenDPI;

}  // namespace

void TkvCustomPDFEngine::SetSignatureRect(const TkvRect& Rect, int32_t PageNo) {
  FRect = Rect;
  FSigPageNumber = PageNo;
}

void TkvCustomPDFEngine::OpenSignatureCertificate() {
  FSigIdentity.reset();
  FSigContentsDigits = 3000;
  const TkvSignature& S = DigitalSignature.SignatureProperties;
  if (S.CertFileName.empty()) {
    if (WriterOptions.SignWhenSetUp)
      throw Exception("The signature is set up without a certificate file");
    return;
  }
  if (S.SubFilter != "adbe.pkcs7.sha1" && S.SubFilter != "adbe.pkcs7.detached")
    throw Exception("Unknown signature sub-filter " + S.SubFilter);
  // Raises "Invalid password!" for a file that is missing, no PFX or locked otherwise.
  FSigIdentity = TkvPKCS7::GetPFXCertWithPvtKey(S.CertFileName, S.CertPassword);
  if (!FSigIdentity)
    throw Exception("The certificate file " + S.CertFileName +
                    " holds no certificate with a private key");
  // The room for /Contents comes from a signature made now over data of the same size, so
  // that a large key or a long certificate still fits.
  std::string Probe = S.SubFilter == "adbe.pkcs7.sha1"
                          ? TkvPKCS7::SignMessage(*FSigIdentity, std::string(20, '\0'), false)
                          : TkvPKCS7::SignMessage(*FSigIdentity, std::string(), true);
  if (Probe.empty()) throw Exception("The certificate cannot sign");
  FSigContentsDigits = 2 * (static_cast<int64_t>(Probe.size()) + 64);
}

std::string TkvCustomPDFEngine::SignatureDictionaryBody(int64_t P, int64_t Q, int64_t End) const {
  const TkvSignature& S = FSignature;
  std::string B =
      "/Type /Sig /Filter /" + EscapeName(S.Filter) + " /SubFilter /" + EscapeName(S.SubFilter);
  auto Add = [&](const char* Key, const std::u16string& V) {
    if (V.empty()) return;
    B += std::string(" /") + Key + " <" +
         BytesToHexText(FPDFEncrypt ? FPDFEncrypt->EncryptBuffer(TextStringBytes(V), FSigDictNo, 0)
                                    : TextStringBytes(V)) +
         ">";
  };
  Add("Name", S.Author);
  Add("Reason", S.Reason);
  Add("Location", S.Location);
  Add("ContactInfo", S.ContactInfo);
  if (WriterOptions.SignatureTime)
    B += " /M <" +
         BytesToHexText(FPDFEncrypt ? FPDFEncrypt->EncryptBuffer(FCreationTime, FSigDictNo, 0)
                                    : FCreationTime) +
         ">";
  B += " /Contents<";
  if (P < 0) return B;
  B += std::string(static_cast<size_t>(FSigContentsDigits), '0');
  B += ">/ByteRange [0 " + std::to_string(P - 1) + " " + std::to_string(Q + 1) + " " +
       std::to_string(End - (Q + 1)) + "]";
  return B;
}

std::string TkvCustomPDFEngine::SignatureAppearance(double W, double H) {
  TFont F = DigitalSignature.FieldProperties.Font;
  if (F.GetName().empty()) F.SetName("Arial");
  const TkvSignature& S = FSignature;
  const TkvSigFieldAppearenceOptions O = S.SigFieldAppearenceOptions;
  const bool Labels = HasOption(O, sfaoShowLabels);
  std::vector<std::u16string> Lines;
  if (HasOption(O, sfaoShowName) && !S.Author.empty())
    Lines.push_back((Labels ? u"Digitally signed by: " : u"") + S.Author);
  if (HasOption(O, sfaoShowReason) && !S.Reason.empty())
    Lines.push_back((Labels ? u"Reason: " : u"") + S.Reason);
  if (HasOption(O, sfaoShowLocation) && !S.Location.empty())
    Lines.push_back((Labels ? u"Location: " : u"") + S.Location);
  if (HasOption(O, sfaoShowDate) && FSigIdentity) {
    std::time_t T = static_cast<std::time_t>(S.DateTime);
    std::tm L{};
    localtime_r(&T, &L);
    char Buf[48];
    std::snprintf(Buf, sizeof Buf, "D:%04d/%02d/%02d T:%02d:%02d:%02d", L.tm_year + 1900,
                  L.tm_mon + 1, L.tm_mday, L.tm_hour, L.tm_min, L.tm_sec);
    std::string D = Buf;
    Lines.push_back((Labels ? u"Date: " : u"") + std::u16string(D.begin(), D.end()));
  }
  // Lines wider than the box less 4 points are broken between words; every output line
  // takes at least one word, so a narrow box still makes progress.
  const double Limit = std::round(std::fabs(W)) - 4;
  auto Width = [&](const std::u16string& T) { return MeasureText(T, F).cx * PixelToPoint; };
  std::vector<std::u16string> Out;
  for (const std::u16string& Line : Lines) {
    if (Width(Line) <= Limit) {
      Out.push_back(Line);
      continue;
    }
    std::vector<std::u16string> Words;
    std::u16string Word;
    for (char16_t C : Line) {
      Word += C;
      if (C == u' ' || C == u',') {
        Words.push_back(Word);
        Word.clear();
      }
    }
    if (!Word.empty()) Words.push_back(Word);
    std::u16string Cur;
    for (const std::u16string& Wd : Words) {
      if (!Cur.empty() && Width(Cur + Wd) > Limit) {
        Out.push_back(Cur);
        Cur.clear();
      }
      Cur += Wd;
    }
    if (!Cur.empty()) Out.push_back(Cur);
  }
  // Shrunk by 2 points at a time, down to 4, until the lines fit the height.
  int32_t Size = std::max(1, static_cast<int32_t>(std::lround(F.GetSize())));
  const double Room = std::round(std::fabs(H)) - 4;
  while (Size > 4 && Size * 1.2 * static_cast<double>(Out.size()) > Room) Size -= 2;
  std::string C = ColorToPDFRGBText(DigitalSignature.FieldProperties.FillColor) + " rg 0 0 " +
                  FloatToTextGeneral(W) + " " + FloatToTextGeneral(H) + " re f 0 0 0 RG\r\n";
  if (!Out.empty()) {
    const double Lead = Size * 1.2;
    C += "BT /F0 " + std::to_string(Size) + " Tf " + ColorToPDFRGBText(F.GetColor()) + " rg " +
         FormatNumber(Lead) + " TL 2 " + FormatNumber(H - 2 - Size) + " Td\r\n";
    for (size_t I = 0; I < Out.size(); ++I) {
      if (I) C += "T*\r\n";
      C += "(" + EscapePDFLiteral(WideToMultiByte(1252, Out[I])) + ") Tj\r\n";
    }
    C += "ET\r\n";
  }
  return "q\r\n" + C + "Q\r\n";
}

void TkvCustomPDFEngine::WriteSignatureWidget() {
  const TPageInfo& Page = FPageList[FCurrentPage - 1];
  // The placeholder of the signature dictionary: room for its entries, the /Contents hole
  // and the largest byte range.
  FSigDictNo = NewObjNo();
  FSigBodyRoom =
      static_cast<int64_t>(SignatureDictionaryBody(-1, 0, 0).size()) + FSigContentsDigits + 100;
  if (FSigDictNo >= static_cast<int32_t>(FXRefTable.size())) FXRefTable.resize(FSigDictNo + 1, -1);
  FXRefTable[FSigDictNo] = FWritten;
  Write(ObjHeader(FSigDictNo) + "\r\n<<");
  FTmpSigOffset1 = FWritten;
  Write(std::string(static_cast<size_t>(FSigBodyRoom), ' ') + ">>\r\nendobj\r\n");
  // The rectangle in points on the page.
  const double L = FRect.Left * PixelToPoint, R = FRect.Right * PixelToPoint;
  const double T = Page.Height - FRect.Top * PixelToPoint,
               B = Page.Height - FRect.Bottom * PixelToPoint;
  const double W = std::fabs(R - L), H = std::fabs(T - B);
  std::string AP;
  if (DigitalSignature.FieldProperties.Visible && W > 0 && H > 0) {
    int32_t A = NewObjNo();
    std::string Content = EncryptObjectStream(SignatureAppearance(W, H), A);
    WriteObject("/Type/XObject/Subtype/Form/BBox [0 0 " + FormatNumber(W) + " " + FormatNumber(H) +
                    "]/Matrix [1 0 0 1 0 0]/Resources <</Font <</F0 <</Type/Font/Subtype/Type1"
                    "/BaseFont/Helvetica/Encoding/WinAnsiEncoding>> >> >>/Length " +
                    std::to_string(Content.size()) + "\r\n",
                A, false);
    Write("stream\r\n");
    Write(Content);
    Write("\r\nendstream\r\nendobj\r\n");
    AP = " /AP <</N " + ObjRef(A) + ">>";
  }
  FSigObjNumber = NewObjNo();
  FSigPageObjNumber = Page.ObjNo;
  std::u16string Name = FSigFieldName.empty() ? u"Signature" : FSigFieldName;
  WriteObject("/Type /Annot /Subtype /Widget /Rect [" + FormatNumber(std::min(L, R)) + " " +
                  FormatNumber(std::min(T, B)) + " " + FormatNumber(std::max(L, R)) + " " +
                  FormatNumber(std::max(T, B)) + "] /BS <</Type /Border /S /S /W 1>> /MK <</BG [" +
                  ColorToPDFRGBText(DigitalSignature.FieldProperties.FillColor) +
                  "] /BC [0 0 0] /R 0>>" + AP + " /FT /Sig /P " + ObjRef(FSigPageObjNumber) +
                  " /V " + ObjRef(FSigDictNo) + " /T <" + BytesToHexText(TextStringBytes(Name)) +
                  "> /Ff 0 /F 4\r\n",
              FSigObjNumber, true);
  FAnnots += " " + ObjRef(FSigObjNumber);
}

void TkvCustomPDFEngine::CompleteSignature() {
  FTmpSigOffset2 = FWritten;
  const int64_t End = FTmpSigOffset2;
  const int64_t P = FTmpSigOffset1 + static_cast<int64_t>(SignatureDictionaryBody(-1, 0, 0).size());
  const int64_t Q = P + FSigContentsDigits;
  std::string Body = SignatureDictionaryBody(P, Q, End);
  if (static_cast<int64_t>(Body.size()) > FSigBodyRoom)
    throw Exception("The signature dictionary does not fit the room reserved for it");
  FOutputStream->Seek(FTmpSigOffset1, soBeginning);
  FOutputStream->WriteBuffer(Body.data(), static_cast<int64_t>(Body.size()));
  FSignature.Offset1 = 0;
  FSignature.Offset2 = P - 1;
  FSignature.Offset3 = Q + 1;
  FSignature.Offset4 = End - (Q + 1);
  if (FSigIdentity) {
    // The two ranges are read back from the output once, piece by piece.
    TContentReader Ranges = kvRangeReader(*FOutputStream, 0, P - 1, Q + 1, End - (Q + 1));
    std::string Envelope;
    if (FSignature.SubFilter == "adbe.pkcs7.detached") {
      Envelope = TkvPKCS7::SignMessage(*FSigIdentity, Ranges, true);
    } else {
      std::string Digest;
      if (kvDigestOf(Ranges, dkSha1, Digest))
        Envelope = TkvPKCS7::SignMessage(*FSigIdentity, Digest, false);
    }
    if (Envelope.empty()) throw Exception("The document could not be signed");
    std::string Hex = BytesToHexText(Envelope);
    if (static_cast<int64_t>(Hex.size()) > FSigContentsDigits)
      throw Exception("The signature does not fit the room reserved for it");
    FOutputStream->Seek(P, soBeginning);
    FOutputStream->WriteBuffer(Hex.data(), static_cast<int64_t>(Hex.size()));
  }
  FOutputStream->Seek(End, soBeginning);
}

}  // namespace vellumo::kvexport
