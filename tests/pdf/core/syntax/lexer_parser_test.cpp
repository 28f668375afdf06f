#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "pdf/core/objects/ObjectTestSupport.h"
#include "pdf/core/streams/ASCIIHexStream.h"
#include "pdf/core/streams/EmbededStream.h"
#include "pdf/core/streams/FileStream.h"
#include "pdf/core/streams/FlateStream.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testing;

namespace {

// Every token of Bytes, described and joined by " | ".
std::string LexAll(const std::string& Bytes) {
  TkvPDLexer L(NewMemStream(Bytes), true);
  std::string R;
  for (size_t N = 0; N <= Bytes.size() + 2; ++N) {
    TkvPDObjectPtr T = L.GetObject();
    if (T->IsEOF()) return R;
    R += (R.empty() ? "" : " | ") + Describe(T.get());
  }
  return R + " | (no end)";
}

// Every object the parser builds from Bytes, described and joined by " | ".
std::string ParseAll(const std::string& Bytes, bool AllowStreams, TestDoc* Doc = nullptr,
                     const std::string& FileKey = std::string()) {
  TestXRef XRef;
  XRef.Doc = Doc;
  auto P = NewParser(Bytes, &XRef, AllowStreams);
  std::string R;
  for (size_t N = 0; N <= Bytes.size() + 2; ++N) {
    TkvPDObjectPtr O = P->GetObject(FileKey, 0, 0, 1, 0);
    if (!O) return R + " | nil";
    if (O->IsEOF()) return R;
    R += (R.empty() ? "" : " | ") + Describe(O.get());
  }
  return R + " | (no end)";
}

const char* const kSkip = "-";

struct SyntaxCase {
  const char* Name;
  std::string Input;
  std::string Tokens;   // what the lexer gives, or kSkip
  std::string Objects;  // what the parser gives (streams allowed), or kSkip
};

// One table for the lexer and the parser: every token kind, containers,
// references, streams and broken syntax.
const SyntaxCase kCases[] = {
    {"empty", "", "", ""},
    {"booleans and null", "true false null", "true | false | null", "true | false | null"},
    {"double minus", "--5", "i0 | i-5", "i0 | i-5"},
    {"two points", "1.2.3", "r1.2 | r0.3", kSkip},
    {"signs and points", "+.5 +5 .5 -.5 5. -", "c:+.5 | c:+5 | r0.5 | r-0.5 | r5 | i0", kSkip},
    {"minus inside fraction", "0.5-3 1-2", "r0.53 | i1 | i-2", kSkip},
    {"32-bit wrap", "4294967295 2147483648 4294967296 -7", "i0 | i-2147483648 | i0 | i-7", kSkip},
    {"number then keyword", "12abc", "i12 | c:abc", kSkip},
    {"nested parentheses", "(a(b)c)", "(a(b)c)", "(a(b)c)"},
    {"escaped parenthesis", "(a\\)b)", "(a)b)", kSkip},
    {"octal escapes", "(\\101\\7777\\0a)",
     std::string("(A\xFF"
                 "7") +
         '\0' + "a)",
     kSkip},
    {"named escapes", "(\\b\\f\\n\\r\\t\\q\\\\)", "(\b\f\n\r\tq\\)", kSkip},
    {"line continuation", "(a\\\r\nb\\\nc\\\rd)", "(abcd)", kSkip},
    {"raw line ends kept", "(x\r\ny\rz)", "(x\r\ny\rz)", kSkip},
    {"unterminated literal", "(abc", "(abc)", "(abc)"},
    {"hex string", "<48 65\n6C>", "<48656C>", "<48656C>"},
    {"hex keeps non-digits", "<4g>", "<4g>", kSkip},
    {"empty hex", "<>", "<>", kSkip},
    {"unterminated hex", "<41", "<41>", kSkip},
    {"dictionary delimiters", "<< >>", "c:<< | c:>>", "<<>>"},
    {"lone greater-than", "> ", "ERR", "ERR"},
    {"braces", "{ }", "ERR | ERR", "ERR | ERR"},
    {"comment", "% a comment\ntrue", "true", "true"},
    {"comment at end", "%only", "", ""},
    {"names", "/A#20B / x /Type/Page", "/A B | / | c:x | /Type | /Page", kSkip},
    {"brackets", "[]", "c:[ | c:]", "[]"},
    {"stray delimiter keyword", ")x", "c:)x", kSkip},
    {"reference", "12 0 R", "i12 | i0 | c:R", "12_0R"},
    {"object header", "12 0 obj", kSkip, "i12 | i0 | c:obj"},
    {"integer then R", "12 R", kSkip, "i12 | c:R"},
    {"nested containers", "[1 [2 [3 <</K [4 5 R] /N null>>]] (s)]", kSkip,
     "[i1 [i2 [i3 <</K=[4_5R] /N=null>>]] (s)]"},
    {"dictionary cut at end", "<< /A 1 /B >>", kSkip, "<</A=i1 /B=c:>>>>"},
    {"non-name key skipped", "<< 5 /A 1 >>", kSkip, "<</A=i1>>"},
    {"array cut at end", "[1 2", kSkip, "[i1 i2]"},
    {"error inside array", "[ } ]", kSkip, "[ERR]"},
    {"error as value drops key", "<</A }>>", kSkip, "<<>> | c:>>"},
    {"duplicate keys kept", "<</A 1 /A 2>>", kSkip, "<</A=i1 /A=i2>>"},
    // Streams: the data always ends before the end-of-line in front of "endstream".
    {"stream with right length", "<</Length 3>>stream\nabc\nendstream\nendobj", kSkip,
     "S<</Length=i3>>{abc} | c:endobj"},
    {"stream with indirect length", "<</Length 9 0 R>>stream\nabc\nendstream\nendobj", kSkip,
     "S<</Length=9_0R>>{abc} | c:endobj"},
    {"stream without length", "<<>>stream\nabc\nendstream\nendobj", kSkip, "S<<>>{abc} | c:endobj"},
    {"stream with short length", "<</Length 2>>stream\nabcdefghijkl\nendstream\nendobj", kSkip,
     "S<</Length=i2>>{abcdefghijkl} | c:endobj"},
    {"stream with long length", "<</Length 99>>stream\r\nab\r\nendstream\r\nendobj", kSkip,
     "S<</Length=i99>>{ab} | c:endobj"},
    {"stream with negative length", "<</Length -5>>stream\nab\nendstream", kSkip,
     "S<</Length=i-5>>{ab}"},
    {"stream with huge length", "<</Length 2147483647>>stream\nab\nendstream", kSkip,
     "S<</Length=i2147483647>>{ab}"},
    {"stream with real length", "<</Length 2.0>>stream\nab\nendstream", kSkip,
     "S<</Length=r2>>{ab}"},
    {"stream without endstream", "<</Length 50>>stream\nabc", kSkip, "S<</Length=i50>>{abc}"},
    {"stream with binary data", std::string("<<>>stream\n(\0\xFF)<\nendstream", 27), kSkip,
     std::string("S<<>>{(\0\xFF)<}", 12)},
    {"stream ending at stream", "<<>>stream", kSkip, "S<<>>{}"},
    {"two streams", "<<>>stream\nA\nendstream <</Length 1>>stream\nB\nendstream", kSkip,
     "S<<>>{A} | S<</Length=i1>>{B}"},
};

}  // namespace

