// Icon and metafile pictures: kept as their bytes and shown for what they
// are (an icon's image, a metafile's blank frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/picture.h"

namespace ormel {

// An icon file, kept as its bytes.
struct IconFileForm : PictureFileForm {
  std::vector<std::uint8_t> fileBytes;
  std::size_t KeptBytes() const override { return fileBytes.size(); }
};

// An icon file as read: its bytes, and the image shown for it.
struct IconPicture : IconFileForm {
  Bitmap display;
};

// A Windows metafile (.wmf) or enhanced metafile (.emf): kept as bytes and
// shown as a blank frame of its size.
struct MetafilePicture final : PictureFileForm {
  std::vector<std::uint8_t> fileBytes;
  bool enhanced = false;
  int width = 0;
  int height = 0;
  std::size_t KeptBytes() const override { return fileBytes.size(); }
};

// Reads an icon file; its largest image (BMP or PNG inside) is shown.
// Raises "Icon image is not valid" for a directory that does not fit the
// file, and the BMP or PNG reader's error for a bad image.
IconPicture DecodeIcon(std::span<const std::uint8_t> file);
// The same, keeping `file` itself rather than a copy of it.
IconPicture DecodeIcon(std::vector<std::uint8_t>&& file);
// The icon file's bytes as read.
std::vector<std::uint8_t> EncodeIcon(const IconFileForm& icon);

// Reads an enhanced metafile (size from its header record's frame) or a
// Windows metafile with a placeable header (size from its bounding box);
// anything else raises "Metafile is not valid".
MetafilePicture DecodeMetafile(std::span<const std::uint8_t> file, bool enhanced);
// The same, keeping `file` itself rather than a copy of it.
MetafilePicture DecodeMetafile(std::vector<std::uint8_t>&& file, bool enhanced);
// Writes the bytes back; raises an error when asked for the other kind.
std::vector<std::uint8_t> EncodeMetafile(const MetafilePicture& metafile, bool asEnhanced);

}  // namespace ormel
