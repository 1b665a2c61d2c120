// Shows one layer holder: its picture from the top-left corner, at a whole
// zoom (1:1 unless there is room for more), pixels kept sharp; a picture
// larger than the room can be zoomed out until it is seen whole.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/picture.h"

namespace ormel {

// The part `area` of a bitmap of any pixel format as an opaque 32-bit image
// (clipped to the bitmap; null when nothing is left).
QImage BitmapToImage(const Bitmap& bitmap, const QRect& area);

// How large a picture is shown: n:1 gives each picture pixel n view pixels
// each way; 1:n shows each block of n picture pixels each way as one view
// pixel, the mean of its pixels (a block cut short at the picture's right or
// bottom edge, the mean of those it has).
struct TZoom {
  int in = 1;   // view pixels per picture pixel
  int out = 1;  // picture pixels per view pixel; `in` or `out` is 1
  constexpr TZoom() = default;
  constexpr TZoom(int wholeIn) : in(wholeIn) {}  // n:1 reads as its number
  static constexpr TZoom Out(int n) {
    TZoom zoom;
    zoom.out = n;
    return zoom;
  }
  bool operator==(const TZoom&) const = default;

  // Picture pixels to view pixels, a block partly there counted whole.
  int ToView(int length) const { return (length * in + out - 1) / out; }
  QSize ToView(QSize size) const { return {ToView(size.width()), ToView(size.height())}; }
  double Scale() const { return double(in) / out; }
  // `steps` along ... 1:3, 1:2, 1:1, 2:1, 3:1 ..., from 1:`mostOut` to `mostIn`:1.
  TZoom Stepped(int steps, int mostOut, int mostIn) const;
};

// The largest whole zoom at which `picture` fits into `room`, at least 1.
int FitZoom(QSize picture, QSize room);
// The smallest n at which `picture` fits into `room` at 1:n; 1 when it fits
// at 1:1 or no room is given.
int FitZoomOut(QSize picture, QSize room);
// Each block of n × n pixels of `bitmap` as one pixel, the mean of its
// pixels (the whole bitmap as an opaque 32-bit image when n is 1).
QImage ShrinkBitmap(const Bitmap& bitmap, int n);
// Makes the rows `first` to `end` - 1 of `shrunk`, a 32-bit image of the
// size ShrinkBitmap gives, as ShrinkBitmap makes them (n at least 2).
void ShrinkRows(const Bitmap& bitmap, int n, int first, int end, QImage& shrunk);

class TLayerView : public QWidget {
 public:
  static constexpr int kMaxZoom = 16;

  TLayerView(const LayerHolder& holder, QWidget* parent);

  // Takes the holder's size (it changes when a picture is loaded) and repaints.
  void Refresh();
  // Shows another holder from now on, at the zoom chosen.
  void Show(const LayerHolder& holder);
  const LayerHolder& Shown() const { return *m_holder; }

  // The room the view has from its place. The picture is shown at the
  // largest whole zoom that fits when `mayZoom` (1:1 otherwise), unless the
  // user chose a zoom; the user may zoom out no further than where the
  // picture fits the room. A view that `pans` grows no further than the room
  // (zoomed in, no smaller than the picture at 1:1; at 1:1, the picture's own
  // size) and moves a larger zoomed picture itself; otherwise it takes the
  // zoomed picture's size, for a scroll area around it.
  void SetRoom(QSize room, bool pans, bool mayZoom = true);

  // Outlines the part of a picture of another size that is used: the
  // top-left `part` of it.
  void ShowUsedPart(QSize part) { m_usedPart = part; }

  TZoom Zoom() const { return m_zoom; }
  // One step in or out around `anchor` (view pixels).
  void ZoomBy(int steps, QPoint anchor);
  // Back to the zoom the view takes by itself, or out as far as a picture
  // larger than the room needs to be seen whole.
  void ZoomToFit();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QSize PictureSize() const { return {m_holder->Width(), m_holder->Height()}; }
  // Sizes the view for the zoom and keeps the shown part inside the picture.
  void Layout();
  void PanBy(QPoint delta);
  // The picture `shown` at the zoom out, its rows `top` to `bottom` made.
  const QImage& Reduced(const Bitmap& shown, int top, int bottom);

  const LayerHolder* m_holder;
  QSize m_room;  // empty: none given, the picture at 1:1
  bool m_pans = true;
  bool m_mayZoom = true;
  TZoom m_zoom;
  std::optional<TZoom> m_chosenZoom;  // the user's, or ZoomToFit's
  QPoint m_offset;                    // of the shown part, in zoomed pixels
  std::optional<QPoint> m_dragFrom;
  std::optional<QSize> m_usedPart;
  // The picture at 1:`out` as the holder showed it at its change count
  // `changes`, each row made the first time it is in sight; kept while both
  // hold, so that a repaint only draws it.
  struct TReduced {
    QImage image;
    std::vector<bool> made;  // for each row of `image`
    std::uint64_t changes = 0;
    int out = 1;
  };
  TReduced m_reduced;
};

}  // namespace ormel
