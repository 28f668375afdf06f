// The viewer's selection: selecting by position, the selected text, finding text and the
// position under a point. Positions are display positions: each section of a laid-out
// document owns the positions [StartCurs, StartCurs + Len).
#include <algorithm>
#include <cstdio>

#include "html/viewer/HtmlPane.h"
#include "html/viewer/SectionWalk.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::html {

namespace {

// Lower case for the scripts a find is most often asked about: ASCII, Latin-1, Latin
// Extended-A (pairs), Greek and Cyrillic capitals.
char16_t LowerChar(char16_t C) {
  if (C >= u'A' && C <= u'Z') return char16_t(C + 32);
  if (C < 0xC0) return C;
  if (C <= 0xDE) return C == 0xD7 ? C : char16_t(C + 32);
  // Latin Extended-A: capitals and small letters in pairs, the capital first.
  if ((C >= 0x100 && C <= 0x137) || (C >= 0x14A && C <= 0x177)) return char16_t(C | 1);
  if (((C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E)) && (C & 1)) return char16_t(C + 1);
  if (C >= 0x391 && C <= 0x3A9 && C != 0x3A2) return char16_t(C + 32);
  if (C >= 0x410 && C <= 0x42F) return char16_t(C + 32);
  if (C >= 0x400 && C <= 0x40F) return char16_t(C + 80);
  return C;
}

// The text a find looks at: marks of images and controls as they are (they match
// nothing), no-break spaces and line-break marks as spaces.
std::u16string SearchText(const TSection& S, bool MatchCase) {
  std::u16string T = S.BuffS.substr(0, size_t(std::max(0, S.Len)));
  for (char16_t& C : T) {
    if (C == NbSp || C == BrkCh) C = u' ';
    if (!MatchCase) C = LowerChar(C);
  }
  return T;
}

}  // namespace

void THtmlPane::SetSelection(int32_t From, int32_t To) {
  From = std::max(From, 0);
  To = std::max(To, 0);
  FSectionList->SelB = std::min(From, To);
  FSectionList->SelE = std::max(From, To);
  FCaretPos = To;
}

void THtmlPane::SelectAll() {
  if (!HasSections()) return;
  auto Copy = LaidOutCopy(1000, true);
  int32_t End = 0;
  ForEachSection(*Copy, [&](TSection& S) { End = std::max(End, S.StartCurs + S.Len); });
  SetSelection(0, End);
}

void THtmlPane::NoSelect() { FSectionList->SelB = FSectionList->SelE = -1; }

int32_t THtmlPane::SelStart() const {
  return FSectionList->SelB < FSectionList->SelE ? FSectionList->SelB : FCaretPos;
}

int32_t THtmlPane::SelLength() const {
  return std::max(0, FSectionList->SelE - FSectionList->SelB);
}

std::u16string THtmlPane::SelText() {
  const int32_t B = FSectionList->SelB, E = FSectionList->SelE;
  std::u16string Out;
  if (B >= E || !HasSections()) return Out;
  auto Copy = LaidOutCopy(1000, true);
  ForEachSection(*Copy, [&](TSection& S) {
    const int32_t From = std::max(B - S.StartCurs, 0), To = std::min(E - S.StartCurs, S.Len);
    if (From >= To) return;
    for (int32_t I = From; I < To; ++I) {
      char16_t C = S.BuffS[size_t(I)];
      if (C == ImgCh || C == FmCtlCh || C == Shy) continue;
      // The space that closes a section is no text of its own.
      if (I == S.Len - 1 && C == u' ') continue;
      if (C == BrkCh) C = u'\n';
      if (C == NbSp) C = u' ';
      Out.push_back(C);
    }
    // A selection that runs past the section's end ends the line there.
    if (E > S.StartCurs + S.Len) {
      while (!Out.empty() && Out.back() == u' ') Out.pop_back();
      Out.push_back(u'\n');
    }
  });
  return Out;
}

