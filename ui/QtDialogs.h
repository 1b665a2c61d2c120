// The dialogs a person answers: Qt's file dialog and message boxes.
#pragma once

#include <QStringList>
#include <string>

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

class TQtDialogs : public TDialogs {
 public:
  TQtDialogs();

  // The window the file dialogs belong to; message boxes stay centred on the screen.
  void SetOwner(QWidget* owner) { m_owner = owner; }

  std::optional<std::string> ChooseFile(TFileDialogKind kind,
                                        const std::optional<std::string>& filter,
                                        const std::string& title) override;
  TMsgAnswer MessageBox(const std::string& caption, TMsgIcon icon, const std::string& text,
                        TMsgButtons buttons) override;
  void ErrorBox(const std::string& text) override;

  const TFileDialogState& OpenDialog1() const { return m_openDialog; }

 private:
  QWidget* m_owner = nullptr;
  TFileDialogState m_openDialog;
  TFileDialogState m_saveDialog;
};

}  // namespace ormel
