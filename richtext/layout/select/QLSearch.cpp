// Text search in a formatted document: forwards or backwards from the selection or the
// visible area, into table cells, optionally across the text items of one line, selecting
// what it finds. Texts are compared in one encoding for the whole search (ANSI or UTF-16);
// each item is read once, so a search is linear in the document.
#include <algorithm>
#include <vector>

#include "platform/rtl/CharCase.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/rtf/QLUni.h"

namespace vellumo::rtf {

namespace {

std::u16string RawToWide(const std::string& Raw) {
  std::u16string W(Raw.size() / 2, u'\0');
  for (size_t i = 0; i < W.size(); ++i)
    W[i] = static_cast<char16_t>(static_cast<unsigned char>(Raw[2 * i]) |
                                 (static_cast<unsigned char>(Raw[2 * i + 1]) << 8));
  return W;
}

std::string WideToRaw(const std::u16string& W) {
  std::string Raw(W.size() * 2, '\0');
  for (size_t i = 0; i < W.size(); ++i) {
    Raw[2 * i] = static_cast<char>(W[i] & 0xFF);
    Raw[2 * i + 1] = static_cast<char>(W[i] >> 8);
  }
  return Raw;
}

void Upper(std::string& S) { CharUpperBuffA(S.data(), S.size()); }
void Upper(std::u16string& S) { CharUpperBuffW(S.data(), S.size()); }

// One search: the searched string in the search encoding and case (Str is std::string for
// ANSI, std::u16string for UTF-16), and what it runs on.
template <typename Str>
class TSearch {
 public:
  using Ch = typename Str::value_type;

  TSearch(TCustomQLFormattedData& D, Str S, bool Down, bool MatchCase, bool WholeWord)
      : FD(D), FS(std::move(S)), FDown(Down), FMatchCase(MatchCase), FWholeWord(WholeWord) {
    if (!FMatchCase) Upper(FS);
  }

  // Characters From .. From + Count - 1 of item ItemNo in the search encoding and case.
  Str ItemPart(int32_t ItemNo, int32_t From, int32_t Count) {
    const TCustomQLItemInfo* Item = FD.GetItem(ItemNo);
    const bool Uni = Item->ItemOptions.Has(qlioUnicode);
    const std::string Raw = QLCopyItemText(Item->ItemText, From, Count, Uni);
    Str T = Convert(ItemNo, Raw, Uni);
    if (!FMatchCase) Upper(T);
    return T;
  }
  Str WholeItem(int32_t ItemNo) { return ItemPart(ItemNo, 1, ItemLength(ItemNo)); }
  int32_t ItemLength(int32_t ItemNo) const {
    const TCustomQLItemInfo* Item = FD.GetItem(ItemNo);
    return QLItemTextLength(Item->ItemText, Item->ItemOptions.Has(qlioUnicode));
  }

  // The number of the item's characters that Prefix (text of the search encoding taken
  // from that item) stands for.
  int32_t ItemChars(int32_t ItemNo, const Str& Prefix) {
    const bool Uni = FD.GetItem(ItemNo)->ItemOptions.Has(qlioUnicode);
    if constexpr (sizeof(Ch) == 1) {
      if (!Uni) return static_cast<int32_t>(Prefix.size());
      return static_cast<int32_t>(QLAnsiToRawUnicode(FD.GetDefaultCodePage(), Prefix).size() / 2);
    } else {
      if (Uni) return static_cast<int32_t>(Prefix.size());
      return static_cast<int32_t>(
          QLRawUnicodeToAnsi(FD.GetItemCodePage(ItemNo), WideToRaw(Prefix)).size());
    }
  }

  bool IsDelim(Ch C) {
    if constexpr (sizeof(Ch) == 1)
      return FD.IsDelimiterA(C, FD.GetDefaultCodePage());
    else
      return FD.IsDelimiterW(C);
  }

  bool IsWholeWord(const Str& T, size_t Pos) {
    const size_t End = Pos + FS.size();
    return (Pos == 0 || IsDelim(T[Pos - 1])) && (End >= T.size() || IsDelim(T[End]));
  }

  // The first occurrence at or after From (zero-based), or npos; with whole words an
  // occurrence that is not one is skipped and the search goes on after its end.
  size_t First(const Str& T, size_t From) {
    while (From <= T.size()) {
      const size_t P = T.find(FS, From);
      if (P == Str::npos) return P;
      if (!FWholeWord || IsWholeWord(T, P)) return P;
      From = P + FS.size();
    }
    return Str::npos;
  }
  // The last occurrence: first occurrences one after another, each searched after the
  // previous one's first character.
  size_t Last(const Str& T) {
    size_t Result = Str::npos;
    for (size_t P = First(T, 0); P != Str::npos; P = First(T, P + 1)) Result = P;
    return Result;
  }
  size_t Find(const Str& T) { return FDown ? First(T, 0) : Last(T); }

