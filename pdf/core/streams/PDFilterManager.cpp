/*
 * Turns a stream dictionary's filter entries into a stack of decoding streams, in which each one
 * reads from the one below. GetFilter checks its input, swaps out a crypt stream where the data is
 * stored in the clear, and wraps the finished chain together with its dictionary. BuildDecodeChain
 * walks the filter names and CreateDecodeStream picks the class for each. The caller's reference
 * to the source passes down through all three, so each way out must hand it on or release it.
 */
#include "pdf/core/streams/PDFilterManager.h"

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/security/CryptStream.h"
#include "pdf/core/streams/ASCII85Stream.h"
#include "pdf/core/streams/ASCIIHexStream.h"
#include "pdf/core/streams/CCITTStream.h"
#include "pdf/core/streams/DCTStream.h"
#include "pdf/core/streams/FilterStream.h"
#include "pdf/core/streams/FlateStream.h"
#include "pdf/core/streams/JBIG2Stream.h"
#include "pdf/core/streams/JPXStream.h"
#include "pdf/core/streams/LZWStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/streams/RunLengthStream.h"
#include "pdf/core/util/PDBaseExceptions.h"

namespace vellumo {

namespace {

// Parameter look-ups: an entry of the wrong kind counts as absent.
int32_t IntParam(const TkvPDDictionary* P, std::string_view Key, int32_t Default) {
  if (!P) return Default;
  const TkvPDBaseObject* V = P->LookUp(Key);
  if (!V || !V->IsInteger()) return Default;
  const int64_t N = static_cast<const TkvPDInteger*>(V)->GetValue();
  // Out-of-range values count as absent instead of being cut to 32 bits, where 4294967297 would
  // turn into 1.
  if (N < INT32_MIN || N > INT32_MAX) return Default;
  return static_cast<int32_t>(N);
}

bool BoolParam(const TkvPDDictionary* P, std::string_view Key, bool Default) {
  if (!P) return Default;
  const TkvPDBaseObject* V = P->LookUp(Key);
  // No conversion takes place: an integer 1 is not taken as true and gives Default.
  if (!V || !V->IsBoolean()) return Default;
  return static_cast<const TkvPDBoolean*>(V)->GetValue();
}

// The value under Key, else under AltKey, resolved and cloned; nullptr when
// both are absent or null.
TkvPDObjectPtr ValueOf(const TkvPDDictionary* D, std::string_view Key, std::string_view AltKey) {
  // D must not be null. An explicit null under Key counts as missing, so AltKey still gets its
  // turn. The clone belongs to the caller and does not depend on the dictionary.
  const TkvPDBaseObject* V = D->LookUp(Key);
  if (!V || V->IsNull()) V = D->LookUp(AltKey);
  if (!V || V->IsNull()) return nullptr;
  return V->Clone();
}

}  // namespace

TkvStream* TkvPDFilterManager::CreateDecodeStream(const std::string& AName,
                                                  TkvPDBaseObject* AParams, TkvStream* ASource,
                                                  TkvPDDictionary* ADict) {
  // Parameters that are not a dictionary leave P null, and each look-up below then returns the
  // default written beside it, such as 1728 columns for CCITT data.
  const TkvPDDictionary* P =
      AParams && AParams->IsDict() ? static_cast<const TkvPDDictionary*>(AParams) : nullptr;
  if (AName == "FlateDecode" || AName == "Fl")
    return new TkvFlateStream(ASource, IntParam(P, "Predictor", 1), IntParam(P, "Columns", 1),
                              IntParam(P, "Colors", 1), IntParam(P, "BitsPerComponent", 8), true);
  if (AName == "ASCIIHexDecode" || AName == "AHx") return new TkvASCIIHexStream(ASource);
  if (AName == "ASCII85Decode" || AName == "A85") return new TkvASCII85Stream(ASource, true);
  if (AName == "LZWDecode" || AName == "LZW")
    return new TkvLZWStream(ASource, true, IntParam(P, "Predictor", 1), IntParam(P, "Columns", 1),
                            IntParam(P, "Colors", 1), IntParam(P, "BitsPerComponent", 8),
                            IntParam(P, "EarlyChange", 1));
  if (AName == "RunLengthDecode" || AName == "RL") return new TkvRunLengthStream(ASource, true);
  if (AName == "CCITTFaxDecode" || AName == "CCF")
    return new TkvCCITTStream(ASource, IntParam(P, "K", 0), BoolParam(P, "EndOfLine", false),
                              BoolParam(P, "EncodedByteAlign", false), IntParam(P, "Columns", 1728),
                              IntParam(P, "Rows", 0), BoolParam(P, "EndOfBlock", true),
                              BoolParam(P, "BlackIs1", false), true);
  if (AName == "DCTDecode" || AName == "DCT")
    return new TkvDCTStream(ASource, true, IntParam(P, "ColorTransform", -1));
  if (AName == "JPXDecode") return new TkvJPXStream(ASource, true);
  if (AName == "JBIG2Decode") {
    // The empty stream takes over ASource, so the source is still freed with the chain.
    if (!ADict) return new TkvEOFStream(ASource, true);
    // The globals come from the stream dictionary's own DecodeParms (a
    // dictionary, or an array whose first element is one).
    TkvStream* Globals = nullptr;
    const TkvPDBaseObject* DP = ADict->LookUp("DecodeParms");
    if (DP && DP->IsArray())
      DP = static_cast<const TkvPDArray*>(DP)->GetLength() > 0
               ? static_cast<const TkvPDArray*>(DP)->Get(0)
               : nullptr;
    if (DP && DP->IsDict()) {
      const TkvPDBaseObject* G = static_cast<const TkvPDDictionary*>(DP)->LookUp("JBIG2Globals");
      if (G && G->IsStream()) {
        Globals = static_cast<const TkvPDStream*>(G)->GetStream();
        // Rewound because the JBIG2 stream's decoder copies the globals as it is constructed, and
        // an earlier image may have read them to the end. Globals is only borrowed here; the JBIG2
        // stream takes a reference of its own.
        if (Globals) Globals->Reset();
      }
    }
    auto* S = new TkvJBIG2Stream(ASource, Globals, true, true);
    // A missing or unusable size is passed on as 0.
    S->SetImageSize(IntParam(ADict, "Width", 0), IntParam(ADict, "Height", 0));
    return S;
  }
  // The crypt filter: the decryption is already below the chain.
  if (AName == "Crypt") return ASource;
  (void)ADict;
  // Unknown filters, and those this build cannot decode, read as empty data.
  return new TkvEOFStream(ASource, true);
}

std::unique_ptr<TkvPDStream> TkvPDFilterManager::GetFilter(std::unique_ptr<TkvPDDictionary> ADict,
                                                           TkvStream* AStream) {
  if (!ADict) {
    // The stream reference was already handed over, so it is released before the exception leaves.
    ReleaseStream(AStream);
    throw ExInvalidObject();
  }
  if (!AStream) throw ExInvalidStream();
  if (AStream->GetType() == stCrypt &&
      static_cast<TkvCryptStream*>(AStream)->LeavesInClear(ADict.get())) {
    // Stored in the clear inside an encrypted file: read the raw window.
    TkvStream* Raw = static_cast<TkvCryptStream*>(AStream)->GetNextStream();
    // The raw stream needs its own reference first, since releasing the crypt stream may drop the
    // last one that keeps it alive.
    Raw->IncRef();
    ReleaseStream(AStream);
    AStream = Raw;
  }
  {
    // A Filter that is neither a name nor an array (nor absent or null) makes
    // no stream object at all.
    TkvPDObjectPtr Filter = ValueOf(ADict.get(), "Filter", "F");
    if (Filter && !Filter->IsName() && !Filter->IsArray()) {
      // Nothing will take over the stream on this path, so its reference ends here; the dictionary
      // goes with its unique_ptr.
      ReleaseStream(AStream);
      return nullptr;
    }
  }
  // The chain has to be built before the dictionary is moved into the new object, as building it
  // reads the filter entries.
  TkvStream* Chain = BuildDecodeChain(ADict.get(), AStream);
  return std::make_unique<TkvPDStream>(Chain, std::move(ADict));
}

TkvStream* TkvPDFilterManager::BuildDecodeChain(TkvPDDictionary* ADict, TkvStream* AStream) {
  if (!AStream) return nullptr;
  // Holds the reference while the entries are read, so an exception there releases the stream;
  // each Detach below passes it on to the next owner.
  TkvStreamRef<> Chain = TkvStreamRef<>::Adopt(AStream);
  if (!ADict) return Chain.Detach();

  TkvPDObjectPtr Filter = ValueOf(ADict, "Filter", "F");
  TkvPDObjectPtr Params = ValueOf(ADict, "DecodeParms", "DP");
  if (Params && Params->IsArray()) {
    auto* A = static_cast<TkvPDArray*>(Params.get());
    const TkvPDBaseObject* First = A->GetLength() > 0 ? A->Get(0) : nullptr;
    // An empty array, or one that starts with an empty dictionary, drops the parameters for the
    // whole chain, and the filters fall back to their defaults. The JBIG2 globals are looked up in
    // ADict itself and are not affected.
    if (A->GetLength() == 0 ||
        (First && First->IsDict() && static_cast<const TkvPDDictionary*>(First)->GetLength() == 0))
      Params.reset();
  }

  // Without a filter the data is returned as it is stored.
  if (!Filter) return Chain.Detach();
  if (Filter->IsName())
    return CreateDecodeStream(static_cast<TkvPDName*>(Filter.get())->GetValue(), Params.get(),
                              Chain.Detach(), ADict);
  // Data under a filter of an unusable kind reads as empty.
  if (!Filter->IsArray()) return new TkvEOFStream(Chain.Detach(), true);

  auto* Names = static_cast<TkvPDArray*>(Filter.get());
  auto* ParamArray = Params && Params->IsArray() ? static_cast<TkvPDArray*>(Params.get()) : nullptr;
  // Filters apply in array order. For ASCII85Decode followed by FlateDecode, the first reads the
  // stored bytes and the second is put on top and reads the first one's output. An empty array
  // leaves the stream unchanged.
  for (int32_t I = 0; I < Names->GetLength(); ++I) {
    TkvPDBaseObject* Name = Names->Get(I);
    // The chain built so far stays reachable (and is freed) through the
    // empty stream put on top.
    if (!Name || !Name->IsName()) return new TkvEOFStream(Chain.Detach(), true);
    // A parameter array shorter than the name list is allowed: the filters past its end get null
    // and use their defaults.
    TkvPDBaseObject* P = ParamArray && I < ParamArray->GetLength() ? ParamArray->Get(I) : nullptr;
    // Detach empties Chain before the call, so the new layer is the sole holder of the reference
    // to the stream below. Adopt then takes the result without counting it again, which also suits
    // Crypt, where the same stream comes back.
    Chain = TkvStreamRef<>::Adopt(
        CreateDecodeStream(static_cast<TkvPDName*>(Name)->GetValue(), P, Chain.Detach(), ADict));
  }
  return Chain.Detach();
}

}  // namespace vellumo
