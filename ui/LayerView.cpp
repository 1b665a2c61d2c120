#include "LayerView.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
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

int FitZoom(QSize picture, QSize room) {
  if (picture.isEmpty() || room.isEmpty()) return 1;
  const int zoom = std::min(room.width() / picture.width(), room.height() / picture.height());
  return std::clamp(zoom, 1, TLayerView::kMaxZoom);
}

TLayerView::TLayerView(const LayerHolder& holder, QWidget* parent)
    : QWidget(parent), m_holder(holder) {
  resize(PictureSize());
}

void TLayerView::Refresh() {
  Layout();
  update();
}

void TLayerView::SetRoom(QSize room, bool pans, bool mayZoom) {
  m_room = room;
  m_pans = pans;
  m_mayZoom = mayZoom;
  Layout();
}

void TLayerView::Layout() {
  const QSize picture = PictureSize();
  m_zoom = m_chosenZoom ? *m_chosenZoom : m_mayZoom ? FitZoom(picture, m_room) : 1;
  QSize shown = picture * m_zoom;
  if (m_pans && m_zoom > 1) shown = shown.boundedTo(m_room.expandedTo(picture));
  if (size() != shown) resize(shown);
  const QSize hidden = (picture * m_zoom - size()).expandedTo({0, 0});
  m_offset = QPoint(std::clamp(m_offset.x(), 0, hidden.width()),
                    std::clamp(m_offset.y(), 0, hidden.height()));
}

void TLayerView::ZoomBy(int steps, QPoint anchor) {
  const int zoom = std::clamp(m_zoom + steps, 1, kMaxZoom);
  if (zoom == m_zoom && m_chosenZoom) return;
  // The picture pixel under the anchor stays under it: moved inside the view,
  // or by the scroll area the view sits in.
  const QPointF spot = QPointF(anchor + m_offset) / m_zoom;
  QAbstractScrollArea* area = nullptr;
  for (QWidget* up = parentWidget(); up && !area; up = up->parentWidget()) {
    area = qobject_cast<QAbstractScrollArea*>(up);
  }
  const QPoint before = area ? mapTo(area->viewport(), anchor) : QPoint();
  m_chosenZoom = zoom;
  m_offset = (spot * zoom).toPoint() - anchor;
  Layout();
  if (area && !m_pans) {
    const QPoint drift = mapTo(area->viewport(), (spot * zoom).toPoint()) - before;
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() + drift.x());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + drift.y());
  }
  update();
}

void TLayerView::ZoomToFit() {
  m_chosenZoom.reset();
  m_offset = {};
  Layout();
  update();
}

void TLayerView::PanBy(QPoint delta) {
  m_offset -= delta;
  Layout();
  update();
}

void TLayerView::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y() / 120;
  if (event->modifiers() & Qt::ControlModifier) {
    if (steps != 0) ZoomBy(steps, event->position().toPoint());
    event->accept();
    return;
  }
  const QSize hidden = PictureSize() * m_zoom - size();
  if (hidden.width() <= 0 && hidden.height() <= 0) {
    event->ignore();  // a scroll area around it may scroll
    return;
  }
  QPoint delta = event->angleDelta() / 2;
  if (event->modifiers() & Qt::ShiftModifier) delta = QPoint(delta.y(), delta.x());
  PanBy(delta);
  event->accept();
}

void TLayerView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_dragFrom = event->position().toPoint();
  QWidget::mousePressEvent(event);
}

void TLayerView::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragFrom) {
    const QPoint at = event->position().toPoint();
    PanBy(at - *m_dragFrom);
    m_dragFrom = at;
  }
  QWidget::mouseMoveEvent(event);
}

void TLayerView::mouseReleaseEvent(QMouseEvent* event) {
  m_dragFrom.reset();
  QWidget::mouseReleaseEvent(event);
}

// Converts only the picture pixels that are to be painted, and scales them
// by whole steps without smoothing, so that pixels stay sharp squares at any
// zoom and device pixel ratio.
void TLayerView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const LayerPicture& picture = m_holder.Picture();
  const Bitmap* shown = picture.Shown();
  if (!shown) {
    // A picture without pixels to show (a metafile) is a blank frame.
    painter.fillRect(QRect(-m_offset, QSize(picture.Width(), picture.Height()) * m_zoom),
                     Qt::white);
    return;
  }
  const QRect exposed = event->rect().translated(m_offset);
  const QRect part(QPoint(exposed.left() / m_zoom, exposed.top() / m_zoom),
                   QPoint(exposed.right() / m_zoom, exposed.bottom() / m_zoom));
  const QImage image = BitmapToImage(*shown, part);
  if (image.isNull()) return;
  const QRect clipped = part & QRect(0, 0, shown->Width(), shown->Height());
  painter.drawImage(QRect(clipped.topLeft() * m_zoom - m_offset, clipped.size() * m_zoom), image);
  if (m_usedPart && *m_usedPart != PictureSize()) {
    // Its right and bottom edges, just outside it, white under black
    // dashes, seen on any picture; its top and left are the picture's.
    const QPoint end = QPoint(m_usedPart->width(), m_usedPart->height()) * m_zoom - m_offset;
    const QLine edges[] = {{end.x(), -m_offset.y(), end.x(), end.y()},
                           {-m_offset.x(), end.y(), end.x(), end.y()}};
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLines(edges, 2);
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawLines(edges, 2);
  }
}

}  // namespace ormel
