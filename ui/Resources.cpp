#include "Resources.h"

#include <QtCore/qglobal.h>

#include <QFont>
#include <QStringList>

static int RegisterResources() {
  Q_INIT_RESOURCE(ormel_resources);
  // The window was laid out for Tahoma and MS Sans Serif; where they are
  // missing, narrow sans-serif faces keep the captions inside their buttons.
  for (const char* family : {"Tahoma", "MS Sans Serif"}) {
    QFont::insertSubstitutions(family,
                               QStringList{"Liberation Sans", "Arimo", "DejaVu Sans Condensed"});
  }
  return 0;
}

namespace ormel {

void InitUiResources() {
  static const int registered = RegisterResources();
  (void)registered;
}

}  // namespace ormel
