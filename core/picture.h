// What a layer holder holds, and the holder itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "bitmap.h"

namespace ormel {

struct PngChunk {
  std::array<char, 4> type{};
  std::vector<std::uint8_t> data;
};

// A picture read from a PNG file. It can be shown and saved, not drawn into.
struct PngPicture {
  std::vector<PngChunk> chunks;         // every chunk but IDAT, in file order (IHDR first)
  std::size_t imageDataPosition = 0;    // index in `chunks` before which the IDAT run stood
  std::vector<std::uint8_t> imageData;  // the unfiltered scanlines, filter bytes left out
                                        // (pass by pass when interlaced)
  Bitmap display;                       // 32-bit rendering for showing
};

// A picture read from an icon file: its bytes, and the image shown for it.
struct IconPicture {
  std::vector<std::uint8_t> fileBytes;
  Bitmap display;
};

// A Windows metafile (.wmf) or enhanced metafile (.emf): kept as bytes and
// shown as a blank frame of its size.
struct MetafilePicture {
  std::vector<std::uint8_t> fileBytes;
  bool enhanced = false;
  int width = 0;
  int height = 0;
};

// Nothing, a bitmap, or a picture of another kind.
using LayerPicture = std::variant<std::monostate, Bitmap, PngPicture, IconPicture, MetafilePicture>;

// One of the four picture holders on the window. Its size is the size it is
// shown at, and the size of the blank bitmap it receives when drawn into
// while empty.
class LayerHolder {
 public:
  LayerHolder(int width, int height) : m_width(width), m_height(height) {}

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  void Resize(int width, int height) {
    m_width = width;
    m_height = height;
  }

  const LayerPicture& Picture() const { return m_picture; }
  void SetPicture(LayerPicture picture) { m_picture = std::move(picture); }
  bool IsEmpty() const { return std::holds_alternative<std::monostate>(m_picture); }

  // The bitmap to draw into or copy from. An empty holder first receives a
  // white bitmap of its own size; a holder with a picture that is not a
  // bitmap raises "Can only modify an image if it contains a bitmap".
  Bitmap& Surface();

 private:
  int m_width;
  int m_height;
  LayerPicture m_picture;
};

}  // namespace ormel
