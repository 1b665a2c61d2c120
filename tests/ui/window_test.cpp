// The window driven button by button, with the dialogs answered by a script.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "AboutUnit.h"
#include "ColorSelector.h"
#include "Commands.h"
#include "FileWatcher.h"
#include "LayerView.h"
#include "MainUnit.h"
#include "QtDialogs.h"
#include "ScriptedDialogs.h"
#include "ToolTips.h"
#include "WindowFixture.h"
#include "child_process.h"
#include "convert/convert.h"
#include "core/game_view.h"
#include "core/random.h"
#include "io/png_codec.h"
#include "png_maps.h"
#include "test_support.h"

using namespace ormel;

namespace ormel {
// For QCOMPARE's message: "2:1", "1:3".
char* toString(const TZoom& zoom) {
  return qstrdup(QByteArray::number(zoom.in) + ":" + QByteArray::number(zoom.out));
}
}  // namespace ormel

namespace {

using namespace ormel::test;

// A level whose columns run through bands of dirt, rock, background and
// special rock indices, shifted by one band in its lower half.
std::uint8_t LevelIndex(int x, int y) { return kBandIndices[(x / 63 + (y >= 175 ? 1 : 0)) % 8]; }

std::string LevelBytes() {
  std::string bytes(kLevelPixels, '\0');
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) bytes[y * kLevelWidth + x] = char(LevelIndex(x, y));
  }
  return bytes;
}

QRgb Rgb(TColor c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// A program folder with the level cave.lev in it.
struct Program : ProgramFolder {
  std::string levelFile = folder + "cave.lev";

  explicit Program(bool withPalette = true, bool withOptions = true)
      : ProgramFolder(withPalette, withOptions) {
    WriteBytes(levelFile, LevelBytes());
  }
  std::unique_ptr<TOrmelForm> Start() { return Make(); }
};

const ShownBox kOverwriteBox{"Warning", TMsgIcon::Warning, "Level already exists. Overwrite?",
                             TMsgButtons::YesNo};
const ShownBox kNotSavedBox{"Information", TMsgIcon::Information, "Level not saved",
                            TMsgButtons::OK};
const ShownBox kSizeBox{"Warning", TMsgIcon::Warning,
                        "Image size does not match\rImage will be clipped", TMsgButtons::OK};
// A picture smaller than a layer is not clipped: it does not fill the layer.
const ShownBox kSmallPictureBox{"Warning", TMsgIcon::Warning,
                                "Image size does not match\rImage will not fill the layer",
                                TMsgButtons::OK};

QRgb FinalPixel(TOrmelForm& form, int x, int y) {
  return Rgb(form.Work().Image3.Picture().Shown()->GetPixel(x, y));
}

// Load, Calculate, Calculate Materials, Create Level, name "Cave", Save.
void RunConversion(Program& program, TOrmelForm& form) {
  LoadLevel(program, form, program.levelFile);
  Click(form, "CalcBGButton");
  Click(form, "CalcMatButton");
  Click(form, "CreateLevButton");
  auto* levelName = Find<QLineEdit>(form, "LevelName");
  levelName->selectAll();  // over the name filled in from the level file
  QTest::keyClicks(levelName, "Cave");
  Click(form, "SaveLevButton");
}

// Each tab of the window, as PREFIX<tab>.png.
void SaveScreenshots(TOrmelForm& form, const QString& prefix) {
  auto* tabs = Find<QTabWidget>(form, "Tabs");
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QTest::qWait(20);
    QVERIFY(SaveScreenshot(form, prefix + tabs->widget(i)->objectName()));
  }
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void controls_data();
  void controls();
  void windowAndTabs();
  void firstAndNextStart();
  void installedPlaces();
  void startOptions_data();
  void startOptions();
  void enablingRules();
  void commandSettlesOnce_data();
  void commandSettlesOnce();
  void failedLoad();
  void dialogSetups();
  void wholeConversion();
  void layerRoundTrip();
  void overwriteQuestion();
  void lospLevel();
  void pictureErrors();
  void sizeWarning_data();
  void sizeWarning();
  void optionEdits();
  void errorBoxText_data();
  void errorBoxText();
  void aboutBox();
  void commandLine_data();
  void commandLine();
  void levelNameAndTitle();
  void drops();
  void levelLayoutsSayWhatWasRead();
  void savedNotice();
  void blankLevel();
  void toolTips();
  void keys_data();
  void keys();
  void folderButton();
  void growsWithWindow_data();
  void growsWithWindow();
  void sharpPixels_data();
  void sharpPixels();
  void zoomByHand();
  void zoomSteps();
  void zoomOutShowsTheWholePicture_data();
  void zoomOutShowsTheWholePicture();
  void linkedLayerFollowsFile_data();
  void linkedLayerFollowsFile();
  void drawingUnlinks();
  void halfWrittenFileWaits();
  void editButtons();
  void wideWindowZoomsTheLayers();
  void windowFollowsTheLevelDocument();
  void hiddenLevelIsAskedAbout();
  void oneFileOneLayer();
  void onlyPicturesAreLinked();
  void failedReloadsTellOnce();
  void reloadsAreNotLost();
  void renamedOverFileStaysFollowed_data();
  void renamedOverFileStaysFollowed();
  void quitAsksAboutUnsavedWork();
  void undoAndRedoKeys();
  void undoToTheSavedLevelQuitsUnasked();
  void failedSaveKeepsTheWork_data();
  void failedSaveKeepsTheWork();
  void saveLieroLevel();
  void editFilesOutliveTheWindow();
  void designedSizeShowsOneToOne();
  void errorDetails_data();
  void errorDetails();
  void levelOfAnotherKindWarnsOnce();
  void missingLevelsFolderIsOffered();
  void levelsFolderThatIsNotAFullPath();
  void unwritableLevelsFolderIsNoted();
  void toolTipsWrap();
  void asTheGameShowsIt();
  void materialsAsPlayedOption();
  void undoAfterASaveKnowsWhatIsOnDisk();
  void levelFileLineFollowsTheLevelOpen();
  void infoLineKeptOrClearedOnReplace();
  void undoRestoresALayersSize();
  void saveLieroLevelAsksAndTells();
  void saveLieroLevelStartsFromTheLevel();
  void levelNameIsAPlainFolderName();
  void layersOfAnotherLevelAreAskedAbout();
};

void WindowTest::controls_data() {
  QTest::addColumn<QString>("container");
  QTest::addColumn<QRect>("geometry");  // width -1: sized to its text
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<int>("pixelSize");
  QTest::addColumn<bool>("bold");
  struct Row {
    const char* name;
    const char* container;
    QRect geometry;
    const char* text;
    bool enabled;
    int pixels;
    bool bold;
  };
  const QRect autoAt(0, 0, -1, -1);
  auto at = [&](int x, int y) { return autoAt.translated(x, y); };
  const Row rows[] = {
      {"LevelLoadButton", "LieroTab", {8, 8, 100, 25}, "Load Liero Level", true, 11, false},
      {"BmpLoadBut", "LieroTab", {128, 8, 80, 25}, "Load from bmp", true, 11, false},
      {"BmpSaveBut", "LieroTab", {216, 8, 75, 25}, "Save to bmp", true, 11, false},
      {"LevelImage", "LieroTab", {8, 48, 504, 350}, "", true, 11, false},
      {"CalcBGButton", "BGTab", {8, 8, 57, 25}, "Calculate", false, 11, false},
      {"CreateBGButton", "BGTab", {68, 8, 40, 25}, "Create", false, 11, false},
      {"LoadBGButton", "BGTab", {128, 8, 100, 25}, "Load background", true, 11, false},
      {"SaveBGButton", "BGTab", {240, 8, 100, 25}, "Save background", true, 11, false},
      {"BGImage", "BGTab", {8, 48, 504, 350}, "", true, 11, false},
      {"CalcMatButton", "MaterialTab", {8, 8, 100, 25}, "Calculate Materials", false, 11, false},
      {"LoadMatButton", "MaterialTab", {128, 8, 80, 25}, "Load from file", true, 11, false},
      {"SaveMatButton", "MaterialTab", {216, 8, 80, 25}, "Save to file", true, 11, false},
      {"MaterImage", "MaterialTab", {8, 48, 504, 350}, "", true, 11, false},
      {"SaveLevButton", "FinalTab", {8, 8, 100, 25}, "Save LOSP level", false, 11, false},
      {"CreateLevButton", "FinalTab", {128, 8, 100, 25}, "Create Level", true, 11, true},
      {"Label1", "FinalTab", at(288, 4), "Level name:", true, 11, false},
      {"LevelName", "FinalTab", {288, 20, 121, 21}, "", true, 11, false},
      {"ScrollBox1", "FinalTab", {0, 44, 540, 365}, "", true, 11, false},
      {"Image3", "ScrollBox1", {8, 4, 504, 1050}, "", true, 11, false},
      {"Label2", "OptionsTab", at(24, 24), "LOSP Levels folder", true, 11, false},
      // "~": the user's home folder.
      {"LospPath", "OptionsTab", {32, 40, 161, 21}, "~/LOSP/Levels", true, 11, false},
      {"Label7", "OptionsTab", at(24, 80), "Palette to use", true, 11, false},
      {"PaletteEdit", "OptionsTab", {32, 96, 121, 21}, "Liero.act", true, 11, false},
      {"ColorBox", "OptionsTab", {16, 136, 169, 177}, " Colors ", true, 11, false},
      {"Label3", "ColorBox", at(16, 24), "Dirt", false, 11, false},
      {"DirtColor", "ColorBox", {104, 20, 42, 21}, "", false, 11, false},
      {"Label5", "ColorBox", at(16, 60), "Background", false, 11, false},
      {"BGColor", "ColorBox", {104, 56, 42, 21}, "", false, 11, false},
      {"Label4", "ColorBox", at(16, 100), "Rock", false, 11, false},
      {"RockColor", "ColorBox", {104, 96, 42, 21}, "", false, 11, false},
      {"Label8", "ColorBox", at(16, 136), "Special rock", false, 11, false},
      {"SRockColor", "ColorBox", {104, 136, 42, 21}, "", false, 11, false},
      {"BGBox", "OptionsTab", {208, 136, 185, 100}, " BG creation ", true, 11, false},
      {"Coarse", "BGBox", at(8, 14), "Coarse", true, 11, false},
      {"Fine", "BGBox", at(8, 55), "Fine", true, 11, false},
      {"GroupBox1", "OptionsTab", {208, 216, 185, 97}, "GroupBox1", true, 11, false},
      {"DirtBox", "GroupBox1", {8, 48, 121, 17}, "Create behind dirt", true, 11, false},
      {"SetPathBut", "OptionsTab", {304, 328, 90, 30}, "Save options", true, 11, true},
      {"AboutButton", "OrmelForm", {440, 24, 75, 41}, "About", true, 13, false},
  };
  for (const Row& r : rows) {
    QTest::newRow(r.name) << r.container << r.geometry << r.text << r.enabled << r.pixels << r.bold;
  }
}

// Every control at its designed place, with its caption, font and start
// state, as the first start shows them.
void WindowTest::controls() {
  QFETCH(QString, container);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  QFETCH(bool, enabled);
  QFETCH(int, pixelSize);
  QFETCH(bool, bold);
  Program program(true, false);
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));

  const QByteArray name = QTest::currentDataTag();
  QWidget* widget = Find(*form, name.constData());
  QWidget* owner = container == "OrmelForm" ? form.get() : Find(*form, qPrintable(container));
  QVERIFY(owner == widget->parentWidget() || owner->isAncestorOf(widget));
  if (geometry.width() < 0) {
    QCOMPARE(widget->pos(), geometry.topLeft());
  } else {
    QCOMPARE(widget->geometry(), geometry);
  }
  QString shown;
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) shown = edit->text();
  if (auto* box = qobject_cast<QGroupBox*>(widget)) shown = box->title();
  if (text.startsWith("~/")) text.replace(0, 1, Q(HomeFolder()));
  QCOMPARE(shown, text);
  QCOMPARE(widget->isEnabled(), enabled);
  QCOMPARE(widget->font().pixelSize(), pixelSize);
  QCOMPARE(widget->font().bold(), bold);
}

void WindowTest::windowAndTabs() {
  Program program(true, false);
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  QCOMPARE(form->windowTitle(), QString("Ormel"));
  QCOMPARE(form->frameGeometry().topLeft(), QPoint(262, 126));
  QCOMPARE(form->font().pixelSize(), 13);

  // The pages fill the window but for the status line below them.
  auto* tabs = Find<QTabWidget>(*form, "Tabs");
  QWidget* statusLine = Find(*form, "StatusLine");
  QCOMPARE(tabs->geometry(), QRect(0, 0, form->width(), statusLine->y()));
  QCOMPARE(statusLine->geometry().bottomRight(), form->rect().bottomRight());
  QVERIFY(statusLine->height() >= 16);
  const char* names[] = {"LieroTab", "BGTab", "MaterialTab", "FinalTab", "OptionsTab", "PackTab"};
  const char* captions[] = {"Liero",      "LOSP Background", "LOSP Materials",
                            "LOSP Final", "Options",         "Pack"};
  QCOMPARE(tabs->count(), 6);
  for (int i = 0; i < 6; ++i) {
    QCOMPARE(tabs->widget(i)->objectName(), QString(names[i]));
    QCOMPARE(tabs->tabText(i), QString(captions[i]));
    QCOMPARE(tabs->widget(i)->size(), QSize(540, 409));
  }

  // The About button lies over every tab; BGBox over the top of GroupBox1.
  QWidget* about = Find(*form, "AboutButton");
  for (int i = 0; i < 6; ++i) {
    tabs->setCurrentIndex(i);
    QCOMPARE(form->childAt(about->geometry().center()), about);
    QCOMPARE(form->childAt(about->geometry().topRight()), about);
  }
  // At the designed size "About" is where it was designed; in a larger
  // window it keeps to the top right corner.
  QCOMPARE(about->geometry(), QRect(440, 24, 75, 41));
  const QSize designed = form->size();
  form->resize(designed + QSize(300, 200));
  QCOMPARE(about->geometry(), QRect(740, 24, 75, 41));
  form->resize(designed);
  QCOMPARE(about->geometry(), QRect(440, 24, 75, 41));
  QWidget* options = Find(*form, "OptionsTab");
  QWidget* bgBox = Find(*form, "BGBox");
  for (QPoint p : {QPoint(212, 218), QPoint(300, 234)}) {
    QWidget* hit = options->childAt(p);
    QVERIFY2(hit == bgBox || bgBox->isAncestorOf(hit), qPrintable(hit->objectName()));
  }
  QCOMPARE(options->childAt(QPoint(240, 270)), Find(*form, "DirtBox"));

  // The final picture scrolls up and down only.
  tabs->setCurrentWidget(Find(*form, "FinalTab"));
  auto* scrollBox = Find<QScrollArea>(*form, "ScrollBox1");
  QCOMPARE(scrollBox->horizontalScrollBar()->maximum(), 0);
  QCOMPARE(scrollBox->verticalScrollBar()->maximum(), 4 + 1050 - scrollBox->viewport()->height());

  const TColor swatches[] = {0x80A0FF, 0x000000, 0x8020FF, 0x8020FF};
  const char* swatchNames[] = {"DirtColor", "BGColor", "RockColor", "SRockColor"};
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(Find<TColorSelector>(*form, swatchNames[i])->Color(), swatches[i]);
  }
}

void WindowTest::firstAndNextStart() {
  Program program(true, false);
  {
    auto form = program.Start();
    QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
    QVERIFY(QFile::exists(Q(program.folder + "ormel.ini")));
    QCOMPARE(CurrentTab(*form), QString("OptionsTab"));
    // The defaults take effect from the next start only.
    QVERIFY(!Find<QCheckBox>(*form, "DirtBox")->isChecked());
    QCOMPARE(Find<QLineEdit>(*form, "PaletteEdit")->text(), QString("Liero.act"));
  }
  // The first start wrote the levels folder in the home folder.
  QVERIFY(ReadText(program.folder + "ormel.ini").starts_with(HomeFolder() + "/LOSP/Levels\r\n"));
  auto form = program.Start();
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(CurrentTab(*form), QString("LieroTab"));
  QVERIFY(Find<QCheckBox>(*form, "DirtBox")->isChecked());
  QCOMPARE(Find<QLineEdit>(*form, "PaletteEdit")->text(), QString("liero.act"));
  // "liero.act" finds Liero.act.
  LoadLevel(program, *form, program.levelFile);
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(Find(*form, "CalcMatButton")->isEnabled());
  QCOMPARE(Find<QLineEdit>(*form, "LospPath")->text(), Q(HomeFolder() + "/LOSP/Levels"));
  QVERIFY(Find<QRadioButton>(*form, "Coarse")->isChecked());
  // Seeded from the time of day.
  const std::uint32_t day = 24u * 3600 * 1000;
  const std::uint32_t age = (MillisecondsOfDayUtc() + day - form->Work().random.State()) % day;
  QVERIFY(age < 60000);
}

// An installed program: nothing beside it, the palette in the data folder,
// the options file elsewhere.
void WindowTest::installedPlaces() {
  Program program(false, false);
  QTemporaryDir data, config;
  QFile::copy(ORMEL_BIN_DIR "/Liero.act", data.filePath("LIERO.ACT"));
  const std::string optionsPath = config.filePath("ormel.ini").toStdString();
  TOrmelPlaces places{program.folder, data.path().toStdString() + "/", optionsPath,
                      config.filePath("cache").toStdString()};
  {
    TOrmelForm form(places, program.dialogs);
    QCOMPARE(CurrentTab(form), QString("OptionsTab"));
  }
  QVERIFY(QFile::exists(Q(optionsPath)));
  QVERIFY(!QFile::exists(Q(program.folder + "ormel.ini")));

  TOrmelForm form(places, program.dialogs);
  LoadLevel(program, form, program.levelFile);
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(Find(form, "CalcMatButton")->isEnabled());
  Find<QLineEdit>(form, "PaletteEdit")->setText("Other.act");
  Click(form, "SetPathBut");
  QVERIFY(ReadText(optionsPath).find("\r\nOther.act\r\n") != std::string::npos);
  QVERIFY(!QFile::exists(Q(program.folder + "ormel.ini")));
}

void WindowTest::startOptions_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("error");  // empty: none
  QTest::addColumn<QString>("lospPath");
  QTest::addColumn<QString>("palette");
  QTest::addColumn<bool>("coarse");
  QTest::addColumn<bool>("fine");
  QTest::addColumn<bool>("behindDirt");
  // clang-format off
  QTest::newRow("coarse") << Q(OptionsText("/lv", "a.act", "0", "false")) << "" << "/lv"
                          << "a.act" << true << false << false;
  QTest::newRow("fine") << Q(OptionsText("/lv", "b.act", "1", "TRUE")) << "" << "/lv" << "b.act"
                        << false << true << true;
  QTest::newRow("above fine") << Q(OptionsText("/lv", "c.act", "5", "no")) << "" << "/lv"
                              << "c.act" << false << true << true;
  QTest::newRow("none selected") << Q(OptionsText("/lv", "d.act", "-7", "")) << "" << "/lv"
                                 << "d.act" << false << false << true;
  QTest::newRow("six lines") << "/lv\r\n1\r\n2\r\n3\r\n4\r\ne.act\r\n"
                             << "'' is not a valid integer value." << "/lv" << "e.act" << true
                             << false << false;
  QTest::newRow("bad mode") << Q(OptionsText("/lv", "f.act", "1 ", "TRUE"))
                            << "'1 ' is not a valid integer value." << "/lv" << "f.act" << true
                            << false << false;
  // clang-format on
}

