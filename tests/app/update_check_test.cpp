// The update check against a local HTTPS server on 127.0.0.1 whose self-signed certificate
// the test trusts: versions newer, equal, older and malformed, pages that offer nothing
// safe, downloads kept only when the published checksum matches, and HTTPS only.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/MainWindowTestSupport.h"
#include "app/QtTestSupport.h"
#include "app/core/Settings.h"
#include "app/core/Translation.h"
#include "app/gui/SmallWindows.h"
#include "app/gui/UpdateCheck.h"
#include "platform/crypto/Signing.h"
#include "support/TestSupport.h"

using namespace vellumo::app;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// Port 0 lets the system pick a free port, so parallel runs do not collide. The number goes to a
// temporary name and is then renamed, so whoever sees the port file finds it complete. The
// threading server gives each request its own thread, so one held at the gate does not block the
// rest. Cutting six characters turns "/gated/async.html" into "/async.html".
const char* kServer = R"(import functools, http.server, os, ssl, sys, time
root, cert, key, portfile = sys.argv[1:5]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_message(self, *a):
        pass
    # /gated/NAME answers with NAME once the file "gate" exists in the root.
    def do_GET(self):
        if self.path.startswith("/gated/"):
            while not os.path.exists(os.path.join(root, "gate")):
                time.sleep(0.02)
            self.path = self.path[6:]
        super().do_GET()
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
with open(portfile + ".tmp", "w") as f:
    f.write(str(srv.server_address[1]))
os.rename(portfile + ".tmp", portfile)
srv.serve_forever()
)";

// The unnamed stream is closed at the end of the statement, so the text is on disk before the next
// request or read. Binary mode keeps "\r\n" as given, and an existing file is replaced.
void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// Gives 64 lowercase digits, the high half of each byte first: the byte 0xA7 becomes "a7".
std::string HexSha256(const std::string& S) {
  const auto D = vellumo::Sha256(S.data(), S.size());
  static const char* Digits = "0123456789abcdef";
  std::string R;
  for (uint8_t B : D) {
    R += Digits[B >> 4];
    R += Digits[B & 15];
  }
  return R;
}

// One HTTPS server for the whole suite, serving the files of Root.
class UpdateCheck : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The order matters: the server needs the certificate
  // and key on disk when it starts, and Base can be built only once the server has told its port.
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    Root = *Dir / "www";
    fs::create_directories(Root);
    const std::string Cert = *Dir / "cert.pem", Key = *Dir / "key.pem";
    // The address stands in subjectAltName because clients match an IP host against that field.
    // The key is written without a passphrase, so the server can load it with nobody there to type
    // one.
    ASSERT_TRUE(RunQuiet(Tool("openssl") +
                         " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                         " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
                         " -keyout " +
                         Quote(Key) + " -out " + Quote(Cert)));
    // A self-signed certificate is its own issuer, so naming it as the CA file is enough for the
    // client to accept the server.
    Options.CAFile = Cert;
    Options.TimeoutSeconds = 30;
    WriteText(*Dir / "server.py", kServer);
    const std::string PortFile = *Dir / "port";
    const std::string PidFile = *Dir / "pid";
    // The trailing & puts the server in the background so the command returns, and $! is that
    // background process's id. The command's result is that of echo, not of the server: a server
    // that fails to start is noticed only at the port check below.
    ASSERT_TRUE(RunQuiet(Tool("python3") + " " + Quote(*Dir / "server.py") + " " + Quote(Root) +
                         " " + Quote(Cert) + " " + Quote(Key) + " " + Quote(PortFile) +
                         " >/dev/null 2>&1 & echo $! > " + Quote(PidFile)));
    std::ifstream(PidFile) >> Pid;
    // Waits for the server to say its port (it writes the file once it listens).
    for (int I = 0; I < 600 && !fs::exists(PortFile); ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Stays 0 if the port file never came within the wait of 600 times 50 ms, about 30 seconds,
    // and the assertion then stops the setup with a clear message.
    int Port = 0;
    std::ifstream(PortFile) >> Port;
    ASSERT_GT(Port, 0) << "the HTTPS server did not start";
    // Ends in a slash, so tests append a bare file name, or "gated/" and a name for an answer that
    // is held back.
    Base = "https://127.0.0.1:" + std::to_string(Port) + "/";
  }
  static void TearDownTestSuite() {
    // The test for a positive id matters: kill with 0 would signal the whole process group, this
    // test program included.
    if (Pid > 0) kill(Pid, SIGTERM);
    delete Dir;
  }

  // Builds an update page whose tags differ on purpose in letter case, quote style and attribute
  // order, so each check that reads it also exercises the tag reader. The arguments go in
  // unescaped and must not contain the quote character around them.
  static std::string Page(const std::string& Version, const std::string& Download,
                          const std::string& Checksum) {
    return "<html><head><META name=\"upVersion\" content=\"" + Version + "\"><meta content='" +
           Download + "' name='upDownload'>\n<meta name=\"upChecksum\" content=\"" + Checksum +
           "\"></head><body>Vellumo</body></html>";
  }

  // Static because the suite's setup runs before any test object exists. Created there and deleted
  // in the teardown, so the files outlive each single test and names in Root are shared between
  // tests.
  static TTempDir* Dir;
  static std::string Root, Base;
  // Shared by the suite's tests, which take a copy before changing a field, so a smaller size
  // limit or another CA file does not leak into the next case.
  static THttpsOptions Options;
  static pid_t Pid;
};
TTempDir* UpdateCheck::Dir = nullptr;
std::string UpdateCheck::Root, UpdateCheck::Base;
THttpsOptions UpdateCheck::Options;
pid_t UpdateCheck::Pid = 0;

}  // namespace

