// A copied stream keeps its stored bytes with the filters and parameters that
// describe them, for every filter, single or chained, from plain and encrypted
// sources into plain and encrypted files. qpdf reads the bytes back (it
// decrypts, and with --raw-stream-data leaves the filters alone).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/page/PDPage.h"
#include "support/JsonReader.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

struct TCase {
  const char* Name;     // the XObject's resource name
  const char* Entries;  // Filter and DecodeParms as written in the file
  const char* Data;     // stored bytes (never decoded by the copy)
};

// The data need not decode: a copy that decoded or re-encoded anything would
// change it or its filters.
const TCase kCases[] = {
    {"Dct", "/Filter /DCTDecode", "\xFF\xD8 not decoded \xFF\xD9"},
    {"HexFlate", "/Filter [/ASCIIHexDecode /FlateDecode]", "789C0300000000000001>"},
    {"Lzw", "/Filter /LZWDecode /DecodeParms << /Predictor 2 /Columns 4 /EarlyChange 0 >>",
     "\x80\x0b\x60\x50"},
    {"RunLength", "/Filter /RunLengthDecode",
     "\x02"
     "abc\xfe"
     "d\x80"},
    {"Jpx", "/Filter /JPXDecode", "\x00\x00\x00\x0cjP  \r\n\x87\n"},
    {"Fax", "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 /BlackIs1 true >>",
     "\x26\xa0\x00\x10\x01"},
    {"A85Dct", "/Filter [/ASCII85Decode /DCTDecode] /DecodeParms [null << /ColorTransform 0 >>]",
     "s8W-!s8W-!~>"},
    {"Plain", "", "q 1 0 0 1 0 0 cm Q"},
};

std::string Fixture() {
  std::string XObjects, Streams;
  std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "", "",
                                      "<< /Length 6 >>\nstream\nq Q \nW\nendstream"};
  int N = 6;
  for (const TCase& C : kCases) {
    const std::string Data = C.Data;
    XObjects += " /" + std::string(C.Name) + " " + std::to_string(N) + " 0 R";
    Objects.push_back(
        "<< /Type /XObject /Subtype /Image /Width 8 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 " +
        std::string(C.Entries) + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" +
        Data + "\nendstream");
    ++N;
  }
  Objects[2] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
      "/Resources 4 0 R >>";
  Objects[3] = "<< /XObject <<" + XObjects + " >> >>";
  return ts::BuildPdf(Objects);
}

// A JSON value as compact text, for comparing entries.
std::string JsonText(const ts::TJson& V) {
  switch (V.Kind) {
    case ts::TJson::Number:
      return std::to_string(V.Num);
    case ts::TJson::String:
      return V.Str;
    case ts::TJson::Boolean:
      return V.Bool ? "true" : "false";
    case ts::TJson::Array: {
      std::string R = "[";
      for (const auto& I : V.Items) R += JsonText(I) + " ";
      return R + "]";
    }
    case ts::TJson::Object: {
      std::string R = "<<";
      for (const auto& [K, M] : V.Members) R += K + " " + JsonText(M) + " ";
      return R + ">>";
    }
    default:
      return "null";
  }
}

