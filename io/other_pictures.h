// Icon and metafile pictures: kept as their bytes and shown for what they
// are (an icon's image, a metafile's blank frame).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/picture.h"

namespace ormel {

IconPicture DecodeIcon(std::span<const std::uint8_t> file);
std::vector<std::uint8_t> EncodeIcon(const IconPicture& icon);

MetafilePicture DecodeMetafile(std::span<const std::uint8_t> file, bool enhanced);
// Writes the bytes back; raises an error when asked for the other kind.
std::vector<std::uint8_t> EncodeMetafile(const MetafilePicture& metafile, bool asEnhanced);

}  // namespace ormel
