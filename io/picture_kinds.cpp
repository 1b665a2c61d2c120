/*
 * Answers questions about picture kinds from the kPictureKinds table alone: a kind by file-name
 * extension or by format, and dialog filter strings built from its flags in table order.
 */
#include "picture_kinds.h"

#include "core/ascii.h"
#include "layer_files.h"

namespace ormel {

const PictureKind* PictureKindOf(const std::string& fileName) {
  // Lowering the extension lets "PIC.PNG" match the table's lower-case "png".
  const std::string extension = LowerAscii(PictureExtension(fileName));
  for (const PictureKind& kind : kPictureKinds) {
    if (extension == kind.extension) return &kind;
  }
  return nullptr;
}

const PictureKind& PictureKindOf(PictureFormat format) {
  for (const PictureKind& kind : kPictureKinds) {
    if (kind.format == format) return kind;
  }
  // A format missing from the table falls back to the first entry, PNG.
  return kPictureKinds[0];
}

std::string PicturesFilter() {
  std::string patterns;
  for (const PictureKind& kind : kPictureKinds) {
    if (!kind.inPicturesFilter) continue;
    // The separator goes only between patterns, giving "*.png;*.bmp".
    if (!patterns.empty()) patterns += ";";
    patterns += std::string("*.") + kind.extension;
  }
  return "Pictures|" + patterns + "|All files|*.*";
}

std::string SaveKindsFilter() {
  std::string filter;
  for (const PictureKind& kind : kPictureKinds) {
    // Each entry ends in "|", so "All files" follows directly.
    if (kind.filterName) filter += std::string(kind.filterName) + "|*." + kind.extension + "|";
  }
  return filter + "All files|*.*";
}

}  // namespace ormel