TEST(LexerParser, TableOfCases) {
  TestDoc Doc;
  Doc.Put(std::make_unique<TkvPDInteger>(3, 9, 0));
  for (const auto& C : kCases) {
    if (C.Tokens != kSkip) {
      EXPECT_EQ(LexAll(C.Input), C.Tokens) << C.Name;
    }
    if (C.Objects != kSkip) {
      EXPECT_EQ(ParseAll(C.Input, true, &Doc), C.Objects) << C.Name;
    }
  }
}

TEST(Lexer, LongWordsAreCutAt127Bytes) {
  std::string Word(200, 'k');
  Word[127] = 'X';  // the byte that is dropped
  TkvPDLexer L(NewMemStream(Word + " /" + Word), true);
  auto T1 = L.GetObject();
  ASSERT_TRUE(T1->IsCommand());
  EXPECT_EQ(static_cast<TkvPDCommand*>(T1.get())->Value(), std::string(127, 'k') + '\0');
  auto T2 = L.GetObject();
  EXPECT_EQ(static_cast<TkvPDCommand*>(T2.get())->Value(), std::string(72, 'k'));
  auto T3 = L.GetObject();
  ASSERT_TRUE(T3->IsName());
  EXPECT_EQ(static_cast<TkvPDName*>(T3.get())->GetValue().size(), 128u);
  EXPECT_EQ(Describe(L.GetObject().get()), "c:" + std::string(72, 'k'));
}

TEST(Lexer, OffsetsAndPositions) {
  TkvPDLexer L(NewMemStream("  abc\n(x) 7"), true);
  L.GetObject();
  EXPECT_EQ(L.GetCurrentObjOffset(), 3u);  // first byte at 2, plus one
  EXPECT_EQ(L.GetPosition(), 5);
  L.SkiptoNextLine();
  EXPECT_EQ(L.GetPosition(), 6);
  L.GetObject();
  EXPECT_EQ(L.GetCurrentObjOffset(), 7u);
  L.SetPosition(10);
  EXPECT_EQ(Describe(L.GetObject().get()), "i7");
  EXPECT_TRUE(L.GetObject()->IsEOF());
}

TEST(Parser, StreamsOnlyWhenAllowed) {
  EXPECT_EQ(ParseAll("<</Length 3>>stream\nabc\nendstream", false),
            "<</Length=i3>> | c:stream | c:abc | c:endstream");
}

