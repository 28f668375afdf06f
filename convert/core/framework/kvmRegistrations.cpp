// The start-up registrations of the document classes, in the order that fixes the order
// of the file-dialog filter strings. Classes of higher libraries come in through the
// callbacks the program passes.
#include <mutex>

#include "convert/core/framework/kvImageHandler.h"
#include "convert/core/framework/kvmCanvas.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/framework/kvmTextDocument.h"

namespace vellumo::kvconv {

// Fills the document framework with one entry per file extension, each tying a class's ClassInfo
// to a suffix and a display label, and runs the callbacks in Higher at fixed points among the
// built-in entries.
void RegisterFrameworkDocuments(const TkvHigherRegistrations& Higher) {
  static std::once_flag Once;
  // Later calls return without looking at Higher, so a callback absent from the first completed
  // call is not picked up afterwards. Concurrent callers wait for the running one; if a
  // registration throws, the flag stays unset and the next call starts again from the top.
  std::call_once(Once, [&] {
    RegisterDefaultCanvas();
    TkvStaveloFramework& R = DocumentFramework();
    R.RegisterDocument(&TkvTextDocument::ClassInfo, ".txt", "Plain Text File");
    R.RegisterDocument(&TkvmPDFDocument::ClassInfo, ".pdf", "Portable Document Format");
    // An unset callback is skipped and the remaining entries still follow.
    if (Higher.WordDocuments) Higher.WordDocuments(R);
    R.RegisterDocument(&TkvBitmapHandler::ClassInfo, ".bmp", "Bitmap");
    R.RegisterDocument(&TkvPNGHandler::ClassInfo, ".png", "Portable Network Graphics");
    // An extension needs its own call even when the class is the same: three suffixes share this
    // ClassInfo.
    R.RegisterDocument(&TkvJPEGHandler::ClassInfo, ".jpg", "JPEG");
    R.RegisterDocument(&TkvJPEGHandler::ClassInfo, ".jpe", "JPEG");
    R.RegisterDocument(&TkvJPEGHandler::ClassInfo, ".jpeg", "JPEG");
    R.RegisterDocument(&TkvMetaFileHandler::ClassInfo, ".wmf", "Windows Metafile");
    R.RegisterDocument(&TkvMetaFileHandler::ClassInfo, ".emf", "Enhanced Metafile");
    R.RegisterDocument(&TkvTIFFHandler::ClassInfo, ".tiff", "TIFF");
    R.RegisterDocument(&TkvTIFFHandler::ClassInfo, ".tif", "TIFF");
    R.RegisterDocument(&TkvImageHandler::ClassInfo, ".ico", "Icon");
    R.RegisterDocument(&TkvImageHandler::ClassInfo, ".gif", "GIF ");
    R.RegisterDocument(&TkvImageHandler::ClassInfo, ".cur", "Cursor");
    if (Higher.RTFDocument) Higher.RTFDocument(R);
    if (Higher.WordBinaryDocuments) Higher.WordBinaryDocuments(R);
    if (Higher.Viewers) Higher.Viewers(R);
  });
}

}  // namespace vellumo::kvconv
