/*
 * Runs a stream through a decryptor, and optionally an encryptor, both bound to one object and
 * generation number. Read goes to the decryptor; the encryptor exists only when the first
 * constructor is given settings. LeavesInClear inspects a stream's dictionary and the decryptor's
 * settings to answer whether the data is unencrypted, without changing what Read does.
 */
#include "pdf/core/security/CryptStream.h"

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/security/kvDecrypt.h"
#include "pdf/core/security/kvEncrypt.h"

namespace vellumo {

TkvCryptStream::TkvCryptStream(TkvStream* AStream, const TkvEncryptionSettings* AEncryptSettings,
                               uint32_t AObjNum, uint32_t AGenNum, const std::string& AFileID)
    : TkvFilterStream(AStream, true) {
  FDecoder = std::make_unique<TkvDecrypt>(AStream, TkvDecrypt(), AObjNum, AGenNum);
  if (AEncryptSettings)
    FEncoder = std::make_unique<TkvEncrypt>(AStream, *AEncryptSettings, AObjNum, AGenNum, AFileID);
}

TkvCryptStream::TkvCryptStream(TkvStream* AStream, const TkvDecrypt& AKeys, uint32_t AObjNum,
                               uint32_t AGenNum)
    : TkvFilterStream(AStream, true) {
  FDecoder = std::make_unique<TkvDecrypt>(AStream, AKeys, AObjNum, AGenNum);
}

int32_t TkvCryptStream::Read(void* Buffer, int32_t Count) {
  // The downcast holds because both constructors store a TkvDecrypt in FDecoder.
  return static_cast<TkvDecrypt*>(FDecoder.get())->Read(Buffer, Count);
}

TkvDecrypt* TkvCryptStream::GetDecrypt() { return static_cast<TkvDecrypt*>(FDecoder.get()); }

TkvEncrypt* TkvCryptStream::GetEncrypt() { return static_cast<TkvEncrypt*>(FEncoder.get()); }

bool TkvCryptStream::LeavesInClear(const TkvPDDictionary* ADict) {
  const TkvDecrypt* D = GetDecrypt();
  if (!ADict || !D) return false;
  if (D->GetStmIdentity()) return true;
  if (!D->GetEncryptMetadata() && ADict->IsDict("Metadata")) return true;
  // A stream whose own filter list starts with the Identity crypt filter.
  const TkvPDBaseObject* F = ADict->LookUp("Filter");
  // Filter may be one name or an array, and only the first filter counts: [/Crypt /FlateDecode]
  // goes on to the parameter check, [/FlateDecode /Crypt] returns false.
  const TkvPDBaseObject* First = F;
  if (F && F->IsArray())
    First = static_cast<const TkvPDArray*>(F)->GetLength() > 0
                ? static_cast<const TkvPDArray*>(F)->Get(0)
                : nullptr;
  if (First && First->IsName("Crypt")) {
    // Parameters pair with filters by position, so the first array item belongs to the first
    // filter.
    const TkvPDBaseObject* P = ADict->LookUp("DecodeParms");
    if (P && P->IsArray())
      P = static_cast<const TkvPDArray*>(P)->GetLength() > 0
              ? static_cast<const TkvPDArray*>(P)->Get(0)
              : nullptr;
    const TkvPDBaseObject* Name =
        P && P->IsDict() ? static_cast<const TkvPDDictionary*>(P)->LookUp("Name") : nullptr;
    // A crypt filter without a name defaults to Identity, so missing DecodeParms also gives true.
    return !Name || Name->IsName("Identity");
  }
  return false;
}

}  // namespace vellumo
