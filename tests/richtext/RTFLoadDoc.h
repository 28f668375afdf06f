// A root document for RTF loading tests: its own style sheet and reader properties, set up
// as the program's viewers are (styles found or added).
#pragma once

#include <string>
#include <vector>

#include "richtext/model/documents/QLData.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf::testing {

class TLoadDoc : public TCustomQLData {
 public:
  TLoadDoc() {
    Props.TextStyleMode = qlrsAddIfNeeded;
    Props.ParaStyleMode = qlrsAddIfNeeded;
  }
  TQLStyle* GetQLStyle() override { return &Style; }
  TQLRTFReaderProperties* GetRTFReadProperties() override { return &Props; }
  TQLRTFErrorCode Load(const std::string& Rtf) {
    TMemoryStream s(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    return LoadRTFFromStream(s);
  }

  TQLStyle Style;
  TQLRTFReaderProperties Props;
};

}  // namespace vellumo::rtf::testing
