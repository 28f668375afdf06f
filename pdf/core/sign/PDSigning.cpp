#include "pdf/core/sign/PDSigning.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/sign/PDEnvelope.h"
#include "pdf/core/sign/PDSignatureField.h"
#include "pdf/core/syntax/PDWriter.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/core/util/kvMethods.h"
#include "platform/rtl/DateTime.h"

namespace vellumo {

namespace {

// What the entries other than the texts take: the keys, the filter and
// sub-filter names, the date and the /ByteRange text with its four numbers.
constexpr int32_t kFixedEntries = 400;

std::string PdfDate(double DateTime) {
  const TDateTimeParts P = DecodeDateTime(DateTime);
  TkvDateRecord R;
  R.Year = static_cast<uint16_t>(std::clamp(P.Year, 0, 9999));
  R.Month = static_cast<uint16_t>(P.Month);
  R.Day = static_cast<uint16_t>(P.Day);
  R.Hour = static_cast<uint16_t>(P.Hour);
  R.Minute = static_cast<uint16_t>(P.Minute);
  R.Second = static_cast<uint16_t>(P.Second);
  return FormatPDFDate(R);
}

void WriteAt(TStream& Out, int64_t Pos, const std::string& Text) {
  if (Out.Seek(Pos, soBeginning) != Pos) throw kvSigningError("Signing cancelled!");
  Out.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

std::string ReadAt(TStream& Out, int64_t Pos, int64_t Count) {
  std::string R(static_cast<size_t>(std::max<int64_t>(Count, 0)), '\0');
  if (Out.Seek(Pos, soBeginning) != Pos) return {};
  int64_t Done = 0;
  while (Done < Count) {
    const int64_t N = Out.Read(R.data() + Done, Count - Done);
    if (N <= 0) break;
    Done += N;
  }
  R.resize(static_cast<size_t>(Done));
  return R;
}

// The certificate and key the settings name.
TkvSigningIdentity SigningIdentity(const TkvSignature& S) {
  if (S.CertificateMode == kvcmCertStore) {
    auto Store = TkvPKCS1::OpenCertificateStorage(S.CertificateStorageName);
    TkvSigningIdentity Id = TkvPKCS1::GetCertificateFromStore(Store.get(), S.CertificateName);
    if (!Id) throw kvSigningError("Invalid certificate name!");
    return Id;
  }
  TkvSigningIdentity Id = TkvPKCS7::GetPFXCertWithPvtKey(S.PFXFileName, S.PFXPassword);
  // A PFX without a private key gives no signature.
  if (!Id) throw kvSigningError("Signing cancelled!");
  return Id;
}

// Field trees and parent chains deeper than this are not followed further.
constexpr int kMaxFieldDepth = 64;

TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() && !O->IsStream() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}

TkvPDArray* AsArray(TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<TkvPDArray*>(O) : nullptr;
}

// The signature field above (or at) the field or widget D whose /V is a signature value,
// nullptr when D is no signature field or carries none. A field inherits /FT and /V from
// its parents; the nearest of each counts.
TkvPDDictionary* SignedFieldOf(TkvPDDictionary* D) {
  TkvPDBaseObject* Type = nullptr;
  TkvPDDictionary* HasV = nullptr;
  for (int Depth = 0; D && Depth < kMaxFieldDepth && !(Type && HasV); ++Depth) {
    if (!Type) Type = D->LookUp("FT");
    if (!HasV && D->LookUp("V")) HasV = D;
    D = AsDict(D->LookUp("Parent"));
  }
  const bool Sig = Type && Type->IsName("Sig");
  return Sig && HasV && kvIsSignedValue(HasV->LookUp("V")) ? HasV : nullptr;
}

}  // namespace

int32_t kvPlaceholderRoom(const TkvSignature& S) {
  int64_t Texts = 0;
  // Escapes at most double a text; encryption writes it as hex of the
  // encrypted bytes (padding and an initialisation vector included).
  for (const std::string* T : {&S.Author, &S.Reason, &S.Location, &S.ContactInfo, &S.Filter,
                               &S.Subfilter})
    Texts += 2 * (static_cast<int64_t>(T->size()) + 48) + 16;
  const int64_t Need = kvContentsDigits + 1 + kFixedEntries + Texts;
  return static_cast<int32_t>(std::clamp<int64_t>(Need, kvPlaceholderBlanks, INT32_MAX / 2));
}

void kvCompleteSignature(TkvPDBaseDoc& Doc, TStream& Out, const TkvPDOutputXRef& XRef) {
  const TkvSignature& S = *Doc.GetSignature();
  // Checked before the file is touched: a certificate that cannot be had
  // leaves the written file as it is.
  TkvSigningIdentity Identity = SigningIdentity(S);
  const std::string Subfilter = S.Subfilter.empty() ? "adbe.pkcs7.sha1" : S.Subfilter;
  if (Subfilter != "adbe.pkcs7.sha1" && Subfilter != "adbe.pkcs7.detached")
    throw kvSigningError("Signing cancelled!");

  // The placeholder as this save wrote it.
  const uint32_t DocNum = Doc.GetSignatureObjNum();
  const uint32_t Number = DocNum ? XRef.OutputNumber(DocNum) : 0;
  if (!Number || !XRef.IsFilled(Number)) throw kvSigningError("Signing cancelled!");
  const int64_t ObjectAt = XRef.GetOffset(Number);
  const std::string Head = ReadAt(Out, ObjectAt, 64);
  const size_t Open = Head.find("<<");
  const std::string Key = std::string("/") + kvPlaceholderKey + " /";
  if (Open == std::string::npos || Head.compare(Open + 2, Key.size(), Key) != 0)
    throw kvSigningError("Signing cancelled!");
  const int64_t P0 = ObjectAt + static_cast<int64_t>(Open) + 2;
  // The room runs from just after "<<" to the ">>" that closes the
  // placeholder: the key, its blanks and the separators.
  int64_t Room = static_cast<int64_t>(Key.size());
  for (;;) {
    const std::string Chunk = ReadAt(Out, P0 + Room, 4096);
    if (Chunk.empty()) throw kvSigningError("Signing cancelled!");
    const size_t NonBlank = Chunk.find_first_not_of(' ');
    if (NonBlank != std::string::npos) {
      Room += static_cast<int64_t>(NonBlank);
      if (Chunk.compare(NonBlank, 2, ">>") != 0 && ReadAt(Out, P0 + Room, 2) != ">>")
        throw kvSigningError("Signing cancelled!");
      break;
    }
    Room += static_cast<int64_t>(Chunk.size());
  }

  // The entries. Texts are written as escaped literal strings, or for an
  // encrypted output as hex strings of their encrypted bytes (the output's
  // key for this object). /Contents is never encrypted.
  const bool Encrypt = Doc.GetEncryptsOutput();
  auto Text = [&](const std::string& T) {
    if (Encrypt) {
      const std::string E = Doc.EncryptString(T, Number, 0);
      return "<" + BufferToHex(E.data(), static_cast<int32_t>(E.size())) + ">";
    }
    return "(" + kvEscapeLiteral(T) + ")";
  };
  std::string Entries = "/Type /Sig /Filter /" +
                        kvEscapeName(S.Filter.empty() ? "Adobe.PPKLite" : S.Filter) +
                        " /SubFilter /" + kvEscapeName(Subfilter);
  if (!S.Author.empty()) Entries += " /Name " + Text(S.Author);
  if (!S.Reason.empty()) Entries += " /Reason " + Text(S.Reason);
  if (!S.Location.empty()) Entries += " /Location " + Text(S.Location);
  if (!S.ContactInfo.empty()) Entries += " /ContactInfo " + Text(S.ContactInfo);
  if (S.DateTime != 0) Entries += " /M " + Text(PdfDate(S.DateTime));
  Entries += " /Contents<";

  const int64_t L = Out.GetSize();
  const int64_t P1 = P0 + static_cast<int64_t>(Entries.size());
  const int64_t After = P1 + kvContentsDigits + 1;
  const std::string Range = "/ByteRange [0 " + std::to_string(P1 - 1) + " " +
                            std::to_string(After) + " " + std::to_string(L - After) + "]";
  if (After + static_cast<int64_t>(Range.size()) + 1 > P0 + Room)
    throw kvSigningError("Signing cancelled!");
  WriteAt(Out, P0, Entries);
  WriteAt(Out, After, Range);
  // The digits are written last; until then the hole holds the blanks of
  // the placeholder, which lie inside neither range.

  TContentReader Reader = kvRangeReader(Out, 0, P1 - 1, After, L - After);
  std::string Signature;
  if (Subfilter == "adbe.pkcs7.sha1") {
    std::string Digest;
    if (kvDigestOf(Reader, dkSha1, Digest))
      Signature = TkvPKCS7::SignMessage(*Identity, Digest, false);
  } else {
    Signature = TkvPKCS7::SignMessage(*Identity, Reader, true);
  }
  std::string Hex = BufferToHex(Signature.data(), static_cast<int32_t>(Signature.size()));
  if (Hex.empty() || static_cast<int64_t>(Hex.size()) > kvContentsDigits)
    throw kvSigningError("Signing cancelled!");
  Hex.append(static_cast<size_t>(kvContentsDigits) - Hex.size(), '0');
  Hex += '>';
  WriteAt(Out, P1, Hex);
}

bool kvIsSignedWidget(TkvPDBaseObject* Annot) { return SignedFieldOf(AsDict(Annot)) != nullptr; }

int32_t kvDropSignatureValues(TkvPDBaseDoc& Doc, TkvTakenEntries& Taken) {
  TkvPDDictionary* Root = nullptr;
  try {
    Root = Doc.GetDocRoot();
  } catch (const EPDFProcessor&) {
    return 0;
  }
  // Without a form there are no signature fields.
  if (!Root || !AsDict(Root->LookUp("AcroForm"))) return 0;
  int32_t Dropped = 0;
  auto Take = [&](TkvPDDictionary* D, const char* Key) {
    TkvPDBaseObject* Raw = D->LookupRefObj(Key);
    if (!Raw) return;
    Taken.push_back({D, Key, Raw->Clone(), D->GetIsChanged()});
    D->Remove(Key);
    D->SetIsChanged(true);
  };
  auto Drop = [&](TkvPDBaseObject* O) {
    if (TkvPDDictionary* Field = SignedFieldOf(AsDict(O))) {
      Take(Field, "V");
      ++Dropped;
    }
  };
  // Each indirect dictionary or array once; direct ones are reached once by their holder.
  std::unordered_set<uint32_t> Seen;
  auto FirstVisit = [&](TkvPDBaseObject* O) {
    const uint32_t N = O->GetObjNumber();
    return N == kvDirectObjNumber || N == 0 || Seen.insert(N).second;
  };
  // The form's field tree.
  TkvPDDictionary* Form = AsDict(Root->LookUp("AcroForm"));
  std::vector<std::pair<TkvPDArray*, int>> Fields;
  if (TkvPDArray* F = AsArray(Form->LookUp("Fields"))) Fields.push_back({F, 0});
  while (!Fields.empty()) {
    const auto [A, Depth] = Fields.back();
    Fields.pop_back();
    for (int32_t I = 0; I < A->GetLength(); ++I) {
      TkvPDDictionary* D = AsDict(A->Get(I));
      if (!D || !FirstVisit(D)) continue;
      Drop(D);
      if (TkvPDArray* K = AsArray(D->LookUp("Kids")); K && Depth < kMaxFieldDepth)
        Fields.push_back({K, Depth + 1});
    }
  }
  // The widgets of the pages, which readers that walk the pages find too.
  std::vector<std::pair<TkvPDDictionary*, int>> Nodes;
  if (TkvPDDictionary* Pages = AsDict(Root->LookUp("Pages")); Pages && FirstVisit(Pages))
    Nodes.push_back({Pages, 0});
  while (!Nodes.empty()) {
    const auto [Node, Depth] = Nodes.back();
    Nodes.pop_back();
    if (TkvPDArray* Kids = AsArray(Node->LookUp("Kids"))) {
      if (Depth >= kMaxFieldDepth) continue;
      for (int32_t I = 0; I < Kids->GetLength(); ++I)
        if (TkvPDDictionary* K = AsDict(Kids->Get(I)); K && FirstVisit(K))
          Nodes.push_back({K, Depth + 1});
      continue;
    }
    if (TkvPDArray* Annots = AsArray(Node->LookUp("Annots")))
      for (int32_t I = 0; I < Annots->GetLength(); ++I) Drop(Annots->Get(I));
  }
  if (Dropped > 0) {
    // The permissions name a signature value, the validation data hold what checks them.
    Take(Root, "Perms");
    Take(Root, "DSS");
  }
  return Dropped;
}

void kvPutBackEntries(TkvTakenEntries& Taken) {
  for (auto It = Taken.rbegin(); It != Taken.rend(); ++It) {
    It->Dict->Add(It->Key, std::move(It->Value));
    It->Dict->SetIsChanged(It->WasChanged);
  }
  Taken.clear();
}

}  // namespace vellumo