// Resource name -> (the data qpdf reads as stored, the stream's Filter and
// DecodeParms as qpdf shows them) in File.
std::map<std::string, std::pair<std::string, std::string>> StoredStreams(
    const std::string& File, const std::string& Password) {
  TkvPDDocument D;
  D.SetPassword(Password);
  D.LoadDocument(File);
  std::map<std::string, std::pair<std::string, std::string>> R;
  auto* Res = static_cast<TkvPDDictionary*>(D.GetPage(1)->GetAttribute("Resources"));
  auto* X = Res ? static_cast<TkvPDDictionary*>(Res->LookUp("XObject")) : nullptr;
  if (!X) return R;
  for (int32_t I = 0; I < X->GetLength(); ++I) {
    TkvPDBaseObject* Ref = X->GetValueRefObj(I);
    if (!Ref || !Ref->IsIndirectRef()) continue;
    bool Ok = false;
    const uint32_t Num = Ref->GetObjNumber();
    std::string Data = ts::QpdfStreamData(File, Num, Ok, Password, true);
    EXPECT_TRUE(Ok) << File << " object " << Num;
    const ts::TJson Json = ts::TJsonReader::Parse(ts::Capture(
        ts::Tool("qpdf") + ts::PasswordOption("qpdf", Password) +
        " --json --json-key=qpdf --json-object=" + std::to_string(Num) + " " + ts::Quote(File)));
    const ts::TJson* Q = Json.Get("qpdf");
    const ts::TJson* Obj =
        Q && Q->Items.size() > 1 ? Q->Items[1].Get("obj:" + std::to_string(Num) + " 0 R") : nullptr;
    const ts::TJson* Dict = Obj && Obj->Get("stream") ? Obj->Get("stream")->Get("dict") : nullptr;
    EXPECT_TRUE(Dict) << File << " object " << Num;
    auto Entry = [&](const std::string& Key) {
      const ts::TJson* V = Dict ? Dict->Get(Key) : nullptr;
      return V ? JsonText(*V) : std::string("none");
    };
    R[X->GetKey(I)] = {Data, Entry("/Filter") + " " + Entry("/DecodeParms")};
  }
  return R;
}

TEST(PageCopyStreams, CopiesKeepStoredBytesAndFiltersWithAndWithoutEncryption) {
  if (!ts::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  ts::TTempDir Tmp;
  const std::string Plain = Tmp / "plain.pdf", Aes = Tmp / "aes.pdf";
  const std::string Text = Fixture();
  ts::WriteFileBytes(Plain, std::vector<uint8_t>(Text.begin(), Text.end()));
  ts::Shell(ts::Tool("qpdf") + " --stream-data=preserve --encrypt u o 128 --use-aes=y -- " +
            ts::Quote(Plain) + " " + ts::Quote(Aes));
  const auto Want = StoredStreams(Plain, "");
  ASSERT_EQ(Want.size(), std::size(kCases));
  EXPECT_EQ(StoredStreams(Aes, "u"), Want);

  struct TRun {
    std::string Source, SourcePassword;
    bool Encrypt;
  };
  for (const TRun& Run : {TRun{Plain, "", false}, TRun{Plain, "", true}, TRun{Aes, "u", false},
                          TRun{Aes, "u", true}}) {
    const std::string What = Run.Source + (Run.Encrypt ? " into an encrypted file" : "");
    TkvPDDocument Src;
    Src.SetPassword(Run.SourcePassword);
    Src.LoadDocument(Run.Source);
    TkvPDDocument One;
    One.NewDocument(0, 0, 612, 792);
    ASSERT_TRUE(One.InsertPages(0, Src, 1, 1)) << What;
    One.DeletePage(2);
    std::string OutPassword;
    if (Run.Encrypt) {
      TkvPDPermissions P;
      P.Enable = true;
      P.Level = elRC4_128Bit;
      P.OwnerPassword = "owner";
      P.UserPassword = "user";
      std::string Pw;
      One.Authorize(P, Pw);
      OutPassword = "user";
    }
    const std::string Out = Tmp / "out.pdf";
    TkvPDSaveFlags F;
    F.Full = true;
    One.SaveDocument(Out, F);
    // The fake data is not meant to decode, so qpdf --check cannot be asked;
    // qpdf must read the file's structure and each stream (StoredStreams).
    EXPECT_EQ(ts::Capture(ts::Tool("qpdf") + " --show-npages --password=" + OutPassword + " " +
                          ts::Quote(Out)),
              "1\n")
        << What;
    const auto Got = StoredStreams(Out, OutPassword);
    for (const auto& [Name, Stored] : Want) {
      ASSERT_TRUE(Got.count(Name)) << What << ": " << Name;
      EXPECT_EQ(Got.at(Name).first, Stored.first) << What << ": " << Name;
      EXPECT_EQ(Got.at(Name).second, Stored.second) << What << ": " << Name;
    }
  }
}

}  // namespace
}  // namespace vellumo
