// The kinds of picture file a layer moves through, in one table that the
// loaders, the savers, the converter's checks and the window's dialogs ask.
#pragma once

#include <string>

namespace ormel {

enum class PictureFormat { kPng, kBmp, kIcon, kWindowsMetafile, kEnhancedMetafile };

struct PictureKind {
  PictureFormat format;
  const char* extension;   // lower case, without the dot
  const char* name;        // in messages: "a PNG picture"
  bool canLoad;            // a layer is read from such a file
  bool canSave;            // any layer is written as this kind when the name asks for it
  bool hasPixels;          // composed into a level; a metafile is only a frame
  const char* filterName;  // the save dialog's own entry for it; null: none
  bool inPicturesFilter;   // among the pictures the dialogs offer first
};

// In the order the dialogs offer them.
inline constexpr PictureKind kPictureKinds[] = {
    {PictureFormat::kPng, "png", "a PNG picture", true, true, true, "PNG Files", true},
    {PictureFormat::kBmp, "bmp", "a BMP picture", true, true, true, "BMP files", true},
    {PictureFormat::kIcon, "ico", "an icon", true, false, true, nullptr, false},
    {PictureFormat::kWindowsMetafile, "wmf", "a metafile", true, false, false, nullptr, false},
    {PictureFormat::kEnhancedMetafile, "emf", "a metafile", true, false, false, nullptr, false},
};

// The kind the file name's extension names, in any case; null for none.
const PictureKind* PictureKindOf(const std::string& fileName);
const PictureKind& PictureKindOf(PictureFormat format);

// The dialogs' filter of the pictures a layer is loaded from and saved to:
// "Pictures|*.png;*.bmp|All files|*.*".
std::string PicturesFilter();
// The save dialog's filter before a command sets one: an entry for each
// kind of its own, then all files.
std::string SaveKindsFilter();

}  // namespace ormel
