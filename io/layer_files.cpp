#include "layer_files.h"

#include <cstdint>
#include <vector>

#include "atomic_file.h"
#include "bmp_codec.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/level.h"
#include "other_pictures.h"
#include "png_codec.h"

namespace ormel {

namespace {

// The largest picture file read: a BMP of the most pixels any picture may
// have (2^28, four bytes each), with room for its headers.
constexpr std::uint64_t kMaxPictureFileBytes = (std::uint64_t{1} << 30) + (std::uint64_t{1} << 20);

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::uint8_t> ReadPictureFile(const std::string& fileName) {
  try {
    return ReadWholeFile(fileName, kMaxPictureFileBytes);
  } catch (const InOutError&) {
    throw Error("Cannot open file " + fileName);
  }
}

// Reads the file as a picture of the kind its extension names.
LayerPicture ReadPicture(const std::string& fileName) {
  const std::string extension = PictureExtension(fileName);
  const std::string kind = LowerAscii(extension);
  if (kind != "bmp" && kind != "png" && kind != "ico" && kind != "wmf" && kind != "emf") {
    throw Error("Unknown picture file extension (." + extension + ")");
  }
  const std::vector<std::uint8_t> bytes = ReadPictureFile(fileName);
  if (kind == "bmp") return DecodeBmp(bytes);
  if (kind == "png") return DecodePng(bytes);
  if (kind == "ico") return DecodeIcon(bytes);
  return DecodeMetafile(bytes, kind == "emf");
}

struct Size {
  int width = 0;
  int height = 0;
};

// The size a picture is shown at.
Size PictureSize(const LayerPicture& picture) {
  struct {
    Size operator()(std::monostate) const { return {}; }
    Size operator()(const Bitmap& b) const { return {b.Width(), b.Height()}; }
    Size operator()(const PngPicture& p) const { return {p.display.Width(), p.display.Height()}; }
    Size operator()(const IconPicture& i) const { return {i.display.Width(), i.display.Height()}; }
    Size operator()(const MetafilePicture& m) const { return {m.width, m.height}; }
  } sizeOf;
  return std::visit(sizeOf, picture);
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& lowerSuffix) {
  return text.size() >= lowerSuffix.size() &&
         LowerAscii(text.substr(text.size() - lowerSuffix.size())) == lowerSuffix;
}

}  // namespace

std::string PictureExtension(const std::string& fileName) {
  const std::size_t dot = fileName.find_last_of(".\\/:");
  if (dot == std::string::npos || fileName[dot] != '.') return {};
  return fileName.substr(dot + 1);
}

bool LoadLayerPicture(LayerHolder& holder, const std::string& fileName) {
  LayerPicture picture = ReadPicture(fileName);
  const Size size = PictureSize(picture);
  holder.SetPicture(std::move(picture));
  holder.Resize(size.width, size.height);
  return size.width != kLevelWidth || size.height != kLevelHeight;
}

void SaveLayerPicture(const LayerHolder& holder, const std::string& fileName) {
  struct {
    const std::string& fileName;
    std::vector<std::uint8_t> operator()(std::monostate) const { return {}; }
    std::vector<std::uint8_t> operator()(const Bitmap& b) const { return EncodeBmp(b); }
    std::vector<std::uint8_t> operator()(const PngPicture& p) const { return EncodePngPicture(p); }
    std::vector<std::uint8_t> operator()(const IconPicture& i) const { return EncodeIcon(i); }
    std::vector<std::uint8_t> operator()(const MetafilePicture& m) const {
      // The kind of metafile follows the name: a Windows one only for ".wmf".
      return EncodeMetafile(m, !EndsWithIgnoringCase(fileName, ".wmf"));
    }
  } encode{fileName};

  if (holder.IsEmpty()) return;
  WriteFileReplacing(fileName, std::visit(encode, holder.Picture()), CreateFailure::kCannotCreate);
}

}  // namespace ormel
