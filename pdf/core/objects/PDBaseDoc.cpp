/*
 * Opens a PDF file, checks its password and hands out its indirect objects by number, reading each
 * from the file when it is first asked for. Loading builds the reader, takes its trailer, turns
 * the Encrypt dictionary into settings and leaves a key holder that the decrypt methods use.
 * Lookups go from the cached catalog, encryption and information dictionaries to the collection
 * and then to the reader. Read marks kept per object number let a read pass give objects back when
 * it ends. For writing, an encryptor is built from the user settings and the trailer's ID, so
 * settings and identifier must be in place before it is made.
 */
#include "pdf/core/objects/PDBaseDoc.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDReader.h"
#include "pdf/core/security/CryptStream.h"
#include "pdf/core/security/kvDecrypt.h"
#include "pdf/core/security/kvEncrypt.h"
#include "pdf/core/streams/BaseStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"
#include "pdf/core/syntax/PDXRef.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace {
// The read marks of the object-release rule.
constexpr uint8_t kvmFromFile = 1;   // held now, as read from the file
constexpr uint8_t kvmGivenBack = 2;  // a pass dropped it once
constexpr uint8_t kvmShared = 4;     // a second pass read it: kept from then on
}  // namespace

namespace {

// Value is left untouched on failure, so callers preset the default they want for a missing or
// non-integer entry.
bool IntOf(const TkvPDBaseObject* O, int64_t& Value) {
  if (!O || !O->IsInteger()) return false;
  Value = static_cast<const TkvPDInteger*>(O)->GetValue();
  return true;
}

// The bytes of a string object (hex strings decoded).
std::string StringBytes(const TkvPDBaseObject* O) {
  if (!O || !O->IsString()) return std::string();
  auto* S = static_cast<const TkvPDString*>(O);
  return S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
}

// A string object in its file notation: "<" hex ">" or "(" bytes ")".
std::string StringText(const TkvPDBaseObject* O) {
  if (!O || !O->IsString()) return std::string();
  auto* S = static_cast<const TkvPDString*>(O);
  return S->IsHexString() ? "<" + S->GetString() + ">" : "(" + S->GetString() + ")";
}

// A missing entry and an entry of another type both give an empty name, which callers treat as
// "not given".
std::string NameOf(const TkvPDBaseObject* O) {
  return O && O->IsName() ? static_cast<const TkvPDName*>(O)->GetValue() : std::string();
}

}  // namespace

// Nothing is loaded yet: without a reader, object numbers come from FLastNumber, and the trailer
// is made when an ID or information dictionary is first needed.
TkvPDBaseDoc::TkvPDBaseDoc() = default;

// The order is spelled out because members would otherwise be destroyed in reverse order of
// declaration, which would free FOwnedFile before the reader that works over it.
TkvPDBaseDoc::~TkvPDBaseDoc() {
  FLinearizedObject.reset();
  try {
    FCollection.reset();
  } catch (...) {
  }
  // Not owned: it points to an object of the collection or to a dictionary inside the trailer.
  FDocInfo = nullptr;
  FCatalog.reset();
  FEncrypt.reset();
  FTrailer.reset();
  FReader.reset();
  FOwnedFile.reset();
}

void TkvPDBaseDoc::LoadDocument(const std::string& FileName, const std::string& APassword) {
  std::error_code Ec;
  // With the error code argument a path that cannot be examined counts as "not a regular file"
  // instead of raising a filesystem exception, so directories and unreachable paths also end in
  // ExFileNotFound.
  if (FileName.empty() || !std::filesystem::is_regular_file(FileName, Ec)) throw ExFileNotFound();
  std::unique_ptr<TStream> File;
  try {
    File = std::make_unique<TFileStream>(FileName, fmOpenRead);
  } catch (const Exception&) {
    throw ExFileOpenError();
  }
  // The file must outlive the reader over it, also when loading fails.
  FReader.reset();
  FOwnedFile = std::move(File);
  LoadDocument(FOwnedFile.get(), APassword);
}

