/*
 * Reads a version page over HTTPS, decides whether it offers a newer version, and fetches the
 * offered file. CheckForUpdate goes from HttpsGet through ReadMetaTags to CompareVersions and
 * fills a result; DownloadUpdate accepts only a result that holds an offer. Both network paths end
 * in Transfer, where a TTransfer on the caller's stack carries the target, the byte limit and the
 * reasons for stopping between libcurl's callbacks and the code after them.
 */
#include "app/gui/UpdateCheck.h"

#include <curl/curl.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/crypto/Signing.h"

namespace vellumo::app {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// The value of attribute Name inside one tag's text (Tag lower-cased for the search).
bool Attribute(const std::string& Tag, const std::string& LowerTag, const std::string& Name,
               std::string& Value) {
  size_t P = 0;
  while ((P = LowerTag.find(Name, P)) != std::string::npos) {
    // A match counts only at the start or after a space, and only when '=' follows: in
    // data-name="x" name="y" the first hit follows '-' and is skipped, so Value becomes y.
    const bool Start = P == 0 || std::isspace(static_cast<unsigned char>(LowerTag[P - 1]));
    size_t Q = P + Name.size();
    while (Q < Tag.size() && std::isspace(static_cast<unsigned char>(Tag[Q]))) ++Q;
    if (!Start || Q >= Tag.size() || Tag[Q] != '=') {
      P += Name.size();
      continue;
    }
    ++Q;
    while (Q < Tag.size() && std::isspace(static_cast<unsigned char>(Tag[Q]))) ++Q;
    if (Q < Tag.size() && (Tag[Q] == '"' || Tag[Q] == '\'')) {
      const size_t E = Tag.find(Tag[Q], Q + 1);
      if (E == std::string::npos) return false;
      Value = Tag.substr(Q + 1, E - Q - 1);
    } else {
      size_t E = Q;
      while (E < Tag.size() && !std::isspace(static_cast<unsigned char>(Tag[E])) && Tag[E] != '>')
        ++E;
      Value = Tag.substr(Q, E - Q);
    }
    return true;
  }
  return false;
}

// Body or File receives the data, and Max limits the bytes accepted in total. TooLong and
// Cancelled record why a callback stopped the transfer, which libcurl's own result does not tell.
struct TTransfer {
  std::string* Body = nullptr;
  std::ofstream* File = nullptr;
  uint64_t Received = 0;
  uint64_t Max = 0;
  bool TooLong = false;
  bool Cancelled = false;
  const std::function<void(uint64_t, uint64_t, bool&)>* Progress = nullptr;
};

// Each block is checked before it is stored, so at most Max bytes are kept: with Max 100 and 90
// received, a block of 10 passes and one of 11 ends the transfer. A failed file write shows only
// in the stream's state, which DownloadUpdate reads after closing.
size_t Write(char* Data, size_t Size, size_t Count, void* User) {
  auto* T = static_cast<TTransfer*>(User);
  const size_t N = Size * Count;
  if (T->Received + N > T->Max) {
    T->TooLong = true;
    return 0;  // ends the transfer with a write error
  }
  T->Received += N;
  if (T->Body) T->Body->append(Data, N);
  if (T->File) T->File->write(Data, static_cast<std::streamsize>(N));
  return N;
}

// libcurl also calls this while no data arrives, so a stop request is noticed on a stalled
// connection. A non-zero return aborts the transfer.
int XferInfo(void* User, curl_off_t Total, curl_off_t Now, curl_off_t, curl_off_t) {
  auto* T = static_cast<TTransfer*>(User);
  if (T->Progress && *T->Progress) {
    bool Cancel = false;
    (*T->Progress)(static_cast<uint64_t>(Total), static_cast<uint64_t>(Now), Cancel);
    if (Cancel) {
      T->Cancelled = true;
      return 1;
    }
  }
  return 0;
}

bool StartsWithHttps(const std::string& Url) { return Lower(Url).rfind("https://", 0) == 0; }

bool Transfer(const std::string& Url, const THttpsOptions& O, TTransfer& T, std::string& Error) {
  if (!StartsWithHttps(Url)) {
    Error = "Only HTTPS addresses are used: " + Url;
    return false;
  }
  static std::once_flag Once;
  std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* C = curl_easy_init();
  if (!C) {
    Error = "The transfer could not be set up";
    return false;
  }
  char Message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(C, CURLOPT_URL, Url.c_str());
  // The test above sees only the first address; these options hold redirects to HTTPS as well.
  curl_easy_setopt(C, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(C, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(C, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(C, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(C, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(C, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!O.CAFile.empty()) curl_easy_setopt(C, CURLOPT_CAINFO, O.CAFile.c_str());
  curl_easy_setopt(C, CURLOPT_CONNECTTIMEOUT, O.ConnectTimeoutSeconds);
  curl_easy_setopt(C, CURLOPT_TIMEOUT, O.TimeoutSeconds);
  curl_easy_setopt(C, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(C, CURLOPT_ERRORBUFFER, Message);
  curl_easy_setopt(C, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(C, CURLOPT_WRITEDATA, &T);
  curl_easy_setopt(C, CURLOPT_XFERINFOFUNCTION, XferInfo);
  curl_easy_setopt(C, CURLOPT_XFERINFODATA, &T);
  curl_easy_setopt(C, CURLOPT_NOPROGRESS, 0L);
  const CURLcode R = curl_easy_perform(C);
  long Status = 0;
  curl_easy_getinfo(C, CURLINFO_RESPONSE_CODE, &Status);
  curl_easy_cleanup(C);
  // These flags are tested before R, because a stop by either callback also sets R and would be
  // reported as a general write or abort error.
  if (T.TooLong) {
    Error = "The answer is longer than " + std::to_string(T.Max) + " bytes";
    return false;
  }
  if (T.Cancelled) {
    Error = "Cancelled";
    return false;
  }
  if (R != CURLE_OK) {
    Error = Message[0] ? Message : curl_easy_strerror(R);
    return false;
  }
  // libcurl counts an error page as a completed transfer, so the status is tested here. Its body
  // has been stored by then; both callers discard it.
  if (Status >= 400) {
    Error = "The server answered " + std::to_string(Status);
    return false;
  }
  return true;
}

bool IsChecksum(const std::string& S) {
  if (S.size() != 64) return false;
  for (char C : S)
    if (!std::isxdigit(static_cast<unsigned char>(C))) return false;
  return true;
}

std::string Hex(const std::vector<uint8_t>& D) {
  static const char* Digits = "0123456789abcdef";
  std::string R;
  for (uint8_t B : D) {
    R += Digits[B >> 4];
    R += Digits[B & 15];
  }
  return R;
}

}  // namespace

std::map<std::string, std::string> ReadMetaTags(const std::string& Html) {
  std::map<std::string, std::string> R;
  // Lower works byte by byte and keeps the length, so offsets found in L are valid in Html, from
  // which the values are taken in their own case.
  const std::string L = Lower(Html);
  size_t P = 0;
  while ((P = L.find("<meta", P)) != std::string::npos) {
    const size_t E = L.find('>', P);
    if (E == std::string::npos) break;
    const std::string Tag = Html.substr(P + 5, E - P - 5);
    const std::string LowerTag = L.substr(P + 5, E - P - 5);
    std::string Name, Content;
    if (Attribute(Tag, LowerTag, "name", Name) && Attribute(Tag, LowerTag, "content", Content))
      R.emplace(Name, Content);
    P = E;
  }
  return R;
}

bool CompareVersions(const std::string& A, const std::string& B, int& Order) {
  auto Parse = [](const std::string& S, std::vector<uint64_t>& Parts) {
    if (S.empty()) return false;
    size_t P = 0;
    for (;;) {
      const size_t E = S.find('.', P);
      const std::string Part = S.substr(P, E == std::string::npos ? std::string::npos : E - P);
      // At most 9 digits per part keeps stoull from overflowing. The test for an empty part also
      // rejects "3." and "3..8".
      if (Part.empty() || Part.size() > 9) return false;
      for (char C : Part)
        if (C < '0' || C > '9') return false;
      Parts.push_back(std::stoull(Part));
      if (Parts.size() > 6) return false;
      if (E == std::string::npos) return true;
      P = E + 1;
    }
  };
  std::vector<uint64_t> X, Y;
  if (!Parse(A, X) || !Parse(B, Y)) return false;
  const size_t N = std::max(X.size(), Y.size());
  // Padding to equal length is needed, since vector comparison ranks a shorter {3, 8} below {3, 8,
  // 0}. Parts compare as numbers, so {3, 10} ranks above {3, 9}.
  X.resize(N, 0);
  Y.resize(N, 0);
  Order = X < Y ? -1 : X > Y ? 1 : 0;
  return true;
}

bool HttpsGet(const std::string& Url, const THttpsOptions& Options, std::string& Body,
              std::string& Error, const std::function<void(uint64_t, uint64_t, bool&)>& Progress) {
  Body.clear();
  TTransfer T;
  T.Body = &Body;
  T.Max = Options.MaxBytes;
  T.Progress = &Progress;
  if (Transfer(Url, Options, T, Error)) return true;
  // Drops what arrived before the failure, so the caller sees no partial page.
  Body.clear();
  return false;
}

TUpdateCheckResult CheckForUpdate(const std::string& Address, const std::string& CurrentVersion,
                                  const THttpsOptions& Options, const std::atomic<bool>* Stop) {
  TUpdateCheckResult R;
  if (Address.empty()) return R;  // no service configured: no network access at all
  // Set early so that the returns below report a failure unless a later line changes the state.
  R.State = TUpdateState::Failed;
  std::string Page;
  // The counts are ignored; the callback only polls Stop, which another thread may set.
  const auto Watch = [Stop](uint64_t, uint64_t, bool& Cancel) {
    if (Stop && Stop->load()) Cancel = true;
  };
  if (!HttpsGet(Address, Options, Page, R.Error, Watch)) return R;
  const auto Tags = ReadMetaTags(Page);
  auto Tag = [&Tags](const char* Name) {
    const auto It = Tags.find(Name);
    return It == Tags.end() ? std::string() : It->second;
  };
  R.OfferedVersion = Tag(kUpVersionTag);
  int Order = 0;
  if (!CompareVersions(R.OfferedVersion, CurrentVersion, Order)) {
    R.Error = "The version page offers no valid version";
    return R;
  }
  if (Order <= 0) {
    R.State = TUpdateState::NoUpdate;
    return R;
  }
  R.DownloadUrl = Tag(kUpDownloadTag);
  R.Checksum = Lower(Tag(kUpChecksumTag));
  if (!StartsWithHttps(R.DownloadUrl)) {
    R.Error = "The version page gives no HTTPS download address";
    return R;
  }
  if (!IsChecksum(R.Checksum)) {
    R.Error = "The version page publishes no valid checksum";
    return R;
  }
  R.State = TUpdateState::UpdateAvailable;
  return R;
}

bool DownloadUpdate(const TUpdateCheckResult& Offer, const std::string& FileName,
                    const THttpsOptions& Options, std::string& Error,
                    const std::function<void(uint64_t, uint64_t, bool&)>& Progress) {
  if (Offer.State != TUpdateState::UpdateAvailable || !IsChecksum(Offer.Checksum)) {
    Error = "No update is offered";
    return false;
  }
  const std::string Partial = FileName + ".part";
  std::error_code Ec;
  bool Ok = false;
  {
    std::ofstream F(Partial, std::ios::binary | std::ios::trunc);
    if (!F) {
      Error = "Could not create " + Partial;
      return false;
    }
    TTransfer T;
    T.File = &F;
    T.Max = Options.MaxBytes;
    T.Progress = &Progress;
    Ok = Transfer(Offer.DownloadUrl, Options, T, Error);
    // Closing writes out what is still buffered, so a full disk may show only now; the stream is
    // therefore tested after it.
    F.close();
    if (Ok && !F) {
      Error = "Could not write " + Partial;
      Ok = false;
    }
  }
  if (Ok) {
    // The hash is taken from the file as read back, so it covers what was stored and not merely
    // the bytes as they arrived.
    std::ifstream In(Partial, std::ios::binary);
    const std::vector<char> Bytes((std::istreambuf_iterator<char>(In)),
                                  std::istreambuf_iterator<char>());
    if (Hex(Sha256(Bytes.data(), Bytes.size())) != Lower(Offer.Checksum)) {
      Error = "The downloaded file does not match the published checksum";
      Ok = false;
    }
  }
  if (Ok) {
    // The rename comes last, so nothing unverified appears under FileName, and a file already
    // there is replaced only on success.
    fs::rename(Partial, FileName, Ec);
    if (Ec) {
      Error = "Could not rename " + Partial + ": " + Ec.message();
      Ok = false;
    }
  }
  if (!Ok) fs::remove(Partial, Ec);
  return Ok;
}

}  // namespace vellumo::app
