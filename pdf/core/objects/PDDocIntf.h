// What PDF objects and the parser ask of the document that holds them.
//
// Arrays, dictionaries and stream objects resolve indirect references and
// encrypt strings through their document (what a save has written already is
// kept by the table it writes through, PDXRefIntf.h); the parser decrypts
// strings and stream data through it. The base document implements this
// interface; objects only ever hold a non-owning pointer to it.
#pragma once

#include <cstdint>
#include <string>

namespace vellumo {

class TkvPDBaseObject;
class TkvStream;
class TkvEncrypt;

class TkvPDDocIntf {
 public:
  virtual ~TkvPDDocIntf() = default;

  // The indirect object with this number, or nullptr. The document keeps
  // ownership; the generation number is not compared.
  virtual TkvPDBaseObject* GetObject(uint32_t ObjectNumber) = 0;

  // The file read was encrypted: strings and stream data read from it need
  // decrypting.
  virtual bool GetIsEncrypted() = 0;
  // Strings and streams written by a save are encrypted: the file was
  // encrypted or encryption settings for the output are enabled.
  virtual bool GetEncryptsOutput() = 0;

  // Decrypts the bytes of a string of object ObjNum, generation GenNum.
  virtual std::string DecryptString(const std::string& Data, uint32_t ObjNum, uint32_t GenNum) = 0;
  // Puts a decrypting stream over the raw data window of a stream object.
  // Takes over the caller's reference to Window; returns a stream holding the
  // only reference to it (Window itself when nothing needs decrypting).
  virtual TkvStream* DecryptStream(TkvStream* Window, uint32_t ObjNum, uint32_t GenNum) = 0;
  // Encrypts the plain bytes of a string written under object ObjNum,
  // generation GenNum, with the output's encryption settings.
  virtual std::string EncryptString(const std::string& Data, uint32_t ObjNum, uint32_t GenNum) = 0;
  // The encryptor of the save under way (what EncryptString uses), so that
  // stream data can be encrypted in parts; nullptr when there is none.
  virtual TkvEncrypt* GetOutputEncryptor() { return nullptr; }
};

}  // namespace vellumo
