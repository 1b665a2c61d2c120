#include "LayerView.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

TZoom TZoom::Stepped(int steps, int mostOut, int mostIn) const {
  // The zooms on one line: 1:n at 1 - n, n:1 at n - 1.
  const int at = std::clamp((out > 1 ? 1 - out : in - 1) + steps, 1 - std::max(mostOut, 1),
                            std::max(mostIn, 1) - 1);
  return at >= 0 ? TZoom(at + 1) : Out(1 - at);
}

int FitZoom(QSize picture, QSize room) {
  if (picture.isEmpty() || room.isEmpty()) return 1;
  const int zoom = std::min(room.width() / picture.width(), room.height() / picture.height());
  return std::clamp(zoom, 1, TLayerView::kMaxZoom);
}

int FitZoomOut(QSize picture, QSize room) {
  if (picture.isEmpty() || room.isEmpty()) return 1;
  // ceil(length / n) <= space once n >= ceil(length / space).
  const auto least = [](int length, int space) { return (length - 1) / space + 1; };
  return std::max(
      {1, least(picture.width(), room.width()), least(picture.height(), room.height())});
}

namespace {

// The red, green and blue of a band of rows, summed down each column.
struct ColumnSums {
  explicit ColumnSums(int width)
      : red(std::size_t(width)), green(std::size_t(width)), blue(std::size_t(width)) {}
  // The band's first row.
  void Set(const QRgb* row) {
    for (std::size_t x = 0; x < red.size(); ++x) {
      red[x] = qRed(row[x]);
      green[x] = qGreen(row[x]);
      blue[x] = qBlue(row[x]);
    }
  }
  // Pixel by pixel, so that the compiler adds many at once.
  void Add(const QRgb* row) {
    for (std::size_t x = 0; x < red.size(); ++x) {
      red[x] += qRed(row[x]);
      green[x] += qGreen(row[x]);
      blue[x] += qBlue(row[x]);
    }
  }
  // A picture read has at most 2^24 pixels, so a column's sum over a band
  // stays within 32 bits.
  std::vector<std::uint32_t> red, green, blue;
};

}  // namespace

void ShrinkRows(const Bitmap& bitmap, int n, int first, int end, QImage& shrunk) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  if (width <= 0 || height <= 0 || n < 2) return;
  // Row by row from the bitmap itself: a copy of a large picture would cost
  // more to allocate than the sums.
  std::vector<QRgb> converted(bitmap.IsPlain32() ? 0 : std::size_t(width));
  const auto rowAt = [&](int y) -> const QRgb* {
    // A plain word is 0x00RRGGBB, which the colour parts read as they are.
    if (bitmap.IsPlain32()) return reinterpret_cast<const QRgb*>(bitmap.Row(y));
    for (int x = 0; x < width; ++x) {
      const TColor c = bitmap.GetPixel(x, y);
      converted[std::size_t(x)] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    }
    return converted.data();
  };
  ColumnSums sums(width);
  const int columns = std::min(shrunk.width(), (width - 1) / n + 1);
  end = std::min({end, shrunk.height(), (height - 1) / n + 1});
  for (int row = std::max(first, 0); row < end; ++row) {
    const int rows = std::min(n, height - row * n);
    sums.Set(rowAt(row * n));
    for (int y = row * n + 1; y < row * n + rows; ++y) sums.Add(rowAt(y));
    auto* out = reinterpret_cast<QRgb*>(shrunk.scanLine(row));
    for (int column = 0; column < columns; ++column) {
      const int from = column * n;
      const int to = std::min(from + n, width);
      std::uint64_t red = 0, green = 0, blue = 0;
      for (int x = from; x < to; ++x) {
        red += sums.red[std::size_t(x)];
        green += sums.green[std::size_t(x)];
        blue += sums.blue[std::size_t(x)];
      }
      const std::uint64_t count = std::uint64_t(to - from) * rows;
      out[column] = qRgb(int((red + count / 2) / count), int((green + count / 2) / count),
                         int((blue + count / 2) / count));
    }
  }
}

QImage ShrinkBitmap(const Bitmap& bitmap, int n) {
  const QSize size(bitmap.Width(), bitmap.Height());
  if (n <= 1) return BitmapToImage(bitmap, QRect(QPoint(), size));
  if (size.isEmpty()) return {};
  QImage shrunk(TZoom::Out(n).ToView(size), QImage::Format_RGB32);
  if (!shrunk.isNull()) ShrinkRows(bitmap, n, 0, shrunk.height(), shrunk);
  return shrunk;
}

TLayerView::TLayerView(const LayerHolder& holder, QWidget* parent)
    : QWidget(parent), m_holder(&holder) {
  resize(PictureSize());
}

void TLayerView::Refresh() {
  Layout();
  update();
}

void TLayerView::Show(const LayerHolder& holder) {
  m_holder = &holder;
  m_reduced = {};
  Refresh();
}

void TLayerView::SetRoom(QSize room, bool pans, bool mayZoom) {
  m_room = room;
  m_pans = pans;
  m_mayZoom = mayZoom;
  Layout();
}

