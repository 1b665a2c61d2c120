/*
 * Builds a fixed-size, non-modal about dialog from child widgets placed at absolute pixel
 * positions, and shows it on request. The constructor creates every child once, and the dialog
 * object is kept for later use. ShowBox centres the box on the primary screen only on its first
 * call, which m_placed records, and then shows, raises and activates it. OK hides the box without
 * destroying it, so the same box can be shown again, and keyPressEvent keeps Esc from closing it.
 */
#include "AboutUnit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "Resources.h"

namespace ormel {

namespace {

// Every geometry below fits this client area: for example, the OK button at x 111 and 75 wide is
// centred on 149, half of 298, and it ends at y 205, 8 pixels above the bottom edge.
constexpr int kClientWidth = 298;
constexpr int kClientHeight = 213;

// The label is parented, so it is deleted with its parent, and adjustSize fits it to its text, so
// callers give only a position.
QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  InitUiResources();
  setObjectName("AboutBox");
  setWindowTitle("About");
  setModal(false);
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(kClientWidth, kClientHeight);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  // A lowered outer and raised inner bevel: Qt's etched box.
  auto* panel1 = new QFrame(this);
  panel1->setObjectName("Panel1");
  panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  panel1->setLineWidth(1);
  panel1->setGeometry(8, 8, 281, 161);

  auto* programIcon = new QLabel(panel1);
  programIcon->setObjectName("ProgramIcon");
  programIcon->setGeometry(8, 8, 90, 75);
  programIcon->setPixmap(QPixmap(":/ormel/about.bmp"));

  MakeLabel(panel1, "ProductName", 104, 24, "Ormel");
  MakeLabel(panel1, "Version", 104, 48, "v" ORMEL_VERSION);
  MakeLabel(panel1, "Copyright", 8, 96, "Copyright (C) 2026 the Ormel developers");
  // The project has no web home yet; its manual is what a user can turn to.
  QLabel* comments = MakeLabel(panel1, "Comments", 8, 112, "Manual: man ormel");
  comments->setWordWrap(true);
  // Combined with word wrap, this fixes the width at 100 pixels and lets the height grow to what
  // the wrapped text needs at that width.
  comments->resize(100, comments->heightForWidth(100));

  auto* okButton = new QPushButton("OK", this);
  okButton->setObjectName("OKButton");
  okButton->setGeometry(111, 180, 75, 25);
  okButton->setDefault(true);
  connect(okButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
}

void TAboutBox::ShowBox() {
  // If there is no primary screen, the box stays where Qt puts it, but it is still marked placed,
  // so it is never re-centred later.
  if (!m_placed) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
      QRect frame(QPoint(0, 0), size());
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
    m_placed = true;
  }
  show();
  raise();
  activateWindow();
}

void TAboutBox::OKButtonClick() { hide(); }

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // Esc does not close the box; everything else as a dialog does (Enter presses OK).
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Accepting and returning stops QDialog's own handling, which would close the box on Esc; Esc
    // with any modifier still goes on to it.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace ormel
