// Embedded files (the EmbeddedFiles name tree) and file attachments of a
// document, saved into a folder or a stream.
#include <filesystem>
#include <unordered_set>
#include <vector>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvSafeFiles.h"
#include "pdf/page/PDPageCopy.h"
#include "pdf/page/PDPageImport.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

TkvPDEmbeddedFile::TkvPDEmbeddedFile(std::string AName, std::unique_ptr<TkvPDFileSpec> AFileDict)
    : Name(std::move(AName)), FileSpec(std::move(AFileDict)) {}
TkvPDEmbeddedFile::~TkvPDEmbeddedFile() = default;
TkvPDEmbeddedFile::TkvPDEmbeddedFile(TkvPDEmbeddedFile&&) noexcept = default;
TkvPDEmbeddedFile& TkvPDEmbeddedFile::operator=(TkvPDEmbeddedFile&&) noexcept = default;

namespace {

// Nodes of one name tree taken at most: a tree larger than this is damaged or hostile.
constexpr size_t kMaxTreeNodes = 1000000;
constexpr int32_t kChunk = 1 << 16;

TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() && !O->IsStream() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}

TkvPDDictionary* DictEntry(TkvPDDictionary* D, const char* Key) {
  return D ? AsDict(D->LookUp(Key)) : nullptr;
}

std::string StringBytes(TkvPDBaseObject* O) {
  const auto* S = static_cast<const TkvPDString*>(O);
  return S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
}

// The embedded-file stream of a file dictionary: /EF /F, else /EF /UF.
TkvPDStream* EmbeddedStream(TkvPDDictionary* FileDict) {
  TkvPDDictionary* EF = DictEntry(FileDict, "EF");
  if (!EF) return nullptr;
  for (const char* Key : {"F", "UF"}) {
    TkvPDBaseObject* S = EF->LookUp(Key);
    if (S && S->IsStream()) return static_cast<TkvPDStream*>(S);
  }
  return nullptr;
}

// The file name a file dictionary gives: /F, else /UF, as UTF-8.
std::string FileDictName(TkvPDDictionary* FileDict) {
  TkvPDFileSpec FS(FileDict);
  std::string Name = FS.GetFileName();
  if (Name.empty()) Name = kvStringEntry(FileDict, "UF");
  return kvPDFTextToUtf8(Name);
}

struct TEmbeddedEntry {
  TkvPDBaseObject* Key;  // the element before the file dictionary (any kind), or nullptr
  TkvPDDictionary* FileDict;
};

// The pairs of one Names array: every dictionary from index 1 on, with the
// element before it as its key.
void CollectLeaf(TkvPDArray* Names, std::vector<TEmbeddedEntry>& Out) {
  for (int32_t I = 1; I < Names->GetLength(); ++I)
    if (TkvPDDictionary* FileDict = AsDict(Names->Get(I))) Out.push_back({Names->Get(I - 1), FileDict});
}

// The tree under Top: a node with a Names array is a leaf (its Kids are not
// visited); otherwise its Kids in order. Every node is taken once, so looping
// Kids end.
std::vector<TEmbeddedEntry> EmbeddedEntries(TkvPDDictionary* Top) {
  std::vector<TEmbeddedEntry> Out;
  if (!Top) return Out;
  std::unordered_set<const TkvPDBaseObject*> Seen{Top};
  struct TFrame {
    TkvPDDictionary* Node;
    int32_t Kid;
  };
  std::vector<TFrame> Stack{{Top, -1}};
  while (!Stack.empty() && Seen.size() < kMaxTreeNodes) {
    TFrame& F = Stack.back();
    if (F.Kid < 0) {
      F.Kid = 0;
      TkvPDBaseObject* N = F.Node->LookUp("Names");
      if (N && N->IsArray()) {
        CollectLeaf(static_cast<TkvPDArray*>(N), Out);
        Stack.pop_back();
        continue;
      }
    }
    TkvPDBaseObject* K = F.Node->LookUp("Kids");
    auto* Kids = K && K->IsArray() ? static_cast<TkvPDArray*>(K) : nullptr;
    if (Kids && F.Kid < Kids->GetLength()) {
      TkvPDDictionary* Kid = AsDict(Kids->Get(F.Kid++));
      if (Kid && Seen.insert(Kid).second) Stack.push_back({Kid, -1});
      continue;
    }
    Stack.pop_back();
  }
  return Out;
}

