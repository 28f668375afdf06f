// The cross-reference table, the reader and the base document on hand-made
// files: the cases of each rule, damaged tables that must be rebuilt once,
// hostile numbers and loops, and a seeded random corruption run.
#include <random>

#include "pdf/core/reader/ReaderTestSupport.h"
#include "pdf/core/util/PDBaseExceptions.h"

using namespace vellumo;
using namespace vellumo::testing;

namespace {

// A file assembler: objects placed at known offsets, then any tail.
struct TPdf {
  std::string Data = "%PDF-1.5\n";
  std::map<uint32_t, size_t> Offsets;
  void Obj(uint32_t Num, const std::string& Body, uint32_t Gen = 0) {
    Offsets[Num] = Data.size();
    Data += std::to_string(Num) + " " + std::to_string(Gen) + " obj\n" + Body + "\nendobj\n";
  }
  static std::string Row(size_t Offset, uint32_t Gen, char Kind) {
    char B[32];
    std::snprintf(B, sizeof B, "%010zu %05u %c\r\n", Offset, Gen, Kind);
    return B;
  }
  // A classic table over objects First .. First + Count - 1 (missing ones free).
  std::string Table(uint32_t First, uint32_t Count) const {
    std::string T = "xref\n" + std::to_string(First) + " " + std::to_string(Count) + "\n";
    for (uint32_t N = First; N < First + Count; ++N) {
      auto It = Offsets.find(N);
      T += It == Offsets.end() ? Row(0, 65535, 'f') : Row(It->second, 0, 'n');
    }
    return T;
  }
  void Finish(const std::string& TrailerBody, uint32_t First = 0, int32_t Count = -1) {
    const size_t X = Data.size();
    const uint32_t N = Count < 0 ? static_cast<uint32_t>(Offsets.rbegin()->first + 1)
                                 : static_cast<uint32_t>(Count);
    Data += Table(First, N) + "trailer\n<< " + TrailerBody + " >>\nstartxref\n" +
            std::to_string(X) + "\n%%EOF\n";
  }
};

std::string Catalog() { return "<< /Type /Catalog /Pages 2 0 R >>"; }
std::string Pages() { return "<< /Type /Pages /Kids [] /Count 0 >>"; }

std::string StringValue(TkvPDBaseObject* O) {
  return O && O->IsString() ? static_cast<TkvPDString*>(O)->GetString() : "<none>";
}

// A cross-reference stream object (no filter) with the given rows.
std::string XRefStreamObj(uint32_t Num, const std::string& Rows, const std::string& Dict) {
  return std::to_string(Num) + " 0 obj\n<< /Type /XRef " + Dict + " /Length " +
         std::to_string(Rows.size()) + " >>\nstream\n" + Rows + "\nendstream\nendobj\n";
}

std::string Bytes(std::initializer_list<int> B) {
  std::string S;
  for (int V : B) S.push_back(static_cast<char>(V));
  return S;
}

}  // namespace

TEST(XRef, TableStartingAtZero) {
  TPdf P;
  P.Obj(1, Catalog());
  P.Obj(2, Pages());
  P.Finish("/Size 3 /Root 1 0 R");
  TMemDoc D(P.Data);
  EXPECT_EQ(D.Doc->GetXRef()->GetStartObjectNumber(), 0u);
  ASSERT_NE(D.Doc->GetObject(2), nullptr);
  EXPECT_TRUE(D.Doc->GetObject(2)->IsDict("Pages"));
  EXPECT_EQ(D.Doc->GetXRef()->GetRebuildCount(), 0);
}

// A single sub-section headed "1 3" whose first row is object 0's free row.
TEST(XRef, SingleSubsectionHeadedOneWithFreeRow) {
  TPdf P;
  P.Obj(1, Catalog());
  P.Obj(2, Pages());
  const size_t X = P.Data.size();
  P.Data += "xref\n1 3\n" + TPdf::Row(0, 65535, 'f') + TPdf::Row(P.Offsets[1], 0, 'n') +
            TPdf::Row(P.Offsets[2], 0, 'n') + "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" +
            std::to_string(X) + "\n%%EOF\n";
  TMemDoc D(P.Data);
  EXPECT_EQ(D.Doc->GetXRef()->GetStartObjectNumber(), 1u);
  ASSERT_NE(D.Doc->GetObject(1), nullptr);
  EXPECT_TRUE(D.Doc->GetObject(1)->IsDict("Catalog"));
  EXPECT_EQ(D.Doc->GetXRef()->GetRebuildCount(), 0);
}

