// The converter on its cases (naming, formats, ranges, events, cancelling, passwords,
// failures), the PDF output document's examples and the image documents.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/core/framework/kvImageHandler.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/framework/kvmTextDocument.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/TIFFWriter.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// A page of a fixed pixel size painted in one colour.
class TColourPage : public TkvBasePage {
 public:
  // The size given here is what GetPageSize reports. Draw does not use it, so the colour covers
  // whatever area the caller asks for.
  TColourPage(int32_t W, int32_t H, TColor C) : FW(W), FH(H), FC(C) {}
  // The height comes first in TkvPageSize's braces. A page made with W 40 and H 30 therefore
  // reports Width 40 and Height 30, and swapping the two would turn every page on its side.
  TkvPageSize GetPageSize() override { return TkvPageSize{double(FH), double(FW)}; }
  // Fills W x H as passed in and ignores the resolution and the rotation, so a test can read any
  // inner pixel and expect exactly FC.
  void Draw(TCanvas& C, int32_t W, int32_t H, int32_t, int32_t, int32_t) override {
    C.FillColorRect(TRect(0, 0, W, H), FC);
  }

 private:
  int32_t FW, FH;
  TColor FC;
};

// A document that opens only with its password, trying every one it is given.
class TLockedDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  // Secret and Tried are static because the converter makes its own instance through ClassInfo and
  // a test has no pointer to it. Tried grows across instances, so it has to be cleared before each
  // conversion whose attempts are compared.
  static inline std::string Secret = "open sesame";
  static inline std::vector<std::string> Tried;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  // Page numbers start at 1. Before a password has matched there is no page at all, in step with
  // the count of 0 below.
  TkvPage* GetPage(int32_t I) override { return FIsLoaded && I == 1 ? &FPage : nullptr; }
  int32_t GetPageCount() override { return FIsLoaded ? 1 : 0; }
  // Tries the password passed in first, then each one that RequestPassword puts into P. With the
  // answers "a" and "open sesame" and no password given, Tried ends as "", "a", "open sesame".
  // When RequestPassword returns false the method returns without an error and the document simply
  // stays unloaded.
  void LoadFromFile(const std::string&, const std::string& Password) override {
    std::string P = Password;
    for (;;) {
      Tried.push_back(P);
      if (P == Secret) {
        FIsLoaded = true;
        return;
      }
      // RequestPassword overwrites P, and the next round logs and compares the new value.
      if (!RequestPassword(P)) return;
    }
  }
  void Assign(TkvBaseDocument&, const std::string&) override {}

 private:
  TColourPage FPage{100, 50, clRed};
};
const TkvDocumentClassInfo TLockedDocument::ClassInfo = {
    "TLockedDocument", {ecOpen}, [] {
      // The lambda names the base type in its return, which gives it the signature of a plain
      // creator function for any document class.
      return std::unique_ptr<TkvBaseDocument>(new TLockedDocument);
    }};

// A document that reads without error and holds no page.
class TEmptyDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvPage* GetPage(int32_t) override { return nullptr; }
  int32_t GetPageCount() override { return 0; }
  // Marks itself loaded whatever the file holds, so a conversion gets past loading and fails on
  // the page count of 0 instead.
  void LoadFromFile(const std::string&, const std::string&) override { FIsLoaded = true; }
  void Assign(TkvBaseDocument&, const std::string&) override {}
};
const TkvDocumentClassInfo TEmptyDocument::ClassInfo = {
    "TEmptyDocument", {ecOpen}, [] {
      return std::unique_ptr<TkvBaseDocument>(new TEmptyDocument);
    }};

// A document of coloured pages of 40 x 30 pixels that logs the number of each page it
// draws; pages can be dropped to stand for a source that changed.
class TLoggingDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  // Colour K becomes page K + 1. Log is kept as a bare pointer by every page, so it must outlive
  // the document; null turns the logging off.
  TLoggingDocument(const std::vector<TColor>& Colours, std::vector<int>* Log) {
    for (size_t K = 0; K < Colours.size(); ++K)
      FPages.push_back(std::make_unique<TPage>(int(K) + 1, Colours[K], Log));
    // The document is complete once constructed. LoadFromFile below does nothing, so the loaded
    // flag has to be set here.
    FIsLoaded = true;
  }
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvPage* GetPage(int32_t I) override {
    // Tests the 1-based number against the current count, so after DropLastPage the old last
    // number gives null rather than a stale page.
    return I >= 1 && I <= GetPageCount() ? FPages[size_t(I - 1)].get() : nullptr;
  }
  int32_t GetPageCount() override { return int32_t(FPages.size()); }
  void LoadFromFile(const std::string&, const std::string&) override {}
  void Assign(TkvBaseDocument&, const std::string&) override {}
  // Destroys the page object, so a pointer got earlier from GetPage for that page no longer points
  // to anything. The document must have at least one page.
  void DropLastPage() { FPages.pop_back(); }

 private:
  class TPage : public TColourPage {
   public:
    TPage(int N, TColor C, std::vector<int>* Log) : TColourPage(40, 30, C), FN(N), FLog(Log) {}
    void Draw(TCanvas& C, int32_t W, int32_t H, int32_t X, int32_t Y, int32_t R) override {
      // Logs on every call, so drawing a page twice leaves its number twice. The tests rely on
      // this to prove when, how often and in which order pages are drawn.
      if (FLog) FLog->push_back(FN);
      TColourPage::Draw(C, W, H, X, Y, R);
    }

   private:
    int FN;
    std::vector<int>* FLog;
  };
  std::vector<std::unique_ptr<TPage>> FPages;
};
// This class is not registered with the framework; the tests construct it directly. The creator
// would give a document without pages or log.
const TkvDocumentClassInfo TLoggingDocument::ClassInfo = {
    "TLoggingDocument", {ecOpen}, [] {
      return std::unique_ptr<TkvBaseDocument>(new TLoggingDocument({}, nullptr));
    }};

