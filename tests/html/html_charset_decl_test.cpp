// Where an HTML file says its character set: a byte-order mark, an HTML5 <meta charset>,
// a <meta http-equiv="Content-Type">, an XHTML file's XML declaration, and their order of
// precedence. UTF-8, windows-1251, ISO-8859-2 and Shift_JIS files declared each way are
// laid out by the engine and written to PDF through the export interface; pdftotext must
// give the text back.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "html/parser/HtmlParser.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;
using namespace vellumo::testsupport;

namespace {

// The same words in each character set: Russian, Czech, Japanese, UTF-8 mixed.
struct TSample {
  const char* Charset;
  std::string Bytes;     // the words encoded in that character set
  std::string Expected;  // the same in UTF-8
};
const TSample Samples[] = {
    {"utf-8",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC3\xA4",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC3\xA4"},
    {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80"},
    {"ISO-8859-2", "P\xF8\xEDli\xB9 \xBElu\xBBou\xE8k\xFD k\xF9\xF2",
     "P\xC5\x99\xC3\xadli\xC5\xa1 \xC5\xbelu\xC5\xa5ou\xC4\x8dk\xC3\xbd k\xC5\xaf\xC5\x88"},
    {"Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\xB6\x8F\xCD",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0"},
};

// The document declaring Charset in one of the four ways (0 byte-order mark, only for
// UTF-8; 1 HTML5 meta; 2 http-equiv; 3 XML declaration of an XHTML file).
std::string Document(int Way, const TSample& S) {
  const std::string Body = "<body><p>" + S.Bytes + "</p></body></html>";
  switch (Way) {
    case 0:
      return "\xEF\xBB\xBF<!DOCTYPE html><html><head><title>t</title></head>" + Body;
    case 1:
      return "<!DOCTYPE html><html><head><meta charset=\"" + std::string(S.Charset) +
             "\"><title>t</title></head>" + Body;
    case 2:
      return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
             std::string(S.Charset) + "\"><title>t</title></head>" + Body;
    default:
      return "<?xml version=\"1.0\" encoding=\"" + std::string(S.Charset) +
             "\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
             "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
             "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>" +
             Body;
  }
}

std::string Text(THtmlPane& P) { return Normalise(WideToUtf8(P.LaidOutText(600))); }

// The document written to PDF by the HTML export interface, read back by pdftotext.
std::string PdfText(const std::string& Html, const std::string& Name) {
  const std::string In = testing::TempDir() + "/" + Name + ".html";
  WriteFileBytes(In, std::vector<uint8_t>(Html.begin(), Html.end()));
  THtmlPane Pane;
  Pane.LoadFromFile(In);
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muInches);
  Engine.SetPageSize(8.2677, 11.6929);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ProcessAfterEachPage = true;
  const std::string Out = testing::TempDir() + "/" + Name;
  Engine.FileName = Out;
  kvexport::TkvHtmlPaneInterface Interface;
  Interface.SetEngine(&Engine);
  Interface.RenderDocument(Pane);
  return Normalise(Shell(Tool("pdftotext") + " -enc UTF-8 " + Quote(Out + ".pdf") + " -"));
}

}  // namespace

TEST(HtmlCharsetDeclarations, EachWayOfDeclaringReadsRight) {
  const char* Ways[] = {"byte-order mark", "meta charset", "http-equiv", "XML declaration"};
  const bool Pdf = HaveTool("pdftotext");
  for (const TSample& S : Samples) {
    for (int Way = 0; Way < 4; ++Way) {
      if (Way == 0 && std::string(S.Charset) != "utf-8") continue;
      SCOPED_TRACE(std::string(S.Charset) + " by " + Ways[Way]);
      const std::string Html = Document(Way, S);
      auto P = LoadHtml(Html);
      EXPECT_EQ(Text(*P), S.Expected);
      if (Pdf) {
        EXPECT_NE(PdfText(Html, "decl" + std::to_string(Way)).find(S.Expected), std::string::npos);
      }
    }
  }
}

TEST(HtmlCharsetDeclarations, OrderOfPrecedence) {
  const std::string Privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::string Cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  struct TCase {
    const char* Name;
    std::string Html;
    std::string Expected;
  } Cases[] = {
      {"meta charset before http-equiv",
       "<meta http-equiv=content-type content='text/html; charset=windows-1251'>"
       "<meta charset=utf-8><p>" +
           Privet,
       Privet},
      {"http-equiv before the XML declaration",
       "<?xml version='1.0' encoding='utf-8'?><html><head><meta http-equiv='Content-Type' "
       "content='text/html;charset=windows-1251'/></head><body><p>" +
           Cp1251,
       Privet},
      {"a byte-order mark before everything",
       "\xEF\xBB\xBF<meta charset='windows-1251'><p>" + Privet, Privet},
      {"an XML declaration without encoding is UTF-8",
       "<?xml version=\"1.0\"?><html><body><p>" + Privet, Privet},
      {"a commented-out declaration does not count",
       "<!-- <meta charset=utf-8> --><meta charset=windows-1251><p>" + Cp1251, Privet},
      {"an unknown name leaves Windows-1252", "<meta charset=x-unheard-of><p>caf\xE9",
       "caf\xC3\xA9"},
  };
  for (const TCase& C : Cases) {
    auto P = LoadHtml(C.Html);
    EXPECT_EQ(Text(*P), C.Expected) << C.Name;
  }
}

TEST(HtmlCharsetDeclarations, DeclaredCharsetReadsTagsOfEveryShape) {
  struct TCase {
    std::string Html, Expected;
  } Cases[] = {
      {"<META CHARSET=UTF-8>", "UTF-8"},
      {"<meta\ncharset = 'koi8-r' />", "koi8-r"},
      {"<meta content=\"text/html;charset=Shift_JIS\" http-equiv=\"content-type\">", "Shift_JIS"},
      {"<meta name=description content='charset=utf-8'>", ""},
      {"<metadata charset=utf-8>", ""},
      {"<meta charset=", ""},
      {"<?xml version='1.0' encoding='ISO-8859-2'?>", "ISO-8859-2"},
      {"<?xml version='1.0' encoding='ISO-8859-2'", ""},
      {std::string(20000, ' ') + "<meta charset=utf-8>", ""},
  };
  for (const TCase& C : Cases) EXPECT_EQ(DeclaredCharset(C.Html), C.Expected) << C.Html;
}
