/*
 * Paints one cell of the Pack grid from the model's roles. The state role picks the thumbnail's
 * look, the result role picks the badge, and the display role gives the name. The badge is a round
 * mark drawn with lines.
 */
#include "PackDelegate.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace ormel {

namespace {

// The badge's side in pixels.
constexpr int kBadgeSize = 16;

enum class Mark { kCross, kCheck, kEqual };

// A round mark drawn with lines, so that it looks the same whatever fonts
// the machine has.
void DrawBadge(QPainter& painter, const QRect& r, const QColor& color, Mark mark) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(Qt::white, 1.5));
  painter.setBrush(color);
  // Moved in by half a pixel so that the 1.5-wide rim stays inside r.
  painter.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
  painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  const QPointF c = QRectF(r).center();
  const double d = r.width() / 4.5;
  switch (mark) {
    case Mark::kCross:
      painter.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
      painter.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
      break;
    case Mark::kCheck: {
      QPainterPath path(c + QPointF(-d, 0));
      path.lineTo(c + QPointF(-d / 3, d * 0.8));
      path.lineTo(c + QPointF(d, -d * 0.8));
      painter.drawPath(path);
      break;
    }
    case Mark::kEqual:
      painter.drawLine(c + QPointF(-d, -d / 2), c + QPointF(d, -d / 2));
      painter.drawLine(c + QPointF(-d, d / 2), c + QPointF(d, d / 2));
      break;
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
}

}  // namespace

void TPackDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  // Saved and restored so that the pens and fills set here do not reach the view's other painting.
  painter->save();
  const QPalette& colors = option.palette;
  const QRect cell = option.rect;
  // The thumbnail is centred across the cell. At the hint width, kThumbnailWidth +
  // kPackCellMargin, that puts it (4 / 2) = 2 pixels in.
  const QRect thumb(cell.x() + (cell.width() - kThumbnailWidth) / 2, cell.y() + kPackCellMargin,
                    kThumbnailWidth, kThumbnailHeight);
  const bool selected = option.state & QStyle::State_Selected;
  if (selected) {
    // The highlight reaches 2 pixels past the thumbnail at the sides and 3 pixels past it above
    // and below.
    painter->fillRect(thumb.adjusted(-2, -3, 2, 3), colors.highlight());
  }
  const auto state = static_cast<TPackState>(index.data(TPackModel::kStateRole).toInt());
  const auto result = static_cast<TPackResult>(index.data(TPackModel::kResultRole).toInt());
  switch (state) {
    case TPackState::kReading:
      painter->fillRect(thumb, colors.mid());
      break;
    case TPackState::kLevel: {
      // Grey while one dropped far out of sight is drawn again.
      const QImage image = index.data(Qt::DecorationRole).value<QImage>();
      if (image.isNull()) {
        painter->fillRect(thumb, colors.mid());
      } else {
        painter->drawImage(thumb.topLeft(), image);
      }
      // A border, so that a level's near-white edge rows do not melt
      // into a white cell.
      painter->setPen(QPen(colors.dark(), 1));
      // A 1-pixel drawRect covers width + 1, so this frame lies one pixel outside the image on
      // every side.
      painter->drawRect(thumb.adjusted(-1, -1, 0, 0));
      break;
    }
    case TPackState::kNotLevel:
      painter->fillRect(thumb, colors.base());
      painter->setPen(QPen(colors.mid(), 1));
      painter->drawRect(thumb.adjusted(0, 0, -1, -1));
      painter->drawLine(thumb.topLeft(), thumb.bottomRight());
      painter->drawLine(thumb.bottomLeft(), thumb.topRight());
      break;
  }
  const QRect badge(thumb.right() - kBadgeSize - 2, thumb.top() + 3, kBadgeSize, kBadgeSize);
  // A file that is not a level, or a failed one, gets the red cross ahead of any other result. A
  // result of kNone gets no badge.
  if (state == TPackState::kNotLevel || result == TPackResult::kFailed) {
    DrawBadge(*painter, badge, QColor(200, 30, 30), Mark::kCross);
  } else if (result == TPackResult::kWritten) {
    DrawBadge(*painter, badge, QColor(30, 140, 50), Mark::kCheck);
  } else if (result == TPackResult::kExisting) {
    DrawBadge(*painter, badge, QColor(90, 110, 140), Mark::kEqual);
  }

  // The name line starts kPackCellMargin below the thumbnail and sits one pixel in from each side
  // of the cell.
  const QRect nameRect(cell.x() + 1, thumb.bottom() + kPackCellMargin, cell.width() - 2,
                       kPackNameHeight);
  painter->setPen(colors.text().color());
  // Eliding in the middle keeps both the start and the end of a long name, such as a number at its
  // end.
  const QString name = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                     Qt::ElideMiddle, nameRect.width());
  painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop, name);
  painter->restore();
}

}  // namespace ormel
