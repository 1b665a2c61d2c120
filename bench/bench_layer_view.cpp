// A layer view zoomed out over the largest picture a layer may hold: the
// first paint after the picture or zoom changed, and the repaints after it
// (a window uncovered, a scroll, the outline redrawn). Off-screen Qt.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>

#include "LayerView.h"
#include "core/picture.h"

namespace {

using namespace ormel;

constexpr int kSide = 4000;
// A layer page's room for its view.
const QSize kRoom(524, 354);

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_layer_view";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// Every pixel its own colour, so that no block's mean comes cheap.
Bitmap Picture(int side) {
  Bitmap bitmap(side, side);
  for (int y = 0; y < side; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(bitmap.MutableRow(y));
    for (int x = 0; x < side; ++x) row[x] = std::uint32_t(x * 2654435761u ^ y * 40503u) & 0xFFFFFF;
  }
  return bitmap;
}

// A view of a 4000 x 4000 picture at 1:`out`, as a layer page holds it.
struct ZoomedOutView {
  explicit ZoomedOutView(int out) : holder(kSide, kSide), view(holder, nullptr) {
    holder.SetPicture(Picture(kSide));
    view.SetRoom(kRoom, true);
    view.Refresh();
    view.ZoomBy(1 - out, {});
  }
  // Paints what a layer page shows of it, or the whole view, as a window
  // large enough shows it.
  void Paint(bool whole) {
    const QSize size = whole ? view.size() : kRoom;
    if (shown.size() != size) shown = QImage(size, QImage::Format_RGB32);
    view.render(&shown, QPoint(), QRegion(QRect(QPoint(), size)));
    benchmark::DoNotOptimize(shown.constBits());
  }

  QApplication& app = App();
  LayerHolder holder;
  TLayerView view;
  QImage shown;  // painted into, as a window's backing store is
};

// The first paint after a picture was loaded (the holder counts a change,
// as loading one does).
void BM_FirstPaintZoomedOut(benchmark::State& state) {
  ZoomedOutView shown(int(state.range(0)));
  if (shown.view.Zoom() != TZoom::Out(int(state.range(0)))) state.SkipWithError("not zoomed out");
  for (auto _ : state) {
    state.PauseTiming();
    shown.holder.Surface();
    state.ResumeTiming();
    shown.Paint(state.range(1) != 0);
  }
}
BENCHMARK(BM_FirstPaintZoomedOut)
    ->ArgNames({"out", "whole"})
    ->ArgsProduct({{2, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Repaints of a picture that has not changed.
void BM_RepaintZoomedOut(benchmark::State& state) {
  ZoomedOutView shown(int(state.range(0)));
  if (shown.view.Zoom() != TZoom::Out(int(state.range(0)))) state.SkipWithError("not zoomed out");
  const bool whole = state.range(1) != 0;
  shown.Paint(whole);
  for (auto _ : state) shown.Paint(whole);
}
BENCHMARK(BM_RepaintZoomedOut)
    ->ArgNames({"out", "whole"})
    ->ArgsProduct({{2, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
