#include "other_pictures.h"

#include "core/errors.h"

namespace ormel {

// Placeholder until the codecs land.
IconPicture DecodeIcon(std::span<const std::uint8_t>) { throw Error("not written yet"); }
std::vector<std::uint8_t> EncodeIcon(const IconPicture&) { throw Error("not written yet"); }
MetafilePicture DecodeMetafile(std::span<const std::uint8_t>, bool) { throw Error("not written yet"); }
std::vector<std::uint8_t> EncodeMetafile(const MetafilePicture&, bool) { throw Error("not written yet"); }

}  // namespace ormel
