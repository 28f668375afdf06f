// Certificates made with the openssl tool for the signing tests, and readers
// of what a signed file holds (its /ByteRange and /Contents), so that the
// tests can hand the signed bytes to `openssl cms -verify` and `pdfsig`.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vellumo::testsupport {

// A self-signed certificate with its key, as PEM files and as PKCS#12 files:
// "id.pfx" (password "secret", current encryption), "legacy.pfx" (password
// "old", RC2 and triple DES) and "open.pfx" (empty password). The friendly
// name of the PKCS#12 files is "anna".
struct TTestCertificate {
  explicit TTestCertificate(const TTempDir& Dir) {
    const std::string O = Tool("openssl");
    Key = Dir / "key.pem";
    Cert = Dir / "cert.pem";
    Shell(O + " req -x509 -newkey rsa:2048 -nodes -days 30 -keyout " + Quote(Key) + " -out " +
          Quote(Cert) + " -subj '/C=DE/O=Vellumo Test/CN=Anna Example/emailAddress=anna@example.org'");
    const std::string In = " -name anna -inkey " + Quote(Key) + " -in " + Quote(Cert);
    Pfx = Dir / "id.pfx";
    LegacyPfx = Dir / "legacy.pfx";
    OpenPfx = Dir / "open.pfx";
    Shell(O + " pkcs12 -export" + In + " -out " + Quote(Pfx) + " -passout pass:secret");
    Shell(O + " pkcs12 -export -legacy" + In + " -out " + Quote(LegacyPfx) + " -passout pass:old");
    Shell(O + " pkcs12 -export" + In + " -out " + Quote(OpenPfx) + " -passout pass:");
  }
  std::string Key, Cert, Pfx, LegacyPfx, OpenPfx;
};

struct TSignedParts {
  bool Found = false;
  int64_t Range[4] = {};
  std::string ContentsHex;
};

// The last /ByteRange of a signed file and the /Contents hex it excludes.
inline TSignedParts ReadSignedParts(const std::vector<uint8_t>& File) {
  TSignedParts R;
  const std::string S(File.begin(), File.end());
  for (size_t At = S.find("/ByteRange"); At != std::string::npos;
       At = S.find("/ByteRange", At + 1)) {
    const size_t Open = S.find('[', At);
    if (Open == std::string::npos || Open > At + 20) continue;
    const char* P = S.c_str() + Open + 1;
    for (int I = 0; I < 4; ++I) {
      char* End = nullptr;
      R.Range[I] = std::strtoll(P, &End, 10);
      P = End;
    }
  }
  if (R.Range[2] == 0) return R;
  const int64_t Open = R.Range[0] + R.Range[1], Close = R.Range[2];
  if (Open < 0 || Close > static_cast<int64_t>(S.size()) || Open >= Close) return R;
  R.Found = S[static_cast<size_t>(Open)] == '<' && S[static_cast<size_t>(Close - 1)] == '>';
  R.ContentsHex = S.substr(static_cast<size_t>(Open + 1), static_cast<size_t>(Close - Open - 2));
  return R;
}

// The signed bytes: the two ranges one after the other.
inline std::vector<uint8_t> SignedBytes(const std::vector<uint8_t>& File, const TSignedParts& P) {
  std::vector<uint8_t> R(File.begin() + P.Range[0], File.begin() + P.Range[0] + P.Range[1]);
  R.insert(R.end(), File.begin() + P.Range[2], File.begin() + P.Range[2] + P.Range[3]);
  return R;
}

}  // namespace vellumo::testsupport