// Copies the decoded data of Stream to the file, a chunk at a time.
void CopyToFile(TkvPDStream* Stream, std::FILE* F, const std::string& Path) {
  Stream->Reset();
  std::vector<char> Buf(kChunk);
  for (;;) {
    const int32_t Got = Stream->Read(Buf.data(), kChunk);
    if (Got <= 0) break;
    kvWriteFile(F, Buf.data(), static_cast<size_t>(Got), Path);
  }
}

void CopyToStream(TkvPDStream* Stream, TStream& Out) {
  Stream->Reset();
  std::vector<char> Buf(kChunk);
  for (;;) {
    const int32_t Got = Stream->Read(Buf.data(), kChunk);
    if (Got <= 0) break;
    Out.WriteBuffer(Buf.data(), Got);
  }
}

// Writes Stream as a new file named after Name (made safe; the unnamed
// counter's number when nothing is left of it) in ADirectory.
std::string SaveNewFile(TkvPDStream* Stream, const std::string& ADirectory, const std::string& Name,
                        int32_t& Unnamed, int32_t& Copies) {
  std::string Safe = kvSafeBaseName(Name);
  if (Safe.empty()) Safe = std::to_string(Unnamed++);
  return kvWriteNewFile(ADirectory, Safe, Copies, [Stream](std::FILE* F, const std::string& Path) {
    CopyToFile(Stream, F, Path);
  });
}

// The file-attachment annotation dictionaries of a page, in /Annots order.
std::vector<TkvPDDictionary*> Attachments(TkvPDDictionary* Page) {
  std::vector<TkvPDDictionary*> R;
  TkvPDBaseObject* A = Page ? Page->LookUp("Annots") : nullptr;
  if (!A || !A->IsArray()) return R;
  auto* Annots = static_cast<TkvPDArray*>(A);
  for (int32_t I = 0; I < Annots->GetLength(); ++I) {
    TkvPDDictionary* Annot = AsDict(Annots->Get(I));
    if (!Annot) continue;
    TkvPDBaseObject* Sub = Annot->LookUp("Subtype");
    if (Sub && Sub->IsName("FileAttachment")) R.push_back(Annot);
  }
  return R;
}

// An attachment's name: "#5C" stands for a backslash, and only the last path
// component counts (kvSafeBaseName takes it).
std::string AttachmentName(TkvPDDictionary* FileDict) {
  std::string Name = FileDictName(FileDict);
  for (size_t P; (P = Name.find("#5C")) != std::string::npos;) Name.replace(P, 3, "\\");
  return Name;
}

}  // namespace

std::vector<TkvPDEmbeddedFile> TkvPDDocument::GetEmbeddedFileNames() {
  if (FCatalog) FCatalog->WritePendingEmbeddedFiles();
  std::vector<TkvPDEmbeddedFile> R;
  TkvPDDictionary* Root = FCatalog ? FCatalog->GetRoot() : nullptr;
  int32_t Unnamed = 1;
  for (const TEmbeddedEntry& E : EmbeddedEntries(DictEntry(DictEntry(Root, "Names"), "EmbeddedFiles"))) {
    if (!EmbeddedStream(E.FileDict)) continue;
    std::string Name = E.Key && E.Key->IsString() ? FileDictName(E.FileDict) : std::to_string(Unnamed++);
    R.emplace_back(std::move(Name), std::make_unique<TkvPDFileSpec>(E.FileDict));
  }
  return R;
}

std::vector<std::string> TkvPDDocument::SaveEmbeddedFiles(const std::string& ADirectory) {
  if (FCatalog) FCatalog->WritePendingEmbeddedFiles();
  std::vector<std::string> Written;
  TkvPDDictionary* Root = FCatalog ? FCatalog->GetRoot() : nullptr;
  int32_t Unnamed = 1, Copies = 1;
  for (const TEmbeddedEntry& E : EmbeddedEntries(DictEntry(DictEntry(Root, "Names"), "EmbeddedFiles"))) {
    TkvPDStream* S = EmbeddedStream(E.FileDict);
    if (!S) continue;
    std::string Name = FileDictName(E.FileDict);
    if (Name.empty() && E.Key && E.Key->IsString()) Name = kvPDFTextToUtf8(StringBytes(E.Key));
    Written.push_back(SaveNewFile(S, ADirectory, Name, Unnamed, Copies));
  }
  return Written;
}

