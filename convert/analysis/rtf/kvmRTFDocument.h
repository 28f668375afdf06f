// TkvRTFDocument: the framework's ".rtf" output document. Assign takes the pages of a
// source document; pages that give positioned text (PDF pages) are rebuilt by the
// formatter into sections, paragraphs and tables; Save writes them as one RTF file or to
// the output stream.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert/analysis/kvFormatter.h"
#include "convert/analysis/kvRunningLines.h"
#include "convert/analysis/rtf/kvmRTFWriter.h"
#include "convert/core/framework/kvmClasses.h"

namespace vellumo::kvconv {

class TkvStaveloFramework;
class TkvmPDFDocument;

// How closely the output follows the page: flowing text, or the positions of the page (the
// writer has no positional road of its own: both write flowing text).
enum TkvRTFEncodingType { etFlowing, etPositionalAccuracy, etText };

class TkvRTFDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvRTFDocument();
  ~TkvRTFDocument() override;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvDocumentType GetDocumentType() const override { return dtFlow; }

  // The document is an output only: it has no pages of its own.
  TkvPage* GetPage(int32_t) override { return nullptr; }
  int32_t GetPageCount() override { return 0; }
  void LoadFromFile(const std::string& FileName, const std::string& Password) override;
  void Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) override;
  bool Save() override;

  // The written text (header, document area and the closing brace).
  std::string EncodeDocument();
  TkvFormatter& Formatter() { return FFormatter; }

  TkvRTFEncodingType DocumentEncodingType = etFlowing;
  // Leave the pictures of the pages out (PDF pages give their pictures otherwise).
  bool NoGraphics = false;
  bool IsOutputToStream = false;
  TStream* UserStream = nullptr;  // not owned
  // What could not be written (a paragraph element that failed to encode), one text each.
  std::vector<std::string> Problems;

 protected:
  // One page of the range, in pixels: pages of a loaded PDF and pages of positioned text are
  // rebuilt into flowing text by the page analysis; other pages are left out.
  virtual void AssignPage(TkvBaseDocument& SourceDocument, int32_t N, TkvPage& Page);

 private:
  struct TPdfPage;
  // What a PDF page's sections are written with: the page's margins (points), and the
  // running header and footer found on it with their distance from the page's edge.
  struct TPageFrame {
    TkvItemRefs Header, Footer;
    double HeaderTop = 0, FooterBottom = 0;
  };
  // Pages of a loaded PDF are read one ahead: a page's running header and footer are
  // known once the pages on either side of it have been read.
  void QueuePdfPage(TkvmPDFDocument& Pdf, int32_t N, TkvPage& Page);
  void FlushPdfPages();
  void AddPdfPage(TPdfPage& P, const analysis::TkvPageEdges* Before,
                  const analysis::TkvPageEdges* After);

  // The writer's state between pages: the header's tables, the encoded sections, the font
  // the last run was written in.
  struct TWriter;
  // Encodes the sections the formatter holds and frees them with the page analysis they
  // came from: the document holds one page's analysis at a time, and its encoded text.
  void EncodeSections();
  // Hands the written text to Write (data, size) in pieces, in order.
  template <class TWrite>
  void WriteDocument(TWrite&& Write);

  TkvFormatter FFormatter;
  std::unique_ptr<TWriter> FWriter;
  std::unique_ptr<TPdfPage> FPending;
  analysis::TkvPageEdges FBeforePending;
  bool FHaveBefore = false;
  int32_t FPagesWritten = 0;
  std::unordered_map<const TkvFormatterSection*, TPageFrame> FFrames;
};

// Registers the document for ".rtf" ("Rich Text Format").
void RegisterRTFDocument(TkvStaveloFramework& Framework);

}  // namespace vellumo::kvconv
