#include "ToolTips.h"

#include <QApplication>
#include <QHelpEvent>
#include <QStringList>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace ormel {

namespace {

// Catches the tooltip event of every widget and shows its tip wrapped.
class TToolTipWrapper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QString tip = widget->toolTip();
    const QString wrapped = WrapToolTip(tip);
    if (tip.isEmpty() || wrapped == tip) return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), wrapped, widget);
    return true;
  }
};

}  // namespace

QString WrapToolTip(const QString& text, int lineLength) {
  if (Qt::mightBeRichText(text)) return text;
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
  return lines.join('\n');
}

void WrapAllToolTips() {
  static TToolTipWrapper* wrapper = nullptr;
  if (wrapper || !qApp) return;
  wrapper = new TToolTipWrapper(qApp);
  qApp->installEventFilter(wrapper);
}

}  // namespace ormel
