/*
 * Builds the line's notice from a selectable label, a button that opens the saved folder and a
 * close button, with a stretch keeping it at the left. ShowSaved and ShowText fill `m_name` and
 * `m_place`, show the notice and call Elide, which fits the label to the width the line has.
 * resizeEvent fits it again while the notice shows. ShowText hides the folder button and clears
 * the folder, so its text stands alone without "Saved".
 */
#include "StatusLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "Dialogs.h"

namespace ormel {

// The window grows by the line's height, so that it covers no control and
// no picture. "Saved NAME" reads whole with the button that opens the
// folder beside it.
TStatusLine::TStatusLine(TDialogs& dialogs, const QFont& font, QWidget* parent)
    : QFrame(parent), m_dialogs(dialogs) {
  setObjectName("StatusLine");
  setFont(font);
  auto* statusLayout = new QHBoxLayout(this);
  statusLayout->setContentsMargins(4, 0, 4, 0);
  statusLayout->setSpacing(0);
  m_notice = new QFrame(this);
  m_notice->setObjectName("SavedNotice");
  statusLayout->addWidget(m_notice);
  statusLayout->addStretch(1);
  auto* noticeLayout = new QHBoxLayout(m_notice);
  noticeLayout->setContentsMargins(0, 0, 0, 0);
  noticeLayout->setSpacing(2);
  m_text = new QLabel(m_notice);
  m_text->setObjectName("SavedText");
  m_text->setTextFormat(Qt::PlainText);  // a level's name as typed
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  noticeLayout->addWidget(m_text);
  auto* openFolder = new QToolButton(m_notice);
  m_openFolder = openFolder;
  openFolder->setObjectName("OpenFolderButton");
  openFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  openFolder->setText("Open folder");
  openFolder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  openFolder->setAutoRaise(true);
  openFolder->setToolTip("Show the folder in the file manager.");
  connect(openFolder, &QToolButton::clicked, this, [this] {
    // When the folder cannot be opened, an error box names it instead.
    if (!m_dialogs.OpenExternally(m_folder)) {
      m_dialogs.ErrorBox(ErrorBoxText(NothingOpensText(m_folder)));
    }
  });
  noticeLayout->addWidget(openFolder);
  auto* closeNotice = new QToolButton(m_notice);
  closeNotice->setObjectName("CloseNoticeButton");
  closeNotice->setText(QString::fromUtf8("\u00d7"));
  closeNotice->setAutoRaise(true);
  closeNotice->setToolTip("Close this line.");
  // Closing only hides the notice; the next ShowSaved or ShowText shows it again.
  connect(closeNotice, &QToolButton::clicked, m_notice, &QWidget::hide);
  noticeLayout->addWidget(closeNotice);
  // The taller of the button and the label, plus 2: a button of 22 and a label of 16 give 24.
  m_height = std::max(openFolder->sizeHint().height(), m_text->sizeHint().height()) + 2;
  m_notice->hide();
}

void TStatusLine::ShowSaved(const std::string& path, const std::string& folder) {
  // Shown again in case ShowText hid it.
  m_openFolder->show();
  m_folder = folder;
  const QFileInfo file(QFile::decodeName(path.c_str()));
  // The tooltip keeps the whole path while the label may be shortened.
  m_text->setToolTip("Saved " + QFile::decodeName(path.c_str()));
  m_name = file.fileName();
  m_place = QDir::toNativeSeparators(file.absolutePath());
  m_notice->show();
  Elide();
}

void TStatusLine::ShowSaved(const std::vector<std::string>& paths, const std::string& folder) {
  // With no paths the notice is left as it was.
  if (paths.empty()) return;
  // The first path sets the folder and the place shown for all of them.
  ShowSaved(paths.front(), folder);
  QString names;
  QString tip;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const QString path = QFile::decodeName(paths[i].c_str());
    // Three names read "a.png, b.png and c.png"; two read "a.png and b.png".
    names += (i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + QFileInfo(path).fileName();
    tip += (i == 0 ? "Saved " : "\nSaved ") + path;
  }
  m_text->setToolTip(tip);
  m_name = names;
  Elide();
}

void TStatusLine::ShowText(const QString& text) {
  m_openFolder->hide();
  m_folder.clear();
  m_text->setToolTip(text);
  m_name = text;
  m_place.clear();
  m_notice->show();
  Elide();
}

void TStatusLine::HideNotice() { m_notice->hide(); }

void TStatusLine::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // A hidden notice is fitted when it is next shown.
  if (m_notice->isVisible()) Elide();
}

// "Saved NAME in FOLDER": a folder too long for the line loses its middle
// first, then the name does, at the width the line has now.
void TStatusLine::Elide() {
  // Brings sizes up to date before they are measured.
  layout()->activate();
  const QLayout* noticeLayout = m_notice->layout();
  int buttons = 0;
  // Item 0 is the label; each later item, a button, takes its width and the spacing from the room.
  for (int i = 1; i < noticeLayout->count(); ++i) {
    buttons += noticeLayout->itemAt(i)->sizeHint().width() + noticeLayout->spacing();
  }
  const QMargins margins = layout()->contentsMargins();
  // The room never goes below 0.
  const int room = std::max(0, width() - margins.left() - margins.right() - buttons);
  const QFontMetrics metrics = m_text->fontMetrics();
  const QString saved = m_place.isEmpty() ? m_name : "Saved " + m_name;
  const QString in = " in ";
  QString text = m_place.isEmpty() ? saved : saved + in + m_place;
  if (metrics.horizontalAdvance(text) > room) {
    // The folder gets what "Saved NAME in " leaves. If that is narrower than "/.../...", the
    // folder is dropped and "Saved NAME" itself loses its middle to fit the room.
    const int placeRoom = room - metrics.horizontalAdvance(saved + in);
    // A folder that would show as little more than its dots is left out.
    text = placeRoom >= metrics.horizontalAdvance("/.../...") && !m_place.isEmpty()
               ? saved + in + metrics.elidedText(m_place, Qt::ElideMiddle, placeRoom)
               : metrics.elidedText(saved, Qt::ElideMiddle, room);
  }
  m_text->setText(text);
  // Lays the line out again for the label's new text.
  layout()->activate();
}

}  // namespace ormel
