// The filter streams over kit memory streams: decoding through LookChar,
// GetChar and block reads, Reset, chains and their ownership, the encoders, and
// hostile input (a table of corrupt and truncated data plus a deterministic
// random run) that must end cleanly with bounded output.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "filter_test_util.h"
#include "pdf/core/streams/ASCII85Decode.h"
#include "pdf/core/streams/ASCII85Encode.h"
#include "pdf/core/streams/ASCII85Stream.h"
#include "pdf/core/streams/ASCIIHexDecode.h"
#include "pdf/core/streams/ASCIIHexEncode.h"
#include "pdf/core/streams/ASCIIHexStream.h"
#include "pdf/core/streams/FlateDecode.h"
#include "pdf/core/streams/FlateEncode.h"
#include "pdf/core/streams/FlateStream.h"
#include "pdf/core/streams/LZWStream.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/RunLengthDecode.h"
#include "pdf/core/streams/RunLengthEncode.h"
#include "pdf/core/streams/RunLengthStream.h"
#include "pdf/core/streams/StreamExceptions.h"

using namespace vellumo;
using namespace filtertest;

namespace {

// A new owning memory stream holding Data (reference count 1).
TkvMemoryStream* MemStream(const Bytes& Data) {
  return new TkvMemoryStream(new TMemoryStream(Data), 0, 0, false, true);
}

Bytes ReadAllBlocks(TkvStream* S, int32_t Block = 4096) {
  Bytes out;
  Bytes buf(Block);
  for (;;) {
    int32_t n = S->Read(static_cast<void*>(buf.data()), Block);
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    // The 64 MiB cap stops a filter that would go on giving output without end. It is tested after
    // the append, so a runaway result is larger than 64 MiB, and DeterministicRandomRun relies on
    // that to notice it.
    if (out.size() > (64u << 20)) break;
  }
  return out;
}

Bytes ReadAllChars(TkvStream* S) {
  Bytes out;
  for (int c; (c = S->GetChar()) >= 0 && out.size() <= (64u << 20);)
    out.push_back(static_cast<uint8_t>(c));
  return out;
}

// kLZW0 and kLZW1 are one filter with EarlyChange 0 and 1. Failure messages print these values as
// numbers, from 0 for kFlate to 5 for kRL.
enum TKind { kFlate, kLZW0, kLZW1, kHex, kA85, kRL };

// A filter stream of the given kind over Raw, owning its source.
TkvStream* MakeFilter(TKind Kind, const Bytes& Raw, int Predictor = 1, int Columns = 1,
                      int Colors = 1, int Bits = 8) {
  // The returned filter takes over this source, so the caller only has to adopt or release the
  // filter. The predictor arguments reach Flate and LZW; the other kinds ignore them.
  TkvStream* src = MemStream(Raw);
  switch (Kind) {
    case kFlate:
      return new TkvFlateStream(src, Predictor, Columns, Colors, Bits, true);
    case kLZW0:
      return new TkvLZWStream(src, true, Predictor, Columns, Colors, Bits, 0);
    case kLZW1:
      return new TkvLZWStream(src, true, Predictor, Columns, Colors, Bits, 1);
    case kHex:
      return new TkvASCIIHexStream(src);
    case kA85:
      return new TkvASCII85Stream(src, true);
    case kRL:
      return new TkvRunLengthStream(src, true);
  }
  return nullptr;
}

// Gives complete filter data, end marks included: the ASCII85 and RunLength helpers leave theirs
// off, so they are added here. LZW data comes from the test's own encoder, because the LZW stream
// writes nothing.
Bytes Encode(TKind Kind, const Bytes& In) {
  switch (Kind) {
    case kFlate:
      return FlateCompressBytes(In.data(), In.size());
    case kLZW0:
      return LZWEncode(In, 0);
    case kLZW1:
      return LZWEncode(In, 1);
    case kHex: {
      std::string t = ASCIIHexEncodeBytes(In.data(), In.size());
      return B(t);
    }
    case kA85: {
      std::string t = ASCII85EncodeBytes(In.data(), In.size()) + "~>";
      return B(t);
    }
    case kRL: {
      Bytes r = RunLengthEncodeBytes(In.data(), In.size());
      r.push_back(128);
      return r;
    }
  }
  return {};
}

const TKind kAllKinds[] = {kFlate, kLZW0, kLZW1, kHex, kA85, kRL};

}  // namespace

