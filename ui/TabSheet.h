// A tab page of the window, at least of the designed size.
#pragma once

#include <QWidget>
#include <functional>

namespace ormel {

// Every tab page is 540 x 409; the window is sized around them.
inline constexpr QSize kTabPageSize(540, 409);

// Pictures are enlarged only in a window larger than designed: at the
// designed size every picture shows 1:1.
inline bool LargerThanDesigned(QSize page) {
  return page.width() > kTabPageSize.width() || page.height() > kTabPageSize.height();
}

// When the window grows, what the page holds is given the room by
// `onResize`; the designed controls stay put.
class TTabSheet : public QWidget {
 public:
  // `parent` lends the page its font while it is built; the tab widget takes it.
  explicit TTabSheet(const char* name, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override { return kTabPageSize; }
  QSize sizeHint() const override { return kTabPageSize; }

  std::function<void(QSize)> onResize;

 protected:
  void resizeEvent(QResizeEvent*) override;
};

}  // namespace ormel
