// The framework's document viewer as a benchmark: a DOCX of about 300 pages (written by
// LibreOffice from the benchmarks' Flat ODT, a page a step, made once) opened in the viewer
// offscreen, its first page painted, then scrolled to the last page and that painted, beside
// `soffice --headless --convert-to png` of the same file (which lays the document out and
// draws its first page). Each side runs in a child process of its own (wall time and peak
// resident memory); ours also reports its steps and the most page controls it held.
// Goal: at most 0.5 of the peer's time, memory bounded by the visible pages.
//   doc_viewer_driver [steps] [workdir]
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchFodt.h"
#include "bench/ChildRun.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/viewer/widget/kvDocumentViewer.h"

using namespace vellumo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point A, Clock::time_point B) {
  return std::chrono::duration<double, std::milli>(B - A).count();
}

void Settle() {
  for (int I = 0; I < 3; ++I) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Opens Docx in the viewer, paints the first page, goes to the last and paints it. Writes
// the steps' times to Report.
int ViewDocx(const std::string& Docx, const std::string& Report) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int Argc = 1;
  char Name[] = "doc_viewer_driver";
  char* Argv[] = {Name, nullptr};
  QApplication App(Argc, Argv);
  kvconv::TkvHigherRegistrations Higher;
  Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
  kvconv::RegisterFrameworkDocuments(Higher);
  kvconv::EnsureDocumentViewersRegistered();
  const auto T0 = Clock::now();
  kvconv::TkvDocumentViewer V;
  V.resize(800, 1000);
  V.show();
  V.LoadFromFile(Docx);
  if (!V.IsDocumentLoaded() || !V.Viewer()) return 1;
  const auto T1 = Clock::now();
  Settle();
  auto Pages = V.Viewer()->PageWidgets();
  if (Pages.empty()) return 1;
  // Painting the first page: its bitmap drawn from the document page.
  V.Viewer()->viewport()->repaint();
  Settle();
  const auto T2 = Clock::now();
  size_t MostControls = V.Viewer()->PageWidgets().size();
  V.Viewer()->LastPage();
  V.Viewer()->viewport()->repaint();
  Settle();
  const auto T3 = Clock::now();
  MostControls = std::max(MostControls, V.Viewer()->PageWidgets().size());
  int32_t Last = 0, Painted = 0;
  for (kvconv::TkvViewerPage* P : V.Viewer()->PageWidgets()) {
    Last = std::max(Last, P->ConnectedPage());
    Painted += P->RenderCount();
  }
  std::ofstream Out(Report);
  Out << "pages " << V.GetPageCount() << " last_control " << Last << " most_controls "
      << MostControls << " painted " << Painted << " load_ms " << Ms(T0, T1) << " first_ms "
      << Ms(T1, T2) << " last_ms " << Ms(T2, T3) << "\n";
  return Last == V.GetPageCount() ? 0 : 1;
}

}  // namespace

int main(int Argc, char** Argv) {
  const int Pages = Argc > 1 ? std::atoi(Argv[1]) : 300;
  const std::string W =
      Argc > 2 ? Argv[2] : (fs::temp_directory_path() / "vellumo-viewer-bench").string();
  for (const char* D : {"src", "peer"}) fs::create_directories(W + "/" + D);
  const std::string Profile = W + "/profile";
  const std::string Name = "d" + std::to_string(Pages);
  const std::string Docx = W + "/src/" + Name + ".docx";
  if (!fs::exists(Docx)) {
    std::ofstream(W + "/src/" + Name + ".fodt") << bench::Fodt(Pages);
    const std::string Make = "cd " + W + "/src && soffice -env:UserInstallation=file://" + Profile +
                             " --headless --convert-to docx " + Name + ".fodt >/dev/null 2>&1";
    if (std::system(Make.c_str()) != 0 || !fs::exists(Docx)) {
      std::printf("LibreOffice wrote no .docx for %d steps\n", Pages);
      return 1;
    }
  }
  const std::string Report = W + "/ours.txt";
  const bench::TRun Ours = bench::InChild([&] { return ViewDocx(Docx, Report); });
  const bench::TRun Peer = bench::InChild([&] {
    const std::string Cmd = "soffice -env:UserInstallation=file://" + Profile +
                            " --headless --convert-to png --outdir " + W + "/peer " + Docx +
                            " >/dev/null 2>&1";
    return std::system(Cmd.c_str()) == 0 ? 0 : 1;
  });
  std::string Steps;
  std::getline(std::ifstream(Report), Steps);
  std::printf(
      "DOCX viewer, %d steps: ours %.2f s %.1f MiB | soffice png %.2f s %.1f MiB | time ratio "
      "%.3f (goal at most 0.5)\n  %s\n",
      Pages, Ours.Seconds, Ours.PeakKiB / 1024.0, Peer.Seconds, Peer.PeakKiB / 1024.0,
      Ours.Seconds / Peer.Seconds, Steps.c_str());
  if (Ours.Status || Peer.Status)
    std::printf("  (exit status ours %d, peer %d)\n", Ours.Status, Peer.Status);
  return Ours.Status || Peer.Status;
}