// Works in three steps: drop the state of an earlier load, read table and trailer, then check the
// password if there is an Encrypt dictionary. FReader must be in place before ReadEncryption,
// which fetches that dictionary through it.
void TkvPDBaseDoc::LoadDocument(TStream* Stream, const std::string& APassword) {
  FCollection.reset();
  FCatalog.reset();
  FEncrypt.reset();
  FDocInfo = nullptr;
  FCatalogNum = FEncryptNum = FDocInfoNum = 0;
  FSecurity.reset();
  // While this is false, DecryptString and DecryptStream pass data through unchanged. It turns
  // true only after a password has been accepted.
  FIsEncrypted = false;
  FIsOwner = false;
  FReader = std::make_unique<TkvPDReader>(this);
  FReader->LoadFromStream(Stream);
  FTrailer = FReader->GetTrailer();
  if (!FTrailer) throw ExInvalidPDFFile();
  FTrailer->SetParentDoc(this);

  const bool Encrypted = ReadEncryption();
  // The cached dictionary is given up once its values are in FEncryptSettings. A later GetEncrypt
  // builds it again from the trailer.
  FEncrypt.reset();
  if (!Encrypted) return;

  // The password is checked once; the key it yields serves every object.
  auto Security = std::make_unique<TkvDecrypt>();
  // Relies on the settings, revision and key length that ReadEncryption has just stored.
  Security->Setup(*FEncryptSettings, FRevision, FKeyLength);
  TkvPDDictionary* E = nullptr;
  {
    // Identity crypt filters leave streams or strings in the clear.
    FEncrypt.reset();
    E = GetEncrypt();
    bool StmClear = false, StrClear = false;
    int64_t V = 0;
    // Crypt filters are consulted for V 4 alone. For lower values both flags stay false, so
    // streams and strings are both decrypted.
    if (E && IntOf(E->LookUp("V"), V) && V == 4) {
      const std::string Stm = NameOf(E->LookUp("StmF"));
      const std::string Str = NameOf(E->LookUp("StrF"));
      // A missing filter name means the same as Identity. With StmF absent and StrF naming a real
      // filter, streams are clear and strings are encrypted.
      StmClear = Stm.empty() || Stm == "Identity";
      StrClear = Str.empty() || Str == "Identity";
    }
    Security->SetIdentity(StmClear, StrClear);
    // E points into FEncrypt and must not be used after this.
    FEncrypt.reset();
  }
  // Starts with the file's algorithm and level, so that a later save encrypts as the file did
  // unless other settings are supplied.
  auto User = std::make_unique<TkvEncryptionSettings>();
  User->Algorithm = FEncryptSettings->Algorithm;
  User->Level = FEncryptSettings->Level;
  bool Ok = Security->CheckPassword(User.get(), APassword);
  // Example: V 2, R 3 and no Length give a first try with 16 bytes; if that fails, the second try
  // uses 5 bytes and the 40-bit level. With R 2 the order is reversed. A stated Length gets no
  // second try.
  if (!Ok && FKeyLengthGuessed) {
    // A V 2 file without /Length: its key is 128 bits as often as 40.
    FKeyLength = FKeyLength == 16 ? 5 : 16;
    FEncryptSettings->Level = FKeyLength <= 5 ? elRC4_40Bit : elRC4_128Bit;
    const bool StmClear = Security->GetStmIdentity();
    Security->Setup(*FEncryptSettings, FRevision, FKeyLength);
    // Set again after the new Setup. A guessed length occurs with V 2 or 3 only, where the string
    // flag was false already.
    Security->SetIdentity(StmClear, false);
    User->Level = FEncryptSettings->Level;
    Ok = Security->CheckPassword(User.get(), APassword);
  }
  // Reader, trailer and FEncryptSettings stay loaded after a rejected password, but FSecurity is
  // still empty, so nothing is decrypted.
  if (!Ok) throw ExInvalidPassword();
  FIsEncrypted = true;
  // Read from User after CheckPassword has worked on it, so it must come before the move below.
  FIsOwner = User->IsOwner;
  FUserEncryptionSettings = std::move(User);
  // An encryptor made from earlier settings must not serve the new ones; GetEncryptor makes
  // another on demand.
  FEncryptor.reset();
  FSecurity = std::move(Security);
  FPassword = APassword;
}

