#include "bmp_codec.h"

#include "core/errors.h"

namespace ormel {

// Placeholder until the codec lands.
Bitmap DecodeBmp(std::span<const std::uint8_t>) { throw Error("BMP reading is not written yet"); }
std::vector<std::uint8_t> EncodeBmp(const Bitmap&) { throw Error("BMP writing is not written yet"); }

}  // namespace ormel
