// The about box: the program's picture, name and version. Not modal.
#pragma once

#include <QDialog>

namespace ormel {

class TAboutBox : public QDialog {
 public:
  explicit TAboutBox(QWidget* parent);

  // Shows the box and brings it to the front; centred on the screen the
  // first time, where the user left it afterwards.
  void ShowBox();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OKButtonClick();

  bool m_placed = false;
};

}  // namespace ormel