void TLayerView::Layout() {
  const QSize picture = PictureSize();
  m_zoom = m_chosenZoom ? *m_chosenZoom : m_mayZoom ? TZoom(FitZoom(picture, m_room)) : TZoom();
  // Out no further than where the picture fits (a smaller picture, a larger room).
  const int mostOut = FitZoomOut(picture, m_room);
  if (m_zoom.out > mostOut) m_zoom = TZoom::Out(mostOut);
  QSize shown = m_zoom.ToView(picture);
  // Panned, a zoomed picture larger than the room is moved inside it; at 1:1
  // a larger picture keeps its own size.
  if (m_pans && m_zoom.in > 1) shown = shown.boundedTo(m_room.expandedTo(picture));
  if (m_pans && m_zoom.out > 1 && !m_room.isEmpty()) shown = shown.boundedTo(m_room);
  if (size() != shown) resize(shown);
  if (m_reduced.changes != m_holder->Changes() || m_reduced.out != m_zoom.out) m_reduced = {};
  const QSize hidden = (m_zoom.ToView(picture) - size()).expandedTo({0, 0});
  m_offset = QPoint(std::clamp(m_offset.x(), 0, hidden.width()),
                    std::clamp(m_offset.y(), 0, hidden.height()));
}

void TLayerView::ZoomBy(int steps, QPoint anchor) {
  const TZoom zoom = m_zoom.Stepped(steps, FitZoomOut(PictureSize(), m_room), kMaxZoom);
  if (zoom == m_zoom && m_chosenZoom) return;
  // The picture pixel under the anchor stays under it: moved inside the view,
  // or by the scroll area the view sits in.
  const QPointF spot = QPointF(anchor + m_offset) / m_zoom.Scale();
  QAbstractScrollArea* area = nullptr;
  for (QWidget* up = parentWidget(); up && !area; up = up->parentWidget()) {
    area = qobject_cast<QAbstractScrollArea*>(up);
  }
  const QPoint before = area ? mapTo(area->viewport(), anchor) : QPoint();
  m_chosenZoom = zoom;
  m_offset = (spot * zoom.Scale()).toPoint() - anchor;
  Layout();
  if (area && !m_pans) {
    const QPoint drift = mapTo(area->viewport(), (spot * zoom.Scale()).toPoint()) - before;
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() + drift.x());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + drift.y());
  }
  update();
}

void TLayerView::ZoomToFit() {
  const int out = FitZoomOut(PictureSize(), m_room);
  m_chosenZoom.reset();
  if (out > 1) m_chosenZoom = TZoom::Out(out);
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
  const QSize hidden = m_zoom.ToView(PictureSize()) - size();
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

const QImage& TLayerView::Reduced(const Bitmap& shown, int top, int bottom) {
  TReduced& reduced = m_reduced;
  if (reduced.image.isNull() || reduced.changes != m_holder->Changes() ||
      reduced.out != m_zoom.out) {
    reduced.image =
        QImage(m_zoom.ToView(QSize(shown.Width(), shown.Height())), QImage::Format_RGB32);
    reduced.made.assign(std::size_t(std::max(reduced.image.height(), 0)), false);
    reduced.changes = m_holder->Changes();
    reduced.out = m_zoom.out;
  }
  top = std::max(top, 0);
  bottom = std::min(bottom, reduced.image.height() - 1);
  for (int row = top; row <= bottom;) {
    if (reduced.made[std::size_t(row)]) {
      ++row;
      continue;
    }
    int end = row + 1;
    while (end <= bottom && !reduced.made[std::size_t(end)]) ++end;
    ShrinkRows(shown, m_zoom.out, row, end, reduced.image);
    std::fill(reduced.made.begin() + row, reduced.made.begin() + end, true);
    row = end;
  }
  return reduced.image;
}

// Converts only the picture pixels that are to be painted, and scales them
// by whole steps without smoothing, so that pixels stay sharp squares at any
// zoom and device pixel ratio; zoomed out, it draws the part in sight of the
// reduced picture, each view pixel the mean of its block, reducing only the
// rows that come into sight for the first time.
void TLayerView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const LayerPicture& picture = m_holder->Picture();
  const Bitmap* shown = picture.Shown();
  if (!shown) {
    // A picture without pixels to show (a metafile) is a blank frame.
    painter.fillRect(QRect(-m_offset, m_zoom.ToView(QSize(picture.Width(), picture.Height()))),
                     Qt::white);
    return;
  }
  const QRect exposed = event->rect().translated(m_offset);
  const QRect bitmap(0, 0, shown->Width(), shown->Height());
  if (m_zoom.out > 1) {
    const QImage& reduced = Reduced(*shown, exposed.top(), exposed.bottom());
    painter.drawImage(exposed.topLeft() - m_offset, reduced, exposed);
  } else {
    const int n = m_zoom.in;
    const QRect part(QPoint(exposed.left() / n, exposed.top() / n),
                     QPoint(exposed.right() / n, exposed.bottom() / n));
    const QImage image = BitmapToImage(*shown, part);
    if (image.isNull()) return;
    const QRect clipped = part & bitmap;
    painter.drawImage(QRect(clipped.topLeft() * n - m_offset, clipped.size() * n), image);
  }
  if (m_usedPart && *m_usedPart != PictureSize()) {
    // Its right and bottom edges, just outside every view pixel that shows
    // some of it, white under black dashes, seen on any picture; its top and
    // left are the picture's.
    const QPoint end =
        QPoint(m_zoom.ToView(m_usedPart->width()), m_zoom.ToView(m_usedPart->height())) - m_offset;
    const QLine edges[] = {{end.x(), -m_offset.y(), end.x(), end.y()},
                           {-m_offset.x(), end.y(), end.x(), end.y()}};
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLines(edges, 2);
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawLines(edges, 2);
  }
}

}  // namespace ormel
