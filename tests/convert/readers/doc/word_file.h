// A Word 97 file built in a test, record by record: one-byte text in one piece, character
// and paragraph runs, a style sheet, one section or more, the header story's positions and a
// piece table's modifiers; and LibreOffice's PDF of such a file, for the tests that judge
// our Word to PDF beside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "convert/readers/doc_compound_writer.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv::wordfile {

using namespace std::string_literals;
using testcf::Put16;
using testcf::Put32;

inline std::string U16(uint32_t V) { return {char(V & 0xFF), char((V >> 8) & 0xFF)}; }

// A Word 97 file of one-byte text in one piece at 1024 of "WordDocument": the main story,
// then the header story. Each part is left out when empty. The text may be stored in two
// pieces instead, each of one or two bytes a character, with bytes that are no text
// between them (as Word leaves them when it saves without a fast save).
struct TWordFile {
  std::string Main, Header;
  std::vector<uint32_t> HeaderPositions;  // PlcfHdd, within the header story
  // Character runs in order: the run's end (a character position) and its modifiers.
  std::vector<std::pair<uint32_t, std::string>> Runs;
  // Paragraph runs in order: the run's end, its style index and its own modifiers.
  struct TPara {
    uint32_t End;
    uint16_t Style;
    std::string Sprms;
  };
  std::vector<TPara> Paragraphs;
  std::string Styles;        // the style sheet
  bool Section = false;      // a section table of one section ...
  std::string SectionSprms;  // ... with these modifiers
  // Or (when not empty, in place of the one section) sections that end at the character
  // positions given, the last at the main story's end, each with its modifiers.
  std::vector<std::pair<uint32_t, std::string>> Sections;
  std::string PieceSprms;  // a modifier list of the piece table
  // Drawings of the main story: the text-box story's text (after the header story), the
  // shape anchors, the text boxes' ranges in their story, and the drawing data (OfficeArt
  // records: the drawing group's container, then each drawing's label and container).
  std::string TextBoxes;
  struct TAnchor {
    uint32_t Cp;                       // the anchor character's position
    uint32_t Spid;                     // the shape
    int32_t Left, Top, Right, Bottom;  // twips, from the reference Bx and By name
    uint32_t Bx = 2, By = 2, Wr = 3, Wrk = 0;
  };
  std::vector<TAnchor> Anchors;
  std::vector<TAnchor> HeaderAnchors;  // the header story's, Cp within that story
  struct TBoxRange {
    uint32_t From, To;  // the box's text: From up to To (its last mark at To - 1)
    uint32_t Spid;
  };
  std::vector<TBoxRange> BoxRanges;
  std::string Drawing;
  std::string Data;  // the "Data" stream (inline pictures), left out when empty
  // Pictures of the drawing's store kept in "WordDocument": where their entry's foDelay
  // lies in Drawing, and the picture record.
  std::vector<std::pair<size_t, std::string>> Delayed;
  uint16_t Prm = 0;  // the piece's modifier word (of each piece)
  // The pieces: with Split above 0, a second piece holds the text from that character
  // on, Gap bytes after the first piece's last byte; each piece of two bytes a character
  // when its Wide flag is set.
  uint32_t Split = 0, Gap = 0;
  // Or pages of character runs given one by one (in place of Runs), each with the range
  // of character positions the bin table gives it: a page may hold runs beyond that range
  // (runs another page now formats, as a fast save leaves them).
  struct TChpxPage {
    uint32_t BinFrom, BinTo;  // the bin table's range for the page
    uint32_t First;           // where the page's first run starts
    std::vector<std::pair<uint32_t, std::string>> Runs;
  };
  std::vector<TChpxPage> ChpxPages;
  struct TPapxPage {  // the same for paragraph runs (in place of Paragraphs)
    uint32_t BinFrom, BinTo, First;
    std::vector<TPara> Runs;
  };
  std::vector<TPapxPage> PapxPages;
  bool Wide[2] = {false, false};
  // Added to the run positions of the pages given above, for each piece: a writer may
  // count the pages' positions in a stream of its own, apart from the pieces and from the
  // ranges the bin table names.
  uint32_t PageShift[2] = {0, 0};

  // The stream position of the first byte of each piece.
  uint32_t PieceStart(size_t K) const {
    if (K == 0) return 1024;
    const uint32_t End = 1024 + Split * (Wide[0] ? 2 : 1) + Gap;
    return Wide[1] ? (End + 1) / 2 * 2 : End;
  }
  // The position a given page names for character Cp.
  uint32_t PageFc(uint32_t Cp) const {
    return Fc(Cp) + PageShift[Split != 0 && Cp >= Split ? 1 : 0];
  }
  // The stream position of character Cp; the one at Split is the second piece's first
  // byte (a formatted run that ends there covers the bytes between the pieces).
  uint32_t Fc(uint32_t Cp) const {
    if (Split == 0 || Cp < Split) return 1024 + Cp * (Wide[0] ? 2 : 1);
    return PieceStart(1) + (Cp - Split) * (Wide[1] ? 2 : 1);
  }

