// The update check: reads the version page at a configured HTTPS address, compares the
// version it offers with the program's, and downloads an offered file only when its
// published SHA-256 checksum matches. Nothing here touches the network unless an address
// is given, nothing is fetched over anything but HTTPS, and nothing downloaded is run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vellumo::app {

// The version page's tags: <meta name="upVersion" content="3.9"> and the like.
inline constexpr const char* kUpVersionTag = "upVersion";
inline constexpr const char* kUpDownloadTag = "upDownload";
// The SHA-256 of the offered file, 64 hexadecimal digits.
inline constexpr const char* kUpChecksumTag = "upChecksum";

// The content of every <meta name="..." content="..."> of an HTML page, by name (the first
// of a name wins; quotes single or double; entity-free values as written).
std::map<std::string, std::string> ReadMetaTags(const std::string& Html);

// Compares two versions of dotted decimal numbers ("3.8", "3.10", "4"): Order is -1, 0 or 1
// as A is older than, equal to or newer than B ("3.8" equals "3.8.0"). False, with Order
// untouched, when either is malformed (empty, a part that is not digits, more than 6 parts,
// a part over 9 digits).
bool CompareVersions(const std::string& A, const std::string& B, int& Order);

struct THttpsOptions {
  // A certificate file to trust in place of the system's (tests: their own authority).
  std::string CAFile;
  long ConnectTimeoutSeconds = 10;
  long TimeoutSeconds = 60;
  // Largest body accepted; a longer one is a failure.
  uint64_t MaxBytes = 1 << 20;
};

// One HTTPS GET into Body (redirects followed, HTTPS only, the peer's certificate and name
// verified). False with the reason in Error for any failure, an HTTP status of 400 or more
// included. Progress (total, received; total 0 when unknown) may set Cancel to stop.
bool HttpsGet(const std::string& Url, const THttpsOptions& Options, std::string& Body,
              std::string& Error,
              const std::function<void(uint64_t, uint64_t, bool& Cancel)>& Progress = {});

enum class TUpdateState { NotConfigured, NoUpdate, UpdateAvailable, Failed };

struct TUpdateCheckResult {
  TUpdateState State = TUpdateState::NotConfigured;
  std::string OfferedVersion;
  std::string DownloadUrl;
  std::string Checksum;  // lower-case hexadecimal
  std::string Error;
};

// Reads the version page at Address and compares its version with CurrentVersion. An
// update is offered only for a newer well-formed version with an HTTPS download address
// and a well-formed checksum; a malformed page is a failure, never an offer. Setting Stop
// (from any thread) ends a transfer in progress as a failure.
TUpdateCheckResult CheckForUpdate(const std::string& Address, const std::string& CurrentVersion,
                                  const THttpsOptions& Options,
                                  const std::atomic<bool>* Stop = nullptr);

// Downloads the offered file into FileName (written beside it first, then renamed) and
// keeps it only when its SHA-256 equals the published checksum; otherwise no file is left
// and Error says why.
bool DownloadUpdate(const TUpdateCheckResult& Offer, const std::string& FileName,
                    const THttpsOptions& Options, std::string& Error,
                    const std::function<void(uint64_t, uint64_t, bool& Cancel)>& Progress = {});

}  // namespace vellumo::app