// Collects the values in a local settings object and stores them at the end, so an unsupported
// handler leaves FEncryptSettings as it was.
bool TkvPDBaseDoc::ReadEncryption() {
  TkvPDDictionary* E = GetEncrypt();
  if (!E) return false;
  auto S = std::make_unique<TkvEncryptionSettings>();
  std::string Instance, Permanent;
  // The first element of the ID enters the computation of the file key; it stays empty when the
  // trailer has no ID.
  GetDocID(Instance, Permanent);

  const std::string Filter = NameOf(E->LookUp("Filter"));
  // A missing Filter is accepted as the Standard handler.
  if (!Filter.empty() && Filter != "Standard")
    throw ExUnsupportedEncryption("the security handler " + Filter);
  int64_t V = 0, R = 0, P = 0, Length = 0;
  IntOf(E->LookUp("V"), V);
  IntOf(E->LookUp("R"), R);
  if (V >= 5 || R >= 5)
    throw ExUnsupportedEncryption("AES-256 (revision " + std::to_string(R) + ") is not supported");
  // A missing or too low revision is handled as 2, the lowest the Standard handler has.
  if (R < 2) R = 2;
  S->OwnerPassword = StringText(E->LookUp("O"));
  S->UserPassword = StringText(E->LookUp("U"));
  S->EncryptMetadata = true;
  if (TkvPDBaseObject* M = E->LookUp("EncryptMetadata"); M && M->IsBoolean())
    S->EncryptMetadata = static_cast<TkvPDBoolean*>(M)->GetValue();

  // The crypt filter of streams decides the algorithm of V 4 files.
  S->Algorithm = cryptRC4;
  if (V == 4) {
    std::string Stm = NameOf(E->LookUp("StmF"));
    // When streams are in the clear, the filter for strings is the one that tells the cipher. For
    // example, StmF Identity with StrF StdCF takes the CFM found under StdCF in CF.
    if (Stm.empty() || Stm == "Identity") Stm = NameOf(E->LookUp("StrF"));
    auto* CF = E->LookUp("CF");
    auto* Filt = CF && CF->IsDict() && !Stm.empty() ? static_cast<TkvPDDictionary*>(CF)->LookUp(Stm)
                                                    : nullptr;
    const std::string Cfm =
        Filt && Filt->IsDict() ? NameOf(static_cast<TkvPDDictionary*>(Filt)->LookUp("CFM")) : "";
    if (Cfm == "AESV3") throw ExUnsupportedEncryption("AES-256 is not supported");
    // Any other CFM, or none, keeps the RC4 set above.
    if (Cfm == "AESV2") S->Algorithm = cryptAES;
  }
  S->FileID = Instance;
  int64_t PV = 0;
  IntOf(E->LookUp("P"), PV);
  P = PV;
  // Writers store P either signed or unsigned. Going through uint32_t maps both to the same 32
  // bits: -44 and 4294967252 both become -44.
  S->Permission = static_cast<int32_t>(static_cast<uint32_t>(P));

  // Key length in bytes: 5 for V 1; /Length / 8 (40 to 128 bits) for V 2
  // and 3; always 16 for V 4 (its top-level /Length is optional).
  int32_t N = 5;
  const bool HasLength = IntOf(E->LookUp("Length"), Length);
  if (V == 4 || S->Algorithm == cryptAES) {
    N = 16;
  } else if (V >= 2) {
    // Length 128 gives 16 bytes and 40 gives 5. A value out of range or not a multiple of 8, such
    // as 16, is ignored and the revision decides.
    N = HasLength && Length >= 40 && Length <= 128 && Length % 8 == 0
            ? static_cast<int32_t>(Length / 8)
            : (R >= 3 ? 16 : 5);
  }
  FKeyLength = N;
  // Set when Length is absent, not when it is present but unusable; LoadDocument then may try the
  // other length.
  FKeyLengthGuessed = V >= 2 && V <= 3 && !HasLength && S->Algorithm != cryptAES;
  FRevision = static_cast<int32_t>(R);
  if (S->Algorithm == cryptAES)
    S->Level = elAES_128Bit;
  else
    S->Level = N <= 5 ? elRC4_40Bit : elRC4_128Bit;
  FEncryptSettings = std::move(S);
  return true;
}

TkvPDXRef* TkvPDBaseDoc::GetXRef() const { return FReader ? FReader->GetXRef() : nullptr; }

// Made on first use, with the table's size when a file is loaded and 0 otherwise.
TkvPDCollection* TkvPDBaseDoc::GetCollection() {
  if (!FCollection) {
    TkvPDXRef* X = GetXRef();
    FCollection = std::make_unique<TkvPDCollection>(this, X ? X->GetSize() : 0);
  }
  return FCollection.get();
}