TEST(Parser, StreamDataIsAWindowOntoTheSource) {
  std::string File = "1 0 obj <</Length 4>>stream\nDATA\nendstream endobj";
  TestXRef XRef;
  auto P = NewParser(File, &XRef, true);
  P->GetObject();
  P->GetObject();
  P->GetObject();
  auto S = P->GetObject();
  ASSERT_TRUE(S->IsStream());
  auto* PS = static_cast<TkvPDStream*>(S.get());
  EXPECT_EQ(PS->GetStart(), static_cast<int32_t>(File.find("DATA")));
  EXPECT_EQ(PS->ReadAll(), "DATA");
  // The parser can go on after the data although the window shares its source.
  EXPECT_EQ(Describe(P->GetObject().get()), "c:endobj");
  EXPECT_EQ(PS->ReadAll(), "DATA");
}

TEST(Parser, EncryptedDocumentStringsAndStreams) {
  TestDoc Doc;
  Doc.Encrypted = true;
  // Object 1, generation 0: the test cipher XORs with 2.
  std::string Cipher = TestCrypt("Hi", 1, 0);
  std::string Input = "[(" + Cipher + ") <" + kvBytesToHex(Cipher) + ">] <<>>stream\n" +
                      TestCrypt("xyz", 1, 0) + "\nendstream";
  EXPECT_EQ(ParseAll(Input, true, &Doc, "Crpt"), "[(Hi) (Hi)] | S<<>>{xyz}");
  // Without a file key strings stay as read; stream data is still decrypted.
  EXPECT_EQ(ParseAll(Input, true, &Doc, ""),
            "[(" + Cipher + ") <" + kvBytesToHex(Cipher) + ">] | S<<>>{xyz}");
  Doc.Encrypted = false;
  EXPECT_EQ(ParseAll("(ab)", true, &Doc, "Crpt"), "(ab)");
}

TEST(Parser, InlineImageBytesAreLeftToTheCaller) {
  const std::string Content = "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\xFF EI Q";
  TestXRef XRef;
  auto P = NewParser(Content, &XRef, false);
  std::string Seen;
  for (int I = 0; I < 10; ++I) {
    auto O = P->GetObject();
    Seen += Describe(O.get()) + " ";
    if (O->IsCommand("ID")) break;
  }
  EXPECT_EQ(Seen, "c:BI /W i2 /H i1 /BPC i8 /CS /G c:ID ");
  TkvStream* S = P->GetStream();
  EXPECT_EQ(S->GetPosition(), static_cast<int64_t>(Content.find('\x01')));
  EXPECT_EQ(S->GetChar(), 0x01);
  EXPECT_EQ(S->GetChar(), 0xFF);
  EXPECT_EQ(Describe(P->GetObject().get()), "c:EI");
  EXPECT_EQ(Describe(P->GetObject().get()), "c:Q");
  EXPECT_TRUE(P->GetObject()->IsEOF());
}

TEST(Parser, InlineImageOverAFilterLikeStream) {
  // The same through a stream that is read byte by byte (no block reads).
  const std::string Content = "q BI /W 1 ID \x7F\x80 EI Q";
  auto* Mem = NewMemStream(Content);
  auto* View = new TkvEmbededStream(Mem, static_cast<int32_t>(Content.size()), true);
  TestXRef XRef;
  {
    TkvPDParser P(&XRef, std::make_unique<TkvPDLexer>(View, true), false);
    std::string Seen;
    for (int I = 0; I < 10; ++I) {
      auto O = P.GetObject();
      Seen += Describe(O.get()) + " ";
      if (O->IsCommand("ID")) break;
    }
    EXPECT_EQ(Seen, "c:q c:BI /W i1 c:ID ");
    EXPECT_EQ(P.GetStream()->GetChar(), 0x7F);
    EXPECT_EQ(P.GetStream()->GetChar(), 0x80);
    EXPECT_EQ(Describe(P.GetObject().get()), "c:EI");
    EXPECT_EQ(Describe(P.GetObject().get()), "c:Q");
  }
  TkvStream* MemBase = Mem;
  ReleaseStream(MemBase);
}

TEST(Parser, DeepNestingIsCapped) {
  std::string Deep(100000, '[');
  EXPECT_NO_THROW(ParseAll(Deep, true));
  std::string Dicts;
  for (int I = 0; I < 50000; ++I) Dicts += "<</A ";
  EXPECT_NO_THROW(ParseAll(Dicts, true));
  // Nesting within the cap is built whole.
  std::string Ok = std::string(100, '[') + "1" + std::string(100, ']');
  std::string Want = std::string(100, '[') + "i1" + std::string(100, ']');
  EXPECT_EQ(ParseAll(Ok, true), Want);
}