  TCustomQLFormattedData& FD;
  Str FS;
  bool FDown, FMatchCase, FWholeWord;

 private:
  Str Convert(int32_t ItemNo, const std::string& Raw, bool Uni) {
    if constexpr (sizeof(Ch) == 1) {
      return Uni ? QLRawUnicodeToAnsi(FD.GetDefaultCodePage(), Raw) : Raw;
    } else {
      return RawToWide(Uni ? Raw : QLAnsiToRawUnicode(FD.GetItemCodePage(ItemNo), Raw));
    }
  }
};

// The text of consecutive items of one line, for finding a phrase split over items.
template <typename Str>
struct TSearchBuffer {
  struct TPiece {
    int32_t ItemNo, Length, StartOffs;  // StartOffs: the item offset the piece begins at
  };
  Str Text;
  std::vector<TPiece> Pieces;  // in document order
  bool Empty() const { return Pieces.empty(); }
  void Clear() {
    Text.clear();
    Pieces.clear();
  }
  void Add(const Str& T, int32_t ItemNo, int32_t StartOffs, bool Down) {
    if (Down) {
      Text += T;
      Pieces.push_back({ItemNo, static_cast<int32_t>(T.size()), StartOffs});
    } else {
      Text.insert(0, T);
      Pieces.insert(Pieces.begin(), {ItemNo, static_cast<int32_t>(T.size()), StartOffs});
    }
  }
};

}  // namespace

void TCustomQLFormattedData::SrchStart(bool Down, bool FromStart, int32_t& Strt, int32_t& Offs,
                                       bool SmartStart) {
  const int32_t N = ItemCount();
  auto EndOffs = [&](int32_t i) { return GetOffsAfterItem(i); };
  if (FromStart) {
    if (Down) {
      Strt = 0;
      while (Strt < N - 1 && IsItemHidden(Strt)) ++Strt;
      Offs = GetOffsBeforeItem(Strt);
    } else {
      Strt = N - 1;
      while (Strt > 0 && IsItemHidden(Strt)) --Strt;
      Offs = EndOffs(Strt) + 1;
    }
    return;
  }
  if (FChosenItem) {
    // The chosen item was searched first; the search goes on after it.
    Strt = GetItemNo(FChosenItem);
    Offs = Down ? 0 : 1;
  } else if (SelectionExists(true, false)) {
    if (!SmartStart) {
      DrawItem2Item(FSelEndNo, FSelEndOffs, Strt, Offs);
    } else {
      int32_t SI, EI, SO, EO;
      StoreSelBounds(SI, EI, SO, EO, true);
      if (Down) {
        Strt = SI;
        Offs = SO + 1;
        if (SO >= EndOffs(SI) && SI + 1 < N) {
          Strt = SI + 1;
          Offs = GetOffsBeforeItem(Strt) + 1;
        }
      } else {
        Strt = EI;
        Offs = EO - 1;
        if (EO <= GetOffsBeforeItem(EI) && EI > 0) {
          Strt = EI - 1;
          Offs = EndOffs(Strt) - 1;
        }
      }
    }
  } else if (Down) {
    Strt = GetFirstItemVisible();
    Offs = Strt >= 0 && Strt < N ? GetOffsBeforeItem(Strt) : 0;
  } else {
    Strt = GetLastItemVisible();
    Offs = Strt >= 0 && Strt < N ? EndOffs(Strt) + 1 : 0;
  }
  if (Strt < 0) Strt = 0;
}

void TCustomQLFormattedData::SrchSelectIt(int32_t StartItemNo, int32_t StartOffs, int32_t EndItemNo,
                                          int32_t EndOffs, bool Invert) {
  ClearPartialSelection(nullptr);
  if (Invert)
    RestoreSelBounds(EndItemNo, StartItemNo, EndOffs, StartOffs, false);
  else
    RestoreSelBounds(StartItemNo, EndItemNo, StartOffs, EndOffs, false);
  if (FSelStartNo >= 0 && FSelStartNo < DrawItems.Count()) {
    const TQLDrawLineInfo* DI = DrawItems[FSelStartNo];
    ShowRectangle(DI->Left, DI->Top, DI->Width, DI->Height);
  }
  DoOnSelection(true);
  DoSelect();
}

namespace {

template <typename Str>
bool SearchIn(TCustomQLFormattedData& D, TSearch<Str>& S, const std::string& Raw, bool FromStart,
              bool Unicode, bool MultiItem, bool SmartStart);

// Searches the formatted sub-documents of item ItemNo, from the chosen one (Chosen) or
// from the first (last); a hit makes that sub-document the chosen one.
template <typename Str>
bool SearchSubDocs(TCustomQLFormattedData& D, int32_t ItemNo, TCustomQLFormattedData* Chosen,
                   TSearch<Str>& S, const std::string& Raw, bool Unicode, bool MultiItem,
                   bool SmartStart) {
  TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  std::vector<TCustomQLFormattedData*> Subs;
  for (TCustomQLData* Sub = Item->GetSubQLData(nullptr); Sub; Sub = Item->GetSubQLData(Sub))
    if (auto* FD = dynamic_cast<TCustomQLFormattedData*>(Sub)) Subs.push_back(FD);
  if (!S.FDown) std::reverse(Subs.begin(), Subs.end());
  size_t From = 0;
  if (Chosen) {
    auto It = std::find(Subs.begin(), Subs.end(), Chosen);
    if (It == Subs.end()) return false;
    From = static_cast<size_t>(It - Subs.begin());
  }
  for (size_t k = From; k < Subs.size(); ++k) {
    TCustomQLFormattedData& Sub = *Subs[k];
    // The chosen sub-document goes on from its selection; the others are searched whole.
    if (&Sub != Chosen) Sub.Deselect(nullptr, false);
    TSearch<Str> SubSearch(Sub, S.FS, S.FDown, S.FMatchCase, S.FWholeWord);
    if (SearchIn(Sub, SubSearch, Raw, false, Unicode, MultiItem, SmartStart)) {
      D.AssignChosenQLData(&Sub, Item);
      // The cell's own coordinates are not the document's: the item holding it is shown.
      if (Item->DrawItemNo >= 0 && Item->DrawItemNo < D.DrawItems.Count()) {
        const TQLDrawLineInfo* DI = D.DrawItems[Item->DrawItemNo];
        D.ShowRectangle(DI->Left, DI->Top, DI->Width, DI->Height);
      }
      return true;
    }
  }
  return false;
}

template <typename Str>
bool SearchIn(TCustomQLFormattedData& D, TSearch<Str>& S, const std::string& Raw, bool FromStart,
              bool Unicode, bool MultiItem, bool SmartStart) {
  const int32_t N = D.ItemCount();
  if (S.FS.empty() || N == 0) return false;
  const bool Down = S.FDown;

  // 1. Inside the chosen item, from its current sub-document on.
  if (!FromStart) {
    if (TCustomQLItemInfo* Chosen = D.GetChosenItem()) {
      const int32_t No = D.GetItemNo(Chosen);
      if (No >= 0 &&
          SearchSubDocs(D, No, D.GetChosenQLData(), S, Raw, Unicode, MultiItem, SmartStart))
        return true;
    }
  }

  int32_t Strt = 0, Offs = 0;
  D.SrchStart(Down, FromStart, Strt, Offs, SmartStart);
  if (Strt < 0 || Strt >= N) return false;

  // Selects an occurrence at zero-based position P of text T taken from item ItemNo, whose
  // first character is the item's character PartStart.
  auto SelectInItem = [&](int32_t ItemNo, const Str& T, size_t P, int32_t PartStart) {
    const int32_t From = PartStart + S.ItemChars(ItemNo, T.substr(0, P));
    const int32_t Count = S.ItemChars(ItemNo, T.substr(P, S.FS.size()));
    D.SrchSelectIt(ItemNo, From, ItemNo, From + Count, !Down);
    return true;
  };

  TSearchBuffer<Str> Buf;
  // A hit in the buffer selects across its pieces; no hit empties it.
  auto TestBuffer = [&]() {
    if (!MultiItem || Buf.Empty()) return false;
    const size_t P = S.Find(Buf.Text);
    if (P == Str::npos) {
      Buf.Clear();
      return false;
    }
    // The piece holding buffer position Q (zero-based), and Q's offset inside it.
    auto Locate = [&](size_t Q, size_t& PieceIdx, int32_t& InPiece, size_t& PieceStart) {
      PieceStart = 0;
      for (PieceIdx = 0; PieceIdx + 1 < Buf.Pieces.size(); ++PieceIdx) {
        const size_t L = static_cast<size_t>(Buf.Pieces[PieceIdx].Length);
        if (Q < PieceStart + L) break;
        PieceStart += L;
      }
      InPiece = static_cast<int32_t>(Q - PieceStart);
    };
    // The item position before (AfterChar false) or after the buffer character Q.
    auto ItemPos = [&](size_t Q, bool AfterChar, int32_t& ItemNo, int32_t& ItemOffs) {
      size_t Idx, PieceStart;
      int32_t InPiece;
      Locate(Q, Idx, InPiece, PieceStart);
      const auto& Piece = Buf.Pieces[Idx];
      ItemNo = Piece.ItemNo;
      const int32_t Chars = InPiece + (AfterChar ? 1 : 0);
      if (D.GetItem(ItemNo)->StyleNo == qlsTab) {
        ItemOffs = Chars;  // a tab has the offsets 0 and 1
        return;
      }
      const Str PieceText = Buf.Text.substr(PieceStart, static_cast<size_t>(Piece.Length));
      ItemOffs = Piece.StartOffs + S.ItemChars(ItemNo, PieceText.substr(0, Chars));
    };
    int32_t SI, SO, EI, EO;
    ItemPos(P, false, SI, SO);
    ItemPos(P + S.FS.size() - 1, true, EI, EO);
    D.SrchSelectIt(SI, SO, EI, EO, !Down);
    return true;
  };

  const bool StartIsText = D.GetItem(Strt)->StyleNo >= 0 && !D.IsItemHidden(Strt);
  int32_t i = Strt;
  TCustomQLItemInfo* ChosenItem = FromStart ? nullptr : D.GetChosenItem();
  if (ChosenItem && D.GetItem(Strt) == ChosenItem) {
    i = Down ? Strt + 1 : Strt - 1;
  } else if (StartIsText) {
    // 2. Only the part of the start item beyond the start offset.
    const int32_t ItemLen = S.ItemLength(Strt);
    int32_t PartStart, PartCount;
    if (Down) {
      PartStart = std::max(Offs, 1);
      PartCount = ItemLen - PartStart + 1;
    } else {
      PartStart = 1;
      PartCount = std::min(Offs - 1, ItemLen);
    }
    const Str Part = PartCount > 0 ? S.ItemPart(Strt, PartStart, PartCount) : Str();
    if (MultiItem) {
      Buf.Add(Part, Strt, PartStart, Down);
      if (!Down && D.IsVisibleFromNewLine(Strt) && TestBuffer()) return true;
    } else {
      const size_t P = S.Find(Part);
      if (P != Str::npos) return SelectInItem(Strt, Part, P, PartStart);
    }
    i = Down ? Strt + 1 : Strt - 1;
  } else if (D.GetItem(Strt)->StyleNo < 0) {
    // An object (a tab, a table) is searched when the start lies before it (forwards) or
    // after it (backwards); hidden items are skipped by the loop.
    if ((Down && Offs >= 1) || (!Down && Offs <= 0)) i = Down ? Strt + 1 : Strt - 1;
  } else {
    i = Down ? Strt + 1 : Strt - 1;
  }

  for (; Down ? i < N : i >= 0; Down ? ++i : --i) {
    if (D.IsItemHidden(i)) continue;
    TCustomQLItemInfo* Item = D.GetItem(i);
    if (MultiItem && Down && D.IsVisibleFromNewLine(i) && TestBuffer()) return true;
    if (Item->StyleNo == qlsTab) {
      if (MultiItem) {
        Buf.Add(Str(1, static_cast<typename Str::value_type>('\t')), i, 0, Down);
      } else if (S.FS.size() == 1 && S.FS[0] == '\t') {
        D.SrchSelectIt(i, 0, i, 1, !Down);
        return true;
      }
    } else if (Item->StyleNo < 0) {
      if (TestBuffer()) return true;
      Buf.Clear();
      if (SearchSubDocs(D, i, nullptr, S, Raw, Unicode, MultiItem, SmartStart)) return true;
    } else {
      const Str T = S.WholeItem(i);
      if (MultiItem) {
        Buf.Add(T, i, 1, Down);
      } else {
        const size_t P = S.Find(T);
        if (P != Str::npos) return SelectInItem(i, T, P, 1);
      }
    }
    if (MultiItem && !Down && (D.IsVisibleFromNewLine(i) || i == 0) && TestBuffer()) return true;
  }
  return Down && TestBuffer();
}

}  // namespace

bool TCustomQLFormattedData::SearchTextR(const std::string& S, bool Down, bool MatchCase,
                                         bool WholeWord, bool FromStart, bool Unicode,
                                         bool MultiItem, bool SmartStart) {
  if (S.empty() || ItemCount() == 0) return false;
  if (Unicode) {
    if (S.size() % 2 != 0) return false;
    TSearch<std::u16string> Srch(*this, RawToWide(S), Down, MatchCase, WholeWord);
    return SearchIn(*this, Srch, S, FromStart, Unicode, MultiItem, SmartStart);
  }
  TSearch<std::string> Srch(*this, S, Down, MatchCase, WholeWord);
  return SearchIn(*this, Srch, S, FromStart, Unicode, MultiItem, SmartStart);
}

}  // namespace vellumo::rtf
