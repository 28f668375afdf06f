// bench_driver's rich-text jobs, in a file of their own.
//
// rtf-read IN OUT: reads an RTF file with the rich-text engine's reader and a handler that
// counts what it reports (runs, characters, paragraphs, table events, pictures, notes);
// writes the counts. The peer is unrtf --text on the same file.
//
// rtf-load IN OUT: loads an RTF file into a rich-text document with the program's settings
// (styles found or added) and writes the counts of items, paragraphs and styles. The peers
// are LibreOffice converting the file to ODT and unrtf --html.
//
// rtf-save IN.rtf OUT.rtf|OUT.docx: loads an RTF file as rtf-load does and saves the
// document as RTF or, for a ".docx" target, as a DOCX package. The peer is LibreOffice
// converting the same file to DOCX.
//
// rtf-to-pdf IN.rtf OUT.pdf: Word to PDF's rich-text road: the file laid out and paginated by
// the rich-text engine and drawn page by page into the PDF engine. The peer is LibreOffice
// converting the same file to PDF.
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/rtf/RTFReader.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLDocXWriter.h"

namespace vellumo::benchdriver {

int JobRtfRead(const std::vector<std::string>& A) {
  using namespace vellumo::rtf;
  TQLRTFReader reader;
  long runs = 0, chars = 0, paragraphs = 0, tables = 0, pictures = 0, notes = 0;
  reader.OnNewText = [&](TQLRTFReader&, const std::string& t, TQLRTFPosition p) {
    ++runs;
    chars += static_cast<long>(t.size());
    if (p == rtf_ts_NewPara) ++paragraphs;
  };
  reader.OnNewUnicodeText = [&](TQLRTFReader&, const std::u16string& t, TQLRTFPosition p) {
    ++runs;
    chars += static_cast<long>(t.size());
    if (p == rtf_ts_NewPara) ++paragraphs;
  };
  reader.OnTable = [&](TQLRTFReader&, TQLRTFTableEventKind, bool&) { ++tables; };
  reader.OnNewPicture = [&](TQLRTFReader&, TQLRTFPicture*, std::unique_ptr<TGraphic>&,
                            TQLRTFPosition, const std::string&, bool& inserted) {
    ++pictures;
    inserted = true;
  };
  reader.OnNote = [&](TQLRTFReader&, TQLRTFNoteEventType k, TQLRTFPosition) {
    if (k == rtf_ne_Start) ++notes;
  };
  reader.OnStyleSheet = [](TQLRTFReader&) {};
  TQLRTFErrorCode code = reader.ReadFromFile(A[0]);
  if (code != rtf_ec_OK) throw std::runtime_error("RTF read error " + std::to_string(code));
  std::ofstream out(A[1]);
  out << "runs " << runs << "\nchars " << chars << "\nparagraphs " << paragraphs
      << "\ntable events " << tables << "\npictures " << pictures << "\nnotes " << notes << "\n";
  return 0;
}

namespace {

class TLoadDocument : public rtf::TCustomQLData {
 public:
  TLoadDocument() {
    Props.TextStyleMode = rtf::qlrsAddIfNeeded;
    Props.ParaStyleMode = rtf::qlrsAddIfNeeded;
  }
  rtf::TQLStyle* GetQLStyle() override { return &Style; }
  rtf::TQLRTFReaderProperties* GetRTFReadProperties() override { return &Props; }
  rtf::TQLStyle Style;
  rtf::TQLRTFReaderProperties Props;
};

}  // namespace

int JobRtfLoad(const std::vector<std::string>& A) {
  using namespace vellumo::rtf;
  TLoadDocument doc;
  const TQLRTFErrorCode code = doc.LoadRTF(A[0]);
  if (code != rtf_ec_OK) throw std::runtime_error("RTF load error " + std::to_string(code));
  long paragraphs = 0;
  for (int32_t i = 0; i < doc.ItemCount(); ++i)
    if (doc.IsParaStart(i)) ++paragraphs;
  std::ofstream out(A[1]);
  out << "items " << doc.ItemCount() << "\nparagraphs " << paragraphs << "\ntext styles "
      << doc.Style.TextStyles().Count() << "\nparagraph styles " << doc.Style.ParaStyles().Count()
      << "\nlist styles " << doc.Style.ListStyles().Count() << "\n";
  return 0;
}

int JobRtfSave(const std::vector<std::string>& A) {
  using namespace vellumo::rtf;
  TLoadDocument doc;
  const TQLRTFErrorCode code = doc.LoadRTF(A[0]);
  if (code != rtf_ec_OK) throw std::runtime_error("RTF load error " + std::to_string(code));
  const std::string& target = A[1];
  const bool docx = target.size() > 5 && target.compare(target.size() - 5, 5, ".docx") == 0;
  const bool ok =
      docx ? TQLDocXWriter(doc).SaveDocX(target) : TQLDocRTFWriter(doc).SaveToFile(target);
  if (!ok) throw std::runtime_error("cannot save " + target);
  return 0;
}

int JobRtfToPdf(const std::vector<std::string>& A) {
  std::string Base = A[1];
  if (Base.size() > 4 && Base.compare(Base.size() - 4, 4, ".pdf") == 0)
    Base.resize(Base.size() - 4);
  const std::string ReaderError = app::ConvertRtfToPdf(A[0], Base);
  if (!ReaderError.empty()) throw std::runtime_error(ReaderError);
  return 0;
}

}  // namespace vellumo::benchdriver
