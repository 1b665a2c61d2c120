// Qt's real dialogs as the window uses them, answered by the test.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "QtDialogs.h"

using namespace ormel;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QTemporaryDir g_settings;
QString SettingsFile() { return g_settings.filePath("window.conf"); }

const std::string kPicturesFilter = "Pictures|*.png;*.bmp|All files|*.*";

// Answers the next modal dialog of type T once it shows.
template <typename T>
void AnswerNext(std::function<void(T*)> answer) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    answer(dialog);
    if (dialog->isVisible()) dialog->reject();  // a failed check must not leave it open
  });
  timer->start(5);
}

// Puts a name into the dialog's name box as a user typing it would. The
// dialog leaves that box alone while it has the focus, which it takes at some
// moment after showing, so the focus goes elsewhere first.
void TypeName(QFileDialog* dialog, const QString& path) {
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  dialog->selectFile(path);
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void nameFilters_data();
  void nameFilters();
  void fileDialogsKeepTheirState();
  void fileTypeChoice_data();
  void fileTypeChoice();
  void saveAsksBeforeReplacing_data();
  void saveAsksBeforeReplacing();
  void foldersRememberedPerType();
  void folderChooserShowsFiles();
  void messageBoxAnswers_data();
  void messageBoxAnswers();
  void quitBoxMnemonics();
  void errorBox();
  void lieroSaveOffersPaletteAndPreview();
  void lieroLevelSaveStartsWhereAsked();
};

// Settings go to a file of this run, never the user's (nor another run's).
void DialogsTest::initTestCase() {
  QVERIFY(g_settings.isValid());
  QStandardPaths::setTestModeEnabled(true);
}

void DialogsTest::init() { QFile::remove(SettingsFile()); }

void DialogsTest::nameFilters_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("qt");
  QTest::addColumn<QStringList>("matching");
  QTest::addColumn<QStringList>("other");
  QTest::newRow("levels") << Q(kLevelFilter)
                          << QStringList{"Liero Levels (*.lev)", "PNG maps (*.png)",
                                         "All files (*)"}
                          << QStringList{"CAVE.LEV", "Cave.Lev", "cave.lev"}
                          << QStringList{"cave.levx", "cave.png"};
  QTest::newRow("pictures") << Q(kPicturesFilter)
                            << QStringList{"Pictures (*.png *.bmp)", "All files (*)"}
                            << QStringList{"B.BMP", "a.png"} << QStringList{"c.ico", "png"};
}

// Windows filters become Qt name filters; the dialog lists the files of the
// first entry whatever the case of their extension.
void DialogsTest::nameFilters() {
  QFETCH(QString, filter);
  QFETCH(QStringList, qt);
  QFETCH(QStringList, matching);
  QFETCH(QStringList, other);
  QCOMPARE(QtNameFilters(filter.toStdString()), qt);

  QTemporaryDir dir;
  for (const QString& name : matching + other)
    QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
  TQtDialogs dialogs(SettingsFile());
  QStringList listed;
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    d->setDirectory(dir.path());
    auto* list = d->findChild<QListView*>("listView");
    QVERIFY(list);
    auto names = [list] {
      QStringList shown;
      for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
        shown << list->model()->index(row, 0, list->rootIndex()).data().toString();
      }
      shown.sort();
      return shown;
    };
    QTRY_COMPARE(names(), matching);
    listed = names();
    d->reject();
  });
  QVERIFY(
      !dialogs.ChooseFile(TFileDialogKind::Open, TFileType::Picture, filter.toStdString(), "Open"));
  QCOMPARE(listed, matching);
}

