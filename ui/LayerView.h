// Shows one layer holder: its picture at its own size from the top-left
// corner, unscaled, clipped to the widget.
#pragma once

#include <QImage>
#include <QWidget>

#include "core/picture.h"

namespace ormel {

// The part `area` of a bitmap of any pixel format as an opaque 32-bit image
// (clipped to the bitmap; null when nothing is left).
QImage BitmapToImage(const Bitmap& bitmap, const QRect& area);

class TLayerView : public QWidget {
 public:
  TLayerView(const LayerHolder& holder, QWidget* parent);

  // Takes the holder's size (it changes when a picture is loaded) and repaints.
  void Refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const LayerHolder& m_holder;
};

}  // namespace ormel
