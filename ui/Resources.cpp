#include "Resources.h"

#include <QtCore/qglobal.h>

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include "ToolTips.h"

// Where Debian's fonts-wine puts the faces the window was laid out for.
constexpr const char* kDesignFontFiles[] = {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"};

static int RegisterResources() {
  Q_INIT_RESOURCE(ormel_resources);
  // The window was laid out for Tahoma and MS Sans Serif: taken from
  // fonts-wine when it is installed (the system's font list does not name
  // them). Where they are missing, narrow sans-serif faces keep the captions
  // inside their buttons.
  for (const char* file : kDesignFontFiles) {
    const QString path = QString(ORMEL_DESIGN_FONT_DIR "/") + file;
    if (QFileInfo::exists(path)) QFontDatabase::addApplicationFont(path);
  }
  for (const char* family : {"Tahoma", "MS Sans Serif"}) {
    QFont::insertSubstitutions(family,
                               QStringList{"Liberation Sans", "Arimo", "DejaVu Sans Condensed"});
  }
  ormel::WrapAllToolTips();
  return 0;
}

namespace ormel {

void InitUiResources() {
  static const int registered = RegisterResources();
  (void)registered;
}

}  // namespace ormel