  std::string File() const {
    const std::string Text = Main + Header + TextBoxes;
    const uint32_t N = uint32_t(Text.size());
    std::string W(1024, '\0');
    Put16(W, 0, 0xA5EC);
    Put16(W, 2, 0x00C1);
    Put16(W, 10, 0x0200);  // the table stream is "1Table"
    Put32(W, 24, 1024);
    Put32(W, 28, Fc(N));
    Put32(W, 76, uint32_t(Main.size()));
    Put32(W, 84, uint32_t(Header.size()));
    Put32(W, 100, uint32_t(TextBoxes.size()));
    // The pieces' bytes; the bytes between them are letters that no text shows.
    const uint32_t Cut = Split ? std::min(Split, N) : N;
    auto Store = [&W](const std::string& Part, bool AWide) {
      for (char C : Part) {
        W += C;
        if (AWide) W += '\0';
      }
    };
    Store(Text.substr(0, Cut), Wide[0]);
    if (Cut < N) {
      W.resize(PieceStart(1), 'Q');
      Store(Text.substr(Cut), Wide[1]);
    }
    std::string T;
    // The piece table, with its modifier list first.
    if (!PieceSprms.empty()) T += '\x01' + U16(uint32_t(PieceSprms.size())) + PieceSprms;
    const size_t Count = Cut < N ? 2 : 1;
    std::string Pcd = '\x02' + std::string(4 + 4 * (Count + 1) + 8 * Count, '\0');
    Put32(Pcd, 1, uint32_t(Pcd.size() - 5));
    Put32(Pcd, 5 + 4, Cut);
    if (Count == 2) Put32(Pcd, 5 + 8, N);
    for (size_t K = 0; K < Count; ++K) {
      const size_t At = 5 + 4 * (Count + 1) + 8 * K;
      Put32(Pcd, At + 2, Wide[K] ? PieceStart(K) : (PieceStart(K) * 2) | 0x40000000);
      Put16(Pcd, At + 6, Prm);
    }
    T += Pcd;
    Put32(W, 418, 0);
    Put32(W, 422, uint32_t(T.size()));
    auto NextPage = [&] {
      W.resize((W.size() + 511) / 512 * 512, '\0');
      return uint32_t(W.size() / 512);
    };
    // The character runs on one page for all the text, or the pages given. An FKP's
    // entries follow its run table (from byte 256 on at least); equal entries are stored
    // once, as Word stores them.
    std::vector<TChpxPage> Pages = ChpxPages;
    if (Pages.empty() && !Runs.empty()) Pages.push_back({0, N, 0, Runs});
    if (!Pages.empty()) {
      std::string Bins, Pns;
      for (const TChpxPage& G : Pages) {
        const size_t Count = G.Runs.size();
        const uint32_t Pn = NextPage();
        std::string P(512, '\0');
        size_t Free = std::max<size_t>(256, (5 * Count + 4 + 1) / 2 * 2);
        std::map<std::string, size_t> Stored;
        Bins += U16(Fc(G.BinFrom) & 0xFFFF) + U16(Fc(G.BinFrom) >> 16);
        uint32_t From = G.First;
        for (size_t K = 0; K < Count; ++K) {
          Put32(P, 4 * K, PageFc(From));
          From = G.Runs[K].first;
          const std::string& R = G.Runs[K].second;
          if (R.empty()) continue;
          auto [It, New] = Stored.try_emplace(R, Free);
          P[4 * (Count + 1) + K] = char(It->second / 2);
          if (!New) continue;
          P[Free] = char(R.size());
          P.replace(Free + 1, R.size(), R);
          Free = (Free + 1 + R.size() + 1) / 2 * 2;
        }
        Put32(P, 4 * Count, PageFc(From));
        P[511] = char(Count);
        W += P;
        Pns += U16(Pn & 0xFFFF) + U16(Pn >> 16);
      }
      Bins += U16(Fc(Pages.back().BinTo) & 0xFFFF) + U16(Fc(Pages.back().BinTo) >> 16);
      Put32(W, 250, uint32_t(T.size()));
      Put32(W, 254, uint32_t(Bins.size() + Pns.size()));
      T += Bins + Pns;
    }
    // The paragraph runs on one page, or the pages given; each run names its style.
    std::vector<TPapxPage> Paras = PapxPages;
    if (Paras.empty() && !Paragraphs.empty()) Paras.push_back({0, N, 0, Paragraphs});
    if (!Paras.empty()) {
      std::string Bins, Pns;
      for (const TPapxPage& G : Paras) {
        const uint32_t Pn = NextPage();
        std::string P(512, '\0');
        uint32_t From = G.First;
        const size_t Crun = G.Runs.size();
        size_t At = std::max<size_t>(256, (17 * Crun + 4 + 1) / 2 * 2);
        std::map<std::string, size_t> Stored;
        Bins += U16(Fc(G.BinFrom) & 0xFFFF) + U16(Fc(G.BinFrom) >> 16);
        for (size_t K = 0; K < Crun; ++K) {
          Put32(P, 4 * K, PageFc(From));
          From = G.Runs[K].End;
          const std::string& R = G.Runs[K].Sprms;
          auto [It, New] = Stored.try_emplace(U16(G.Runs[K].Style) + R, At);
          P[4 * (Crun + 1) + 13 * K] = char(It->second / 2);
          if (!New) continue;
          // A zero count, then the count of words: the style index and the modifiers.
          const size_t Words = (2 + R.size() + 1) / 2;
          P[At] = '\0';
          P[At + 1] = char(Words);
          Put16(P, At + 2, G.Runs[K].Style);
          P.replace(At + 4, R.size(), R);
          At += 2 + 2 * Words;
        }
        Put32(P, 4 * Crun, PageFc(From));
        P[511] = char(Crun);
        W += P;
        Pns += U16(Pn & 0xFFFF) + U16(Pn >> 16);
      }
      Bins += U16(Fc(Paras.back().BinTo) & 0xFFFF) + U16(Fc(Paras.back().BinTo) >> 16);
      Put32(W, 258, uint32_t(T.size()));
      Put32(W, 262, uint32_t(Bins.size() + Pns.size()));
      T += Bins + Pns;
    }
    if (Section || !Sections.empty()) {
      std::vector<std::pair<uint32_t, std::string>> Seds = Sections;
      if (Seds.empty()) Seds.push_back({uint32_t(Main.size()), SectionSprms});
      const size_t Count = Seds.size();
      std::string Plc(4 * (Count + 1) + 12 * Count, '\0');
      for (size_t K = 0; K < Count; ++K) {
        const uint32_t Sepx = uint32_t(W.size());
        W += U16(uint32_t(Seds[K].second.size())) + Seds[K].second;
        Put32(Plc, 4 * (K + 1), Seds[K].first);
        Put32(Plc, 4 * (Count + 1) + 12 * K + 2, Sepx);
      }
      Put32(W, 202, uint32_t(T.size()));
      Put32(W, 206, uint32_t(Plc.size()));
      T += Plc;
    }
    if (!HeaderPositions.empty()) {
      Put32(W, 242, uint32_t(T.size()));
      Put32(W, 246, uint32_t(4 * HeaderPositions.size()));
      for (uint32_t V : HeaderPositions) T += U16(V & 0xFFFF) + U16(V >> 16);
    }
    auto Table = [&](size_t FcAt, const std::string& Bytes) {
      Put32(W, FcAt, uint32_t(T.size()));
      Put32(W, FcAt + 4, uint32_t(Bytes.size()));
      T += Bytes;
    };
    // PlcSpaMom and PlcSpaHdr: the positions and the story's end, then a 26-byte anchor each.
    auto Spa = [&](size_t FcAt, const std::vector<TAnchor>& List, uint32_t StoryEnd) {
      if (List.empty()) return;
      std::string P;
      for (const TAnchor& A : List) P += U16(A.Cp & 0xFFFF) + U16(A.Cp >> 16);
      P += U16(StoryEnd & 0xFFFF) + U16(StoryEnd >> 16);
      for (const TAnchor& A : List) {
        for (uint32_t V :
             {A.Spid, uint32_t(A.Left), uint32_t(A.Top), uint32_t(A.Right), uint32_t(A.Bottom)})
          P += U16(V & 0xFFFF) + U16(V >> 16);
        P += U16(A.Bx << 1 | A.By << 3 | A.Wr << 5 | A.Wrk << 9) + std::string(4, '\0');
      }
      Table(FcAt, P);
    };
    Spa(474, Anchors, uint32_t(Main.size()));
    Spa(482, HeaderAnchors, uint32_t(Header.size()));
    if (!BoxRanges.empty()) {  // PlcftxbxTxt: the ranges' starts and end, then 22 bytes each
      std::string P;
      for (const TBoxRange& B : BoxRanges) P += U16(B.From & 0xFFFF) + U16(B.From >> 16);
      P += U16(BoxRanges.back().To & 0xFFFF) + U16(BoxRanges.back().To >> 16);
      for (const TBoxRange& B : BoxRanges)
        P += std::string(8, '\0') + U16(0) + std::string(4, '\0') + U16(B.Spid & 0xFFFF) +
             U16(B.Spid >> 16) + std::string(4, '\0');
      Table(602, P);
    }
    if (!Drawing.empty()) {
      // Pictures of the store kept in "WordDocument", as Word keeps them: after everything
      // else there, each store entry's foDelay (at DelayedAt in the drawing data) naming
      // where its picture starts.
      std::string D = Drawing;
      for (const auto& [At, Bytes] : Delayed) {
        const uint32_t Fo = uint32_t(W.size());
        W += Bytes;
        D.replace(At, 4, U16(Fo & 0xFFFF) + U16(Fo >> 16));
      }
      Table(554, D);
    }
    if (!Styles.empty()) {
      if (T.size() & 1) T += '\0';
      Put32(W, 162, uint32_t(T.size()));
      Put32(W, 166, uint32_t(Styles.size()));
      T += Styles;
    }
    if (!Data.empty())
      return testcf::BuildCompound(9, {{u"WordDocument", W}, {u"1Table", T}, {u"Data", Data}})
          .Bytes;
    return testcf::BuildCompound(9, {{u"WordDocument", W}, {u"1Table", T}}).Bytes;
  }
};

