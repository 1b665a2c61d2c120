// What the benchmarks share: levels as levels are drawn, and writing them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/level.h"

namespace ormel::bench {

using Bytes = std::vector<std::uint8_t>;

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t Hash(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 374761393u + y * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// A level as levels are drawn: textured dirt (indices 12-18) with rock
// blobs (19-29) and dug-out caves (160-163), like the noise of real Liero
// dirt, which makes Level.png large. Each `variant` is another such level.
inline Bytes MakeTexturedLevel(std::uint32_t variant = 0) {
  Bytes level(ormel::kLevelPixels);
  for (int y = 0; y < ormel::kLevelHeight; ++y) {
    for (int x = 0; x < ormel::kLevelWidth; ++x) {
      level[y * ormel::kLevelWidth + x] =
          static_cast<std::uint8_t>(12 + Hash(x, y + 1000 * variant) % 7);
    }
  }
  for (std::uint32_t blob = 100 * variant; blob < 100 * variant + 60; ++blob) {
    const int cx = static_cast<int>(Hash(blob, 1) % ormel::kLevelWidth);
    const int cy = static_cast<int>(Hash(blob, 2) % ormel::kLevelHeight);
    const int r = 8 + static_cast<int>(Hash(blob, 3) % 25);
    const bool rock = blob % 3 == 0;
    for (int y = std::max(0, cy - r); y < std::min(ormel::kLevelHeight, cy + r); ++y) {
      for (int x = std::max(0, cx - r); x < std::min(ormel::kLevelWidth, cx + r); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
        const std::uint32_t h = Hash(x + 1000, y);
        level[y * ormel::kLevelWidth + x] =
            static_cast<std::uint8_t>(rock ? 19 + h % 11 : 160 + h % 4);
      }
    }
  }
  return level;
}

}  // namespace ormel::bench