bool THtmlPane::FindEx(const std::u16string& What, bool MatchCase, bool Reverse,
                       int32_t FormatWidth, int32_t* MatchY) {
  if (What.empty() || !HasSections()) return false;
  std::u16string Needle = What;
  for (char16_t& C : Needle) {
    if (C == NbSp) C = u' ';
    if (!MatchCase) C = LowerChar(C);
  }
  auto Copy = LaidOutCopy(FormatWidth);
  std::vector<TSection*> Sections;
  ForEachSection(*Copy, [&](TSection& S) { Sections.push_back(&S); });
  const int32_t From = FCaretPos;
  const int32_t N = int32_t(Needle.size());
  TSection* Found = nullptr;
  int32_t At = -1;
  if (!Reverse) {
    for (TSection* S : Sections) {
      if (S->StartCurs + S->Len <= From || S->Len < N) continue;
      const size_t P =
          SearchText(*S, MatchCase).find(Needle, size_t(std::max(0, From - S->StartCurs)));
      if (P != std::u16string::npos) {
        Found = S;
        At = int32_t(P);
        break;
      }
    }
  } else {
    for (auto It = Sections.rbegin(); It != Sections.rend(); ++It) {
      TSection* S = *It;
      const int32_t Room = std::min(From - S->StartCurs, S->Len);  // characters before the caret
      if (Room < N) continue;
      const size_t P = SearchText(*S, MatchCase).rfind(Needle, size_t(Room - N));
      if (P != std::u16string::npos) {
        Found = S;
        At = int32_t(P);
        break;
      }
    }
  }
  if (!Found) return false;
  const int32_t Pos = Found->StartCurs + At;
  SetSelection(Pos, Pos + N);
  FCaretPos = Reverse ? Pos : Pos + N;
  if (MatchY) *MatchY = Found->LineTopOf(At);
  return true;
}

int32_t THtmlPane::PositionAt(int32_t FormatWidth, int32_t X, int32_t Y) {
  if (!HasSections()) return -1;
  auto Copy = LaidOutCopy(FormatWidth);
  int32_t Pos = -1;
  ForEachSection(*Copy, [&](TSection& S) {
    if (Pos < 0) Pos = S.PositionAt(X, Y);
  });
  return Pos;
}

