// Font objects of real files against pdffonts: name, kind, embedding and ToUnicode.
#include <gtest/gtest.h>

#include <sstream>

#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/text/PDFont.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

std::string CorpusDir() { return std::string(VELLUMO_CORPUS_DIR) + "/qpdf"; }

struct TFontRow {
  // Emb and Uni keep the printed "yes" or "no", so the test compares text with text and nothing is
  // parsed into a bool.
  std::string Name, Type, Emb, Uni;
  uint32_t Object = 0;
};

// The rows of pdffonts, cut at the columns its dashed line marks.
std::vector<TFontRow> PdfFonts(const std::string& File) {
  // The time limit stops a run of the tool that hangs after 20 seconds; the rows are then read
  // from whatever Capture returned.
  std::istringstream In(ts::Capture("timeout 20 " + ts::Tool("pdffonts") + " " + ts::Quote(File)));
  std::string Header, Dashes, Line;
  std::getline(In, Header);
  std::getline(In, Dashes);
  // Start and width of a column, taken from its run of dashes: "---- ---" gives (0, 4) and (5, 3).
  std::vector<std::pair<size_t, size_t>> Cols;
  for (size_t I = 0; I < Dashes.size();) {
    const size_t E = Dashes.find(' ', I);
    const size_t End = E == std::string::npos ? Dashes.size() : E;
    Cols.emplace_back(I, End - I);
    I = End + 1;
  }
  auto Cell = [&](const std::string& L, size_t C) {
    // A line shorter than the header gives an empty cell here, where substr would throw for a
    // start past the end.
    if (C >= Cols.size() || Cols[C].first >= L.size()) return std::string();
    std::string S = L.substr(Cols[C].first, Cols[C].second);
    // For a blank cell find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole cell is
    // erased.
    S.erase(S.find_last_not_of(' ') + 1);
    S.erase(0, S.find_first_not_of(' '));
    return S;
  };
  std::vector<TFontRow> R;
  while (std::getline(In, Line)) {
    // Empty output gives no columns and therefore no rows.
    if (Cols.size() < 7) break;
    TFontRow Row{Cell(Line, 0), Cell(Line, 1), Cell(Line, 3), Cell(Line, 5), 0};
    // The leading "0" turns an empty cell into 0 where stoul would throw. Parsing stops at the
    // first space, so "12  0" gives object 12 and drops the generation.
    Row.Object = static_cast<uint32_t>(std::stoul("0" + Cell(Line, 6)));
    R.push_back(Row);
  }
  return R;
}

// The words must match pdffonts letter for letter, as the test compares them as strings.
std::string KindName(const TkvPDFont& F) {
  switch (F.GetFontType()) {
    case Type1:
      return "Type 1";
    case Type1C:
      return "Type 1C";
    case Type1COT:
      return "Type 1C (OT)";
    case Type3:
      return "Type 3";
    case TrueType:
      return "TrueType";
    case TrueTypeOT:
      return "TrueType (OT)";
    case CIDType0:
      return "CID Type 0";
    case CIDType0C:
      return "CID Type 0C";
    case CIDType0COT:
      return "CID Type 0C (OT)";
    case CIDType2:
      return "CID TrueType";
    case CIDType2OT:
      return "CID TrueType (OT)";
    default:
      return "unknown";
  }
}

TEST(CorpusFonts, AgreeWithPdfFonts) {
  if (!ts::fs::exists(CorpusDir()) || !ts::HaveTool("pdffonts"))
    GTEST_SKIP() << "the qpdf corpus or pdffonts is not available";
  // Files whose fonts cover the corpus's kinds: non-embedded standard fonts, embedded
  // TrueType subsets, Type 0 with CID TrueType descendants, form resources.
  const char* Files[] = {"other-file-first.pdf",
                         "minimal-signed-restrictions-removed.pdf",
                         "deterministic-id-in.pdf",
                         "resolved-appearance-conflicts.pdf",
                         "boxes2.pdf",
                         "sample-form.pdf",
                         "fields-two-pages.pdf",
                         "need-appearances.pdf",
                         "appearances-1.pdf",
                         "field-types.pdf",
                         "button-set.pdf",
                         "more-choices.pdf"};
  int Compared = 0;
  for (const char* Name : Files) {
    const std::string File = CorpusDir() + "/" + Name;
    SCOPED_TRACE(Name);
    TkvPDBaseDoc Doc;
    Doc.LoadDocument(File, "");
    for (const TFontRow& Row : PdfFonts(File)) {
      SCOPED_TRACE(Row.Name + " object " + std::to_string(Row.Object));
      // The object number from the row leads straight to the font dictionary, so no page or
      // resource tree has to be walked.
      auto Font = TkvPDFont::MakeFont(&Doc, nullptr, "F", Doc.GetObject(Row.Object));
      ASSERT_TRUE(Font);
      EXPECT_EQ(Font->GetOrginalName().empty() ? "[none]" : Font->GetOrginalName(), Row.Name);
      EXPECT_EQ(KindName(*Font), Row.Type);
      // Full and subset embedding both count as "yes".
      EXPECT_EQ(Font->GetEmbeddingType() != etNone ? "yes" : "no", Row.Emb);
      EXPECT_EQ(Font->GetToUnicode() ? "yes" : "no", Row.Uni);
      ++Compared;
    }
  }
  // Without this floor the test would pass with nothing compared if pdffonts printed no rows.
  EXPECT_GT(Compared, 40);
}

}  // namespace
}  // namespace vellumo