// What start-up reads is what the option controls show; a line 7 that is
// no number ends start-up in the error box, before the seeding.
void WindowTest::startOptions() {
  QFETCH(QString, file);
  QFETCH(QString, error);
  QFETCH(QString, lospPath);
  QFETCH(QString, palette);
  QFETCH(bool, coarse);
  QFETCH(bool, fine);
  QFETCH(bool, behindDirt);
  Program program(true, false);
  WriteBytes(program.folder + "ormel.ini", file.toStdString());
  auto form = program.Start();

  std::vector<ShownBox> expected;
  if (!error.isEmpty()) expected.push_back(ErrorShown(error.toStdString()));
  QVERIFY2(program.dialogs.boxes == expected, BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(CurrentTab(*form), QString("LieroTab"));
  QCOMPARE(Find<QLineEdit>(*form, "LospPath")->text(), lospPath);
  QCOMPARE(Find<QLineEdit>(*form, "PaletteEdit")->text(), palette);
  QCOMPARE(Find<QRadioButton>(*form, "Coarse")->isChecked(), coarse);
  QCOMPARE(Find<QRadioButton>(*form, "Fine")->isChecked(), fine);
  QCOMPARE(Find<QCheckBox>(*form, "DirtBox")->isChecked(), behindDirt);
  if (!error.isEmpty()) QCOMPARE(form->Work().random.State(), 0u);
}

// What every command leaves (a stale final picture composed again, the views
// refreshed) is done once, failed or not, and before an error is shown.
void WindowTest::commandSettlesOnce_data() {
  QTest::addColumn<bool>("fails");
  QTest::newRow("succeeds") << false;
  QTest::newRow("fails") << true;
}

void WindowTest::commandSettlesOnce() {
  QFETCH(bool, fails);
  QWidget window;
  TScriptedDialogs dialogs;
  TCommands commands(window, dialogs);
  std::vector<std::string> events;
  commands.onStart = [&] { events.push_back("start"); };
  commands.onSettle = [&] {
    events.push_back("settle, " + std::to_string(dialogs.boxes.size()) + " boxes");
  };
  commands.Dispatch([&] {
    events.push_back("run");
    if (fails) throw Error("No such level");
  });
  const std::vector<std::string> expected{"start", "run", "settle, 0 boxes"};
  QCOMPARE(events, expected);
  QCOMPARE(dialogs.boxes.size(), std::size_t(fails ? 1 : 0));
  if (fails) QCOMPARE(dialogs.boxes[0].text, std::string("No such level."));
}

void WindowTest::enablingRules() {
  Program program;
  auto form = program.Start();
  const char* layerCommands[] = {"CalcBGButton", "CreateBGButton", "CalcMatButton"};
  const char* alwaysEnabled[] = {
      "LevelLoadButton", "BmpLoadBut",    "BmpSaveBut",      "LoadBGButton", "SaveBGButton",
      "LoadMatButton",   "SaveMatButton", "CreateLevButton", "SetPathBut",   "AboutButton"};
  // A command's key works exactly while its button does: both follow its action.
  auto expectButtonsFollowActions = [&] {
    const auto actions = form->findChildren<QAction*>(QRegularExpression("Action$"));
    QVERIFY(actions.size() >= 18);
    for (QAction* action : actions) {
      const QString button = action->objectName().chopped(6);
      QVERIFY2(form->actions().contains(action), qPrintable(button));
      QCOMPARE(Find(*form, qPrintable(button))->isEnabled(), action->isEnabled());
      QCOMPARE(Find(*form, qPrintable(button))->toolTip(), action->toolTip());
    }
  };
  auto expectLayerCommands = [&](bool enabled) {
    for (const char* name : layerCommands) QCOMPARE(Find(*form, name)->isEnabled(), enabled);
    expectButtonsFollowActions();
  };
  expectLayerCommands(false);
  for (const char* name : alwaysEnabled) QVERIFY2(Find(*form, name)->isEnabled(), name);

  // The level name alone decides "Save LOSP level".
  auto* save = Find(*form, "SaveLevButton");
  auto* levelName = Find<QLineEdit>(*form, "LevelName");
  QVERIFY(!save->isEnabled());
  QTest::keyClicks(levelName, "Ca");
  QVERIFY(save->isEnabled());
  QTest::keyClick(levelName, Qt::Key_Backspace);
  QVERIFY(save->isEnabled());
  QTest::keyClick(levelName, Qt::Key_Backspace);
  QVERIFY(!save->isEnabled());
  expectButtonsFollowActions();

  // A cancelled load changes nothing.
  LoadLevel(program, *form, std::nullopt);
  expectLayerCommands(false);
  QVERIFY(form->Work().LevelImage.IsEmpty());
  QVERIFY(program.dialogs.boxes.empty());

  LoadLevel(program, *form, program.levelFile);
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  expectLayerCommands(true);
  QVERIFY(save->isEnabled());  // the level name was filled in from the file
  levelName->clear();
  QVERIFY(!save->isEnabled());
  expectButtonsFollowActions();
}

// A missing palette ends the load with "File not found." and enables nothing.
void WindowTest::failedLoad() {
  Program program(false);
  auto form = program.Start();
  LoadLevel(program, *form, program.levelFile);
  QVERIFY2(program.dialogs.boxes == std::vector{ErrorShown("File not found.")},
           BoxesText(program.dialogs.boxes).c_str());
  for (const char* name : {"CalcBGButton", "CreateBGButton", "CalcMatButton"}) {
    QVERIFY2(!Find(*form, name)->isEnabled(), name);
  }
  QVERIFY(form->Work().LevelImage.IsEmpty());
}

// Each command sets up its dialog as designed; cancelling ends it quietly.
void WindowTest::dialogSetups() {
  Program program;
  auto form = program.Start();
  LoadLevel(program, *form, program.levelFile);
  Click(*form, "CalcBGButton");
  Click(*form, "CalcMatButton");
  const LayerHolder* holders[] = {&form->Work().LevelImage, &form->Work().BGImage,
                                  &form->Work().MaterImage};
  std::vector<std::uint64_t> changes;
  for (const LayerHolder* holder : holders) changes.push_back(holder->Changes());
  const std::string levels = "Liero Levels|*.lev|PNG maps|*.png|All files|*.*";
  const std::string pictures = "Pictures|*.png;*.bmp|All files|*.*";
  using K = TFileDialogKind;
  using T = TFileType;
  const std::pair<const char*, DialogSetup> steps[] = {
      {"LevelLoadButton", {K::Open, T::Level, levels, "Load Liero Level"}},
      {"BmpLoadBut", {K::Open, T::Picture, pictures, "Load level image"}},
      {"BmpSaveBut", {K::Save, T::Picture, std::nullopt, "Save level image"}},
      {"LoadBGButton", {K::Open, T::Picture, pictures, "Load Background"}},
      {"SaveBGButton", {K::Save, T::Picture, pictures, "Save Background"}},
      {"LoadMatButton", {K::Open, T::Picture, pictures, "Load Materials"}},
      {"SaveMatButton", {K::Save, T::Picture, std::nullopt, "Save Materials"}},
  };
  for (const auto& [button, setup] : steps) {
    program.dialogs.setups.clear();
    program.dialogs.files.push_back(std::nullopt);
    Click(*form, button);
    QVERIFY2(program.dialogs.setups == std::vector{setup}, button);
  }
  QVERIFY(program.dialogs.boxes.empty());
  for (std::size_t i = 0; i < changes.size(); ++i) QCOMPARE(holders[i]->Changes(), changes[i]);
}

void WindowTest::wholeConversion() {
  Program program;
  auto form = program.Start();
  RunConversion(program, *form);
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());

  const std::string levelFolder = program.levels + "/Cave";
  QCOMPARE(Q(ReadText(levelFolder + "/Cave.lev")), QString("[Map]\r\nLevel = Level.png\r\n"));
  QImage written(Q(levelFolder + "/Level.png"), "PNG");
  QCOMPARE(written.size(), QSize(504, 1050));

  // The file holds the composed picture: level, background and materials.
  const std::string palette = ReadText(ORMEL_BIN_DIR "/Liero.act");
  auto paletteRgb = [&](int i) {
    return qRgb(std::uint8_t(palette[3 * i]), std::uint8_t(palette[3 * i + 1]),
                std::uint8_t(palette[3 * i + 2]));
  };
  const QRgb black = qRgb(0, 0, 0);
  for (int y : {0, 200}) {
    for (int x = 0; x < kLevelWidth; x += 9) {
      const std::uint8_t c = LevelIndex(x, y);
      const MaterialClass kind = ClassifyIndex(c);
      const QRgb top = kind == mcBackground ? black : paletteRgb(c);
      const QRgb middle = kind == mcBackground ? paletteRgb(c) : black;
      const QRgb bottom = Rgb(kind == mcDirt         ? 0x80A0FF
                              : kind == mcBackground ? 0x000000
                                                     : 0x8020FF);
      QCOMPARE(written.pixel(x, y), top);
      QCOMPARE(written.pixel(x, 350 + y), middle);
      QCOMPARE(written.pixel(x, 700 + y), bottom);
    }
  }
  // The views show what the holders hold.
  const Bitmap& final = *form->Work().Image3.Picture().Shown();
  const QImage shown = Find(*form, "Image3")->grab().toImage();
  QCOMPARE(shown.size(), QSize(504, 1050));
  for (int y = 0; y < 1050; y += 50) QCOMPARE(shown.pixel(100, y), Rgb(final.GetPixel(100, y)));
  const QImage part = Find(*form, "Image3")->grab(QRect(90, 500, 20, 20)).toImage();
  QCOMPARE(part.pixel(10, 0), Rgb(final.GetPixel(100, 500)));
  QCOMPARE(Find(*form, "LevelImage")->grab().toImage().pixel(0, 0), written.pixel(0, 0));
  SaveScreenshots(*form, "");
}

// A layer is written in the format its name asks for, and a PNG layer loaded
// back is composed like any other.
void WindowTest::layerRoundTrip() {
  Program program;
  auto form = program.Start();
  Click(*form, "BmpSaveBut");  // nothing to save yet: no name is asked for
  QVERIFY(program.dialogs.setups.empty());
  QVERIFY2((program.dialogs.boxes ==
            std::vector<ShownBox>{{"Information", TMsgIcon::Information,
                                   "The level layer is empty: there is nothing to save.",
                                   TMsgButtons::OK}}),
           BoxesText(program.dialogs.boxes).c_str());
  program.dialogs.ClearBoxes();
  LoadLevel(program, *form, program.levelFile);
  const std::string png = program.folder + "level.PNG";
  const std::string bmp = program.folder + "level.bmp";
  for (const std::string& name : {png, bmp}) {
    program.dialogs.files.push_back(name);
    Click(*form, "BmpSaveBut");
  }
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(ReadText(png).starts_with("\x89PNG"));
  QVERIFY(ReadText(bmp).starts_with("BM"));
  const QImage layer = QImage(Q(png), "PNG").convertToFormat(QImage::Format_RGB32);
  QCOMPARE(layer.size(), QSize(504, 350));
  QCOMPARE(QImage(Q(bmp), "BMP").convertToFormat(QImage::Format_RGB32), layer);

  program.dialogs.files.push_back(png);
  Click(*form, "LoadBGButton");
  Click(*form, "CalcMatButton");
  Click(*form, "CreateLevButton");
  auto* levelName = Find<QLineEdit>(*form, "LevelName");
  levelName->selectAll();
  QTest::keyClicks(levelName, "Round");
  Click(*form, "SaveLevButton");
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  const QImage level(Q(program.levels + "/Round/Level.png"), "PNG");
  QCOMPARE(level.convertToFormat(QImage::Format_RGB32).copy(0, 350, 504, 350), layer);
}

