#include "convert/readers/xml/kvXMLParser.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "convert/readers/xml/kvStreamReader.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {

namespace {
const std::string Empty;

// True when every byte belongs to a well-formed UTF-8 character: no overlong form, no
// surrogate, nothing past U+10FFFF, no sequence cut short.
bool IsStrictUtf8(std::string_view S) {
  const size_t N = S.size();
  size_t I = 0;
  while (I < N) {
    // Runs of ASCII, most of a part, are passed over eight bytes at a time.
    while (N - I >= 8) {
      uint64_t W;
      std::memcpy(&W, S.data() + I, 8);
      if (W & 0x8080808080808080ull) break;
      I += 8;
    }
    if (I >= N) break;
    const uint8_t B = uint8_t(S[I]);
    if (B < 0x80) {
      ++I;
      continue;
    }
    size_t Len;
    char32_t C, Min;
    if (B >= 0xC2 && B <= 0xDF)
      Len = 2, C = B & 0x1F, Min = 0x80;
    else if (B >= 0xE0 && B <= 0xEF)
      Len = 3, C = B & 0x0F, Min = 0x800;
    else if (B >= 0xF0 && B <= 0xF4)
      Len = 4, C = B & 0x07, Min = 0x10000;
    else
      return false;
    if (N - I < Len) return false;
    for (size_t K = 1; K < Len; ++K) {
      const uint8_t T = uint8_t(S[I + K]);
      if ((T & 0xC0) != 0x80) return false;
      C = (C << 6) | (T & 0x3F);
    }
    if (C < Min || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return false;
    I += Len;
  }
  return true;
}
}  // namespace

const std::string& PXMLNode::NodeName() const { return FNode ? FNode->Name : Empty; }
const std::string& PXMLNode::NodeValue() const { return FNode ? FNode->Text : Empty; }

std::string PXMLNode::GetAttribute(const std::string& Name) const {
  if (!FNode) return std::string();
  const kvxml::TXmlAttribute* A = FNode->AttributeList.Find(Name);
  return A ? A->Value() : std::string();
}

bool PXMLNode::FindAttribute(const std::string& Name, std::string& Value) const {
  Value = GetAttribute(Name);
  return !Value.empty();
}

PXMLNode PXMLNode::FindChild(const std::string& Name) const {
  return FNode ? PXMLNode(FNode->ChildNodes.Find(Name, 1u << kvxml::ntElement)) : PXMLNode();
}

PXMLNode PXMLNode::FirstChild() const {
  return FNode && FNode->ChildNodes.Count() ? PXMLNode(FNode->ChildNodes.Get(0)) : PXMLNode();
}

PXMLNode PXMLNode::NextSibling() const {
  return FNode ? PXMLNode(FNode->NextSibling()) : PXMLNode();
}

PXMLNode PXMLNode::FirstElement() const {
  PXMLNode N = FirstChild();
  while (N && N->NodeType != kvxml::ntElement) N = N.NextSibling();
  return N;
}

PXMLNode PXMLNode::NextElement() const {
  PXMLNode N = NextSibling();
  while (N && N->NodeType != kvxml::ntElement) N = N.NextSibling();
  return N;
}

PXMLNode PXMLNode::Getparent() const { return FNode ? PXMLNode(FNode->Parent) : PXMLNode(); }

PXMLNode PXMLNode::CreateElement(const std::string& Name) const {
  return FNode ? PXMLNode(FNode->AddChild(Name)) : PXMLNode();
}

void PXMLNode::AppendChild(PXMLNode Child) const {
  if (FNode && Child) FNode->ChildNodes.Add(Child.Node());
}

void TXMLDocument::LoadPart(TStream& Stream) {
  // Parts are nearly always well-formed UTF-8: then the tree reads the bytes as they are
  // (without a UTF-8 byte-order mark), which is what decoding and encoding them again gives.
  const int64_t Size = Stream.GetSize();
  if (Size > 0 && Size <= int64_t(std::numeric_limits<int32_t>::max())) {
    std::string Bytes(static_cast<size_t>(Size), '\0');
    Stream.SetPosition(0);
    const int64_t Got = Stream.Read(Bytes.data(), Size);
    if (Got == Size) {
      std::string_view View(Bytes);
      const bool Utf16 = View.substr(0, 2) == "\xFF\xFE" || View.substr(0, 2) == "\xFE\xFF";
      if (View.substr(0, 3) == "\xEF\xBB\xBF") View.remove_prefix(3);
      if (!Utf16 && IsStrictUtf8(View)) {
        ReadDocument(View.size() == Bytes.size() ? Bytes : std::string(View));
        return;
      }
    }
  }
  Stream.SetPosition(0);
  // Otherwise the reader decodes the part block by block, keeping characters cut at a
  // block's end whole, with its byte-order mark deciding the encoding; bytes that start no
  // character become replacement characters.
  TkvStreamReader Reader(&Stream, CP_UTF8, true, 4096);
  ReadDocument(WideToUtf8(Reader.ReadToEnd()));
}

std::unique_ptr<IXMLDocument> CreateXMLDocument() { return std::make_unique<IXMLDocument>(); }

}  // namespace vellumo::kvconv