TEST(UpdateCheckParts, VersionsAndMetaTags) {
  struct TCase {
    const char* A;
    const char* B;
    bool Valid;
    int Order;
  };
  // Parts compare as numbers, so 3.10 is above 3.8 although it sorts lower as text, and a missing
  // part counts as zero, so 3.8.0 equals 3.8. Empty parts, letters, spaces, seven parts or a
  // ten-digit part make a version invalid.
  const TCase Cases[] = {{"3.9", "3.8", true, 1},         {"3.10", "3.8", true, 1},
                         {"3.8", "3.8", true, 0},         {"3.8.0", "3.8", true, 0},
                         {"3.7.9", "3.8", true, -1},      {"4", "3.8", true, 1},
                         {"", "3.8", false, 0},           {"3.x", "3.8", false, 0},
                         {"v3.9", "3.8", false, 0},       {"3..9", "3.8", false, 0},
                         {"3.9.", "3.8", false, 0},       {"1.2.3.4.5.6.7", "3.8", false, 0},
                         {"1234567890", "3.8", false, 0}, {" 3.9", "3.8", false, 0}};
  for (const TCase& C : Cases) {
    // No comparison gives 7, so finding it afterwards proves that a malformed version leaves the
    // output untouched.
    int Order = 7;
    EXPECT_EQ(CompareVersions(C.A, C.B, Order), C.Valid) << C.A;
    EXPECT_EQ(Order, C.Valid ? C.Order : 7) << C.A;
  }
  // Five tags give two entries: names of tags and attributes match in either case and values may
  // be unquoted, the first upVersion wins over the later 9.9, a tag without a name is skipped, and
  // so is the last one, which never closes.
  const auto Tags = ReadMetaTags(
      "<meta name=\"upVersion\" content=\"3.9\"><META CONTENT=x NAME=upAuthor>"
      "<meta name='upVersion' content='9.9'><meta charset=\"utf-8\"><meta name=\"broken");
  EXPECT_EQ(Tags.size(), 2u);
  EXPECT_EQ(Tags.at("upVersion"), "3.9");
  EXPECT_EQ(Tags.at("upAuthor"), "x");
}

TEST(UpdateCheckParts, NothingWithoutAnAddressAndOnlyHttps) {
  THttpsOptions O;
  const TUpdateCheckResult R = CheckForUpdate("", "3.8", O);
  EXPECT_EQ(R.State, TUpdateState::NotConfigured);
  // Nothing has to listen at these addresses. The error text is checked too, because a refused
  // connection would also end as Failed and hide a missing check of the scheme.
  for (const char* Url : {"http://127.0.0.1:9/v.html", "ftp://127.0.0.1/v", "file:///etc/passwd"}) {
    const TUpdateCheckResult F = CheckForUpdate(Url, "3.8", O);
    EXPECT_EQ(F.State, TUpdateState::Failed) << Url;
    EXPECT_NE(F.Error.find("Only HTTPS"), std::string::npos) << F.Error;
  }
}