// Ownership passes to the collection, also when called through the smart pointer overload. The
// number must be set beforehand, because it is read from Value.
void TkvPDBaseDoc::AddToCollection(TkvPDBaseObject* Value) {
  if (!Value) throw ExInvalidObject();
  GetCollection()->Add(Value);
  // An object the program puts under a number is its own, never given back.
  const uint32_t N = Value->GetObjNumber();
  // Without the from-file mark EndReadPass passes the object by, so the program's version is not
  // lost by a fresh read. The count drops with the mark to keep the two in step.
  if (N < FReadMarks.size() && (FReadMarks[N] & kvmFromFile)) {
    FReadMarks[N] &= static_cast<uint8_t>(~kvmFromFile);
    --FLoadedCount;
  }
}

uint32_t TkvPDBaseDoc::GetLastObjectNumber() {
  TkvPDXRef* X = GetXRef();
  return X ? X->GetLastObjectNumber() : FLastNumber;
}

void TkvPDBaseDoc::SetLastObjectNumber(uint32_t Value) {
  if (TkvPDXRef* X = GetXRef())
    X->SetLastObjectNumber(Value);
  else
    FLastNumber = Value;
}

// In a document without a file FLastNumber starts at 0, so the first new object gets number 1.
uint32_t TkvPDBaseDoc::NewObjectNumber() {
  const uint32_t N = GetLastObjectNumber() + 1;
  SetLastObjectNumber(N);
  return N;
}

TkvPDBaseObject* TkvPDBaseDoc::GetObject(uint32_t ObjectNumber) {
  // The catalog and the encryption dictionary are fetched straight from the reader and not added
  // to the collection. Answering from their slots keeps callers on that one copy, including its
  // changes.
  if (FCatalog && FCatalogNum != 0 && ObjectNumber == FCatalogNum) return FCatalog.get();
  if (FEncrypt && FEncryptNum != 0 && ObjectNumber == FEncryptNum) return FEncrypt.get();
  if (FDocInfo && FDocInfoNum != 0 && ObjectNumber == FDocInfoNum) return FDocInfo;
  if (FCollection) {
    TkvPDBaseObject* O = FCollection->GetObject(ObjectNumber);
    // An error object in the collection does not count as found; the lookup goes on to the file.
    if (O && !O->IsError()) return O;
  }
  if (!FReader) return nullptr;
  TkvPDObjectPtr O = FReader->Fetch(ObjectNumber);
  if (!O || O->IsError()) return nullptr;
  // Every object fetched is kept, so that the pointers handed out stay valid
  // and each object is read once; only the end of a read pass gives objects
  // back (EndReadPass).
  O->SetObjNumber(ObjectNumber);
  TkvPDBaseObject* Raw = O.release();
  GetCollection()->Add(Raw);
  // Objects at or above the dense limit get no mark. They are not counted, and EndReadPass does
  // not drop them.
  if (ObjectNumber < TkvPDCollection::kvDenseLimit) {
    uint8_t& M = ReadMark(ObjectNumber);
    // Counts the object only when the mark is newly set, so reading the same number again does not
    // count it twice.
    if (!(M & kvmFromFile)) ++FLoadedCount;
    M |= kvmFromFile;
    if (FInReadPass) FPassRead.push_back(ObjectNumber);
  }
  return Raw;
}

// The reference is valid only until the next call, which may resize the vector. Callers must pass
// a number below the dense limit, since the size is capped there.
uint8_t& TkvPDBaseDoc::ReadMark(uint32_t ObjectNumber) {
  if (ObjectNumber >= FReadMarks.size()) {
    // Grown like the collection: by a quarter at least, up to the number.
    const size_t Want = std::max<size_t>(size_t(ObjectNumber) + 1, FReadMarks.size() * 5 / 4);
    FReadMarks.resize(std::min<size_t>(Want, TkvPDCollection::kvDenseLimit), 0);
  }
  return FReadMarks[ObjectNumber];
}

// Passes do not nest: opening one inside another empties the list, and the objects listed so far
// are no longer candidates through it.
void TkvPDBaseDoc::BeginReadPass() {
  FInReadPass = true;
  FPassRead.clear();
}

