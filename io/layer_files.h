// Moving a layer to and from a picture file.
#pragma once

#include <string>

#include "atomic_file.h"
#include "core/picture.h"

namespace ormel {

// The extension of a file name: the text after the last "." that no "\",
// "/" or ":" follows; empty when there is none.
std::string PictureExtension(const std::string& fileName);

// Reads the file into the holder, by the kind of its extension (bmp, png,
// ico, wmf, emf); the holder keeps its old picture when reading fails. The
// holder takes the picture's size; returns true when that is not 504 x 350.
bool LoadLayerPicture(LayerHolder& holder, const std::string& fileName);

// Whether the name's extension is one LoadLayerPicture reads.
bool IsLayerPictureName(const std::string& fileName);

// The two halves of LoadLayerPicture: reading the file (which touches no
// holder, so it may run on any thread), and placing what it read.
LayerPicture ReadLayerPicture(const std::string& fileName);
bool PlaceLayerPicture(LayerHolder& holder, LayerPicture picture);

// A picture read for the part a layer uses, for a level that is only
// written: the top-left 504 x 350 as a bitmap, and the picture's own size. A
// PNG or BMP file is decoded whole and checked as ReadLayerPicture does, but
// what lies beyond the layer is dropped row by row as it is decoded, so that
// a picture larger than a layer costs little more than that part. Other kinds
// are read whole. The part keeps no file form: it cannot be saved as the file
// it came from.
struct LayerPart {
  LayerPicture picture;
  int width = 0;  // the picture's own size
  int height = 0;
};
LayerPart ReadLayerPart(const std::string& fileName);

// The warning shown when a loaded picture is not 504 x 350; "\r" breaks the
// line. A picture wider or higher than a layer is clipped; one that is only
// smaller does not fill the layer.
inline constexpr char kSizeMismatchText[] = "Image size does not match\rImage will be clipped";
inline constexpr char kSmallPictureText[] =
    "Image size does not match\rImage will not fill the layer";
// The warning for a picture of that size: one of the two texts above.
std::string SizeMismatchText(int width, int height);
// What follows that warning: the sizes, "640 × 480, a layer is 504 × 350.",
// and for a picture clipped one way and short the other "600 × 50, a layer
// is 504 × 350; the picture will not fill it either."
std::string SizeMismatchSizes(int width, int height);
// Both in one sentence, for a line that says no more: "640 × 480, a layer is
// 504 × 350; the picture will be clipped.", or for a smaller one "... will
// not fill the layer."
std::string SizeMismatchDetails(int width, int height);

// The bytes SaveLayerPicture writes for `picture` under `fileName`.
std::vector<std::uint8_t> EncodeLayerPicture(const LayerPicture& picture,
                                             const std::string& fileName);

// Writes the holder's picture in the format the name's extension asks for:
// ".png" (any case) a PNG file, ".bmp" a BMP file, whatever the holder holds.
// A picture read from a file of that format keeps its form; any other
// picture is written as an 8-bit RGB PNG like the level picture, or as a BMP
// file of its pixel format. Other names, and metafiles, take the picture's
// own kind. An empty holder writes nothing. A read-only file is refused with
// "Cannot create file ..." unless `readOnly` says replace it.
void SaveLayerPicture(const LayerHolder& holder, const std::string& fileName,
                      ReadOnlyTarget readOnly = ReadOnlyTarget::kRefuse, Flush flush = Flush::kNow);

// The extension of the picture's own kind, without the dot: "bmp" for a
// bitmap, "png", "ico", "wmf" or "emf" for a picture read from such a file.
std::string OwnExtension(const LayerPicture& picture);

}  // namespace ormel