// Hostile and truncated inputs end cleanly: no exception, no hang, no crash
// (the sanitizer build catches bad reads).
TEST(Parser, HostileInputsEndCleanly) {
  const std::string Hostile[] = {
      "<<",
      "<</Length",
      "<</Length 5>>",
      "<</Length 5>>stream",
      "<</Length 5>>stream\r",
      "<</Length 5>>stream\nab",
      "<</Length 9 0 R>>stream\nab\nendstream",
      "<</Length 1 0 R>>stream\nab\nendstrea",
      "1 0 obj <</Length 1 0 R>>stream\nab\nendstream endobj",
      "<</Filter /FlateDecode /Length 3>>stream\n\x78\x9c\x01\nendstream",
      "((((((((((",
      "(\\",
      "(\\1",
      "<",
      "<<<<<<>>>>",
      ">>>>>>>>",
      "]]]]}}}}{{{{",
      "/#",
      "/##########",
      "/#4",
      "-",
      ".",
      "-.-.-.",
      "99999999999999999999999999999999",
      "1 0 R R R 0 0 R",
      "%",
      "\r\n\r\n\0\0\0",
      "BI ID",
      "BI ID ",
      "ID ID ID",
      "endstream stream endstream",
      "<<>>stream\nendstream",
      "<<>>stream\n\nendstream",
      std::string("\xFF\xFE\x00\x01<<", 6),
  };
  TestDoc Doc;
  Doc.Put(std::make_unique<TkvPDInteger>(-20, 9, 0));
  for (const auto& In : Hostile) {
    EXPECT_NO_THROW(LexAll(In)) << In;
    EXPECT_NO_THROW(ParseAll(In, true, &Doc)) << In;
    EXPECT_NO_THROW(ParseAll(In, false, &Doc)) << In;
    for (size_t Cut = 0; Cut < In.size(); ++Cut) EXPECT_NO_THROW(ParseAll(In.substr(0, Cut), true));
  }
}

TEST(Parser, RandomBytesEndCleanly) {
  std::mt19937 Rng(20261212);
  const std::string Pieces[] = {"<<",  ">>", "[", "]",   "(",        ")",         "<",
                                ">",   "/N", " ", "\n",  "stream\n", "endstream", "1",
                                "0",   "R",  "-", ".",   "\\",       "/Length",   "%",
                                "ID ", "{",  "}", "obj", "endobj",   "#"};
  for (int Round = 0; Round < 1500; ++Round) {
    std::string In;
    size_t Len = Rng() % 300;
    while (In.size() < Len) {
      if (Rng() % 3 == 0)
        In.push_back(static_cast<char>(Rng() & 0xFF));
      else
        In += Pieces[Rng() % std::size(Pieces)];
    }
    ASSERT_NO_THROW(LexAll(In)) << Round;
    ASSERT_NO_THROW(ParseAll(In, true)) << Round;
  }
}

// ---- real files ----

namespace {

std::string ReadFile(const std::filesystem::path& P) {
  std::ifstream F(P, std::ios::binary);
  std::ostringstream S;
  S << F.rdbuf();
  return S.str();
}

// Offsets of "N G obj" headers found by scanning the bytes.
std::vector<size_t> FindObjectHeaders(const std::string& Data) {
  std::vector<size_t> R;
  for (size_t P = Data.find(" obj"); P != std::string::npos; P = Data.find(" obj", P + 1)) {
    size_t G = P;
    while (G > 0 && isdigit(static_cast<unsigned char>(Data[G - 1]))) --G;
    if (G == P || G == 0 || Data[G - 1] != ' ') continue;
    size_t N = G - 1;
    while (N > 0 && isdigit(static_cast<unsigned char>(Data[N - 1]))) --N;
    if (N == G - 1) continue;
    if (N > 0 && !isspace(static_cast<unsigned char>(Data[N - 1])) && Data[N - 1] != '>' &&
        Data[N - 1] != ')' && Data[N - 1] != ']')
      continue;
    size_t After = P + 4;
    if (After < Data.size() && !isspace(static_cast<unsigned char>(Data[After])) &&
        std::string_view("%()/<>[]{}").find(Data[After]) == std::string_view::npos)
      continue;
    R.push_back(N);
  }
  return R;
}

// A document over the object headers found by scanning a file: objects are
// parsed on first use, so that indirect lengths resolve as they would through
// a cross-reference table.
class ScanDoc : public TestDoc {
 public:
  ScanDoc(TkvMemoryStream* File, const std::string& Data) : FFile(File) {
    for (size_t Off : FindObjectHeaders(Data))
      FOffsets[static_cast<uint32_t>(std::strtoul(Data.c_str() + Off, nullptr, 10))] = Off;
  }
  TkvPDBaseObject* GetObject(uint32_t N) override {
    if (TkvPDBaseObject* O = TestDoc::GetObject(N)) return O;
    auto It = FOffsets.find(N);
    if (It == FOffsets.end() || FBusy.count(N)) return nullptr;
    FBusy.insert(N);
    TkvPDObjectPtr O = ParseAt(It->second);
    FBusy.erase(N);
    if (!O) return nullptr;
    O->SetObjNumber(N);
    O->SetGenNumber(0);
    return Put(std::move(O));
  }
  // The object after the header at Off, or nullptr when no header is there.
  TkvPDObjectPtr ParseAt(size_t Off) {
    TestXRef XRef;
    XRef.Doc = this;
    TkvPDParser P(&XRef,
                  std::make_unique<TkvPDLexer>(
                      FFile->MakeSubStream(static_cast<int32_t>(Off), 0, false), true),
                  true);
    auto Num = P.GetObject();
    auto Gen = P.GetObject();
    auto Obj = P.GetObject();
    if (!Num->IsInteger() || !Gen->IsInteger() || !Obj->IsCommand("obj")) return nullptr;
    return P.GetObject();
  }