// One open and one save dialog: the filter stays until a command assigns
// another, the last name and chosen entry come back, ".png" is added to a
// name without extension; the open dialog takes names that do not exist.
void DialogsTest::fileDialogsKeepTheirState() {
  QTemporaryDir dir;
  const QString folder = dir.path();
  TQtDialogs dialogs(SettingsFile());
  const QStringList designedSave{"PNG Files (*.png)", "BMP files (*.bmp)", "All files (*)"};

  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->windowTitle(), QString("Save level image"));
    QCOMPARE(d->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(d->nameFilters(), designedSave);
    QVERIFY(!d->testOption(QFileDialog::DontConfirmOverwrite));
    d->reject();
  });
  QCOMPARE(dialogs.ChooseFile(TFileDialogKind::Save, TFileType::Picture, std::nullopt,
                              "Save level image"),
           std::nullopt);

  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->nameFilters(), QtNameFilters(kPicturesFilter));
    TypeName(d, folder + "/layer");
    static_cast<QDialog*>(d)->accept();
  });
  const auto saved = dialogs.ChooseFile(TFileDialogKind::Save, TFileType::Picture, kPicturesFilter,
                                        "Save Background");
  QCOMPARE(Q(saved.value_or("")), folder + "/layer.png");

  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->windowTitle(), QString("Save Materials"));
    QCOMPARE(d->nameFilters(), QtNameFilters(kPicturesFilter));
    QCOMPARE(d->selectedFiles().value(0), folder + "/layer.png");
    TypeName(d, folder + "/layer.bmp");
    static_cast<QDialog*>(d)->accept();
  });
  const auto kept =
      dialogs.ChooseFile(TFileDialogKind::Save, TFileType::Picture, std::nullopt, "Save Materials");
  QCOMPARE(Q(kept.value_or("")), folder + "/layer.bmp");

  // The open dialog takes a name that does not exist and remembers the entry chosen.
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(d->windowTitle(), QString("Load Liero Level"));
    d->selectNameFilter(d->nameFilters()[2]);
    TypeName(d, folder + "/missing.lev");
    static_cast<QDialog*>(d)->accept();
  });
  const auto opened =
      dialogs.ChooseFile(TFileDialogKind::Open, TFileType::Level, kLevelFilter, "Load Liero Level");
  QCOMPARE(Q(opened.value_or("")), folder + "/missing.lev");
  QCOMPARE(dialogs.OpenDialog1().FilterIndex, 3);

  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->selectedNameFilter(), QString("All files"));  // details hidden
    d->reject();
  });
  QCOMPARE(
      dialogs.ChooseFile(TFileDialogKind::Open, TFileType::Level, kLevelFilter, "Load Liero Level"),
      std::nullopt);
  QCOMPARE(Q(dialogs.OpenDialog1().FileName), folder + "/missing.lev");
}

void DialogsTest::fileTypeChoice_data() {
  QTest::addColumn<QString>("filter");  // empty: the designed one stays
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("type");  // 0-based entry the user picks
  QTest::addColumn<QString>("chosen");
  const QString pictures = Q(kPicturesFilter);
  QTest::newRow("bmp to PNG") << ""
                              << "layer.bmp" << 0 << "layer.png";
  QTest::newRow("png to BMP") << ""
                              << "layer.png" << 1 << "layer.bmp";
  QTest::newRow("upper case to BMP") << ""
                                     << "LAYER.PNG" << 1 << "LAYER.bmp";
  QTest::newRow("all files leave it") << ""
                                      << "layer.bmp" << 2 << "layer.bmp";
  QTest::newRow("pictures keep bmp") << pictures << "layer.bmp" << 0 << "layer.bmp";
  QTest::newRow("pictures keep BMP") << pictures << "LAYER.BMP" << 0 << "LAYER.BMP";
  QTest::newRow("pictures mend txt") << pictures << "layer.txt" << 0 << "layer.png";
}