// Writes Frames pages of W x H pixels at 96 dpi, a resolution the expected point sizes depend on:
// 816 pixels are 816 * 72 / 96 = 612 points.
void MakeTiff(const std::string& Path, int Frames, int W, int H) {
  TFileStream F(Path, fmCreate);
  TTIFFWriter Writer(F, true);
  for (int K = 0; K < Frames; ++K) {
    TBitmap B(W, H);
    // Each frame gets its own grey: 0x101010, 0x202020, 0x303030 and so on. The value stays within
    // three bytes up to 15 frames (0xF0F0F0).
    B.Canvas().FillColorRect(TRect(0, 0, W, H), TColor(0x101010 * (K + 1)));
    Writer.AddPage(B, 96, 96);
  }
  // Runs after the last page and while F is still open; F closes at the end of the function.
  Writer.Finish();
}

// One flat colour, so a pixel read from the middle stays close to teal even though JPEG is lossy.
void MakeJpeg(const std::string& Path, int W, int H) {
  TBitmap B(W, H);
  B.Canvas().FillColorRect(TRect(0, 0, W, H), clTeal);
  TJPEGImage J;
  J.Assign(B);
  J.SaveToFile(Path);
}

// Writes the bytes as they are, so line ends in Text reach the file unchanged.
void WriteText(const std::string& Path, const std::string& Text) {
  WriteFileBytes(Path, std::vector<uint8_t>(Text.begin(), Text.end()));
}

// Reads the count from pdfinfo's "Pages:" line. The 6 skips that label, and atoi skips the blanks
// before the number. Gives -1 when the label is absent, so a file pdfinfo cannot read does not
// look like one with 0 pages.
int PdfPages(const std::string& File) {
  const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(File));
  const size_t P = Info.find("Pages:");
  return P == std::string::npos ? -1 : std::atoi(Info.c_str() + P + 6);
}

// The document classes are registered once for the whole suite, since the framework is shared. The
// password prompt and the list of tried passwords are shared too, so they are reset around every
// test.
class ConverterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterFrameworkDocuments();
    DocumentFramework().RegisterDocument(&TLockedDocument::ClassInfo, ".locked", "Locked");
    DocumentFramework().RegisterDocument(&TEmptyDocument::ClassInfo, ".empty", "Empty");
  }
  void SetUp() override {
    TLockedDocument::Tried.clear();
    SetPasswordPrompt(nullptr);
  }
  // A prompt set by a test may hold references to that test's locals, so it must not outlive the
  // test.
  void TearDown() override { SetPasswordPrompt(nullptr); }
  TTempDir Dir;
};

TEST_F(ConverterTest, EmptyFolderAndBaseNameWriteBesideTheCurrentFolder) {
  WriteText(Dir / "letter.txt", "Dear reader,\r\nhello.\r\n");
  const fs::path Old = fs::current_path();
  // With an empty folder the output goes to the current folder, which is moved to the temporary
  // one for the length of the call.
  fs::current_path(Dir.Path());
  TkvDocumentConverter C;
  auto List = C.ConvertToFile(Dir / "letter.txt", ".pdf", "", "", "");
  fs::current_path(Old);
  ASSERT_TRUE(List);
  ASSERT_EQ(List->size(), 1u);
  // The paths are resolved after the old current folder is back, so a list entry relative to the
  // temporary folder would not match.
  EXPECT_EQ(fs::canonical((*List)[0]), fs::canonical(Dir / "letter.pdf"));
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Dir / "letter.pdf")));
}

TEST_F(ConverterTest, FormatWithoutItsDotFindsNoWriter) {
  WriteText(Dir / "a.txt", "x\n");
  TkvDocumentConverter C;
  int Ends = 0;
  C.OnEndInputDocument = [&](TkvDocumentConverter*, TkvEndInputDocumentEventArgs&) { ++Ends; };
  // The format is "pdf" instead of ".pdf". The result is an empty list rather than an exception,
  // and the end event is not raised.
  auto List = C.ConvertToFile(Dir / "a.txt", "pdf", Dir.Path(), "out", "");
  EXPECT_FALSE(List);
  EXPECT_EQ(Ends, 0);
  EXPECT_FALSE(fs::exists(Dir / "out.pdf"));
  // Also rules out a file named by joining the base name and the format as given.
  EXPECT_FALSE(fs::exists(Dir / "outpdf"));
}