// An existing level folder asks first; No writes nothing, Yes writes.
void WindowTest::overwriteQuestion() {
  Program program;
  auto form = program.Start();
  RunConversion(program, *form);
  QVERIFY(program.dialogs.boxes.empty());
  const std::string picture = program.levels + "/Cave/Level.png";
  WriteBytes(picture, "marker");

  program.dialogs.answers.push_back(TMsgAnswer::No);
  Click(*form, "SaveLevButton");
  QVERIFY2((program.dialogs.boxes == std::vector{kOverwriteBox, kNotSavedBox}),
           BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(Q(ReadText(picture)), QString("marker"));

  program.dialogs.boxes.clear();
  program.dialogs.answers.push_back(TMsgAnswer::Yes);
  Click(*form, "SaveLevButton");
  QVERIFY2(program.dialogs.boxes == std::vector{kOverwriteBox},
           BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(QImage(Q(picture), "PNG").size(), QSize(504, 1050));
  QCOMPARE(program.dialogs.unscripted, 0);
}

// A LOSP level opens from its command, its key and the command line; its
// thirds become the layers, which can be retouched and saved back.
void WindowTest::lospLevel() {
  Program program;
  {
    auto maker = program.Start();
    RunConversion(program, *maker);
  }
  const std::string cave = program.levels + "/Cave";
  const test::Bytes written = test::ReadBytes(cave + "/Level.png");
  program.dialogs.boxes.clear();
  auto form = program.Start();
  auto* levelName = Find<QLineEdit>(*form, "LevelName");
  const auto expectOpened = [&] {
    QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
    QCOMPARE(form->windowTitle(), QString("Ormel - Cave"));
    QCOMPARE(levelName->text(), QString("Cave"));
    QCOMPARE(CurrentTab(*form), QString("FinalTab"));
    const Bitmap whole = DecodePng(written).display;
    for (const LayerIdentity& layer : kLayers) {
      const LayerHolder& holder = form->Work().*layer.holder;
      QVERIFY(holder.Picture().IsBitmap());
      QCOMPARE(test::FirstMismatch(*holder.Picture().Shown(), 0, 0, 504, 350,
                                   [&](int x, int y) { return whole.GetPixel(x, y + layer.top); }),
               std::string());
    }
    QVERIFY(EncodeRgbPng(*form->Work().Image3.Picture().Shown()) == written);
    // What needs a Liero level stays disabled.
    QVERIFY(!Find(*form, "CalcBGButton")->isEnabled());
  };

  program.dialogs.files.push_back(cave);
  Click(*form, "OpenLospButton");
  expectOpened();
  QCOMPARE(program.dialogs.folderStarts, std::vector{program.levels});

  levelName->clear();
  program.dialogs.files.push_back(cave + "/Cave.lev");  // the map file does as well
  QVERIFY(ShowAndActivate(*form));
  QTest::keySequence(form.get(), QKeySequence("Ctrl+Shift+O"));
  expectOpened();

  form->OpenPath(cave + "/");
  expectOpened();

  // Dropped, the folder opens as a LOSP level, not as a pack of levels.
  for (const std::string& dropped : {cave, cave + "/Cave.lev"}) {
    levelName->clear();
    Find<QTabWidget>(*form, "Tabs")->setCurrentIndex(0);
    QVERIFY(Drop(*form, {dropped}));
    expectOpened();
  }

  // An opened level is no unsaved work.
  QVERIFY(form->close());
  QVERIFY(program.dialogs.boxes.empty());

  // Retouch the background: the final picture follows it; save over the
  // same folder.
  const std::string background = program.folder + "background.bmp";
  QImage image(504, 350, QImage::Format_RGB32);
  image.fill(qRgb(7, 8, 9));
  QVERIFY(image.save(Q(background), "BMP"));
  program.dialogs.files.push_back(background);
  Click(*form, "LoadBGButton");
  QCOMPARE(FinalPixel(*form, 10, 360), qRgb(7, 8, 9));
  program.dialogs.answers.push_back(TMsgAnswer::Yes);
  Click(*form, "SaveLevButton");
  QVERIFY2(program.dialogs.boxes == std::vector{kOverwriteBox},
           BoxesText(program.dialogs.boxes).c_str());
  const QImage saved(Q(cave + "/Level.png"), "PNG");
  const QImage before = QImage::fromData(written.data(), static_cast<int>(written.size()), "PNG");
  QCOMPARE(saved.pixel(10, 360), qRgb(7, 8, 9));
  QCOMPARE(saved.copy(0, 0, 504, 350), before.copy(0, 0, 504, 350));
  QCOMPARE(saved.copy(0, 700, 504, 350), before.copy(0, 700, 504, 350));

  // A folder that is no LOSP level says what is wrong with it.
  program.dialogs.boxes.clear();
  program.dialogs.files.push_back(program.levels);
  Click(*form, "OpenLospButton");
  QVERIFY2(program.dialogs.boxes == std::vector{ErrorShown("LOSP level " + program.levels +
                                                           ": no map file levels.lev.")},
           BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(form->windowTitle(), QString("Ormel - Cave"));
}

// A PNG is shown, and composed with its pixels while it stays a PNG; an
// unknown extension keeps its closing parenthesis without a period.
void WindowTest::pictureErrors() {
  Program program;
  auto form = program.Start();
  const std::string png = program.folder + "materials.png";
  QImage image(504, 350, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  QVERIFY(image.save(Q(png), "PNG"));
  program.dialogs.files.push_back(png);
  Click(*form, "LoadMatButton");
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(!form->Work().MaterImage.Picture().IsBitmap());
  QCOMPARE(Find(*form, "MaterImage")->grab().toImage().pixel(5, 5), qRgb(10, 200, 30));

  Click(*form, "CreateLevButton");
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(form->Work().Image3.Picture().Shown()->GetPixel(5, 705), MakeColor(10, 200, 30));
  QVERIFY(!form->Work().MaterImage.Picture().IsBitmap());
  QVERIFY(form->Work().MaterImage.Picture().FileForm());
  const std::string xyz = program.folder + "picture.xyz";
  WriteBytes(xyz, "x");
  program.dialogs.files.push_back(xyz);
  Click(*form, "LoadBGButton");
  const std::vector expected{ErrorShown("Unknown picture file extension (.xyz)")};
  QVERIFY2(program.dialogs.boxes == expected, BoxesText(program.dialogs.boxes).c_str());
  // The composition only read the empty background; the failed load left it empty.
  QVERIFY(form->Work().BGImage.IsEmpty());
}

void WindowTest::sizeWarning_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<int>("box");  // 0: none, 1: clipped, 2: not filling the layer
  QTest::newRow("640 x 480") << QSize(640, 480) << 1;
  QTest::newRow("504 x 350") << QSize(504, 350) << 0;
  QTest::newRow("504 x 349") << QSize(504, 349) << 2;
  QTest::newRow("600 x 50") << QSize(600, 50) << 1;
}

// A loaded picture sizes its holder and view; a size other than 504 x 350 warns.
void WindowTest::sizeWarning() {
  QFETCH(QSize, size);
  QFETCH(int, box);
  Program program;
  auto form = program.Start();
  const std::string bmp = program.folder + "background.bmp";
  QImage image(size, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  QVERIFY(image.save(Q(bmp), "BMP"));
  program.dialogs.files.push_back(bmp);
  Click(*form, "LoadBGButton");
  std::vector<ShownBox> expected;
  if (box != 0) expected.push_back(box == 1 ? kSizeBox : kSmallPictureBox);
  QVERIFY2(program.dialogs.boxes == expected, BoxesText(program.dialogs.boxes).c_str());
  QWidget* view = Find(*form, "BGImage");
  QCOMPARE(view->size(), size);
  QCOMPARE(view->grab().toImage().pixel(size.width() - 1, size.height() - 1), qRgb(1, 2, 3));
}

// Option edits change the options at once; "Save options" writes them.
void WindowTest::optionEdits() {
  Program program;
  auto form = program.Start();
  auto* lospPath = Find<QLineEdit>(*form, "LospPath");
  lospPath->selectAll();
  QTest::keyClicks(lospPath, "/new levels ");
  auto* palette = Find<QLineEdit>(*form, "PaletteEdit");
  palette->selectAll();
  QTest::keyClicks(palette, "missing.act");
  Find<QRadioButton>(*form, "Fine")->click();
  Find<QCheckBox>(*form, "DirtBox")->click();
  const OptionValues& options = form->Work().options;
  QCOMPARE(Q(options.LospFolder), QString("/new levels "));
  QCOMPARE(Q(options.PaletteName), QString("missing.act"));
  QCOMPARE(options.BGMode, BackgroundMode::kFine);
  QVERIFY(options.CreateBehindDirt);

  // A command sees the unsaved palette name.
  LoadLevel(program, *form, program.levelFile);
  QVERIFY2(program.dialogs.boxes == std::vector{ErrorShown("File not found.")},
           BoxesText(program.dialogs.boxes).c_str());

  Click(*form, "SetPathBut");
  QCOMPARE(Q(ReadText(program.folder + "ormel.ini")),
           QString("/new levels \r\n8429823\r\n0\r\n8397055\r\n8397055\r\nmissing.act\r\n1\r\n"
                   "TRUE\r\n"));
  Find<QRadioButton>(*form, "Coarse")->click();
  QCOMPARE(options.BGMode, BackgroundMode::kCoarse);
}

void WindowTest::errorBoxText_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  // clang-format off
  QTest::newRow("letter") << "File not found" << "File not found.";
  QTest::newRow("parenthesis") << "Unknown picture file extension (.xyz)"
                               << "Unknown picture file extension (.xyz)";
  QTest::newRow("period") << "Done." << "Done.";
  QTest::newRow("hyphen below period") << "a-" << "a-";
  QTest::newRow("slash above period") << "a/" << "a/.";
  QTest::newRow("byte above 0x7f") << QString::fromUtf8("caf\xc3\xa9")
                                   << QString::fromUtf8("caf\xc3\xa9.");
  QTest::newRow("empty") << "" << "";
  // clang-format on
}

void WindowTest::errorBoxText() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(Q(ErrorBoxText(message.toStdString())), shown);
}

// Not modal; OK and Enter hide it, Esc does not; it keeps its place.
void WindowTest::aboutBox() {
  Program program;
  auto form = program.Start();
  form->show();
  TAboutBox* about = form->AboutBox();
  QVERIFY(about && !about->isVisible());
  Click(*form, "AboutButton");
  QVERIFY(QTest::qWaitForWindowExposed(about));
  QVERIFY(!about->isModal());
  QCOMPARE(about->windowTitle(), QString("About"));
  QCOMPARE(about->size(), QSize(298, 213));
  const QPoint offCentre = about->frameGeometry().center() -
                           QGuiApplication::primaryScreen()->availableGeometry().center();
  QVERIFY(offCentre.manhattanLength() <= 4);
  const std::pair<const char*, const char*> labels[] = {{"ProductName", "Ormel"},
                                                        {"Version", "v0.55"}};
  for (const auto& [name, text] : labels)
    QCOMPARE(Find<QLabel>(*about, name)->text(), QString(text));
  QCOMPARE(Find<QLabel>(*about, "ProgramIcon")->pixmap().size(), QSize(90, 75));
  // No made-up web address: where to read more.
  QCOMPARE(Find<QLabel>(*about, "Comments")->text(), QString("Manual: man ormel"));
  QCOMPARE(Find(*about, "Panel1")->geometry(), QRect(8, 8, 281, 161));
  QCOMPARE(Find(*about, "OKButton")->geometry(), QRect(111, 180, 75, 25));
  QVERIFY(Find(*form, "LevelLoadButton")->isEnabled());
  QVERIFY(SaveScreenshot(*about, "AboutBox"));

  QTest::keyClick(about, Qt::Key_Escape);
  QVERIFY(about->isVisible());
  QTest::keyClick(about, Qt::Key_Return);
  QVERIFY(!about->isVisible());

  about->move(about->pos() + QPoint(-40, 30));
  const QPoint place = about->pos();
  Click(*form, "AboutButton");
  QVERIFY(about->isVisible());
  QCOMPARE(about->pos(), place);
  Click(*about, "OKButton");
  QVERIFY(!about->isVisible());
}

void WindowTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("out");
  QTest::addColumn<QString>("error");
  QTest::newRow("help") << QStringList{"--help"} << 0
                        << "Usage: ormel [options] [LEVEL.lev | LOSPLEVEL | FOLDER]"
                        << "";
  QTest::newRow("version") << QStringList{"--version"} << 0 << "ormel " ORMEL_VERSION "\n"
                           << "";
  QTest::newRow("Qt's own options")
      << QStringList{"-platform", "offscreen", "-session", "1234abc", "-reverse", "-v"} << 0
      << "ormel " ORMEL_VERSION "\n"
      << "";
  QTest::newRow("unknown option") << QStringList{"a.lev", "--frobnicate=1"} << 2 << ""
                                  << "ormel: unknown option '--frobnicate'\nTry 'ormel --help'.\n";
  QTest::newRow("unknown one-dash option")
      << QStringList{"-frob"} << 2 << ""
      << "ormel: unknown option '-frob'\nTry 'ormel --help'.\n";
  QTest::newRow("missing value")
      << QStringList{"-platform"} << 2 << ""
      << "ormel: Missing value after '-platform'.\nTry 'ormel --help'.\n";
  QTest::newRow("two levels")
      << QStringList{"a.lev", "b.lev"} << 2 << ""
      << "ormel: unexpected argument 'b.lev': give at most one level file or folder\nTry 'ormel "
         "--help'.\n";
}

// The program answers these on the terminal and opens no window, so it
// needs no display.
void WindowTest::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(int, exitCode);
  QFETCH(QString, out);
  QFETCH(QString, error);
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(name);
  }
  program.setProcessEnvironment(environment);
  program.start(ORMEL_BIN_DIR "/ormel", arguments);
  QVERIFY(program.waitForFinished(20000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), exitCode);
  const QString stdOut = program.readAllStandardOutput();
  const QString stdErr = program.readAllStandardError();
  QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
  QCOMPARE(stdErr, error);
}

// The title names the level; the level name follows the level file until
// the user types one of their own.
void WindowTest::levelNameAndTitle() {
  Program program;
  const std::string other = program.folder + "Other.Map.LEV";
  WriteBytes(other, LevelBytes());
  auto form = program.Start();
  auto* levelName = Find<QLineEdit>(*form, "LevelName");
  QCOMPARE(form->windowTitle(), QString("Ormel"));
  auto* tabs = Find<QTabWidget>(*form, "Tabs");
  tabs->setCurrentIndex(4);

  // The level shows on the Liero tab, whichever tab was in front.
  form->LoadLevelFile(program.levelFile);
  QCOMPARE(tabs->currentWidget()->objectName(), QString("LieroTab"));
  QCOMPARE(form->windowTitle(), QString("Ormel - cave.lev"));
  QCOMPARE(levelName->text(), QString("cave"));
  QVERIFY(Find(*form, "SaveLevButton")->isEnabled());

  LoadLevel(program, *form, other);
  QCOMPARE(form->windowTitle(), QString("Ormel - Other.Map.LEV"));
  QCOMPARE(levelName->text(), QString("Other.Map"));

  levelName->selectAll();
  QTest::keyClicks(levelName, "Mine");
  form->LoadLevelFile(program.levelFile);
  QCOMPARE(levelName->text(), QString("Mine"));

  // A failed load names the file at fault and leaves title, name and tab alone.
  tabs->setCurrentIndex(4);
  form->LoadLevelFile(program.folder + "missing.lev");
  QCOMPARE(tabs->currentIndex(), 4);
  QCOMPARE(program.dialogs.boxes.size(), 1u);
  QCOMPARE(program.dialogs.boxes[0].caption, std::string("Ormel"));
  QCOMPARE(form->windowTitle(), QString("Ormel - cave.lev"));
  QCOMPARE(levelName->text(), QString("Mine"));

  levelName->clear();
  form->LoadLevelFile(other);
  QCOMPARE(levelName->text(), QString("Other.Map"));
}

// A level file dropped anywhere loads as a level; a picture dropped on a
// layer view loads into that layer, with the size warning; elsewhere it is
// refused.
void WindowTest::drops() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  const std::string small = program.folder + "small.bmp";
  QImage image(100, 80, QImage::Format_RGB32);
  image.fill(qRgb(40, 50, 60));
  QVERIFY(image.save(Q(small), "BMP"));

  auto drop = [&](const std::string& file, QWidget* on, QPoint at) {
    return Drop(*form, {file}, *on, at);
  };
  auto* tabs = Find<QTabWidget>(*form, "Tabs");
  tabs->setCurrentWidget(Find(*form, "BGTab"));
  QWidget* bgImage = Find(*form, "BGImage");
  QVERIFY(drop(program.levelFile, bgImage, {5, 5}));
  QCOMPARE(form->windowTitle(), QString("Ormel - cave.lev"));
  QVERIFY(form->Work().BGImage.IsEmpty());

  QVERIFY(!drop(small, Find(*form, "LoadBGButton"), {5, 5}));
  QVERIFY(form->Work().BGImage.IsEmpty());
  QVERIFY(drop(small, bgImage, {300, 200}));
  QCOMPARE(form->Work().BGImage.Width(), 100);
  QVERIFY2(program.dialogs.boxes == std::vector{kSmallPictureBox},
           BoxesText(program.dialogs.boxes).c_str());

  tabs->setCurrentWidget(Find(*form, "MaterialTab"));
  QVERIFY(drop(small, Find(*form, "MaterImage"), {50, 50}));
  QCOMPARE(form->Work().MaterImage.Width(), 100);
  QVERIFY(form->Work().LevelImage.Width() == 504);

  // Fields leave a dropped file to the window rather than take its address.
  for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
    if (edit->window() == form.get())
      QVERIFY2(!edit->acceptDrops(), qPrintable(edit->objectName()));
  }
}

// The Liero tab says what a level file held besides a classic level's
// indices; a PNG map loads through "Load Liero Level" and the command line,
// and a dropped one loads as a level unless it lands on a layer.
void WindowTest::levelLayoutsSayWhatWasRead() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  auto* info = Find<QLabel>(*form, "LieroTabInfo");
  const std::string bytes = LevelBytes();
  const test::Bytes indices(bytes.begin(), bytes.end());
  const std::string sized = program.folder + "sized.lev";
  WriteBytes(sized, test::Joined({test::SizedHeader(504, 350), indices,
                                  test::PaletteBlock(test::Bytes(768, 21))}));
  std::vector<std::uint8_t> plte;
  for (int e = 0; e < 256; ++e)
    plte.insert(plte.end(), {std::uint8_t(e), 7, std::uint8_t(255 - e)});
  const std::string map = program.folder + "map.png";
  WriteBytes(map, test::PalettedPng(504, 350, 8, false, plte, LevelIndex));

  LoadLevel(program, *form, sized);
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(info->isVisible());
  QVERIFY(info->toolTip().startsWith("sized.lev: sized level, own palette; "));
  // A file name that looks like markup shows as it is.
  const std::string tagged = program.folder + "<b>sized.lev";
  std::filesystem::copy_file(sized, tagged);
  form->LoadLevelFile(tagged);
  QVERIFY(info->toolTip().startsWith("<b>sized.lev: sized level, own palette; "));
  QVERIFY(info->text().startsWith("<b>sized.lev: "));
  QCOMPARE(info->textFormat(), Qt::PlainText);
  QCOMPARE(form->Work().LevelImage.Picture().Shown()->GetPixel(0, 0), MakeColor(84, 84, 84));

  LoadLevel(program, *form, program.levelFile);
  QVERIFY(info->toolTip().startsWith("cave.lev: 2 things to know in the game:\n"));

  // The games use a palette only after its mark, whatever follows it.
  const std::string unmarked = program.folder + "old.lev";
  WriteBytes(unmarked, test::Joined({indices, test::Bytes(778, 21)}));
  form->LoadLevelFile(unmarked);
  QVERIFY(info->toolTip().startsWith("old.lev: palette without the POWERLEVEL mark; "));
  const std::string power = program.folder + "power.lev";
  WriteBytes(power, test::Joined({indices, test::PaletteBlock(test::Bytes(768, 21)), {0, 0}}));
  form->LoadLevelFile(power);
  QVERIFY(info->toolTip().startsWith("power.lev: own palette; "));
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());

  form->LoadLevelFile(map);
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(info->toolTip().startsWith("map.png: paletted PNG map; "));
  QCOMPARE(form->Work().LevelImage.Picture().Shown()->GetPixel(0, 0), MakeColor(12, 7, 243));
  QVERIFY(form->Work().levelMap == [&] {
    LevelMap level;
    std::copy(indices.begin(), indices.end(), level.begin());
    return level;
  }());

  // Dropped: on the materials layer it is that layer's picture; elsewhere a level.
  auto drop = [&](const std::string& file, QWidget* on) {
    const bool taken = Drop(*form, {file}, *on, QPoint(20, 10));
    QTest::qWait(20);
    return taken;
  };
  LoadLevel(program, *form, program.levelFile);
  auto* tabs = Find<QTabWidget>(*form, "Tabs");
  tabs->setCurrentWidget(Find(*form, "MaterialTab"));
  QVERIFY(drop(map, Find(*form, "MaterImage")));
  QCOMPARE(form->windowTitle(), QString("Ormel - cave.lev"));
  QCOMPARE(form->Work().MaterImage.Picture().Shown()->GetPixel(0, 0), MakeColor(12, 7, 243));
  QVERIFY(drop(map, Find(*form, "CalcMatButton")));
  QCOMPARE(form->windowTitle(), QString("Ormel - map.png"));
}

// Saves say where they went on the status line below the pages, with a
// way to open the folder; the next command takes the line away.
void WindowTest::savedNotice() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  QWidget* notice = Find(*form, "SavedNotice");
  auto* text = Find<QLabel>(*form, "SavedText");
  QVERIFY(!notice->isVisible());

  RunConversion(program, *form);
  const QString levelFolder = Q(program.levels + "/Cave");
  QVERIFY(notice->isVisible());
  QCOMPARE(text->toolTip(), "Saved " + levelFolder);
  QVERIFY(SaveScreenshot(*form, "SavedLine"));
  // The line lies below every page, so it covers nothing of the window's own.
  auto* tabs = Find<QTabWidget>(*form, "Tabs");
  const QRect line(notice->mapTo(form.get(), QPoint()), notice->size());
  QVERIFY(line.top() >= tabs->geometry().bottom());
  QVERIFY(line.right() < form->width());
  // "Saved NAME in FOLDER" at the designed size, the folder button right
  // beside the text, also in a wide window; a narrow one shortens the
  // folder first and keeps "Saved Cave" whole.
  const QString whole = "Saved Cave in " + QDir::toNativeSeparators(Q(program.levels));
  QWidget* openFolder = Find(*form, "OpenFolderButton");
  const auto besideText = [&] {
    return openFolder->mapTo(form.get(), QPoint()).x() - text->mapTo(form.get(), QPoint()).x() -
               text->width() <=
           8;
  };
  const QSize designed = form->size();
  for (int width : {designed.width(), 1200}) {
    form->resize(width, designed.height());
    QCOMPARE(text->text(), whole);
    QVERIFY(besideText());
  }
  form->resize(260, designed.height());
  QVERIFY(text->text().startsWith("Saved Cave in "));
  QVERIFY(text->text().size() < whole.size());
  QVERIFY(besideText());
  form->resize(designed);
  QCOMPARE(text->text(), whole);
  Click(*form, "OpenFolderButton");
  QCOMPARE(program.dialogs.opened, std::vector{levelFolder.toStdString()});

  Click(*form, "CalcMatButton");
  QVERIFY(!notice->isVisible());

  const std::string layer = program.folder + "layer.png";
  program.dialogs.files.push_back(layer);
  Click(*form, "SaveMatButton");
  QVERIFY(notice->isVisible());
  QCOMPARE(text->toolTip(), "Saved " + Q(layer));
  Click(*form, "OpenFolderButton");
  QCOMPARE(Q(program.dialogs.opened.back()), QDir(Q(program.folder)).absolutePath());

  // A desktop without a file manager says so; the line stays.
  program.dialogs.canOpen = false;
  Click(*form, "OpenFolderButton");
  QCOMPARE(program.dialogs.boxes.size(), 1u);
  QVERIFY(notice->isVisible());
  program.dialogs.boxes.clear();

  Click(*form, "SetPathBut");
  QCOMPARE(text->toolTip(), "Saved " + Q(program.folder + "ormel.ini"));
  Click(*form, "CloseNoticeButton");
  QVERIFY(!notice->isVisible());

  // Nothing written, nothing said: a Save LOSP level answered No.
  program.dialogs.answers.push_back(TMsgAnswer::No);
  Click(*form, "SaveLevButton");
  QVERIFY(!notice->isVisible());
}

// Every command explains itself in one or two sentences.
void WindowTest::toolTips() {
  Program program;
  auto form = program.Start();
  const QList<QPushButton*> buttons = form->findChildren<QPushButton*>();
  QVERIFY(buttons.size() >= 14);
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    if (!qobject_cast<QPushButton*>(widget) && !qobject_cast<QLineEdit*>(widget)) continue;
    if (widget->objectName().isEmpty() || widget->window() != form.get()) continue;
    const QString tip = widget->toolTip();
    QVERIFY2(!tip.isEmpty(), qPrintable(widget->objectName()));
    const qsizetype sentences = tip.count(QRegularExpression("[.?!](\\s|$)"));
    QVERIFY2(sentences >= 1 && sentences <= 3, qPrintable(tip));  // a key note may follow
  }
  QVERIFY(Find(*form, "LevelLoadButton")->toolTip().endsWith("(Ctrl+O)"));
  QVERIFY(Find(*form, "SaveLevButton")->toolTip().endsWith("(Ctrl+S)"));
}

void WindowTest::keys_data() {
  QTest::addColumn<QKeySequence>("keys");
  QTest::newRow("Ctrl+O") << QKeySequence("Ctrl+O");
  QTest::newRow("Ctrl+S") << QKeySequence("Ctrl+S");
  QTest::newRow("F1") << QKeySequence("F1");
  QTest::newRow("Ctrl+Q") << QKeySequence("Ctrl+Q");
}

