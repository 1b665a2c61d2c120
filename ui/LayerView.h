// Shows one layer holder: its picture from the top-left corner, at a whole
// zoom (1:1 unless there is room for more), pixels kept sharp.
#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

#include "core/picture.h"

namespace ormel {

// The part `area` of a bitmap of any pixel format as an opaque 32-bit image
// (clipped to the bitmap; null when nothing is left).
QImage BitmapToImage(const Bitmap& bitmap, const QRect& area);

// The largest whole zoom at which `picture` fits into `room`, at least 1.
int FitZoom(QSize picture, QSize room);

class TLayerView : public QWidget {
 public:
  static constexpr int kMaxZoom = 16;

  TLayerView(const LayerHolder& holder, QWidget* parent);

  // Takes the holder's size (it changes when a picture is loaded) and repaints.
  void Refresh();

  // The room the view has from its place. The picture is shown at the
  // largest whole zoom that fits when `mayZoom` (1:1 otherwise), unless the
  // user chose a zoom. A view that `pans` grows no further than the room (or
  // the picture at 1:1) and moves a larger picture itself; otherwise it
  // takes the zoomed picture's size, for a scroll area around it.
  void SetRoom(QSize room, bool pans, bool mayZoom = true);

  // Outlines the part of a picture of another size that is used: the
  // top-left `part` of it.
  void ShowUsedPart(QSize part) { m_usedPart = part; }

  int Zoom() const { return m_zoom; }
  // One step in or out around `anchor` (view pixels), or back to fitting.
  void ZoomBy(int steps, QPoint anchor);
  void ZoomToFit();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QSize PictureSize() const { return {m_holder.Width(), m_holder.Height()}; }
  // Sizes the view for the zoom and keeps the shown part inside the picture.
  void Layout();
  void PanBy(QPoint delta);

  const LayerHolder& m_holder;
  QSize m_room;  // empty: none given, the picture at 1:1
  bool m_pans = true;
  bool m_mayZoom = true;
  int m_zoom = 1;
  std::optional<int> m_chosenZoom;  // the user's, until ZoomToFit
  QPoint m_offset;                  // of the shown part, in zoomed pixels
  std::optional<QPoint> m_dragFrom;
  std::optional<QSize> m_usedPart;
};

}  // namespace ormel
