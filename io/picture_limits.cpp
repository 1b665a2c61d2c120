#include "picture_limits.h"

#include <string>

#include "core/errors.h"

namespace ormel {

void CheckPicturePixels(std::uint64_t width, std::uint64_t height) {
  // Each side is bounded too: the product of two huge sides may wrap.
  if (width <= kMaxPicturePixels && height <= kMaxPicturePixels &&
      width * height <= kMaxPicturePixels) {
    return;
  }
  throw Error("Picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels, more than the " + std::to_string(kMaxPicturePixels) +
              " (4096 x 4096) a picture may have");
}

}  // namespace ormel