void WindowTest::keys() {
  QFETCH(QKeySequence, keys);
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndActivate(*form));
  const QString name = QTest::currentDataTag();
  if (name == "Ctrl+S") {
    QTest::keySequence(form.get(), keys);  // disabled: nothing happens
    QVERIFY(program.dialogs.boxes.empty());
    QTest::keyClicks(Find<QLineEdit>(*form, "LevelName"), "Cave");
    QTest::keySequence(form.get(), keys);
    QVERIFY2(program.dialogs.boxes == std::vector{ErrorShown("Create the level before saving it.")},
             BoxesText(program.dialogs.boxes).c_str());
  } else if (name == "Ctrl+O") {
    program.dialogs.files.push_back(program.levelFile);
    QTest::keySequence(form.get(), keys);
    QCOMPARE(form->windowTitle(), QString("Ormel - cave.lev"));
  } else if (name == "F1") {
    QTest::keySequence(form.get(), keys);
    QVERIFY(form->AboutBox()->isVisible());
  } else {
    QTest::keySequence(form.get(), keys);
    QVERIFY(!form->isVisible());
  }
}

// The button beside LospPath picks the folder, starting at the current one.
void WindowTest::folderButton() {
  Program program;
  auto form = program.Start();
  auto* lospPath = Find<QLineEdit>(*form, "LospPath");
  QWidget* button = Find(*form, "LospPathButton");
  QVERIFY(!button->geometry().intersects(lospPath->geometry()));
  QCOMPARE(button->parentWidget(), lospPath->parentWidget());

  program.dialogs.files.push_back(std::nullopt);
  Click(*form, "LospPathButton");
  QCOMPARE(lospPath->text(), Q(program.levels));
  program.dialogs.files.push_back("/home/me/LOSP/Levels");
  Click(*form, "LospPathButton");
  QCOMPARE(program.dialogs.folderStarts, (std::vector{program.levels, program.levels}));
  QCOMPARE(lospPath->text(), QString("/home/me/LOSP/Levels"));
  QCOMPARE(Q(form->Work().options.LospFolder), QString("/home/me/LOSP/Levels"));
}

void WindowTest::growsWithWindow_data() {
  QTest::addColumn<QSize>("window");
  QTest::addColumn<int>("zoom");       // of the layer views
  QTest::addColumn<int>("finalZoom");  // of the final picture, which fits the width
  QTest::newRow("1240 x 960") << QSize(1240, 960) << 2 << 2;
  QTest::newRow("wide but low") << QSize(1240, 760) << 1 << 2;
  QTest::newRow("1700 x 1250") << QSize(1700, 1250) << 3 << 3;
  QTest::newRow("a little larger") << QSize(700, 600) << 1 << 1;
}

// Larger pages give the layer views whole zooms that fit and the final
// picture's scroll box the whole page; back at the designed size nothing
// has moved.
void WindowTest::growsWithWindow() {
  QFETCH(QSize, window);
  QFETCH(int, zoom);
  QFETCH(int, finalZoom);
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  RunConversion(program, *form);
  const QSize designed = form->size();
  auto* tabs = Find<QTabWidget>(*form, "Tabs");
  auto views = [&] {
    std::vector<std::pair<QString, TLayerView*>> all;
    for (const char* name : {"LevelImage", "BGImage", "MaterImage", "Image3"})
      all.emplace_back(name, Find<TLayerView>(*form, name));
    return all;
  };

  form->resize(window);
  for (int i = 0; i < 4; ++i) {
    tabs->setCurrentIndex(i);
    QTest::qWait(10);
    auto [name, view] = views()[i];
    const int expected = name == "Image3" ? finalZoom : zoom;
    QCOMPARE(view->Zoom(), expected);
    const QSize size = name == "Image3" ? QSize(504, 1050) : QSize(504, 350);
    QCOMPARE(view->size(), size * expected);
    QVERIFY(view->pos() == (name == "Image3" ? QPoint(8, 4) : QPoint(8, 48)));
    QVERIFY2(tabs->currentWidget()->rect().contains(
                 view->mapTo(tabs->currentWidget(), view->rect().bottomRight())) ||
                 name == "Image3",
             qPrintable(name));
  }
  QWidget* page = tabs->currentWidget();
  QCOMPARE(Find(*form, "ScrollBox1")->geometry(), QRect(0, 44, page->width(), page->height() - 44));
  auto* scrollBox = Find<QScrollArea>(*form, "ScrollBox1");
  QCOMPARE(scrollBox->horizontalScrollBar()->maximum(), 0);
  QCOMPARE(scrollBox->widget()->size(), QSize(8, 4) + QSize(504, 1050) * finalZoom);

  form->resize(designed);
  for (int i = 0; i < 4; ++i) {
    tabs->setCurrentIndex(i);
    QTest::qWait(10);
    QCOMPARE(views()[i].second->Zoom(), 1);
  }
  QCOMPARE(Find(*form, "LevelImage")->geometry(), QRect(8, 48, 504, 350));
  QCOMPARE(Find(*form, "Image3")->geometry(), QRect(8, 4, 504, 1050));
  QCOMPARE(Find(*form, "ScrollBox1")->geometry(), QRect(0, 44, 540, 365));
  QCOMPARE(Find(*form, "LevelLoadButton")->geometry(), QRect(8, 8, 100, 25));
}

void WindowTest::sharpPixels_data() {
  QTest::addColumn<QSize>("window");
  QTest::addColumn<int>("zoom");
  QTest::addColumn<qreal>("ratio");  // device pixels per view pixel
  QTest::newRow("1:1") << QSize() << 1 << 1.0;
  QTest::newRow("2:1") << QSize(1240, 960) << 2 << 1.0;
  QTest::newRow("3:1") << QSize(1700, 1250) << 3 << 1.0;
  QTest::newRow("1:1 on a HiDPI screen") << QSize() << 1 << 2.0;
  QTest::newRow("2:1 on a HiDPI screen") << QSize(1240, 960) << 2 << 2.0;
}

// Each picture pixel is a square of whole device pixels of its own colour,
// never blended with its neighbours, in a picture of alternating pixels.
void WindowTest::sharpPixels() {
  QFETCH(QSize, window);
  QFETCH(int, zoom);
  QFETCH(qreal, ratio);
  Program program;
  const std::string checker = program.folder + "checker.bmp";
  QImage image(504, 350, QImage::Format_RGB32);
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 504; ++x)
      image.setPixel(x, y, (x + y) % 2 ? qRgb(250, 0, 0) : qRgb(0, 0, 240));
  QVERIFY(image.save(Q(checker), "BMP"));
  auto form = program.Start();
  program.dialogs.files.push_back(checker);
  Click(*form, "LoadBGButton");
  QVERIFY(ShowAndWait(*form));
  if (window.isValid()) form->resize(window);
  Find<QTabWidget>(*form, "Tabs")->setCurrentWidget(Find(*form, "BGTab"));
  QTest::qWait(10);
  auto* view = Find<TLayerView>(*form, "BGImage");
  QCOMPARE(view->Zoom(), zoom);

  QImage shown(view->size() * ratio, QImage::Format_RGB32);
  shown.setDevicePixelRatio(ratio);
  view->render(&shown);
  const int block = int(zoom * ratio);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const QRgb expected = image.pixel(x / block, y / block);
      if (shown.pixel(x, y) != expected) {
        QFAIL(qPrintable(QString("device pixel %1,%2").arg(x).arg(y)));
      }
    }
  }
}

// Ctrl+wheel zooms the view under the pointer around the pointer, the wheel
// then moves the picture inside the view, Ctrl+0 fits it again; the keys
// Ctrl+plus and Ctrl+minus step.
void WindowTest::zoomByHand() {
  Program program;
  // Every pixel its own colour.
  const std::string gradient = program.folder + "gradient.bmp";
  QImage image(504, 350, QImage::Format_RGB32);
  auto colourAt = [](int x, int y) { return qRgb(x % 256, y, x / 256 * 100); };
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 504; ++x) image.setPixel(x, y, colourAt(x, y));
  QVERIFY(image.save(Q(gradient), "BMP"));
  auto form = program.Start();
  QVERIFY(ShowAndActivate(*form));
  program.dialogs.files.push_back(gradient);
  Click(*form, "LoadBGButton");
  Find<QTabWidget>(*form, "Tabs")->setCurrentWidget(Find(*form, "BGTab"));
  auto* view = Find<TLayerView>(*form, "BGImage");
  auto wheel = [&](QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
  };
  auto shownAt = [&](QPoint at) {
    return view->grab(QRect(at, QSize(1, 1))).toImage().pixel(0, 0);
  };

  // The picture pixel under the pointer stays under it.
  const QPoint pointer(300, 200);
  wheel(pointer, 120, Qt::ControlModifier);
  QCOMPARE(view->Zoom(), 2);
  QVERIFY(view->width() <= 524 && view->height() <= 353);  // within the page
  QCOMPARE(shownAt(pointer), colourAt(300, 200));
  QCOMPARE(shownAt(pointer + QPoint(2, 1)), colourAt(301, 200));
  QCOMPARE(shownAt(pointer - QPoint(2, 2)), colourAt(299, 199));

  // The wheel moves the picture up until its bottom row shows at the bottom.
  wheel(pointer, -120 * 20, Qt::NoModifier);
  QCOMPARE(shownAt(QPoint(0, view->height() - 1)), colourAt(150, 349));

  QTest::keySequence(form.get(), QKeySequence("Ctrl+0"));
  QCOMPARE(view->Zoom(), 1);
  QCOMPARE(view->geometry(), QRect(8, 48, 504, 350));
  QCOMPARE(shownAt(QPoint(0, 0)), colourAt(0, 0));
  QTest::keySequence(form.get(), QKeySequence(QKeySequence::ZoomIn));
  QTest::keySequence(form.get(), QKeySequence(QKeySequence::ZoomIn));
  QCOMPARE(view->Zoom(), 3);
  QTest::keySequence(form.get(), QKeySequence(QKeySequence::ZoomOut));
  QCOMPARE(view->Zoom(), 2);
  wheel(pointer, -120 * 5, Qt::ControlModifier);
  QCOMPARE(view->Zoom(), 1);  // never below 1:1

  // In the final picture's scroll box the scroll bars keep the spot in place.
  Click(*form, "CreateLevButton");
  Find<QTabWidget>(*form, "Tabs")->setCurrentWidget(Find(*form, "FinalTab"));
  auto* scrollBox = Find<QScrollArea>(*form, "ScrollBox1");
  auto* final = Find<TLayerView>(*form, "Image3");
  scrollBox->verticalScrollBar()->setValue(350);
  const QPoint spot(300, 200);  // in the scroll box's viewport: background row 196
  auto shownInBox = [&] {
    return scrollBox->viewport()->grab(QRect(spot, QSize(1, 1))).toImage().pixel(0, 0);
  };
  QCOMPARE(shownInBox(), colourAt(292, 196));
  QWheelEvent zoomIn(final->mapFrom(scrollBox->viewport(), spot),
                     scrollBox->viewport()->mapToGlobal(spot), QPoint(), QPoint(0, 120),
                     Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(final, &zoomIn);
  QCOMPARE(final->Zoom(), 2);
  QCOMPARE(shownInBox(), colourAt(292, 196));
}

// The zooms run 1:n ... 1:2, 1:1, 2:1 ... n:1 and stop at either end; a
// length of the picture takes the view pixels of every block it reaches into;
// zoomed out, a view pixel is the mean of its block (of what is left of a
// block at the right and bottom edges).
void WindowTest::zoomSteps() {
  struct Step {
    TZoom from;
    int steps;
    int mostOut;
    TZoom to;
  };
  const Step steps[] = {{1, -1, 4, TZoom::Out(2)},
                        {1, -3, 4, TZoom::Out(4)},
                        {1, -9, 4, TZoom::Out(4)},
                        {TZoom::Out(3), 1, 4, TZoom::Out(2)},
                        {TZoom::Out(2), 1, 4, 1},
                        {TZoom::Out(3), 3, 4, 2},
                        {2, -1, 4, 1},
                        {3, -3, 2, TZoom::Out(2)},
                        {1, -1, 1, 1},
                        {15, 4, 1, TLayerView::kMaxZoom},
                        {TZoom::Out(5), 0, 3, TZoom::Out(3)}};
  for (const Step& step : steps)
    QCOMPARE(step.from.Stepped(step.steps, step.mostOut, TLayerView::kMaxZoom), step.to);

  QCOMPARE(TZoom(3).ToView(QSize(504, 350)), QSize(1512, 1050));
  QCOMPARE(TZoom::Out(2).ToView(QSize(640, 480)), QSize(320, 240));
  QCOMPARE(TZoom::Out(3).ToView(QSize(504, 350)), QSize(168, 117));
  QCOMPARE(FitZoomOut(QSize(504, 350), QSize(504, 350)), 1);
  QCOMPARE(FitZoomOut(QSize(640, 480), QSize(504, 350)), 2);
  QCOMPARE(FitZoomOut(QSize(1600, 1200), QSize(524, 354)), 4);
  QCOMPARE(FitZoomOut(QSize(640, 480), QSize()), 1);

  // Bitmaps whose words are the view's own pixels, and those read pixel by pixel.
  const TColor pixels[3][3] = {{MakeColor(0, 0, 0), MakeColor(10, 20, 30), MakeColor(7, 7, 7)},
                               {MakeColor(20, 40, 60), MakeColor(30, 60, 91), MakeColor(9, 9, 9)},
                               {MakeColor(1, 2, 3), MakeColor(5, 6, 7), MakeColor(200, 100, 0)}};
  for (const int bits : {32, 24}) {
    Bitmap bitmap(3, 3, bits);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) bitmap.SetPixel(x, y, pixels[y][x]);
    const QImage shrunk = ShrinkBitmap(bitmap, 2);
    QCOMPARE(shrunk.size(), QSize(2, 2));
    QCOMPARE(shrunk.pixel(0, 0), qRgb(15, 30, 45));  // 45.25 rounds down
    QCOMPARE(shrunk.pixel(1, 0), qRgb(8, 8, 8));
    QCOMPARE(shrunk.pixel(0, 1), qRgb(3, 4, 5));
    QCOMPARE(shrunk.pixel(1, 1), qRgb(200, 100, 0));
  }
}

void WindowTest::zoomOutShowsTheWholePicture_data() {
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<QSize>("window");     // the designed size when empty
  QTest::addColumn<QList<int>>("outs");  // 1:n after each Zoom out
  QTest::newRow("640 x 480") << QSize(640, 480) << QSize() << QList<int>{2, 2};
  QTest::newRow("1600 x 1200") << QSize(1600, 1200) << QSize() << QList<int>{2, 3, 4, 4};
  QTest::newRow("1600 x 1200 in a large window")
      << QSize(1600, 1200) << QSize(1240, 960) << QList<int>{2, 2};
  QTest::newRow("a layer's size") << QSize(504, 350) << QSize() << QList<int>{1};
}

// Zoom out steps a picture larger than its room down to where it is seen
// whole, the part that is used outlined at every step; on the way the view
// stays within its room and the picture is dragged to each of its corners.
// Zoom in goes back a step, and Ctrl+0 (zoom to fit) shows it whole again.
// The view and the page's buttons keep their places.
void WindowTest::zoomOutShowsTheWholePicture() {
  QFETCH(QSize, picture);
  QFETCH(QSize, window);
  QFETCH(QList<int>, outs);
  Program program;
  // Blocks of 12 x 12 pixels of one colour, neither black nor white, so that
  // each view pixel at 1:2, 1:3 and 1:4 shows one block's colour.
  const auto colourAt = [](int x, int y) { return qRgb(x / 12 * 5 % 250, y / 12 * 3 % 250, 100); };
  QImage image(picture, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) image.setPixel(x, y, colourAt(x, y));
  const std::string file = program.folder + "large.png";
  QVERIFY(image.save(Q(file), "PNG"));
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  if (window.isValid()) form->resize(window);
  program.dialogs.files.push_back(file);
  Click(*form, "LoadBGButton");
  Find<QTabWidget>(*form, "Tabs")->setCurrentWidget(Find(*form, "BGTab"));
  QTest::qWait(10);
  auto* view = Find<TLayerView>(*form, "BGImage");
  QCOMPARE(view->Zoom(), TZoom(1));
  const QRect button = Find(*form, "LoadBGButton")->geometry();
  const QWidget* page = Find(*form, "BGTab");
  // The view's room: the page but for 8 pixels at its right and bottom.
  const QSize room = page->size() - QSize(8 + 8, 48 + 8);
  // Drags the picture `by` view pixels; it moves no further than its edges.
  const auto drag = [&](QPoint by) {
    const QPoint from(view->width() / 2, view->height() / 2);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, from + by);
    QTest::mouseRelease(view, Qt::LeftButton, {}, from + by);
  };

  for (int out : outs) {
    QTest::keySequence(form.get(), QKeySequence(QKeySequence::ZoomOut));
    const TZoom zoom = TZoom::Out(out);
    QCOMPARE(view->Zoom(), zoom);
    // No larger than its room, inside the page; the picture moves inside it.
    QCOMPARE(view->size(), zoom.ToView(picture).boundedTo(room));
    QCOMPARE(view->pos(), QPoint(8, 48));
    QVERIFY(page->rect().contains(view->geometry()));
    drag({5000, 5000});  // to the picture's top-left corner
    QImage shown = view->grab().toImage();
    for (const QPoint at : {QPoint(0, 0), QPoint(5, 7), QPoint(100, 60),
                            QPoint(shown.width() - 1, shown.height() - 1)})
      QCOMPARE(shown.pixel(at), colourAt(at.x() * out, at.y() * out));
    // The used part's edges, just outside the view pixels that show it, there
    // too when the picture is moved a little.
    const QSize hidden = zoom.ToView(picture) - view->size();
    for (const QPoint moved : {QPoint(), QPoint(20, 10)}) {
      if (picture == QSize(504, 350) || hidden.width() < moved.x() || hidden.height() < moved.y())
        continue;
      drag(-moved);
      shown = view->grab().toImage();
      drag(moved);
      const QPoint end = QPoint(zoom.ToView(504), zoom.ToView(350)) - moved;
      const auto outline = [&](int x, int y) {
        return shown.pixel(x, y) == qRgb(255, 255, 255) || shown.pixel(x, y) == qRgb(0, 0, 0);
      };
      QVERIFY(outline(end.x(), 10) && !outline(end.x() - 1, 10) && !outline(end.x() + 1, 10));
      QVERIFY(outline(10, end.y()) && !outline(10, end.y() - 1) && !outline(10, end.y() + 1));
    }
    // Dragged the other way, it shows the picture's bottom-right corner.
    drag({-5000, -5000});
    shown = view->grab().toImage();
    const QPoint last(zoom.ToView(picture.width()) - 1, zoom.ToView(picture.height()) - 1);
    QCOMPARE(shown.pixel(shown.width() - 1, shown.height() - 1),
             colourAt(last.x() * out, last.y() * out));
    QCOMPARE(shown.pixel(shown.width() - 1, 0), colourAt(last.x() * out, hidden.height() * out));
  }
  QVERIFY(
      SaveScreenshot(*form, QString("ZoomedOut%1at1to%2").arg(picture.width()).arg(outs.back())));
  QTest::keySequence(form.get(), QKeySequence(QKeySequence::ZoomIn));
  QCOMPARE(view->Zoom(), outs.size() > 1 ? TZoom::Out(outs.back() - 1) : TZoom(2));
  QTest::keySequence(form.get(), QKeySequence("Ctrl+0"));
  QCOMPARE(view->Zoom(), TZoom::Out(outs.back()));  // seen whole again
  QCOMPARE(Find(*form, "LoadBGButton")->geometry(), button);
}

