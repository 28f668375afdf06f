// Builds the decoding chain of a stream object from its dictionary: reads
// /Filter (or /F) and /DecodeParms (or /DP) and stacks one filter stream per
// filter over the raw data, the first filter listed nearest the data.
#pragma once

#include <memory>
#include <string>

#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDBaseObject;
class TkvPDDictionary;
class TkvPDStream;
class TkvStream;

class TkvPDFilterManager : public TkvObject {
 public:
  // A stream object whose reads yield the decoded data of AStream, with ADict
  // as its dictionary. Takes over the caller's reference to AStream and ADict
  // in every case. nullptr when /Filter is neither absent, null, a name nor an
  // array (AStream and ADict are then released). A null ADict raises
  // ExInvalidObject, a null AStream ExInvalidStream.
  static std::unique_ptr<TkvPDStream> GetFilter(std::unique_ptr<TkvPDDictionary> ADict,
                                                TkvStream* AStream);
  // The decoding chain that ADict's /Filter and /DecodeParms describe over
  // AStream (the stored bytes, already decrypted). Takes over the caller's
  // reference to AStream; the chain returned holds it. A Filter of an unusable
  // kind gives a stream whose data reads as empty. nullptr only for a null
  // AStream.
  static TkvStream* BuildDecodeChain(TkvPDDictionary* ADict, TkvStream* AStream);
  // The filter stream of one filter over ASource (taking over the caller's
  // reference: the new stream owns it). AParams is the filter's parameter
  // dictionary or nullptr (anything but a dictionary counts as none). ADict is
  // the stream's dictionary (JBIG2 reads its globals there). An unknown name
  // gives a stream whose data reads as empty.
  static TkvStream* CreateDecodeStream(const std::string& AName, TkvPDBaseObject* AParams,
                                       TkvStream* ASource, TkvPDDictionary* ADict);
};

}  // namespace vellumo
