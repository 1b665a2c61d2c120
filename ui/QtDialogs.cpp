#include "QtDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

namespace ormel {

namespace {

// The designed set-up of the two dialogs; each command assigns its own.
constexpr const char* kDesignedOpenFilter = "Liero Levels|*.lev|All files|*.*";
constexpr const char* kDesignedOpenTitle = "Load Liero Level";
constexpr const char* kDesignedSaveFilter = "PNG Files|*.png|BMP files|*.bmp|All files|*.*";
constexpr const char* kDesignedSaveTitle = "Save LOSP level";

// "*.lev" as "*.[lL][eE][vV]", so that LEVEL.LEV shows too; "*.*" as "*".
QString CaseFreePattern(const QString& mask) {
  if (mask == "*.*") return "*";
  QString out;
  for (QChar c : mask) {
    if (c.isLetter() && c.toLower() != c.toUpper()) {
      out += '[' + QString(c.toLower()) + QString(c.toUpper()) + ']';
    } else {
      out += c;
    }
  }
  return out;
}

// Our texts break lines with CR.
QString BoxText(const std::string& text) {
  return QString::fromStdString(text).replace('\r', '\n');
}

// The 1-based entry of `filters` the dialog shows as chosen; with the
// details hidden it reports the entry's name alone. 0 when none matches.
int ChosenEntry(const QStringList& filters, const QString& chosen) {
  for (qsizetype i = 0; i < filters.size(); ++i) {
    if (filters[i] == chosen || filters[i].section(" (", 0, 0) == chosen) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

}  // namespace

QStringList QtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList masks;
    for (const QString& mask : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      masks << CaseFreePattern(mask.trimmed());
    }
    filters << parts[i] + " (" + masks.join(' ') + ")";
  }
  return filters;
}

TQtDialogs::TQtDialogs()
    : m_openDialog{kDesignedOpenFilter, kDesignedOpenTitle, 1, {}},
      m_saveDialog{kDesignedSaveFilter, kDesignedSaveTitle, 1, {}} {}

std::optional<std::string> TQtDialogs::ChooseFile(TFileDialogKind kind,
                                                  const std::optional<std::string>& filter,
                                                  const std::string& title) {
  const bool save = kind == TFileDialogKind::Save;
  TFileDialogState& state = save ? m_saveDialog : m_openDialog;
  if (filter) state.Filter = *filter;
  state.Title = title;

  QFileDialog dialog(m_owner, QString::fromStdString(title));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Neither dialog insists that the file exists, nor asks before overwriting.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (save) dialog.setDefaultSuffix("png");
  const QStringList filters = QtNameFilters(state.Filter);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) {
    const int index =
        state.FilterIndex >= 1 && state.FilterIndex <= filters.size() ? state.FilterIndex : 1;
    dialog.selectNameFilter(filters[index - 1]);
  }
  if (!state.FileName.empty()) dialog.selectFile(QFile::decodeName(state.FileName.c_str()));

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  if (const int chosen = ChosenEntry(filters, dialog.selectedNameFilter())) {
    state.FilterIndex = chosen;
  }
  state.FileName = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  return state.FileName;
}

TMsgAnswer TQtDialogs::MessageBox(const std::string& caption, TMsgIcon icon,
                                  const std::string& text, TMsgButtons buttons) {
  QMessageBox box(icon == TMsgIcon::Warning       ? QMessageBox::Warning
                  : icon == TMsgIcon::Information ? QMessageBox::Information
                                                  : QMessageBox::Critical,
                  QString::fromStdString(caption), BoxText(text));
  if (buttons == TMsgButtons::OK) {
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return TMsgAnswer::OK;
  }
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  // Esc and the title bar's close button both land on No.
  box.setEscapeButton(QMessageBox::No);
  box.exec();
  return box.clickedButton() == box.button(QMessageBox::Yes) ? TMsgAnswer::Yes : TMsgAnswer::No;
}

void TQtDialogs::ErrorBox(const std::string& text) {
  MessageBox(kApplicationTitle, TMsgIcon::Stop, text, TMsgButtons::OK);
}

}  // namespace ormel