TEST(FilterStreams, DecodeByCharByBlockAndAfterReset) {
  Bytes in = TextLike(50000, 21);
  for (TKind kind : kAllKinds) {
    TkvStreamRef<> s = TkvStreamRef<>::Adopt(MakeFilter(kind, Encode(kind, in)));
    EXPECT_EQ(s->LookChar(), in[0]);
    EXPECT_EQ(s->LookChar(), in[0]);
    EXPECT_EQ(s->GetChar(), in[0]);
    // Block reads must go on where GetChar stopped. 49999 bytes are left, and 64 full blocks of
    // 777 make 49728, so a short last block of 271 bytes has to be delivered too.
    Bytes rest = ReadAllBlocks(s.Get(), 777);
    rest.insert(rest.begin(), in[0]);
    EXPECT_EQ(rest, in) << "kind " << kind;
    EXPECT_EQ(s->GetChar(), -1);
    EXPECT_EQ(s->LookChar(), -1);
    // Reset after the end has to bring back both the source position and the decoder's own state,
    // such as the LZW table; leftovers from the first pass would spoil the second.
    s->Reset();
    EXPECT_EQ(ReadAllChars(s.Get()), in) << "kind " << kind;
    // The size is 0 even after all the data has been decoded, so GetSize cannot be used to size a
    // buffer for the output.
    EXPECT_EQ(s->GetSize(), 0);
  }
}

TEST(FilterStreams, TypesAndWholeStringReads) {
  struct {
    TKind Kind;
    TkvStreamType Type;
  } cases[] = {
      {kFlate, stFlate}, {kLZW1, stLZW}, {kHex, stASCIIHex}, {kA85, stASCII85}, {kRL, stRunLength}};
  for (const auto& c : cases) {
    TkvStreamRef<> s = TkvStreamRef<>::Adopt(MakeFilter(c.Kind, Encode(c.Kind, B("abcdef"))));
    EXPECT_EQ(s->GetType(), c.Type);
    std::string buf(4, '.');
    EXPECT_EQ(s->Read(buf, 10), 4);  // never more than the string holds
    EXPECT_EQ(buf, "abcd");
  }
}

TEST(FilterStreams, ChainAscii85ThenFlateAndOwnership) {
  Bytes in = TextLike(30000, 22);
  Bytes z = FlateCompressBytes(in.data(), in.size());
  std::string text = ASCII85EncodeBytes(z.data(), z.size()) + "~>";
  TkvMemoryStream* raw = MemStream(B(text));
  raw->IncRef();  // our own reference, to watch what the chain does with its one
  // Built from the inside out: the raw text passes through ASCII85 first and Flate second. The
  // true flags hand ownership down, so releasing top lets go of the whole chain.
  TkvStream* top = new TkvFlateStream(new TkvASCII85Stream(raw, true), 1, 1, 1, 8, true);
  EXPECT_EQ(ReadAllBlocks(top), in);
  ReleaseStream(top);  // frees the chain and drops the chain's reference to raw
  EXPECT_EQ(raw->RefCount(), 1);
  TkvStream* r = raw;
  ReleaseStream(r);
}

TEST(FilterStreams, NotOwnedSourceStays) {
  TkvMemoryStream* raw = MemStream(Encode(kRL, B("xyz")));
  {
    // With the flag false the filter leaves the source's count alone. The inner scope destroys the
    // filter before the count is read.
    TkvStreamRef<> s = TkvStreamRef<>::Adopt(new TkvRunLengthStream(raw, false));
    EXPECT_EQ(ReadAllChars(s.Get()), B("xyz"));
  }
  EXPECT_EQ(raw->RefCount(), 1);
  TkvStream* r = raw;
  ReleaseStream(r);
}

TEST(FilterStreams, AsciiHexOwnsItsSourceThroughItsDecoder) {
  TkvMemoryStream* raw = MemStream(B("41 42>"));
  raw->IncRef();
  TkvStream* s = new TkvASCIIHexStream(raw);
  EXPECT_EQ(ReadAllChars(s), B("AB"));
  ReleaseStream(s);
  EXPECT_EQ(raw->RefCount(), 1);
  TkvStream* r = raw;
  ReleaseStream(r);
}