// The handlers write each event into one log, so a single comparison checks the order as well as
// the values.
TEST_F(ConverterTest, RangeOfAFiveFrameTiffAndTheEventOrder) {
  MakeTiff(Dir / "five.tif", 5, 40, 30);
  TkvDocumentConverter C;
  std::vector<std::string> Log;
  C.OnBeginJob = [&](TkvDocumentConverter*, TkvBeginJobEventArgs& A) {
    Log.push_back("BeginJob " + std::to_string(A.JobInfo->InputDocumentCount));
  };
  C.OnBeginInputDocument = [&](TkvDocumentConverter*, TkvBeginInputDocumentEventArgs& A) {
    // PageCount is that of the whole source (5), while PageRange is the text of the request
    // ("2-3").
    Log.push_back("BeginInput " + std::to_string(A.InputDocument->PageCount) + " " +
                  A.InputDocument->PageRange);
  };
  C.OnBeginPage = [&](TkvDocumentConverter*, TkvBeginpageEventArgs& A) {
    Log.push_back("BeginPage " + std::to_string(A.InputPageNumber));
  };
  C.OnEndPage = [&](TkvDocumentConverter*, TkvEndPageEventArgs& A) {
    Log.push_back("EndPage " + std::to_string(A.InputPageNumber) + ">" +
                  std::to_string(A.OutputPageNumber));
  };
  C.OnOutputReady = [&](TkvDocumentConverter*, TkvOutputReadyEventArgs& A) {
    // Logs the numeric value of OutputItem. The 2 expected for it is not a page count, although
    // two pages are written.
    Log.push_back("OutputReady " + std::to_string(A.OutputItem));
  };
  C.OnEndInputDocument = [&](TkvDocumentConverter*, TkvEndInputDocumentEventArgs& A) {
    Log.push_back("EndInput " + std::to_string(A.OutputPageCount));
  };
  C.OnEndJob = [&](TkvDocumentConverter*, TkvEndJobEventArgs& A) {
    Log.push_back("EndJob " + std::to_string(A.JobInfo->OutputDocumentCount));
  };
  auto List = C.ConvertToFile(Dir / "five.tif", ".pdf", Dir / "out", "part", "2-3");
  ASSERT_TRUE(List);
  // Input pages 2 and 3 become output pages 1 and 2. The output is announced after the last page
  // has ended and before the input document ends.
  const std::vector<std::string> Expected = {"BeginJob 1",    "BeginInput 5 2-3", "BeginPage 2",
                                             "EndPage 2>1",   "BeginPage 3",      "EndPage 3>2",
                                             "OutputReady 2", "EndInput 2",       "EndJob 1"};
  EXPECT_EQ(Log, Expected);
  EXPECT_EQ(*List, std::vector<std::string>{Dir / "out/part.pdf"})
      << "the folder is made when missing";
  EXPECT_EQ(PdfPages(Dir / "out/part.pdf"), 2);
  // 40 x 30 pixels are 30 x 22.5 points.
  EXPECT_NE(Shell(Tool("pdfinfo") + " " + Quote(Dir / "out/part.pdf")).find("30 x 22.5 pts"),
            std::string::npos);
}

TEST_F(ConverterTest, OutputReadyDecidesThePath) {
  WriteText(Dir / "a.txt", "x\n");
  TkvDocumentConverter C;
  C.OnOutputReady = [&](TkvDocumentConverter*, TkvOutputReadyEventArgs& A) {
    // The handler replaces the whole path, folder included. As "never" is not created, the default
    // folder must not be made before this event has run.
    A.FileName = Dir / "chosen.pdf";
  };
  auto List = C.ConvertToFile(Dir / "a.txt", ".pdf", Dir / "never", "out", "");
  ASSERT_TRUE(List);
  EXPECT_EQ(*List, std::vector<std::string>{Dir / "chosen.pdf"});
  EXPECT_TRUE(fs::exists(Dir / "chosen.pdf"));
  EXPECT_FALSE(fs::exists(Dir / "never")) << "the default folder is not made";
}

TEST_F(ConverterTest, PerPageNames) {
  MakeTiff(Dir / "three.tif", 3, 20, 10);
  TkvDocumentConverter C;
  auto Png = C.ConvertToFile(Dir / "three.tif", ".png", Dir.Path(), "pic", "");
  ASSERT_TRUE(Png);
  // More than one page into a one-page format adds _1, _2, _3 to the base name.
  EXPECT_EQ(*Png,
            (std::vector<std::string>{Dir / "pic_1.png", Dir / "pic_2.png", Dir / "pic_3.png"}));
  for (const std::string& F : *Png) EXPECT_TRUE(fs::file_size(F) > 0) << F;
  // One page: one file named for the document.
  auto One = C.ConvertToFile(Dir / "three.tif", ".png", Dir.Path(), "single", "2");
  ASSERT_TRUE(One);
  EXPECT_EQ(*One, std::vector<std::string>{Dir / "single.png"});
  // A TIFF output is always one file per page.
  auto Tif = C.ConvertToFile(Dir / "three.tif", ".tif", Dir.Path(), "t", "3");
  ASSERT_TRUE(Tif);
  // The suffix counts output pages: source page 3 is the first page written, so the name is t_1
  // and not t_3. Unlike PNG, a single page keeps its suffix.
  EXPECT_EQ(*Tif, std::vector<std::string>{Dir / "t_1.tif"});
}

