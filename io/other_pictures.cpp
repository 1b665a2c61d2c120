#include "other_pictures.h"

#include <algorithm>
#include <optional>

#include "bmp_codec.h"
#include "core/errors.h"
#include "little_endian.h"
#include "picture_limits.h"
#include "png_codec.h"

namespace ormel {

namespace {

constexpr auto kMaxPixels = static_cast<std::int64_t>(kMaxBitmapPixels);
constexpr int kScreenDpi = 96;

std::int32_t I32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(Get32(b, at));
}

// ---- icons ----

[[noreturn]] void InvalidIcon() { throw Error("Icon image is not valid"); }

constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kIconEntrySize = 16;

struct IconEntry {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// The directory entry of the largest image (then the deepest colours),
// checked against the file.
IconEntry LargestIconEntry(std::span<const std::uint8_t> file) {
  if (file.size() < kIconDirSize || Get16(file, 0) != 0 || Get16(file, 2) != 1) InvalidIcon();
  const std::size_t count = Get16(file, 4);
  if (count == 0 || file.size() < kIconDirSize + count * kIconEntrySize) InvalidIcon();
  std::optional<IconEntry> best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kIconDirSize + i * kIconEntrySize;
    IconEntry e;
    e.width = file[at] == 0 ? 256 : file[at];  // a 0 in the directory stands for 256
    e.height = file[at + 1] == 0 ? 256 : file[at + 1];
    e.bitCount = Get16(file, at + 6);
    e.size = Get32(file, at + 8);
    e.offset = Get32(file, at + 12);
    if (e.size == 0 || e.offset > file.size() || e.size > file.size() - e.offset) InvalidIcon();
    const auto area = [](const IconEntry& x) { return x.width * x.height; };
    if (!best || area(e) > area(*best) || (area(e) == area(*best) && e.bitCount > best->bitCount)) {
      best = e;
    }
  }
  return *best;
}

// An icon's DIB is a BMP without its file header, whose height counts the
// colour rows and the AND mask after them: put a file header in front and
// halve the height so that the BMP reader decodes the colour rows alone.
Bitmap DecodeIconDib(std::span<const std::uint8_t> dib) {
  constexpr std::size_t kInfoHeaderSize = 40;
  if (dib.size() < kInfoHeaderSize) InvalidIcon();
  const std::uint32_t headerSize = Get32(dib, 0);
  if (headerSize < kInfoHeaderSize || headerSize > dib.size()) InvalidIcon();
  // The pixel cap of a BMP file, checked before the copy below is made.
  const std::int64_t width = I32(dib, 4);
  const std::int64_t height = I32(dib, 8) / 2;
  if (width < 0) InvalidIcon();
  CheckPicturePixels(static_cast<std::uint64_t>(width),
                     static_cast<std::uint64_t>(height < 0 ? -height : height));
  const int bitCount = Get16(dib, 14);
  const std::uint32_t compression = Get32(dib, 16);
  std::uint64_t tableBytes = 0;
  if (headerSize == kInfoHeaderSize && compression == 3) tableBytes += 12;  // colour masks
  if (headerSize == kInfoHeaderSize && compression == 6) tableBytes += 16;  // with alpha mask
  const std::uint32_t colorsUsed = Get32(dib, 32);
  if (colorsUsed != 0) {
    tableBytes += std::uint64_t{colorsUsed} * 4;
  } else if (bitCount >= 1 && bitCount <= 8) {
    tableBytes += (std::uint64_t{1} << bitCount) * 4;
  }
  constexpr std::size_t kFileHeaderSize = 14;
  const std::uint64_t pixelOffset = kFileHeaderSize + headerSize + tableBytes;
  if (pixelOffset > kFileHeaderSize + dib.size()) InvalidIcon();

  std::vector<std::uint8_t> bmp(kFileHeaderSize + dib.size());
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
  Put32(bmp, 10, static_cast<std::uint32_t>(pixelOffset));
  std::copy(dib.begin(), dib.end(), bmp.begin() + kFileHeaderSize);
  Put32(bmp, kFileHeaderSize + 8, static_cast<std::uint32_t>(I32(dib, 8) / 2));
  // The stated image size covers the mask too; uncompressed rows need none.
  if (compression == 0) Put32(bmp, kFileHeaderSize + 20, 0);
  return DecodeBmp(bmp);
}

// ---- metafiles ----

[[noreturn]] void InvalidMetafile() { throw Error("Metafile is not valid"); }

// A length in `unitsPerInch` as pixels on a 96 dpi screen, rounded.
std::int64_t ToScreenPixels(std::int64_t length, std::int64_t unitsPerInch) {
  return (length * kScreenDpi + unitsPerInch / 2) / unitsPerInch;
}

// Checks a frame size and builds the picture, without its bytes.
MetafilePicture MakeMetafile(bool enhanced, std::int64_t width, std::int64_t height,
                             std::int64_t unitsPerInch) {
  if (unitsPerInch <= 0 || width < 0 || height < 0) InvalidMetafile();
  MetafilePicture picture;
  const std::int64_t w = ToScreenPixels(width, unitsPerInch);
  const std::int64_t h = ToScreenPixels(height, unitsPerInch);
  if (w > kMaxPixels || h > kMaxPixels || w * h > kMaxPixels) InvalidMetafile();
  // The frame is shown and zoomed like any picture, so it has their bounds.
  CheckPicturePixels(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
  picture.enhanced = enhanced;
  picture.width = static_cast<int>(w);
  picture.height = static_cast<int>(h);
  return picture;
}

// A Windows metafile must start with the placeable header, which alone
// tells its size: a bounding box in units of `inch` per inch.
MetafilePicture DecodeWindowsMetafile(std::span<const std::uint8_t> file) {
  constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
  constexpr std::size_t kPlaceableSize = 22;
  constexpr std::size_t kMetaHeaderSize = 18;
  if (file.size() < kPlaceableSize + kMetaHeaderSize || Get32(file, 0) != kPlaceableKey) {
    InvalidMetafile();
  }
  const auto box = [&](std::size_t at) { return static_cast<std::int16_t>(Get16(file, at)); };
  return MakeMetafile(false, std::int64_t{box(10)} - box(6), std::int64_t{box(12)} - box(8),
                      Get16(file, 14));
}

// An enhanced metafile starts with its header record, whose frame (in
// hundredths of a millimetre) gives the size.
MetafilePicture DecodeEnhancedMetafile(std::span<const std::uint8_t> file) {
  constexpr std::uint32_t kHeaderRecord = 1;
  constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
  constexpr std::size_t kHeaderSize = 88;
  constexpr std::int64_t kHundredthMmPerInch = 2540;
  if (file.size() < kHeaderSize || Get32(file, 0) != kHeaderRecord ||
      Get32(file, 40) != kSignature || Get32(file, 4) < kHeaderSize ||
      Get32(file, 4) > file.size()) {
    InvalidMetafile();
  }
  return MakeMetafile(true, std::int64_t{I32(file, 32)} - I32(file, 24),
                      std::int64_t{I32(file, 36)} - I32(file, 28), kHundredthMmPerInch);
}

// The icon's largest image, without the file's bytes.
IconPicture DecodeIconImage(std::span<const std::uint8_t> file) {
  const IconEntry entry = LargestIconEntry(file);
  const auto image = file.subspan(entry.offset, entry.size);
  IconPicture icon;
  if (HasPngSignature(image)) {
    icon.display = DecodePng(image, {.fileForm = false}).display;
  } else {
    icon.display = DecodeIconDib(image);
  }
  return icon;
}

}  // namespace

IconPicture DecodeIcon(std::span<const std::uint8_t> file) {
  IconPicture icon = DecodeIconImage(file);
  icon.fileBytes.assign(file.begin(), file.end());
  return icon;
}

IconPicture DecodeIcon(std::vector<std::uint8_t>&& file) {
  IconPicture icon = DecodeIconImage(file);
  icon.fileBytes = std::move(file);
  return icon;
}

std::vector<std::uint8_t> EncodeIcon(const IconFileForm& icon) { return icon.fileBytes; }

MetafilePicture DecodeMetafile(std::span<const std::uint8_t> file, bool enhanced) {
  MetafilePicture picture = enhanced ? DecodeEnhancedMetafile(file) : DecodeWindowsMetafile(file);
  picture.fileBytes.assign(file.begin(), file.end());
  return picture;
}

MetafilePicture DecodeMetafile(std::vector<std::uint8_t>&& file, bool enhanced) {
  MetafilePicture picture = enhanced ? DecodeEnhancedMetafile(file) : DecodeWindowsMetafile(file);
  picture.fileBytes = std::move(file);
  return picture;
}

std::vector<std::uint8_t> EncodeMetafile(const MetafilePicture& metafile, bool asEnhanced) {
  if (metafile.enhanced && !asEnhanced) {
    throw Error("Cannot convert an enhanced metafile to a Windows metafile");
  }
  if (!metafile.enhanced && asEnhanced) {
    throw Error("Cannot convert a Windows metafile to an enhanced metafile");
  }
  return metafile.fileBytes;
}

}  // namespace ormel