// A picture of one colour, written as another program would: in place, or
// as a new file renamed over the old one.
void WritePicture(const std::string& path, QSize size, QRgb colour, bool byRename) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  const QString format = QFileInfo(Q(path)).suffix().toUpper();
  if (!byRename) {
    QVERIFY(image.save(Q(path), qPrintable(format)));
    return;
  }
  const std::string fresh = path + ".new";
  QVERIFY(image.save(Q(fresh), qPrintable(format)));
  QCOMPARE(std::rename(fresh.c_str(), path.c_str()), 0);
}

void WindowTest::linkedLayerFollowsFile_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("byRename");
  QTest::addColumn<QSize>("newSize");
  QTest::addColumn<QString>("warning");  // on the line above the layer; none when empty
  QTest::newRow("bmp in place") << "bg.bmp" << false << QSize(504, 350) << "";
  QTest::newRow("bmp by rename") << "bg.bmp" << true << QSize(504, 350) << "";
  QTest::newRow("png by rename") << "bg.png" << true << QSize(504, 350) << "";
  QTest::newRow("larger") << "bg.png" << false << QSize(640, 480)
                          << "bg.png is 640 \u00D7 480, a layer is 504 \u00D7 350; the picture "
                             "will be clipped.";
  QTest::newRow("smaller") << "bg.png" << false << QSize(320, 200)
                           << "bg.png is 320 \u00D7 200, a layer is 504 \u00D7 350; the picture "
                              "will not fill the layer.";
}

// A layer loaded from a file, or saved to one, follows what another program
// writes to that file, twice in a row.
void WindowTest::linkedLayerFollowsFile() {
  QFETCH(QString, file);
  QFETCH(bool, byRename);
  QFETCH(QSize, newSize);
  QFETCH(QString, warning);
  Program program;
  const std::string path = program.folder + file.toStdString();
  WritePicture(path, QSize(504, 350), qRgb(200, 0, 0), false);
  auto form = program.Start();
  form->Links().SetSettleTime(30);  // a whole file is written at once here
  program.dialogs.files.push_back(path);
  Click(*form, "LoadBGButton");
  const LayerHolder& background = form->Work().BGImage;
  auto shown = [&] { return Rgb(background.Picture().Shown()->GetPixel(5, 5)); };
  QCOMPARE(shown(), qRgb(200, 0, 0));

  WritePicture(path, newSize, qRgb(0, 0, 210), byRename);
  QTRY_COMPARE(shown(), qRgb(0, 0, 210));
  QCOMPARE(background.Width(), newSize.width());
  QCOMPARE(Find(*form, "BGImage")->size(), newSize);
  // A new size is told on the line above the layer, never in a box.
  auto* notice = Find<QLabel>(*form, "BGTabNotice");
  QCOMPARE(notice->isHidden(), warning.isEmpty());
  if (!warning.isEmpty())
    QVERIFY2(notice->toolTip().startsWith(warning), qPrintable(notice->toolTip()));
  // A larger picture shows the part that is used outlined.
  if (newSize.width() > 504) {
    const QImage shownView = Find(*form, "BGImage")->grab().toImage();
    QCOMPARE(shownView.pixel(503, 100), qRgb(0, 0, 210));
    QVERIFY(shownView.pixel(504, 100) != qRgb(0, 0, 210));
    QVERIFY(shownView.pixel(100, 350) != qRgb(0, 0, 210));
    QCOMPARE(shownView.pixel(505, 351), qRgb(0, 0, 210));
  }
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());

  WritePicture(path, newSize, qRgb(0, 160, 0), byRename);
  QTRY_COMPARE(shown(), qRgb(0, 160, 0));
  QVERIFY(notice->isHidden());
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());

  // A layer saved to a file follows it too.
  const std::string saved = program.folder + "saved.bmp";
  program.dialogs.files.push_back(saved);
  Click(*form, "SaveBGButton");
  WritePicture(saved, newSize, qRgb(9, 9, 9), byRename);
  QTRY_COMPARE(shown(), qRgb(9, 9, 9));
}

// A file that another program is still writing is loaded once it is whole,
// without an error for the half that was there first.
void WindowTest::halfWrittenFileWaits() {
  Program program;
  const std::string path = program.folder + "bg.bmp";
  WritePicture(path, QSize(504, 350), qRgb(200, 0, 0), false);
  auto form = program.Start();
  program.dialogs.files.push_back(path);
  Click(*form, "LoadBGButton");

  const std::string whole = program.folder + "whole.bmp";
  WritePicture(whole, QSize(504, 350), qRgb(0, 0, 210), false);
  const std::string bytes = ReadText(whole);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes.substr(0, bytes.size() / 2);
  }
  QTest::qWait(180);  // longer than one look, shorter than two
  WriteBytes(path, bytes);
  const LayerHolder& background = form->Work().BGImage;
  QTRY_COMPARE(background.Picture().Shown()->GetPixel(5, 5), MakeColor(0, 0, 210));
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
}

namespace {

// Loads cave.lev and the background from bg.bmp, all red, then presses
// "Calculate"; returns the picture's path.
std::string LoadBackgroundThenCalculate(Program& program, TOrmelForm& form) {
  LoadLevel(program, form, program.levelFile);
  const std::string path = program.folder + "bg.bmp";
  WritePicture(path, QSize(504, 350), qRgb(200, 0, 0), false);
  program.dialogs.files.push_back(path);
  Click(form, "LoadBGButton");
  Click(form, "CalcBGButton");
  return path;
}

}  // namespace

// A layer drawn by a command no longer follows its file.
void WindowTest::drawingUnlinks() {
  Program program;
  auto form = program.Start();
  const std::string path = LoadBackgroundThenCalculate(program, *form);
  const TColor calculated = form->Work().BGImage.Picture().Shown()->GetPixel(5, 5);

  WritePicture(path, QSize(504, 350), qRgb(0, 0, 210), false);
  QTest::qWait(600);
  QCOMPARE(form->Work().BGImage.Picture().Shown()->GetPixel(5, 5), calculated);
  QVERIFY(program.dialogs.boxes.empty());
}

// "Blank level…" beside the palette writes the pictures of a blank level,
// named after the level name, as the converter's --template does with the
// Options palette; existing ones are replaced only when the user says so.
void WindowTest::blankLevel() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  QWidget* button = Find(*form, "BlankLevelButton");
  for (QWidget* other : button->parentWidget()->findChildren<QWidget*>()) {
    if (other != button && other->parentWidget() == button->parentWidget())
      QVERIFY2(!other->geometry().intersects(button->geometry()), qPrintable(other->objectName()));
  }
  QTest::keyClicks(Find<QLineEdit>(*form, "LevelName"), "arena");
  const std::string painted = program.folder + "paint";
  const std::string expected = program.folder + "expected";
  std::filesystem::create_directory(painted);
  std::filesystem::create_directory(expected);
  ConvertSettings settings;
  settings.exportFolder = expected;
  settings.palettePath = program.folder + "Liero.act";
  QCOMPARE(WriteLevelTemplate("arena", settings).outcome, LevelOutcome::kWritten);

  program.dialogs.files.push_back(painted);
  QTest::keySequence(form.get(), QKeySequence("Ctrl+Shift+N"));
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  const std::vector<std::string> files = TemplateFilesOf(painted, "arena");
  // The status line names the three pictures.
  QCOMPARE(Find<QLabel>(*form, "SavedText")->toolTip(),
           Q("Saved " + files[0] + "\nSaved " + files[1] + "\nSaved " + files[2]));
  const std::vector<std::string> wanted = TemplateFilesOf(expected, "arena");
  for (std::size_t i = 0; i < files.size(); ++i) {
    QVERIFY2(ReadBytes(files[i]) == ReadBytes(wanted[i]), files[i].c_str());
  }

  WriteBytes(files[2], "mine");
  for (const TMsgAnswer answer : {TMsgAnswer::No, TMsgAnswer::Yes}) {
    program.dialogs.ClearBoxes();
    program.dialogs.files.push_back(painted);
    program.dialogs.answers.push_back(answer);
    Click(*form, "BlankLevelButton");
    const std::vector expectedBoxes{ShownBox{"Warning", TMsgIcon::Warning,
                                             "The pictures of arena exist. Replace them?",
                                             TMsgButtons::YesNo}};
    QVERIFY2(program.dialogs.boxes == expectedBoxes, BoxesText(program.dialogs.boxes).c_str());
    QCOMPARE(ReadBytes(files[2]) == ReadBytes(wanted[2]), answer == TMsgAnswer::Yes);
  }
}

// "Edit…" saves the layer to a PNG of this session, links it and hands it to
// the image editor; the editor's save comes back. The designed controls and
// the About button keep clear of it.
void WindowTest::editButtons() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  const std::pair<const char*, const char*> rows[] = {{"EditLevelButton", "BmpSaveBut"},
                                                      {"EditBGButton", "SaveBGButton"},
                                                      {"EditMatButton", "SaveMatButton"}};
  QWidget* about = Find(*form, "AboutButton");
  for (const auto& [edit, save] : rows) {
    QWidget* button = Find(*form, edit);
    QCOMPARE(button->parentWidget(), Find(*form, save)->parentWidget());
    QCOMPARE(button->geometry().top(), 8);
    QCOMPARE(button->geometry().left(), Find(*form, save)->geometry().right() + 9);
    const QRect onWindow(button->mapTo(form.get(), QPoint()), button->size());
    QVERIFY2(!onWindow.intersects(about->geometry()), edit);
    for (QWidget* other : button->parentWidget()->findChildren<QWidget*>()) {
      if (other != button && other->parentWidget() == button->parentWidget())
        QVERIFY2(!other->geometry().intersects(button->geometry()),
                 qPrintable(other->objectName()));
    }
  }

  Click(*form, "EditMatButton");  // an empty layer: nothing to edit
  QVERIFY(program.dialogs.opened.empty());
  QVERIFY2((program.dialogs.boxes ==
            std::vector<ShownBox>{{"Information", TMsgIcon::Information,
                                   "The materials layer is empty: there is nothing to edit.",
                                   TMsgButtons::OK}}),
           BoxesText(program.dialogs.boxes).c_str());
  program.dialogs.ClearBoxes();
  LoadLevel(program, *form, program.levelFile);
  Click(*form, "CalcMatButton");
  Click(*form, "EditMatButton");
  QCOMPARE(program.dialogs.opened.size(), 1u);
  const std::string file = program.dialogs.opened[0];
  QVERIFY(QFileInfo(Q(file)).fileName() == "materials.png");
  QImage written(Q(file), "PNG");
  const Bitmap& materials = *form->Work().MaterImage.Picture().Shown();
  QCOMPARE(written.pixel(0, 0), Rgb(materials.GetPixel(0, 0)));
  QCOMPARE(written.pixel(503, 349), Rgb(materials.GetPixel(503, 349)));

  written.setPixel(10, 10, qRgb(1, 2, 3));
  QVERIFY(written.save(Q(file), "PNG"));
  QTRY_COMPARE(form->Work().MaterImage.Picture().Shown()->GetPixel(10, 10), MakeColor(1, 2, 3));
  Click(*form, "EditMatButton");  // linked already: opened again, not written over
  QCOMPARE(program.dialogs.opened, (std::vector{file, file}));
  QCOMPARE(QImage(Q(file), "PNG").pixel(10, 10), qRgb(1, 2, 3));
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());

  // A desktop without an image editor says so; the layer stays linked.
  program.dialogs.canOpen = false;
  Click(*form, "EditMatButton");
  QVERIFY2(program.dialogs.boxes ==
               std::vector{ErrorShown("No program is set up to open " + file + ".")},
           BoxesText(program.dialogs.boxes).c_str());
}

// A wide window shows the layers at 2:1.
void WindowTest::wideWindowZoomsTheLayers() {
  Program program;
  auto form = program.Start();
  RunConversion(program, *form);
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(ShowAndWait(*form));
  form->resize(1240, 960);
  SaveScreenshots(*form, "Wide");
  QCOMPARE(Find<TLayerView>(*form, "LevelImage")->Zoom(), 2);
}