std::u16string THtmlPane::WordAt(int32_t Pos, int32_t* Start, int32_t* End) {
  if (Pos < 0 || !HasSections()) return {};
  auto Copy = LaidOutCopy(1000, true);
  auto InWord = [](char16_t C) {
    return (C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C >= 0xC0;
  };
  bool Done = false;
  std::u16string Word;
  ForEachSection(*Copy, [&](TSection& S) {
    const int32_t Off = Pos - S.StartCurs;
    if (Done || Off < 0 || Off >= S.Len) return;
    Done = true;
    const std::u16string& B = S.BuffS;
    int32_t From = Off, To = Off;
    while (To < S.Len && InWord(B[size_t(To)])) ++To;
    while (From > 0 && InWord(B[size_t(From - 1)])) --From;
    if (From == To) return;
    Word = B.substr(size_t(From), size_t(To - From));
    if (Start) *Start = S.StartCurs + From;
    if (End) *End = S.StartCurs + To;
  });
  return Word;
}

bool THtmlPane::SelectWordAt(int32_t Pos) {
  int32_t From = 0, To = 0;
  if (WordAt(Pos, &From, &To).empty()) return false;
  SetSelection(To, From);
  return true;
}

int32_t THtmlPane::SourcePosOf(int32_t DisplayPos) {
  if (DisplayPos < 0 || !HasSections()) return -1;
  // Display positions come from a laid-out copy; source positions stay with the live
  // document, whose sections are the copy's in the same order.
  auto Copy = LaidOutCopy(1000, true);
  std::vector<TSection*> Laid, Live;
  ForEachSection(*Copy, [&](TSection& S) { Laid.push_back(&S); });
  ForEachSection(*FSectionList, [&](TSection& S) { Live.push_back(&S); });
  if (Laid.size() != Live.size()) return -1;
  for (size_t I = 0; I < Laid.size(); ++I) {
    const int32_t Off = DisplayPos - Laid[I]->StartCurs;
    if (Off >= 0 && Off < Laid[I]->Len && size_t(Off) < Live[I]->SourcePos.size())
      return Live[I]->SourcePos[size_t(Off)];
  }
  return -1;
}

namespace {

// Removes every tag that starts with Start (ignoring case), up to and including its ">".
void RemoveTags(std::string& S, const std::string& Start) {
  for (size_t P = 0; (P = LowerAscii(S).find(Start, P)) != std::string::npos;) {
    const size_t E = S.find('>', P);
    S.erase(P, E == std::string::npos ? std::string::npos : E - P + 1);
  }
}

// Inserts What in front of the first tag Tag (ignoring case); false when there is none.
bool InsertBefore(std::string& S, const std::string& Tag, const std::string& What) {
  const size_t P = LowerAscii(S).find(Tag);
  if (P == std::string::npos) return false;
  S.insert(P, What);
  return true;
}

}  // namespace

std::string THtmlPane::SelHtml() {
  const int32_t B = FSectionList->SelB, E = FSectionList->SelE;
  if (B >= E || FDocumentSource.empty()) return {};
  std::string S = FDocumentSource;
  const int32_t Start = SourcePosOf(B);
  if (Start < 0 || size_t(Start) >= S.size()) return {};
  // The source up to the first character past the selection (the whole source when the
  // selection runs to the document's end), cut back to its last visible character over
  // trailing blanks and tags.
  int32_t End = SourcePosOf(E);
  if (End < 0 || size_t(End) > S.size()) End = int32_t(S.size());
  S.resize(size_t(std::max(End, Start)));
  for (;;) {
    while (S.size() > size_t(Start) && static_cast<unsigned char>(S.back()) <= ' ') S.pop_back();
    if (S.size() <= size_t(Start) || S.back() != '>') break;
    const size_t Open = S.rfind('<');
    if (Open == std::string::npos || Open < size_t(Start)) break;
    S.resize(Open);
  }
  S.insert(size_t(Start), "<!--StartFragment-->");
  // A byte-order mark belongs to the file, not to the copy.
  if (S.compare(0, 3, "\xEF\xBB\xBF") == 0) S.erase(0, 3);
  RemoveTags(S, "<meta");
  RemoveTags(S, "<!doctype");
  // Page-break rules are disabled in the copy ("age-break-...").
  for (size_t P = 0; (P = LowerAscii(S).find("page-break-", P)) != std::string::npos;) S.erase(P, 1);
  char Size[32];
  std::snprintf(Size, sizeof Size, "%g", DefFontSize);
  const std::string Style = "<style> body {font-size: " + std::string(Size) + "pt; font-family: \"" +
                            DefFontName + "\"; }</style>";
  if (!InsertBefore(S, "<head>", Style) && !InsertBefore(S, "<html>", "<head>" + Style + "</head>"))
    S.insert(0, "<head>" + Style + "</head>");
  if (FCodePage != CP_UTF8) S = WideToUtf8(MultiByteToWideWithFallback(FCodePage, S));
  return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n" + S + "<!--EndFragment-->";
}

std::string HtmlClipboardFormat(const std::string& Html, const std::string& SourceFile) {
  const std::string Source = SourceFile.empty() ? "SourceURL:unsaved:///HtmlPane.htm"
                             : SourceFile.find("://") != std::string::npos
                                 ? "SourceURL:" + SourceFile
                                 : "SourceURL:file://" + SourceFile;
  // Five lines of fixed length ("Version:1.0" and four names with eight digits), then
  // the source line.
  const size_t H = 99 + Source.size();
  const size_t SF = Html.find("<!--StartFragment-->"), EF = Html.find("<!--EndFragment-->");
  const size_t StartFragment = SF == std::string::npos ? H : H + SF + 20;
  const size_t EndFragment = EF == std::string::npos ? H + Html.size() : H + EF;
  char Head[160];
  std::snprintf(Head, sizeof Head,
                "Version:1.0\r\nStartHTML:%.8zu\r\nEndHTML:%.8zu\r\nStartFragment:%.8zu\r\n"
                "EndFragment:%.8zu\r\n",
                H, H + Html.size(), StartFragment, EndFragment);
  return Head + Source + "\r\n" + Html;
}

}  // namespace vellumo::html