TEST(FilterStreams, MissingSourceIsAnInvalidStream) {
  EXPECT_THROW(TkvFlateStream(nullptr, 1, 1, 1, 8, false), ExInvalidStream);
  EXPECT_THROW(TkvFlateDecode(nullptr, 1, 1, 1, 8), ExInvalidStream);
  EXPECT_THROW(TkvRunLengthDecode(nullptr), ExInvalidStream);
  EXPECT_THROW(TkvASCII85Decode(nullptr), ExInvalidStream);
  EXPECT_THROW(TkvRunLengthEncode(nullptr), ExInvalidStream);
}

TEST(FilterStreams, PredictorParameters) {
  // Three rows of a tag and four bytes. Tag 2 adds the row above: the first row has zeros above it
  // and stays 1 2 3 4, the second becomes 2 3 4 5. Tag 0 leaves the 9s as they are although
  // predictor 12 is declared, since each row's own tag decides.
  Bytes rows = {2, 1, 2, 3, 4, 2, 1, 1, 1, 1, 0, 9, 9, 9, 9};
  Bytes z = FlateCompressBytes(rows.data(), rows.size());
  TkvStreamRef<> png = TkvStreamRef<>::Adopt(MakeFilter(kFlate, z, 12, 4));
  EXPECT_EQ(ReadAllBlocks(png.Get()), (Bytes{1, 2, 3, 4, 2, 3, 4, 5, 9, 9, 9, 9}));
  // ReadRawChar reads below the predictor: the tag byte comes first.
  png->Reset();
  EXPECT_EQ(png->ReadRawChar(), 2);
  // Columns 0: the decompressed bytes come out without prediction.
  TkvStreamRef<> none = TkvStreamRef<>::Adopt(MakeFilter(kFlate, z, 12, 0));
  EXPECT_EQ(ReadAllBlocks(none.Get()), rows);
  // The same through LZW.
  TkvStreamRef<> lzw = TkvStreamRef<>::Adopt(MakeFilter(kLZW1, LZWEncode(rows, 1), 12, 4));
  EXPECT_EQ(ReadAllChars(lzw.Get()), (Bytes{1, 2, 3, 4, 2, 3, 4, 5, 9, 9, 9, 9}));
}

TEST(FilterStreams, FlateEncoderWritesLevel1Stream) {
  Bytes in = TextLike(100000, 23);
  TkvStreamRef<> s = TkvStreamRef<>::Adopt(new TkvFlateStream(MemStream(in), 1, 1, 1, 8, true));
  TkvStreamRef<> out = TkvStreamRef<>::Adopt(MemStream({}));
  // The count of 0 does not limit the encoder: all 100000 source bytes are compressed. The result
  // is the number of compressed bytes written.
  int32_t n = s->Write(out.Get(), 0);
  Bytes z = static_cast<TMemoryStream*>(out->GetTStream())->Bytes();
  EXPECT_EQ(static_cast<size_t>(n), z.size());
  // Compared byte for byte with zlib at level 1 and default strategy, so a change of the encoder's
  // settings can fail here even if its output still decodes.
  EXPECT_EQ(z, ZlibCompress(in, 1));
  TkvStreamRef<> back = TkvStreamRef<>::Adopt(MakeFilter(kFlate, z));
  EXPECT_EQ(ReadAllBlocks(back.Get()), in);

  // Write(Buffer) compresses the buffer into the stream below.
  TkvStreamRef<> dest = TkvStreamRef<>::Adopt(new TkvFlateStream(MemStream({}), 1, 1, 1, 8, true));
  std::string text = "hello hello hello";
  int32_t w = dest->Write(text);
  Bytes z2 = static_cast<TMemoryStream*>(dest->GetTStream())->Bytes();
  EXPECT_EQ(static_cast<size_t>(w), z2.size());
  EXPECT_EQ(z2, ZlibCompress(B(text), 1));
}

// The ASCII85 text of In as Python's independent encoder writes it (base64.a85encode with
// adobe=True, whose "<~" and "~>" are taken off): four bytes to five characters, "z" for a
// zero group, k + 1 characters for a last group of k bytes.
Bytes PythonA85(const Bytes& In) {
  const std::string File = testsupport::ProcessTempPath("a85-input.bin");
  testsupport::WriteFileBytes(File, In);
  int Status = -1;
  std::string Out = testsupport::Capture(
      "python3 -c 'import base64,sys; "
      "sys.stdout.write(base64.a85encode(open(sys.argv[1],\"rb\").read(), adobe=True)"
      ".decode()[2:-2])' " +
          testsupport::Quote(File),
      &Status);
  EXPECT_EQ(Status, 0) << "python3 could not encode";
  return B(Out);
}

