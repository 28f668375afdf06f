// What the document writers' tests share: the hand-written fixture, documents that keep
// hidden text, LibreOffice with a profile of its own, and a side note or text box to add.
#pragma once

#include <memory>
#include <string>

#include "richtext/model/items/QLSidenotes.h"
#include "richtext/RTFLoadDoc.h"
#include "tests/support/TestSupport.h"

namespace vellumo::rtf::testing {

inline const std::string kWritersFixture =
    std::string(VELLUMO_FIXTURES_DIR) + "/richtext/writers_round_trip.rtf";

// Hidden text is kept, so that hidden items survive the round trip.
class TWriterDoc : public TLoadDoc {
 public:
  TWriterDoc() { Props.SkipHiddenText = false; }
};

// LibreOffice with a profile of its own in Dir, so that conversions running side by side do
// not meet in one profile.
inline std::string SofficeWithProfile(const std::string& Dir) {
  return testsupport::Tool("soffice") + " -env:UserInstallation=file://" + Dir + "/lo-profile";
}

// A text box (TextBox) or side note of Parent holding one paragraph of Text, placed at the
// end of the paragraph before it.
inline std::unique_ptr<TQLSidenoteItemInfo> NewBox(TCustomQLData* Parent, bool TextBox,
                                                   const std::u16string& Text) {
  std::unique_ptr<TQLSidenoteItemInfo> box;
  if (TextBox)
    box = std::make_unique<TQLTextBoxItemInfo>(Parent);
  else
    box = std::make_unique<TQLSidenoteItemInfo>(Parent);
  box->Document->AddNL(Text, 0, 0);
  box->SetSameAsPrev(true);
  return box;
}

}  // namespace vellumo::rtf::testing
