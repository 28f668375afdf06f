/*
 * Opens a zip archive held in memory and answers questions about its items through relationship
 * lists. Both package constructors end in Open, which must read the archive before it loads the
 * package list. A part takes its list from the package's cache when it is made, but goes back to
 * the archive for its bytes at each GetStream. Zip errors met while opening or extracting are
 * turned into ExInvalidPackage, so callers need not know the zip layer.
 */
#include "convert/readers/docx/kvOOXMLPackage.h"

#include "convert/readers/docx/kvDOCXNamespaces.h"
#include "convert/readers/xml/kvXMLParser.h"

namespace vellumo::kvconv {

namespace {

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// An escape is decoded only when two hex digits follow: "%41" gives 4 * 16 + 1 = 65, "A", while
// "%4" or "%zz" stays as written.
std::string PercentDecode(const std::string& S) {
  std::string R;
  R.reserve(S.size());
  for (size_t I = 0; I < S.size(); ++I) {
    int Hi, Lo;
    if (S[I] == '%' && I + 2 < S.size() && (Hi = HexValue(S[I + 1])) >= 0 &&
        (Lo = HexValue(S[I + 2])) >= 0) {
      R += static_cast<char>(Hi * 16 + Lo);
      I += 2;
    } else {
      R += S[I];
    }
  }
  return R;
}

// The scan runs to the end, so with duplicates the later entry wins. The pointer leads into L and
// is good only while L lives unchanged.
const TkvPackageRelationShip* LastWhere(const TkvRelationList& L, bool ById, const std::string& V) {
  const TkvPackageRelationShip* Found = nullptr;
  for (const TkvPackageRelationShip& R : L)
    if ((ById ? R.Id : R.RelationshipType) == V) Found = &R;
  return Found;
}

}  // namespace

std::string ResolvePartTarget(const std::string& SourcePart, const std::string& Target) {
  std::string T = PercentDecode(Target);
  // A fragment or query names no other item.
  const size_t Cut = T.find_first_of("#?");
  if (Cut != std::string::npos) T.erase(Cut);
  std::vector<std::string> Segs;
  auto Push = [&](const std::string& Path) {
    size_t P = 0;
    // The last segment sets Q to the size and P one past it, which ends the loop. Doubled or
    // trailing slashes give empty segments, which are dropped below.
    while (P <= Path.size()) {
      size_t Q = Path.find_first_of("/\\", P);
      if (Q == std::string::npos) Q = Path.size();
      const std::string Seg = Path.substr(P, Q - P);
      if (Seg == "..") {
        // With nothing left to pop, ".." is ignored: "../../a.png" read from "word/document.xml"
        // gives "a.png".
        if (!Segs.empty()) Segs.pop_back();
      } else if (!Seg.empty() && Seg != ".") {
        Segs.push_back(Seg);
      }
      P = Q + 1;
    }
  };
  if (T.empty() || (T[0] != '/' && T[0] != '\\')) {
    // Relative: from the folder of the source part.
    const size_t Slash = SourcePart.rfind('/');
    if (Slash != std::string::npos) Push(SourcePart.substr(0, Slash));
  }
  Push(T);
  std::string R;
  for (const std::string& S : Segs) R += (R.empty() ? "" : "/") + S;
  return R;
}

std::string RelationshipPartName(const std::string& PartName) {
  const size_t Slash = PartName.rfind('/');
  if (Slash == std::string::npos) return "_rels/" + PartName + ".rels";
  return PartName.substr(0, Slash) + "/_rels/" + PartName.substr(Slash + 1) + ".rels";
}

// ---- parts ----

TkvPackagePart::TkvPackagePart(TkvZipPackage* APackage, const std::string& AURI)
    : URI(AURI), FPackage(APackage), FRelations(APackage->PartRelations(AURI)) {}

std::unique_ptr<TMemoryStream> TkvPackagePart::GetStream() const {
  auto S = std::make_unique<TMemoryStream>(FPackage->ExtractBytes(URI));
  // A caller that wants to read the bytes must first move the position back to the start.
  S->Seek(0, soEnd);
  return S;
}

const TkvPackageRelationShip* TkvPackagePart::GetRelationship(const std::string& AID) const {
  return LastWhere(*FRelations, true, AID);
}

const TkvPackageRelationShip* TkvPackagePart::GetRelationshipsByType(
    const std::string& AType) const {
  return LastWhere(*FRelations, false, AType);
}

// ---- package ----

TkvZipPackage::TkvZipPackage(const std::string& APackagePath, TkvFileMode AFileMode)
    : FFileMode(AFileMode) {
  TMemoryStream M;
  M.LoadFromFile(APackagePath);
  Open(std::make_shared<const std::vector<uint8_t>>(M.TakeBytes()));
}

TkvZipPackage::TkvZipPackage(TStream& AStream, TkvFileMode AFileMode) : FFileMode(AFileMode) {
  auto Bytes = std::make_shared<std::vector<uint8_t>>();
  const int64_t Size = AStream.GetSize();
  if (Size > 0) {
    Bytes->resize(static_cast<size_t>(Size));
    // The whole stream is taken, wherever the caller had left its position.
    AStream.SetPosition(0);
    AStream.ReadBuffer(Bytes->data(), Size);
  }
  Open(std::move(Bytes));
}

void TkvZipPackage::Open(std::shared_ptr<const std::vector<uint8_t>> Bytes) {
  try {
    FZip.Open(std::move(Bytes));
  } catch (const platform::EZipError& E) {
    throw ExInvalidPackage(std::string("Invalid package: ") + E.what());
  }
  FRelations = std::make_shared<TkvRelationList>(LoadRelations(""));
  // A missing relationship item and one whose entries all lack an Id both give an empty list, so
  // both are refused here.
  if (FRelations->empty()) throw ExInvalidPackage("Invalid package: no package relationships");
}

bool TkvZipPackage::ExtractItem(const std::string& Name, TStream& Target) const {
  try {
    return FZip.ExtractToStream(Name, Target);
  } catch (const platform::EZipError& E) {
    throw ExInvalidPackage(std::string("Invalid package: ") + E.what());
  }
}

std::vector<uint8_t> TkvZipPackage::ExtractBytes(const std::string& Name) const {
  try {
    return FZip.Extract(FZip.FindFile(Name));
  } catch (const platform::EZipError& E) {
    throw ExInvalidPackage(std::string("Invalid package: ") + E.what());
  }
}

TkvRelationList TkvZipPackage::LoadRelations(const std::string& PartName) const {
  TkvRelationList L;
  TMemoryStream M;
  // Having no relationship item is normal for a part, so it gives an empty list; only Open treats
  // that as an error.
  if (!ExtractItem(RelationshipPartName(PartName), M)) return L;
  TXMLDocument Doc;
  Doc.LoadPart(M);
  for (PXMLNode N = Doc.GetDocumentElement().FirstElement(); N; N = N.NextElement()) {
    TkvPackageRelationShip R;
    R.Id = N.GetAttribute("Id");
    if (R.Id.empty()) continue;
    // A Strict package names its relationship types otherwise; read as the transitional.
    R.RelationshipType = TransitionalRelationshipType(N.GetAttribute("Type"));
    const std::string Target = N.GetAttribute("Target");
    // An external target is kept as written, with its escapes. An internal one with no Target
    // stays in the list with an empty TargetURI.
    if (N.GetAttribute("TargetMode") == "External") {
      R.TargetMode = tmExternal;
      R.TargetURI = Target;
    } else if (!Target.empty()) {
      R.TargetURI = ResolvePartTarget(PartName, Target);
    }
    L.push_back(std::move(R));
  }
  return L;
}

// Empty lists are cached too, so a part without relationships is looked up in the archive once.
// Parts hold the list by shared pointer and see the same entries.
std::shared_ptr<const TkvRelationList> TkvZipPackage::PartRelations(const std::string& PartName) {
  auto It = FPartRelations.find(PartName);
  if (It != FPartRelations.end()) return It->second;
  auto L = std::make_shared<const TkvRelationList>(LoadRelations(PartName));
  FPartRelations.emplace(PartName, L);
  return L;
}

// Types are stored in their transitional form, so AType must be given in that form even for a
// Strict package.
const TkvPackageRelationShip* TkvZipPackage::GetPackageRelationshipsByType(
    const std::string& AType) const {
  return LastWhere(*FRelations, false, AType);
}

const TkvPackageRelationShip* TkvZipPackage::GetRelationship(const std::string& AID) const {
  return LastWhere(*FRelations, true, AID);
}

// Changes only the list in memory. Erasing moves the entries after it, so pointers got earlier
// from the package's lookups must not be used afterwards.
void TkvZipPackage::DeleteRelationship(const std::string& AID) {
  std::erase_if(*FRelations, [&](const TkvPackageRelationShip& R) { return R.Id == AID; });
}

// Resolving against the root gives "/word/document.xml" and "word/document.xml" the same URI, and
// so one cache entry. The part keeps a plain pointer to this package, which must stay in place
// while the part is used. Whether the item exists is not checked here.
std::unique_ptr<TkvPackagePart> TkvZipPackage::GetPart(const std::string& AURI) {
  return std::make_unique<TkvPackagePart>(this, ResolvePartTarget("", AURI));
}

}  // namespace vellumo::kvconv
