#include "png_codec.h"

#include "core/errors.h"

namespace ormel {

// Placeholder until the codec lands.
PngPicture DecodePng(std::span<const std::uint8_t>) { throw Error("PNG reading is not written yet"); }
std::vector<std::uint8_t> EncodePngPicture(const PngPicture&) { throw Error("PNG writing is not written yet"); }
std::vector<std::uint8_t> EncodeRgbPng(const Bitmap&) { throw Error("PNG writing is not written yet"); }

}  // namespace ormel