TEST_F(ConverterTest, ACancelledJobDoesNotSilenceTheNext) {
  WriteText(Dir / "a.txt", "x\n");
  TkvDocumentConverter C;
  int Jobs = 0;
  // The first job sets Cancel to true, as ++Jobs gives 1; a later job with this handler would set
  // it to false.
  C.OnBeginJob = [&](TkvDocumentConverter*, TkvBeginJobEventArgs& A) { A.Cancel = ++Jobs == 1; };
  EXPECT_FALSE(C.ConvertToFile(Dir / "a.txt", ".pdf", Dir.Path(), "first", ""));
  EXPECT_FALSE(fs::exists(Dir / "first.pdf"));
  // The flag is still set after the call returns. The next conversion has to reset it by itself,
  // since no handler is left to do so.
  EXPECT_TRUE(C.Cancelled());
  // Without the handler the next job runs.
  C.OnBeginJob = nullptr;
  auto List = C.ConvertToFile(Dir / "a.txt", ".pdf", Dir.Path(), "second", "");
  ASSERT_TRUE(List);
  EXPECT_TRUE(fs::exists(Dir / "second.pdf"));
}

TEST_F(ConverterTest, PasswordsFromThePrompt) {
  WriteText(Dir / "doc.locked", "");
  // One round of prompting: the answers given in order, whether the second prompt is refused,
  // whether the document opens, the passwords the document should see, and a part of the error's
  // text when it does not open.
  struct Case {
    std::vector<std::string> Answers;  // "" with Cancel: the prompt is cancelled
    bool CancelAt2;
    bool Opens;
    std::vector<std::string> Tried;
    const char* Message;
  };
  // Each list of tried passwords starts with "", because the converter is given none. In the third
  // case the right answer comes fourth and is not reached: three prompts are the limit.
  const Case Cases[] = {
      {{"a", "open sesame"}, false, true, {"", "a", "open sesame"}, nullptr},
      {{"a", "b", "open sesame"}, false, true, {"", "a", "b", "open sesame"}, nullptr},
      {{"a", "b", "c", "open sesame"}, false, false, {"", "a", "b", "c"}, "Wrong password"},
      {{"a"}, true, false, {"", "a"}, "Password entry cancelled"},
  };
  for (const Case& K : Cases) {
    TLockedDocument::Tried.clear();
    size_t Asked = 0;
    std::vector<std::string> Captions;
    // The prompt refers to this round's locals, so each round sets a new one before converting.
    SetPasswordPrompt([&](const std::string& Caption, std::string& Password) {
      Captions.push_back(Caption);
      // Refusing leaves Asked at 1, so any further prompt in this round would be refused as well.
      if (K.CancelAt2 && Asked == 1) return false;
      Password = Asked < K.Answers.size() ? K.Answers[Asked] : "";
      ++Asked;
      return true;
    });
    TkvDocumentConverter C;
    if (K.Opens) {
      auto List = C.ConvertToFile(Dir / "doc.locked", ".pdf", Dir.Path(), "unlocked", "");
      ASSERT_TRUE(List);
      EXPECT_TRUE(fs::exists(Dir / "unlocked.pdf"));
    } else {
      try {
        C.ConvertToFile(Dir / "doc.locked", ".pdf", Dir.Path(), "locked", "");
        ADD_FAILURE() << "no error";
      } catch (const ExPasswordError& E) {
        // Looks for part of the message only, which leaves room for other text around it.
        EXPECT_NE(E.Message().find(K.Message), std::string::npos) << E.Message();
      }
    }
    EXPECT_EQ(TLockedDocument::Tried, K.Tried) << "every typed password is tried, at most three";
    ASSERT_FALSE(Captions.empty());
    EXPECT_EQ(Captions[0], "Password for - " + (Dir / "doc.locked"));
  }
  // The last prompt refers to locals of the loop that are gone. Clearing it also makes sure the
  // next answers come from the event.
  SetPasswordPrompt(nullptr);
  // The converter's own event answers instead of the prompt.
  TLockedDocument::Tried.clear();
  TkvDocumentConverter C;
  C.OnNeedPassword = [](TkvBaseDocumentHandler*, TkvNeedPasswordConverterEventArgs& A) {
    // The first request gets "no" and the second the right password, which shows that AttemptCount
    // is 2 at the second request.
    A.Password = A.AttemptCount == 2 ? "open sesame" : "no";
  };
  EXPECT_TRUE(C.ConvertToFile(Dir / "doc.locked", ".pdf", Dir.Path(), "event", ""));
  EXPECT_EQ(TLockedDocument::Tried, (std::vector<std::string>{"", "no", "open sesame"}));
  // Nobody to ask: a clear password error at once.
  TLockedDocument::Tried.clear();
  TkvDocumentConverter Silent;
  EXPECT_THROW(Silent.ConvertToFile(Dir / "doc.locked", ".pdf", Dir.Path(), "x", ""),
               ExPasswordError);
  // The empty password is still tried once before the error, and no second attempt follows.
  EXPECT_EQ(TLockedDocument::Tried, std::vector<std::string>{""});
}