// First walks from the roots to find which objects of the pass are reachable, then applies the
// marks to those. Objects read but not reached stay in memory.
size_t TkvPDBaseDoc::EndReadPass(const std::vector<TkvPDBaseObject*>& ARoots, uint32_t AOwnNumber) {
  if (!FInReadPass) return 0;
  FInReadPass = false;
  std::unordered_set<uint32_t> Pass(FPassRead.begin(), FPassRead.end());
  FPassRead.clear();
  if (!FCollection) return 0;
  // The objects of the pass that the roots reach. The walk only enters
  // objects the pass read, so it costs no more than the pass's own parsing.
  std::unordered_set<uint32_t> Seen;
  std::vector<uint32_t> Reached;
  std::vector<const TkvPDBaseObject*> Stack;
  // A reference is entered once, and only if the pass read its target, which also ends cycles.
  // Direct objects are pushed unchecked, because they are nested inside their holder and come up
  // once with it.
  auto Enter = [&](const TkvPDBaseObject* O) {
    if (!O) return;
    if (O->IsIndirectRef()) {
      const uint32_t N = O->GetObjNumber();
      if (!Pass.count(N) || !Seen.insert(N).second) return;
      // Asks the collection and not the document's GetObject, which would read a missing object
      // from the file during the walk.
      if (const TkvPDBaseObject* T = FCollection->GetObject(N)) {
        Reached.push_back(N);
        Stack.push_back(T);
      }
      return;
    }
    Stack.push_back(O);
  };
  for (TkvPDBaseObject* R : ARoots) {
    if (!R) continue;
    if (!R->IsDirect()) {
      const uint32_t N = R->GetObjNumber();
      if (!Seen.insert(N).second) continue;
      // A root read before this pass is still walked, but it becomes a candidate itself only as
      // AOwnNumber.
      if (Pass.count(N) || N == AOwnNumber) Reached.push_back(N);
    }
    Stack.push_back(R);
  }
  while (!Stack.empty()) {
    const TkvPDBaseObject* O = Stack.back();
    Stack.pop_back();
    if (O->IsStream()) {
      Enter(static_cast<const TkvPDStream*>(O)->GetDict());
    } else if (O->IsDict()) {
      for (const TkvDictEntry& E : static_cast<const TkvPDDictionary*>(O)->GetDict()->GetEntries())
        if (E.Key != "Parent") Enter(E.Value.get());
    } else if (O->IsArray()) {
      const auto* A = static_cast<const TkvPDArray*>(O);
      // GetRefObj hands over the reference itself, which Enter needs in order to test its number
      // against the pass.
      for (int32_t I = 0; I < A->GetLength(); ++I) Enter(A->GetRefObj(I));
    }
  }
  size_t Dropped = 0;
  // Dropping waits until the walk is finished, because the stack held pointers into these very
  // objects.
  for (const uint32_t N : Reached) {
    if (N >= FReadMarks.size()) continue;
    uint8_t& M = FReadMarks[N];
    TkvPDBaseObject* O = FCollection->GetObject(N);
    if (!(M & kvmFromFile) || !O || O->GetIsChanged()) continue;
    // Example for a font used by two pages: the first pass leaves its mark at 2 and drops it. The
    // second page reads it again, making the mark 3; the end of that pass turns it into 7 and
    // keeps it. Later passes find it in memory. The page's own dictionary skips this test and is
    // dropped each time.
    if (N != AOwnNumber) {
      if (M & kvmShared) continue;
      if (M & kvmGivenBack) {
        // Read by an earlier pass too: shared from now on.
        M |= kvmShared;
        continue;
      }
    }
    FCollection->Remove(N);
    // kvmGivenBack outlives the object, and this is how the next pass to read the number
    // recognises it as shared.
    M = static_cast<uint8_t>((M & ~kvmFromFile) | kvmGivenBack);
    --FLoadedCount;
    ++Dropped;
  }
  return Dropped;
}

// Dropping encryption wins over the other two. A file read encrypted counts even if its user
// settings are not marked Enabled.
bool TkvPDBaseDoc::GetEncryptsOutput() {
  if (FDropEncryption) return false;
  return FIsEncrypted || (FUserEncryptionSettings && FUserEncryptionSettings->Enabled);
}

std::string TkvPDBaseDoc::DecryptString(const std::string& Data, uint32_t ObjNum, uint32_t GenNum) {
  if (!FIsEncrypted || !FSecurity) return Data;
  return FSecurity->DecryptString(Data, ObjNum, GenNum);
}

// Returns either Window itself or a new stream over it, so the caller must go on with the returned
// pointer. A null Window comes back as null.
TkvStream* TkvPDBaseDoc::DecryptStream(TkvStream* Window, uint32_t ObjNum, uint32_t GenNum) {
  if (!Window || !FIsEncrypted || !FSecurity) return Window;
  return new TkvCryptStream(Window, *FSecurity, ObjNum, GenNum);
}

