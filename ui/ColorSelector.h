// A colour swatch: a push-button face showing its colour as a black-framed
// rectangle, with a drop-down arrow at its right end.
#pragma once

#include <QWidget>

#include "core/color.h"

namespace ormel {

class TColorSelector : public QWidget {
 public:
  TColorSelector(TColor color, QWidget* parent);

  TColor Color() const { return m_color; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TColor m_color;
};

}  // namespace ormel
