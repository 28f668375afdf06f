// Stream data is decrypted as it is read and encrypted as it is written, a
// block at a time. Decrypting: whatever the size
// of the data, the way it is read (blocks of any size, single bytes) and the
// damage it carries (AES padding that is no padding, a cut last block, data
// shorter than the initialisation vector and a block), the bytes are those of
// decrypting the whole buffer at once, and the size announced before reading
// (GetDecryptedSize, used by a save to write Length ahead of the data) is the
// number of bytes the reads give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/security/CryptStream.h"
#include "pdf/core/security/kvDecrypt.h"
#include "pdf/core/security/kvEncrypt.h"
#include "pdf/core/streams/FileStream.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/StreamExceptions.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Random.h"

using namespace vellumo;

namespace {

constexpr uint32_t kObj = 12, kGen = 0;

std::string Pattern(size_t Size, uint32_t Seed) {
  std::string S(Size, '\0');
  for (size_t I = 0; I < Size; ++I) {
    Seed = Seed * 1103515245u + 12345u;
    S[I] = static_cast<char>(Seed >> 16);
  }
  return S;
}

// An encryptor and the key holder that reads what it writes.
struct TKeys {
  explicit TKeys(TkvPDFEncryptionLevel Level) : Encrypt(nullptr, Settings(Level), 0, 0) {
    TkvEncryptionSettings Read;
    Read.OwnerPassword = "<" + kvBytesToHex(Encrypt.GetOwnerKey()) + ">";
    Read.UserPassword = "<" + kvBytesToHex(Encrypt.GetUserKey()) + ">";
    Read.Permission = Encrypt.GetPermissionValue();
    Read.FileID = Encrypt.GetFileID();
    Read.EncryptMetadata = true;
    Read.Algorithm = Level == elAES_128Bit ? cryptAES : cryptRC4;
    Decrypt.Setup(Read, Level == elAES_128Bit ? 4 : 3, 16);
    EXPECT_TRUE(Decrypt.CheckPassword(nullptr, "pw"));
  }
  static TkvEncryptionSettings Settings(TkvPDFEncryptionLevel Level) {
    TkvEncryptionSettings S;
    S.Level = Level;
    S.UserPassword = "pw";
    return S;
  }
  TkvEncrypt Encrypt;
  TkvDecrypt Decrypt;
};

TkvStream* MemoryWindow(const std::string& Data) {
  return new TkvMemoryStream(new TMemoryStream(std::vector<uint8_t>(Data.begin(), Data.end())),
                             0, 0, false, true);
}

std::string ReadBlocks(TkvStream& S, int32_t Block) {
  std::string Out, Buf(static_cast<size_t>(Block), '\0');
  for (int32_t N; (N = S.Read(Buf.data(), Block)) > 0;) Out.append(Buf.data(), size_t(N));
  return Out;
}

std::string ReadBytes(TkvStream& S) {
  std::string Out;
  for (int32_t C; (C = S.GetChar()) >= 0;) Out.push_back(static_cast<char>(C));
  return Out;
}

}  // namespace

