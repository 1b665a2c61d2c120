#include "QtDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "io/picture_kinds.h"

namespace ormel {

namespace {

// The designed set-up of the two dialogs; each command assigns its own.
constexpr const char* kDesignedOpenFilter = kLevelFilter;
constexpr const char* kDesignedOpenTitle = "Load Liero Level";
constexpr const char* kDesignedSaveTitle = "Save LOSP level";

// "*.*" means every file, as "*" does in Qt. Qt's dialog matches the other
// masks in any case itself; spelling them out as "*.[pP][nN][gG]" would put
// that pattern into the name when the user picks another file type.
QString QtMask(const QString& mask) { return mask == "*.*" ? "*" : mask; }

// The masks of a Qt name filter "Name (*.a *.b)".
QStringList MasksOf(const QString& nameFilter) {
  const qsizetype open = nameFilter.lastIndexOf('(');
  if (open < 0 || !nameFilter.endsWith(')')) return {};
  return nameFilter.mid(open + 1, nameFilter.size() - open - 2).split(' ', Qt::SkipEmptyParts);
}

bool MatchesAny(const QString& fileName, const QStringList& masks) {
  for (const QString& mask : masks) {
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask),
                                QRegularExpression::CaseInsensitiveOption);
    if (re.match(fileName).hasMatch()) return true;
  }
  return false;
}

// Qt's save dialog gives the name the first extension of a newly chosen file
// type. When the name as it stood already matched that type ("layer.bmp" and
// "Pictures (*.png *.bmp)"), it is put back: the choice leaves it alone. The
// combo box changes its entry before it reports the choice, and the dialog
// renames on that report, so the name is taken at the change.
void KeepMatchingNames(QFileDialog& dialog) {
  auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
  auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
  if (!edit || !types) return;  // a platform dialog has its own rules
  auto typed = std::make_shared<std::optional<QString>>();
  QObject::connect(types, &QComboBox::currentIndexChanged, &dialog,
                   [edit, typed] { *typed = edit->text(); });
  QObject::connect(types, &QComboBox::activated, &dialog, [&dialog, edit, typed](int index) {
    const std::optional<QString> before = std::exchange(*typed, std::nullopt);
    if (before && !before->isEmpty() && edit->text() != *before &&
        MatchesAny(*before, MasksOf(dialog.nameFilters().value(index)))) {
      edit->setText(*before);
    }
  });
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

QString FolderKey(TFileType type) {
  switch (type) {
    case TFileType::Level:
      return "folders/levels";
    case TFileType::Picture:
      break;
    case TFileType::LieroLevel:
      return "folders/liero-levels";
  }
  return "folders/pictures";
}

// Not ormel.ini: the options file holds the options alone.
QSettings WindowSettings(const QString& file) {
  if (file.isEmpty()) return QSettings("ormel", "window");
  return QSettings(file, QSettings::IniFormat);
}

}  // namespace

std::string TFolderMemory::Folder(TFileType type) const {
  const QString folder = WindowSettings(m_settingsFile).value(FolderKey(type)).toString();
  return QFile::encodeName(folder).toStdString();
}

void TFolderMemory::Remember(TFileType type, const std::string& fileName) {
  const QString folder = QFileInfo(QFile::decodeName(fileName.c_str())).absolutePath();
  WindowSettings(m_settingsFile).setValue(FolderKey(type), folder);
}

QStringList QtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList masks;
    for (const QString& mask : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      masks << QtMask(mask.trimmed());
    }
    filters << parts[i] + " (" + masks.join(' ') + ")";
  }
  return filters;
}

TQtDialogs::TQtDialogs(QString settingsFile)
    : m_openDialog{kDesignedOpenFilter, kDesignedOpenTitle, 1, {}},
      m_saveDialog{SaveKindsFilter(), kDesignedSaveTitle, 1, {}},
      m_folders(std::move(settingsFile)) {}