TEST_F(UpdateCheck, OffersOnlyANewerVersionWithASafeDownload) {
  // The file setup.bin is never written in this test: the check judges the page alone, and the
  // checksum only has to look right at this stage.
  const std::string Sum = HexSha256("new program");
  const std::string Good = Base + "setup.bin";
  struct TCase {
    const char* Name;
    std::string Html;  // empty: no such page
    TUpdateState State;
  };
  // A page that cannot be used is Failed, not NoUpdate, so a broken page is not mistaken for being
  // up to date. Dropping the first digit of the checksum leaves 63 of 64.
  const TCase Cases[] = {
      {"newer", Page("3.9", Good, Sum), TUpdateState::UpdateAvailable},
      {"newer by number", Page("3.10", Good, Sum), TUpdateState::UpdateAvailable},
      {"equal", Page("3.8", Good, Sum), TUpdateState::NoUpdate},
      {"equal with a zero", Page("3.8.0", Good, Sum), TUpdateState::NoUpdate},
      {"older", Page("3.7.9", Good, Sum), TUpdateState::NoUpdate},
      {"malformed", Page("3.9beta", Good, Sum), TUpdateState::Failed},
      {"no version", "<html><meta name=\"upDownload\" content=\"" + Good + "\"></html>",
       TUpdateState::Failed},
      {"plain HTTP download", Page("3.9", "http://127.0.0.1/setup.bin", Sum), TUpdateState::Failed},
      {"short checksum", Page("3.9", Good, Sum.substr(1)), TUpdateState::Failed},
      {"no checksum", Page("3.9", Good, ""), TUpdateState::Failed},
      {"missing page", "", TUpdateState::Failed},
  };
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new name for each case, so the case with empty Html finds no file left by an earlier one
    // and really gets the server's "not found" answer.
    const std::string Name = "v" + std::to_string(++N) + ".html";
    if (!C.Html.empty()) WriteText(Root + "/" + Name, C.Html);
    const TUpdateCheckResult R = CheckForUpdate(Base + Name, "3.8", Options);
    EXPECT_EQ(R.State, C.State) << R.Error;
    if (C.State == TUpdateState::UpdateAvailable) {
      EXPECT_EQ(R.DownloadUrl, Good);
      EXPECT_EQ(R.Checksum, Sum);
    }
  }
  // A certificate the client does not trust ends the check.
  WriteText(Root + "/trusted.html", Page("3.9", Good, Sum));
  // The CA file exists but is empty, so no issuer is accepted. The same page is then read with the
  // normal options, which shows that the certificate alone made the difference.
  THttpsOptions Untrusted = Options;
  Untrusted.CAFile = *Dir / "nothing.pem";
  WriteText(Untrusted.CAFile, "");
  EXPECT_EQ(CheckForUpdate(Base + "trusted.html", "3.8", Untrusted).State, TUpdateState::Failed);
  EXPECT_EQ(CheckForUpdate(Base + "trusted.html", "3.8", Options).State,
            TUpdateState::UpdateAvailable);
}

