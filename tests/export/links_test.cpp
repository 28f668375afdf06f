// Links found in engine text: web and e-mail addresses and file paths (blanks in folders,
// UNC paths, addresses without a dot), where a file name ends in a path, reversed text, and
// the link annotations the PDF writer makes of them.
#include <gtest/gtest.h>

#include "export/kvTextUtils.h"
#include "tests/export/ExportTestSupport.h"

using namespace vellumo;
using namespace vellumo::kvexport;
using namespace vellumo::kvexport::testing;

namespace {

// Every link of Text in order, as the writer walks them.
std::vector<std::u16string> LinksOf(const std::u16string& Text) {
  std::vector<std::u16string> R;
  size_t Pos = 0;
  while (Pos < Text.size() && R.size() < 20) {
    std::u16string Link;
    FindLinkInText(Text, Pos, Link);
    if (Link.empty()) break;
    EXPECT_EQ(Text.substr(Pos, Link.size()), Link);
    R.push_back(Link);
    Pos += Link.size();
  }
  return R;
}

}  // namespace

TEST(EngineLinks, FoundInText) {
  const struct {
    std::u16string Text;
    std::vector<std::u16string> Links;
  } Cases[] = {
      {u"See www.example.com for more", {u"www.example.com"}},
      {u"See www.example.com.", {u"www.example.com"}},
      {u"HTTPS://Example.org/a?b=1&c=2 then", {u"HTTPS://Example.org/a?b=1&c=2"}},
      {u"Visit WwW.Example.COM/Page", {u"WwW.Example.COM/Page"}},
      // A prefix cut short by the end of the text.
      {u"www", {}},
      {u"see http:/", {}},
      {u"ftp://files.example.net/x.zip", {u"ftp://files.example.net/x.zip"}},
      // A path with blanks in its folders is one link, up to the blank after its name.
      {u"C:\\My Files\\a.txt", {u"C:\\My Files\\a.txt"}},
      {u"Open C:\\My Files\\Year 2024\\report.docx now", {u"C:\\My Files\\Year 2024\\report.docx"}},
      {u"Two: C:\\A B\\x.txt and D:\\y.pdf", {u"C:\\A B\\x.txt", u"D:\\y.pdf"}},
      // A path without a file name with an extension, or no drive, is no link.
      {u"Folder C:\\My Files\\Reports here", {}},
      {u"abc:\\x.txt", {}},
      // UNC paths have no drive: no link (and nothing else is taken from them).
      {u"\\\\server\\share\\a.txt", {}},
      {u"\\\\server\\share\\My Files\\a.txt and www.x.org", {u"www.x.org"}},
      // Mail: an "@" word with a dot after the "@"; without one it is no link.
      {u"Write to john.doe@example.com today", {u"john.doe@example.com"}},
      {u"Write to john@example.com.", {u"john@example.com"}},
      {u"Ask @home or user@localhost", {}},
      {u"user@host. End", {}},
      {u"a@b@c.org", {u"a@b@c.org"}},
      // Several kinds on one line, in order.
      {u"mail x@y.de, web http://a.b/c, file E:\\d\\e.f",
       {u"x@y.de", u"http://a.b/c", u"E:\\d\\e.f"}},
      {u"", {}},
      {u"@@@@@@@@@@", {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(WideToUtf8(C.Text));
    EXPECT_EQ(LinksOf(C.Text), C.Links);
  }
  EXPECT_EQ(LinkKindOf(u"C:\\a b\\c.txt"), lkPath);
  EXPECT_EQ(LinkKindOf(u"x@y.de"), lkMail);
  EXPECT_EQ(LinkKindOf(u"http://a.b/c@d"), lkWeb);
  EXPECT_EQ(LinkKindOf(u"www.a.b"), lkWeb);
}

TEST(EngineLinks, FileNameEndAndReversedText) {
  const struct {
    std::u16string Path;
    int32_t End;
  } Cases[] = {
      {u"", 1},
      {u"C:\\dir\\name.txt", 16},
      {u"C:\\My Files\\a.txt", 18},
      {u"C:\\My Files\\a.txt more", 18},
      {u"C:\\d\\a.b\"c", 9},
      {u"C:\\d\\a.b*c", 9},
      {u"C:\\d\\a.b?c", 9},
      {u"C:\\d\\a.b|c", 9},
      {u"C:\\dir\\noext", 0},
      {u"name.txt", 0},
      {u"C:\\a.b\\c", 0},
  };
  for (const auto& C : Cases) EXPECT_EQ(GetFileNameEnd(C.Path), C.End) << WideToUtf8(C.Path);
  EXPECT_EQ(ReverseText(u"abc"), u"cba");
  EXPECT_EQ(ReverseText(u""), u"");
  // UTF-16 units, so a surrogate pair comes out with its halves swapped.
  EXPECT_EQ(ReverseText(u"a\U0001F600"), std::u16string(u"\xDE00\xD83D" u"a"));
}

// The writer's link annotations: a path with blanks opens as one file, an address without a
// dot gets none, and under PDF/A the annotations are printable.
TEST(EngineLinks, AnnotationsOfALine) {
  for (bool Archive : {false, true}) {
    const std::string Path = ProcessTempPath(Archive ? "links-a" : "links");
    const std::string F = WritePdf(
        Path,
        [](TkvPDFEngine& E) {
          E.TextOut(20, 20, u"Open C:\\My Files\\a.txt or ask me@home now");
          E.TextOut(20, 60, u"Mail john@example.com");
          E.TextOut(20, 100, u"Site WWW.Example.ORG here");
        },
        600, 300,
        [&](TkvPDFEngine& E) {
          E.Preferences.ActiveHyperLinks = true;
          if (Archive) E.PDFVersion = PDFA_VER1B;
        });
    std::string Check;
    ASSERT_TRUE(QpdfCheck(Path + ".pdf", &Check)) << Check;
    size_t N = 0;
    for (size_t P = F.find("/Subtype/Link"); P != std::string::npos;
         P = F.find("/Subtype/Link", P + 1))
      ++N;
    EXPECT_EQ(N, 3u);
    EXPECT_NE(F.find("/S /Launch/F (/C/My Files/a.txt)"), std::string::npos);
    EXPECT_NE(F.find("/URI<" + BytesToHexText("mailto:john@example.com") + ">"), std::string::npos);
    EXPECT_EQ(F.find(BytesToHexText("mailto:me@home")), std::string::npos);
    EXPECT_NE(F.find("/URI<" + BytesToHexText("WWW.Example.ORG") + ">"), std::string::npos);
    EXPECT_NE(F.find(Archive ? "/Subtype/Link/F 4" : "/Subtype/Link/F 0"), std::string::npos);
    // The text colour: through the sRGB colour space under PDF/A, device RGB otherwise.
    ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(Path + ".pdf") +
                         " " + Quote(Path + "-qdf.pdf")));
    const auto Q = ReadFileBytes(Path + "-qdf.pdf");
    const std::string Content(Q.begin(), Q.end());
    EXPECT_EQ(Content.find("/CS0 cs 0.0000 0.0000 0.0000 scn") != std::string::npos, Archive);
    EXPECT_EQ(Content.find("0.0000 0.0000 0.0000 rg") != std::string::npos, !Archive);
  }
}