TEST_F(ConverterTest, Failures) {
  WriteText(Dir / "data.xyz", "x");
  WriteText(Dir / "nothing.empty", "x");
  WriteText(Dir / "a.txt", "x\n");
  TkvDocumentConverter C;
  try {
    // An extension with no registered reader raises an error that names the file.
    C.ConvertToFile(Dir / "data.xyz", ".pdf", Dir.Path(), "", "");
    ADD_FAILURE() << "no error";
  } catch (const ExUnsupportedFormat& E) {
    EXPECT_NE(E.Message().find("data.xyz"), std::string::npos) << E.Message();
  }
  EXPECT_THROW(C.ConvertToFile(Dir / "nothing.empty", ".pdf", Dir.Path(), "", ""), ExNoPages);
  // The text fits one page, so a range of "2" names a page that does not exist. The check after it
  // makes sure that no file is left behind; with an empty base name it would have been a.pdf.
  EXPECT_THROW(C.ConvertToFile(Dir / "a.txt", ".pdf", Dir.Path(), "", "2"), ExInvalidPageError);
  EXPECT_FALSE(fs::exists(Dir / "a.pdf"));
  EXPECT_THROW(C.ConvertToFile(Dir / "missing.txt", ".pdf", Dir.Path(), "", ""), Exception);
  // A missing PDF fails with the PDF processor's own exception type, where the missing text file
  // above is checked against the general one.
  EXPECT_THROW(C.ConvertToFile(Dir / "missing.pdf", ".txt", Dir.Path(), "", ""), EPDFProcessor);
}

TEST_F(ConverterTest, StreamInputGetsAFileNameTimeStamp) {
  // A text stream is found by extension only, so give it a picture.
  MakeJpeg(Dir / "p.jpg", 16, 8);
  TMemoryStream S(ReadFileBytes(Dir / "p.jpg"));
  TkvDocumentConverter C;
  // A stream has no file name to borrow and the base name is empty, so the converter makes up a
  // name from the time.
  auto List = C.ConvertToFile(&S, ".pdf", Dir.Path(), "", "");
  ASSERT_TRUE(List);
  ASSERT_EQ(List->size(), 1u);
  const std::string Name = fs::path((*List)[0]).filename().string();
  EXPECT_EQ(Name.rfind("conversion_", 0), 0u) << Name;
  // A time written with colons would not be a valid file name on Windows.
  EXPECT_EQ(Name.find(':'), std::string::npos) << Name;
  EXPECT_TRUE(fs::exists((*List)[0]));
  // To a stream: the converter's memory stream holds the PDF.
  TMemoryStream S2(ReadFileBytes(Dir / "p.jpg"));
  auto Streams = C.ConvertToStream(&S2, ".pdf", "");
  ASSERT_TRUE(Streams);
  ASSERT_EQ(Streams->Streams.size(), 1u);
  // The cast checks that the stream really is a memory stream before its data is read.
  auto* M = dynamic_cast<TMemoryStream*>(Streams->Streams[0]);
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->DataString().substr(0, 5), "%PDF-");
}

TEST_F(ConverterTest, SingleFileBatchOfJpegs) {
  std::vector<std::string> Pics;
  for (int K = 0; K < 3; ++K) {
    Pics.push_back(Dir / ("p" + std::to_string(K) + ".jpg"));
    // The widths are 40, 50 and 60 pixels, so the three files differ and a picture in the wrong
    // place would fail the byte comparison below.
    MakeJpeg(Pics.back(), 40 + 10 * K, 30);
  }
  TkvDocumentConverter C;
  // Outputs starts at -1, a value no count can have, so an event that did not come is told apart
  // from a count of 0.
  int EndJobs = 0, Outputs = -1;
  C.OnEndJob = [&](TkvDocumentConverter*, TkvEndJobEventArgs& A) {
    ++EndJobs;
    Outputs = A.JobInfo->OutputDocumentCount;
  };
  // The last argument asks for a single output file: three inputs are one job with one output
  // document of three pages.
  auto List = C.ConvertToFile(Pics, ".pdf", Dir.Path(), "out", true);
  ASSERT_TRUE(List);
  EXPECT_EQ(*List, std::vector<std::string>{Dir / "out.pdf"});
  EXPECT_EQ(EndJobs, 1);
  EXPECT_EQ(Outputs, 1);
  EXPECT_EQ(PdfPages(Dir / "out.pdf"), 3);
  // The same to a stream: one PDF in memory; without single-file output, one per picture.
  auto One = C.ConvertToStream(Pics, ".pdf", true);
  ASSERT_TRUE(One);
  ASSERT_EQ(One->Streams.size(), 1u);
  EXPECT_EQ(static_cast<TMemoryStream*>(One->Streams[0])->DataString().substr(0, 5), "%PDF-");
  auto Each = C.ConvertToStream(Pics, ".png", false);
  ASSERT_TRUE(Each);
  EXPECT_EQ(Each->Streams.size(), 3u);
  // Each picture's JPEG data went into the PDF unchanged, through the page metafiles.
  Shell(Tool("pdfimages") + " -j " + Quote(Dir / "out.pdf") + " " + Quote(Dir / "x"));
  // pdfimages numbers its files from 000, so picture K is x-00K.jpg. Equal bytes prove that the
  // JPEG data was copied and not compressed again.
  for (int K = 0; K < 3; ++K) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "x-%03d.jpg", K);
    EXPECT_EQ(ReadFileBytes(Dir / Name), ReadFileBytes(Pics[K])) << Name;
  }
}