// One style: the ten base bytes (kind and base), its name, then its property blocks.
inline std::string Std(uint32_t Kind, uint32_t Base, const std::u16string& Name,
                       const std::vector<std::string>& Upx) {
  std::string B = U16(0) + U16(Kind | Base << 4) + U16(uint32_t(Upx.size())) + std::string(4, '\0');
  B += U16(uint32_t(Name.size()));
  for (char16_t C : Name) B += U16(C);
  B += U16(0);
  for (const std::string& U : Upx) {
    if (B.size() & 1) B += '\0';
    B += U;
  }
  return U16(uint32_t(B.size())) + B;
}

// A paragraph style at Index, based on style Base, with the paragraph modifiers Papx and
// the character modifiers Chpx.
inline std::string ParaStyle(uint32_t Index, uint32_t Base, const std::u16string& Name,
                             const std::string& Papx, const std::string& Chpx) {
  return Std(
      1, Base, Name,
      {U16(uint32_t(2 + Papx.size())) + U16(Index) + Papx, U16(uint32_t(Chpx.size())) + Chpx});
}

// A style sheet: "Normal" (index 0, 12 points), then the styles given, from index 1 on.
inline std::string Sheet(const std::vector<std::string>& More) {
  std::string S = U16(4) + U16(uint32_t(1 + More.size())) + U16(10) +
                  Std(1, 0x0FFF, u"Normal", {U16(2) + U16(0), U16(4) + "\x43\x4A\x18\x00"s});
  for (const std::string& M : More) S += M;
  return S;
}

