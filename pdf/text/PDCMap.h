// The encoding CMap of a Type 0 font: predefined CMaps from the CMap folder, the Identity
// CMaps, and CMaps embedded as streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/objects/kvObject.h"
#include "pdf/page/device/PDFontIntf.h"
#include "pdf/text/PDCMapParser.h"

namespace vellumo {

class TkvPDStream;

// The folder of predefined CMap files, ending with a separator: the one set with
// kvSetCMapFolder, else $VELLUMO_CMAP_DIR, else the one the system's CMap data package
// installs (files in one sub-folder per character collection); empty when none exists.
std::string kvGetCMapFolder();
void kvSetCMapFolder(const std::string& Folder);
// The path of a CMap file of that name in Folder or in one of its sub-folders; empty
// when there is none. Names with a path separator or ".." are refused.
std::string kvFindCMapFile(const std::string& Folder, const std::string& Name);

class TkvPDCMap : public TkvObject {
 public:
  // A CMap embedded as a stream (its usecmap base looked up in the CMap folder).
  static std::unique_ptr<TkvPDCMap> MakeCMapFromStream(TkvPDStream* AStream,
                                                       const std::string& aCollection,
                                                       const std::string& acMapName);
  // A CMap by name: a predefined file of the folder, or an Identity CMap; null when there
  // is no such file.
  static std::unique_ptr<TkvPDCMap> MakeCMap(const std::string& aCollection,
                                             const std::string& acMapName,
                                             const std::string& acMapPath);

  // The CID of the code that starts at the 1-based byte Index of Str; Processed gets the
  // number of bytes it takes. Without an embedded program, a code-to-Unicode CMap of the
  // collection (when there is one) turns the CID into a Unicode value.
  uint16_t GetCID(const std::string& Str, int32_t Index, int32_t& Processed, bool IsEmbeded) const;
  bool IsSingleByteCodeRange(int32_t Code) const;

  const std::string& GetcMapName() const { return FcMapName; }
  const std::string& GetCollection() const { return FCollection; }
  TkvWritingMode GetWMode() const { return FWMode; }
  const TkvPDCMapParser* GetParser() const { return FCMapParser.get(); }
  const TkvPDCMapParser* GetUCSParser() const { return FUCSParser.get(); }

 private:
  TkvPDCMap() = default;

  std::string FcMapName;
  std::string FCollection;
  TkvWritingMode FWMode = wmHorizontal;
  // Parsers are read-only once made; predefined files are parsed once per process and
  // shared by every font that names them.
  std::shared_ptr<const TkvPDCMapParser> FCMapParser;
  std::shared_ptr<const TkvPDCMapParser> FUCSParser;
};

}  // namespace vellumo
