#include "picture_limits.h"

#include <string>

#include "core/errors.h"

namespace ormel {

void CheckPicturePixels(std::uint64_t width, std::uint64_t height) {
  const std::string size =
      "Picture too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
  // Each side is bounded too: a picture without columns may still have
  // millions of rows to walk.
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    throw Error(size + ", more than the " + std::to_string(kMaxPictureSide) +
                " a side a picture may have");
  }
  if (width * height > kMaxPicturePixels) {
    throw Error(size + ", more than the " + std::to_string(kMaxPicturePixels) +
                " (4096 x 4096) a picture may have");
  }
}

}  // namespace ormel