// A sheet of paragraph styles: "Normal" (index 0, 12 points) and one more, based on it,
// with the paragraph modifiers Papx and the character modifiers Chpx.
inline std::string TwoStyles(const std::u16string& Name, const std::string& Papx,
                             const std::string& Chpx) {
  return Sheet({ParaStyle(1, 0, Name, Papx, Chpx)});
}

// Section modifiers of a Letter page with margins of Margin twips on every side.
inline std::string LetterPage(uint16_t Margin) {
  return "\x1F\xB0\xD0\x2F\x20\xB0\xE0\x3D"s + "\x23\x90"s + U16(Margin) + "\x24\x90"s +
         U16(Margin) + "\x21\xB0"s + U16(Margin) + "\x22\xB0"s + U16(Margin);
}

// Character runs for the header story of F (after the main story): each field mark (begin,
// separator, end) a special character (sprmCFSpec) in a run of its own, then the run that
// ends the story.
inline void MarkHeaderFields(TWordFile& F) {
  const uint32_t M = uint32_t(F.Main.size()), L = uint32_t(F.Header.size());
  for (uint32_t K = 0; K < L; ++K)
    if (F.Header[K] >= 0x13 && F.Header[K] <= 0x15) {
      const uint32_t At = M + K;
      if (F.Runs.empty() || F.Runs.back().first < At) F.Runs.push_back({At, ""});
      F.Runs.push_back({At + 1, "\x55\x08\x01"s});
    }
  F.Runs.push_back({M + L, ""});
}

// LibreOffice's PDF of a file written here: its path, empty when it wrote none.
inline std::string PeerPdf(const testsupport::TTempDir& Dir, const std::string& Doc) {
  using namespace testsupport;
  if (!HaveTool("soffice")) return {};
  Shell("mkdir -p " + Quote(Dir / "peer") + " && cd " + Quote(Dir / "peer") + " && " +
        Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
        "/profile --headless --convert-to pdf " + Quote(Doc) + " >/dev/null 2>&1");
  const std::string Pdf = Dir / ("peer/" + std::filesystem::path(Doc).stem().string() + ".pdf");
  return std::filesystem::exists(Pdf) ? Pdf : std::string();
}

}  // namespace vellumo::kvconv::wordfile