// Picking a file type changes the name's extension to that type's, or
// leaves a name that already fits alone; no pattern leaks into the name.
void DialogsTest::fileTypeChoice() {
  QFETCH(QString, filter);
  QFETCH(QString, typed);
  QFETCH(int, type);
  QFETCH(QString, chosen);
  QTemporaryDir dir;
  TQtDialogs dialogs(SettingsFile());
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    auto* types = d->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(types);
    // Start from the entry the user does not pick, then pick with the keyboard.
    const int start = type == 0 ? 1 : 0;
    d->selectNameFilter(d->nameFilters()[start]);
    TypeName(d, dir.filePath(typed));
    QTest::keyClick(types, type > start ? Qt::Key_Down : Qt::Key_Up);
    if (type == 2) QTest::keyClick(types, Qt::Key_Down);
    QCOMPARE(types->currentIndex(), type);
    static_cast<QDialog*>(d)->accept();
  });
  const auto file = dialogs.ChooseFile(
      TFileDialogKind::Save, TFileType::Picture,
      filter.isEmpty() ? std::nullopt : std::optional(filter.toStdString()), "Save level image");
  QCOMPARE(Q(file.value_or("")), dir.filePath(chosen));
}

void DialogsTest::saveAsksBeforeReplacing_data() {
  QTest::addColumn<bool>("replace");
  QTest::newRow("yes") << true;
  QTest::newRow("no") << false;
}

// An existing file is replaced only when the user says so; No goes back to
// the dialog.
void DialogsTest::saveAsksBeforeReplacing() {
  QFETCH(bool, replace);
  QTemporaryDir dir;
  const QString existing = dir.filePath("layer.png");
  QVERIFY(QFile(existing).open(QIODevice::WriteOnly));
  TQtDialogs dialogs(SettingsFile());
  bool asked = false;
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    TypeName(d, existing);
    AnswerNext<QMessageBox>([&](QMessageBox* box) {
      asked = true;
      box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    static_cast<QDialog*>(d)->accept();
    QCOMPARE(d->isVisible(), !replace);
  });
  const auto file = dialogs.ChooseFile(TFileDialogKind::Save, TFileType::Picture, std::nullopt,
                                       "Save Background");
  QVERIFY(asked);
  QCOMPARE(file.has_value(), replace);
}

// Each type of file opens in the folder last used for it, also in the next
// run; the name last chosen comes along.
void DialogsTest::foldersRememberedPerType() {
  QTemporaryDir levels, pictures;
  {
    TQtDialogs dialogs(SettingsFile());
    AnswerNext<QFileDialog>([&](QFileDialog* d) {
      TypeName(d, levels.filePath("cave.lev"));
      static_cast<QDialog*>(d)->accept();
    });
    QVERIFY(dialogs.ChooseFile(TFileDialogKind::Open, TFileType::Level, kLevelFilter, "Load"));
    AnswerNext<QFileDialog>([&](QFileDialog* d) {
      TypeName(d, pictures.filePath("layer.png"));
      QTRY_COMPARE(d->selectedFiles().value(0), pictures.filePath("layer.png"));
      static_cast<QDialog*>(d)->accept();
    });
    QVERIFY(dialogs.ChooseFile(TFileDialogKind::Save, TFileType::Picture, kPicturesFilter, "Save"));
  }
  TQtDialogs nextRun(SettingsFile());
  const std::pair<TFileType, QString> expected[] = {{TFileType::Level, levels.path()},
                                                    {TFileType::Picture, pictures.path()}};
  for (const auto& [type, folder] : expected) {
    QString shown;
    AnswerNext<QFileDialog>([&](QFileDialog* d) {
      shown = d->directory().absolutePath();
      d->reject();
    });
    QVERIFY(!nextRun.ChooseFile(TFileDialogKind::Open, type, kPicturesFilter, "Load"));
    QCOMPARE(shown, folder);
  }
  QVERIFY(QFile::exists(SettingsFile()));
}