 private:
  TkvMemoryStream* FFile;
  std::map<uint32_t, size_t> FOffsets;
  std::set<uint32_t> FBusy;
};

// A temporary file name of this process alone (tests run in parallel).
std::filesystem::path CorpusDir() { return std::filesystem::path(VELLUMO_CORPUS_DIR) / "qpdf"; }

}  // namespace

// Every object of every corpus file, found by scanning for headers, read through
// the parser over a window of the file.
TEST(ParserCorpus, EveryObjectOfRealFiles) {
  if (!std::filesystem::is_directory(CorpusDir()))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  size_t Files = 0, Objects = 0, Streams = 0;
  for (const auto& E : std::filesystem::directory_iterator(CorpusDir())) {
    if (E.path().extension() != ".pdf") continue;
    std::string Data = ReadFile(E.path());
    auto Headers = FindObjectHeaders(Data);
    TkvStreamRef<TkvMemoryStream> File = TkvStreamRef<TkvMemoryStream>::Adopt(NewMemStream(Data));
    ++Files;
    ScanDoc Doc(File.Get(), Data);
    for (size_t Off : Headers) {
      TkvPDObjectPtr O = Doc.ParseAt(Off);
      ASSERT_NE(O, nullptr) << E.path() << " @" << Off;
      ++Objects;
      if (O->IsStream()) {
        ++Streams;
        static_cast<TkvPDStream*>(O.get())->ReadAll();
      }
    }
  }
  EXPECT_GT(Files, 100u);
  EXPECT_GT(Objects, 1000u);
  EXPECT_GT(Streams, 100u);
}

// The raw stream data read by the parser equals what qpdf reports as the raw
// data of the same objects.
TEST(ParserCorpus, StreamDataMatchesQpdf) {
  if (!std::filesystem::is_directory(CorpusDir()))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const char* const Files[] = {"11-pages.pdf", "add-attachments-1.pdf", "minimal.pdf",
                               "linearized-and-warnings.pdf"};
  int Compared = 0;
  for (const char* Name : Files) {
    auto Path = CorpusDir() / Name;
    if (!std::filesystem::exists(Path)) continue;
    std::string Data = ReadFile(Path);
    TkvStreamRef<TkvMemoryStream> File = TkvStreamRef<TkvMemoryStream>::Adopt(NewMemStream(Data));
    bool Encrypted = Data.find("/Encrypt") != std::string::npos;
    ScanDoc Doc(File.Get(), Data);
    for (size_t Off : FindObjectHeaders(Data)) {
      auto O = Doc.ParseAt(Off);
      ASSERT_NE(O, nullptr);
      if (!O->IsStream() || Encrypted) continue;
      auto Num = std::strtoul(Data.c_str() + Off, nullptr, 10);
      int Status = -1;
      const std::string Raw =
          testsupport::Capture(testsupport::Tool("qpdf") + " --show-object=" + std::to_string(Num) +
                                   " --raw-stream-data " + testsupport::Quote(Path.string()),
                               &Status);
      if (Status != 0) continue;
      // The stored bytes, before the filters decode them.
      EXPECT_EQ(static_cast<TkvPDStream*>(O.get())->ReadStored(), Raw) << Name << " object " << Num;
      ++Compared;
    }
  }
  EXPECT_GT(Compared, 5);
}

namespace {

// The members of a Flate-compressed object stream, read through a Flate filter
// and an unlimited view over it as the cross-reference reader does: the
// header's number/offset pairs, then the objects in order.
struct ObjStmMembers {
  std::vector<uint32_t> Numbers;
  std::vector<TkvPDObjectPtr> Objects;
};

ObjStmMembers ReadObjectStream(TkvPDStream* S) {
  ObjStmMembers R;
  auto* N = S->GetDict()->LookUp("N");
  if (!N || !N->IsInteger()) return R;
  int64_t Count = static_cast<TkvPDInteger*>(N)->GetValue();
  // The stream object reads through the decode chain the filter manager built.
  TkvStream* Flate = S->GetStream();
  Flate->IncRef();
  Flate->Reset();
  auto* View = new TkvEmbededStream(Flate, 0, false);
  {
    TestXRef XRef;
    TkvPDParser P(&XRef, std::make_unique<TkvPDLexer>(View, true), false);
    for (int64_t I = 0; I < Count; ++I) {
      auto Num = P.GetObject();
      auto Off = P.GetObject();
      if (!Num->IsInteger() || !Off->IsInteger()) break;
      R.Numbers.push_back(static_cast<uint32_t>(static_cast<TkvPDInteger*>(Num.get())->GetValue()));
    }
    for (size_t I = 0; I < R.Numbers.size(); ++I) R.Objects.push_back(P.GetObject());
  }
  ReleaseStream(Flate);
  return R;
}

}  // namespace

