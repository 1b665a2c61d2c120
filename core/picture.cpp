#include "picture.h"

#include "errors.h"

namespace ormel {

Bitmap& LayerHolder::Surface() {
  if (IsEmpty()) m_picture = Bitmap(m_width, m_height);
  if (auto* bitmap = std::get_if<Bitmap>(&m_picture)) return *bitmap;
  ThrowNotABitmap();
}

}  // namespace ormel
