#include "export/kvTextUtils.h"

#include <algorithm>

namespace vellumo::kvexport {

namespace {

char16_t Lower(char16_t C) { return (C >= u'A' && C <= u'Z') ? char16_t(C + 32) : C; }

bool IsAlnum(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}

// Characters an address runs over after its start.
bool IsLinkChar(char16_t C) {
  return IsAlnum(C) || std::u16string_view(u"%&+,-./:;=?@_").find(C) != std::u16string_view::npos;
}

// Characters of the part of an e-mail address before the "@".
bool IsMailChar(char16_t C) { return IsAlnum(C) || C == u'-' || C == u'.' || C == u'_'; }

// The first place at or after From where Text reads as Prefix (lower case) whatever the
// case of its letters; npos when there is none.
size_t FindNoCase(const std::u16string& Text, std::u16string_view Prefix, size_t From) {
  const size_t N = Text.size(), M = Prefix.size();
  for (size_t P = From; P + M <= N; ++P) {
    size_t I = 0;
    while (I < M && Lower(Text[P + I]) == Prefix[I]) ++I;
    if (I == M) return P;
  }
  return std::u16string::npos;
}

}  // namespace

std::u16string ReverseText(const std::u16string& Text) {
  return std::u16string(Text.rbegin(), Text.rend());
}

int32_t GetFileNameEnd(const std::u16string& Path) {
  if (Path.empty()) return 1;
  const size_t Slash = Path.rfind(u'\\');
  if (Slash == std::u16string::npos) return 0;
  const size_t Dot = Path.find(u'.', Slash + 1);
  if (Dot == std::u16string::npos) return 0;
  const size_t End = Path.find_first_of(u" \"*?|", Dot);
  return int32_t(End == std::u16string::npos ? Path.size() + 1 : End + 1);
}

void FindLinkInText(const std::u16string& Text, size_t& Pos, std::u16string& Link) {
  Link.clear();
  // The letters' case matters only to the web prefixes; everything else is compared as it is.
  const std::u16string& L = Text;
  const size_t N = L.size();
  size_t From = std::min(Pos, N);
  while (From < N) {
    // The earliest start among the kinds of link; for each kind its first occurrence that
    // makes a link.
    size_t Best = std::u16string::npos, BestEnd = 0;
    for (std::u16string_view Prefix : {u"www.", u"ftp://", u"http://", u"https://"}) {
      const size_t P = FindNoCase(Text, Prefix, From);
      if (P >= Best) continue;
      size_t E = P;
      while (E < N && IsLinkChar(L[E])) ++E;
      Best = P, BestEnd = E;
    }
    // An e-mail address: a dot after the "@" with a letter or digit after it; a word with an
    // "@" and no such dot (a handle, "x@y") is no link.
    for (size_t At = L.find(u'@', From); At != std::u16string::npos && At < Best;
         At = L.find(u'@', At + 1)) {
      size_t S = At;
      while (S > From && IsMailChar(L[S - 1])) --S;
      if (S == At) continue;  // nothing before the "@"
      size_t E = At + 1;
      bool Dotted = false;
      while (E < N && IsLinkChar(L[E])) {
        if (L[E] == u'.' && E + 1 < N && IsAlnum(L[E + 1]) && E > At + 1) Dotted = true;
        ++E;
      }
      if (Dotted) {
        Best = S, BestEnd = E;
        break;
      }
      // A later "@" of the same word has no dot after it either.
      At = E - 1;
    }
    // A path: the drive letter before ":\", up to where its file name ends. The name is
    // looked for before the next path of the line, so that two paths stay two links.
    for (size_t D = L.find(u":\\", From);
         D != std::u16string::npos && (Best == std::u16string::npos || D <= Best);
         D = L.find(u":\\", D + 2)) {
      // A drive letter starts a word: "abc:\\" is no path.
      if (D == From || !IsAlnum(L[D - 1]) || (D >= 2 && D - 1 > From && IsAlnum(L[D - 2])) ||
          (Best != std::u16string::npos && D - 1 >= Best))
        continue;
      size_t Limit = N;
      for (size_t Next = L.find(u":\\", D + 2); Next != std::u16string::npos;
           Next = L.find(u":\\", Next + 2))
        if (Next > D + 2 && IsAlnum(L[Next - 1]) && !IsAlnum(L[Next - 2])) {
          Limit = Next - 1;
          break;
        }
      // A line break ends a path as well.
      const size_t Break = L.find_first_of(u"\r\n", D);
      if (Break < Limit) Limit = Break;
      const int32_t End = GetFileNameEnd(L.substr(D - 1, Limit - (D - 1)));
      if (End <= 1) continue;  // no file name with an extension: no link
      size_t E = D - 1 + size_t(End) - 1;
      while (E > D + 1 && L[E - 1] == u' ') --E;
      Best = D - 1, BestEnd = E;
      break;
    }
    if (Best == std::u16string::npos) break;
    size_t E = BestEnd;
    while (E > Best && (Text[E - 1] == u'.' || Text[E - 1] == u',')) --E;
    if (E > Best) {
      Pos = Best;
      Link = Text.substr(Best, E - Best);
      return;
    }
    From = std::max(BestEnd, Best + 1);
  }
  Pos = N;
}

TkvLinkKind LinkKindOf(const std::u16string& Link) {
  if (Link.size() > 2 && Link.compare(1, 2, u":\\") == 0) return lkPath;
  std::u16string L(Link.size(), u'\0');
  std::transform(Link.begin(), Link.end(), L.begin(), Lower);
  for (std::u16string_view Prefix : {u"www.", u"ftp://", u"http://", u"https://"})
    if (L.compare(0, Prefix.size(), Prefix) == 0) return lkWeb;
  return L.find(u'@') != std::u16string::npos ? lkMail : lkWeb;
}

}  // namespace vellumo::kvexport
