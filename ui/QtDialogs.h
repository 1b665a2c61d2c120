// The dialogs a person answers: Qt's file dialog and message boxes.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <utility>

#include "Dialogs.h"

class QWidget;

namespace ormel {

// What one file dialog keeps between uses: the filter last assigned, the
// entry of it the user chose last (1-based) and the file name chosen last.
struct TFileDialogState {
  std::string Filter;
  std::string Title;
  int FilterIndex = 1;
  std::string FileName;
};

// "Name|*.a;*.b|All files|*.*" as Qt name filters, "Name (*.a *.b)",
// "All files (*)". The dialog itself matches extensions in any case.
QStringList QtNameFilters(const std::string& filter);

// The folder last used for each type of file, kept across runs in the
// user's configuration folder (ormel/window.conf), or in `settingsFile`.
class TFolderMemory {
 public:
  explicit TFolderMemory(QString settingsFile = {}) : m_settingsFile(std::move(settingsFile)) {}
  std::string Folder(TFileType type) const;
  void Remember(TFileType type, const std::string& fileName);

 private:
  QString m_settingsFile;
};

class TQtDialogs : public TDialogs {
 public:
  // `settingsFile`: where the folders are kept instead of the user's
  // configuration folder.
  explicit TQtDialogs(QString settingsFile = {});

  // The window the file dialogs belong to; message boxes stay centred on the screen.
  void SetOwner(QWidget* owner) { m_owner = owner; }

  std::optional<std::string> ChooseFile(TFileDialogKind kind, TFileType type,
                                        const std::optional<std::string>& filter,
                                        const std::string& title,
                                        const TFileStart& start = {}) override;
  std::optional<std::string> ChooseFolder(const std::string& title,
                                          const std::string& start) override;
  bool OpenExternally(const std::string& path) override;
  TMsgAnswer MessageBox(const std::string& caption, TMsgIcon icon, const std::string& text,
                        TMsgButtons buttons, const std::string& details = {}) override;
  void ErrorBox(const std::string& text, const std::string& details = {}) override;
  std::optional<TLieroSaveChoice> ChooseLieroSave(const TLieroSaveChoice& last,
                                                  const TLieroSaveOffer& offer) override;

  const TFileDialogState& OpenDialog1() const { return m_openDialog; }

 private:
  QWidget* m_owner = nullptr;
  TFileDialogState m_openDialog;
  TFileDialogState m_saveDialog;
  TFolderMemory m_folders;
};

}  // namespace ormel
