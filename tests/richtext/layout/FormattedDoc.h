// A formatted document over a style sheet the test owns, for the layout tests.
#pragma once

#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf::layouttests {

struct TDoc : TCustomQLFormattedData {
  explicit TDoc(TQLStyle& S) : St(S) {}
  TQLStyle* GetQLStyle() override { return &St; }
  TQLStyle& St;
};

}  // namespace vellumo::rtf::layouttests
