// The small pieces the window's rooms share: controls placed as designed,
// file names as the window shows them, and the Yes/No questions.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <optional>
#include <string>

#include "Dialogs.h"

namespace ormel {

inline QFont PixelFont(const char* family, int pixels, bool bold = false) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

inline QLabel* AddLabel(QWidget* parent, const char* name, QPoint place, const char* caption) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->move(place);
  label->adjustSize();
  return label;
}

inline QLineEdit* AddEdit(QWidget* parent, const char* name, QRect geometry, const char* text) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setGeometry(geometry);
  // A file dropped on a field would land there as "file:///..." text; the
  // window takes it instead.
  edit->setAcceptDrops(false);
  return edit;
}

inline QGroupBox* AddGroupBox(QWidget* parent, const char* name, QRect geometry,
                              const char* caption) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  box->setGeometry(geometry);
  return box;
}

// The folder a file is in.
inline std::string FolderOf(const std::string& file) {
  return QFile::encodeName(QFileInfo(QFile::decodeName(file.c_str())).absolutePath()).toStdString();
}

inline QString FileNameOf(const std::string& file) {
  return QFileInfo(QFile::decodeName(file.c_str())).fileName();
}

// Asks a Yes/No warning the level document has, when it has one; true when
// there is none or the user answers Yes.
inline bool Confirmed(TDialogs& dialogs, const std::optional<std::string>& question) {
  return !question || dialogs.MessageBox("Warning", TMsgIcon::Warning, *question,
                                         TMsgButtons::YesNo) == TMsgAnswer::Yes;
}

// "The LOSP levels folder … does not exist. Create it?", asked before Save
// or the Pack page makes the levels folder.
inline bool ConfirmCreateLevelsFolder(TDialogs& dialogs, const std::string& levels) {
  return dialogs.MessageBox(kApplicationTitle, TMsgIcon::Question,
                            "The LOSP levels folder " + levels + " does not exist. Create it?",
                            TMsgButtons::YesNo) == TMsgAnswer::Yes;
}

}  // namespace ormel