// Objects inside object streams read through the Flate filter and a view; the
// members of two files are checked against what qpdf shows for them.
TEST(ParserCorpus, ObjectStreamMembers) {
  if (!std::filesystem::is_directory(CorpusDir()))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  const bool HaveQpdf = testsupport::HaveTool("qpdf");
  size_t Streams = 0, Members = 0, Compared = 0;
  // Files qpdf checks without complaint must give every member.
  std::set<std::string> CheckedOk;
  {
    std::istringstream Manifest(ReadFile(CorpusDir() / "MANIFEST.tsv"));
    for (std::string Line; std::getline(Manifest, Line);) {
      std::istringstream Fields(Line);
      std::string File, Bytes, Check;
      if (Fields >> File >> Bytes >> Check && Check == "ok") CheckedOk.insert(File);
    }
  }
  for (const auto& E : std::filesystem::directory_iterator(CorpusDir())) {
    if (E.path().extension() != ".pdf") continue;
    std::string Data = ReadFile(E.path());
    if (Data.find("/ObjStm") == std::string::npos || Data.find("/Encrypt") != std::string::npos)
      continue;
    const std::string Name = E.path().filename().string();
    const bool Check = HaveQpdf && (Name == "c-object-streams.pdf" || Name == "big-ostream.pdf");
    TkvStreamRef<TkvMemoryStream> File = TkvStreamRef<TkvMemoryStream>::Adopt(NewMemStream(Data));
    ScanDoc Doc(File.Get(), Data);
    for (size_t Off : FindObjectHeaders(Data)) {
      auto O = Doc.ParseAt(Off);
      if (!O || !O->IsStream()) continue;
      auto* S = static_cast<TkvPDStream*>(O.get());
      if (!S->Isof("ObjStm") || !S->GetDict()->LookUp("Filter") ||
          !S->GetDict()->LookUp("Filter")->IsName("FlateDecode") ||
          S->GetDict()->LookUp("DecodeParms"))
        continue;
      ObjStmMembers M;
      ASSERT_NO_THROW(M = ReadObjectStream(S)) << Name;
      if (CheckedOk.count(Name)) {
        EXPECT_EQ(
            M.Objects.size(),
            static_cast<size_t>(static_cast<TkvPDInteger*>(S->GetDict()->LookUp("N"))->GetValue()))
            << Name;
      }
      ++Streams;
      Members += M.Objects.size();
      for (size_t I = 0; I < M.Objects.size() && Check && Compared < 60; ++I) {
        int Status = -1;
        const std::string Shown = testsupport::Capture(
            testsupport::Tool("qpdf") + " --show-object=" + std::to_string(M.Numbers[I]) + " " +
                testsupport::Quote(E.path().string()),
            &Status);
        if (Status != 0) continue;
        TestXRef XRef;
        auto Q = NewParser(Shown, &XRef, false);
        EXPECT_EQ(Describe(M.Objects[I].get(), true), Describe(Q->GetObject().get(), true))
            << Name << " object " << M.Numbers[I];
        ++Compared;
      }
    }
  }
  EXPECT_GT(Streams, 10u);
  EXPECT_GT(Members, 100u);
  if (HaveQpdf) {
    EXPECT_GT(Compared, 20u);
  }
}

// Every object kind written by the object model and read back by the parser
// gives the same object.
TEST(RoundTrip, EveryKindWrittenAndReadBackEqual) {
  std::string AllBytes;
  for (int B = 0; B < 256; ++B) AllBytes.push_back(static_cast<char>(B));
  auto Arr = std::make_unique<TkvPDArray>(nullptr);
  Arr->Add(std::make_unique<TkvPDNull>());
  Arr->Add(std::make_unique<TkvPDBoolean>(true));
  Arr->Add(std::make_unique<TkvPDBoolean>(false));
  Arr->Add(std::make_unique<TkvPDInteger>(-2147483647 - 1));
  Arr->Add(std::make_unique<TkvPDInteger>(2147483647));
  Arr->Add(std::make_unique<TkvPDReal>(-12.345678L));
  Arr->Add(std::make_unique<TkvPDReal>(0.000001L));
  Arr->Add(std::make_unique<TkvPDName>("A#20B#2F#28#29#3C#3E#5B#5D#7B#7D#25#0A"));
  Arr->Add(std::make_unique<TkvPDName>("\xE9t\xE9"));
  Arr->Add(std::make_unique<TkvPDString>(AllBytes, false));
  Arr->Add(std::make_unique<TkvPDString>("(unbalanced ((\\", false));
  Arr->Add(std::make_unique<TkvPDString>("0123456789ABCDEFabcdef", true));
  Arr->Add(std::make_unique<TkvPDIndirectRef>(17, 0));
  auto Inner = std::make_unique<TkvPDDictionary>(nullptr);
  Inner->Add("Key With Space", std::make_unique<TkvPDArray>(nullptr));
  Inner->Add("Empty", std::make_unique<TkvPDDictionary>(nullptr));
  Arr->Add(std::move(Inner));
  TkvPDDictionary Root(nullptr);
  Root.Add("All", std::move(Arr));
  Root.Add("Type", std::make_unique<TkvPDName>("Catalog"));

  std::string Text = WriteText(Root);
  TestXRef XRef;
  auto P = NewParser(Text, &XRef, true);
  auto Back = P->GetObject();
  EXPECT_EQ(Describe(Back.get()), Describe(&Root)) << Text;
  EXPECT_TRUE(P->GetObject()->IsEOF());

  // A stream object, indirect, as a whole object of a file: written
  // Flate-compressed, read back decoded.
  auto SD = std::make_unique<TkvPDDictionary>(nullptr);
  TkvPDStream S(NewMemStream(std::string("bin\0ary\r\nendstrea", 17)), std::move(SD), 4, 0);
  std::string File = WriteText(S, &XRef);
  auto Q = NewParser(File, &XRef, true);
  EXPECT_EQ(Describe(Q->GetObject().get()), "i1");
  EXPECT_EQ(Describe(Q->GetObject().get()), "i0");
  EXPECT_EQ(Describe(Q->GetObject().get()), "c:obj");
  EXPECT_EQ(Describe(Q->GetObject().get()), Describe(&S));
  EXPECT_EQ(Describe(Q->GetObject().get()), "c:endobj");
}

