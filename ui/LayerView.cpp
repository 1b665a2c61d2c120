#include "LayerView.h"

#include <QPaintEvent>
#include <QPainter>
#include <cstring>

namespace ormel {

QImage BitmapToImage(const Bitmap& bitmap, const QRect& area) {
  const QRect part = area & QRect(0, 0, bitmap.Width(), bitmap.Height());
  if (part.isEmpty()) return {};
  QImage image(part.size(), QImage::Format_RGB32);
  if (image.isNull()) return image;
  for (int row = 0; row < part.height(); ++row) {
    const int y = part.top() + row;
    auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(row));
    if (bitmap.IsPlain32()) {
      // Same word layout (0x00RRGGBB); only the alpha byte needs setting.
      std::memcpy(out, bitmap.Row(y) + std::size_t(part.left()) * 4, std::size_t(part.width()) * 4);
      for (int x = 0; x < part.width(); ++x) out[x] |= 0xFF000000u;
    } else {
      for (int x = 0; x < part.width(); ++x) {
        const TColor c = bitmap.GetPixel(part.left() + x, y);
        out[x] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
      }
    }
  }
  return image;
}

namespace {

// Converts only what is to be painted, so that a large picture costs little.
void DrawBitmap(QPainter& painter, const Bitmap& bitmap, const QRect& exposed) {
  const QRect part = exposed & QRect(0, 0, bitmap.Width(), bitmap.Height());
  const QImage image = BitmapToImage(bitmap, part);
  if (!image.isNull()) painter.drawImage(part.topLeft(), image);
}

}  // namespace

TLayerView::TLayerView(const LayerHolder& holder, QWidget* parent)
    : QWidget(parent), m_holder(holder) {
  resize(holder.Width(), holder.Height());
}

void TLayerView::Refresh() {
  if (size() != QSize(m_holder.Width(), m_holder.Height())) {
    resize(m_holder.Width(), m_holder.Height());
  }
  update();
}

void TLayerView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect exposed = event->rect();
  const LayerPicture& picture = m_holder.Picture();
  if (const Bitmap* shown = picture.Shown()) {
    DrawBitmap(painter, *shown, exposed);
  } else {
    // A picture without pixels to show (a metafile) is a blank frame.
    painter.fillRect(0, 0, picture.Width(), picture.Height(), Qt::white);
  }
}

}  // namespace ormel