void TkvPDDocument::SaveEmbeddedFiles(TStream& AStream) {
  if (FCatalog) FCatalog->WritePendingEmbeddedFiles();
  TkvPDDictionary* Root = FCatalog ? FCatalog->GetRoot() : nullptr;
  TkvPDDictionary* Tree = DictEntry(DictEntry(Root, "Names"), "EmbeddedFiles");
  TkvPDBaseObject* N = Tree ? Tree->LookUp("Names") : nullptr;
  if (!N || !N->IsArray()) return;
  std::vector<TEmbeddedEntry> Entries;
  CollectLeaf(static_cast<TkvPDArray*>(N), Entries);
  for (const TEmbeddedEntry& E : Entries)
    if (TkvPDStream* S = EmbeddedStream(E.FileDict)) CopyToStream(S, AStream);
}

std::vector<std::string> TkvPDDocument::SaveAttachments(const std::string& ADirectory) {
  std::vector<std::string> Written;
  int32_t Unnamed = 1, Copies = 1;
  const int32_t Count = PageCount();
  for (int32_t P = 1; P <= Count; ++P) {
    for (TkvPDDictionary* Annot : Attachments(GetPageBaseObject(P))) {
      TkvPDDictionary* FileDict = DictEntry(Annot, "FS");
      TkvPDStream* S = EmbeddedStream(FileDict);
      if (!S) continue;
      Written.push_back(SaveNewFile(S, ADirectory, AttachmentName(FileDict), Unnamed, Copies));
    }
  }
  return Written;
}

bool TkvPDDocument::SaveAttachments(TStream& AStream, int32_t PageIndex, int32_t AttachmentIndex) {
  if (PageIndex < 1 || PageIndex > PageCount() || AttachmentIndex < 0) return false;
  const std::vector<TkvPDDictionary*> List = Attachments(GetPageBaseObject(PageIndex));
  if (static_cast<size_t>(AttachmentIndex) >= List.size()) return false;
  TkvPDStream* S = EmbeddedStream(DictEntry(List[static_cast<size_t>(AttachmentIndex)], "FS"));
  if (!S) return false;
  CopyToStream(S, AStream);
  return true;
}

int32_t TkvPDDocument::MergeEmbeddedFiles(TkvPDDocument& SourceDoc) {
  if (&SourceDoc == this || !FCatalog || !SourceDoc.FCatalog) return 0;
  TkvPDDictionary* SourceRoot = SourceDoc.FCatalog->GetRoot();
  const std::vector<TEmbeddedEntry> From =
      EmbeddedEntries(DictEntry(DictEntry(SourceRoot, "Names"), "EmbeddedFiles"));
  if (From.empty()) return 0;
  TkvPDPageImporter* Imp = Importer();
  TkvPDPageCopier* Copier = Imp ? Imp->CopierFor(SourceDoc.Parts()) : nullptr;
  if (!Copier) return 0;
  std::vector<std::pair<std::string, TkvPDObjectPtr>> Files;
  Files.reserve(From.size());
  int32_t Unnamed = 1;
  for (const TEmbeddedEntry& E : From) {
    TkvPDObjectPtr Copy = Copier->DuplicateObject(E.FileDict);
    if (!Copy) continue;
    // The key as the source has it; one that is no string is named after the file.
    std::string Key;
    if (E.Key && E.Key->IsString()) {
      Key = StringBytes(E.Key);
    } else {
      const std::string Name = FileDictName(E.FileDict);
      Key = Name.empty() ? std::to_string(Unnamed++) : kvEncodeTextString(Utf8ToWide(Name));
    }
    Files.emplace_back(std::move(Key), std::move(Copy));
  }
  Imp->Finish();
  FCatalog->AddEmbeddedFiles(Files);
  return static_cast<int32_t>(Files.size());
}

}  // namespace vellumo
