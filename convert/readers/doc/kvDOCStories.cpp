#include "convert/readers/doc/kvDOCStories.h"

#include <algorithm>
#include <limits>

namespace vellumo::kvconv {

namespace {

constexpr int64_t kPage = 512;

std::string Hex(int64_t V) { return std::to_string(V); }

}  // namespace

const std::vector<std::string>& TkvDOCStories::StoryNames() {
  static const std::vector<std::string> Names = {
      "MainDocument", "FootNote", "Header", "Annotations", "EndNote", "TextBox", "HeaderTextBox"};
  return Names;
}

TkvDOCStories::TkvDOCStories(const TkvOLESSRoot& Package) : FPackage(Package) {
  ReadPieceTable();
  ReadParagraphRuns();
  ReadCharacterRuns();
  ReadStories();
}

void TkvDOCStories::ReadPieceTable() {
  const TkvFIBBase& F = *FPackage.FIB;
  TkvBinaryReader R(FPackage.TableStream, F.TableStreamName());
  if (uint64_t(F.FcClx) + F.LcbClx > uint64_t(R.GetLength()) || F.LcbClx == 0)
    R.Fail("the piece table (" + std::to_string(F.LcbClx) + " bytes at " + std::to_string(F.FcClx) +
               ") does not lie in the stream",
           F.FcClx);
  R.Seek(0, F.FcClx);
  const int64_t End = int64_t(F.FcClx) + F.LcbClx;
  // Property-modifier lists of a fast-saved file come first; the piece table follows. Each
  // list is copied into PieceSprms; the pieces name them by number.
  std::vector<std::pair<int64_t, int64_t>> Lists;  // start and length in PieceSprms
  while (R.GetOffset() < End) {
    const int64_t At = R.GetOffset();
    const uint32_t Type = uint32_t(R.GetDecimalValue(1));
    if (Type == 1) {
      if (End - R.GetOffset() < 2) R.Fail("a modifier entry of the piece table is cut short", At);
      const int64_t Cb = int64_t(int16_t(R.GetDecimalValue(2)));
      if (Cb < 0 || Cb > End - R.GetOffset())
        R.Fail("a modifier entry of the piece table runs past its end", At);
      Lists.emplace_back(int64_t(PieceSprms.size()), Cb);
      PieceSprms += R.CopyBytes(Cb);
      continue;
    }
    if (Type != 2) R.Fail("entry type " + std::to_string(Type) + " in the piece table", At);
    if (End - R.GetOffset() < 4) R.Fail("the piece table's length is cut short", At);
    const int64_t Lcb = int64_t(R.GetDecimalValue(4));
    if (Lcb > End - R.GetOffset() || Lcb < 16 || (Lcb - 4) % 12 != 0)
      R.Fail("the piece table's length " + std::to_string(Lcb) + " does not fit its entry", At);
    const int64_t N = (Lcb - 4) / 12;
    std::vector<int64_t> CPs(size_t(N + 1));
    for (int64_t I = 0; I <= N; ++I) {
      CPs[size_t(I)] = int64_t(R.GetDecimalValue(4));
      if (I > 0 && CPs[size_t(I)] < CPs[size_t(I - 1)])
        R.Fail("character positions of the piece table descend at piece " + std::to_string(I),
               R.GetOffset() - 4);
    }
    const int64_t Stream = int64_t(FPackage.WordDocumentStream.size());
    std::vector<uint16_t> Prms(static_cast<size_t>(N));
    for (int64_t I = 0; I < N; ++I) {
      R.Seek(1, 2);
      const uint32_t Fc = uint32_t(R.GetDecimalValue(4));
      Prms[size_t(I)] = uint16_t(R.GetDecimalValue(2));
      TkvDocPiece P;
      P.CPStart = CPs[size_t(I)];
      P.CPEnd = CPs[size_t(I + 1)];
      P.IsCompressed = (Fc & 0x40000000) != 0;
      P.FC = P.IsCompressed ? int64_t(Fc & 0x3FFFFFFF) / 2 : int64_t(Fc);
      const int64_t Bytes = (P.CPEnd - P.CPStart) * P.BytesPerChar();
      if (P.FC > Stream || Bytes > Stream - P.FC)
        R.Fail("piece " + std::to_string(I) + " (" + std::to_string(Bytes) + " bytes at " +
                   Hex(P.FC) + ") lies outside \"WordDocument\" (" + std::to_string(Stream) +
                   " bytes)",
               R.GetOffset() - 8);
      Pieces.push_back(P);
    }
    // Every character takes at least a byte of "WordDocument": positions beyond its size
    // would make the text a gap of blanks larger than the file (gigabytes for a few bytes).
    if (CPs.back() > Stream)
      R.Fail("the piece table's character positions reach " + std::to_string(CPs.back()) +
                 ", more characters than \"WordDocument\" (" + std::to_string(Stream) +
                 " bytes) holds",
             At);
    ReadPieceModifiers(Prms, Lists);
    break;
  }
  if (Pieces.empty()) R.Fail("the file has no piece table", F.FcClx);
  // The text, CP-aligned: piece CPs ascend, so each piece continues the last.
  const std::string_view W = FPackage.WordDocumentStream;
  Text.reserve(size_t(Pieces.back().CPEnd));
  for (const TkvDocPiece& P : Pieces) {
    Text.resize(size_t(P.CPStart), u' ');  // a gap between pieces reads as blanks
    const int64_t Len = P.CPEnd - P.CPStart;
    if (P.IsCompressed) {
      Text += Cp1252ToText(W.substr(size_t(P.FC), size_t(Len)));
    } else {
      for (int64_t I = 0; I < Len; ++I) {
        const size_t At = size_t(P.FC + 2 * I);
        Text += char16_t(uint8_t(W[At]) | uint8_t(W[At + 1]) << 8);
      }
    }
  }
}

namespace {

// The modifier a one-modifier piece entry names by its index (bits 1-7), for the modifiers
// whose operand fits the entry's byte that this reader applies; other indexes name nothing
// it shows.
uint16_t SprmOfPieceIndex(uint32_t Isprm) {
  switch (Isprm) {
    case 0x05: return 0x2403;  // paragraph alignment
    case 0x07: return 0x2405;  // keep together
    case 0x08: return 0x2406;  // keep with next
    case 0x09: return 0x2407;  // page break before
    case 0x18: return 0x2416;  // in a table
    case 0x19: return 0x2417;  // ends a table row
    case 0x41:
      return 0x0800;           // tracked deletion
    case 0x43: return 0x0802;  // field hidden
    case 0x55: return 0x0835;  // bold
    case 0x56: return 0x0836;  // italic
    case 0x57: return 0x0837;  // strike-through
    case 0x58: return 0x0838;  // outline
    case 0x59: return 0x0839;  // shadow
    case 0x5A: return 0x083A;  // small capitals
    case 0x5B: return 0x083B;  // capitals
    case 0x5C: return 0x083C;  // hidden
    case 0x5E: return 0x2A3E;  // underline
    case 0x62: return 0x2A42;  // colour index
    case 0x63: return 0x4A43;  // size in half-points (a two-byte operand in lists)
    case 0x68: return 0x2A48;  // superscript or subscript
    case 0x75: return 0x0855;  // special characters
    default: return 0;
  }
}

}  // namespace

void TkvDOCStories::ReadPieceModifiers(const std::vector<uint16_t>& Prms,
                                       const std::vector<std::pair<int64_t, int64_t>>& Lists) {
  // A piece entry's modifier word: bit 0 set, the rest is the number of a modifier list of
  // the piece table; clear, bits 1-7 name one modifier and bits 8-15 are its operand. The
  // lists are decoded once each; one-modifier entries are written out after the lists.
  std::vector<TkvPRLList> Decoded(Lists.size());
  std::map<uint16_t, TkvPRLList> Single;
  std::vector<uint16_t> Needed;
  for (uint16_t Prm : Prms)
    if (!(Prm & 1) && SprmOfPieceIndex((Prm >> 1) & 0x7F) && !Single.count(Prm)) {
      Single[Prm] = nullptr;
      Needed.push_back(Prm);
    }
  // Each is written as the modifier with its operand at the width the modifier takes (the
  // entry's byte widened with zeros where the modifier's operand has two bytes).
  std::map<uint16_t, std::pair<int64_t, int64_t>> SingleAt;  // start and length
  for (uint16_t Prm : Needed) {
    const uint16_t Sprm = SprmOfPieceIndex((Prm >> 1) & 0x7F);
    const int64_t At = int64_t(PieceSprms.size());
    PieceSprms += char(Sprm & 0xFF);
    PieceSprms += char(Sprm >> 8);
    PieceSprms += char(Prm >> 8);
    const uint16_t Spra = Sprm >> 13;
    if (Spra == 2 || Spra == 4 || Spra == 5) PieceSprms += '\0';
    SingleAt[Prm] = {At, int64_t(PieceSprms.size()) - At};
  }
  // The buffer is complete: readers over it may be made now.
  for (size_t I = 0; I < Lists.size(); ++I) {
    TkvBinaryReader L(PieceSprms, "piece modifiers");
    L.Seek(0, Lists[I].first);
    Decoded[I] = std::make_shared<const std::vector<TkvPRL>>(GetPRLs(L, Lists[I].second));
  }
  for (auto& [Prm, List] : Single) {
    TkvBinaryReader L(PieceSprms, "piece modifiers");
    L.Seek(0, SingleAt[Prm].first);
    List = std::make_shared<const std::vector<TkvPRL>>(GetPRLs(L, SingleAt[Prm].second));
  }
  // Each list parted by group: a piece's paragraph modifiers go to the paragraph whose mark
  // it holds, its character modifiers to its characters.
  auto Part = [](const TkvPRLList& L, int32_t Sgc) -> TkvPRLList {
    if (!L) return nullptr;
    std::vector<TkvPRL> Of;
    for (const TkvPRL& P : *L)
      if (P.Sgc == Sgc || (Sgc == 1 && P.Sgc == 5)) Of.push_back(P);
    return Of.empty() ? nullptr : std::make_shared<const std::vector<TkvPRL>>(std::move(Of));
  };
  std::map<const std::vector<TkvPRL>*, std::pair<TkvPRLList, TkvPRLList>> Parted;
  for (size_t I = 0; I < Pieces.size() && I < Prms.size(); ++I) {
    const uint16_t Prm = Prms[I];
    TkvPRLList L;
    if (Prm & 1) {
      if (const size_t Index = Prm >> 1; Index < Decoded.size()) L = Decoded[Index];
    } else if (auto It = Single.find(Prm); It != Single.end()) {
      L = It->second;
    }
    if (!L || L->empty()) continue;
    auto [It, New] = Parted.try_emplace(L.get());
    if (New) It->second = {Part(L, 1), Part(L, 2)};
    Pieces[I].ParaPRL = It->second.first;
    Pieces[I].CharPRL = It->second.second;
  }
}

void TkvDOCStories::ReadBinTable(bool Paragraphs, uint32_t Fc, uint32_t Lcb,
                                 std::vector<TkvDocFkpRun>& Out) {
  const TkvFIBBase& F = *FPackage.FIB;
  const std::string Kind = Paragraphs ? "paragraph" : "character";
  TkvBinaryReader T(FPackage.TableStream, F.TableStreamName());
  if (Lcb == 0) return;
  if (uint64_t(Fc) + Lcb > uint64_t(T.GetLength()) || Lcb < 12 || (Lcb - 4) % 8 != 0) {
    Warnings.push_back("the " + Kind + " bin table (" + std::to_string(Lcb) + " bytes at " +
                       std::to_string(Fc) + ") does not fit the table stream");
    return;
  }
  const int64_t N = (int64_t(Lcb) - 4) / 8;
  // The table's positions give each page the range it formats: a page may still hold runs
  // beyond it (text another page formats now, as a fast save leaves them), which are cut
  // off at the ranges between pages. Positions that do not ascend give no ranges; the
  // table's first and last positions are not trusted (writers differ there).
  T.Seek(0, Fc);
  std::vector<int64_t> Bounds(size_t(N + 1));
  bool Ranges = true;
  for (int64_t I = 0; I <= N; ++I) {
    Bounds[size_t(I)] = int64_t(T.GetDecimalValue(4));
    if (I > 0 && Bounds[size_t(I)] <= Bounds[size_t(I - 1)]) Ranges = false;
  }
  TkvBinaryReader W(FPackage.WordDocumentStream, "WordDocument");
  auto& Cache = Paragraphs ? FPapxCache : FChpxCache;
  // The pages first, with their run positions: whether any lies in its range decides
  // what the ranges mean.
  struct TPage {
    int64_t Bin = 0, Page = 0, Crun = 0;
    std::vector<int64_t> FCs;
  };
  std::vector<TPage> Pages;
  const int64_t EntrySize = Paragraphs ? 13 : 1;
  for (int64_t I = 0; I < N; ++I) {
    const int64_t Pn = int64_t(T.GetDecimalValue(4) & 0x3FFFFF);
    const int64_t Page = Pn * kPage;
    if (Page + kPage > W.GetLength()) {
      Warnings.push_back("the " + Kind + " page " + std::to_string(Pn) +
                         " lies outside \"WordDocument\"");
      continue;
    }
    const int64_t Crun = uint8_t(W.GetBuffer()[size_t(Page + 511)]);
    if (4 * (Crun + 1) + EntrySize * Crun > 511) {
      Warnings.push_back("the " + Kind + " page " + std::to_string(Pn) + " claims " +
                         std::to_string(Crun) + " runs");
      continue;
    }
    W.Seek(0, Page);
    std::vector<int64_t> FCs(size_t(Crun + 1));
    for (auto& V : FCs) V = int64_t(W.GetDecimalValue(4));
    Pages.push_back({I, Page, Crun, std::move(FCs)});
  }
  // A writer may give the pages positions of its own, apart from the ranges its bin table
  // names: no page then lies in its range, and the pages' runs are read as they stand.
  bool Detached = Ranges && !Pages.empty();
  for (const TPage& G : Pages)
    if (G.Crun > 0 && std::max(G.FCs.front(), Bounds[size_t(G.Bin)]) <
                          std::min(G.FCs.back(), Bounds[size_t(G.Bin + 1)]))
      Detached = false;
  if (Detached) Ranges = false;
  for (const TPage& G : Pages) {
    const int64_t I = G.Bin, Page = G.Page, Crun = G.Crun;
    const std::vector<int64_t>& FCs = G.FCs;
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    const int64_t Lo = Ranges && I > 0 ? Bounds[size_t(I)] : -kNone;
    const int64_t Hi = Ranges && I + 1 < N ? Bounds[size_t(I + 1)] : kNone;
    for (int64_t J = 0; J < Crun; ++J) {
      TkvDocFkpRun Run;
      Run.FCStart = std::max(FCs[size_t(J)], Lo);
      Run.FCEnd = std::min(FCs[size_t(J + 1)], Hi);
      if (Run.FCEnd <= Run.FCStart) continue;
      const int64_t Off = uint8_t(W.GetBuffer()[size_t(Page + 4 * (Crun + 1) + EntrySize * J)]);
      if (Off == 0) {  // no modifiers: default formatting
        Out.push_back(Run);
        continue;
      }
      const int64_t At = Page + 2 * Off;
      const auto Hit = Cache.find(At);
      if (Hit != Cache.end()) {
        Run.PRL = Hit->second;
        if (Paragraphs && At + 2 < Page + 511) {
          const int64_t Cb = uint8_t(W.GetBuffer()[size_t(At)]);
          const int64_t Data = Cb == 0 ? At + 2 : At + 1;
          Run.ISTD = int32_t(uint8_t(W.GetBuffer()[size_t(Data)]) |
                             uint8_t(W.GetBuffer()[size_t(Data + 1)]) << 8);
        }
        Out.push_back(Run);
        continue;
      }
      int64_t Data, Len;
      if (At >= Page + 511) {
        Warnings.push_back("a " + Kind + " entry at " + std::to_string(At) +
                           " lies outside its page");
        continue;
      }
      const int64_t Cb = uint8_t(W.GetBuffer()[size_t(At)]);
      if (Paragraphs) {
        if (Cb == 0) {
          Len = 2 * int64_t(uint8_t(W.GetBuffer()[size_t(At + 1)]));
          Data = At + 2;
        } else {
          Len = 2 * Cb - 1;
          Data = At + 1;
        }
      } else {
        Len = Cb;
        Data = At + 1;
      }
      if (Data + Len > Page + 511 || (Paragraphs && Len < 2)) {
        Warnings.push_back("a " + Kind + " entry at " + std::to_string(At) + " runs past its page");
        continue;
      }
      W.Seek(0, Data);
      if (Paragraphs) {
        Run.ISTD = int32_t(W.GetDecimalValue(2));
        Len -= 2;
      }
      auto List = std::make_shared<const std::vector<TkvPRL>>(GetPRLs(W, Len));
      Cache[At] = List;
      Run.PRL = List;
      Out.push_back(Run);
    }
  }
  std::stable_sort(Out.begin(), Out.end(), [](const TkvDocFkpRun& A, const TkvDocFkpRun& B) {
    return A.FCStart < B.FCStart;
  });
  if (Detached) PlaceDetachedRuns(Out);
}

int64_t TkvDOCStories::RunsEndingAtMarks(const std::vector<TkvDocFkpRun>& Runs) const {
  // Pieces by stream position, for the character position of a stream position.
  std::vector<const TkvDocPiece*> ByFC;
  for (const TkvDocPiece& P : Pieces) ByFC.push_back(&P);
  std::sort(ByFC.begin(), ByFC.end(),
            [](const TkvDocPiece* A, const TkvDocPiece* B) { return A->FC < B->FC; });
  int64_t Count = 0;
  for (const TkvDocFkpRun& R : Runs) {
    auto It = std::upper_bound(ByFC.begin(), ByFC.end(), R.FCEnd - 1,
                               [](int64_t V, const TkvDocPiece* P) { return V < P->FC; });
    if (It == ByFC.begin()) continue;
    const TkvDocPiece& P = **std::prev(It);
    const int64_t W = P.BytesPerChar();
    if (R.FCEnd > P.FC + (P.CPEnd - P.CPStart) * W || (R.FCEnd - P.FC) % W != 0) continue;
    const int64_t CP = P.CPStart + (R.FCEnd - P.FC) / W - 1;
    if (CP < 0 || CP >= int64_t(Text.size())) continue;
    const char16_t C = Text[size_t(CP)];
    if (C == 13 || C == 7 || C == 12) ++Count;
  }
  return Count;
}

void TkvDOCStories::PlaceDetachedRuns(std::vector<TkvDocFkpRun>& Runs) const {
  if (Runs.empty() || Pieces.empty()) return;
  // Pages whose positions lie apart from the ranges their bin table names count the text
  // in a stream of their own: the pieces follow each other there in the order of their
  // characters, the first starting at the pages' first position and the last ending at
  // their last. The runs are carried over to the pieces' own positions where that puts
  // more of their ends after a paragraph mark than the positions as they stand do.
  const int64_t First = Runs.front().FCStart;
  int64_t Last = First;
  for (const TkvDocFkpRun& R : Runs) Last = std::max(Last, R.FCEnd);
  const size_t N = Pieces.size();
  std::vector<int64_t> Base(N);
  int64_t At = First;
  for (size_t K = 0; K < N; ++K) {
    Base[K] = At;
    At += (Pieces[K].CPEnd - Pieces[K].CPStart) * Pieces[K].BytesPerChar();
  }
  if (At > Last) return;  // the pages format less than the text: no such stream
  if (N > 1)
    Base[N - 1] =
        Last - (Pieces[N - 1].CPEnd - Pieces[N - 1].CPStart) * Pieces[N - 1].BytesPerChar();
  std::vector<TkvDocFkpRun> Placed;
  Placed.reserve(Runs.size() + N);
  // Runs and piece spans both ascend: one walk over the two. Runs of different pages may
  // overlap (stale runs); a file whose runs would each cross many pieces again is left as
  // it stands, so that the walk stays linear.
  size_t K = 0, Budget = 4 * (Runs.size() + N);
  for (const TkvDocFkpRun& R : Runs) {
    while (K < N &&
           Base[K] + (Pieces[K].CPEnd - Pieces[K].CPStart) * Pieces[K].BytesPerChar() <= R.FCStart)
      ++K;
    for (size_t J = K; J < N && Base[J] < R.FCEnd; ++J) {
      if (Budget-- == 0) return;
      const int64_t Len = (Pieces[J].CPEnd - Pieces[J].CPStart) * Pieces[J].BytesPerChar();
      const int64_t A = std::max(R.FCStart, Base[J]), B = std::min(R.FCEnd, Base[J] + Len);
      if (A >= B) continue;
      TkvDocFkpRun P = R;
      P.FCStart = Pieces[J].FC + (A - Base[J]);
      P.FCEnd = Pieces[J].FC + (B - Base[J]);
      Placed.push_back(P);
    }
  }
  if (RunsEndingAtMarks(Placed) <= RunsEndingAtMarks(Runs)) return;
  std::stable_sort(Placed.begin(), Placed.end(), [](const TkvDocFkpRun& A, const TkvDocFkpRun& B) {
    return A.FCStart < B.FCStart;
  });
  Runs = std::move(Placed);
}

void TkvDOCStories::ReadParagraphRuns() {
  ReadBinTable(true, FPackage.FIB->FcPlcfBtePapx, FPackage.FIB->LcbPlcfBtePapx, ParagraphFkpRuns);
}

void TkvDOCStories::ReadCharacterRuns() {
  ReadBinTable(false, FPackage.FIB->FcPlcfBteChpx, FPackage.FIB->LcbPlcfBteChpx, CharacterFkpRuns);
}

const TkvDocFkpRun* TkvDOCStories::RunAt(const std::vector<TkvDocFkpRun>& Runs, int64_t FC) const {
  auto It = std::upper_bound(Runs.begin(), Runs.end(), FC,
                             [](int64_t V, const TkvDocFkpRun& R) { return V < R.FCStart; });
  if (It == Runs.begin()) return nullptr;
  --It;
  return FC < It->FCEnd ? &*It : nullptr;
}

const TkvDocPiece* TkvDOCStories::PieceAt(int64_t CP) const {
  auto It = std::upper_bound(Pieces.begin(), Pieces.end(), CP,
                             [](int64_t V, const TkvDocPiece& P) { return V < P.CPStart; });
  if (It == Pieces.begin()) return nullptr;
  --It;
  return CP < It->CPEnd ? &*It : nullptr;
}

int64_t TkvDOCStories::FCOfCP(int64_t CP) const {
  const TkvDocPiece* P = PieceAt(CP);
  return P ? P->FC + (CP - P->CPStart) * P->BytesPerChar() : -1;
}

std::u16string TkvDOCStories::TextAt(int64_t From, int64_t To) const {
  From = std::clamp<int64_t>(From, 0, int64_t(Text.size()));
  To = std::clamp<int64_t>(To, From, int64_t(Text.size()));
  return Text.substr(size_t(From), size_t(To - From));
}

void TkvDOCStories::ReadStories() {
  const TkvFIBBase& F = *FPackage.FIB;
  const uint32_t Counts[] = {F.CcpText, F.CcpFtn,  F.CcpHdd,    F.CcpAtn,
                             F.CcpEdn,  F.CcpTxbx, F.CcpHdrTxbx};
  const int64_t Size = int64_t(Text.size());
  int64_t Start = 0;
  for (size_t S = 0; S < StoryNames().size(); ++S) {
    const std::string& Name = StoryNames()[S];
    // A story is clipped to the text the pieces hold.
    const int64_t From = std::min(Start, Size), To = std::min(Start + int64_t(Counts[S]), Size);
    Start += Counts[S];
    StoryStart[Name] = From;
    DocumentContent[Name] = Text.substr(size_t(From), size_t(To - From));
    // Paragraphs end at paragraph and cell marks, and at a page or section break that ends
    // a formatted paragraph run.
    auto& Paras = ParagraphInDocSections[Name];
    int64_t ParaStart = From;
    for (int64_t CP = From; CP < To; ++CP) {
      const char16_t C = Text[size_t(CP)];
      bool Ends = C == 13 || C == 7;
      const int64_t Fc = (Ends || C == 12) ? FCOfCP(CP) : -1;
      const TkvDocFkpRun* Run = Fc >= 0 ? RunAt(ParagraphFkpRuns, Fc) : nullptr;
      // The break ends the run when the run ends right after its character: one byte on
      // in a piece of one-byte characters, two in the others.
      if (C == 12 && Run) {
        const TkvDocPiece* Piece = PieceAt(CP);
        if (Run->FCEnd <= Fc + (Piece ? Piece->BytesPerChar() : 2)) Ends = true;
      }
      // A break followed by nothing but the body's last paragraph mark leaves that mark on
      // a page of its own: the break ends its paragraph, and the mark is an empty one after
      // it. Elsewhere the next paragraph starts the new page, and the mark stays with its
      // break.
      // The paragraph split off for the break is none of the file's: it takes the plain
      // style and no modifiers, so that the mark's paragraph alone carries its number,
      // borders and spacing.
      bool BreakOnly = false;
      if (C == 12 && !Ends && S == 0 && CP + 2 == To && Text[size_t(CP + 1)] == 13)
        Ends = BreakOnly = true;
      if (!Ends && CP + 1 < To) continue;
      if (!Ends) {  // the story's last paragraph has no mark: keep it
        const int64_t LastFc = FCOfCP(CP);
        Run = LastFc >= 0 ? RunAt(ParagraphFkpRuns, LastFc) : nullptr;
      }
      TkvDocParagraph P;
      P.CP = ParaStart - From;
      P.End = CP + 1 - From;
      P.BreakOnly = BreakOnly;
      if (BreakOnly) {
        Paras.push_back(P);
        ParaStart = CP + 1;
        continue;
      }
      if (Run) {
        P.ISTD = Run->ISTD;
        P.PRL = Run->PRL;
      }
      if (const TkvDocPiece* Piece = PieceAt(CP)) {
        P.PiecePRL = Piece->ParaPRL;
        // A style given to the paragraph in the last edits (sprmPIstd) replaces the style
        // its formatted run names: the style's formatting is the paragraph's base.
        if (P.PiecePRL)
          for (const TkvPRL& M : *P.PiecePRL)
            if (M.Sprm == 0x4600 && M.OperandSize >= 2 && M.Offset + 2 <= int64_t(PieceSprms.size()))
              P.ISTD = int32_t(uint8_t(PieceSprms[size_t(M.Offset)]) |
                               uint8_t(PieceSprms[size_t(M.Offset + 1)]) << 8);
      }
      Paras.push_back(P);
      ParaStart = CP + 1;
    }
    // Character runs: each piece's part of the story, cut where the formatted runs change.
    auto& Chars = CharacterInDocSections[Name];
    const TkvPRLList* PiecePRL = nullptr;
    auto Emit = [&](int64_t CP, const TkvPRLList& L) {
      const int64_t Rel = CP - From;
      if (!Chars.empty() && Chars.back().CP == Rel) {
        Chars.back().PRL = L;
        Chars.back().PiecePRL = *PiecePRL;
        return;
      }
      if (!Chars.empty() && Chars.back().PRL == L && Chars.back().PiecePRL == *PiecePRL) return;
      Chars.push_back({Rel, L, *PiecePRL});
    };
    for (const TkvDocPiece& P : Pieces) {
      PiecePRL = &P.CharPRL;
      const int64_t A = std::max(P.CPStart, From), B = std::min(P.CPEnd, To);
      if (A >= B) continue;
      const int64_t W = P.BytesPerChar();
      const int64_t FcA = P.FC + (A - P.CPStart) * W, FcB = P.FC + (B - P.CPStart) * W;
      auto It = std::upper_bound(CharacterFkpRuns.begin(), CharacterFkpRuns.end(), FcA,
                                 [](int64_t V, const TkvDocFkpRun& R) { return V < R.FCEnd; });
      int64_t Cursor = FcA;
      while (Cursor < FcB) {
        const int64_t CP = P.CPStart + (Cursor - P.FC) / W;
        if (It != CharacterFkpRuns.end() && It->FCStart <= Cursor && Cursor < It->FCEnd) {
          Emit(CP, It->PRL);
          Cursor = std::min(It->FCEnd, FcB);
          ++It;
        } else if (It != CharacterFkpRuns.end() && It->FCEnd <= Cursor) {
          ++It;
        } else {
          Emit(CP, nullptr);
          Cursor = It == CharacterFkpRuns.end() ? FcB : std::min(It->FCStart, FcB);
        }
      }
    }
  }
}

std::u16string VisibleStoryText(const std::u16string& Story) {
  // Fields nest; each level is in its code (false) or its result (true). Deeper than the
  // cap, marks are ignored rather than followed.
  constexpr size_t kMaxDepth = 64;
  std::vector<bool> Fields;
  size_t Ignored = 0, InCode = 0;
  std::u16string R;
  R.reserve(Story.size());
  for (char16_t C : Story) {
    if (C == 0x13) {
      if (Fields.size() < kMaxDepth) {
        Fields.push_back(false);
        ++InCode;
      } else {
        ++Ignored;
      }
      continue;
    }
    if (C == 0x14) {
      if (!Ignored && !Fields.empty() && !Fields.back()) {
        Fields.back() = true;
        --InCode;
      }
      continue;
    }
    if (C == 0x15) {
      if (Ignored) {
        --Ignored;
      } else if (!Fields.empty()) {
        if (!Fields.back()) --InCode;
        Fields.pop_back();
      }
      continue;
    }
    if (InCode) continue;
    if (C == 13 || C == 7 || C == 11 || C == 12)
      R += u'\n';
    else if (C == 9 || C >= 0x20)
      R += C;
    else if (C == 0x1E)
      R += u'-';
    else if (C != 0x1F && C != 1 && C != 8 && C != 2 && C != 5)
      R += u' ';
  }
  return R;
}

}  // namespace vellumo::kvconv
