/*
 * Builds the writer and playback options that set the framework's engines apart from the shared
 * ones, applies them from the engine constructors, and registers a factory that supplies such an
 * engine for saving documents.
 */
#include "convert/export/kvmPDFEngine.h"

#include "convert/core/framework/kvmPDFDocument.h"

namespace vellumo::kvconv::kvmexport {

// Options not assigned here keep the shared struct's defaults, so changing a default there also
// changes this output.
kvexport::TkvPDFWriterOptions FrameworkWriterOptions() {
  kvexport::TkvPDFWriterOptions O;
  O.HeaderComment = "\xE2\xE3\xCF\xD3";
  O.Producer = u"Stavelo Vantis4.0.0.516";
  O.HonourCompression = true;
  O.TextOriginFromAscent = true;
  O.InsertedClips = false;
  O.RoundRectangles = false;
  O.PathEllipseFromBottom = true;
  O.OpaqueImages = true;
  O.XmpAuthor = true;
  O.InvoiceLevel = "BASIC";
  O.SignatureTime = true;
  O.AttachmentDescriptions = false;
  O.ThreeFieldPreferences = true;
  O.SignWhenSetUp = true;
  O.AttachmentsRenewedAtEndDoc = true;
  O.G4FlushAtEight = true;
  O.TJExceptionForOneFace = false;
  return O;
}

kvexport::TkvMetafileOptions FrameworkMetafileOptions() {
  kvexport::TkvMetafileOptions O;
  O.KeepZeroPenWidth = true;
  O.FillRgnWithLastCreated = true;
  O.NormalizeQuotes = false;
  return O;
}

// The overload is picked by the argument's static type: a PDF engine passed as a plain document
// engine gets no writer options.
void UseFrameworkOptions(kvexport::TkvCustomDocumentEngine& Engine) {
  Engine.MetafileOptions = FrameworkMetafileOptions();
}

void UseFrameworkOptions(kvexport::TkvCustomPDFEngine& Engine) {
  Engine.MetafileOptions = FrameworkMetafileOptions();
  Engine.WriterOptions = FrameworkWriterOptions();
}

namespace {
std::unique_ptr<kvexport::TkvCustomPDFEngine> MakeEngine() {
  // The constructor has already applied both option sets.
  auto Engine = std::make_unique<TkvPDFEngine>();
  // A document saved in a batch never waits for a setup dialog, whatever is registered.
  Engine->Preferences.ShowSetupDialog = false;
  return Engine;
}
}  // namespace

// Passes the function itself; no engine is built here.
void RegisterPDFWritingEngine() { SetPDFWritingEngine(&MakeEngine); }

}  // namespace vellumo::kvconv::kvmexport