namespace {

// A second level: the first one's bands, turned upside down.
std::string OtherLevelBytes() {
  std::string bytes = LevelBytes();
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

}  // namespace

// The rules of the level being made are the level document's; the window
// recomposes after each command, turns its question into a box and its
// answers into the document's, and shows its refusals in the error box.
void WindowTest::windowFollowsTheLevelDocument() {
  Program program;
  auto form = program.Start();
  RunConversion(program, *form);
  const std::string png = program.folder + "background.png";
  WritePicture(png, QSize(504, 350), qRgb(7, 8, 9), false);
  program.dialogs.files.push_back(png);
  Click(*form, "LoadBGButton");
  QCOMPARE(FinalPixel(*form, 3, 353), qRgb(7, 8, 9));

  const std::string other = program.folder + "other.lev";
  WriteBytes(other, OtherLevelBytes());
  LoadLevel(program, *form, other);
  QVERIFY(form->Work().Image3.IsEmpty());
  const ShownBox question{"Warning", TMsgIcon::Warning,
                          "The materials were made for cave.lev.\r"
                          "Calculate them again for other.lev?",
                          TMsgButtons::YesNoCancel};
  program.dialogs.ClearBoxes();
  program.dialogs.answers.push_back(TMsgAnswer::Cancel);
  Click(*form, "CreateLevButton");
  QVERIFY2(program.dialogs.boxes == std::vector{question},
           BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(form->Work().Image3.IsEmpty());
  program.dialogs.answers.push_back(TMsgAnswer::Yes);
  Click(*form, "CreateLevButton");
  QCOMPARE(form->Document().Record(LayerId::kMaterials).drawnFor, other);
  QVERIFY(!form->Work().Image3.IsEmpty());

  // Saved into the folder the level is kept in: refused before any question.
  const std::string kept = program.levels + "/Kept/Kept.lev";
  QVERIFY(QDir().mkpath(Q(program.levels + "/Kept")));
  WriteBytes(kept, LevelBytes());
  program.levelFile = kept;
  program.dialogs.ClearBoxes();
  program.dialogs.answers.push_back(TMsgAnswer::Yes);  // were replacing asked
  RunConversion(program, *form);
  QCOMPARE(Find<QLineEdit>(*form, "LevelName")->text(), QString("Cave"));
  Find<QLineEdit>(*form, "LevelName")->setText("Kept");
  program.dialogs.ClearBoxes();
  Click(*form, "SaveLevButton");
  QVERIFY2(
      program.dialogs.boxes ==
          std::vector{ErrorShown(kept + " is one of the files this level is converted from; it is "
                                        "not written over.")},
      BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(ReadText(kept) == LevelBytes());
}

// A LOSP level opened while another Liero level is loaded: the commands that
// draw from that level ask first; No leaves the layer as opened, Yes draws,
// and the other commands ask no more.
void WindowTest::hiddenLevelIsAskedAbout() {
  Program program;
  auto form = program.Start();
  RunConversion(program, *form);
  const std::string other = program.folder + "other.lev";
  WriteBytes(other, OtherLevelBytes());
  LoadLevel(program, *form, other);
  program.dialogs.files.push_back(program.levels + "/Cave");
  Click(*form, "OpenLospButton");
  QVERIFY(Find(*form, "CalcMatButton")->isEnabled());

  const ShownBox question{"Warning", TMsgIcon::Warning,
                          "The layers open are those of the LOSP level Cave, but the Liero level "
                          "loaded is other.lev.\rCalculate the materials from other.lev?",
                          TMsgButtons::YesNo};
  program.dialogs.ClearBoxes();
  program.dialogs.answers.push_back(TMsgAnswer::No);
  Click(*form, "CalcMatButton");
  QVERIFY2(program.dialogs.boxes == std::vector{question},
           BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(form->Document().Record(LayerId::kMaterials).source, LayerSource::kLospLevel);
  QVERIFY(!form->Document().HasUnsavedWork());

  program.dialogs.ClearBoxes();
  program.dialogs.answers.push_back(TMsgAnswer::Yes);
  Click(*form, "CalcMatButton");
  QCOMPARE(program.dialogs.boxes.size(), std::size_t(1));
  QCOMPARE(form->Document().Record(LayerId::kMaterials).drawnFor, other);
  program.dialogs.ClearBoxes();
  Click(*form, "CalcBGButton");
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(form->Document().Record(LayerId::kBackground).drawnFor, other);
}

// Saving a layer over the file another layer follows moves the link: the
// other layer keeps its picture.
void WindowTest::oneFileOneLayer() {
  Program program;
  const std::string path = program.folder + "shared.png";
  WritePicture(path, QSize(504, 350), qRgb(200, 0, 0), false);
  auto form = program.Start();
  program.dialogs.files.push_back(path);
  Click(*form, "BmpLoadBut");
  LoadLevel(program, *form, program.levelFile);
  Click(*form, "CalcBGButton");
  const std::vector<std::uint8_t> level = form->Work().LevelImage.Picture().Shown()->Pixels();
  program.dialogs.files.push_back(path);
  Click(*form, "BmpLoadBut");  // the level layer follows shared.png again
  const std::vector<std::uint8_t> loaded = form->Work().LevelImage.Picture().Shown()->Pixels();
  QVERIFY(loaded != level);
  program.dialogs.files.push_back(path);
  Click(*form, "SaveBGButton");

  WritePicture(path, QSize(504, 350), qRgb(0, 0, 210), true);
  const LayerHolder& background = form->Work().BGImage;
  QTRY_COMPARE(Rgb(background.Picture().Shown()->GetPixel(5, 5)), qRgb(0, 0, 210));
  // Were the level layer still linked, it would be waiting or reading.
  QTRY_VERIFY(form->Links().Idle());
  QCOMPARE(form->Work().LevelImage.Picture().Shown()->Pixels(), loaded);
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
}

// A layer saved under a name the loader cannot read follows no file, and
// nothing pops up when another program touches that file.
void WindowTest::onlyPicturesAreLinked() {
  Program program;
  auto form = program.Start();
  LoadLevel(program, *form, program.levelFile);
  Click(*form, "CalcBGButton");
  const std::string dat = program.folder + "background.dat";
  program.dialogs.files.push_back(dat);
  Click(*form, "SaveBGButton");
  QVERIFY(QFile::exists(Q(dat)));
  QVERIFY(!form->Links().LinkedFile(form->Work().BGImage));
  // A picture of the same folder that the level layer follows shows when
  // the watcher has looked at what happened there.
  const std::string png = program.folder + "level.png";
  WritePicture(png, QSize(504, 350), qRgb(1, 2, 3), false);
  program.dialogs.files.push_back(png);
  Click(*form, "BmpLoadBut");
  WriteBytes(dat, "something else");
  WritePicture(png, QSize(504, 350), qRgb(4, 5, 6), false);
  QTRY_COMPARE(Rgb(form->Work().LevelImage.Picture().Shown()->GetPixel(5, 5)), qRgb(4, 5, 6));
  QTRY_VERIFY(form->Links().Idle());
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(Find<QLabel>(*form, "BGTabNotice")->isHidden());
}

// A linked file that cannot be read, again and again, opens no box: one line
// above the layer names the layer and the file, replaced by the next, and
// gone once the file loads. The layer keeps its picture meanwhile.
void WindowTest::failedReloadsTellOnce() {
  Program program;
  const std::string path = program.folder + "bg.png";
  WritePicture(path, QSize(504, 350), qRgb(200, 0, 0), false);
  auto form = program.Start();
  program.dialogs.files.push_back(path);
  Click(*form, "LoadBGButton");
  auto* notice = Find<QLabel>(*form, "BGTabNotice");
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t reads = form->Links().Reads();
    WriteBytes(path, "not a picture " + std::to_string(i));
    QTRY_VERIFY(form->Links().Reads() > reads && form->Links().Idle());
    QVERIFY(!notice->isHidden());
  }
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(notice->toolTip().startsWith("The background was not loaded again from bg.png: "));
  QVERIFY(notice->toolTip().contains(Q(path)));
  QCOMPARE(Rgb(form->Work().BGImage.Picture().Shown()->GetPixel(5, 5)), qRgb(200, 0, 0));

  WritePicture(path, QSize(504, 350), qRgb(0, 0, 210), true);
  QTRY_COMPARE(Rgb(form->Work().BGImage.Picture().Shown()->GetPixel(5, 5)), qRgb(0, 0, 210));
  QVERIFY(notice->isHidden());
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
}

// Saves the way editors do are all caught: the old file moved to a backup
// and the new one renamed in a while later; and a folder where another file
// is renamed all the time does not hold the reload back.
void WindowTest::reloadsAreNotLost() {
  Program program;
  const std::string path = program.folder + "bg.png";
  WritePicture(path, QSize(504, 350), qRgb(200, 0, 0), false);
  auto form = program.Start();
  program.dialogs.files.push_back(path);
  Click(*form, "LoadBGButton");
  const auto shown = [&] { return Rgb(form->Work().BGImage.Picture().Shown()->GetPixel(5, 5)); };
  for (int i = 1; i <= 4; ++i) {
    QCOMPARE(std::rename(path.c_str(), (path + "~").c_str()), 0);
    QTest::qWait(150 + 80 * i);
    WritePicture(path, QSize(504, 350), qRgb(0, 0, 50 * i), true);
    QTRY_COMPARE(shown(), qRgb(0, 0, 50 * i));
  }

  const std::string busy = program.folder + "busy.txt";
  WriteBytes(busy, "x");
  QTimer renames;
  QObject::connect(&renames, &QTimer::timeout, [&] {
    WriteBytes(busy + ".new", "y");
    std::rename((busy + ".new").c_str(), busy.c_str());
  });
  renames.start(40);
  WritePicture(path, QSize(504, 350), qRgb(0, 160, 0), false);
  QTRY_COMPARE_WITH_TIMEOUT(shown(), qRgb(0, 160, 0), 2000);
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
}

void WindowTest::renamedOverFileStaysFollowed_data() {
  QTest::addColumn<bool>("heldOpen");  // else a second name keeps the old file
  QTest::newRow("second hard link") << false;
  QTest::newRow("held open") << true;
}

// A file renamed over while the old one lives on, by a second name or held
// open by another program, is followed under its name: what is written to
// the new file in place later shows, and is what Create Level takes.
void WindowTest::renamedOverFileStaysFollowed() {
  QFETCH(bool, heldOpen);
  Program program;
  const std::string path = program.folder + "bg.png";
  WritePicture(path, QSize(504, 350), qRgb(200, 0, 0), false);
  std::ifstream held;
  if (heldOpen) {
    held.open(path, std::ios::binary);
    QVERIFY(held.is_open());
  } else {
    QVERIFY(std::filesystem::exists(path));
    std::filesystem::create_hard_link(path, program.folder + "kept.png");
  }
  auto form = program.Start();
  form->Links().SetSettleTime(30);  // a whole file is written at once here
  program.dialogs.files.push_back(path);
  Click(*form, "LoadBGButton");
  const auto shown = [&] { return Rgb(form->Work().BGImage.Picture().Shown()->GetPixel(5, 5)); };

  WritePicture(path, QSize(504, 350), qRgb(0, 0, 210), true);
  QTRY_COMPARE(shown(), qRgb(0, 0, 210));
  for (int blue : {60, 90}) {
    WritePicture(path, QSize(504, 350), qRgb(0, 160, blue), false);
    QTRY_COMPARE(shown(), qRgb(0, 160, blue));
  }
  LoadLevel(program, *form, program.levelFile);
  Click(*form, "CalcMatButton");
  Click(*form, "CreateLevButton");
  QCOMPARE(FinalPixel(*form, 5, 355), qRgb(0, 160, 90));
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
}

// Closing with a layer changed since the level was last saved asks first:
// cancel stays, save saves and closes, quit without saving closes. Nothing
// is asked at the start, after loading a level alone, or right after a save.
void WindowTest::quitAsksAboutUnsavedWork() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  const ShownBox question{"Warning", TMsgIcon::Warning,
                          "The level has changes that are not saved.\r"
                          "Save the level before quitting?",
                          TMsgButtons::SaveDiscardCancel};
  QVERIFY(form->close());
  form->show();
  LoadLevel(program, *form, program.levelFile);
  QVERIFY(form->close());
  QVERIFY(program.dialogs.boxes.empty());

  form->show();
  Click(*form, "CalcBGButton");
  program.dialogs.answers.push_back(TMsgAnswer::Cancel);
  QVERIFY(!form->close());
  QVERIFY(form->isVisible());
  QVERIFY2(program.dialogs.boxes == std::vector{question},
           BoxesText(program.dialogs.boxes).c_str());

  // Save: composed from the layers as they are, and saved under the name,
  // once the layer never made is answered for: No saves nothing and stays.
  program.dialogs.boxes.clear();
  program.dialogs.answers = {TMsgAnswer::Save, TMsgAnswer::No};
  QVERIFY(!form->close());
  QVERIFY(!QFile::exists(Q(program.levels + "/cave/Level.png")));
  const ShownBox neverMade{"Warning", TMsgIcon::Warning,
                           "The materials layer was never made. Save anyway?", TMsgButtons::YesNo};
  QVERIFY2(program.dialogs.boxes == (std::vector{question, neverMade}),
           BoxesText(program.dialogs.boxes).c_str());
  program.dialogs.answers = {TMsgAnswer::Save, TMsgAnswer::Yes};
  QVERIFY(form->close());
  QCOMPARE(QImage(Q(program.levels + "/cave/Level.png")).pixel(3, 353),
           Rgb(form->Work().BGImage.Picture().Shown()->GetPixel(3, 3)));
  form->show();
  program.dialogs.boxes.clear();
  QVERIFY(form->close());
  QVERIFY(program.dialogs.boxes.empty());

  form->show();
  Click(*form, "CalcMatButton");
  program.dialogs.answers.push_back(TMsgAnswer::Discard);
  QVERIFY(form->close());
  QVERIFY2(program.dialogs.boxes == std::vector{question},
           BoxesText(program.dialogs.boxes).c_str());
}

// Ctrl+Z takes back the last command that replaced a layer and Ctrl+Shift+Z
// does it again, each enabled while there is a step to take; the status
// line names the step. A layer put back follows its picture file again
// while the file is there, and its page says so.
void WindowTest::undoAndRedoKeys() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndActivate(*form));
  form->Links().SetSettleTime(20);
  auto* undo = form->findChild<QAction*>("UndoKey");
  auto* redo = form->findChild<QAction*>("RedoKey");
  QVERIFY(undo && redo);
  QVERIFY(!undo->isEnabled() && !redo->isEnabled());
  const std::string path = LoadBackgroundThenCalculate(program, *form);
  const auto bgPixel = [&] { return Rgb(form->Work().BGImage.Picture().Shown()->GetPixel(5, 5)); };
  QVERIFY(bgPixel() != qRgb(200, 0, 0));
  auto* status = Find<QLabel>(*form, "SavedText");

  QTest::keySequence(form.get(), QKeySequence("Ctrl+Z"));
  QCOMPARE(bgPixel(), qRgb(200, 0, 0));
  QCOMPARE(status->text(), QString("Undid Calculate Background"));
  QVERIFY(status->isVisible() && Find(*form, "OpenFolderButton")->isHidden());
  QVERIFY(redo->isEnabled());
  QCOMPARE(form->Links().LinkedFile(form->Work().BGImage), std::optional(path));
  QCOMPARE(Find<QLabel>(*form, "BGTabInfo")->text(),
           QString("Linked to bg.bmp again: its changes load here."));
  // A file read again is a new command: what could be redone is gone.
  WritePicture(path, QSize(504, 350), qRgb(0, 0, 210), false);
  QTRY_COMPARE(bgPixel(), qRgb(0, 0, 210));
  QVERIFY(!redo->isEnabled());
  QVERIFY(Find(*form, "BGTabInfo")->isHidden());
  QTest::keySequence(form.get(), QKeySequence("Ctrl+Z"));
  QCOMPARE(status->text(), QString("Undid Reload background"));
  QCOMPARE(bgPixel(), qRgb(200, 0, 0));
  QTest::keySequence(form.get(), QKeySequence("Ctrl+Shift+Z"));
  QCOMPARE(status->text(), QString("Redid Reload background"));
  QCOMPARE(bgPixel(), qRgb(0, 0, 210));
  QVERIFY(!redo->isEnabled());

  QVERIFY(QFile::remove(Q(path)));
  QTest::keySequence(form.get(), QKeySequence("Ctrl+Z"));
  QCOMPARE(bgPixel(), qRgb(200, 0, 0));
  QCOMPARE(form->Links().LinkedFile(form->Work().BGImage), std::nullopt);
  QCOMPARE(Find<QLabel>(*form, "BGTabNotice")->text(),
           QString("No longer linked to bg.bmp: the file is gone."));
  QTest::keySequence(form.get(), QKeySequence("Ctrl+Z"));
  QCOMPARE(status->text(), QString("Undid Load background"));
  QVERIFY(form->Work().BGImage.IsEmpty());
  QTest::keySequence(form.get(), QKeySequence("Ctrl+Z"));
  QCOMPARE(status->text(), QString("Undid Load Liero Level"));
  QCOMPARE(form->windowTitle(), QString("Ormel"));
  QVERIFY(!undo->isEnabled() && !Find(*form, "CalcBGButton")->isEnabled());
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
}

// Undoing back to the level as it was saved leaves nothing to ask at quit.
void WindowTest::undoToTheSavedLevelQuitsUnasked() {
  Program program;
  auto form = program.Start();
  RunConversion(program, *form);
  QVERIFY(ShowAndActivate(*form));
  Click(*form, "CreateBGButton");
  Find(*form, "Tabs")->setFocus();  // not the level name, which has an undo of its own
  QTest::keySequence(form.get(), QKeySequence("Ctrl+Z"));
  QVERIFY(form->close());
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
}

void WindowTest::failedSaveKeepsTheWork_data() {
  QTest::addColumn<QString>("failure");
  QTest::newRow("levels folder is a file") << "levels file";
  QTest::newRow("another save holds the level folder") << "held";
  QTest::newRow("Level.png cannot be replaced") << "picture folder";
  QTest::newRow("replacing answered No") << "no";
  QTest::newRow("layer linked to Level.png") << "linked";
  QTest::newRow("layer linked to a second name of Level.png") << "hard link";
}

// A save that fails or is refused, by Save or by the quit box's Save, writes
// nothing, keeps the window open and the work unsaved. A layer linked to a
// file the save would write is never written over.
void WindowTest::failedSaveKeepsTheWork() {
  QFETCH(QString, failure);
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  RunConversion(program, *form);
  const std::string folder = program.levels + "/Cave";
  const std::string picture = folder + "/Level.png";
  Click(*form, "CalcBGButton");
  std::vector<ShownBox> refusal;
  std::deque<TMsgAnswer> answers;
  int held = -1;
  if (failure == "levels file") {
    std::filesystem::remove_all(program.levels);
    WriteBytes(program.levels, "not a folder");
    refusal = {ErrorShown("Invalid filename.")};
  } else if (failure == "held") {
    held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    refusal = {kOverwriteBox,
               ErrorShown("Another save is writing the level folder " + folder + ".")};
    answers = {TMsgAnswer::Yes};
  } else if (failure == "picture folder") {
    std::filesystem::remove(picture);
    std::filesystem::create_directory(picture);
    refusal = {kOverwriteBox, ErrorShown("Cannot create file " + picture + ".")};
    answers = {TMsgAnswer::Yes};
  } else if (failure == "no") {
    refusal = {kOverwriteBox, kNotSavedBox};
    answers = {TMsgAnswer::No};
  } else {
    std::string linked = picture;
    if (failure == "hard link") {
      linked = folder + "/mine.png";
      std::filesystem::create_hard_link(picture, linked);
    }
    program.dialogs.files.push_back(linked);
    Click(*form, "LoadBGButton");
    QCOMPARE(form->Links().LinkedFile(form->Work().BGImage).value_or(""), linked);
    refusal = {ErrorShown(picture +
                          " is one of the files this level is converted from; it is not written "
                          "over.")};
  }
  // What the levels folder holds: every name, with what each file holds.
  const auto files = [&] {
    if (!std::filesystem::is_directory(program.levels)) return ReadText(program.levels);
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(program.levels))
      all += entry.path().string() + "\n" + (entry.is_regular_file() ? ReadText(entry) : "");
    return all;
  };
  const std::string before = files();

  program.dialogs.ClearBoxes();
  program.dialogs.answers = answers;
  Click(*form, "SaveLevButton");
  QVERIFY2(program.dialogs.boxes == refusal, BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(files() == before);
  QVERIFY(form->Document().HasUnsavedWork());

  const ShownBox question{"Warning", TMsgIcon::Warning,
                          "The level has changes that are not saved.\r"
                          "Save the level before quitting?",
                          TMsgButtons::SaveDiscardCancel};
  for (int i = 0; i < 2; ++i) {  // and asked again
    program.dialogs.ClearBoxes();
    program.dialogs.answers = answers;
    program.dialogs.answers.push_front(TMsgAnswer::Save);
    QVERIFY(!form->close());
    QVERIFY(form->isVisible());
    QCOMPARE(program.dialogs.boxes.front(), question);
    program.dialogs.boxes.erase(program.dialogs.boxes.begin());
    QVERIFY2(program.dialogs.boxes == refusal, BoxesText(program.dialogs.boxes).c_str());
    QVERIFY(files() == before);
    QVERIFY(form->Document().HasUnsavedWork());
  }
  QCOMPARE(program.dialogs.unscripted, 0);
  if (held >= 0) ::close(held);
}

// Layers opened with "Edit…" live in the cache folder, where the editor can
// still save them after the window is gone; folders of earlier runs go once
// their files are old.
void WindowTest::editFilesOutliveTheWindow() {
  Program program;
  const QString cache = Q(program.folder + "cache");
  QVERIFY(QDir().mkpath(cache + "/edit-old") && QDir().mkpath(cache + "/edit-recent"));
  WriteBytes((cache + "/edit-old/level.png").toStdString(), "old");
  WriteBytes((cache + "/edit-recent/level.png").toStdString(), "recent");
  const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  for (const QString& old : {cache + "/edit-old/level.png", cache + "/edit-old"}) {
    std::filesystem::last_write_time(old.toStdString(), longAgo);
  }
  std::string edited;
  {
    auto form = program.Start();
    QVERIFY(!QFileInfo::exists(cache + "/edit-old"));
    QVERIFY(QFileInfo::exists(cache + "/edit-recent/level.png"));
    LoadLevel(program, *form, program.levelFile);
    Click(*form, "EditLevelButton");
    QCOMPARE(program.dialogs.opened.size(), 1u);
    edited = program.dialogs.opened[0];
    QCOMPARE(QFileInfo(Q(edited)).dir().dirName().left(5), QString("edit-"));
    QCOMPARE(QFileInfo(QFileInfo(Q(edited)).path()).path(), cache);
  }
  QVERIFY(QFileInfo::exists(Q(edited)));
}

// At the designed size every picture shows 1:1, a small one too; a larger
// window enlarges it. A new level shows at its own zoom, whatever larger
// or zoomed picture the level layer showed before.
void WindowTest::designedSizeShowsOneToOne() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  const std::string small = program.folder + "small.bmp";
  WritePicture(small, QSize(200, 150), qRgb(1, 2, 3), false);
  program.dialogs.files.push_back(small);
  Click(*form, "BmpLoadBut");
  auto* view = Find<TLayerView>(*form, "LevelImage");
  QCOMPARE(view->Zoom(), 1);
  QCOMPARE(view->size(), QSize(200, 150));
  const QSize designed = form->size();
  form->resize(designed + QSize(200, 200));
  QVERIFY(view->Zoom().in > 1);
  form->resize(designed);
  QCOMPARE(view->Zoom(), 1);

  const std::string large = program.folder + "large.bmp";
  WritePicture(large, QSize(800, 600), qRgb(4, 5, 6), false);
  program.dialogs.files.push_back(large);
  Click(*form, "BmpLoadBut");
  view->ZoomBy(2, QPoint(10, 10));
  LoadLevel(program, *form, program.levelFile);
  QCOMPARE(form->Work().LevelImage.Width(), 504);
  QCOMPARE(form->Work().LevelImage.Picture().Shown()->Width(), 504);
  QCOMPARE(view->Zoom(), 1);
  QCOMPARE(view->size(), QSize(504, 350));
  QCOMPARE(view->grab().toImage().pixel(0, 0),
           Rgb(form->Work().LevelImage.Picture().Shown()->GetPixel(0, 0)));
}

// The error box keeps the designed message and says below it what and why.
void WindowTest::errorDetails_data() {
  QTest::addColumn<QString>("level");    // the bytes of cave.lev
  QTest::addColumn<bool>("palette");     // Liero.act beside the program
  QTest::addColumn<QString>("message");  // the box's text
  QTest::addColumn<QString>("details");  // "FOLDER": the program's folder
  const QString sizes = " a Liero level is 176400 bytes, or 177178 with a palette.";
  QTest::newRow("1000 bytes") << QString(1000, 'x') << true << "Read beyond end of file."
                              << "cave.lev is 1000 bytes long;" + sizes +
                                     "\ncave.lev looks like a text file, not a Liero level.";
  QTest::newRow("map file") << "[Map]\r\nLevel = Level.png\r\n"
                            << true << "Read beyond end of file."
                            << "cave.lev is 26 bytes long;" + sizes +
                                   "\ncave.lev is the map file of a LOSP level, not a Liero level.";
  QTest::newRow("missing palette") << "" << false << "File not found."
                                   << "The palette Liero.act is not in the folder FOLDER.";
}