std::string TkvPDBaseDoc::EncryptString(const std::string& Data, uint32_t ObjNum, uint32_t GenNum) {
  // An empty string stays empty whatever the cipher.
  if (Data.empty()) return Data;
  TkvEncrypt* E = GetEncryptor();
  // Without user settings there is no encryptor and the text is returned as it is.
  return E ? E->EncryptBuffer(Data, ObjNum, GenNum) : Data;
}

TkvEncrypt* TkvPDBaseDoc::GetEncryptor() {
  return FEncryptor ? FEncryptor.get() : NewEncryptor(true);
}

// The old encryptor goes first, so without settings none is left behind.
TkvEncrypt* TkvPDBaseDoc::NewEncryptor(bool KeepFileID) {
  FEncryptor.reset();
  if (!FUserEncryptionSettings) return nullptr;
  // Its O, U, P, identifier and file key go with every string and stream
  // written. A document without an identifier, or one that takes a new one,
  // gets the encryptor's random one.
  std::string Instance, Permanent;
  if (KeepFileID) GetDocID(Instance, Permanent);
  FEncryptor = std::make_unique<TkvEncrypt>(nullptr, *FUserEncryptionSettings, 0, 0, Instance);
  // Too short an identifier is replaced as well: one of 10 bytes gives way to the encryptor's own,
  // while a second element already present is kept. With KeepFileID false both strings are empty
  // here, so both elements get the same new value.
  if (Instance.size() < 16) {
    if (Permanent.empty()) Permanent = FEncryptor->GetFileID();
    SetDocID(FEncryptor->GetFileID(), Permanent);
  }
  return FEncryptor.get();
}

TkvPDDictionary* TkvPDBaseDoc::GetTrailer() {
  // Prev links to an older cross-reference section, which a full rewrite does not carry over. The
  // entry is removed from the trailer in memory, not from a copy.
  if (FTrailer && FSaveOptions.Full) FTrailer->Remove("Prev");
  return FTrailer.get();
}

TkvPDDictionary* TkvPDBaseDoc::GetEncrypt() {
  if (FEncrypt) return static_cast<TkvPDDictionary*>(FEncrypt.get());
  if (!FTrailer) return nullptr;
  // Looks at the entry without resolving it, because the object number is needed for FEncryptNum.
  TkvPDBaseObject* Ref = FTrailer->LookupRefObj("Encrypt");
  if (!Ref || Ref->IsNull()) return nullptr;
  TkvPDObjectPtr E;
  if (Ref->IsIndirectRef()) {
    FEncryptNum = Ref->GetObjNumber();
    if (!FReader) return nullptr;
    E = FReader->Fetch(FEncryptNum);
  } else {
    // FEncrypt owns what it holds, so a dictionary written directly in the trailer is copied and
    // the trailer keeps its own.
    E = Ref->Clone();
  }
  if (!E || !E->IsDict()) return nullptr;
  FEncrypt = std::move(E);
  return static_cast<TkvPDDictionary*>(FEncrypt.get());
}

// The first call fetches and checks the catalog; later calls return the cached one. The pointer
// stays valid until the next load.
TkvPDDictionary* TkvPDBaseDoc::GetDocRoot() {
  if (FCatalog) return static_cast<TkvPDDictionary*>(FCatalog.get());
  if (!FTrailer) throw ExBadRootObj();
  TkvPDBaseObject* Ref = FTrailer->LookupRefObj("Root");
  TkvPDObjectPtr C;
  uint32_t Num = 0;
  if (Ref && Ref->IsIndirectRef()) {
    Num = Ref->GetObjNumber();
    if (FReader) C = FReader->Fetch(Num);
  } else if (Ref) {
    C = Ref->Clone();
  }
  if (!C || !C->IsDict()) throw ExBadRootObj();
  if (Num == 0) {
    // A catalog written directly into the trailer becomes an object of its
    // own, so that a save can refer to it.
    Num = NewObjectNumber();
    C->SetGenNumber(0);
    FTrailer->SetKeyValue("Root", std::make_unique<TkvPDIndirectRef>(Num, 0));
  }
  // GetObject finds the catalog by this number, so FCatalog and FCatalogNum must be set together.
  C->SetObjNumber(Num);
  FCatalog = std::move(C);
  FCatalogNum = Num;
  auto* D = static_cast<TkvPDDictionary*>(FCatalog.get());
  D->SetParentDoc(this);
  TkvPDBaseObject* Pages = D->LookUp("Pages");
  if (!Pages || Pages->IsNull()) throw ExNoPageTreeObj();
  return D;
}