// The same objects come out whether the file is read from disk through a file
// stream (shared by the windows of every object) or from memory.
TEST(ParserCorpus, FileAndMemoryStreamsAgree) {
  if (!std::filesystem::is_directory(CorpusDir()))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  int Compared = 0;
  for (const char* Name : {"11-pages.pdf", "c-qdf.pdf", "issue-100.pdf", "big-ostream.pdf"}) {
    auto Path = CorpusDir() / Name;
    if (!std::filesystem::exists(Path)) continue;
    std::string Data = ReadFile(Path);
    TkvStreamRef<TkvMemoryStream> Mem = TkvStreamRef<TkvMemoryStream>::Adopt(NewMemStream(Data));
    TFileStream Disk(Path.string(), fmOpenRead);
    TkvStreamRef<TkvFileStream> File =
        TkvStreamRef<TkvFileStream>::Adopt(new TkvFileStream(&Disk, 0, 0, false));
    for (size_t Off : FindObjectHeaders(Data)) {
      std::string Got[2];
      TkvBaseStream* Sources[2] = {Mem.Get(), File.Get()};
      for (int K = 0; K < 2; ++K) {
        TestXRef XRef;
        TkvPDParser P(&XRef,
                      std::make_unique<TkvPDLexer>(
                          Sources[K]->MakeSubStream(static_cast<int32_t>(Off), 0, false), true),
                      true);
        for (int I = 0; I < 5; ++I) Got[K] += Describe(P.GetObject().get()) + " ";
      }
      EXPECT_EQ(Got[0], Got[1]) << Name << " @" << Off;
      ++Compared;
    }
  }
  EXPECT_GT(Compared, 50);
}

// ---- the lexer's own buffer ----

namespace {

std::string Hex(const std::string& Bytes) {
  static const char* D = "0123456789ABCDEF";
  std::string H;
  for (unsigned char C : Bytes) {
    H.push_back(D[C >> 4]);
    H.push_back(D[C & 15]);
  }
  return H + ">";
}

// Bytes through a decoding filter: the lexer reads it ahead in blocks.
TkvStream* NewHexStream(const std::string& Bytes) { return new TkvASCIIHexStream(NewMemStream(Hex(Bytes))); }

// Every token read from S by a lexer that owns it.
std::string LexStream(TkvStream* S, size_t Limit) {
  TkvPDLexer L(S, true);
  std::string R;
  for (size_t N = 0; N <= Limit + 2; ++N) {
    TkvPDObjectPtr T = L.GetObject();
    if (T->IsEOF()) return R;
    R += (R.empty() ? "" : " | ") + Describe(T.get());
  }
  return R + " | (no end)";
}

}  // namespace

