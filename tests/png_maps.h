// Paletted PNG pictures made on the spot, as the browser remake's maps are.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "io/png_codec.h"

namespace ormel::test {

// A paletted PNG of `width` x `height`: `depth` bits a pixel, Adam7 when
// `interlaced`, the given PLTE colours as red, green, blue bytes.
inline std::vector<std::uint8_t> PalettedPng(int width, int height, int depth, bool interlaced,
                                             const std::vector<std::uint8_t>& plte,
                                             const std::function<std::uint8_t(int, int)>& indexAt) {
  PngFileForm form;
  std::vector<std::uint8_t> ihdr;
  for (const int side : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      ihdr.push_back(static_cast<std::uint8_t>(side >> shift));
    }
  }
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), 3, 0, 0,
                           static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  form.chunks = {{{'I', 'H', 'D', 'R'}, ihdr}, {{'P', 'L', 'T', 'E'}, plte}};
  form.imageDataPosition = 2;
  struct Pass {
    int x0, y0, dx, dy;
  };
  const std::vector<Pass> passes =
      interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                 : std::vector<Pass>{{0, 0, 1, 1}};
  for (const Pass& p : passes) {
    for (int y = p.y0; y < height; y += p.dy) {
      int bit = 0;
      for (int x = p.x0; x < width; x += p.dx, bit += depth) {
        if (bit % 8 == 0) form.imageData.push_back(0);
        form.imageData.back() |= static_cast<std::uint8_t>(indexAt(x, y) << (8 - depth - bit % 8));
      }
    }
  }
  return EncodePngPicture(form);
}

}  // namespace ormel::test