// An indirect dictionary is owned by the collection, a direct one remains part of the trailer and
// leaves FDocInfoNum at 0. If neither is a dictionary, a new one is made and the trailer's Info is
// pointed at it.
TkvPDDictionary* TkvPDBaseDoc::GetDocInfo() {
  if (FDocInfo) return FDocInfo;
  TkvPDBaseObject* Info = nullptr;
  if (FTrailer) {
    TkvPDBaseObject* Ref = FTrailer->LookupRefObj("Info");
    if (Ref && Ref->IsIndirectRef()) {
      Info = GetObject(Ref->GetObjNumber());
      if (Info && Info->IsDict()) FDocInfoNum = Ref->GetObjNumber();
    } else if (Ref && Ref->IsDict()) {
      Info = Ref;
    }
  }
  if (Info && Info->IsDict()) {
    FDocInfo = static_cast<TkvPDDictionary*>(Info);
    TkvPDBaseObject* Date = FDocInfo->LookUp("CreationDate");
    // A date written in hex is turned into a plain string once, when the dictionary is first
    // cached: <443A> becomes (D:).
    if (Date && Date->IsString() && static_cast<TkvPDString*>(Date)->IsHexString())
      FDocInfo->SetKeyValue(
          "CreationDate",
          std::make_unique<TkvPDString>(static_cast<TkvPDString*>(Date)->GetHexToString(), false));
    return FDocInfo;
  }
  const uint32_t N = NewObjectNumber();
  auto D = std::make_unique<TkvPDDictionary>(N, 0, static_cast<TkvPDDocIntf*>(this));
  D->Add("Producer", std::make_unique<TkvPDString>(kvProducer, false));
  if (!FTrailer) FTrailer = std::make_unique<TkvPDDictionary>(static_cast<TkvPDDocIntf*>(this));
  FTrailer->SetKeyValue("Info", std::make_unique<TkvPDIndirectRef>(N, 0));
  // Taken before release, and still valid afterwards because the collection then owns the same
  // object.
  FDocInfo = D.get();
  FDocInfoNum = N;
  AddToCollection(D.release());
  return FDocInfo;
}

// Element 0 goes to InstanceID and element 1 to PermanentID. What is missing leaves its argument
// unchanged, so callers pass in empty strings.
void TkvPDBaseDoc::GetDocID(std::string& InstanceID, std::string& PermanentID) {
  if (!FTrailer) return;
  TkvPDBaseObject* ID = FTrailer->LookUp("ID");
  if (!ID || !ID->IsArray()) return;
  auto* A = static_cast<TkvPDArray*>(ID);
  if (A->GetLength() > 0) InstanceID = StringBytes(A->Get(0));
  if (A->GetLength() > 1) PermanentID = StringBytes(A->Get(1));
}

void TkvPDBaseDoc::SetDocID(const std::string& InstanceID, const std::string& PermanentID) {
  // A document made from nothing gets its trailer here.
  if (!FTrailer) FTrailer = std::make_unique<TkvPDDictionary>(static_cast<TkvPDDocIntf*>(this));
  // Identifiers are arbitrary bytes and are therefore stored as hex strings; StringBytes turns
  // them back when read.
  auto Hex = [](const std::string& Bytes) {
    return std::make_unique<TkvPDString>(kvBytesToHex(Bytes), true);
  };
  TkvPDBaseObject* ID = FTrailer->LookUp("ID");
  if (!ID) {
    auto A = std::make_unique<TkvPDArray>(static_cast<TkvPDDocIntf*>(this));
    A->Add(Hex(InstanceID));
    A->Add(Hex(PermanentID));
    FTrailer->Add("ID", std::move(A));
    return;
  }
  // An ID of another type is left as it stands.
  if (!ID->IsArray()) return;
  auto* A = static_cast<TkvPDArray*>(ID);
  while (A->GetLength() < 2) A->Add(std::make_unique<TkvPDString>(std::string(), true));
  A->SetValue(Hex(InstanceID), 0);
  A->SetValue(Hex(PermanentID), 1);
}