std::optional<std::string> TQtDialogs::ChooseFile(TFileDialogKind kind, TFileType type,
                                                  const std::optional<std::string>& filter,
                                                  const std::string& title,
                                                  const TFileStart& start) {
  const bool save = kind == TFileDialogKind::Save;
  TFileDialogState& state = save ? m_saveDialog : m_openDialog;
  if (filter) state.Filter = *filter;
  state.Title = title;

  QFileDialog dialog(m_owner, QString::fromStdString(title));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // The open dialog does not insist that the file exists; the save dialog
  // asks before it replaces one, since it offers the name last used, which
  // may belong to another layer.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  // A name typed without an extension gets that of its type's files: a
  // Liero level's, or the first picture kind's.
  if (save) {
    dialog.setDefaultSuffix(type == TFileType::LieroLevel ? "lev" : kPictureKinds[0].extension);
  }
  const QStringList filters = QtNameFilters(state.Filter);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) {
    const int index =
        state.FilterIndex >= 1 && state.FilterIndex <= filters.size() ? state.FilterIndex : 1;
    dialog.selectNameFilter(filters[index - 1]);
  }
  // The folder last used for this type of file (a Liero level saved for the
  // first time: where levels were loaded from), with the name last chosen.
  QString folder = QFile::decodeName(start.folder.c_str());
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    folder = QFile::decodeName(m_folders.Folder(type).c_str());
  }
  if (folder.isEmpty() && type == TFileType::LieroLevel) {
    folder = QFile::decodeName(m_folders.Folder(TFileType::Level).c_str());
  }
  const QString lastName =
      QFile::decodeName((start.name.empty() ? state.FileName : start.name).c_str());
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
    dialog.setDirectory(folder);
    if (!lastName.isEmpty())
      dialog.selectFile(QDir(folder).filePath(QFileInfo(lastName).fileName()));
  } else if (!lastName.isEmpty()) {
    dialog.selectFile(lastName);
  } else {
    // Nothing remembered: the user's home folder, not the folder the
    // program happened to be started in.
    dialog.setDirectory(QDir::homePath());
  }
  if (save) KeepMatchingNames(dialog);

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  if (const int chosen = ChosenEntry(filters, dialog.selectedNameFilter())) {
    state.FilterIndex = chosen;
  }
  state.FileName = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  m_folders.Remember(type, state.FileName);
  return state.FileName;
}

std::optional<std::string> TQtDialogs::ChooseFolder(const std::string& title,
                                                    const std::string& start) {
  // A folder that is not there yet starts from the nearest one that is, and
  // nothing at all from the home folder.
  QString startFolder = QFile::decodeName(start.c_str());
  while (!startFolder.isEmpty() && !QFileInfo(startFolder).isDir()) {
    const QString parent = QFileInfo(startFolder).path();
    startFolder = parent == startFolder || parent == "." ? QString() : parent;
  }
  if (startFolder.isEmpty()) startFolder = QDir::homePath();
  // The files show too (a folder is still what is chosen), so that the user
  // sees a level's Level.png or a pack's .lev files before choosing.
  const QString folder = QFileDialog::getExistingDirectory(m_owner, QString::fromStdString(title),
                                                           startFolder, QFileDialog::Options());
  if (folder.isEmpty()) return std::nullopt;
  return QFile::encodeName(QDir::toNativeSeparators(folder)).toStdString();
}

bool TQtDialogs::OpenExternally(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
}

TMsgAnswer TQtDialogs::MessageBox(const std::string& caption, TMsgIcon icon,
                                  const std::string& text, TMsgButtons buttons,
                                  const std::string& details) {
  QMessageBox box(icon == TMsgIcon::Warning       ? QMessageBox::Warning
                  : icon == TMsgIcon::Information ? QMessageBox::Information
                  : icon == TMsgIcon::Question    ? QMessageBox::Question
                                                  : QMessageBox::Critical,
                  QString::fromStdString(caption), BoxText(text));
  // Plain text: a file name is shown as it is, never as markup.
  box.setTextFormat(Qt::PlainText);
  if (!details.empty()) {
    box.setInformativeText(QString::fromStdString(details));
    // The box is as wide as its text; details under a short message would
    // otherwise wrap after a word or two.
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel")) {
      label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 48);
    }
  }
  if (buttons == TMsgButtons::OK) {
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return TMsgAnswer::OK;
  }
  if (buttons == TMsgButtons::ReplaceSkipCancel) {
    QPushButton* replace = box.addButton("Replace all", QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton("Skip existing", QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(skip);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace) return TMsgAnswer::ReplaceAll;
    if (box.clickedButton() == skip) return TMsgAnswer::SkipExisting;
    return TMsgAnswer::Cancel;
  }
  if (buttons == TMsgButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    // Esc and the title bar's close button both land on No.
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes) ? TMsgAnswer::Yes : TMsgAnswer::No;
  }
  const bool save = buttons == TMsgButtons::SaveDiscardCancel;
  const std::pair<QMessageBox::StandardButton, TMsgAnswer> answers[] = {
      {save ? QMessageBox::Save : QMessageBox::Yes, save ? TMsgAnswer::Save : TMsgAnswer::Yes},
      {save ? QMessageBox::Discard : QMessageBox::No, save ? TMsgAnswer::Discard : TMsgAnswer::No},
      {QMessageBox::Cancel, TMsgAnswer::Cancel}};
  for (const auto& [button, answer] : answers) box.addButton(button);
  // Every button of the box answers to Alt and a letter.
  if (save) {
    box.button(QMessageBox::Save)->setText("&Save");
    box.button(QMessageBox::Discard)->setText("&Discard");
    box.button(QMessageBox::Cancel)->setText("&Cancel");
  }
  box.setDefaultButton(answers[0].first);
  // Esc and the title bar's close button both land on Cancel.
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  for (const auto& [button, answer] : answers) {
    if (box.clickedButton() == box.button(button)) return answer;
  }
  return TMsgAnswer::Cancel;
}

