#include "export/kvPDFSecurity.h"

#include "export/kvUtils3.h"
#include "pdf/core/security/kvEncrypt.h"
#include "pdf/core/security/kvMD5.h"

namespace vellumo::kvexport {

TkvPDFEncryption::TkvPDFEncryption(const std::string& AFileName, const std::string& ACreationTime,
                                   const TkvPDFEncryptionSettings& Settings)
    : FLevel(Settings.Level) {
  TkvEncryptionSettings S;
  S.Enabled = true;
  S.Level = Settings.Level;
  S.OwnerPassword = Settings.OwnerPassword;
  S.UserPassword = Settings.UserPassword;
  S.UserPermissions = Settings.UserPermissions;
  S.Algorithm = Settings.Level == elAES_128Bit ? cryptAES : cryptRC4;
  FEncrypt = std::make_unique<TkvEncrypt>(nullptr, S, 0, 0, MD5Digest(AFileName + ACreationTime));
}

TkvPDFEncryption::~TkvPDFEncryption() = default;

const std::string& TkvPDFEncryption::FileID() const { return FEncrypt->GetFileID(); }
const std::string& TkvPDFEncryption::OwnerKey() const { return FEncrypt->GetOwnerKey(); }
const std::string& TkvPDFEncryption::UserKey() const { return FEncrypt->GetUserKey(); }
int32_t TkvPDFEncryption::PermissionValue() const { return FEncrypt->GetPermissionValue(); }

std::string TkvPDFEncryption::EncryptBuffer(const std::string& ASrc, int32_t AObjNo,
                                            int32_t AGenNo) const {
  return FEncrypt->EncryptBuffer(ASrc, static_cast<uint32_t>(AObjNo),
                                 static_cast<uint32_t>(AGenNo));
}

std::string TkvPDFEncryption::EncryptionDictionary() const {
  std::string S;
  switch (FLevel) {
    case elRC4_40Bit:
      S = "/V 1/R 2";
      break;
    case elRC4_128Bit:
      S = "/V 2/R 3";
      break;
    case elAES_128Bit:
      S = "/V 4/R 4";
      break;
  }
  S += "/P " + std::to_string(PermissionValue());
  if (FLevel != elRC4_40Bit) S += "/Length 128";
  if (FLevel == elAES_128Bit)
    S += "/CF <</StdCF <</CFM/AESV2/AuthEvent/DocOpen/Length 16>> >>/StmF/StdCF/StrF/StdCF";
  S += "/Filter/Standard/O <" + BytesToHexText(OwnerKey()) + ">/U <" + BytesToHexText(UserKey()) +
       ">\r\n";
  return S;
}

namespace {

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// The bytes of the literal string whose "(" is at Text[Pos]; Pos ends after its ")".
std::string ReadLiteral(const std::string& Text, size_t& Pos) {
  std::string Out;
  int Depth = 1;
  ++Pos;
  while (Pos < Text.size()) {
    char C = Text[Pos++];
    if (C == '\\') {
      if (Pos >= Text.size()) break;
      char E = Text[Pos++];
      switch (E) {
        case 'n':
          Out += '\n';
          break;
        case 'r':
          Out += '\r';
          break;
        case 't':
          Out += '\t';
          break;
        case 'b':
          Out += '\b';
          break;
        case 'f':
          Out += '\f';
          break;
        case '\r':
          if (Pos < Text.size() && Text[Pos] == '\n') ++Pos;
          break;
        case '\n':
          break;
        default:
          if (E >= '0' && E <= '7') {
            int V = E - '0';
            for (int K = 0; K < 2 && Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '7'; ++K)
              V = V * 8 + (Text[Pos++] - '0');
            Out += static_cast<char>(V & 0xFF);
          } else {
            Out += E;
          }
      }
    } else if (C == '(') {
      ++Depth;
      Out += C;
    } else if (C == ')') {
      if (--Depth == 0) break;
      Out += C;
    } else {
      Out += C;
    }
  }
  return Out;
}

// The bytes of the hexadecimal string whose "<" is at Text[Pos]; Pos ends after its ">".
std::string ReadHex(const std::string& Text, size_t& Pos) {
  std::string Out;
  int High = -1;
  ++Pos;
  while (Pos < Text.size()) {
    char C = Text[Pos++];
    if (C == '>') break;
    int V = HexValue(C);
    if (V < 0) continue;
    if (High < 0) {
      High = V;
    } else {
      Out += static_cast<char>(High * 16 + V);
      High = -1;
    }
  }
  if (High >= 0) Out += static_cast<char>(High * 16);
  return Out;
}

}  // namespace

std::string EncryptStringsOfObject(const std::string& Text,
                                   const std::function<std::string(const std::string&)>& Encrypt) {
  std::string Out;
  Out.reserve(Text.size());
  size_t Pos = 0;
  while (Pos < Text.size()) {
    char C = Text[Pos];
    if (C == '(') {
      Out += "<" + BytesToHexText(Encrypt(ReadLiteral(Text, Pos))) + ">";
    } else if (C == '<' && (Pos + 1 >= Text.size() || Text[Pos + 1] != '<')) {
      Out += "<" + BytesToHexText(Encrypt(ReadHex(Text, Pos))) + ">";
    } else if (C == '<') {
      // "<<" of a dictionary.
      Out += "<<";
      Pos += 2;
    } else {
      Out += C;
      ++Pos;
    }
  }
  return Out;
}

}  // namespace vellumo::kvexport