// Adds to the stored set and never removes from it, so permissions granted by one call are still
// there in the next. Without encryption settings the argument is returned unchanged.
TkvUserPermissions TkvPDBaseDoc::GetPermissions(TkvUserPermissions AUserPermissions) {
  if (!FEncryptSettings) return AUserPermissions;
  const uint32_t P = static_cast<uint32_t>(FEncryptSettings->Permission);
  struct TPair {
    uint32_t Bit;
    TkvUserPermissionsType Perm;
    bool Extended;
  };
  static const TPair kPairs[] = {{4, AllowPrint, false},         {8, AllowModify, false},
                                 {16, AllowCopy, false},         {32, AllowAnnotation, false},
                                 {256, AllowFormFill, true},     {512, AllowAccessibility, true},
                                 {1024, AllowDocAssembly, true}, {2048, AllowHighResPrint, true}};
  TkvUserPermissions& R = FEncryptSettings->UserPermissions;
  // The extended bits exist from revision 3 on, whatever the cipher.
  const bool Extended = FRevision >= 3;
  for (const TPair& Pr : kPairs) {
    if (Pr.Extended && !Extended) continue;
    // Example: P of -44 has bits 4 and 16 set but not 8 and 32, which gives printing and copying.
    // From revision 3 on its bits 256 to 2048 grant the four extended permissions too.
    if ((P & Pr.Bit) || AUserPermissions.Has(Pr.Perm)) R.Include(Pr.Perm);
  }
  return R;
}

TkvPDDictionary* TkvPDBaseDoc::GetLinearized() {
  if (FLinearizedRead) return FLinearizedObject.get();
  // Set before the search, so a file without the dictionary is searched once and later calls
  // return nullptr at once.
  FLinearizedRead = true;
  if (!FReader || !FReader->GetFileStream()) return nullptr;
  auto* Base = dynamic_cast<TkvBaseStream*>(FReader->GetFileStream());
  if (!Base) return nullptr;
  TkvPDParser P(nullptr, std::make_unique<TkvPDLexer>(Base->MakeSubStream(0, 0, false), true),
                true);
  // The linearization dictionary is the first object of the file: a few
  // tokens suffice to find or miss it.
  TkvPDObjectPtr A = P.GetObject(), B = P.GetObject(), C = P.GetObject();
  // A window of three tokens slides over the start of the file until it reads number, number, obj.
  // With one stray token before "1 0 obj", the first window fails and the second one matches.
  for (int I = 0; I < 64; ++I) {
    if (!C || C->IsEOF()) return nullptr;
    if (A->IsInteger() && B->IsInteger() && C->IsCommand("obj")) {
      TkvPDObjectPtr D = P.GetObject();
      // The first object decides: if it has no Linearized entry, the search ends.
      if (D && D->IsDict() && static_cast<TkvPDDictionary*>(D.get())->LookupRefObj("Linearized")) {
        FLinearizedObject.reset(static_cast<TkvPDDictionary*>(D.release()));
        return FLinearizedObject.get();
      }
      return nullptr;
    }
    A = std::move(B);
    B = std::move(C);
    C = P.GetObject();
  }
  return nullptr;
}

bool TkvPDBaseDoc::GetNeedAppearance() {
  TkvPDDictionary* Root = nullptr;
  try {
    Root = GetDocRoot();
  } catch (const EPDFProcessor&) {
    // A document without a usable catalog or page tree answers no instead of raising.
    return false;
  }
  TkvPDBaseObject* Form = Root->LookUp("AcroForm");
  if (!Form || !Form->IsDict()) return false;
  TkvPDBaseObject* N = static_cast<TkvPDDictionary*>(Form)->LookUp("NeedAppearances");
  return N && N->IsBoolean() && static_cast<TkvPDBoolean*>(N)->GetValue();
}

TkvSignature* TkvPDBaseDoc::GetSignature() {
  // Made with default values on first request, so callers get a settings object they can fill in.
  if (!FSignature) FSignature = std::make_unique<TkvSignature>();
  return FSignature.get();
}

void TkvPDBaseDoc::SetUserEncryptionSettings(TkvEncryptionSettings* Value) {
  // Resetting to the pointer already held would delete the settings and keep a dangling pointer,
  // hence the test.
  if (!Value || Value == FUserEncryptionSettings.get()) return;
  FUserEncryptionSettings.reset(Value);
  // The encryptor was built from the old settings; the next GetEncryptor makes one from the new.
  FEncryptor.reset();
}

}  // namespace vellumo