void TQtDialogs::ErrorBox(const std::string& text, const std::string& details) {
  MessageBox(kApplicationTitle, TMsgIcon::Stop, text, TMsgButtons::OK, details);
}

std::optional<TLieroSaveChoice> TQtDialogs::ChooseLieroSave(const TLieroSaveChoice& last,
                                                            const TLieroSaveOffer& offer) {
  QDialog dialog(m_owner);
  dialog.setObjectName("LieroSaveDialog");
  dialog.setWindowTitle("Save Liero level");
  auto* layout = new QVBoxLayout(&dialog);
  auto* palette = new QComboBox(&dialog);
  palette->setObjectName("PaletteChoice");
  palette->addItem("the Options palette");
  if (offer.ownPalette) {
    palette->addItem(offer.level.empty() ? QString("the loaded level's own palette")
                                         : "the palette of " + QString::fromStdString(offer.level));
  }
  palette->setCurrentIndex(offer.ownPalette && last.ownPalette ? 1 : 0);
  palette->setToolTip(
      "The palette the level is made in. The palette of the level open, where it has one of its "
      "own, is written into the file (a power level), as the level had it.");
  auto* fitted = new QCheckBox("Fit the palette to the level (a power level)", &dialog);
  fitted->setObjectName("FittedBox");
  fitted->setToolTip(
      "Off: the level takes the nearest colours of the palette. On: the entries the level's "
      "materials may take get colours fitted to the level, written into the file; entry 0 and "
      "the entries the game gives the worms or animates keep theirs.");
  fitted->setChecked(last.fitted);
  auto* dither = new QCheckBox("Dither within each material", &dialog);
  dither->setObjectName("DitherBox");
  dither->setToolTip("Spread the colour error over neighbouring pixels of the same material.");
  dither->setChecked(last.dither);
  auto* trueColours =
      new QCheckBox("True colours for the free remake (about 1 MB; others ignore them)", &dialog);
  trueColours->setObjectName("TrueColourBox");
  trueColours->setToolTip(
      "Also write each pixel's own colour into the file. The free remake (OpenLiero) shows the "
      "level as the layers look; the classic game and its clones ignore these colours and show "
      "the palette's.");
  trueColours->setChecked(last.trueColours);
  auto* preview = new QLabel(&dialog);
  preview->setObjectName("LieroPreview");
  preview->setToolTip(
      "The level as the game will show it: its indices in the chosen palette, shaded as the game "
      "shades a level when it loads it, the worms' colours on their entries.");
  auto* report = new QLabel(&dialog);
  report->setObjectName("LieroPreviewReport");
  report->setTextFormat(Qt::PlainText);
  report->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(palette);
  layout->addWidget(fitted);
  layout->addWidget(dither);
  layout->addWidget(trueColours);
  layout->addWidget(preview);
  layout->addWidget(report);
  layout->addWidget(buttons);
  const auto choice = [&] {
    return TLieroSaveChoice{fitted->isChecked(), dither->isChecked(), palette->currentIndex() == 1,
                            trueColours->isChecked()};
  };
  const auto showPreview = [&] {
    if (!offer.preview) {
      preview->hide();
      report->hide();
      return;
    }
    const TLieroPreview shown = offer.preview(choice());
    QImage image(504, 350, QImage::Format_RGB32);
    if (shown.pixels.size() >= 504u * 350u) {
      for (int y = 0; y < 350; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < 504; ++x) row[x] = 0xFF000000u | shown.pixels[y * 504 + x];
      }
    } else {
      image.fill(Qt::black);
    }
    preview->setPixmap(QPixmap::fromImage(image));
    report->setText(QString::fromStdString(shown.report));
  };
  showPreview();
  QObject::connect(palette, &QComboBox::currentIndexChanged, &dialog, showPreview);
  QObject::connect(fitted, &QCheckBox::toggled, &dialog, showPreview);
  QObject::connect(dither, &QCheckBox::toggled, &dialog, showPreview);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return choice();
}

}  // namespace ormel
