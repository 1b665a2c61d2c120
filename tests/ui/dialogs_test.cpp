// Qt's real dialogs as the window uses them, answered by the test.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "QtDialogs.h"

using namespace ormel;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

const std::string kLevelFilter = "Liero Levels|*.lev|All files|*.*";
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

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void nameFilters_data();
  void nameFilters();
  void fileDialogsKeepTheirState();
  void messageBoxAnswers_data();
  void messageBoxAnswers();
  void errorBox();
};

void DialogsTest::nameFilters_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("qt");
  QTest::addColumn<QStringList>("matching");
  QTest::addColumn<QStringList>("other");
  QTest::newRow("levels") << Q(kLevelFilter)
                          << QStringList{"Liero Levels (*.[lL][eE][vV])", "All files (*)"}
                          << QStringList{"cave.lev", "CAVE.LEV", "Cave.Lev"}
                          << QStringList{"cave.levx", "cave.png"};
  QTest::newRow("pictures") << Q(kPicturesFilter)
                            << QStringList{"Pictures (*.[pP][nN][gG] *.[bB][mM][pP])",
                                           "All files (*)"}
                            << QStringList{"a.png", "B.BMP"} << QStringList{"c.ico", "png"};
}

// Windows filters become Qt name filters whose first entry matches in any case.
void DialogsTest::nameFilters() {
  QFETCH(QString, filter);
  QFETCH(QStringList, qt);
  QFETCH(QStringList, matching);
  QFETCH(QStringList, other);
  const QStringList filters = QtNameFilters(filter.toStdString());
  QCOMPARE(filters, qt);
  const QString masks = filters[0].section('(', 1).chopped(1);
  auto matches = [&](const QString& name) {
    for (const QString& mask : masks.split(' ')) {
      QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask));
      if (re.match(name).hasMatch()) return true;
    }
    return false;
  };
  for (const QString& name : matching) QVERIFY2(matches(name), qPrintable(name));
  for (const QString& name : other) QVERIFY2(!matches(name), qPrintable(name));
}

// One open and one save dialog: the filter stays until a command assigns
// another, the last name and chosen entry come back, ".png" is added to a
// name without extension, and neither dialog checks or confirms anything.
void DialogsTest::fileDialogsKeepTheirState() {
  QTemporaryDir dir;
  const QString folder = dir.path();
  TQtDialogs dialogs;
  const QStringList designedSave{"PNG Files (*.[pP][nN][gG])", "BMP files (*.[bB][mM][pP])",
                                 "All files (*)"};

  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->windowTitle(), QString("Save level image"));
    QCOMPARE(d->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(d->nameFilters(), designedSave);
    QVERIFY(d->testOption(QFileDialog::DontConfirmOverwrite));
    d->reject();
  });
  QCOMPARE(dialogs.ChooseFile(TFileDialogKind::Save, std::nullopt, "Save level image"),
           std::nullopt);

  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->nameFilters(), QtNameFilters(kPicturesFilter));
    d->selectFile(folder + "/layer");
    static_cast<QDialog*>(d)->accept();
  });
  const auto saved = dialogs.ChooseFile(TFileDialogKind::Save, kPicturesFilter, "Save Background");
  QCOMPARE(Q(saved.value_or("")), folder + "/layer.png");

  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->windowTitle(), QString("Save Materials"));
    QCOMPARE(d->nameFilters(), QtNameFilters(kPicturesFilter));
    QCOMPARE(d->selectedFiles().value(0), folder + "/layer.png");
    d->selectFile(folder + "/layer.bmp");
    static_cast<QDialog*>(d)->accept();
  });
  const auto kept = dialogs.ChooseFile(TFileDialogKind::Save, std::nullopt, "Save Materials");
  QCOMPARE(Q(kept.value_or("")), folder + "/layer.bmp");

  // The open dialog takes a name that does not exist and remembers the entry chosen.
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(d->windowTitle(), QString("Load Liero Level"));
    d->selectNameFilter(d->nameFilters()[1]);
    d->selectFile(folder + "/missing.lev");
    static_cast<QDialog*>(d)->accept();
  });
  const auto opened = dialogs.ChooseFile(TFileDialogKind::Open, kLevelFilter, "Load Liero Level");
  QCOMPARE(Q(opened.value_or("")), folder + "/missing.lev");
  QCOMPARE(dialogs.OpenDialog1().FilterIndex, 2);

  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    QCOMPARE(d->selectedNameFilter(), QString("All files"));  // details hidden
    d->reject();
  });
  QCOMPARE(dialogs.ChooseFile(TFileDialogKind::Open, kLevelFilter, "Load Liero Level"),
           std::nullopt);
  QCOMPARE(Q(dialogs.OpenDialog1().FileName), folder + "/missing.lev");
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
  TQtDialogs dialogs;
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

void DialogsTest::errorBox() {
  TQtDialogs dialogs;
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

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