void WindowTest::errorDetails() {
  QFETCH(QString, level);
  QFETCH(bool, palette);
  QFETCH(QString, message);
  QFETCH(QString, details);
  Program program(palette);
  if (!level.isEmpty()) WriteBytes(program.levelFile, level.toStdString());
  auto form = program.Start();
  LoadLevel(program, *form, program.levelFile);
  QVERIFY2(program.dialogs.boxes == std::vector{ErrorShown(message.toStdString())},
           BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(Q(program.dialogs.details.at(0)), details.replace("FOLDER", Q(program.folder)));
  QVERIFY(!Find(*form, "CalcMatButton")->isEnabled());
}

// A file of a level's size loads as a level, with one warning when it starts
// like another kind of file; a plain level gives none.
// "Save Liero level…" (Ctrl+Shift+S, the button on LOSP Final) asks its
// dialog, which starts at the last choice, then the file: it writes the
// level and shows the report. It never writes over the Liero level loaded,
// the map file or Level.png of the LOSP level open, or a layer's picture.
void WindowTest::saveLieroLevel() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndActivate(*form));
  LoadLevel(program, *form, program.levelFile);
  Click(*form, "CalcBGButton");
  Click(*form, "CalcMatButton");
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());

  // The real dialog, answered through its controls; others it may have are left alone.
  TQtDialogs qtDialogs(Q(program.folder + "dialogs.conf"));
  qtDialogs.SetOwner(form.get());
  struct Answer {
    bool accept;
    bool fitted;
    bool dither;
    bool trueColours;
  };
  std::deque<Answer> answers;
  std::vector<bool> fittedAtStart;
  std::vector<bool> previewShown;  // the level as the game will show it, before it is written
  program.dialogs.lieroSave = [&](const TLieroSaveChoice& last, const TLieroSaveOffer& offer) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible() || dialog->objectName() != "LieroSaveDialog") return;
      timer->stop();
      timer->deleteLater();
      const Answer answer = answers.empty() ? Answer{false, false, false, false} : answers.front();
      if (!answers.empty()) answers.pop_front();
      auto* fitted = dialog->findChild<QCheckBox*>("FittedBox");
      auto* dither = dialog->findChild<QCheckBox*>("DitherBox");
      auto* trueColours = dialog->findChild<QCheckBox*>("TrueColourBox");
      if (!fitted || !dither || !trueColours || !answer.accept) {
        dialog->reject();
        return;
      }
      fittedAtStart.push_back(fitted->isChecked());
      auto* preview = dialog->findChild<QLabel*>("LieroPreview");
      previewShown.push_back(preview && !preview->isHidden() && !preview->pixmap().isNull());
      fitted->setChecked(answer.fitted);
      dither->setChecked(answer.dither);
      trueColours->setChecked(answer.trueColours);
      for (auto* box : dialog->findChildren<QDialogButtonBox*>()) {
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) {
          ok->click();
          break;
        }
      }
      if (dialog->isVisible()) dialog->reject();
    });
    timer->start(5);
    return qtDialogs.ChooseLieroSave(last, offer);
  };

  const std::string power = program.folder + "power.lev";
  const std::string plain = program.folder + "plain.lev";
  answers = {{true, true, true, true}};
  program.dialogs.files.push_back(power);
  QTest::keySequence(form.get(), QKeySequence("Ctrl+Shift+S"));
  QCOMPARE(program.dialogs.setups.back().title, std::string("Save Liero level"));
  // The power level and its true colours: a colour and a mark a pixel, no ramps.
  QCOMPARE(std::filesystem::file_size(power), std::uintmax_t{177178 + 8 + 5 * 176400 + 1});
  QCOMPARE(program.dialogs.boxes.size(), std::size_t{1});
  QCOMPARE(program.dialogs.boxes[0].caption, std::string("Information"));
  QCOMPARE(program.dialogs.boxes[0].text, std::string("Power level saved"));
  QVERIFY(program.dialogs.details[0].starts_with(power + "\n"));
  QVERIFY(program.dialogs.details[0].find(" dirt, ") != std::string::npos);
  QVERIFY(program.dialogs.details[0].find(" pixels carry a colour of their own") !=
          std::string::npos);

  program.dialogs.ClearBoxes();
  Find<QTabWidget>(*form, "Tabs")->setCurrentWidget(Find(*form, "FinalTab"));
  answers = {{true, false, false, false}};
  program.dialogs.files.push_back(plain);
  Click(*form, "SaveLieroButton");
  QCOMPARE(fittedAtStart, (std::vector<bool>{false, true}));  // the last choice
  QCOMPARE(previewShown, (std::vector<bool>{true, true}));
  QCOMPARE(std::filesystem::file_size(plain), std::uintmax_t{176400});
  QCOMPARE(program.dialogs.boxes.size(), std::size_t{1});
  QCOMPARE(program.dialogs.boxes[0].text, std::string("Liero level saved"));

  // Cancelled: no file is asked for.
  program.dialogs.ClearBoxes();
  answers = {{false, false, false, false}};
  const std::size_t setups = program.dialogs.setups.size();
  Click(*form, "SaveLieroButton");
  QCOMPARE(program.dialogs.setups.size(), setups);
  QVERIFY(program.dialogs.boxes.empty());

  const auto refused = [&](const std::string& file, const char* what) {
    const std::string before = ReadText(file);
    program.dialogs.ClearBoxes();
    answers = {{true, false, false, false}};
    program.dialogs.files.push_back(file);
    Click(*form, "SaveLieroButton");
    QVERIFY2(
        program.dialogs.boxes ==
            std::vector{ErrorShown(file + " is one of the files this level is converted from; it "
                                          "is not written over.")},
        (what + (": " + BoxesText(program.dialogs.boxes))).c_str());
    QVERIFY2(ReadText(file) == before, what);
  };
  refused(program.levelFile, "the Liero level loaded");
  const std::string picture = program.folder + "back.png";
  WriteBytes(picture, EncodeRgbPng(*form->Work().BGImage.Picture().Shown()));
  program.dialogs.files.push_back(picture);
  Click(*form, "LoadBGButton");
  QCOMPARE(form->Links().LinkedFile(form->Work().BGImage).value_or(""), picture);
  refused(picture, "a layer's picture");

  // A LOSP level open: its map file and Level.png.
  Click(*form, "CreateLevButton");
  auto* levelName = Find<QLineEdit>(*form, "LevelName");
  levelName->selectAll();
  QTest::keyClicks(levelName, "Cave");
  Click(*form, "SaveLevButton");
  const std::string cave = program.levels + "/Cave";
  program.dialogs.files.push_back(cave);
  Click(*form, "OpenLospButton");
  refused(cave + "/Cave.lev", "the map file of the LOSP level open");
  refused(cave + "/Level.png", "the Level.png of the LOSP level open");
  QCOMPARE(program.dialogs.unscripted, 0);
}

