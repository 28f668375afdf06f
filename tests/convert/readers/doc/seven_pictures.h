// A Word 97-2003 file with seven photographs, as LibreOffice writes it: a Flat ODT of
// headings, captions and seven small generated photos of distinct colours (four standing
// in their line, three anchored to their paragraph, one of those with the text flowing
// beside it), over two pages, saved by LibreOffice as DOC; LibreOffice's own PDF of that
// DOC file is the picture to compare with.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "convert/readers/doc_peer.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

namespace vellumo::testsupport::sevenpictures {

struct TPhoto {
  const char* Name;  // the word of its caption
  uint8_t R, G, B;   // its colour
  bool Jpeg;
  const char* Anchor;  // "as-char" or "paragraph"
  bool Beside = false;  // anchored at the right, its paragraph's words flowing beside it
};

// Colours far apart in every channel mix, so that a probe tells each from the others.
inline const std::array<TPhoto, 7>& Photos() {
  static const std::array<TPhoto, 7> P = {{
      {"Crimson", 220, 20, 20, false, "as-char"},
      {"Meadow", 20, 170, 20, true, "paragraph"},
      {"Ocean", 20, 50, 220, false, "as-char"},
      {"Lemon", 225, 210, 20, true, "paragraph"},
      {"Orchid", 200, 20, 200, false, "as-char"},
      {"Lagoon", 20, 195, 195, true, "paragraph", true},
      {"Amber", 240, 130, 20, false, "as-char"},
  }};
  return P;
}

// A 160 x 100 photo of the colour: a soft diagonal shading and a little noise round it,
// never more than 14 from the colour in any channel.
inline std::string PhotoBytes(const TPhoto& P) {
  TBitmap B(160, 100, pf24bit);
  uint32_t Seed = uint32_t(P.R) * 65599u + P.G * 257u + P.B;
  for (int Y = 0; Y < 100; ++Y)
    for (int X = 0; X < 160; ++X) {
      Seed = Seed * 1664525u + 1013904223u;
      const int D = (X + Y) * 10 / 260 - 5 + int((Seed >> 24) % 5) - 2;
      auto C = [D](int V) { return std::clamp(V + D, 0, 255); };
      B.SetPixel(X, Y, TColor(C(P.R) | C(P.G) << 8 | C(P.B) << 16));
    }
  if (P.Jpeg) {
    TJPEGImage J;
    J.SetCompressionQuality(90);
    J.Assign(B);
    const std::vector<uint8_t>& Data = J.GetData();
    return std::string(Data.begin(), Data.end());
  }
  TMemoryStream S;
  TPngImage::SaveBitmapToStream(B, S);
  return S.DataString();
}

inline std::string Base64(const std::string& In) {
  static const char* const K =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  size_t I = 0;
  for (; I + 2 < In.size(); I += 3) {
    const uint32_t V = uint8_t(In[I]) << 16 | uint8_t(In[I + 1]) << 8 | uint8_t(In[I + 2]);
    for (int S = 18; S >= 0; S -= 6) Out += K[(V >> S) & 63];
  }
  if (I + 1 == In.size()) {
    const uint32_t V = uint8_t(In[I]) << 16;
    Out += std::string{K[V >> 18], K[(V >> 12) & 63], '=', '='};
  } else if (I + 2 == In.size()) {
    const uint32_t V = uint8_t(In[I]) << 16 | uint8_t(In[I + 1]) << 8;
    Out += std::string{K[V >> 18], K[(V >> 12) & 63], K[(V >> 6) & 63], '='};
  }
  return Out;
}

// The Flat ODT: a title and a line of text, then for each photo a heading, the photo and
// its caption ("Figure N Name"). No paragraph with space after meets one with space
// before: Word and LibreOffice add the two, our layout takes the larger. In-line photos stand alone in a centred paragraph;
// anchored ones stand at the top of the paragraph of words that follows (centred with no
// text beside them, or at the right with the paragraph's words flowing to their left).
inline std::string Fodt() {
  std::string Body;
  Body += "<text:h text:style-name=\"H1\" text:outline-level=\"1\">Seven photographs</text:h>"
          "<text:p text:style-name=\"Body\">A short album of colours, each photo under a "
          "heading of its own and above its caption. The photos are small and plain, one "
          "colour each with a soft shading, so that a reader can tell at a glance which one "
          "stands where. Some stand in their line like a large letter; others are anchored "
          "to the paragraph that follows them, and one of those lets the words of its "
          "paragraph flow down its side. The album takes two pages, the fourth photo "
          "opening the second with its heading.</text:p>";
  for (size_t K = 0; K < Photos().size(); ++K) {
    const TPhoto& P = Photos()[K];
    const std::string N = std::to_string(K + 1);
    const std::string Data = "<draw:image><office:binary-data>" + Base64(PhotoBytes(P)) +
                             "</office:binary-data></draw:image>";
    Body += "<text:h text:style-name=\"H2\" text:outline-level=\"2\">Heading " + N + " " +
            P.Name + "</text:h>";
    if (std::string(P.Anchor) == "as-char") {
      Body += "<text:p text:style-name=\"Centre\"><draw:frame draw:style-name=\"InLine\" "
              "draw:name=\"Photo" + N + "\" text:anchor-type=\"as-char\" svg:width=\"7cm\" "
              "svg:height=\"4.2cm\" draw:z-index=\"" + std::to_string(K) + "\">" + Data +
              "</draw:frame></text:p>";
    } else {
      const bool Beside = P.Beside;
      Body += "<text:p text:style-name=\"Body\"><draw:frame draw:style-name=\"" +
              std::string(Beside ? "Beside" : "Above") + "\" draw:name=\"Photo" + N +
              "\" text:anchor-type=\"paragraph\" svg:width=\"7cm\" svg:height=\"4.2cm\" "
              "draw:z-index=\"" + std::to_string(K) + "\">" + Data +
              "</draw:frame>Words of paragraph " + N + " written " +
              (Beside ? "beside the photo, flowing down its left side over a few lines of "
                        "text that keep clear of the picture on their right."
                      : "below the photo that stands above them.") +
              "</text:p>";
    }
    Body += "<text:p text:style-name=\"Caption\">Figure " + N + " " + P.Name + "</text:p>";
  }
  return std::string(testdoc::kDrawingFodtHead) + R"(<office:automatic-styles>
 <style:style style:name="H1" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.3cm"/><style:text-properties fo:font-size="20pt" fo:font-weight="bold"/></style:style>
 <style:style style:name="H2" style:family="paragraph"><style:paragraph-properties fo:margin-top="0.3cm" fo:margin-bottom="0.2cm"/><style:text-properties fo:font-size="14pt" fo:font-weight="bold"/></style:style>
 <style:style style:name="Body" style:family="paragraph"><style:text-properties fo:font-size="11pt"/></style:style>
 <style:style style:name="Centre" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/></style:style>
 <style:style style:name="Caption" style:family="paragraph"><style:paragraph-properties fo:text-align="center" fo:margin-top="0.1cm" fo:margin-bottom="0cm"/><style:text-properties fo:font-size="10pt" fo:font-style="italic"/></style:style>
 <style:style style:name="InLine" style:family="graphic"><style:graphic-properties style:vertical-pos="top" style:vertical-rel="baseline" fo:border="none"/></style:style>
 <style:style style:name="Above" style:family="graphic"><style:graphic-properties style:wrap="none" style:vertical-pos="top" style:vertical-rel="paragraph" style:horizontal-pos="center" style:horizontal-rel="paragraph" fo:border="none"/></style:style>
 <style:style style:name="Beside" style:family="graphic"><style:graphic-properties style:wrap="parallel" style:vertical-pos="top" style:vertical-rel="paragraph" style:horizontal-pos="right" style:horizontal-rel="paragraph" fo:margin-left="0.3cm" fo:border="none"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
)" + Body + "\n</office:text></office:body></office:document>\n";
}

using TFiles = testdoc::TPeerDoc;

// The DOC LibreOffice writes of the document and its PDF of that DOC; made once a process.
inline const TFiles& Files() {
  static const TTempDir Dir;
  static const TFiles F = testdoc::DocBesideLibreOffice(Dir, "album", Fodt());
  return F;
}

}  // namespace vellumo::testsupport::sevenpictures
