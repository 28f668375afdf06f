// Signing a 100-page document through the export engine beside writing it unsigned. Each
// page holds 50 lines of text and is written as it ends; the signed file carries a visible
// signature field and a PKCS#7 signature with a 2048-bit RSA key from a PKCS#12 file made
// once per run with the openssl command. Each iteration writes the unsigned document and
// then the signed one, so both meet the same load. The reported time is the signed write;
// the counter "unsigned_ms" is the unsigned write, "sign_ms" the difference, and
// "ratio_to_unsigned" the signed time divided by the unsigned one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "export/kvPDFEngine.h"

using namespace vellumo;
using namespace vellumo::kvexport;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 100;
constexpr int kLines = 50;

const std::string& WorkDir() {
  static const std::string D = [] {
    const fs::path P =
        fs::temp_directory_path() / ("vellumo_sign_bench_" + std::to_string(getpid()));
    fs::create_directories(P);
    return P.string();
  }();
  // The folder goes when the program ends.
  static const struct TRemove {
    std::string Path;
    ~TRemove() {
      std::error_code Ec;
      fs::remove_all(Path, Ec);
    }
  } Remove{D};
  return D;
}

// The PKCS#12 file, or empty when openssl could not make it.
const std::string& Pfx() {
  static const std::string File = [] {
    const std::string D = WorkDir();
    const std::string Q = "'" + D;
    const std::string Make = "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout " + Q +
                             "/key.pem' -out " + Q +
                             "/cert.pem' -subj '/CN=Bench Signer' 2>/dev/null && "
                             "openssl pkcs12 -export -out " +
                             Q + "/id.pfx' -in " + Q + "/cert.pem' -inkey " + Q +
                             "/key.pem' -passout pass:secret 2>/dev/null";
    return std::system(Make.c_str()) == 0 ? D + "/id.pfx" : std::string();
  }();
  return File;
}

std::u16string Digits(int N) {
  const std::string S = std::to_string(N);
  return std::u16string(S.begin(), S.end());
}

double Write(const std::string& Base, bool Sign) {
  const auto T0 = std::chrono::steady_clock::now();
  TkvPDFEngine E;
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.Preferences.ShowSetupDialog = false;
  E.Preferences.ProcessAfterEachPage = true;
  E.SetPageSize(794, 1123);
  E.FileName = Base;
  if (Sign) {
    E.DigitalSignature.Enabled = true;
    TkvFieldProperties& P = E.DigitalSignature.FieldProperties;
    P.Visible = true;
    P.FieldName = u"Approval";
    P.PageNumber = 1;
    P.FieldBounds = {40, 900, 340, 1000};
    TkvSignature& S = E.DigitalSignature.SignatureProperties;
    S.Author = u"Bench Signer";
    S.Reason = u"Approved";
    S.CertFileName = Pfx();
    S.CertPassword = "secret";
  }
  E.BeginDoc();
  for (int Page = 1; Page <= kPages; ++Page) {
    if (Page > 1) E.NewPage();
    E.Font.SetName("Arial");
    E.Font.SetSize(10);
    for (int L = 0; L < kLines; ++L)
      E.TextOut(40, 40 + L * 20,
                u"Page " + Digits(Page) + u", line " + Digits(L + 1) +
                    u": the quick brown fox jumps over the lazy dog.");
  }
  E.EndDoc();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

void BM_SignHundredPages(benchmark::State& State) {
  if (Pfx().empty()) {
    State.SkipWithError("openssl could not make the signing certificate");
    return;
  }
  const std::string Plain = WorkDir() + "/plain", Signed = WorkDir() + "/signed";
  double PlainTotal = 0, SignedTotal = 0;
  for (auto _ : State) {
    PlainTotal += Write(Plain, false);
    const double S = Write(Signed, true);
    SignedTotal += S;
    State.SetIterationTime(S);
  }
  const double N = static_cast<double>(State.iterations());
  State.counters["unsigned_ms"] = PlainTotal / N * 1000;
  State.counters["sign_ms"] = (SignedTotal - PlainTotal) / N * 1000;
  State.counters["ratio_to_unsigned"] = PlainTotal > 0 ? SignedTotal / PlainTotal : 0;
  State.counters["unsigned_KB"] = static_cast<double>(fs::file_size(Plain + ".pdf")) / 1e3;
  State.counters["signed_KB"] = static_cast<double>(fs::file_size(Signed + ".pdf")) / 1e3;
}
BENCHMARK(BM_SignHundredPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
