/*
 * Checks typed date text and turns it into a PDF date string. DateTextToPDFDate trims the text and
 * then takes one of three ways: empty text succeeds at once, text starting with "D:" is only
 * checked by ValidPDFDate, and the rest is read as a dashed date and rebuilt. Both readers move a
 * position through the text with Digits and leave the calendar check to ValidFields.
 */
#include "app/core/MetadataDates.h"

#include <cstddef>

namespace vellumo::app {

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// Reads exactly N digits at P into V.
bool Digits(const std::string& S, size_t& P, int N, int& V) {
  // P moves only when all N digits were read, so after a failure it still stands at the start of
  // the field.
  if (P + static_cast<size_t>(N) > S.size()) return false;
  V = 0;
  for (int I = 0; I < N; ++I) {
    const char C = S[P + static_cast<size_t>(I)];
    if (!IsDigit(C)) return false;
    V = V * 10 + (C - '0');
  }
  P += static_cast<size_t>(N);
  return true;
}

int DaysIn(int Year, int Month) {
  static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  // Month must be 1 to 12 here, as it indexes the table; ValidFields tests it before calling.
  return Month == 2 && Leap ? 29 : Days[Month - 1];
}

bool ValidFields(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  return Year >= 1 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysIn(Year, Month) &&
         Hour >= 0 && Hour <= 23 && Minute >= 0 && Minute <= 59 && Second >= 0 && Second <= 59;
}

std::string Two(int V) { return std::string(1, char('0' + V / 10)) + char('0' + V % 10); }

// "D:" and the fields that follow it, each optional from the month on; then the zone.
bool ValidPDFDate(const std::string& S) {
  size_t P = 2;
  // Month and day start at 1, so a date that stops early still passes ValidFields: "D:2024" is
  // checked as 1 January 2024.
  int F[6] = {0, 1, 1, 0, 0, 0};
  static const int Width[6] = {4, 2, 2, 2, 2, 2};
  int Read = 0;
  // A digit commits to a whole field: in "D:20245" the lone 5 fails as a month.
  for (; Read < 6 && P < S.size() && IsDigit(S[P]); ++Read)
    if (!Digits(S, P, Width[Read], F[Read])) return false;
  if (Read == 0 || !ValidFields(F[0], F[1], F[2], F[3], F[4], F[5])) return false;
  if (P == S.size()) return true;
  // A zone only after the full time, as the format has it.
  if (Read < 6) return false;
  const char Z = S[P++];
  if (Z == 'Z') {
    // "Z" may be followed by "00'00'" (or a part of it).
    const std::string Rest = S.substr(P);
    return Rest.empty() || Rest == "00" || Rest == "00'" || Rest == "00'00" || Rest == "00'00'";
  }
  if (Z != '+' && Z != '-') return false;
  int H = 0, M = 0;
  if (!Digits(S, P, 2, H) || H > 23) return false;
  if (P == S.size()) return true;
  if (S[P++] != '\'') return false;
  if (P == S.size()) return true;
  if (!Digits(S, P, 2, M) || M > 59) return false;
  if (P < S.size() && S[P] == '\'') ++P;
  return P == S.size();
}

}  // namespace

bool DateTextToPDFDate(const std::string& Utf8Text, std::string& Pdf) {
  size_t B = 0, E = Utf8Text.size();
  auto Blank = [](char C) { return C == ' ' || (C >= 9 && C <= 13); };
  while (B < E && Blank(Utf8Text[B])) ++B;
  while (E > B && Blank(Utf8Text[E - 1])) --E;
  const std::string S = Utf8Text.substr(B, E - B);
  // Cleared before any check, so a refused text leaves Pdf empty.
  Pdf.clear();
  if (S.empty()) return true;
  if (S.size() > 2 && S[0] == 'D' && S[1] == ':') {
    if (!ValidPDFDate(S)) return false;
    Pdf = S;
    return true;
  }
  size_t P = 0;
  int Year, Month, Day, Hour = 0, Minute = 0, Second = 0;
  // Each test moves P past what it accepted, so the order of the conditions is the order of the
  // text, and the length is tested before each separator is read.
  if (!Digits(S, P, 4, Year) || P >= S.size() || S[P++] != '-' || !Digits(S, P, 2, Month) ||
      P >= S.size() || S[P++] != '-' || !Digits(S, P, 2, Day))
    return false;
  std::string Zone;
  if (P < S.size()) {
    if (S[P] != ' ' && S[P] != 'T') return false;
    ++P;
    if (!Digits(S, P, 2, Hour) || P >= S.size() || S[P++] != ':' || !Digits(S, P, 2, Minute))
      return false;
    if (P < S.size() && S[P] == ':') {
      ++P;
      if (!Digits(S, P, 2, Second)) return false;
    }
    if (P < S.size()) {
      const char Z = S[P++];
      if (Z == 'Z') {
        Zone = "Z";
      } else if (Z == '+' || Z == '-') {
        int H = 0, M = 0;
        if (!Digits(S, P, 2, H) || H > 23) return false;
        const bool Colon = P < S.size() && S[P] == ':';
        if (Colon) ++P;
        // After a colon the minutes are required; without one they are read only if text remains.
        // "+05:30" and "+0530" both give "+05'30'", "+05" gives "+05'00'", and "+05:" is refused.
        if ((Colon || P < S.size()) && (!Digits(S, P, 2, M) || M > 59)) return false;
        Zone = std::string(1, Z) + Two(H) + "'" + Two(M) + "'";
      } else {
        return false;
      }
      if (P != S.size()) return false;
    }
  }
  // The fields have only been read as digits so far; this refuses dates such as 2023-02-29 before
  // anything is written to Pdf.
  if (!ValidFields(Year, Month, Day, Hour, Minute, Second)) return false;
  Pdf = "D:" + std::to_string(Year) + Two(Month) + Two(Day) + Two(Hour) + Two(Minute) +
        Two(Second) + Zone;
  return true;
}

}  // namespace vellumo::app
