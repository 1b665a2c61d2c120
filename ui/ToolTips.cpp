#include "ToolTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStringList>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace ormel {

namespace {

// The tip of the item under the pointer, and where that item lies, when
// `widget` is the viewport of an item view; the widget's own tip otherwise.
QString TipAt(QWidget* widget, QPoint place, QRect& area) {
  if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
      view && view->viewport() == widget) {
    const QModelIndex index = view->indexAt(place);
    area = view->visualRect(index);
    return index.data(Qt::ToolTipRole).toString();
  }
  return widget->toolTip();
}

// Catches the tooltip event of every widget, and of every item in a view,
// and shows its tip wrapped.
class TToolTipWrapper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const auto* help = static_cast<QHelpEvent*>(event);
    QRect area;
    const QString tip = TipAt(widget, help->pos(), area);
    const QString wrapped = WrapToolTip(tip);
    if (tip.isEmpty() || wrapped == tip) return false;
    QToolTip::showText(help->globalPos(), wrapped, widget, area);
    return true;
  }
};

}  // namespace

QString WrapToolTip(const QString& text, int lineLength) {
  QStringList lines;
  for (const QString& paragraph : text.split('\n')) {
    QString line;
    for (const QString& word : paragraph.split(' ', Qt::SkipEmptyParts)) {
      if (!line.isEmpty() && line.size() + 1 + word.size() > lineLength) {
        lines << line;
        line.clear();
      }
      line += (line.isEmpty() ? "" : " ") + word;
    }
    lines << line;
  }
  // Every tip is plain text; one that holds file names may look like markup
  // to the tooltip, which would then draw those names as markup.
  const QString wrapped = lines.join('\n');
  return Qt::mightBeRichText(wrapped) ? Qt::convertFromPlainText(wrapped, Qt::WhiteSpacePre)
                                      : wrapped;
}

void WrapAllToolTips() {
  static TToolTipWrapper* wrapper = nullptr;
  if (wrapper || !qApp) return;
  wrapper = new TToolTipWrapper(qApp);
  qApp->installEventFilter(wrapper);
}

}  // namespace ormel