// Two tables: the newer wins for the object in both and for the trailer.
TEST(XRef, IncrementalUpdateNewestWins) {
  TPdf P;
  P.Obj(1, Catalog());
  P.Obj(2, Pages());
  P.Obj(3, "(old)");
  P.Finish("/Size 4 /Root 1 0 R /Info 3 0 R");
  const size_t FirstXRef = P.Data.rfind("\nxref\n") + 1;
  const size_t NewAt = P.Data.size();
  P.Data += "3 0 obj\n(new)\nendobj\n";
  const size_t X = P.Data.size();
  P.Data += "xref\n3 1\n" + TPdf::Row(NewAt, 0, 'n') +
            "trailer\n<< /Size 4 /Root 1 0 R /Marker (second) /Prev " + std::to_string(FirstXRef) +
            " >>\nstartxref\n" + std::to_string(X) + "\n%%EOF\n";
  TMemDoc D(P.Data);
  EXPECT_EQ(StringValue(D.Doc->GetObject(3)), "new");
  EXPECT_EQ(StringValue(D.Doc->GetTrailer()->LookUp("Marker")), "second");
  EXPECT_NE(D.Doc->GetObject(2), nullptr);
  EXPECT_EQ(D.Doc->GetXRef()->GetRebuildCount(), 0);
}

// Two startxref lines in the last 1024 bytes: the later one is read.
TEST(XRef, LastStartXrefWins) {
  TPdf P;
  P.Obj(1, Catalog());
  P.Obj(2, Pages());
  P.Obj(3, "(one)");
  P.Finish("/Size 4 /Root 1 0 R");
  const size_t FirstXRef = P.Data.rfind("\nxref\n") + 1;
  const size_t At = P.Data.size();
  P.Data += "3 0 obj\n(two)\nendobj\n";
  const size_t X = P.Data.size();
  P.Data += "xref\n3 1\n" + TPdf::Row(At, 0, 'n') + "trailer\n<< /Size 4 /Root 1 0 R /Prev " +
            std::to_string(FirstXRef) + " >>\nSTARTXREF\n" + std::to_string(X) + "\n%%EOF\n";
  TMemDoc D(P.Data);
  EXPECT_EQ(StringValue(D.Doc->GetObject(3)), "two");
}

// A cross-reference stream with W [1 2 1] and no Index covers 0 .. Size - 1,
// and objects of an object stream are fetched by number, twice alike.
TEST(XRef, StreamWithObjectStream) {
  TPdf P;
  P.Obj(1, Catalog());
  const std::string Pages = "<< /Type /Pages /Kids [] /Count 0 >>\n";
  const std::string Header = "2 0 3 " + std::to_string(Pages.size()) + " ";
  const std::string ObjStm = Header + Pages + "(in the stream)";
  P.Obj(4, "<< /Type /ObjStm /N 2 /First " + std::to_string(Header.size()) + " /Length " +
               std::to_string(ObjStm.size()) + " >>\nstream\n" + ObjStm + "\nendstream");
  const size_t X = P.Data.size();
  std::string Rows = Bytes({0, 0, 0, 255}) + Bytes({1, 0, int(P.Offsets[1]), 0}) +
                     Bytes({2, 0, 4, 0}) + Bytes({2, 0, 4, 1}) +
                     Bytes({1, 0, int(P.Offsets[4]), 0}) + Bytes({1, int(X >> 8), int(X & 255), 0});
  ASSERT_LT(P.Offsets[4], 256u);
  P.Data += XRefStreamObj(5, Rows, "/Size 6 /W [1 2 1] /Root 1 0 R") + "startxref\n" +
            std::to_string(X) + "\n%%EOF\n";
  TMemDoc D(P.Data);
  TkvPDXRef* XR = D.Doc->GetXRef();
  EXPECT_TRUE(XR->GetWriteAsStream());
  EXPECT_EQ(XR->GetEntry(2)->GetEntryType(), xeCompressed);
  ASSERT_NE(D.Doc->GetObject(2), nullptr);
  EXPECT_TRUE(D.Doc->GetObject(2)->IsDict("Pages"));
  auto A = XR->Fetch(3), B = XR->Fetch(3);
  EXPECT_EQ(StringValue(A.get()), "in the stream");
  EXPECT_EQ(StringValue(B.get()), "in the stream");
  EXPECT_NE(A.get(), B.get());
  EXPECT_EQ(XR->GetRebuildCount(), 0);
  D.Doc->GetDocRoot();
}