TEST_F(ConverterTest, JpegPageMetafilesPlayBack) {
  MakeJpeg(Dir / "p.jpg", 40, 30);
  TkvJPEGHandler Jpeg;
  Jpeg.LoadFromFile(Dir / "p.jpg", "");
  TkvmPDFDocument Pdf;
  Pdf.Assign(Jpeg, "");
  TBitmap B(40, 30);
  // Draw with a canvas belongs to TkvBasePage, while GetPage returns the more general TkvPage.
  static_cast<TkvBasePage*>(Pdf.GetPage(1))->Draw(B.Canvas(), 40, 30, 96, 96, 0);
  const TColor C = B.GetPixel(20, 15);
  // The lowest byte of a TColor is red, then green, then blue. Teal is 0, 0x80, 0x80, and the
  // margin of 12 allows for JPEG rounding.
  EXPECT_LT(std::abs(int(C & 0xFF) - 0x00), 12);
  EXPECT_LT(std::abs(int((C >> 8) & 0xFF) - 0x80), 12)
      << "the teal picture is drawn from its JPEG data";
  EXPECT_LT(std::abs(int((C >> 16) & 0xFF) - 0x80), 12);
}

// ---------------------------------------------------------------- the PDF output document

TEST_F(ConverterTest, PdfDocumentAssign) {
  MakeTiff(Dir / "three.tif", 3, 816, 1056);
  TkvImageHandler* Src;
  auto SrcDoc = TkvTIFFHandler::ClassInfo.Create();
  // Src only borrows the object; SrcDoc owns it and has to stay alive while Src is used.
  Src = static_cast<TkvImageHandler*>(SrcDoc.get());
  Src->LoadFromFile(Dir / "three.tif", "");
  TkvmPDFDocument Pdf;
  std::vector<std::pair<int, int>> Ends;
  Pdf.EndAssignPage = [&](TkvBaseDocumentHandler*, TkvEndCopyPageEventArgs& A) {
    Ends.emplace_back(A.InputPageNumber, A.OutputPageNumber);
  };
  Pdf.Assign(*Src, "3,1");
  // Pages come in the order the range names them: input 3 is output 1, and input 1 is output 2.
  EXPECT_EQ(Ends, (std::vector<std::pair<int, int>>{{3, 1}, {1, 2}}));
  Pdf.Assign(*Src, "2");
  EXPECT_EQ(Pdf.GetPageCount(), 3) << "a second Assign appends";
  Pdf.SetMeasurementUnit(muPoints);
  const TkvPageSize S = Pdf.GetPage(1)->GetPageSize();
  // 816 x 1056 pixels at 96 dpi are 612 x 792 points, which is Letter size.
  EXPECT_DOUBLE_EQ(S.Width, 612);
  EXPECT_DOUBLE_EQ(S.Height, 792);
  Pdf.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
    A.FileName = Dir / "letter.pdf";
  };
  ASSERT_TRUE(Pdf.Save());
  const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(Dir / "letter.pdf"));
  EXPECT_NE(Info.find("612 x 792 pts (letter)"), std::string::npos) << Info;
  EXPECT_EQ(PdfPages(Dir / "letter.pdf"), 3);
  // A document without pages writes nothing.
  TkvmPDFDocument Empty;
  bool Asked = false;
  Empty.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
    Asked = true;
    A.FileName = Dir / "empty.pdf";
  };
  // The error comes before the file name is asked for, so Asked stays false and no file is
  // started.
  EXPECT_THROW(Empty.Save(), ExNothingToSave);
  EXPECT_FALSE(Asked);
  EXPECT_FALSE(fs::exists(Dir / "empty.pdf"));
}

