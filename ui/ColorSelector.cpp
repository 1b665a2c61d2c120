/*
 * Paints the swatch by hand: first the style's push-button bevel over the whole widget, then the
 * colour filling a black-framed rectangle inset 4 pixels, and last a style-drawn down arrow in the
 * 12 pixels before the right inset.
 */
#include "ColorSelector.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace ormel {

namespace {
constexpr int kArrowWidth = 12;  // the drop-down part at the right end
}

TColorSelector::TColorSelector(TColor color, QWidget* parent) : QWidget(parent), m_color(color) {}

void TColorSelector::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton face;
  face.initFrom(this);
  face.features = QStyleOptionButton::None;
  style()->drawControl(QStyle::CE_PushButtonBevel, &face, &painter, this);

  // For example, at 60×20 pixels the swatch is x 4, y 4 and 36×12, which leaves x 44–56 for the
  // arrow.
  const QRect swatch(4, 4, width() - 8 - kArrowWidth, height() - 8);
  painter.fillRect(swatch, QColor(RedOf(m_color), GreenOf(m_color), BlueOf(m_color)));
  painter.setPen(Qt::black);
  painter.drawRect(swatch.adjusted(0, 0, -1, -1));

  QStyleOption arrow;
  arrow.initFrom(this);
  arrow.rect = QRect(width() - 4 - kArrowWidth, 0, kArrowWidth, height());
  style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
}

}  // namespace ormel