// A hybrid file: the table's trailer points at a stream listing objects the
// table marks free.
TEST(XRef, HybridFileFindsStreamObjects) {
  TPdf P;
  P.Obj(1, Catalog());
  P.Obj(2, Pages());
  const std::string ObjStm = "3 0 (hidden)";
  P.Obj(4, "<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(ObjStm.size()) +
               " >>\nstream\n" + ObjStm + "\nendstream");
  const size_t S = P.Data.size();
  P.Data += XRefStreamObj(5, Bytes({2, 0, 4, 0}), "/Size 6 /W [1 2 1] /Index [3 1]");
  const size_t X = P.Data.size();
  P.Data += "xref\n0 5\n" + TPdf::Row(0, 65535, 'f') + TPdf::Row(P.Offsets[1], 0, 'n') +
            TPdf::Row(P.Offsets[2], 0, 'n') + TPdf::Row(0, 65535, 'f') +
            TPdf::Row(P.Offsets[4], 0, 'n') + "trailer\n<< /Size 6 /Root 1 0 R /XRefStm " +
            std::to_string(S) + " >>\nstartxref\n" + std::to_string(X) + "\n%%EOF\n";
  TMemDoc D(P.Data);
  EXPECT_EQ(StringValue(D.Doc->GetObject(3)), "hidden");
  EXPECT_EQ(D.Doc->GetXRef()->GetRebuildCount(), 0);
}

