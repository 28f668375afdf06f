// The framework's RTF reader tells the reader's notices (the batch log's warnings) once a
// document when it reads nesting past one of its caps: groups past the tokenizer's depth
// and destinations past the handler's depth are read as part of the level around them, and
// no word is lost; nesting within the caps says nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/readers/rtf/kvRTFTagHandlers.h"
#include "convert/readers/rtf/kvRTFTokenizer.h"
#include "convert/readers/rtf/kvmRTFParser.h"
#include "platform/rtl/ReaderNotes.h"

namespace vellumo::kvconv {
namespace {

// The notices given while Rtf is read, and whether every word of Words was read.
struct TRead {
  std::vector<std::string> Notices;
  std::u16string Text;
};

void Collect(const std::vector<TkvDocItem*>& Items, std::u16string& Out, int Depth = 0) {
  if (Depth > 10000) return;
  for (const TkvDocItem* I : Items) {
    if (auto* T = dynamic_cast<const TkvTextitem*>(I)) Out += T->Text + u" ";
    if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I)) Collect(C->Items(), Out, Depth + 1);
    if (auto* Tb = dynamic_cast<const TkvTable*>(I))
      for (const auto& R : Tb->Rows)
        for (const auto& Cell : R->Cells) Collect(Cell->DocItems, Out, Depth + 1);
  }
}

TRead Read(const std::string& Rtf) {
  TRead R;
  SetReaderNotice([&](const std::string& T) { R.Notices.push_back(T); });
  {
    TkvDocumentMediator Mediator(nullptr);
    TkvRTFTagHandler Handler(&Mediator);
    TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    TkvRTFTokenizer T(S);
    Handler.StartParsing(T);
    Collect(Handler.Elements(), R.Text);
  }
  SetReaderNotice(nullptr);
  return R;
}

std::string Repeat(const std::string& S, int N) {
  std::string R;
  for (int I = 0; I < N; ++I) R += S;
  return R;
}

}  // namespace

TEST(RTFNestingNotices, EachCapIsToldOnceAndNoWordIsLost) {
  const struct TCase {
    const char* What;
    std::string Rtf;
    const char* Notice;  // a part of the one notice, or "" for none
  } Cases[] = {
      {"groups 150 deep", "{\\rtf1 " + Repeat("{\\b ", 150) + "deep" + Repeat("}", 150) + "}", ""},
      {"groups 300 deep", "{\\rtf1 " + Repeat("{\\b ", 300) + "deep" + Repeat("}", 300) + "}",
       "The RTF groups nest more than 200 deep"},
      {"groups 100,000 deep, twice",
       "{\\rtf1 " + Repeat("{", 100000) + "deep" + Repeat("}", 100000) + Repeat("{", 300) +
           "again" + Repeat("}", 300) + "}",
       "The RTF groups nest more than 200 deep"},
      {"destinations 100 deep", "{\\rtf1 " + Repeat("\\shp\\field\\shptxt ", 30) + "deep}", ""},
      {"destinations 600 deep", "{\\rtf1 " + Repeat("\\shp\\field\\shptxt ", 200) + "deep}",
       "RTF destinations nested more than 128 deep"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const TRead R = Read(C.Rtf);
    if (*C.Notice) {
      ASSERT_EQ(R.Notices.size(), 1u);
      EXPECT_NE(R.Notices[0].find(C.Notice), std::string::npos) << R.Notices[0];
    } else {
      EXPECT_TRUE(R.Notices.empty()) << R.Notices[0];
    }
    EXPECT_NE(R.Text.find(u"deep"), std::u16string::npos);
    if (C.Rtf.find("again") != std::string::npos) {
      EXPECT_NE(R.Text.find(u"again"), std::u16string::npos);
    }
  }
}

}  // namespace vellumo::kvconv
