// Ormel, the window program.
#include <QApplication>

#include "MainUnit.h"
#include "QtDialogs.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(ormel::kApplicationTitle);
  ormel::TQtDialogs dialogs;
  ormel::TOrmelForm OrmelForm(ormel::RunningProgramPlaces(), dialogs);
  dialogs.SetOwner(&OrmelForm);
  OrmelForm.show();
  return application.exec();
}