// Choosing a folder shows its files too: inside a level folder the user
// sees Level.png and the map file before choosing it.
void DialogsTest::folderChooserShowsFiles() {
  QTemporaryDir dir;
  QVERIFY(QFile(dir.filePath("Level.png")).open(QIODevice::WriteOnly));
  TQtDialogs dialogs(SettingsFile());
  QStringList shown;
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->fileMode(), QFileDialog::Directory);
    QVERIFY(!d->testOption(QFileDialog::ShowDirsOnly));
    auto* model = d->findChild<QFileSystemModel*>();
    QVERIFY(model);
    const QModelIndex folder = model->index(dir.path());
    QTRY_VERIFY(model->rowCount(folder) > 0);
    for (int row = 0; row < model->rowCount(folder); ++row) {
      shown << model->index(row, 0, folder).data().toString();
    }
    d->reject();
  });
  QVERIFY(!dialogs.ChooseFolder("Open LOSP level", dir.path().toStdString()));
  QCOMPARE(shown, QStringList{"Level.png"});
}

void DialogsTest::messageBoxAnswers_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("answer");
  QTest::newRow("Enter takes the default") << "return" << int(TMsgAnswer::Yes);
  QTest::newRow("Esc") << "escape" << int(TMsgAnswer::No);
  QTest::newRow("closed") << "close" << int(TMsgAnswer::No);
  QTest::newRow("No") << "no" << int(TMsgAnswer::No);
  QTest::newRow("Yes") << "yes" << int(TMsgAnswer::Yes);
}

void DialogsTest::messageBoxAnswers() {
  QFETCH(QString, action);
  QFETCH(int, answer);
  TQtDialogs dialogs(SettingsFile());
  AnswerNext<QMessageBox>([&](QMessageBox* box) {
    QCOMPARE(box->windowTitle(), QString("Warning"));
    QCOMPARE(box->text(), QString("Level already\nexists"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Yes));
    if (action == "return") QTest::keyClick(box, Qt::Key_Return);
    if (action == "escape") QTest::keyClick(box, Qt::Key_Escape);
    if (action == "close") box->close();
    if (action == "no") box->button(QMessageBox::No)->click();
    if (action == "yes") box->button(QMessageBox::Yes)->click();
  });
  QCOMPARE(int(dialogs.MessageBox("Warning", TMsgIcon::Warning, "Level already\rexists",
                                  TMsgButtons::YesNo)),
           answer);
}

// The quit box answers to Alt and a letter on each of its buttons.
void DialogsTest::quitBoxMnemonics() {
  TQtDialogs dialogs(SettingsFile());
  QStringList captions;
  AnswerNext<QMessageBox>([&](QMessageBox* box) {
    for (QAbstractButton* button : box->buttons()) captions << button->text();
    box->button(QMessageBox::Cancel)->click();
  });
  dialogs.MessageBox("Warning", TMsgIcon::Warning, "Save?", TMsgButtons::SaveDiscardCancel);
  QCOMPARE(captions.size(), 3);
  QSet<QChar> keys;
  for (const QString& caption : captions) {
    const qsizetype at = caption.indexOf('&');
    QVERIFY2(at >= 0 && at + 1 < caption.size(), qPrintable(caption));
    keys.insert(caption.at(at + 1).toLower());
  }
  QCOMPARE(keys.size(), 3);
  QVERIFY(captions.contains("&Discard"));
}

void DialogsTest::errorBox() {
  TQtDialogs dialogs(SettingsFile());
  bool seen = false;
  AnswerNext<QMessageBox>([&](QMessageBox* box) {
    seen = true;
    QCOMPARE(box->windowTitle(), QString("Ormel"));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    QCOMPARE(box->text(), QString("File not found."));
    box->button(QMessageBox::Ok)->click();
  });
  dialogs.ErrorBox("File not found.");
  QVERIFY(seen);
}

