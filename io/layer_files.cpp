/*
 * Reads picture files into layer pictures and writes layer pictures back as files, choosing the
 * decoder or encoder from the kind the file name's extension names and from the file form a
 * picture kept. ReadLayerPicture reads the whole file and DecodePicture decodes it by format,
 * attaching the form so that a later save can reproduce the file; decoder errors gain details
 * naming the file. ReadLayerPart crops PNG and BMP files to the layer while decoding and sends
 * other kinds through the whole read. EncodePicture puts a metafile form first, then a kind the
 * name asks for, then the picture's own form.
 */
#include "layer_files.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "atomic_file.h"
#include "bmp_codec.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/level.h"
#include "other_pictures.h"
#include "picture_kinds.h"
#include "picture_limits.h"
#include "png_codec.h"

namespace ormel {

namespace {

// The read is capped at kMaxPictureFileBytes; an InOutError becomes a plain "Cannot open file"
// Error that takes over its details.
std::vector<std::uint8_t> ReadPictureFile(const std::string& fileName) {
  try {
    return ReadWholeFile(fileName, kMaxPictureFileBytes);
  } catch (const InOutError& e) {
    throw Error("Cannot open file " + fileName).TakeDetails(e);
  }
}

// The decoders' errors say what is wrong with the data; the details add
// which file it was, and for a file that ends early, its length.
void AddFileDetails(Error& e, const std::string& fileName, const PictureKind& kind,
                    std::size_t size) {
  // Details a decoder already set are kept; only empty ones are filled in here.
  if (!e.Details().empty()) return;
  e.SetDetails(e.Kind() == ErrorKind::kEndOfData
                   ? fileName + " ends after " + ByteCount(size) + ", before the picture does."
                   : fileName + " could not be read as " + kind.name + ".");
}

// Moves an rvalue form into a shared const object, so the layer picture and its copies share one
// kept form.
template <typename Form>
std::shared_ptr<const Form> Keep(Form&& form) {
  return std::make_shared<const Form>(std::forward<Form>(form));
}

// The kind a layer is read as from the file; null when it cannot be read.
const PictureKind* LoadableKind(const std::string& fileName) {
  // Null both for an unknown extension and for a known kind whose canLoad is false.
  const PictureKind* kind = PictureKindOf(fileName);
  return kind && kind->canLoad ? kind : nullptr;
}

// Declared here because its definition sits in the later anonymous namespace, after its callers.
LayerPicture DecodePicture(std::vector<std::uint8_t>&& bytes, PictureFormat format);

}  // namespace

// Reads the file as a picture of the kind its extension names.
LayerPicture ReadLayerPicture(const std::string& fileName) {
  const PictureKind* kind = LoadableKind(fileName);
  if (!kind) throw Error("Unknown picture file extension (." + PictureExtension(fileName) + ")");
  std::vector<std::uint8_t> bytes = ReadPictureFile(fileName);
  // The size is taken before the bytes are moved into the decoder, so that an error raised while
  // decoding can still report the file's length.
  const std::size_t size = bytes.size();
  try {
    return DecodePicture(std::move(bytes), kind->format);
  } catch (Error& e) {
    AddFileDetails(e, fileName, *kind, size);
    throw;
  }
}

LayerPart ReadLayerPart(const std::string& fileName) {
  const PictureKind* kind = LoadableKind(fileName);
  // An unknown extension also goes through ReadLayerPicture, which raises the unknown-extension
  // error for it.
  if (!kind || (kind->format != PictureFormat::kPng && kind->format != PictureFormat::kBmp)) {
    LayerPicture picture = ReadLayerPicture(fileName);
    const int width = picture.Width();
    const int height = picture.Height();
    return {std::move(picture), width, height};
  }
  // Not moved into the decoder, so the catch below can still report the file's length.
  const std::vector<std::uint8_t> bytes = ReadPictureFile(fileName);
  try {
    if (kind->format == PictureFormat::kBmp) {
      // Only the top-left kLevelWidth x kLevelHeight is kept, while bmp.width and bmp.height give
      // the whole picture's size.
      BmpPart bmp = DecodeBmpPart(bytes, kLevelWidth, kLevelHeight);
      return {LayerPicture::FromBitmap(std::move(bmp.bitmap)), static_cast<int>(bmp.width),
              static_cast<int>(bmp.height)};
    }
    // fileForm false: no file form is gathered, as the part cannot be saved as its file.
    PngPicture png = DecodePng(bytes, {.fileForm = false,
                                       .maxWidth = static_cast<std::uint32_t>(kLevelWidth),
                                       .maxHeight = static_cast<std::uint32_t>(kLevelHeight)});
    return {LayerPicture::FromBitmap(std::move(png.display)), static_cast<int>(png.width),
            static_cast<int>(png.height)};
  } catch (Error& e) {
    AddFileDetails(e, fileName, *kind, bytes.size());
    throw;
  }
}

namespace {

// A metafile and an icon keep the bytes read, not a copy of them.
LayerPicture DecodePicture(std::vector<std::uint8_t>&& bytes, PictureFormat format) {
  // The two metafile cases break out to the shared code after the switch; a format matching no
  // case ends up there too.
  switch (format) {
    case PictureFormat::kBmp: {
      BmpFileForm form;
      Bitmap bitmap = DecodeBmp(bytes, &form);
      return LayerPicture::FromBitmap(std::move(bitmap), Keep(std::move(form)));
    }
    case PictureFormat::kPng: {
      PngPicture png = DecodePng(bytes);
      Bitmap shown = std::move(png.display);
      return LayerPicture::Decoded(std::move(shown), Keep(PngFileForm(std::move(png))));
    }
    case PictureFormat::kIcon: {
      IconPicture icon = DecodeIcon(std::move(bytes));
      Bitmap shown = std::move(icon.display);
      return LayerPicture::Decoded(std::move(shown), Keep(IconFileForm(std::move(icon))));
    }
    case PictureFormat::kWindowsMetafile:
    case PictureFormat::kEnhancedMetafile:
      break;
  }
  MetafilePicture metafile =
      DecodeMetafile(std::move(bytes), format == PictureFormat::kEnhancedMetafile);
  const int width = metafile.width;
  const int height = metafile.height;
  // Width and height are copied first because the metafile is moved into Keep in this same call.
  return LayerPicture::Frame(width, height, Keep(std::move(metafile)));
}

// The file bytes of a picture under a name of the kind `kind` (null: none).
std::vector<std::uint8_t> EncodePicture(const LayerPicture& picture, const PictureKind* kind) {
  const PictureFileForm* form = picture.FileForm();
  // Metafiles are not drawn, so they keep their own kind; which kind of
  // metafile follows the name: a Windows one only for ".wmf".
  if (const auto* metafile = dynamic_cast<const MetafilePicture*>(form)) {
    return EncodeMetafile(*metafile, !kind || kind->format != PictureFormat::kWindowsMetafile);
  }
  const auto* png = dynamic_cast<const PngFileForm*>(form);
  const auto* icon = dynamic_cast<const IconFileForm*>(form);
  const auto* bmp = dynamic_cast<const BmpFileForm*>(form);
  const Bitmap& pixels = *picture.Shown();
  // A name asking for PNG wins over the picture's own form: a PNG form is written as read, and any
  // other picture, an icon included, becomes an RGB PNG of its shown pixels.
  if (kind && kind->canSave && kind->format == PictureFormat::kPng) {
    return png ? EncodePngPicture(*png) : EncodeRgbPng(pixels);
  }
  // bmp is null for a picture read from another format, so EncodeBmp writes it with the 40-byte
  // header.
  if (kind && kind->canSave && kind->format == PictureFormat::kBmp) return EncodeBmp(pixels, bmp);
  // Reached when the name asks for no saveable kind: the picture keeps its own form, and a bitmap
  // without PNG or icon form is written as BMP.
  if (png) return EncodePngPicture(*png);
  if (icon) return EncodeIcon(*icon);
  return EncodeBmp(pixels, bmp);
}

}  // namespace

std::string PictureExtension(const std::string& fileName) {
  // The last of any of the four characters counts, so "dir.x/pic" gives empty, as the last one is
  // '/', while "a\\b.png" gives "png".
  const std::size_t dot = fileName.find_last_of(".\\/:");
  if (dot == std::string::npos || fileName[dot] != '.') return {};
  return fileName.substr(dot + 1);
}

bool IsLayerPictureName(const std::string& fileName) { return LoadableKind(fileName) != nullptr; }

namespace {

// Both can hold at once: 600 x 50 is wider than a layer and lower than one.
bool Clipped(int width, int height) { return width > kLevelWidth || height > kLevelHeight; }
bool Short(int width, int height) { return width < kLevelWidth || height < kLevelHeight; }

// "640 × 480, a layer is 504 × 350"
std::string Sizes(int width, int height) {
  return std::to_string(width) + " \u00D7 " + std::to_string(height) + ", a layer is " +
         std::to_string(kLevelWidth) + " \u00D7 " + std::to_string(kLevelHeight);
}

}  // namespace

std::string SizeMismatchText(int width, int height) {
  // A picture that is both clipped and short gets the clipping warning; SizeMismatchSizes then
  // adds that it will not fill the layer either.
  return Clipped(width, height) ? kSizeMismatchText : kSmallPictureText;
}

std::string SizeMismatchSizes(int width, int height) {
  return Sizes(width, height) + (Clipped(width, height) && Short(width, height)
                                     ? "; the picture will not fill it either."
                                     : ".");
}

std::string SizeMismatchDetails(int width, int height) {
  const bool clipped = Clipped(width, height);
  const bool small = Short(width, height);
  return Sizes(width, height) + "; the picture " +
         (clipped && small ? "will be clipped and will not fill the layer."
          : clipped        ? "will be clipped."
                           : "will not fill the layer.");
}

bool LoadLayerPicture(LayerHolder& holder, const std::string& fileName) {
  // The file is read in full before the holder is touched, so a failed read throws and leaves the
  // old picture in place.
  return PlaceLayerPicture(holder, ReadLayerPicture(fileName));
}

bool PlaceLayerPicture(LayerHolder& holder, LayerPicture picture) {
  const int width = picture.Width();
  const int height = picture.Height();
  holder.SetPicture(std::move(picture));
  holder.Resize(width, height);
  // Returns true for any side that differs, larger or smaller.
  return width != kLevelWidth || height != kLevelHeight;
}

std::vector<std::uint8_t> EncodeLayerPicture(const LayerPicture& picture,
                                             const std::string& fileName) {
  return EncodePicture(picture, PictureKindOf(fileName));
}

void SaveLayerPicture(const LayerHolder& holder, const std::string& fileName,
                      ReadOnlyTarget readOnly, Flush flush) {
  // An empty holder returns before the name is looked at, so no file is created or replaced.
  if (holder.IsEmpty()) return;
  WriteFileReplacing(fileName, EncodePicture(holder.Picture(), PictureKindOf(fileName)),
                     CreateFailure::kCannotCreate, readOnly, flush);
}

std::string OwnExtension(const LayerPicture& picture) {
  const PictureFileForm* form = picture.FileForm();
  // BMP stays the answer for a picture with a BMP form or with no form at all; the later checks
  // then override it.
  PictureFormat format = PictureFormat::kBmp;
  if (dynamic_cast<const PngFileForm*>(form)) format = PictureFormat::kPng;
  if (dynamic_cast<const IconFileForm*>(form)) format = PictureFormat::kIcon;
  if (const auto* metafile = dynamic_cast<const MetafilePicture*>(form)) {
    format =
        metafile->enhanced ? PictureFormat::kEnhancedMetafile : PictureFormat::kWindowsMetafile;
  }
  return PictureKindOf(format).extension;
}

}  // namespace ormel
