// What the final optimisation must keep of a PDF: the optimiser rewrites every object, and
// its copy takes the written file's place only when it still holds everything a reader
// shows or uses of the original.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vellumo::app {

struct TPdfHoldings {
  // The pages as they are shown (size after the page's turn), the annotations and the
  // marked-content sequences of optional content (layers) in each page's content.
  std::vector<std::pair<double, double>> Pages;
  std::vector<size_t> Annotations;
  std::vector<size_t> LayerContent;
  // The text of each page as our text extraction reads it (what a reader copies or
  // searches): its characters without white space, sorted, since a writer may place the
  // same words with other gaps and the lines of a turned page in another order.
  std::vector<std::u16string> Texts;
  int32_t Fields = 0;
  size_t OutlineEntries = 0;
  // Optional content groups (layers) that the catalog's /OCProperties names.
  size_t Layers = 0;
  size_t NamedDestinations = 0;
  // Ranges of the page label number tree.
  size_t PageLabelRanges = 0;
  size_t EmbeddedFiles = 0;
  // Elements of the structure tree (the root counts one), and whether /MarkInfo marks the
  // file as tagged.
  size_t StructureElements = 0;
  bool Marked = false;
  std::u16string Lang;
  // The XMP packet as the file holds it, trimmed of the blanks around it.
  std::string Xmp;
  // The document information entries as text (dates and other non-text values as the
  // file writes them).
  std::map<std::string, std::u16string> Info;
  size_t OutputIntents = 0;
};

// Reads what Path holds. False when the file does not open or has no pages.
bool ReadHoldings(const std::string& Path, TPdfHoldings& R);

// Why the optimised file may not replace the original: the first thing of the original it
// lost or changed; empty when it keeps everything.
std::string HoldingsLost(const TPdfHoldings& Before, const TPdfHoldings& After);

}  // namespace vellumo::app
