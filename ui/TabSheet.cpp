#include "TabSheet.h"

namespace ormel {

TTabSheet::TTabSheet(const char* name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  // The face colour throughout, so that BGBox hides the top of GroupBox1 seamlessly.
  setAutoFillBackground(true);
  resize(kTabPageSize);
}

void TTabSheet::resizeEvent(QResizeEvent*) {
  if (onResize) onResize(size());
}

}  // namespace ormel
