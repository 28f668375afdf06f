// URL helpers, plain-text loading and the indent manager.
#include <gtest/gtest.h>

#include <fstream>

#include "HtmlTestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

// Each ".." drops one folder but stops at the host, so three of them from /a/ still give /c.css. A
// reference starting with "//" takes over only the base's scheme.
TEST(HtmlUrls, JoinAndBase) {
  struct TCase {
    const char* Base;
    const char* Ref;
    const char* Joined;
  } Cases[] = {
      {"http://host/a/b/", "../c.css", "http://host/a/c.css"},
      {"http://host/a/", "../../../c.css", "http://host/c.css"},
      {"http://host/a/b/", "/x/y.css", "http://host/x/y.css"},
      {"http://host/a/", "//other/z.css", "http:" "//other/z.css"},
      {"file:///C:/dir/", "//srv/z.css", "file:///" "//srv/z.css"},
      {"http://host", "/p.css", "http://host/p.css"},
      {"http://host/a/./b/", "c.css", "http://host/a/b/c.css"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(JoinUrl(C.Base, C.Ref), C.Joined) << C.Base << " + " << C.Ref;
  // The slash inside the query must not count as a folder.
  EXPECT_EQ(UrlBasePath("http://host/a/b.htm?x=/y"), "http://host/a/");
  EXPECT_EQ(UrlBasePath("page.htm"), "page.htm/");
  EXPECT_TRUE(IsAbsoluteUrl("HTTP://x/y"));
  EXPECT_TRUE(IsAbsoluteUrl("MailTo:someone"));
  // A slash before the colon makes it a path, not a scheme.
  EXPECT_FALSE(IsAbsoluteUrl("a/b://c"));
  EXPECT_EQ(UrlScheme("FTP://x"), "ftp");
  EXPECT_EQ(UrlScheme("/x"), "http");
  EXPECT_EQ(UrlScheme("page.htm"), "");
  EXPECT_EQ(UrlToFilePath("file:///home/a%20b.htm"), "/home/a b.htm");
  // Escapes are decoded for file URLs; a plain name keeps its percent sign.
  EXPECT_EQ(UrlToFilePath("%41bc"), "%41bc");
}

TEST(HtmlIndents, EdgesAndFloats) {
  IndentManager M;
  M.Reset(10, 500);
  EXPECT_EQ(M.LeftIndent(0), 10);
  EXPECT_EQ(M.RightSide(0), 500);
  M.UpdateBlock(20, 110, 40, true);  // a left float 100 wide from y 20 to 60
  EXPECT_EQ(M.LeftIndent(30), 110);
  // The float's lower end is exclusive: 20 + 40 = 60 is already free.
  EXPECT_EQ(M.LeftIndent(60), 10);
  EXPECT_EQ(M.GetNextWiderY(30), 60);
  int32_t CL, CR;
  M.GetClearY(CL, CR);
  // One below that end; the side without floats gives 0.
  EXPECT_EQ(CL, 61);
  EXPECT_EQ(CR, 0);
}

TEST(HtmlPlainText, EachLineIsOnePreformattedLine) {
  std::string Path = testing::TempDir() + "/plain.txt";
  // Far wider than the 600 pixel layout, so wrapping would show as extra line breaks.
  std::string Long(450, 'x');
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(Path, std::ios::binary) << "first  line <b>not a tag</b>\r\n\r\n" << Long << "\nlast";
  THtmlPane P;
  P.LoadTextFile(Path);
  std::string T = WideToUtf8(P.LaidOutText(600));
  EXPECT_EQ(T, "first  line <b>not a tag</b>\n\n" + Long + "\nlast\n");
}