TEST(CryptStream, DecryptsAsItReadsWhateverTheSizeAndTheDamage) {
  for (TkvPDFEncryptionLevel Level : {elRC4_128Bit, elAES_128Bit}) {
    TKeys K(Level);
    struct TCase {
      std::string Name;
      std::string Stored;
    };
    std::vector<TCase> Cases;
    // Sizes around the cipher's block and the decryptor's 32 KiB chunks.
    for (size_t Size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(32767),
                        size_t(32768), size_t(100003)})
      Cases.push_back({"plain " + std::to_string(Size),
                       K.Encrypt.EncryptBuffer(Pattern(Size, uint32_t(Size)), kObj, kGen)});
    if (Level == elAES_128Bit) {
      const std::string Whole = K.Encrypt.EncryptBuffer(Pattern(70000, 3), kObj, kGen);
      // A cut last block is left out; the padding of the block before is no
      // padding, so every byte of it stays.
      Cases.push_back({"cut last block", Whole.substr(0, Whole.size() - 5)});
      // Whole blocks of noise after the vector: padding that does not check.
      Cases.push_back({"noise", Pattern(16 + 16 * 3000, 9)});
      Cases.push_back({"vector only", Whole.substr(0, 16)});
      Cases.push_back({"vector and a part block", Whole.substr(0, 31)});
      Cases.push_back({"vector and one block", Whole.substr(0, 32)});
    }
    for (const TCase& C : Cases) {
      SCOPED_TRACE((Level == elAES_128Bit ? "AES " : "RC4 ") + C.Name);
      const std::string Expected = K.Decrypt.DecryptStreamData(C.Stored, kObj, kGen);
      TkvStreamRef<> S =
          TkvStreamRef<>::Adopt(new TkvCryptStream(MemoryWindow(C.Stored), K.Decrypt, kObj, kGen));
      auto* Crypt = static_cast<TkvCryptStream*>(S.Get());
      EXPECT_EQ(Crypt->GetDecrypt()->GetDecryptedSize(int64_t(C.Stored.size())),
                int64_t(Expected.size()));
      EXPECT_EQ(ReadBlocks(*S, 1000), Expected);
      S->Reset();
      EXPECT_EQ(ReadBlocks(*S, 65536), Expected);
      // Released buffers: the next read starts over from the first byte.
      S->Reset();
      char Part[7];
      S->Read(Part, 7);
      S->ReleaseBuffers();
      EXPECT_EQ(ReadBytes(*S), Expected);
      EXPECT_EQ(Crypt->GetDecrypt()->GetPosition(), int64_t(Expected.size()));
      if (Expected.size() > 40000) {
        // LookChar and GetChar across the chunk boundaries.
        S->Reset();
        std::string Mixed;
        for (int32_t C2; (C2 = S->LookChar()) >= 0;) {
          EXPECT_EQ(C2, S->GetChar());
          Mixed.push_back(static_cast<char>(C2));
          if (Mixed.size() % 4096 == 0) {
            std::string Buf(3000, '\0');
            Mixed.append(Buf.data(), size_t(S->Read(Buf.data(), 3000)));
          }
        }
        EXPECT_EQ(Mixed, Expected);
      }
    }
  }
}

// A window over a file that is not where the data starts: the size is found
// from the last block at its place in the file, and the reads after that start
// from the first byte of the data.
TEST(CryptStream, SizeAheadOfAFileWindow) {
  TKeys K(elAES_128Bit);
  const std::string Plain = Pattern(50001, 5);
  const std::string Stored = K.Encrypt.EncryptBuffer(Plain, kObj, kGen);
  const std::string File = "junk before" + Stored + "junk after, longer than a block";
  TMemoryStream Under(std::vector<uint8_t>(File.begin(), File.end()));
  TkvFileStream Whole(&Under, 0, 0, false);
  TkvStream* Window = Whole.MakeSubStream(11, static_cast<int32_t>(Stored.size()), true);
  TkvStreamRef<> S = TkvStreamRef<>::Adopt(new TkvCryptStream(Window, K.Decrypt, kObj, kGen));
  auto* Crypt = static_cast<TkvCryptStream*>(S.Get());
  EXPECT_EQ(ReadBlocks(*S, 777).size(), Plain.size());
  EXPECT_EQ(Crypt->GetDecrypt()->GetDecryptedSize(int64_t(Stored.size())), int64_t(Plain.size()));
  EXPECT_EQ(ReadBlocks(*S, 4096), Plain);
}

TEST(CryptStream, EncryptsInPartsAsTheWholeAtOnce) {
  for (TkvPDFEncryptionLevel Level : {elRC4_128Bit, elAES_128Bit}) {
    TKeys K(Level);
    for (size_t Size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(40000)}) {
      for (size_t Part : {size_t(7), size_t(16), size_t(65536)}) {
        SCOPED_TRACE(std::to_string(int(Level)) + " size " + std::to_string(Size) + " part " +
                     std::to_string(Part));
        const std::string Plain = Pattern(Size, 11);
        RandomSeed(42);
        const std::string Whole = K.Encrypt.EncryptBuffer(Plain, kObj, kGen);
        RandomSeed(42);
        TkvEncryptWriter W(K.Encrypt, kObj, kGen, int64_t(Size));
        EXPECT_EQ(W.GetSize(), int64_t(Whole.size()));
        std::string Out;
        for (size_t At = 0; At < Size; At += Part)
          W.Encrypt(reinterpret_cast<const uint8_t*>(Plain.data()) + At,
                    std::min(Part, Size - At), Out);
        EXPECT_EQ(Out, Whole);
        // What was announced is all there is.
        const uint8_t More = 0;
        EXPECT_THROW(W.Encrypt(&More, 1, Out), ExInvalidStream);
      }
    }
  }
}
