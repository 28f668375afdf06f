// The conversion framework against its peers, each side in a child process of its own so
// that its wall time and peak resident memory are its own:
//   1. 500 text files of 100 to 300 lines to PDF, one converter per file as the batch does,
//      beside `soffice --headless --convert-to pdf` of the same files in one call;
//   2. Protect's pages: 200 JPEG pictures into one PDF through the converter, beside the
//      images-to-PDF call Protect made before (time and output size).
//   convert_bench [text-files] [pictures]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/ChildRun.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "export/kvImagesToPdf.h"
#include "platform/codecs/JPEGImage.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

using bench::InChild;
using bench::TRun;

uint64_t FolderBytes(const std::string& Dir, const std::string& Ext) {
  uint64_t N = 0;
  for (const auto& E : fs::directory_iterator(Dir))
    if (E.path().extension() == Ext) N += fs::file_size(E.path());
  return N;
}

void Row(const char* Job, const TRun& Ours, const TRun& Peer, const std::string& Extra = "") {
  std::printf("%-22s ours %8.2f s %7.1f MiB | peer %8.2f s %7.1f MiB | time ratio %.3f%s%s\n", Job,
              Ours.Seconds, Ours.PeakKiB / 1024.0, Peer.Seconds, Peer.PeakKiB / 1024.0,
              Ours.Seconds / Peer.Seconds, Extra.empty() ? "" : " | ", Extra.c_str());
  if (Ours.Status != 0 || Peer.Status != 0)
    std::printf("  (exit status ours %d, peer %d)\n", Ours.Status, Peer.Status);
}

}  // namespace

int main(int Argc, char** Argv) {
  const int TextFiles = Argc > 1 ? std::atoi(Argv[1]) : 500;
  const int Pictures = Argc > 2 ? std::atoi(Argv[2]) : 200;
  const std::string W = (fs::temp_directory_path() / "vellumo-convert-bench").string();
  fs::remove_all(W);
  for (const char* D : {"txt", "ours", "peer", "jpg", "protect"})
    fs::create_directories(W + "/" + D);

  // 1. Text files of 100 to 300 lines.
  std::vector<std::string> Texts;
  for (int F = 0; F < TextFiles; ++F) {
    const std::string P = W + "/txt/t" + std::to_string(F) + ".txt";
    std::ofstream O(P, std::ios::binary);
    const int Lines = 100 + (F * 37) % 201;
    for (int L = 0; L < Lines; ++L)
      O << "Line " << L << " of file " << F << ": the quick brown fox jumps over the lazy dog.\r\n";
    Texts.push_back(P);
  }
  const TRun OursText = InChild([&] {
    kvconv::RegisterFrameworkDocuments();
    for (const std::string& P : Texts) {
      kvconv::TkvDocumentConverter C;
      C.ConvertToFile(P, ".pdf", W + "/ours", fs::path(P).stem().string(), "");
    }
    return 0;
  });
  const std::string Profile = W + "/profile";
  const TRun PeerText = InChild([&] {
    const std::string Cmd = "soffice -env:UserInstallation=file://" + Profile +
                            " --headless --norestore --convert-to pdf --outdir " + W + "/peer " +
                            W + "/txt/*.txt >/dev/null 2>&1";
    return std::system(Cmd.c_str()) == 0 ? 0 : 1;
  });
  Row("text files to PDF", OursText, PeerText);

  // 2. Protect's pages: page pictures at 96 dpi (Letter, 816 x 1056).
  std::vector<std::string> Jpegs;
  {
    TBitmap B(816, 1056);
    for (int K = 0; K < Pictures; ++K) {
      B.Canvas().FillColorRect(TRect(0, 0, 816, 1056), clWhite);
      B.Canvas().Font().SetSize(14);
      for (int L = 0; L < 40; ++L)
        B.Canvas().TextOut(60, 60 + 24 * L, u"A line of text on a page to protect");
      // The page number as a row of marks, so that every picture differs.
      for (int Bit = 0; Bit < 8; ++Bit)
        if ((K >> Bit) & 1)
          B.Canvas().FillColorRect(TRect(60 + 20 * Bit, 1020, 75 + 20 * Bit, 1035), clBlack);
      TJPEGImage J;
      J.Assign(B);
      const std::string P = W + "/jpg/p" + std::to_string(K) + ".jpg";
      J.SaveToFile(P);
      Jpegs.push_back(P);
    }
  }
  const TRun OursPics = InChild([&] {
    kvconv::RegisterFrameworkDocuments();
    kvconv::TkvDocumentConverter C;
    C.ConvertToFile(Jpegs, ".pdf", W + "/protect", "out", true);
    return fs::exists(W + "/protect/out.pdf") ? 0 : 1;
  });
  const TRun PeerPics = InChild([&] {
    kvexport::ConvertImagesToPdf(Jpegs, W + "/protect/images.pdf");
    return 0;
  });
  const double Ours = double(fs::file_size(W + "/protect/out.pdf"));
  const double Peer = double(fs::file_size(W + "/protect/images.pdf"));
  char Size[96];
  std::snprintf(Size, sizeof Size, "size %.1f MiB / %.1f MiB, ratio %.3f", Ours / 1048576,
                Peer / 1048576, Ours / Peer);
  Row("Protect pages", OursPics, PeerPics, Size);
  std::printf(
      "inputs: %d text files (%.1f MiB of PDF written by ours, %.1f MiB by the peer), %d "
      "pictures\n",
      TextFiles, FolderBytes(W + "/ours", ".pdf") / 1048576.0,
      FolderBytes(W + "/peer", ".pdf") / 1048576.0, Pictures);
  return 0;
}
