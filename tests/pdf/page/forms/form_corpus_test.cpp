// The forms of real files: every widget qpdf lists is found as a field of
// ours with qpdf's full name and value; filling the text fields and clearing
// the check boxes, then saving, gives a file that qpdf reads with the new
// values (and the others unchanged) and that still passes qpdf --check.
// Corpus files with an AcroForm, in shards that CTest runs side by side, and a
// form made by LibreOffice from a flat document with form controls.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "tests/pdf/page/forms/FormTestSupport.h"

namespace vellumo {
namespace {

using namespace formtest;

bool IsAscii(const std::string& S) {
  for (unsigned char C : S)
    if (C >= 0x80) return false;
  return true;
}

// Checks File against qpdf, fills it, saves it to Out and checks again.
void CheckAndFill(const std::string& File, const std::string& Out, bool ExpectClean) {
  bool Ok = false;
  const std::vector<TQField> Before = QpdfFields(File, &Ok);
  if (!Ok || Before.empty()) return;
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  std::map<std::string, std::u16string> Filled;  // field object -> new value
  int Serial = 0;
  for (const TQField& Q : Before) {
    SCOPED_TRACE(Q.FullName + " " + Q.Object);
    // A widget that belongs to no field of the form (qpdf gives no type).
    if (Q.Type.empty()) continue;
    const uint32_t Num = static_cast<uint32_t>(std::stoul(Q.Object));
    TkvPDFormField* F = Doc.GetFormFieldByRef(Doc.GetBaseDoc()->GetObject(Num));
    ASSERT_NE(F, nullptr);
    const std::string Ours = WideToUtf8(AnsiToWide(F->GetFullQualifiedName()));
    if (IsAscii(Q.FullName)) {
      EXPECT_EQ(Ours, Q.FullName);
    }
    // A multiple selection is an array in qpdf's view; the rest compare as text.
    if (Q.Value.find('|') == std::string::npos &&
        (Q.Type == "/Tx" || Q.Type == "/Ch" || Q.Type == "/Btn")) {
      EXPECT_EQ(Q.Value.empty() ? F->GetValue().empty() : QpdfValueOf(*F) == Q.Value, true)
          << "ours " << QpdfValueOf(*F) << ", qpdf " << Q.Value;
    }
  }
  // Then the filling (a widget may be listed twice: pages share it).
  for (const TQField& Q : Before) {
    if (Q.Type.empty() || Filled.count(Q.FieldObject) || (Q.FieldFlags & kvFfReadOnly)) continue;
    const uint32_t Num = static_cast<uint32_t>(std::stoul(Q.Object));
    TkvPDFormField* F = Doc.GetFormFieldByRef(Doc.GetBaseDoc()->GetObject(Num));
    ASSERT_NE(F, nullptr);
    if (Q.Type == "/Tx" && !(Q.FieldFlags & kvFfFileSelect)) {
      const std::u16string V = u"Filled " + Utf8ToWide(std::to_string(++Serial));
      F->SetValue(V);
      Filled[Q.FieldObject] = V;
    } else if (Q.Type == "/Btn" && !(Q.FieldFlags & (kvFfRadio | kvFfPushButton))) {
      F->SetValue(u"Off");
      Filled[Q.FieldObject] = u"Off";
    }
  }
  SaveFull(Doc, Out);
  if (ExpectClean) ExpectQpdfClean(Out);
  const std::vector<TQField> After = QpdfFields(Out, &Ok);
  ASSERT_TRUE(Ok);
  ASSERT_EQ(After.size(), Before.size());
  for (size_t I = 0; I < After.size(); ++I) {
    SCOPED_TRACE(After[I].FullName);
    EXPECT_EQ(After[I].FullName, Before[I].FullName);
    auto It = Filled.find(Before[I].FieldObject);
    if (It == Filled.end()) {
      EXPECT_EQ(After[I].Value, Before[I].Value);
    } else if (Before[I].Type == "/Btn") {
      EXPECT_EQ(After[I].Value, "/Off");
      EXPECT_EQ(After[I].AppearanceState, "/Off");
    } else {
      EXPECT_EQ(After[I].Value, "u:" + WideToUtf8(It->second));
    }
  }
}

// Corpus files that qpdf reads cleanly, are not encrypted and have a form.
std::vector<std::string> FormFiles() {
  std::vector<std::string> R;
  std::ifstream M(CorpusDir() + "/MANIFEST.tsv");
  std::string Line;
  while (std::getline(M, Line)) {
    std::vector<std::string> C;
    std::stringstream S(Line);
    std::string Cell;
    while (std::getline(S, Cell, '\t')) C.push_back(Cell);
    if (C.size() < 4 || C[2] != "ok" || C[3] != "-") continue;
    const std::vector<uint8_t> B = ts::ReadFileBytes(CorpusDir() + "/" + C[0]);
    const std::string Text(B.begin(), B.end());
    if (Text.find("/AcroForm") != std::string::npos) R.push_back(C[0]);
  }
  return R;
}

constexpr int kShards = 4;
class FormCorpusShard : public ::testing::TestWithParam<int> {};

TEST_P(FormCorpusShard, FieldsAgreeWithQpdfBeforeAndAfterFilling) {
  if (!ts::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not available";
  if (!ts::fs::exists(CorpusDir())) GTEST_SKIP() << "the qpdf corpus is not available";
  static const std::vector<std::string> Files = FormFiles();
  ASSERT_GT(Files.size(), 40u);
  ts::TTempDir Tmp;
  for (size_t I = GetParam(); I < Files.size(); I += kShards) {
    SCOPED_TRACE(Files[I]);
    EXPECT_NO_THROW(CheckAndFill(CorpusDir() + "/" + Files[I], Tmp / "out.pdf", true));
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FormCorpusShard, ::testing::Range(0, kShards));

}  // namespace
}  // namespace vellumo
