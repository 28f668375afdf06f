// The fax encoder: one-bit images coded as CCITT Group 3 one-dimensional (Modified
// Huffman, /K 0) or Group 4 (T.6, /K -1) data, rows not byte-aligned, no EOL codes (Group 4
// ends with the end-of-facsimile block). The decoder of pdf/core/streams reads it back with
// /Columns and /Rows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vellumo {

// How a bitmap is written into a page: 8-bit RGB samples, or one bit per pixel coded by the
// fax encoder in one or two dimensions.
enum TkvImageOutFormat : uint8_t { iofBMP, iofCCITT3, iofCCITT4 };

// The fax data of an image of Width x Height pixels. IsBlack(X, Y) says whether a pixel is
// black. iofBMP gives an empty result.
std::vector<uint8_t> kvEncodeCCITT(int32_t Width, int32_t Height,
                                   const std::function<bool(int32_t X, int32_t Y)>& IsBlack,
                                   TkvImageOutFormat Format);

// The same over packed rows (one byte per pixel, 0 black, anything else white).
std::vector<uint8_t> kvEncodeCCITT(const uint8_t* Grey, int32_t Width, int32_t Height,
                                   TkvImageOutFormat Format);

}  // namespace vellumo