// Assign keeps page numbers only: each page is drawn from its source as Save writes it
// (one picture alive at a time) or as it is drawn, and a source handed over with
// KeepSource may be freed by its caller before Save.
TEST_F(ConverterTest, PdfDocumentDrawsAssignedPagesAsItSaves) {
  std::vector<int> Log;
  // The pages keep a pointer to Log, and Pdf later owns the source. Log is declared before both,
  // so it is destroyed after them.
  auto Src = std::make_unique<TLoggingDocument>(std::vector<TColor>{clRed, clLime, clBlue}, &Log);
  TkvmPDFDocument Pdf;
  Pdf.Assign(*Src, "3,1");
  Pdf.Assign(*Src, "2");
  EXPECT_TRUE(Log.empty()) << "Assign draws nothing";
  ASSERT_EQ(Pdf.GetPageCount(), 3);
  Pdf.SetMeasurementUnit(muPixels);
  EXPECT_DOUBLE_EQ(Pdf.GetPage(3)->GetPageSize().Width, 40);
  EXPECT_DOUBLE_EQ(Pdf.GetPage(3)->GetPageSize().Height, 30);
  // Drawn onto a bitmap: from the source, the output page's own source page.
  TBitmap B(40, 30);
  static_cast<TkvBasePage*>(Pdf.GetPage(2))->Draw(B.Canvas(), 40, 30, 96, 96, 0);
  // Output page 2 is source page 1, the red one; only that page is drawn.
  EXPECT_EQ(Log, std::vector<int>{1});
  EXPECT_EQ(B.GetPixel(20, 15), clRed);
  // Drops the draw made onto the bitmap, so what follows counts Save's own draws.
  Log.clear();
  // Src is null from here on; the PDF document keeps the source alive until Save has drawn from
  // it.
  Pdf.KeepSource(std::move(Src));
  Pdf.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
    A.FileName = Dir / "lazy.pdf";
  };
  ASSERT_TRUE(Pdf.Save());
  EXPECT_EQ(Log, (std::vector<int>{3, 1, 2})) << "each page drawn once, in output order";
  const std::vector<TRaster> Pages = RenderPages(Dir / "lazy.pdf", Dir.Path(), 72);
  ASSERT_EQ(Pages.size(), 3u);
  // Source pages 3, 1 and 2 in output order: blue, red, lime.
  const TColor Want[3] = {clBlue, clRed, clLime};
  for (size_t K = 0; K < 3; ++K) {
    const TRaster& P = Pages[K];
    ASSERT_FALSE(P.Empty());
    // Offset of the middle pixel, three bytes to a pixel, rows from the top. For a raster of 30 x
    // 22 that is (11 * 30 + 15) * 3 = 1035.
    const size_t At = (size_t(P.Height / 2) * size_t(P.Width) + size_t(P.Width / 2)) * 3;
    // Channel 0 is red in both the raster and TColor, so shifting by 8 * Ch picks the matching
    // byte: clBlue gives 0, 0, 255.
    for (int Ch = 0; Ch < 3; ++Ch)
      EXPECT_NEAR(P.Rgb[At + Ch], (Want[K] >> (8 * Ch)) & 0xFF, 8) << "page " << K + 1;
  }
}

// A source that no longer has an assigned page when Save comes fails the save and leaves
// no file behind, rather than writing a short document.
TEST_F(ConverterTest, PdfDocumentSaveOfAVanishedSourcePageFails) {
  TLoggingDocument Src({clRed, clLime}, nullptr);
  TkvmPDFDocument Pdf;
  // An empty range assigns all pages, here two.
  Pdf.Assign(Src, "");
  // Assign has stored the number 2 but no picture of that page, so Save finds the page gone when
  // it comes to draw it.
  Src.DropLastPage();
  Pdf.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
    A.FileName = Dir / "short.pdf";
  };
  EXPECT_THROW(Pdf.Save(), ExInvalidPageError);
  EXPECT_FALSE(fs::exists(Dir / "short.pdf"));
}

// ---------------------------------------------------------------- image documents

TEST_F(ConverterTest, ImageDocuments) {
  MakeTiff(Dir / "three.tif", 3, 30, 20);
  TkvTIFFHandler Tiff;
  Tiff.LoadFromFile(Dir / "three.tif", "");
  EXPECT_EQ(Tiff.GetPageCount(), 3);
  EXPECT_NE(Tiff.GetPage(2), nullptr);
  EXPECT_EQ(Tiff.GetPage(4), nullptr);
  // Numbers on both sides of 1 to 3 give null instead of raising an error.
  EXPECT_EQ(Tiff.GetPage(0), nullptr);

  MakeJpeg(Dir / "p.jpg", 800, 600);
  TkvJPEGHandler Jpeg;
  Jpeg.LoadFromFile(Dir / "p.jpg", "");
  Jpeg.SetMeasurementUnit(muPoints);
  ASSERT_EQ(Jpeg.GetPageCount(), 1);
  // 800 x 600 pixels taken at 96 dpi are 600 x 450 points.
  EXPECT_DOUBLE_EQ(Jpeg.GetPage(1)->GetPageSize().Width, 600);
  EXPECT_DOUBLE_EQ(Jpeg.GetPage(1)->GetPageSize().Height, 450);

  // A rotation that is not a quarter turn leaves a white page.
  TBitmap B(40, 30);
  // Painted black first, so a white pixel afterwards must come from Draw itself and not from a
  // bitmap left untouched.
  B.Canvas().FillColorRect(TRect(0, 0, 40, 30), clBlack);
  static_cast<TkvBasePage*>(Jpeg.GetPage(1))->Draw(B.Canvas(), 40, 30, 96, 96, 45);
  EXPECT_EQ(B.GetPixel(20, 15), clWhite);
  static_cast<TkvBasePage*>(Jpeg.GetPage(1))->Draw(B.Canvas(), 40, 30, 96, 96, 90);
  // At a quarter turn the teal picture is drawn, so the middle is no longer white.
  EXPECT_NE(B.GetPixel(20, 15), clWhite);

  TkvJPEGHandler Missing;
  try {
    Missing.LoadFromFile(Dir / "nope.jpg", "");
    ADD_FAILURE();
  } catch (const EImageExceptions& E) {
    EXPECT_EQ(E.Message(), "File Not found");
  }

  // A range naming page 2 of three gives one page numbered 1.
  TkvPNGHandler Out;
  std::vector<std::pair<int, int>> Ends;
  Out.EndAssignPage = [&](TkvBaseDocumentHandler*, TkvEndCopyPageEventArgs& A) {
    Ends.emplace_back(A.InputPageNumber, A.OutputPageNumber);
  };
  Out.Assign(Tiff, "2");
  EXPECT_EQ(Ends, (std::vector<std::pair<int, int>>{{2, 1}}));
  EXPECT_EQ(Out.GetPageCount(), 1);
}