// Damaged tables and trailers, made from a good file: each is rebuilt exactly
// once and the document opens with every page's content.
TEST(XRef, DamagedTablesAreRebuiltOnce) {
  const std::string Good = MakeSimplePdf(3);
  const size_t XRefAt = Good.rfind("\nxref\n") + 1;
  const size_t StartXRef = Good.rfind("startxref");
  struct TCase {
    const char* Name;
    std::string Data;
  } Cases[] = {
      {"shifted offsets", "%junk line\n" + Good},
      {"one byte off", Good.substr(0, 10) + Good.substr(11)},
      {"truncated table", Good.substr(0, XRefAt + 40) + "\ntrailer\n<< /Root 1 0 R >>\n"},
      {"missing startxref", Good.substr(0, StartXRef)},
      {"startxref past the end", Good.substr(0, StartXRef) + "startxref\n99999999\n%%EOF\n"},
      {"startxref to garbage", Good.substr(0, StartXRef) + "startxref\n3\n%%EOF\n"},
      {"no table at all", Good.substr(0, XRefAt) + "trailer\n<< /Root 1 0 R >>\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMemDoc D(C.Data);
    TkvPDXRef* X = D.Doc->GetXRef();
    TkvPDDictionary* Root = D.Doc->GetDocRoot();
    ASSERT_NE(Root, nullptr);
    // Content of every page: objects 4, 6, 8.
    for (uint32_t N : {4u, 6u, 8u}) {
      TkvPDBaseObject* O = D.Doc->GetObject(N);
      ASSERT_NE(O, nullptr) << N;
      ASSERT_TRUE(O->IsStream());
      EXPECT_NE(static_cast<TkvPDStream*>(O)->ReadAll().find("page"), std::string::npos);
    }
    EXPECT_EQ(X->GetRebuildCount(), 1);
    EXPECT_EQ(D.Doc->GetObject(999), nullptr);
    EXPECT_EQ(X->GetRebuildCount(), 1);
  }
}

// With two trailers in the file and only the second holding a Root, the
// rebuild takes the second.
TEST(XRef, RebuildTakesLastTrailerWithRoot) {
  std::string F = "%PDF-1.4\n1 0 obj\n" + Catalog() + "\nendobj\n2 0 obj\n" + Pages() +
                  "\nendobj\ntrailer\n<< /Size 3 /Marker (first) >>\n"
                  "trailer\n<< /Size 3 /Root 1 0 R /Marker (second) >>\n%%EOF\n";
  TMemDoc D(F);
  EXPECT_EQ(StringValue(D.Doc->GetTrailer()->LookUp("Marker")), "second");
  EXPECT_TRUE(D.Doc->GetDocRoot()->IsDict("Catalog"));
}

// Hostile numbers are rejected and no allocation follows them; loops in the
// file end; nothing hangs.
TEST(XRef, HostileNumbersAndLoops) {
  const std::string Good = MakeSimplePdf(1);
  const size_t XRefAt = Good.rfind("\nxref\n") + 1;
  const std::string Body = Good.substr(0, XRefAt);
  auto Tail = [&](const std::string& T) { return Body + T; };
  // Rows of W [1 4 1] for objects 0 .. 4 of the good file.
  std::string Rows = Bytes({0, 0, 0, 0, 0, 255});
  for (int N = 1; N <= 4; ++N) {
    const size_t At = Good.find("\n" + std::to_string(N) + " 0 obj") + 1;
    Rows += Bytes({1, 0, 0, int(At >> 8), int(At & 255), 0});
  }
  struct TCase {
    const char* Name;
    std::string Data;
    bool Opens;
  } Cases[] = {
      {"negative and huge object numbers",
       Tail("-1 0 obj\n(neg)\nendobj\n4294967295 0 obj\n(huge)\nendobj\n"
            "99999999999 0 obj\n(more)\nendobj\ntrailer\n<< /Root 1 0 R >>\n"),
       true},
      {"count of a billion",
       Tail("xref\n0 1000000000\n0000000000 65535 f \ntrailer\n<< /Root 1 0 R >>\nstartxref\n" +
            std::to_string(XRefAt) + "\n%%EOF\n"),
       true},
      {"first of two billion",
       Tail("xref\n2000000000 1\n0000000009 00000 n \ntrailer\n<< /Root 1 0 R >>\nstartxref\n" +
            std::to_string(XRefAt) + "\n%%EOF\n"),
       true},
      {"negative count",
       Tail("xref\n0 -5\ntrailer\n<< /Root 1 0 R >>\nstartxref\n" + std::to_string(XRefAt) +
            "\n%%EOF\n"),
       true},
      {"prev to itself",
       Good.substr(0, Good.rfind("trailer")) + "trailer\n<< /Size 5 /Root 1 0 R /Prev " +
           std::to_string(XRefAt) + " >>\nstartxref\n" + std::to_string(XRefAt) + "\n%%EOF\n",
       true},
      {"xrefstm to itself",
       Good.substr(0, Good.rfind("trailer")) + "trailer\n<< /Size 5 /Root 1 0 R /XRefStm " +
           std::to_string(XRefAt) + " >>\nstartxref\n" + std::to_string(XRefAt) + "\n%%EOF\n",
       true},
      {"xref stream with a size of a billion",
       Body + XRefStreamObj(9, Rows, "/Size 1000000000 /W [1 4 1] /Index [0 5] /Root 1 0 R") +
           "startxref\n" + std::to_string(XRefAt) + "\n%%EOF\n",
       true},
      {"xref stream with negative size",
       Body + XRefStreamObj(9, Bytes({1, 0, 9, 0}), "/Size -3 /W [1 2 1] /Root 1 0 R") +
           "startxref\n" + std::to_string(XRefAt) + "\n%%EOF\n",
       true},
      {"xref stream with huge widths",
       Body + XRefStreamObj(9, Bytes({1, 0, 9, 0}), "/Size 3 /W [1 2000000000 1] /Root 1 0 R") +
           "startxref\n" + std::to_string(XRefAt) + "\n%%EOF\n",
       true},
      {"empty file", "", false},
      {"only a header", "%PDF-1.4\n", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (!C.Opens) {
      EXPECT_THROW(TMemDoc D(C.Data), ExInvalidPDFFile);
      continue;
    }
    TMemDoc D(C.Data);
    TkvPDXRef* X = D.Doc->GetXRef();
    EXPECT_LE(X->GetSize(), 1u << 20);
    TkvPDDictionary* Root = nullptr;
    EXPECT_NO_THROW(Root = D.Doc->GetDocRoot());
    EXPECT_TRUE(Root && Root->IsDict("Catalog"));
    EXPECT_EQ(D.Doc->GetObject(4000000000u), nullptr);
    EXPECT_EQ(D.Doc->GetObject(0xFFFFFFFFu), nullptr);
    EXPECT_LE(X->GetRebuildCount(), 1);
  }
}

// References that loop back through stream lengths and object streams end
// with an absent object, never a hang or a stack overflow.
TEST(XRef, ReferenceLoopsEnd) {
  TPdf P;
  P.Obj(1, Catalog());
  P.Obj(2, Pages());
  // A stream whose Length is itself.
  P.Obj(3, "<< /Length 3 0 R >>\nstream\nabc\nendstream");
  // A chain of streams, each measured by the next, far deeper than any file.
  const uint32_t Chain = 3000;
  for (uint32_t N = 10; N < 10 + Chain; ++N)
    P.Obj(N, "<< /Length " + std::to_string(N + 1) + " 0 R >>\nstream\nxy\nendstream");
  P.Obj(10 + Chain, "2");
  P.Finish("/Root 1 0 R");
  TMemDoc D(P.Data);
  TkvPDBaseObject* S = D.Doc->GetObject(3);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(static_cast<TkvPDStream*>(S)->ReadAll(), "abc");
  TkvPDBaseObject* First = D.Doc->GetObject(10);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(static_cast<TkvPDStream*>(First)->ReadAll(), "xy");
}

// An object stream that holds itself, and one compressed inside another.
TEST(XRef, ObjectStreamLoopsEnd) {
  TPdf P;
  P.Obj(1, Catalog());
  P.Obj(2, Pages());
  const size_t X = P.Data.size();
  // Object 3 is said to be in object stream 4, which is said to be in 3.
  std::string Rows = Bytes({0, 0, 0, 255}) + Bytes({1, 0, int(P.Offsets[1]), 0}) +
                     Bytes({1, 0, int(P.Offsets[2]), 0}) + Bytes({2, 0, 4, 0}) +
                     Bytes({2, 0, 3, 0}) + Bytes({2, 0, 5, 0});
  P.Data += XRefStreamObj(6, Rows, "/Size 6 /W [1 2 1] /Root 1 0 R") + "startxref\n" +
            std::to_string(X) + "\n%%EOF\n";
  TMemDoc D(P.Data);
  EXPECT_EQ(D.Doc->GetObject(3), nullptr);
  EXPECT_EQ(D.Doc->GetObject(4), nullptr);
  EXPECT_EQ(D.Doc->GetObject(5), nullptr);
  EXPECT_TRUE(D.Doc->GetDocRoot()->IsDict("Catalog"));
}

// Opening reads nothing but the table and trailer.
TEST(XRef, OpeningFetchesNoObject) {
  TMemDoc D(MakeSimplePdf(50));
  EXPECT_EQ(D.Doc->GetReader()->GetFetchCount(), 0u);
  D.Doc->GetDocRoot();
  EXPECT_LE(D.Doc->GetReader()->GetFetchCount(), 2u);
}

TEST(XRef, MissingAndUnreadableFiles) {
  TkvPDBaseDoc Doc;
  EXPECT_THROW(Doc.LoadDocument(std::string("/nonexistent/file.pdf"), ""), ExFileNotFound);
  EXPECT_THROW(Doc.LoadDocument(std::string(), ""), ExFileNotFound);
  TkvPDXRef Unattached(nullptr, nullptr);
  EXPECT_THROW(Unattached.Fetch(1), ExInvalidStream);
}

// Seeded random corruption of a good file: every variant opens or fails with
// a kit exception, and every object it lists can be asked for.
TEST(XRef, RandomCorruption) {
  std::string Good = MakeSimplePdf(4, "<< /Type /XObject /Length 5 /Filter /FlateDecode >>");
  const std::string Corpus = (CorpusDir() / "11-pages.pdf").string();
  std::mt19937 Rng(20261212);
  for (int Round = 0; Round < 300; ++Round) {
    std::string Data = Good;
    if (Round % 3 == 2 && std::filesystem::exists(Corpus)) Data = ReadFileBytes(Corpus);
    const int Kind = Round % 4;
    if (Kind == 0) {
      Data.resize(Rng() % (Data.size() + 1));
    } else {
      const int Flips = 1 + Rng() % 8;
      for (int I = 0; I < Flips && !Data.empty(); ++I) {
        const size_t At = Rng() % Data.size();
        Data[At] = Kind == 1 ? static_cast<char>(Rng()) : "0123456789 <>[]/()R\n"[Rng() % 20];
      }
    }
    try {
      TMemDoc D(Data);
      TkvPDXRef* X = D.Doc->GetXRef();
      for (uint32_t N = 0; N < X->GetSize() && N < 64; ++N) {
        TkvPDBaseObject* O = D.Doc->GetObject(N);
        if (O && O->IsStream()) {
          try {
            static_cast<TkvPDStream*>(O)->ReadAll();
          } catch (const Exception&) {
          }
        }
      }
      EXPECT_LE(X->GetRebuildCount(), 1);
    } catch (const Exception&) {
    }
  }
}