// Tokens crossing a refill of the buffer (the first holds 512 bytes, the next
// 1024) and data ending inside a token read the same from memory (seekable,
// buffered), through a filter (read ahead) and byte by byte through a view.
TEST(Lexer, BufferEdgesReadTheSameOverEveryStream) {
  const std::string Pad510(510, ' '), Pad1534(1534, ' ');
  const struct {
    std::string Bytes, Expected;
  } Cases[] = {
      {Pad510 + "/Name12 (str) 4567", "/Name12 | (str) | i4567"},
      {Pad510 + "12.5 -7", "r12.5 | i-7"},
      {Pad1534 + "<<(a\\(b\\)c)>>", "c:<< | (a(b)c) | c:>>"},
      {Pad1534 + "(a\\\r\nb\\101)", "(abA)"},
      {std::string(511, '%') + "\nnull", "null"},
      {"(abc", "(abc)"},
      {"(a\\", "(a)"},
      {"<41 42", "<4142>"},
      {"/Nam", "/Nam"},
      {"12.", "r12"},
      {"% a comment without an end", ""},
      {Pad510 + "tru", "c:tru"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(LexAll(C.Bytes), C.Expected) << C.Bytes.substr(C.Bytes.find_first_not_of(' '));
    EXPECT_EQ(LexStream(NewHexStream(C.Bytes), C.Bytes.size()), C.Expected);
    auto* Mem = NewMemStream(C.Bytes);
    EXPECT_EQ(LexStream(new TkvEmbededStream(Mem, static_cast<int32_t>(C.Bytes.size()), true),
                        C.Bytes.size()),
              C.Expected);
    TkvStream* M = Mem;
    ReleaseStream(M);
  }
}

// Inline image data taken through the parser's stream after the lexer read
// ahead: the bytes already in the lexer's buffer come first, then the filter's,
// and tokenising goes on right after the data.
TEST(Parser, InlineImageAfterReadAhead) {
  for (size_t Pad : {0, 480, 1400}) {
    for (size_t Size : {2, 40, 700, 5000}) {
      std::string Data;
      for (size_t I = 0; I < Size; ++I) Data.push_back(static_cast<char>((I * 37 + 11) & 255));
      const std::string Content = std::string(Pad, ' ') + "q BI /W 1 ID " + Data + " EI Q";
      TestXRef XRef;
      TkvPDParser P(&XRef, std::make_unique<TkvPDLexer>(NewHexStream(Content), true), false);
      std::string Seen;
      for (int I = 0; I < 10; ++I) {
        auto O = P.GetObject();
        Seen += Describe(O.get()) + " ";
        if (O->IsCommand("ID")) break;
      }
      EXPECT_EQ(Seen, "c:q c:BI /W i1 c:ID ");
      TkvStream* S = P.GetStream();
      ASSERT_NE(S, nullptr);
      std::string Got(Size, '\0');
      EXPECT_EQ(S->LookChar(), static_cast<uint8_t>(Data[0]));
      Got[0] = static_cast<char>(S->GetChar());
      EXPECT_EQ(S->Read(Got.data() + 1, static_cast<int32_t>(Size - 1)), static_cast<int32_t>(Size - 1));
      EXPECT_EQ(Got, Data) << Pad << " " << Size;
      EXPECT_EQ(Describe(P.GetObject().get()), "c:EI") << Pad << " " << Size;
      EXPECT_EQ(Describe(P.GetObject().get()), "c:Q");
      EXPECT_TRUE(P.GetObject()->IsEOF());
      // Past the end: no byte, however often asked.
      EXPECT_EQ(S->GetChar(), -1);
      EXPECT_EQ(S->Read(Got.data(), 4), 0);
    }
  }
}

// Moving about: a seekable stream goes back to any earlier position (the
// parser's look-ahead and cross-reference reads), also when someone else moved
// the stream between two refills; a filter cannot seek and reads on.
TEST(Lexer, SeeksBackAndReadsOn) {
  std::string Bytes;
  std::vector<int64_t> At;
  for (int I = 0; I < 400; ++I) {
    At.push_back(static_cast<int64_t>(Bytes.size()));
    Bytes += std::to_string(I) + " ";
  }
  {
    auto* Mem = NewMemStream(Bytes);
    TkvPDLexer L(Mem, true);
    for (int I = 0; I < 300; ++I) ASSERT_EQ(Describe(L.GetObject().get()), "i" + std::to_string(I));
    for (int I : {5, 150, 299, 0, 399}) {
      L.SetPosition(At[I]);
      EXPECT_EQ(Describe(L.GetObject().get()), "i" + std::to_string(I));
      EXPECT_EQ(L.GetCurrentObjOffset(), static_cast<uint32_t>(At[I] + 1));
    }
    // Someone else moves the stream while the lexer is inside its buffer.
    L.SetPosition(At[100]);
    EXPECT_EQ(Describe(L.GetObject().get()), "i100");
    Mem->SetPosition(0, soBeginning);
    for (int I = 101; I < 400; ++I) ASSERT_EQ(Describe(L.GetObject().get()), "i" + std::to_string(I));
    EXPECT_TRUE(L.GetObject()->IsEOF());
    // A search that crosses refills, and a peek that goes back.
    L.SetPosition(0);
    EXPECT_EQ(L.FindText("398 399"), At[398]);
    L.SetPosition(At[250]);
    EXPECT_FALSE(L.PeekKeyword("obj"));
    EXPECT_EQ(Describe(L.GetObject().get()), "i250");
  }
  {
    TkvPDLexer L(NewHexStream(Bytes), true);
    for (int I = 0; I < 100; ++I) ASSERT_EQ(Describe(L.GetObject().get()), "i" + std::to_string(I));
    L.SetPosition(0);
    EXPECT_FALSE(L.PeekKeyword("100"));
    for (int I = 100; I < 400; ++I) ASSERT_EQ(Describe(L.GetObject().get()), "i" + std::to_string(I));
    EXPECT_TRUE(L.GetObject()->IsEOF());
  }
}
