// Small fixtures for the engine's tests: a temporary folder, level and palette
// bytes made on the spot, and pixel checks over bitmaps.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/level.h"
#include "temp_folder.h"

namespace ormel::test {

using Bytes = std::vector<std::uint8_t>;

// A palette file body whose 256 entries are all different.
inline Bytes DistinctPaletteBytes(std::size_t size = 768, std::uint8_t salt = 0) {
  Bytes bytes(size, 0xEE);
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 768); ++i) {
    const std::size_t entry = i / 3;
    bytes[i] = static_cast<std::uint8_t>(entry * (i % 3 + 1) + 17 * (i % 3) + salt);
  }
  return bytes;
}

inline Palette PaletteFromBytes(const Bytes& bytes) {
  Palette palette{};
  for (int i = 0; i < 256; ++i) palette[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  return palette;
}

// Level pixels where every byte differs from its neighbours, followed by
// `size` - 176400 bytes of filler (or cut short when size is smaller).
inline Bytes PatternLevelBytes(std::size_t size) {
  Bytes bytes(size, 0x5A);
  for (std::size_t i = 0; i < std::min<std::size_t>(size, kLevelPixels); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / kLevelWidth);
  }
  return bytes;
}

inline LevelMap LevelOf(std::uint8_t index) {
  LevelMap level;
  level.fill(index);
  return level;
}

inline bool SamePalette(const Palette& a, const Palette& b) {
  for (int i = 0; i < 256; ++i) {
    if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
  }
  return true;
}

// The first pixel of the w x h area at (x0, y0) whose colour differs from
// what `expected` gives for it, as a readable message; empty when all match.
inline std::string FirstMismatch(const Bitmap& bitmap, int x0, int y0, int w, int h,
                                 const std::function<TColor(int, int)>& expected) {
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const TColor want = expected(x, y);
      const TColor got = bitmap.GetPixel(x, y);
      if (got != want) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
               std::to_string(got) + ", expected " + std::to_string(want);
      }
    }
  }
  return {};
}

inline std::string FirstMismatch(const Bitmap& bitmap, int x0, int y0, int w, int h, TColor color) {
  return FirstMismatch(bitmap, x0, y0, w, h, [color](int, int) { return color; });
}

}  // namespace ormel::test