TEST_F(UpdateCheck, DownloadKeptOnlyWhenTheChecksumMatches) {
  // The size lies between the two limits used below: above 1000, so that case is cut off, and
  // below 1 << 20, which is 1048576.
  const std::string Program(200000, 'p');
  WriteText(Root + "/program.bin", Program);
  struct TCase {
    const char* Name;
    std::string Checksum;
    uint64_t MaxBytes;
    bool CancelHalfway;
    bool Kept;
  };
  const TCase Cases[] = {
      {"matching", HexSha256(Program), 1 << 20, false, true},
      {"matching in capitals",
       [] {
         // The published checksum is compared without regard to letter case. The lambda builds the
         // same 200000 bytes again because it captures nothing.
         std::string S = HexSha256(std::string(200000, 'p'));
         for (char& C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
         return S;
       }(),
       1 << 20, false, true},
      {"another file's checksum", HexSha256("something else"), 1 << 20, false, false},
      {"longer than allowed", HexSha256(Program), 1000, false, false},
      {"cancelled", HexSha256(Program), 1 << 20, true, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TUpdateCheckResult Offer;
    Offer.State = TUpdateState::UpdateAvailable;
    Offer.DownloadUrl = Base + "program.bin";
    Offer.Checksum = C.Checksum;
    THttpsOptions O = Options;
    O.MaxBytes = C.MaxBytes;
    const std::string Out = *Dir / "download.bin";
    uint64_t Seen = 0;
    std::string Error;
    // Called as bytes arrive, with the count so far in Now. Despite the field's name, the
    // cancelling case stops at the first call that reports any bytes, not at the middle.
    const bool Ok = DownloadUpdate(Offer, Out, O, Error, [&](uint64_t, uint64_t Now, bool& Cancel) {
      Seen = Now;
      Cancel = C.CancelHalfway && Now > 0;
    });
    EXPECT_EQ(Ok, C.Kept) << Error;
    EXPECT_EQ(fs::exists(Out), C.Kept);
    // Checked in each case: the partial file must be gone after a failure or a cancel as well as
    // after success.
    EXPECT_FALSE(fs::exists(Out + ".part"));
    if (C.Kept) {
      EXPECT_EQ(ReadFileBytes(Out).size(), Program.size());
      // The last progress call must report the whole size, so a progress display ends at its full
      // length.
      EXPECT_EQ(Seen, Program.size());
      // Out is the same path in each case, so a kept file left here would make the next case's
      // existence check fail.
      fs::remove(Out);
    } else {
      EXPECT_FALSE(Error.empty());
    }
  }
  // Nothing is fetched for a result that offers nothing.
  TUpdateCheckResult None;
  std::string Error;
  EXPECT_FALSE(DownloadUpdate(None, *Dir / "none.bin", Options, Error));
  EXPECT_FALSE(fs::exists(*Dir / "none.bin"));
}

namespace {

// Prompts that answer the questions in turn and keep what they were asked and shown.
class TScriptedPrompts : public vellumo::app::testing::TQuietPrompts {
 public:
  std::vector<bool> Answers;
  QStringList Questions, Messages;
  bool AskYesNo(const QString& Text) override {
    Questions << Text;
    // The question has already been added, so its answer is at size minus one. When the answers
    // run out the reply is no: with one answer given, a second question is still recorded but
    // declined.
    const bool A = Questions.size() <= int(Answers.size()) && Answers[size_t(Questions.size() - 1)];
    return A;
  }
  void ShowMessage(const QString& Text, TMessageKind) override { Messages << Text; }
};

}  // namespace

TEST_F(UpdateCheck, TheWindowAsksBeforeDownloadingAndBeforeStarting) {
  vellumo::app::testing::OffscreenApp();
  const std::string Program = "the new program";
  WriteText(Root + "/setup-3.9.bin", Program);
  WriteText(Root + "/window-good.html", Page("3.9", Base + "setup-3.9.bin", HexSha256(Program)));
  WriteText(Root + "/window-equal.html", Page("3.8", Base + "setup-3.9.bin", HexSha256(Program)));
  // The checksum is well formed but belongs to another text, so the page is still offered and only
  // the finished download is refused. That is why this case expects one question and never the one
  // about starting.
  WriteText(Root + "/window-bad.html", Page("3.9", Base + "setup-3.9.bin", HexSha256("other")));
  const QString Question = "The new version 3.9 is available. Update the program?";
  struct TCase {
    const char* Name;
    std::string Page;  // "" for no address
    std::vector<bool> Answers;
    int Questions;
    bool Downloaded, Started;
    QString Message;
  };
  const TCase Cases[] = {
      {"no address", "", {}, 0, false, false, "No update service is configured."},
      {"equal version", "window-equal.html", {true, true}, 0, false, false, ""},
      {"declined", "window-good.html", {false}, 1, false, false, ""},
      {"downloaded, not started", "window-good.html", {true, false}, 2, true, false, ""},
      {"downloaded and started", "window-good.html", {true, true}, 2, true, true, ""},
      {"wrong checksum",
       "window-bad.html",
       {true, true},
       1,
       false,
       false,
       "The downloaded file does not match the published checksum"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempDir Downloads;
    TTranslationTable Table;
    TUpdateWindow W(nullptr);
    W.ProductAddress = C.Page.empty() ? QString() : QString::fromStdString(Base + C.Page);
    W.Https = Options;
    W.DownloadFolder = QString::fromStdString(Downloads.Path());
    QString Started;
    // Stands in for launching the installer: it notes the path and reports success, so no
    // downloaded file is ever run by the test.
    W.StartUpdate = [&](const QString& File) {
      Started = File;
      return true;
    };
    TScriptedPrompts P;
    P.Answers = C.Answers;
    // This form returns only when the check, the questions and any download are over, so the
    // results can be read at once without running events.
    W.RunCheck(Table, P);
    // An assertion rather than an expectation, because the first question is indexed right after
    // it.
    ASSERT_EQ(P.Questions.size(), C.Questions);
    if (C.Questions > 0) {
      EXPECT_EQ(P.Questions[0], Question);
    }
    // The downloaded file takes the last part of its address as its name, in the folder given to
    // the window.
    const std::string File = Downloads / "setup-3.9.bin";
    EXPECT_EQ(fs::exists(File), C.Downloaded);
    if (C.Downloaded) {
      EXPECT_EQ(ReadFileBytes(File).size(), Program.size());
    }
    EXPECT_EQ(!Started.isEmpty(), C.Started);
    if (C.Started) {
      EXPECT_EQ(Started.toStdString(), File);
    }
    EXPECT_EQ(P.Messages.isEmpty() ? QString() : P.Messages.back(), C.Message);
    EXPECT_FALSE(W.isVisible());
  }
}

TEST(UpdateCheckParts, TheAddressComesFromTheSettingsFileAndStaysThere) {
  TTempDir Dir;
  struct TCase {
    std::string Text;
    std::string Address;
  };
  // The second text ends its address line with "\r\n"; the address must come back without the
  // carriage return.
  const TCase Cases[] = {
      {"lang=de\noutdir=/tmp\n", ""},
      {"update=https://example.org/v.html\r\nlang=de\n", "https://example.org/v.html"}};
  for (const TCase& C : Cases) {
    WriteText(Dir / "settings", C.Text);
    vellumo::app::TSettingsFile S(Dir.Path());
    ASSERT_TRUE(S.Open());
    EXPECT_EQ(S.UpdateAddress(), C.Address);
    // Saving the language and folder keeps the address as it was.
    ASSERT_TRUE(S.Save("en", "/out"));
    // A second object reads the file from disk again, so the check sees what was saved and not
    // what the first object still holds in memory.
    vellumo::app::TSettingsFile Back(Dir.Path());
    ASSERT_TRUE(Back.Open());
    EXPECT_EQ(Back.UpdateAddress(), C.Address);
    EXPECT_EQ(Back.Lang(), "en");
  }
}

namespace {

// Scripted prompts that also note whether each question came on the window thread.
class TThreadNotingPrompts : public TScriptedPrompts {
 public:
  std::vector<bool> OnWindowThread;
  bool AskYesNo(const QString& Text) override {
    // Compared with the thread the application object lives in, and noted before the answer is
    // given, so entry N belongs to question N.
    OnWindowThread.push_back(QThread::currentThread() == qApp->thread());
    return TScriptedPrompts::AskYesNo(Text);
  }
};

// Runs the window thread's events until Done is set (or a minute has gone, a failure).
void RunEventsUntil(const bool& Done) {
  // Done is a reference, so a change made by a callback during processEvents ends the loop. At
  // least 10 ms pass per unfinished round, hence about a minute for 6000. The loop also returns
  // when time runs out, so callers have to check Done or its effects.
  for (int I = 0; I < 6000 && !Done; ++I) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!Done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

TEST_F(UpdateCheck, StartedChecksReadThePageOffTheWindowThread) {
  vellumo::app::testing::OffscreenApp();
  const std::string Program = "the next program";
  WriteText(Root + "/setup-4.0.bin", Program);
  WriteText(Root + "/async.html", Page("4.0", Base + "setup-4.0.bin", HexSha256(Program)));
  TTranslationTable Table;
  TThreadNotingPrompts P;
  // One no ends the first check without a download. The second check finds no answer left, which
  // also counts as no.
  P.Answers = {false};
  TUpdateWindow W(nullptr);
  W.ProductAddress = QString::fromStdString(Base + "gated/async.html");
  W.Https = Options;
  bool Done = false;
  W.OnCheckDone = [&] { Done = true; };
  ASSERT_TRUE(W.StartCheck(Table, P, true));
  // The server holds the page back: the call has returned and the window thread is free.
  EXPECT_TRUE(W.CheckRunning());
  EXPECT_FALSE(W.StartCheck(Table, P, true)) << "one check at a time";
  // Gives a question asked too early the chance to appear before the gate is opened.
  QCoreApplication::processEvents();
  EXPECT_TRUE(P.Questions.isEmpty());
  EXPECT_FALSE(Done);
  WriteText(Root + "/gate", "");
  RunEventsUntil(Done);
  // Removed before the assertion that may leave the test, because a gate left behind would let
  // later requests under "gated/" through at once, and the test of a closed window relies on being
  // held.
  fs::remove(Root + "/gate");
  ASSERT_TRUE(Done);
  EXPECT_FALSE(W.CheckRunning());
  EXPECT_EQ(P.Questions, QStringList{"The new version 4.0 is available. Update the program?"});
  EXPECT_EQ(P.OnWindowThread, std::vector<bool>{true});
  // A second check may start once the first is over.
  Done = false;
  // This address skips the gate, so the second check finishes on its own.
  W.ProductAddress = QString::fromStdString(Base + "async.html");
  ASSERT_TRUE(W.StartCheck(Table, P, true));
  RunEventsUntil(Done);
  EXPECT_EQ(P.Questions.size(), 2);
}

TEST_F(UpdateCheck, AWindowClosedDuringACheckStopsItAndAsksNothing) {
  vellumo::app::testing::OffscreenApp();
  WriteText(Root + "/held.html", Page("4.1", Base + "x.bin", HexSha256("x")));
  TTranslationTable Table;
  // Declared outside the block so that it outlives the window and can still be read after the
  // window is gone.
  TScriptedPrompts P;
  {
    TUpdateWindow W(nullptr);
    W.ProductAddress = QString::fromStdString(Base + "gated/held.html");
    W.Https = Options;
    // The last argument is false, the form that shows messages, so the empty message list below
    // means that closing is silent and not merely muted.
    ASSERT_TRUE(W.StartCheck(Table, P, false));
  }  // the page never came: the window ends the transfer and waits for its thread
  // Delivers whatever the ended check may have left queued; a late question or message would show
  // up here.
  QCoreApplication::processEvents();
  EXPECT_TRUE(P.Questions.isEmpty());
  EXPECT_TRUE(P.Messages.isEmpty());
}

TEST(UpdateCheckParts, WithoutAnAddressOnlyTheMenuSaysSo) {
  vellumo::app::testing::OffscreenApp();
  TTranslationTable Table;
  for (const bool Quiet : {true, false}) {
    SCOPED_TRACE(Quiet);
    TScriptedPrompts P;
    TUpdateWindow W(nullptr);
    bool Done = false;
    W.OnCheckDone = [&] { Done = true; };
    // With no address there is nothing to fetch: the call still returns true and runs OnCheckDone
    // before it returns, so no events need processing here.
    ASSERT_TRUE(W.StartCheck(Table, P, Quiet));
    EXPECT_TRUE(Done);
    EXPECT_FALSE(W.CheckRunning());
    EXPECT_EQ(P.Messages, Quiet ? QStringList{} : QStringList{"No update service is configured."});
  }
}

TEST_F(UpdateCheck, TheMainWindowChecksAtItsFirstShowingOnlyWithAnAddress) {
  vellumo::app::testing::OffscreenApp();
  // The download named here is not fetched, since the question is answered with no.
  WriteText(Root + "/first.html", Page("3.9", Base + "setup-3.9.bin", HexSha256("y")));
  struct TCase {
    const char* Name;
    std::string Settings;
    int Questions;
  };
  const TCase Cases[] = {
      {"no address", "lang=en\n", 0},
      {"address", "update=" + Base + "first.html\n", 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempDir Dir;
    const auto Paths = vellumo::app::testing::TestStartupPaths(Dir);
    fs::create_directories(Paths.ConfigFolder);
    WriteText(Paths.ConfigFolder + "/settings", C.Settings);
    TScriptedPrompts P;
    P.Answers = {false, false};
    TMainWindow W(Paths, &P);
    ASSERT_FALSE(W.StartupFailed());
    // The test's server has a certificate of its own; the window trusts it like the test.
    W.UpdateWindow()->Https = Options;
    bool Done = false;
    W.UpdateWindow()->OnCheckDone = [&] { Done = true; };
    EXPECT_FALSE(W.UpdateWindow()->CheckRunning());
    W.show();
    // Read straight after show(): with an address the check is already under way, without one none
    // is left running.
    EXPECT_EQ(W.UpdateWindow()->CheckRunning(), C.Questions > 0);
    if (C.Questions > 0) RunEventsUntil(Done);
    EXPECT_EQ(P.Questions.size(), C.Questions);
    // Showing the window again checks nothing more.
    W.hide();
    W.show();
    // A second check would be running at this point, and the events processed next would bring its
    // question; the unchanged count rules out both.
    EXPECT_FALSE(W.UpdateWindow()->CheckRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(P.Questions.size(), C.Questions);
    EXPECT_TRUE(P.Messages.isEmpty());
  }
}