TEST_F(ConverterTest, LetterPagesSavedAsPictures) {
  if (!HaveTool("identify") || !HaveTool("tiffinfo"))
    GTEST_SKIP() << "ImageMagick or libtiff-tools missing";
  // A two-page Letter document: 612 x 792 points each.
  MakeTiff(Dir / "two.tif", 2, 816, 1056);
  TkvTIFFHandler Two;
  Two.LoadFromFile(Dir / "two.tif", "");
  TkvmPDFDocument Letter;
  Letter.Assign(Two, "");
  // Assigns the whole Letter document to Out, saves it and returns each requested item with its
  // name. The handler left in Out refers to the local Names, so Out must not be saved again after
  // this returns.
  auto SaveAs = [&](TkvImageHandler& Out, const std::string& Ext) {
    std::vector<std::pair<TkvOutputItem, std::string>> Names;
    Out.OnNeedOutputFileName = [&, Ext](TkvBaseDocumentHandler*,
                                        TkvNeedOutputFileNameEventArgs& A) {
      // One name per page, such as page1.png and page2.png. The extension is the only sign of the
      // format that a plain TkvImageHandler gets here.
      A.FileName = Dir / ("page" + std::to_string(A.PageNumber) + Ext);
      Names.emplace_back(A.OutputItem, A.FileName);
    };
    Out.Assign(Letter, "");
    Out.Save();
    return Names;
  };
  TkvPNGHandler Png;
  auto PngNames = SaveAs(Png, ".png");
  ASSERT_EQ(PngNames.size(), 2u);
  for (const auto& [Item, Name] : PngNames) {
    EXPECT_EQ(Item, oiPage);
    // The pages are rendered at 96 dpi: 612 x 792 points become 816 x 1056 pixels.
    EXPECT_EQ(Shell(Tool("identify") + " -format '%w x %h' " + Quote(Name)), "816 x 1056");
  }
  TkvTIFFHandler Tif;
  auto TifNames = SaveAs(Tif, ".tif");
  ASSERT_EQ(TifNames.size(), 2u);
  for (const auto& [Item, Name] : TifNames) {
    const std::string Info = Shell(Tool("tiffinfo") + " " + Quote(Name));
    size_t Dirs = 0;
    // Counts the directories tiffinfo lists, one for each image in the file. The ++P steps past
    // the match just found; without it the loop would find the same one for ever.
    for (size_t P = 0; (P = Info.find("TIFF Directory", P)) != std::string::npos; ++P) ++Dirs;
    EXPECT_EQ(Dirs, 1u) << Name;
    EXPECT_NE(Info.find("Image Width: 816 Image Length: 1056"), std::string::npos) << Info;
  }
  // ICO, GIF and CUR save through the codecs (an icon is scaled to 256 pixels a side).
  for (const char* Ext : {".gif", ".ico", ".cur"}) {
    TkvImageHandler Pic;
    auto Names = SaveAs(Pic, Ext);
    ASSERT_EQ(Names.size(), 2u);
    for (const auto& [Item, Name] : Names) {
      // identify prints the format once for each image in a file, so the semicolon marks where the
      // first one ends; only that one is compared.
      const std::string Size = Shell(Tool("identify") + " -format '%w x %h;' " + Quote(Name));
      // An icon's longer side becomes 256 and the other keeps the proportion: 816 * 256 / 1056 =
      // 197.8, rounded to 198.
      EXPECT_EQ(Size.substr(0, Size.find(';')),
                std::string(Ext) == ".gif" ? "816 x 1056" : "198 x 256")
          << Name;
    }
  }
}

}  // namespace

namespace {

// The manager opens documents without a converter, so its failures show in what it returns and not
// through events.
TEST_F(ConverterTest, DocumentManager) {
  WriteText(Dir / "a.txt", "one\ntwo\n");
  WriteText(Dir / "a.xyz", "x");
  MakeJpeg(Dir / "p.jpg", 12, 10);
  TkvDocumentManager M;
  auto Text = M.LoadDocument(Dir / "a.txt");
  ASSERT_TRUE(Text);
  EXPECT_TRUE(Text->IsLoaded());
  EXPECT_EQ(Text->GetPageCount(), 1);
  // An unknown extension gives null here, where the converter raises ExUnsupportedFormat.
  EXPECT_EQ(M.LoadDocument(Dir / "a.xyz"), nullptr);
  TMemoryStream S(ReadFileBytes(Dir / "p.jpg"));
  auto Pic = M.LoadDocument(&S, false);
  ASSERT_TRUE(Pic);
  // Each class has one ClassInfo object, so comparing addresses tells which reader recognised the
  // stream by its content.
  EXPECT_EQ(Pic->ClassType(), &TkvJPEGHandler::ClassInfo);
  EXPECT_EQ(Pic->GetPageCount(), 1);
  // A locked document cannot be opened this way: no events, no password.
  WriteText(Dir / "doc.locked", "");
  auto Locked = M.LoadDocument(Dir / "doc.locked");
  ASSERT_TRUE(Locked);
  // The document object is returned although it did not open, so a caller has to test IsLoaded as
  // well as null.
  EXPECT_FALSE(Locked->IsLoaded());
}

}  // namespace