// "Save Liero level…": the loaded level's own palette is offered only when it
// has one; the preview shows the level each choice makes, and follows the
// choices before anything is written; OK returns them.
void DialogsTest::lieroSaveOffersPaletteAndPreview() {
  TQtDialogs dialogs(SettingsFile());
  std::vector<TLieroSaveChoice> asked;
  TLieroSaveOffer offer;
  offer.preview = [&](const TLieroSaveChoice& c) {
    asked.push_back(c);
    // Red for the fitted palette, blue for the own one, else grey.
    const std::uint32_t color = c.fitted ? 0xFF0000u : c.ownPalette ? 0x0000FFu : 0x808080u;
    return TLieroPreview{std::vector<std::uint32_t>(504 * 350, color),
                         c.fitted ? "fitted report" : "plain report"};
  };
  for (const bool own : {false, true}) {
    offer.ownPalette = own;
    offer.level = own ? "Port.lev" : "";
    asked.clear();
    int items = 0;
    AnswerNext<QDialog>([&](QDialog* dialog) {
      QCOMPARE(dialog->objectName(), QString("LieroSaveDialog"));
      auto* palette = dialog->findChild<QComboBox*>("PaletteChoice");
      auto* preview = dialog->findChild<QLabel*>("LieroPreview");
      auto* report = dialog->findChild<QLabel*>("LieroPreviewReport");
      QVERIFY(palette && preview && report && dialog->findChild<QCheckBox*>("DitherBox"));
      items = palette->count();
      QCOMPARE(palette->itemText(0), QString("the Options palette"));
      QCOMPARE(preview->pixmap().toImage().pixel(10, 10), qRgb(128, 128, 128));
      QCOMPARE(report->text(), QString("plain report"));
      if (own) {
        QCOMPARE(palette->itemText(1), QString("the palette of Port.lev"));
        palette->setCurrentIndex(1);
        QCOMPARE(preview->pixmap().toImage().pixel(10, 10), qRgb(0, 0, 255));
      }
      dialog->findChild<QCheckBox*>("FittedBox")->setChecked(true);
      QCOMPARE(preview->pixmap().toImage().pixel(10, 10), qRgb(255, 0, 0));
      QCOMPARE(report->text(), QString("fitted report"));
      dialog->accept();
    });
    const std::optional<TLieroSaveChoice> choice = dialogs.ChooseLieroSave({}, offer);
    QCOMPARE(items, own ? 2 : 1);
    QVERIFY(choice.has_value());
    QVERIFY(choice->fitted);
    QCOMPARE(choice->ownPalette, own);
    QVERIFY(!asked.empty());
    QVERIFY(asked.back().fitted);
  }
}

// A Liero level's save dialog starts in the folder and with the name it is
// given, over the name last chosen; a name typed without an extension
// becomes a level file. A folder that is not there is passed over for the
// one levels were saved to last.
void DialogsTest::lieroLevelSaveStartsWhereAsked() {
  QTemporaryDir game, other;
  TQtDialogs dialogs(SettingsFile());
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    TypeName(d, other.filePath("mypic.png"));
    static_cast<QDialog*>(d)->accept();
  });
  QVERIFY(dialogs.ChooseFile(TFileDialogKind::Save, TFileType::Picture, std::nullopt, "Save"));

  QString shown;
  QString name;
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    shown = d->directory().absolutePath();
    name = QFileInfo(d->selectedFiles().value(0)).fileName();
    TypeName(d, game.filePath("mylevel"));
    static_cast<QDialog*>(d)->accept();
  });
  const auto saved =
      dialogs.ChooseFile(TFileDialogKind::Save, TFileType::LieroLevel, std::nullopt,
                         "Save Liero level", {game.path().toStdString(), "Port.lev"});
  QCOMPARE(shown, game.path());
  QCOMPARE(name, QString("Port.lev"));
  QCOMPARE(Q(saved.value_or("")), game.filePath("mylevel.lev"));

  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    shown = d->directory().absolutePath();
    d->reject();
  });
  QVERIFY(!dialogs.ChooseFile(TFileDialogKind::Save, TFileType::LieroLevel, std::nullopt,
                              "Save Liero level", {other.filePath("gone").toStdString(), ""}));
  QCOMPARE(shown, game.path());
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
