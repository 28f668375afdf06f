// The small routines between the batch operations and the document
// component, the output-name rule of the whole program and the page routines
// of the operation pages.
#pragma once

#include <string>
#include <vector>

#include "app/core/BatchHost.h"
#include "pdf/components/kvPDFDoc.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"

namespace vellumo {
class TJPEGImage;
}

namespace vellumo::app {

// What every operation writes by: the output folder, the overwrite question
// and the list of files written during one run.
struct TOutputState {
  std::string OutputFolder;
  bool AskBeforeOverwriting = true;
  std::vector<std::string> OutputList;
  // The overwrite question's first and last lines (translated).
  std::string OverwriteFirst = "The following file already exists:";
  std::string OverwriteLast = "Rewrite this file?";
  TBatchHost* Host = nullptr;

  std::string PathOf(const std::string& Name) const { return OutputFolder + "/" + Name; }
};

// The name to write in the output folder: Name itself when asking is off or
// the user answers Yes to overwriting, else the first free name of Name,
// stem " (2)" extension, stem " (3)" extension ... Record appends the result
// to the output list.
std::string ResolveOutputFileName(TOutputState& State, const std::string& Name, bool Record);

void DeleteDocumentPages(TkvPDFDocument& Doc, const std::string& Range);
void ExtractDocumentPages(TOutputState& State, TkvPDFDocument& Doc, const std::string& FileName,
                          const std::string& Range);
// What a merge wrote without: the encrypted inputs (the merged file carries no password)
// and, per input, the parts of it that only pages were taken from ("structure tree", and
// "XMP metadata" and "output intents" of the first input, "language" of a later one).
struct TMergeResult {
  struct TNotKept {
    std::string File;
    std::vector<std::string> Parts;
  };
  std::vector<std::string> Unprotected;
  std::vector<TNotKept> NotKept;
};
// Merges Files in list order, with every file's bookmarks and the first file's document
// information and language, and saves the result.
TMergeResult MergeDocumentsToFile(TOutputState& State, TkvPDFDocument& Doc,
                                  const std::vector<std::string>& Files,
                                  const std::string& FileName);
// Angle: 1 clockwise 90, 2 clockwise 180, 3 clockwise 270 degrees.
void RotateDocumentPages(TkvPDFDocument& Doc, int Angle, const std::string& Range);
// The pages of a crop whose box was cut to the page (it reached past the page) and those
// left as they were (the box, cut to the page, would leave less than a point of either side).
struct TCropResult {
  std::vector<int32_t> Clipped, Skipped;
  size_t Cropped = 0;
};
TCropResult CropDocumentPages(TkvPDFDocument& Doc, const TkvRect& Rect, const std::string& Range);
void EncryptDocument(TkvPDFDocument& Doc, const std::string& Owner, const std::string& User,
                     bool HighResPrint, bool DocAssembly, bool Accessibility, bool FormFill,
                     bool Annotation, bool Copy, bool Modify, bool Print, bool Enabled,
                     bool Strong);
// Writes the document information; an empty value leaves its field as the file has it, a
// value of blanks only clears the field.
void SetDocumentMetadata(TkvPDFDocument& Doc, const std::u16string& Title,
                         const std::u16string& Author, const std::u16string& ModDate,
                         const std::u16string& CreationDate, const std::u16string& Creator,
                         const std::u16string& Keywords, const std::u16string& Subject);

// Watermarks (templates of pdf/components/kvWatermark.h). Positions: 0 left / top,
// 1 centre / middle, 2 right / bottom, 3 custom (TkvHorizontalPosition, TkvVerticalPosition).
// The image is a bitmap or JPEG data (kept as they are).
void InsertTextWatermark(TkvPDFDocument& Doc, const std::u16string& Text, const std::string& Range,
                         int32_t Angle, int32_t Opacity, int32_t WritingMode, int32_t VertPos,
                         int32_t HorizPos, double Y, double X, bool Overlay, TColor Color,
                         const TFont* Font);
void InsertImageWatermark(TkvPDFDocument& Doc, const TBitmap* Bitmap, const TJPEGImage* Jpeg,
                          bool Overlay, const std::string& Range, int32_t Angle, int32_t VertPos,
                          int32_t HorizPos, int32_t Opacity, double Height, double Width, double Y,
                          double X);

// Writes the element's picture into the output folder as Name + ".jpg" (JPEG data, as
// stored) or Name + ".bmp" (any other picture), through ResolveOutputFileName. Bytes a
// damaged file holds before the JPEG data's start-of-image marker are left out (picture
// viewers refuse such a file, PDF readers skip them), and a missing marker is put back in
// front of the header's first segment; JPEG data without any header segment, or a bitmap
// of no pixels, is no picture: nothing is written and the result is false.
bool SavePageImageElement(TOutputState& State, TkvPDFImageElement& Element,
                          const std::string& Name);

// The text with every blank removed.
std::string NormalizePageRange(const std::string& Text);
// Whether Page is among the pages Range names (parse errors pass on).
bool PageInRange(int32_t PageCount, int32_t Page, const std::string& Range);
// Only digits, commas and blanks, and not blank.
bool IsValidSplitList(const std::string& Text);
// Deletes a folder's files and sub-folders (and the folder when asked).
bool DeleteFolderTree(const std::string& Folder, bool ClearReadOnly, bool StopOnError,
                      bool RemoveFolder);

}  // namespace vellumo::app
