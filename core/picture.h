// What a layer holder holds, and the holder itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "bitmap.h"

namespace ormel {

// How a picture was stored in the file it was read from, kept so that it can
// be written back in that form. The file code makes and reads it; the model
// only carries it.
class PictureFileForm {
 public:
  virtual ~PictureFileForm() = default;
  // The bytes it keeps: what holding on to it costs.
  virtual std::size_t KeptBytes() const = 0;
};

// What a holder holds:
// - nothing;
// - a bitmap, which commands draw into;
// - a picture shown through the pixels it decodes to (a PNG or an icon),
//   which becomes a bitmap of those pixels the first time a command draws;
// - a picture shown as a blank frame of its size (a metafile), which is never
//   drawn into.
// A picture read from a file carries that file's form.
class LayerPicture {
 public:
  LayerPicture() = default;

  static LayerPicture FromBitmap(Bitmap bitmap,
                                 std::shared_ptr<const PictureFileForm> form = nullptr);
  static LayerPicture Decoded(Bitmap shown, std::shared_ptr<const PictureFileForm> form);
  static LayerPicture Frame(int width, int height, std::shared_ptr<const PictureFileForm> form);

  bool IsEmpty() const { return m_kind == Kind::kNothing; }
  // Whether it is a bitmap, drawn into as it stands.
  bool IsBitmap() const { return m_kind == Kind::kBitmap; }

  // The size it is shown at.
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // The pixels it shows; null for nothing and for a frame.
  const Bitmap* Shown() const;
  // The form of the file it was read from; null when it was not read.
  const PictureFileForm* FileForm() const { return m_form.get(); }
  // The bytes it keeps: its pixels and its file form.
  std::size_t KeptBytes() const;

  // The bitmap to draw into. A decoded picture first becomes a bitmap of the
  // pixels it shows, leaving its file form behind; nothing and a frame raise
  // "Can only modify an image if it contains a bitmap".
  Bitmap& DrawingBitmap();

 private:
  enum class Kind { kNothing, kBitmap, kDecoded, kFrame };
  LayerPicture(Kind kind, Bitmap pixels, int width, int height,
               std::shared_ptr<const PictureFileForm> form)
      : m_kind(kind),
        m_pixels(std::move(pixels)),
        m_width(width),
        m_height(height),
        m_form(std::move(form)) {}

  Kind m_kind = Kind::kNothing;
  Bitmap m_pixels;
  int m_width = 0;
  int m_height = 0;
  std::shared_ptr<const PictureFileForm> m_form;
};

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
    ++m_changes;
  }

  const LayerPicture& Picture() const { return m_picture; }
  void SetPicture(LayerPicture picture) {
    m_picture = std::move(picture);
    ++m_changes;
  }
  void SetPicture(Bitmap bitmap) { SetPicture(LayerPicture::FromBitmap(std::move(bitmap))); }
  bool IsEmpty() const { return m_picture.IsEmpty(); }

  // The bitmap to draw into. An empty holder first receives a white bitmap
  // of its own size; otherwise see LayerPicture::DrawingBitmap.
  Bitmap& Surface();

  // Calls `read` with the pixels the holder would be drawn with, leaving the
  // holder as it is: a white bitmap of its size when it is empty, the pixels
  // a decoded picture shows (its file form stays). A frame raises "Can only
  // modify an image if it contains a bitmap", as drawing into it would.
  template <typename Read>
  void ReadPixels(Read&& read) const {
    if (IsEmpty()) {
      read(static_cast<const Bitmap&>(Bitmap(m_width, m_height)));
    } else {
      read(ShownOrThrow());
    }
  }

  // Counts every change of the picture or size, and every handing out of the
  // surface to draw into: equal counts mean the holder shows what it showed.
  std::uint64_t Changes() const { return m_changes; }

 private:
  const Bitmap& ShownOrThrow() const;

  int m_width;
  int m_height;
  LayerPicture m_picture;
  std::uint64_t m_changes = 0;
};

}  // namespace ormel
