// A reader wired to write every event it reports into one line of text, for tests that
// compare what the reader reports with what it should.
//
//   m            OnUpdateMarker
//   end          OnEndParsing
//   t:abc@P      OnNewText ("abc"; bytes from 128 up as \xHH); @C, @L, @P: the position
//                (continue the paragraph, after a line break, new paragraph); " fs20" is
//                added when the size is not 24 half points, " cell" while a cell ends
//   u:20AC@P     OnNewUnicodeText (code units in hex, separated by ".")
//   tbl:start, tbl:end, tbl:forced, tbl:row, tbl:cell
//   pict:TYPE:BYTES  OnNewPicture; link:FILE  a linked picture
//   hf:N+ hf:N-  OnHeaderFooter (start, end), note:N  OnNote, bmk:NAME, seq:NAME
//   => N         the result code
#pragma once

#include <cstdio>
#include <string>

#include "platform/rtl/CodePages.h"
#include "richtext/model/rtf/RTFReader.h"

namespace vellumo::rtf::testing {

inline const char* PositionName(TQLRTFPosition P) {
  return P == rtf_ts_ContinuePara ? "C" : (P == rtf_ts_NewLine ? "L" : "P");
}

struct TRTFEventLog {
  std::string Log;
  bool LogMarkers = true;
  bool SupportHeaders = true;

  void Add(const std::string& S) {
    if (!Log.empty()) Log += ' ';
    Log += S;
  }

  void Attach(TQLRTFReader& R, bool Unicode) {
    R.OnUpdateMarker = [this](TQLRTFReader&) {
      if (LogMarkers) Add("m");
    };
    R.OnEndParsing = [this](TQLRTFReader&) { Add("end"); };
    R.OnNewText = [this](TQLRTFReader& r, const std::string& t, TQLRTFPosition p) {
      std::string s = "t:";
      for (unsigned char c : t) {
        if (c >= 128 || c < 32) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          s += buf;
        } else {
          s.push_back(static_cast<char>(c));
        }
      }
      s += std::string("@") + PositionName(p);
      Suffix(r, s);
      Add(s);
    };
    if (Unicode) {
      R.OnNewUnicodeText = [this](TQLRTFReader& r, const std::u16string& t, TQLRTFPosition p) {
        std::string s = "u:";
        for (size_t i = 0; i < t.size(); ++i) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "%s%04X", i ? "." : "", static_cast<unsigned>(t[i]));
          s += buf;
        }
        s += std::string("@") + PositionName(p);
        Suffix(r, s);
        Add(s);
      };
    }
    R.OnTable = [this](TQLRTFReader&, TQLRTFTableEventKind k, bool&) {
      static const char* names[] = {"start", "end", "forced", "lastrow", "row", "cell"};
      Add(std::string("tbl:") + names[k]);
    };
    R.OnHeaderFooter = [this](TQLRTFReader&, TQLRTFHeaderFooterType k, bool starting,
                              bool& supported) {
      supported = SupportHeaders;
      Add("hf:" + std::to_string(k) + (starting ? "+" : "-"));
    };
    R.OnNote = [this](TQLRTFReader&, TQLRTFNoteEventType k, TQLRTFPosition) {
      Add("note:" + std::to_string(k));
    };
    R.OnBookmarkStart = [this](TQLRTFReader&, const std::u16string& n) {
      Add("bmk:" + WideToUtf8(n));
    };
  }

  static void Suffix(TQLRTFReader& r, std::string& s) {
    if (r.RTFState().CharProps.SizeDouble != 24)
      s += " fs" + std::to_string(r.RTFState().CharProps.SizeDouble);
    if (r.EndingCell()) s += " cell";
  }
};

}  // namespace vellumo::rtf::testing
