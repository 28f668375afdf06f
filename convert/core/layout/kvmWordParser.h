// The abstract reader of a word-processing file. Each format reader derives one class from
// each base below and fills the Word model with it; the layout engine reads the model only
// through these bases. An operation a reader leaves out raises EAbstractError.
#pragma once

#include <memory>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "convert/core/word/kvWordDocument.h"
#include "convert/core/word/kvWordStyles.h"

namespace vellumo::kvconv {

class EAbstractError : public ExkvException {
 public:
  EAbstractError() : ExkvException("Abstract Error") {}
};

class TkvStyleParser {
 public:
  virtual ~TkvStyleParser() = default;
  virtual std::vector<TkvStyle*> GetEnumerator() { throw EAbstractError(); }
  virtual TkvParagraphProperties* GetDocDefaultParagraphStyle() { throw EAbstractError(); }
  virtual TkvRunProperties* GetDocDefaultRunStyle() { throw EAbstractError(); }
  std::vector<TkvStyle*> List;
};

// The body of the document. Sections is asked first, once per layout; it returns the
// sections (the reader keeps them) or nullptr, in which case GetEnumerator returns the
// sections themselves, each holding its body items. Otherwise GetEnumerator returns the
// body items in order; the layout adds each to its section, which owns it from then on.
// A note shown at the foot of the page that holds its reference mark.
struct TkvFootnote {
  // The final run record of the reference mark's run: the words laid out from the mark
  // point at it, which is how a page finds the notes it shows.
  const TkvRunProperties* Reference = nullptr;
  std::vector<TkvDocItem*> Items;  // the note's paragraphs (kept by the reader)
};

class TkvMainDocumentParser {
 public:
  virtual ~TkvMainDocumentParser() = default;
  // The footnotes of the body, valid once GetEnumerator has run; none by default.
  virtual const std::vector<TkvFootnote>* Footnotes() { return nullptr; }
  virtual std::vector<TkvDocItem*> GetEnumerator() { throw EAbstractError(); }
  virtual std::unique_ptr<std::vector<TkvDocItem*>> Paragraphs() { throw EAbstractError(); }
  virtual std::unique_ptr<std::vector<TkvSection*>> Sections() { throw EAbstractError(); }
  std::vector<TkvDocItem*> List;
};

class TkvNumberParser {
 public:
  virtual ~TkvNumberParser() = default;
  virtual std::vector<TkvNumber*> GetEnumerator() { throw EAbstractError(); }
  virtual std::vector<TkvNumber*> AbstractNumbers() { throw EAbstractError(); }
  virtual std::vector<TkvNumber*> ConcreteNumbers() { throw EAbstractError(); }
  std::vector<TkvNumber*> List;
};

class TkvThemeParser {
 public:
  virtual ~TkvThemeParser() = default;
  virtual std::vector<TkvThemeFont> GetMajorThemeFonts() { throw EAbstractError(); }
  virtual std::vector<TkvThemeFont> GetMinorThemeFonts() { throw EAbstractError(); }
};

class TkvSettingsParser {
 public:
  virtual ~TkvSettingsParser() = default;
  bool EvenOddHeaders = false;
  long double Zoom = 0;
  long double DefaultTabStop = 0;
};

// The readers create their five sub-parsers once and return the same ones on every call.
class TkvWordParser {
 public:
  explicit TkvWordParser(TkvDocumentMediator* AParsedDocumentElements)
      : FParsedDocumentElements(AParsedDocumentElements) {}
  virtual ~TkvWordParser() = default;
  virtual TkvStyleParser* GetStylesParser() { throw EAbstractError(); }
  virtual TkvMainDocumentParser* GetDocumentParser() { throw EAbstractError(); }
  virtual TkvNumberParser* GetNumberParser() { throw EAbstractError(); }
  virtual TkvThemeParser* GetThemeParser() { throw EAbstractError(); }
  virtual TkvSettingsParser* GetSettingsParser() { throw EAbstractError(); }
  TkvDocumentMediator* Mediator() const { return FParsedDocumentElements; }

 protected:
  TkvDocumentMediator* FParsedDocumentElements;
};

}  // namespace vellumo::kvconv