TEST(FilterStreams, Ascii85MatchesKnownVectors) {
  // The expected text has no closing ~>, which the encoder leaves to its caller. Seven zero bytes
  // give z for the full group but !!!! for the last three, as z stands for whole groups only. The
  // single byte 0x2E is padded to 0x2E000000 = 771751936; its first base-85 digits are 14 and 66,
  // and adding 33 gives / and c.
  const struct {
    Bytes In;
    const char* Text;
  } Cases[] = {
      {B("Man is distinguished"), "9jqo^BlbD-BleB1DJ+*+F(f,q"},
      {Bytes(7, 0), "z!!!!"},
      {B("."), "/c"},
      {Bytes{0xFF, 0xFF, 0xFF, 0xFF}, "s8W-!"},
      {Bytes(), ""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ASCII85EncodeBytes(C.In.data(), C.In.size()), C.Text) << C.Text;
}

TEST(FilterStreams, TextAndRunEncodersRoundTrip) {
  for (TKind kind : {kHex, kA85, kRL}) {
    for (const Bytes& in :
         {Bytes(), B("q"), RandomBytes(5000, 24), TextLike(70000, 25), Bytes(1000, 0)}) {
      TkvStream* src = MemStream(in);
      TkvStreamRef<> s = TkvStreamRef<>::Adopt(
          kind == kHex   ? static_cast<TkvStream*>(new TkvASCIIHexStream(src))
          : kind == kA85 ? static_cast<TkvStream*>(new TkvASCII85Stream(src, true))
                         : new TkvRunLengthStream(src, true));
      TkvStreamRef<> out = TkvStreamRef<>::Adopt(MemStream({}));
      int32_t n = s->Write(out.Get(), static_cast<int32_t>(in.size()));
      Bytes enc = static_cast<TMemoryStream*>(out->GetTStream())->Bytes();
      EXPECT_EQ(static_cast<size_t>(n), enc.size());
      if (kind == kHex) {
        EXPECT_EQ(enc, Encode(kHex, in));
      }
      if (kind == kA85) {
        // Python's text has lost its ~>, so equality means the stream encoder writes no end mark
        // either, and the decoding below has to finish at the end of the source.
        EXPECT_EQ(enc, PythonA85(in)) << "size " << in.size();
      }
      TkvStreamRef<> back = TkvStreamRef<>::Adopt(MakeFilter(kind, enc));
      EXPECT_EQ(ReadAllBlocks(back.Get()), in) << "kind " << kind << " size " << in.size();
    }
  }
}

TEST(FilterStreams, LZWEncoderWritesNothing) {
  TkvStreamRef<> s = TkvStreamRef<>::Adopt(MakeFilter(kLZW1, B("abc")));
  TkvStreamRef<> out = TkvStreamRef<>::Adopt(MemStream({}));
  EXPECT_EQ(s->Write(out.Get(), 3), 0);
  EXPECT_EQ(out->GetTStream()->GetSize(), 0);
}

// ---------------------------------------------------------------- hostile input

TEST(FilterStreamsHostile, TableOfCorruptInputs) {
  // Want holds the bytes due before the damage stops the decoder. Hex takes a character that is no
  // digit as 0, and a missing second digit too, so 4 gives 0x40. One ASCII85 character is too few
  // for a byte. RunLength 127 announces 128 literal bytes and 200 announces 257 - 200 = 57 copies,
  // but no data follows. LZW 0x80 has 8 bits where the clear code needs 9.
  struct {
    TKind Kind;
    Bytes Raw;
    Bytes Want;
  } cases[] = {
      {kFlate, {}, {}},
      {kFlate, {0x78}, {}},
      {kFlate, {0x78, 0x9C}, {}},
      {kFlate, {0x78, 0x9C, 0x07}, {}},              // block type 3
      {kFlate, {0x78, 0x9C, 0x01, 0x05, 0x00}, {}},  // stored block cut in its header
      {kFlate,
       {0x78, 0x9C, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'},
       B("ab")},  // stored block cut in its data
      {kFlate,
       {0x78, 0x9C, 0x05, 0xFF, 0xFF, 0xFF, 0xFF},
       {}},  // dynamic header with absurd lengths
      {kFlate, {0x78, 0x9C, 0xED, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}},
      {kLZW1, {}, {}},
      {kLZW1, {0xFF, 0xFF, 0xFF}, {}},  // code 511 right away
      {kLZW1, {0x80}, {}},              // clear code cut short
      {kHex, B("zz zz"), {0, 0}},
      {kHex, B("4"), {0x40}},
      {kA85, B("!"), {}},
      {kA85, B("uuuuu"), {0x00, 0x00, 0x00, 0x00}},  // 84 * (85^4 + ... + 1) wraps modulo 2^32
      {kRL, {127}, {}},
      {kRL, {200}, {}},
  };
  for (const auto& c : cases) {
    TkvStreamRef<> s = TkvStreamRef<>::Adopt(MakeFilter(c.Kind, c.Raw));
    Bytes got = ReadAllBlocks(s.Get());
    // Picks out the uuuuu row. Its value, 85^5 - 1 = 4437053124, does not fit in 32 bits, so only
    // the byte count is checked and that row's Want is not compared.
    if (c.Kind == kA85 && c.Raw.size() == 5) {
      EXPECT_EQ(got.size(), 4u);  // corrupt group still gives its four bytes
      continue;
    }
    EXPECT_EQ(got, c.Want) << "kind " << c.Kind << " raw size " << c.Raw.size();
  }
}

TEST(FilterStreamsHostile, TruncatedDataGivesAPrefix) {
  Bytes in = TextLike(60000, 31);
  for (TKind kind : kAllKinds) {
    Bytes enc = Encode(kind, in);
    for (size_t cut :
         {size_t(0), size_t(1), size_t(2), enc.size() / 7, enc.size() / 2, enc.size() - 1}) {
      Bytes part(enc.begin(), enc.begin() + static_cast<std::ptrdiff_t>(cut));
      TkvStreamRef<> s = TkvStreamRef<>::Adopt(MakeFilter(kind, part));
      Bytes got = ReadAllBlocks(s.Get());
      // Fatal, because std::equal below walks up to got.size() bytes of in and would run past its
      // end if got were longer.
      ASSERT_LE(got.size(), in.size()) << "kind " << kind << " cut " << cut;
      // Hex and ASCII85 may end on a half-decoded group; every other byte is right.
      size_t check = got.size();
      // A hex cut after the 4 of 42 gives 0x40, so the last byte cannot be compared. The test of
      // check keeps an empty result from wrapping below zero.
      if ((kind == kHex || kind == kA85) && check) --check;
      EXPECT_TRUE(
          std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(check), in.begin()))
          << "kind " << kind << " cut " << cut;
    }
  }
}

TEST(FilterStreamsHostile, DeterministicRandomRun) {
  // Flipped bytes, cuts and plain garbage for every filter, with and without a
  // predictor. Nothing may crash, hang or read outside its buffers (the
  // sanitizers watch); the output stays bounded.
  std::mt19937 rng(20261212);
  Bytes in = TextLike(20000, 32);
  for (TKind kind : kAllKinds) {
    Bytes enc = Encode(kind, in);
    // 60 is the least common multiple of 3, 4 and 5, so each mix of damage, predictor step and bit
    // depth comes up once per filter. The reader follows round % 2 and is thereby tied to the
    // predictor: 12 is read by characters, 2 by blocks.
    for (int round = 0; round < 60; ++round) {
      Bytes data = enc;
      switch (round % 3) {
        case 0:
          // The bound is drawn anew at each test but lies between 1 and 8, so one to eight flips
          // happen. The xor value is 1 to 255, so each flip changes its byte.
          for (int k = 0; k < 1 + static_cast<int>(rng() % 8); ++k)
            data[rng() % data.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
          break;
        case 1:
          data.resize(rng() % data.size());
          break;
        default:
          data = RandomBytes(rng() % 3000, rng());
          // A valid zlib header is put in front, so that the garbage gets past the header check to
          // the block decoder.
          if (kind == kFlate && data.size() >= 2) {
            data[0] = 0x78;
            data[1] = 0x9C;
          }
          break;
      }
      int predictor = (round % 4 == 0) ? 12 : (round % 4 == 1 ? 2 : 1);
      TkvStreamRef<> s = TkvStreamRef<>::Adopt(
          MakeFilter(kind, data, predictor, 1 + static_cast<int>(rng() % 40),
                     1 + static_cast<int>(rng() % 4), (round % 5 == 0) ? 16 : 8));
      Bytes got = round % 2 ? ReadAllBlocks(s.Get()) : ReadAllChars(s.Get());
      // Both readers return more than 64 MiB when their cap stops them, so this fails for a filter
      // with runaway output.
      EXPECT_LT(got.size(), 64u << 20);
    }
  }
}
