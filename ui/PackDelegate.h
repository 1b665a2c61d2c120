// How the Pack page draws a cell of its grid: the thumbnail, the level name
// below it, and a mark for what is wrong with the file or became of it.
#pragma once

#include <QSize>
#include <QStyledItemDelegate>

#include "PackModel.h"

namespace ormel {

// A grid cell: the thumbnail with a margin, and a line for the name below;
// four fit side by side on the page at its designed size.
constexpr int kPackCellMargin = 4;
constexpr int kPackNameHeight = 16;
constexpr QSize kPackCellSize(kThumbnailWidth + kPackCellMargin,
                              kThumbnailHeight + 2 * kPackCellMargin + kPackNameHeight);

// Draws a cell: the thumbnail (grey while it is being drawn, crossed out for
// a file that is not a level), the level name below, and a mark in the top
// right corner for what is wrong with the file or what became of it.
class TPackDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return kPackCellSize;
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace ormel