void WindowTest::levelOfAnotherKindWarnsOnce() {
  Program program;
  auto form = program.Start();
  std::string bytes = LevelBytes();
  bytes.replace(0, 8, "\x89PNG\r\n\x1A\n");
  WriteBytes(program.levelFile, bytes);
  LoadLevel(program, *form, program.levelFile);
  const ShownBox warning{"Warning", TMsgIcon::Warning,
                         "cave.lev looks like a PNG picture, not a Liero level.", TMsgButtons::OK};
  QVERIFY2(program.dialogs.boxes == std::vector{warning}, BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(Find(*form, "CalcMatButton")->isEnabled());
  QVERIFY(!form->Work().LevelImage.IsEmpty());

  program.dialogs.ClearBoxes();
  WriteBytes(program.levelFile, LevelBytes());
  LoadLevel(program, *form, program.levelFile);
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());

  // Colour ramps the game would not play are dropped, and said once.
  const test::Bytes display =
      test::DisplayBlock([](int i) { return 0xFF000000u | i; }, [](int) { return 1; }, {{0, {}}},
                         [](int i) { return i % 2; });
  const std::string level = LevelBytes();
  WriteBytes(program.levelFile, test::Joined({test::Bytes(level.begin(), level.end()), display}));
  LoadLevel(program, *form, program.levelFile);
  const ShownBox dropped{"Warning", TMsgIcon::Warning,
                         "cave.lev: its colour animation is dropped (colour ramp 1 of 1 has 0 "
                         "colours; a ramp has 1 to 4096); it loads with its static colours.",
                         TMsgButtons::OK};
  QVERIFY2(program.dialogs.boxes == std::vector{dropped}, BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(form->Work().LevelImage.Picture().Shown()->GetPixel(0, 0), MakeColor(0, 0, 0));
  QCOMPARE(form->Work().LevelImage.Picture().Shown()->GetPixel(2, 0), MakeColor(0, 0, 2));
}

// Saving into a levels folder that is not there asks to make it; the Options
// tab says beside the field that it is missing. A levels folder that is a
// file names it in the error's details.
void WindowTest::missingLevelsFolderIsOffered() {
  Program program(true, false);
  const std::string levels = program.folder + "LOSP/Levels";
  WriteBytes(program.folder + "ormel.ini", OptionsText(levels));
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  Find<QTabWidget>(*form, "Tabs")->setCurrentWidget(Find(*form, "OptionsTab"));
  QLabel* note = Find<QLabel>(*form, "LospPathNote");
  QVERIFY(note->isVisible());
  QCOMPARE(note->pos(), QPoint(32, 62));
  // The field cuts a long path; its tip has it whole.
  QVERIFY(Find(*form, "LospPath")->toolTip().endsWith("\n" + Q(levels)));

  const ShownBox question{"Ormel", TMsgIcon::Question,
                          "The LOSP levels folder " + levels + " does not exist. Create it?",
                          TMsgButtons::YesNo};
  program.dialogs.answers.push_back(TMsgAnswer::No);
  RunConversion(program, *form);
  QVERIFY2((program.dialogs.boxes == std::vector{question, kNotSavedBox}),
           BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(!QFileInfo::exists(Q(levels)));

  program.dialogs.ClearBoxes();
  program.dialogs.answers.push_back(TMsgAnswer::Yes);
  Click(*form, "SaveLevButton");
  QVERIFY2((program.dialogs.boxes == std::vector{question}),
           BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(QFileInfo::exists(Q(levels + "/Cave/Level.png")));
  Find<QTabWidget>(*form, "Tabs")->setCurrentWidget(Find(*form, "OptionsTab"));
  QVERIFY(!note->isVisible());

  // A file where the folder should be: no question, the error names it.
  program.dialogs.ClearBoxes();
  WriteBytes(program.folder + "file", "x");
  Find<QLineEdit>(*form, "LospPath")->setText(Q(program.folder + "file"));
  QVERIFY(note->isVisible());
  Click(*form, "SaveLevButton");
  QVERIFY2(program.dialogs.boxes == std::vector{ErrorShown("Invalid filename.")},
           BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(program.dialogs.details.at(0),
           "The LOSP levels folder " + program.folder + "file is a file, not a folder.");
}

// A levels folder that is not a full path (an options file of an earlier
// version holds a Windows one) is not set: the Options tab says so and
// offers the home folder's LOSP/Levels; Save makes nothing beside the folder
// the program was started from.
void WindowTest::levelsFolderThatIsNotAFullPath() {
  Program program;
  const ScopedEnv home("HOME", (program.folder + "home").c_str());
  const std::string proposed = program.folder + "home/LOSP/Levels";
  WriteBytes(program.folder + "ormel.ini", OptionsText("C:\\Games\\LOSP\\Levels"));
  std::filesystem::create_directory(program.folder + "work");
  const ScopedWorkingFolder working(program.folder + "work");
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  Find<QTabWidget>(*form, "Tabs")->setCurrentWidget(Find(*form, "OptionsTab"));
  auto* note = Find<QLabel>(*form, "LospPathNote");
  QVERIFY(note->isVisible());
  QCOMPARE(note->text(),
           "Not a full path, so not used; <a href=\"use\">use " + Q(proposed) + "</a>");
  // A long home folder runs past the page; the tip has the note whole.
  QCOMPARE(note->toolTip(), "Not a full path, so not used; use " + Q(proposed));

  RunConversion(program, *form);
  QVERIFY2(program.dialogs.boxes ==
               std::vector{ErrorShown("Choose the LOSP Levels folder on Options first.")},
           BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(std::filesystem::is_empty(program.folder + "work"));

  auto* lospPath = Find<QLineEdit>(*form, "LospPath");
  lospPath->clear();
  QVERIFY(note->text().startsWith("No folder is set; "));
  emit note->linkActivated("use");
  QCOMPARE(lospPath->text(), Q(proposed));
  QCOMPARE(Q(form->Work().options.LospFolder), Q(proposed));
  QCOMPARE(note->text(), QString("This folder does not exist; Save and Pack offer to create it."));
}

// A levels folder the user may not write is noted beside the field, so that
// a save there is no surprise. Looked at where permissions apply: as root in
// a child process that has become "nobody".
void WindowTest::unwritableLevelsFolderIsNoted() {
  Program program;
  namespace fs = std::filesystem;
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(program.folder, open);
  const std::string locked = program.folder + "locked";
  fs::create_directory(locked);
  fs::permissions(locked, open & ~fs::perms::owner_write);
  fs::permissions(program.levels, fs::perms::all);  // written by anyone
  auto form = program.Start();
  auto* lospPath = Find<QLineEdit>(*form, "LospPath");
  auto* note = Find<QLabel>(*form, "LospPathNote");
  const test::ChildOutcome child = test::RunInChildProcess(
      [&] {
        std::string seen;
        for (const std::string& folder : {locked, program.levels}) {
          lospPath->setText(Q(folder));
          seen += note->text().toStdString() + "|";
        }
        return seen;
      },
      true);
  fs::permissions(locked, fs::perms::owner_all);
  QVERIFY(child.ended);
  QCOMPARE(child.said,
           std::string("You may not write in this folder; levels cannot be saved in it.||"));
}

// Tooltips are shown a line of about 40 characters at a time.
void WindowTest::toolTipsWrap() {
  const QString text = "Load a Liero level (.lev) and draw its level layer. Its colours come";
  QCOMPARE(WrapToolTip(text), QString("Load a Liero level (.lev) and draw its\nlevel layer. "
                                      "Its colours come"));
  QCOMPARE(WrapToolTip("short"), QString("short"));
  const QString word(50, 'w');
  QCOMPARE(WrapToolTip("a " + word + " b"), "a\n" + word + "\nb");
  QCOMPARE(WrapToolTip("one\ntwo"), QString("one\ntwo"));
  // File names in a tip show as they are, whatever they look like.
  QTextDocument shown;
  shown.setHtml(WrapToolTip("<b>cave</b>.lev &amp; <img src=x>"));
  QCOMPARE(shown.toPlainText(), QString("<b>cave</b>.lev &amp; <img src=x>"));

  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndWait(*form));
  QWidget* button = Find(*form, "LevelLoadButton");
  QVERIFY(button->toolTip().size() > 40);
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(button, &help);
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), WrapToolTip(button->toolTip()));
  for (const QString& line : QToolTip::text().split('\n'))
    QVERIFY2(line.size() <= 40, qPrintable(line));
  QToolTip::hideText();
}

// A level of background with a row of dirt at y 100 (which shades the row
// 3 below it) and one pixel worms walk through at (20, 20).
std::string ShadedLevelBytes() {
  std::string bytes(kLevelPixels, char(160));
  for (int x = 0; x < kLevelWidth; ++x) bytes[100 * kLevelWidth + x] = char(12);
  bytes[20 * kLevelWidth + 20] = char(1);
  return bytes;
}

// Every sibling of `control` keeps clear of it, and it of the About button.
void KeepsClear(TOrmelForm& form, QWidget* control) {
  const QRect onWindow(control->mapTo(&form, QPoint()), control->size());
  QVERIFY(!onWindow.intersects(Find(form, "AboutButton")->geometry()));
  for (QWidget* other : control->parentWidget()->findChildren<QWidget*>()) {
    if (other != control && other->parentWidget() == control->parentWidget())
      QVERIFY2(!other->geometry().intersects(control->geometry()), qPrintable(other->objectName()));
  }
}

// "As the game shows it" on the Liero tab shows the level loaded shaded as
// the game shades it; the tab's line gives the check's findings, the
// tooltip each of them; "Save Liero level…" previews the level the same way.
void WindowTest::asTheGameShowsIt() {
  Program program;
  auto form = program.Start();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  auto* box = Find<QCheckBox>(*form, "GameViewBox");
  KeepsClear(*form, box);
  QVERIFY(box->isVisible());
  QVERIFY(!box->isEnabled());
  QVERIFY(box->toolTip().contains("shadows on"));
  auto* info = Find<QLabel>(*form, "LieroTabInfo");
  auto* view = Find<TLayerView>(*form, "LevelImage");

  const std::string level = program.folder + "shaded.lev";
  WriteBytes(level, ShadedLevelBytes());
  form->LoadLevelFile(level);
  QVERIFY(box->isEnabled());
  QVERIFY(info->toolTip().startsWith(
      "shaded.lev: 1 thing to know in the game:\n\u2022 1 pixel worms walk"));
  QVERIFY(info->toolTip().endsWith("(entries 1-2, 77-79 and 130), at 20,20"));
  Palette palette;
  ReadPaletteFile(program.folder + "Liero.act", palette);
  QCOMPARE(&view->Shown(), &form->Work().LevelImage);
  box->setChecked(true);
  QVERIFY(&view->Shown() != &form->Work().LevelImage);
  const Bitmap* shown = view->Shown().Picture().Shown();
  QCOMPARE(shown->GetPixel(5, 103), PaletteColor(palette, 164));
  QCOMPARE(shown->GetPixel(5, 104), PaletteColor(palette, 160));
  QCOMPARE(shown->GetPixel(5, kLevelHeight - 1), PaletteColor(palette, 13));
  // Another level is shown as the game shows it at once.
  std::string clean = ShadedLevelBytes();
  clean[20 * kLevelWidth + 20] = char(12);
  WriteBytes(level, clean);
  form->LoadLevelFile(level);
  QCOMPARE(view->Shown().Picture().Shown()->GetPixel(20, 20), PaletteColor(palette, 12));
  QCOMPARE(info->toolTip(), QString("shaded.lev: the game plays it as it looks"));
  box->setChecked(false);
  QCOMPARE(&view->Shown(), &form->Work().LevelImage);

  // The preview of "Save Liero level…" is the made level as the game shows it.
  Click(*form, "CalcBGButton");
  Click(*form, "CalcMatButton");
  std::vector<std::uint32_t> previewed;
  program.dialogs.lieroSave = [&](const TLieroSaveChoice& last, const TLieroSaveOffer& offer) {
    previewed = offer.preview(last).pixels;
    return std::optional<TLieroSaveChoice>();
  };
  QTest::keySequence(form.get(), QKeySequence("Ctrl+Shift+S"));
  const MadeLieroLevel made = form->Document().MakeLiero({});
  const Bitmap game = DrawGameView(made.indices, made.palette, nullptr, {}, {});
  QCOMPARE(previewed.size(), std::size_t(kLevelPixels));
  for (int y = 0; y < kLevelHeight; y += 7) {
    for (int x = 0; x < kLevelWidth; x += 5) {
      QCOMPARE(previewed[y * kLevelWidth + x], RgbWord(game.GetPixel(x, y)));
    }
  }
  QCOMPARE(game.GetPixel(0, kLevelHeight - 1), PaletteColor(made.palette, 13));
}

// "Materials as Liero plays them" lies in the free room of the "Create
// behind dirt" frame, draws the level layer again at once, and is kept in
// the options file.
void WindowTest::materialsAsPlayedOption() {
  Program program;
  auto form = program.Start();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  auto* played = Find<QCheckBox>(*form, "PlayedBox");
  QCOMPARE(played->parentWidget(), Find(*form, "GroupBox1"));
  KeepsClear(*form, played);
  QVERIFY(played->geometry().top() >= 20);  // below the BG creation frame
  QVERIFY(played->parentWidget()->rect().contains(played->geometry()));
  QVERIFY(!played->isChecked());

  const std::string level = program.folder + "shaded.lev";
  WriteBytes(level, ShadedLevelBytes());
  form->LoadLevelFile(level);
  const TColor open = form->Work().LevelImage.Picture().Shown()->GetPixel(20, 20);
  QVERIFY(open != 0);
  played->setChecked(true);
  QVERIFY(form->Work().options.MaterialsAsPlayed);
  QCOMPARE(form->Work().LevelImage.Picture().Shown()->GetPixel(20, 20), TColor{0});
  Click(*form, "CalcBGButton");
  QCOMPARE(form->Work().BGImage.Picture().Shown()->GetPixel(20, 20), open);
  Click(*form, "SetPathBut");
  const test::Bytes kept = ReadBytes(program.folder + "ormel.ini");
  QVERIFY(std::string(kept.begin(), kept.end()).ends_with("\r\nMaterialsAsPlayed=TRUE\r\n"));
  played->setChecked(false);
  QCOMPARE(form->Work().LevelImage.Picture().Shown()->GetPixel(20, 20), open);
}

namespace {

// A level of its own palette, cave.lev's indices: "power.lev: own palette".
std::string WritePowerLevel(const Program& program) {
  const std::string bytes = LevelBytes();
  const std::string power = program.folder + "power.lev";
  WriteBytes(power, test::Joined({test::Bytes(bytes.begin(), bytes.end()),
                                  test::PaletteBlock(test::Bytes(768, 21)),
                                  {0, 0}}));
  return power;
}

void PressKeys(TOrmelForm& form, const char* keys) {
  Find(form, "Tabs")->setFocus();  // not the level name, which has an undo of its own
  QTest::keySequence(&form, QKeySequence(keys));
}

}  // namespace

// What counts as saved is what is on disk now. Undo after a save brings back
// layers the save wrote over, which are kept nowhere else: that is work to
// save. Undoing back to what the disk holds asks nothing.
void WindowTest::undoAfterASaveKnowsWhatIsOnDisk() {
  Program program;
  auto form = program.Start();
  RunConversion(program, *form);
  form->show();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  const std::string cave = program.levels + "/Cave";
  const std::string other = program.folder + "other.lev";
  WriteBytes(other, OtherLevelBytes());
  auto* status = Find<QLabel>(*form, "SavedText");
  const ShownBox question{"Warning", TMsgIcon::Warning,
                          "The level has changes that are not saved.\r"
                          "Save the level before quitting?",
                          TMsgButtons::SaveDiscardCancel};
  const auto quitAsks = [&] {
    program.dialogs.ClearBoxes();
    program.dialogs.answers.push_back(TMsgAnswer::Cancel);
    const bool closed = form->close();
    const bool asked = !closed && program.dialogs.boxes == std::vector{question};
    program.dialogs.answers.clear();
    form->show();
    // The keys go to the window again.
    return QTest::qWaitForWindowActive(form.get()) ? std::optional(asked) : std::nullopt;
  };

  // Nothing written over: the layers of Cave as opened are on disk still.
  program.dialogs.files = {cave, other};
  Click(*form, "OpenLospButton");
  Click(*form, "LevelLoadButton");
  PressKeys(*form, "Ctrl+Z");
  QCOMPARE(status->text(), QString("Undid Load Liero Level"));
  QCOMPARE(quitAsks(), std::optional(false));

  // Cave saved with other.lev's level layer: its old one is gone from disk.
  PressKeys(*form, "Ctrl+Shift+Z");
  Find<QLineEdit>(*form, "LevelName")->setText("Cave");
  program.dialogs.answers.push_back(TMsgAnswer::No);  // Cave's background and materials stay
  Click(*form, "CreateLevButton");
  program.dialogs.ClearBoxes();
  program.dialogs.answers.push_back(TMsgAnswer::Yes);
  Click(*form, "SaveLevButton");
  QVERIFY2(program.dialogs.boxes == std::vector{kOverwriteBox},
           BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(quitAsks(), std::optional(false));
  PressKeys(*form, "Ctrl+Z");
  QCOMPARE(status->text(), QString("Undid Load Liero Level"));
  QCOMPARE(quitAsks(), std::optional(true));
  PressKeys(*form, "Ctrl+Shift+Z");
  QCOMPARE(quitAsks(), std::optional(false));

  // The same with the materials drawn from the Liero level hidden behind Cave.
  program.dialogs.files = {cave};
  Click(*form, "OpenLospButton");
  program.dialogs.answers = {TMsgAnswer::Yes};
  Click(*form, "CalcMatButton");
  QCOMPARE(form->Document().Record(LayerId::kMaterials).drawnFor, other);
  program.dialogs.answers = {TMsgAnswer::Yes};
  Click(*form, "SaveLevButton");
  QCOMPARE(quitAsks(), std::optional(false));
  PressKeys(*form, "Ctrl+Z");
  QCOMPARE(status->text(), QString("Undid Calculate Materials"));
  QCOMPARE(quitAsks(), std::optional(true));
  QCOMPARE(program.dialogs.unscripted, 0);
}

// The Liero tab's line says what the level file held while that level's
// layers are open; with a LOSP level open it says nothing, and undo and redo
// tell it again or hide it with the level they bring back.
void WindowTest::levelFileLineFollowsTheLevelOpen() {
  Program program;
  auto form = program.Start();
  RunConversion(program, *form);
  QVERIFY(ShowAndActivate(*form));
  auto* info = Find<QLabel>(*form, "LieroTabInfo");
  form->LoadLevelFile(WritePowerLevel(program));
  QVERIFY(info->toolTip().startsWith("power.lev: own palette; "));
  QVERIFY(!info->isHidden());
  program.dialogs.files.push_back(program.levels + "/Cave");
  Click(*form, "OpenLospButton");
  QVERIFY(info->isHidden());
  PressKeys(*form, "Ctrl+Z");
  QVERIFY(info->toolTip().startsWith("power.lev: own palette; "));
  QVERIFY(!info->isHidden());
  PressKeys(*form, "Ctrl+Shift+Z");
  QVERIFY(info->isHidden());
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
}

// A layer's quiet line: what the level file held stays when the level layer
// takes a picture; "Linked to … again" goes when a command draws the layer.
void WindowTest::infoLineKeptOrClearedOnReplace() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndActivate(*form));
  form->Links().SetSettleTime(20);
  auto* levelInfo = Find<QLabel>(*form, "LieroTabInfo");
  form->LoadLevelFile(WritePowerLevel(program));
  const std::string picture = program.folder + "level.bmp";
  WritePicture(picture, QSize(504, 350), qRgb(1, 2, 3), false);
  program.dialogs.files.push_back(picture);
  Click(*form, "BmpLoadBut");
  QVERIFY(levelInfo->toolTip().startsWith("power.lev: own palette; "));
  QVERIFY(!levelInfo->isHidden());

  LoadBackgroundThenCalculate(program, *form);
  auto* bgInfo = Find<QLabel>(*form, "BGTabInfo");
  PressKeys(*form, "Ctrl+Z");
  QCOMPARE(bgInfo->text(), QString("Linked to bg.bmp again: its changes load here."));
  QVERIFY(!bgInfo->isHidden());
  Click(*form, "CreateBGButton");
  QVERIFY(bgInfo->isHidden());
  QVERIFY2(program.dialogs.boxes.empty(), BoxesText(program.dialogs.boxes).c_str());
}

// A picture of another size gives its layer that size; undo gives back the
// size the layer had, and redo the picture's.
void WindowTest::undoRestoresALayersSize() {
  Program program;
  auto form = program.Start();
  QVERIFY(ShowAndActivate(*form));
  const std::string picture = program.folder + "large.bmp";
  WritePicture(picture, QSize(640, 480), qRgb(1, 2, 3), false);
  program.dialogs.files.push_back(picture);
  Click(*form, "LoadBGButton");
  const LayerHolder& background = form->Work().BGImage;
  QCOMPARE(QSize(background.Width(), background.Height()), QSize(640, 480));
  PressKeys(*form, "Ctrl+Z");
  QCOMPARE(QSize(background.Width(), background.Height()), QSize(504, 350));
  QVERIFY(background.IsEmpty());
  PressKeys(*form, "Ctrl+Shift+Z");
  QCOMPARE(QSize(background.Width(), background.Height()), QSize(640, 480));
}

// "Save Liero level…" asks about layers never made before "Create Level"
// made the final picture, and names what it saved: a power level only for a
// palette of the level's own or a fitted one.
void WindowTest::saveLieroLevelAsksAndTells() {
  Program program;
  auto form = program.Start();
  LoadLevel(program, *form, program.levelFile);
  Click(*form, "CalcBGButton");
  const std::string saved = program.folder + "saved.lev";
  program.dialogs.ClearBoxes();
  program.dialogs.answers.push_back(TMsgAnswer::No);
  Click(*form, "SaveLieroButton");
  const ShownBox neverMade{"Warning", TMsgIcon::Warning,
                           "The materials layer was never made. Save anyway?", TMsgButtons::YesNo};
  QVERIFY2(program.dialogs.boxes == std::vector{neverMade},
           BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(program.dialogs.setups.size() == 1);  // the level's, not a Liero level's

  // The choice of an own palette the level does not have makes a Liero level.
  Click(*form, "CalcMatButton");
  program.dialogs.lieroSave = [](const TLieroSaveChoice&, const TLieroSaveOffer&) {
    TLieroSaveChoice choice;
    choice.ownPalette = true;
    return std::optional(choice);
  };
  program.dialogs.ClearBoxes();
  program.dialogs.files.push_back(saved);
  Click(*form, "SaveLieroButton");
  QCOMPARE(program.dialogs.boxes.size(), std::size_t{1});
  QCOMPARE(program.dialogs.boxes[0].text, std::string("Liero level saved"));
  QCOMPARE(std::filesystem::file_size(saved), std::uintmax_t{176400});
  QCOMPARE(program.dialogs.unscripted, 0);
}

// "Save Liero level…" starts from the level open: its own palette (named
// after it) while the user has not chosen another for it, NAME.lev after
// the level name whatever picture was saved before, in the game's folder
// when there is one.
void WindowTest::saveLieroLevelStartsFromTheLevel() {
  Program program;
  struct HomeBack {
    QByteArray home = qgetenv("HOME");
    ~HomeBack() { qputenv("HOME", home); }
  } homeBack;
  const std::string fakeHome = program.folder + "home";
  const std::string game = fakeHome + "/.lierolibre";
  QVERIFY(QDir().mkpath(Q(fakeHome)));
  qputenv("HOME", QByteArray::fromStdString(fakeHome));
  auto form = program.Start();
  std::vector<std::pair<TLieroSaveChoice, TLieroSaveOffer>> asked;
  std::vector<std::string> reports;  // the preview's, of the choice the dialog starts on
  std::deque<TLieroSaveChoice> chosen;
  program.dialogs.lieroSave = [&](const TLieroSaveChoice& start, const TLieroSaveOffer& offer) {
    asked.emplace_back(start, offer);
    reports.push_back(offer.preview(start).report);
    TLieroSaveChoice choice = start;
    if (!chosen.empty()) {
      choice = chosen.front();
      chosen.pop_front();
    }
    return std::optional(choice);
  };
  const auto saveLiero = [&](const std::string& file) {
    program.dialogs.files.push_back(file);
    Click(*form, "SaveLieroButton");
    return program.dialogs.setups.back();
  };
  const std::string filter = "Liero Levels|*.lev|All files|*.*";

  form->LoadLevelFile(WritePowerLevel(program));
  Click(*form, "CalcBGButton");
  Click(*form, "CalcMatButton");
  program.dialogs.files.push_back(program.folder + "mypic.png");
  Click(*form, "BmpSaveBut");
  chosen = {TLieroSaveChoice{}};  // the Options palette
  QCOMPARE(saveLiero(program.folder + "a.lev"),
           (DialogSetup{TFileDialogKind::Save, TFileType::LieroLevel, filter, "Save Liero level",
                        TFileStart{"", "power.lev"}}));
  QVERIFY(asked.back().second.ownPalette);
  QCOMPARE(asked.back().second.level, std::string("power.lev"));
  QVERIFY(asked.back().first.ownPalette);
  QVERIFY(std::filesystem::exists(program.folder + "a.lev"));

  QVERIFY(QDir().mkpath(Q(game)));
  Find<QLineEdit>(*form, "LevelName")->setText("Port");
  QCOMPARE(saveLiero(program.folder + "b.lev").start, (TFileStart{game, "Port.lev"}));
  QVERIFY(!asked.back().first.ownPalette);  // as the user chose for this level
  QVERIFY(reports.back().find("palette of its own") != std::string::npos);

  // The LOSP level made of it, opened: the closed level's palette is neither
  // offered nor said to be dropped.
  Click(*form, "CreateLevButton");
  Click(*form, "SaveLevButton");
  program.dialogs.files.push_back(program.levels + "/Port");
  Click(*form, "OpenLospButton");
  saveLiero(program.folder + "p.lev");
  QVERIFY(!asked.back().second.ownPalette);
  QVERIFY2(reports.back().find("palette of its own") == std::string::npos, reports.back().c_str());

  // cave.lev loaded over Port's background and materials: asked about first.
  LoadLevel(program, *form, program.levelFile);
  program.dialogs.ClearBoxes();
  program.dialogs.answers.push_back(TMsgAnswer::Yes);
  saveLiero(program.folder + "c.lev");
  QVERIFY(!asked.back().second.ownPalette);
  QCOMPARE(program.dialogs.boxes.size(), std::size_t{2});
  QCOMPARE(program.dialogs.boxes[0].text,
           std::string("The background and materials are those of the LOSP level Port.\r"
                       "Calculate them for cave.lev?"));
  QCOMPARE(form->Document().Record(LayerId::kMaterials).drawnFor, program.levelFile);
  QVERIFY(std::filesystem::exists(program.folder + "c.lev"));
  QCOMPARE(program.dialogs.unscripted, 0);
}

// A level name that would lead out of the levels folder, or name it, is
// refused before anything is asked or written, as the converter refuses it.
void WindowTest::levelNameIsAPlainFolderName() {
  Program program;
  auto form = program.Start();
  RunConversion(program, *form);
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(program.folder)) {
      names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  for (const char* name : {"../evil", "..", ".", "a/b", "a\\b", "evil/"}) {
    program.dialogs.ClearBoxes();
    Find<QLineEdit>(*form, "LevelName")->setText(name);
    Click(*form, "SaveLevButton");
    const std::vector expected{
        ErrorShown("Level name \"" + std::string(name) + "\" is not a plain folder name.")};
    QVERIFY2(program.dialogs.boxes == expected, BoxesText(program.dialogs.boxes).c_str());
  }
  QVERIFY(listing() == before);
  QCOMPARE(program.dialogs.unscripted, 0);
}

// A LOSP level's layers are not another level's: with another Liero level's
// level layer over them, their tabs say whose they are, and Create Level
// asks before it stacks them; Yes calculates them for the level loaded.
// Layers drawn from the Liero level hidden behind a LOSP level (asked when
// they were drawn) are only told on their tab.
void WindowTest::layersOfAnotherLevelAreAskedAbout() {
  Program program;
  auto form = program.Start();
  RunConversion(program, *form);
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  const std::string other = program.folder + "other.lev";
  WriteBytes(other, OtherLevelBytes());
  auto* bgInfo = Find<QLabel>(*form, "BGTabInfo");
  auto* matInfo = Find<QLabel>(*form, "MaterialTabInfo");
  program.dialogs.files = {program.levels + "/Cave", other};
  Click(*form, "OpenLospButton");
  QVERIFY(bgInfo->isHidden());
  Click(*form, "LevelLoadButton");
  const QString note("From the LOSP level Cave; the level layer is other.lev's.");
  QCOMPARE(bgInfo->text(), note);
  QCOMPARE(matInfo->text(), note);
  QVERIFY(!bgInfo->isHidden() && !matInfo->isHidden());
  QTabBar* tabBar = Find<QTabWidget>(*form, "Tabs")->tabBar();
  const auto tabColour = [&](const char* page) {
    return tabBar->tabTextColor(Find<QTabWidget>(*form, "Tabs")->indexOf(Find(*form, page)));
  };
  QCOMPARE(tabColour("BGTab"), QColor(0xa0, 0x60, 0));
  QCOMPARE(tabColour("LieroTab"), QColor());

  const ShownBox question{"Warning", TMsgIcon::Warning,
                          "The background and materials are those of the LOSP level Cave.\r"
                          "Calculate them for other.lev?",
                          TMsgButtons::YesNoCancel};
  program.dialogs.ClearBoxes();
  program.dialogs.answers = {TMsgAnswer::Cancel};
  Click(*form, "CreateLevButton");
  QVERIFY2(program.dialogs.boxes == std::vector{question},
           BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(form->Work().Image3.IsEmpty());
  program.dialogs.answers = {TMsgAnswer::Yes};
  Click(*form, "CreateLevButton");
  QCOMPARE(form->Document().Record(LayerId::kBackground).source, LayerSource::kCalculate);
  QCOMPARE(form->Document().Record(LayerId::kMaterials).drawnFor, other);
  QVERIFY(!form->Work().Image3.IsEmpty());
  QVERIFY(bgInfo->isHidden() && matInfo->isHidden());
  QCOMPARE(tabColour("BGTab"), QColor());

  program.dialogs.files = {program.levels + "/Cave"};
  Click(*form, "OpenLospButton");
  program.dialogs.ClearBoxes();
  program.dialogs.answers = {TMsgAnswer::Yes};  // the hidden level's question
  Click(*form, "CalcMatButton");
  QCOMPARE(matInfo->text(),
           QString("Made for other.lev; the level layer is the LOSP level Cave's."));
  QVERIFY(bgInfo->isHidden());
  Click(*form, "CreateLevButton");
  QCOMPARE(program.dialogs.boxes.size(), std::size_t{1});
  PressKeys(*form, "Ctrl+Z");
  QVERIFY(matInfo->isHidden());
  QCOMPARE(program.dialogs.unscripted, 0);
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
