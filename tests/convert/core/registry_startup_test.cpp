// The registry as the program fills it at start-up: the core's classes with the Word, RTF and
// DOC readers of the higher libraries in their places, so the file-dialog filter strings
// list every kind in the fixed order, and files and streams of the higher kinds find their
// readers. (A process registers once, so this is a program of its own.)
#include <gtest/gtest.h>

#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/framework/kvmTextDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "platform/rtl/Classes.h"

using namespace vellumo;
using namespace vellumo::kvconv;

namespace {

class RegistryStartup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.WordDocuments = RegisterDOCXDocuments;
    Higher.RTFDocument = RegisterRTFReaderDocument;
    Higher.WordBinaryDocuments = RegisterDOCDocuments;
    RegisterFrameworkDocuments(Higher);
  }
};

TEST_F(RegistryStartup, FilterStringsListEveryKindInStartUpOrder) {
  TkvStaveloFramework& R = DocumentFramework();
  EXPECT_EQ(R.GetOpenDialogFilterString(),
            "All Supported Documents |*.txt;*.pdf;*.docx;*.dotx;*.bmp;*.png;*.jpg;*.jpe;*.jpeg;"
            "*.wmf;*.emf;*.tiff;*.tif;*.ico;*.gif;*.cur;*.rtf;*.doc;*.dot;|"
            "Plain Text File|*.txt|Portable Document Format|*.pdf|Word Document|*.docx|"
            "Word Template|*.dotx|Bitmap|*.bmp|Portable Network Graphics|*.png|JPEG|*.jpg|"
            "JPEG|*.jpe|JPEG|*.jpeg|Windows Metafile|*.wmf|Enhanced Metafile|*.emf|TIFF|*.tiff|"
            "TIFF|*.tif|Icon|*.ico|GIF |*.gif|Cursor|*.cur|Rich Text Format|*.rtf|"
            "Word 97-2003 Document|*.doc|Word 97-2003 Template|*.dot|");
  // Readers only (DOCX and DOC) are no outputs; RTF is read and written.
  EXPECT_EQ(R.GetSaveDialogFilterString(),
            "All Supported Documents |*.txt;*.pdf;*.bmp;*.png;*.jpg;*.jpe;*.jpeg;*.wmf;*.emf;"
            "*.tiff;*.tif;*.ico;*.gif;*.cur;*.rtf;|"
            "Plain Text File|*.txt|Portable Document Format|*.pdf|Bitmap|*.bmp|"
            "Portable Network Graphics|*.png|JPEG|*.jpg|JPEG|*.jpe|JPEG|*.jpeg|"
            "Windows Metafile|*.wmf|Enhanced Metafile|*.emf|TIFF|*.tiff|TIFF|*.tif|Icon|*.ico|"
            "GIF |*.gif|Cursor|*.cur|Rich Text Format|*.rtf|");
}

struct TLookupCase {
  const char* Name;
  std::vector<uint8_t> Lead;  // the stream's first bytes
  const char* Path;
  const TkvDocumentClassInfo* Want;
};

TEST_F(RegistryStartup, PathsAndLeadingBytesFindTheHigherReaders) {
  const auto Pad = [](std::vector<uint8_t> B) {
    B.resize(16, 0);
    return B;
  };
  const TLookupCase Cases[] = {
      {"docx", Pad({'P', 'K', 3, 4, 0x14, 0, 6, 0}), "Report.DOCX", &TkvmDOCXDocument::ClassInfo},
      {"dotx", Pad({'P', 'K', 3, 4, 0x14, 0, 6, 0}), "form.dotx", &TkvmDOCXDocument::ClassInfo},
      {"doc", Pad({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), "old.Doc",
       &TkvmDOCDocument::ClassInfo},
      {"dot", Pad({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), "old.dot",
       &TkvmDOCDocument::ClassInfo},
      {"rtf", Pad({'{', '\\', 'r', 't', 'f', '1'}), "letter.RTF", &TkvmRTFDocument::ClassInfo},
      {"pdf", Pad({'%', 'P', 'D', 'F', '-', '1', '.', '4'}), "a.pdf", &TkvmPDFDocument::ClassInfo},
      {"plain zip", Pad({'P', 'K', 3, 4, 0x0A, 0}), "data.zip", nullptr},
  };
  TkvStaveloFramework& R = DocumentFramework();
  for (const TLookupCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(R.LookupDocument(C.Path), C.Want);
    TMemoryStream S(C.Lead);
    // "dot" and "dotx" share their leading bytes with "doc" and "docx".
    EXPECT_EQ(R.LookupDocument(&S), C.Want);
  }
  EXPECT_EQ(R.LookupDocument("notes.txt"), &TkvTextDocument::ClassInfo);
}

}  // namespace
