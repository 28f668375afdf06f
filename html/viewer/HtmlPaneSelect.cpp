// The viewer's selection: selecting by position, the selected text, finding text and the
// position under a point. Positions are display positions: each section of a laid-out
// document owns the positions [StartCurs, StartCurs + Len).
#include <algorithm>

#include "html/viewer/HtmlPane.h"
#include "html/viewer/SectionWalk.h"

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
  auto Copy = LaidOutCopy(1000);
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
  auto Copy = LaidOutCopy(1000);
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

}  // namespace vellumo::html
