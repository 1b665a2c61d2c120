// The Pack page: a folder of levels as thumbnails, chosen and converted in
// one go. The window is driven as a user would, dialogs answered by a script.
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QUrl>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "MainUnit.h"
#include "PackModel.h"
#include "PackPage.h"
#include "ScriptedDialogs.h"
#include "ToolTips.h"
#include "WindowFixture.h"
#include "child_process.h"
#include "io/png_codec.h"
#include "png_maps.h"
#include "shared_samples.h"
#include "test_support.h"

using namespace ormel;

namespace {

namespace fs = std::filesystem;
using namespace ormel::test;

// "PREFIXi.lev"
std::string LevelName(const char* prefix, int i) {
  return QString("%1%2.lev").arg(prefix).arg(i).toStdString();
}

// Every pixel of the level is `index`.
Bytes FlatLevel(std::uint8_t index) { return Bytes(kLevelPixels, index); }

// A level carrying its own palette, in which every entry is (4r, 4g, 4b).
Bytes PowerLevel(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes bytes(kLevelFileWithPaletteSize, 0);
  std::fill_n(bytes.begin(), kLevelPixels, index);
  for (std::size_t i = 0; i < 256; ++i) {
    std::uint8_t* entry = &bytes[kEmbeddedPaletteOffset + 3 * i];
    entry[0] = r;
    entry[1] = g;
    entry[2] = b;
  }
  return bytes;
}

// A program folder with a pack folder beside its levels folder.
struct Program : ProgramFolder {
  std::string pack = folder + "pack";
  Palette palette{};

  Program() {
    fs::create_directories(pack);
    ReadPaletteFile(folder + "Liero.act", palette);
  }
  std::string Level(const std::string& name, const Bytes& bytes) const {
    WriteBytes(pack + "/" + name, bytes);
    return pack + "/" + name;
  }
  // The window, shown.
  std::unique_ptr<TOrmelForm> Start() {
    auto form = Make();
    if (!ShowAndWait(*form)) throw std::runtime_error("no window");
    return form;
  }
};

TPackPage& Page(QWidget& form) { return *Find<TPackPage>(form, "PackPage"); }

// Waits until every thumbnail of the page is drawn.
bool ThumbnailsDrawn(QWidget& form) {
  const TPackModel& model = Page(form).Model();
  return QTest::qWaitFor([&] { return model.Waiting() == 0; }, 10000);
}

QStringList Names(const TPackModel& model) {
  QStringList names;
  for (int row = 0; row < model.Count(); ++row) names << model.Item(row).name;
  return names;
}

QString Status(QWidget& form) { return Find<QLabel>(form, "PackStatus")->text(); }

QPoint CellCenter(QListView& grid, int row) {
  return grid.visualRect(grid.model()->index(row, 0)).center();
}

QRgb Rgb(const PaletteEntry& e) { return qRgb(e.red, e.green, e.blue); }

// A level of bands of every material, shifted by `shift` columns, so that
// each level of a pack is its own.
Bytes BandLevel(int shift) {
  Bytes bytes(kLevelPixels);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      bytes[y * kLevelWidth + x] = kBandIndices[((x + shift) / 21 + y / 50) % 8];
    }
  }
  return bytes;
}

// Presses Convert and waits for the run to end.
bool ConvertAll(QWidget& form) {
  Find<QAbstractButton>(form, "ConvertPackButton")->click();
  return QTest::qWaitFor([&] { return !Page(form).Running(); }, 30000);
}

// Runs ormel-convert with these arguments; true when it ran at all.
bool RunConverter(const QStringList& arguments) {
  QProcess converter;
  converter.start(ORMEL_BIN_DIR "/ormel-convert", arguments);
  return converter.waitForFinished(60000) && converter.exitStatus() == QProcess::NormalExit;
}

TPackResult Result(QWidget& form, int row) { return Page(form).Model().Item(row).result; }

// Whether the grid's cell of `row` shows `thumbnail` whole, wherever in the cell.
bool CellShows(QListView& grid, int row, const QImage& thumbnail) {
  const QImage cell = grid.viewport()->grab(grid.visualRect(grid.model()->index(row, 0))).toImage();
  const QImage shown = thumbnail.convertToFormat(QImage::Format_RGB32);
  for (int dy = 0; dy + shown.height() <= cell.height(); ++dy) {
    for (int dx = 0; dx + shown.width() <= cell.width(); ++dx) {
      if (cell.copy(dx, dy, shown.width(), shown.height()).convertToFormat(QImage::Format_RGB32) ==
          shown) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

class PackTest : public QObject {
  Q_OBJECT

 private slots:
  void packNameOrder_data();
  void packNameOrder();
  void openFolder();
  void subfolders();
  void levelLayouts();
  void unreadableFolder();
  void selection();
  void doubleClickOpensLevel();
  void openCommands();
  void drops();
  void pageFitsBesideAbout();
  void screenshots();
  void thumbnailsAreBounded();
  void convertWritesWhatTheConverterWrites_data();
  void convertWritesWhatTheConverterWrites();
  void existingLevels_data();
  void existingLevels();
  void replaceAllKeepsReadOnlyFiles();
  void levelsFolderIsMadeWhenConfirmed();
  void cancelLeavesWholeLevels();
  void closingWhileConverting();
  void levelOpenWrittenOverIsUnsaved();
};

void PackTest::packNameOrder_data() {
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::newRow("numbers as numbers") << "lev2.lev"
                                      << "lev10.lev";
  QTest::newRow("case ignored") << "alpha.lev"
                                << "Beta.lev";
  QTest::newRow("leading zeros") << "map007.lev"
                                 << "map8.lev";
  QTest::newRow("shorter first") << "cave.lev"
                                 << "cave2.lev";
  QTest::newRow("digits before letters") << "1st.lev"
                                         << "a.lev";
}

void PackTest::packNameOrder() {
  QFETCH(QString, a);
  QFETCH(QString, b);
  QVERIFY(PackNameLess(a.toStdString(), b.toStdString()));
  QVERIFY(!PackNameLess(b.toStdString(), a.toStdString()));
}

// Every level file of the folder shows, drawn in its own palette; files
// that are not levels carry a mark and ormel-convert's words, and start
// unselected; other files and subfolders stay out.
void PackTest::openFolder() {
  Program program;
  program.Level("lev10.lev", FlatLevel(12));
  program.Level("lev2.LEV", FlatLevel(160));
  program.Level("power.lev", PowerLevel(5, 10, 20, 30));
  program.Level("short.lev", Bytes(1000, 1));
  program.Level("readme.txt", FlatLevel(1));
  WriteBytes(program.pack + "/losp.lev", std::string("[Map]\r\nLevel = Level.png\r\n"));
  fs::create_directories(program.pack + "/folder.lev");
  fs::create_directories(program.pack + "/sub");
  program.Level("sub/deep.lev", FlatLevel(1));
  auto form = program.Start();

  form->OpenPack(program.pack);
  QCOMPARE(CurrentTab(*form), QString("PackTab"));
  const TPackModel& model = Page(*form).Model();
  QCOMPARE(Names(model), (QStringList{"lev2", "lev10", "losp", "power", "short"}));
  QVERIFY(ThumbnailsDrawn(*form));

  struct Expected {
    TPackState state;
    QRgb color;      // of the thumbnail, for levels
    QString reason;  // the tooltip of files that are not levels
  };
  const Expected expected[] = {
      {TPackState::kLevel, Rgb(program.palette[160]), ""},
      {TPackState::kLevel, Rgb(program.palette[12]), ""},
      {TPackState::kNotLevel, 0,
       "Read beyond end of file. losp.lev is 26 bytes long; a Liero level is 176400 bytes, or "
       "177178 with a palette. losp.lev is the map file of a LOSP level, not a Liero level."},
      {TPackState::kLevel, qRgb(40, 80, 120), ""},
      {TPackState::kNotLevel, 0,
       "Read beyond end of file. short.lev is 1000 bytes long; a Liero level is 176400 bytes, or "
       "177178 with a palette."},
  };
  for (int row = 0; row < model.Count(); ++row) {
    const TPackItem& item = model.Item(row);
    QCOMPARE(item.state, expected[row].state);
    const QString tip = model.data(model.index(row), Qt::ToolTipRole).toString();
    if (item.state == TPackState::kLevel) {
      QCOMPARE(item.thumbnail.size(), QSize(126, 88));
      QCOMPARE(item.thumbnail.pixel(0, 0), expected[row].color);
      QCOMPARE(item.thumbnail.pixel(125, 87), expected[row].color);
      QCOMPARE(tip, Q(item.path));
    } else {
      QVERIFY(item.thumbnail.isNull());
      QCOMPARE(tip, expected[row].reason);
    }
  }
  QCOMPARE(Status(*form), QString("5 files, 2 not levels, 3 selected"));
  for (int row = 0; row < model.Count(); ++row) {
    QCOMPARE(Page(*form).Grid()->selectionModel()->isRowSelected(row),
             model.Item(row).state == TPackState::kLevel);
  }
  QVERIFY(program.dialogs.boxes.empty());
  // The tip of a cell comes in lines, not as one line across the screen.
  QWidget* viewport = Page(*form).Grid()->viewport();
  const QPoint cell = CellCenter(*Page(*form).Grid(), 2);
  QHelpEvent help(QEvent::ToolTip, cell, viewport->mapToGlobal(cell));
  QApplication::sendEvent(viewport, &help);
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), WrapToolTip(expected[2].reason));
  QVERIFY(QToolTip::text().count('\n') >= 3);
  QToolTip::hideText();

  // A folder that is not there says so and leaves the pack shown.
  form->OpenPack(program.pack + "/nosuch");
  QCOMPARE(program.dialogs.boxes.size(), 1u);
  QCOMPARE(program.dialogs.boxes[0].text, program.pack + "/nosuch is not a folder.");
  QCOMPARE(model.Count(), 5);
}

// Every layout is listed and drawn in its own colours: authored true
// colours, a PNG map's palette; paletted PNGs are the pack's maps, other
// pictures are not listed, and what cannot be a LOSP level says why.
void PackTest::levelLayouts() {
  Program program;
  program.Level(
      "true.lev",
      test::Joined({FlatLevel(12), test::DisplayBlock([](int) { return 0xFF102030u; },
                                                      [](int) { return std::uint8_t{1}; })}));
  Bytes plte(3 * 50, 0);
  plte[3 * 40] = 200;
  plte[3 * 40 + 1] = 100;
  plte[3 * 40 + 2] = 50;
  program.Level("map.png", test::PalettedPng(504, 350, 8, false, plte,
                                             [](int, int) { return std::uint8_t{40}; }));
  program.Level("wide.png", test::PalettedPng(600, 400, 8, false, plte,
                                              [](int, int) { return std::uint8_t{40}; }));
  program.Level("photo.png", EncodeRgbPng(Bitmap(504, 350)));
  program.Level("big.lev", test::Joined({test::SizedHeader(600, 400), Bytes(240000, 12)}));
  auto form = program.Start();
  form->OpenPack(program.pack);
  const TPackModel& model = Page(*form).Model();
  QCOMPARE(Names(model), (QStringList{"big", "map", "true", "wide"}));
  QVERIFY(ThumbnailsDrawn(*form));
  QCOMPARE(model.Item(0).state, TPackState::kNotLevel);
  QCOMPARE(model.data(model.index(0), Qt::ToolTipRole).toString(),
           QString("big.lev is a 600 \u00D7 400 level; a LOSP level is 504 \u00D7 350"));
  QCOMPARE(model.Item(1).state, TPackState::kLevel);
  QCOMPARE(model.Item(1).thumbnail.pixel(60, 40), qRgb(200, 100, 50));
  QCOMPARE(model.Item(2).state, TPackState::kLevel);
  QCOMPARE(model.Item(2).thumbnail.pixel(60, 40), qRgb(0x10, 0x20, 0x30));
  QCOMPARE(model.Item(3).state, TPackState::kNotLevel);
}

// A folder that cannot be read is not an empty pack: it says which folder
// and why (the window then keeps the pack it shows, as for a folder that is
// not there). Read where permissions apply: as root in a child process that
// has become "nobody".
void PackTest::unreadableFolder() {
  Program program;
  fs::permissions(program.folder, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  const std::string locked = program.folder + "locked";
  fs::create_directories(locked);
  WriteBytes(locked + "/b.lev", FlatLevel(1));
  fs::permissions(locked, ::geteuid() == 0 ? fs::perms::owner_all : fs::perms::none);
  const test::ChildOutcome child = test::RunInChildProcess(
      [&]() -> std::string {
        try {
          PackFiles(locked, false);
        } catch (const Error& e) {
          return ErrorLine(e);
        }
        return "read";
      },
      true);
  fs::permissions(locked, fs::perms::owner_all);
  QVERIFY(child.ended);
  QCOMPARE(child.said,
           "Cannot read the folder " + locked + ". You have no permission to use " + locked + ".");
}

void PackTest::subfolders() {
  Program program;
  program.Level("top.lev", FlatLevel(1));
  fs::create_directories(program.pack + "/a/b");
  program.Level("a/b/deep.lev", FlatLevel(1));
  program.Level("a/mid.lev", FlatLevel(1));
  auto form = program.Start();
  form->OpenPack(program.pack);
  QCOMPARE(Names(Page(*form).Model()), QStringList{"top"});
  Find<QAbstractButton>(*form, "PackSubfolders")->click();
  QCOMPARE(Names(Page(*form).Model()), (QStringList{"deep", "mid", "top"}));
  QVERIFY(ThumbnailsDrawn(*form));
}

// All levels are selected at first; a click takes one, Shift+click a run,
// Ctrl+click adds or removes one, Ctrl+A all again. Convert needs one.
void PackTest::selection() {
  Program program;
  for (int i = 1; i <= 6; ++i) program.Level(LevelName("l", i), FlatLevel(12));
  auto form = program.Start();
  form->OpenPack(program.pack);
  QVERIFY(ThumbnailsDrawn(*form));
  auto* grid = Page(*form).Grid();
  QWidget* viewport = grid->viewport();
  auto* convert = Find<QPushButton>(*form, "ConvertPackButton");
  QCOMPARE(Status(*form), QString("6 files, 6 selected"));

  QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCenter(*grid, 1));
  QCOMPARE(Status(*form), QString("6 files, 1 selected"));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, CellCenter(*grid, 4));
  QCOMPARE(Status(*form), QString("6 files, 4 selected"));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, CellCenter(*grid, 2));
  QCOMPARE(Status(*form), QString("6 files, 3 selected"));
  const QModelIndexList chosen = grid->selectionModel()->selectedIndexes();
  QList<int> rows;
  for (const QModelIndex& index : chosen) rows << index.row();
  std::sort(rows.begin(), rows.end());
  QCOMPARE(rows, (QList<int>{1, 3, 4}));
  QVERIFY(convert->isEnabled());

  grid->clearSelection();
  QCOMPARE(Status(*form), QString("6 files, 0 selected"));
  QVERIFY(!convert->isEnabled());
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(Status(*form), QString("6 files, 6 selected"));
  QVERIFY(convert->isEnabled());
}

void PackTest::doubleClickOpensLevel() {
  Program program;
  program.Level("a.lev", FlatLevel(12));
  program.Level("b.lev", FlatLevel(160));
  program.Level("bad.lev", Bytes(10, 0));
  auto form = program.Start();
  form->OpenPack(program.pack);
  QVERIFY(ThumbnailsDrawn(*form));
  auto* grid = Page(*form).Grid();
  const auto doubleClick = [&](int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(*grid, row));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(*grid, row));
  };
  doubleClick(1);
  QCOMPARE(CurrentTab(*form), QString("LieroTab"));
  QCOMPARE(form->windowTitle(), QString("Ormel - b.lev"));
  QCOMPARE(Find<QLineEdit>(*form, "LevelName")->text(), QString("b"));
  QVERIFY(program.dialogs.boxes.empty());

  // A file that is not a level fails as "Load Liero Level" would.
  Find<QTabWidget>(*form, "Tabs")->setCurrentIndex(5);
  doubleClick(2);
  QCOMPARE(program.dialogs.boxes.size(), 1u);
  QCOMPARE(program.dialogs.boxes[0].text, std::string("Read beyond end of file."));
  QCOMPARE(form->windowTitle(), QString("Ormel - b.lev"));
}

// The button and Ctrl+Shift+P ask for the folder, from any tab.
void PackTest::openCommands() {
  Program program;
  program.Level("a.lev", FlatLevel(12));
  auto form = program.Start();
  program.dialogs.files.push_back(std::nullopt);  // cancelled: nothing changes
  QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(CurrentTab(*form), QString("PackTab"));
  QCOMPARE(Page(*form).Model().Count(), 0);
  QCOMPARE(program.dialogs.folderStarts, std::vector<std::string>{program.levels});

  Find<QTabWidget>(*form, "Tabs")->setCurrentIndex(0);
  program.dialogs.files.push_back(program.pack);
  QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(CurrentTab(*form), QString("PackTab"));
  QCOMPARE(Names(Page(*form).Model()), QStringList{"a"});

  // The next choice starts in the pack's folder.
  program.dialogs.files.push_back(program.pack);
  Find<QAbstractButton>(*form, "OpenPackButton")->click();
  QCOMPARE(program.dialogs.folderStarts.back(), program.pack);
  QCOMPARE(program.dialogs.unscripted, 0);
  QVERIFY(ThumbnailsDrawn(*form));
}

// A folder dropped on the window opens as a pack, and so do several level
// files; one level file still loads as the level.
void PackTest::drops() {
  Program program;
  const std::string a = program.Level("a.lev", FlatLevel(12));
  const std::string b = program.Level("b.lev", FlatLevel(12));
  const std::string c = program.Level("c.lev", FlatLevel(12));
  auto form = program.Start();
  QVERIFY(Drop(*form, {program.pack}));
  QCOMPARE(CurrentTab(*form), QString("PackTab"));
  QCOMPARE(Names(Page(*form).Model()), (QStringList{"a", "b", "c"}));

  QVERIFY(Drop(*form, {c, a, program.folder + "picture.png"}));
  QCOMPARE(Names(Page(*form).Model()), (QStringList{"a", "c"}));

  QVERIFY(Drop(*form, {b}));
  QCOMPARE(CurrentTab(*form), QString("LieroTab"));
  QCOMPARE(form->windowTitle(), QString("Ormel - b.lev"));
  QVERIFY(program.dialogs.boxes.empty());
}

// At the designed size every control of the page shows whole, clear of the
// About button, the tab bar holds the six tabs without scrolling, and the
// grid shows four thumbnails a row.
void PackTest::pageFitsBesideAbout() {
  Program program;
  for (int i = 0; i < 5; ++i) program.Level(LevelName("l", i), FlatLevel(12));
  auto form = program.Start();
  form->OpenPack(program.pack);
  QListView* grid = Page(*form).Grid();
  const auto cell = [&](int row) { return grid->visualRect(grid->model()->index(row, 0)); };
  QCOMPARE(cell(3).top(), cell(0).top());
  QVERIFY(grid->viewport()->rect().contains(cell(3)));
  QVERIFY(cell(4).top() > cell(0).bottom());
  auto* tabs = Find<QTabWidget>(*form, "Tabs");
  tabs->setCurrentIndex(5);
  QVERIFY(tabs->tabBar()->tabRect(5).right() < tabs->width());
  QWidget* about = Find(*form, "AboutButton");
  const QRect aboutArea(about->mapToGlobal(QPoint()), about->size());
  for (const char* name : {"OpenPackButton", "PackSubfolders", "PackBackground", "PackSeedLabel",
                           "PackSeed", "ConvertPackButton", "PackGrid", "PackStatus"}) {
    QWidget* widget = Find(*form, name);
    const QRect area(widget->mapToGlobal(QPoint()), widget->size());
    QVERIFY2(!area.intersects(aboutArea), name);
    QVERIFY2(Find(*form, "PackTab")->rect().contains(widget->geometry()), name);
  }
  // The seed's label stands level with its field.
  const auto* seedLabel = Find<QLabel>(*form, "PackSeedLabel");
  QCOMPARE(seedLabel->geometry().center().y(), Find(*form, "PackSeed")->geometry().center().y());
  QVERIFY(seedLabel->alignment() & Qt::AlignVCenter);
}

// The page with a real pack: copies of the sample level and variants of it
// carrying palettes of their own, at the designed size and at 1240 x 960.
void PackTest::screenshots() {
  const std::string sample = ORMEL_SHARED_DIR "/levels/modern_test.lev";
  ORMEL_QTEST_NEEDS_SHARED(sample);
  Program program;
  Bytes level = test::ReadBytes(sample);
  level.resize(kLevelPixels);
  for (int i = 0; i < 24; ++i) {
    Bytes bytes(level.begin(), level.end());
    if (i % 3 == 1) {  // mirrored
      for (int y = 0; y < kLevelHeight; ++y) {
        std::reverse(bytes.begin() + y * kLevelWidth, bytes.begin() + (y + 1) * kLevelWidth);
      }
    }
    if (i % 3 == 2) {  // a power level whose palette is the real one, its colours turned
      bytes.insert(bytes.end(), kLevelFileWithPaletteSize - kLevelPixels, 0);
      for (std::size_t e = 0; e < 256; ++e) {
        std::uint8_t* entry = &bytes[kEmbeddedPaletteOffset + 3 * e];
        entry[0] = program.palette[e].blue / 4;
        entry[1] = program.palette[e].red / 4;
        entry[2] = program.palette[e].green / 4;
      }
    }
    program.Level(LevelName("level", i + 1), bytes);
  }
  program.Level("notes.lev", Bytes(300, 'x'));
  auto form = program.Start();
  form->OpenPack(program.pack);
  QVERIFY(ThumbnailsDrawn(*form));
  QTest::qWait(50);
  QVERIFY(SaveScreenshot(*form, "PackPage"));
  // Every level shows its own thumbnail in its cell; the file that is no
  // level is marked so.
  const TPackModel& model = Page(*form).Model();
  QCOMPARE(model.Count(), 25);
  QCOMPARE(model.Item(24).state, TPackState::kNotLevel);
  QListView& grid = *Page(*form).Grid();
  for (int row : {0, 1, 2}) {
    QCOMPARE(model.Item(row).state, TPackState::kLevel);
    QVERIFY2(CellShows(grid, row, model.Item(row).thumbnail), qPrintable(model.Item(row).name));
  }
  // Converted, with the marks of what became of each file.
  QVERIFY(ConvertAll(*form));
  QTest::qWait(50);
  QVERIFY(SaveScreenshot(*form, "PackPageConverted"));
  for (int row = 0; row < 24; ++row) QCOMPARE(Result(*form, row), TPackResult::kWritten);
  QCOMPARE(Result(*form, 24), TPackResult::kNone);
  QCOMPARE(Status(*form), QString("24 written, 0 existing, 0 failed"));
  form->resize(1240, 960);
  QTest::qWait(50);
  QVERIFY(SaveScreenshot(*form, "WidePackPage"));
}

// Only the thumbnails in sight and near it are kept, however big the pack:
// scrolled through 400 levels, the page keeps those around the screen, draws
// those it dropped again when they come back in sight, and still knows every
// file for a level. Another pack takes the place of all of them.
void PackTest::thumbnailsAreBounded() {
  Program program;
  // Hard links to four levels of their own: 400 levels in 700 KB.
  for (int i = 0; i < 400; ++i) {
    const std::string name = program.pack + "/" + LevelName("lev", i);
    if (i < 4) {
      WriteBytes(name, BandLevel(i * 21));
    } else {
      fs::create_hard_link(program.pack + "/" + LevelName("lev", i % 4), name);
    }
  }
  auto form = program.Start();
  form->OpenPack(program.pack);
  QVERIFY(ThumbnailsDrawn(*form));
  QListView* grid = Page(*form).Grid();
  const TPackModel& model = Page(*form).Model();
  const auto kept = [&] {
    std::vector<int> rows;
    for (int row = 0; row < model.Count(); ++row) {
      if (!model.Item(row).thumbnail.isNull()) rows.push_back(row);
    }
    return rows;
  };
  const auto screenDrawn = [&] {
    for (int row = grid->indexAt(QPoint(1, 1)).row(); row < model.Count(); ++row) {
      if (!grid->visualRect(model.index(row)).intersects(grid->viewport()->rect())) break;
      if (model.Item(row).thumbnail.isNull()) return false;
    }
    return true;
  };
  constexpr std::size_t kMostKept = 150;
  QScrollBar* bar = grid->verticalScrollBar();
  QVERIFY(bar->maximum() > 10 * bar->pageStep());
  for (int value = 0;; value = std::min(value + bar->pageStep(), bar->maximum())) {
    bar->setValue(value);
    QTRY_VERIFY(screenDrawn());
    QVERIFY2(kept().size() <= kMostKept, std::to_string(kept().size()).c_str());
    if (value == bar->maximum()) break;
  }
  QVERIFY(kept().front() >= 200);

  bar->setValue(0);
  QTRY_VERIFY(screenDrawn());
  QCOMPARE(model.Item(1).thumbnail, MakeThumbnail(model.Item(1).path, program.palette));
  QCOMPARE(Status(*form), QString("400 files, 400 selected"));
  QVERIFY(kept().size() <= kMostKept);

  fs::create_directories(program.folder + "empty");
  form->OpenPack(program.folder + "empty");
  QCOMPARE(model.Count(), 0);
  QVERIFY(program.dialogs.boxes.empty());
}

// The page converts as ormel-convert does with the same choices, byte for
// byte: with no options (the page's defaults), and creating backgrounds from
// a seed. A file that is not a level says why in the converter's words, and
// is neither converted nor counted as failed.
void PackTest::convertWritesWhatTheConverterWrites_data() {
  QTest::addColumn<int>("background");  // the page's item: Calculate, Create
  QTest::addColumn<QString>("seed");
  QTest::addColumn<QStringList>("converterOptions");
  QTest::newRow("defaults") << 0 << "" << QStringList{};
  QTest::newRow("create fine from a seed")
      << 1 << "4242" << QStringList{"-b", "fine", "-s", "4242"};
  // "Create behind dirt" on Options is the converter's -d.
  QTest::newRow("calculate behind dirt") << 0 << "77" << QStringList{"-d", "-s", "77"};
}

void PackTest::convertWritesWhatTheConverterWrites() {
  QFETCH(int, background);
  QFETCH(QString, seed);
  QFETCH(QStringList, converterOptions);
  Program program;
  QStringList levelFiles;
  for (int i = 0; i < 3; ++i) {
    levelFiles << Q(program.Level(LevelName("band", i), BandLevel(7 * i)));
  }
  levelFiles << Q(program.Level("power.lev", PowerLevel(12, 40, 30, 20)));
  program.Level("short.lev", Bytes(10, 0));
  const std::string reference = program.folder + "reference";
  QVERIFY(RunConverter(QStringList{"-q", "-o", Q(reference)} + converterOptions + levelFiles));

  auto form = program.Start();
  if (background == 1) Find<QAbstractButton>(*form, "Fine")->click();
  if (converterOptions.contains("-d")) Find<QAbstractButton>(*form, "DirtBox")->click();
  form->OpenPack(program.pack);
  Find<QComboBox>(*form, "PackBackground")->setCurrentIndex(background);
  if (!seed.isEmpty()) Find<QLineEdit>(*form, "PackSeed")->setText(seed);
  QVERIFY(ThumbnailsDrawn(*form));
  const TPackModel& model = Page(*form).Model();
  const QString reason = model.data(model.index(4), Qt::ToolTipRole).toString();
  // Selected by hand, the file that is not a level is still left out.
  Page(*form).Grid()->selectAll();
  QVERIFY(ConvertAll(*form));
  QCOMPARE(program.dialogs.boxes.size(), 0u);

  for (const char* name : {"band0", "band1", "band2", "power"}) {
    for (const std::string& file : {std::string("/Level.png"), std::string("/") + name + ".lev"}) {
      const std::string written = program.levels + "/" + name + file;
      QVERIFY2(test::ReadBytes(written) == test::ReadBytes(reference + "/" + name + file),
               written.c_str());
    }
  }
  QCOMPARE(test::FileNames(program.levels),
           (std::vector<std::string>{"band0", "band1", "band2", "power"}));
  QCOMPARE(Result(*form, 3), TPackResult::kWritten);
  QCOMPARE(Result(*form, 4), TPackResult::kNone);
  QCOMPARE(
      reason,
      QString("Read beyond end of file. short.lev is 10 bytes long; a Liero level is 176400 bytes, "
              "or 177178 with a palette."));
  QCOMPARE(model.data(model.index(4), Qt::ToolTipRole).toString(), reason);
  QCOMPARE(Status(*form), QString("4 written, 0 existing, 0 failed, 1 not a level"));

  // "Open folder" shows the levels folder.
  auto* openFolder = Find<QPushButton>(*form, "PackOpenFolderButton");
  QVERIFY(openFolder->isVisible());
  openFolder->click();
  QCOMPARE(program.dialogs.opened, std::vector<std::string>{program.levels});
}

// Levels already in the levels folder are asked about once for the whole
// run: replace them all, skip them, or convert nothing.
void PackTest::existingLevels_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("replaced");
  QTest::addColumn<QString>("summary");
  QTest::newRow("replace all") << int(TMsgAnswer::ReplaceAll) << true
                               << "3 written, 0 existing, 0 failed";
  QTest::newRow("skip existing") << int(TMsgAnswer::SkipExisting) << false
                                 << "1 written, 2 existing, 0 failed";
  QTest::newRow("cancel") << int(TMsgAnswer::Cancel) << false << "3 files, 3 selected";
}

void PackTest::existingLevels() {
  QFETCH(int, answer);
  QFETCH(bool, replaced);
  QFETCH(QString, summary);
  Program program;
  for (const char* name : {"a", "b", "c"}) {
    program.Level(std::string(name) + ".lev", BandLevel(name[0]));
  }
  // a and b exist as ormel-convert counts them: a holds Level.png, b a map
  // file that is not this program's (a Liero level kept there, say). A
  // folder with neither is a level left unfinished, which is no question:
  // it is completed.
  const std::string kept[] = {program.levels + "/a/Level.png", program.levels + "/b/b.lev"};
  for (const std::string& file : kept) {
    fs::create_directories(fs::path(file).parent_path());
    WriteBytes(file, "old");
  }
  fs::create_directories(program.levels + "/c");
  // A run killed while it wrote a left this; a run that reaches a removes it.
  const std::string debris = program.levels + "/a/.Level.png.ormel-0123456789abcdef";
  WriteBytes(debris, "half");

  auto form = program.Start();
  form->OpenPack(program.pack);
  program.dialogs.answers.push_back(static_cast<TMsgAnswer>(answer));
  QVERIFY(ConvertAll(*form));
  QCOMPARE(program.dialogs.boxes.size(), 1u);
  const ShownBox question{"Warning", TMsgIcon::Warning,
                          "2 of the selected levels already exist in " + program.levels +
                              ":\ra, b\rReplace them all, or skip them?",
                          TMsgButtons::ReplaceSkipCancel};
  QCOMPARE(program.dialogs.boxes[0], question);

  const bool converted = answer != int(TMsgAnswer::Cancel);
  for (const std::string& file : kept) QCOMPARE(test::ReadText(file) != "old", replaced);
  QCOMPARE(fs::exists(program.levels + "/c/Level.png"), converted);
  QCOMPARE(fs::exists(debris), !converted);
  QCOMPARE(Status(*form), summary);
  const TPackResult first = replaced    ? TPackResult::kWritten
                            : converted ? TPackResult::kExisting
                                        : TPackResult::kNone;
  QCOMPARE(Result(*form, 0), first);
  QCOMPARE(Result(*form, 2), converted ? TPackResult::kWritten : TPackResult::kNone);
}

// "Replace all" replaces what Save would: a read-only file is refused, as
// the window's Save refuses it, and stays as it was.
void PackTest::replaceAllKeepsReadOnlyFiles() {
  Program program;
  program.Level("a.lev", BandLevel('a'));
  const std::string kept = program.levels + "/a/Level.png";
  fs::create_directories(fs::path(kept).parent_path());
  WriteBytes(kept, "old");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  auto form = program.Start();
  form->OpenPack(program.pack);
  program.dialogs.answers.push_back(TMsgAnswer::ReplaceAll);
  QVERIFY(ConvertAll(*form));
  QCOMPARE(test::ReadText(kept), std::string("old"));
  QCOMPARE(Result(*form, 0), TPackResult::kFailed);
  QCOMPARE(Status(*form), QString("0 written, 0 existing, 1 failed"));
}

// A levels folder that does not exist is made only when the user says so,
// with Save's question; one that is not a full path is refused before
// anything is made.
void PackTest::levelsFolderIsMadeWhenConfirmed() {
  Program program;
  program.Level("a.lev", FlatLevel(12));
  const std::string levels = program.folder + "LOSP/Levels";
  WriteBytes(program.folder + "ormel.ini", OptionsText(levels));
  auto form = program.Start();
  form->OpenPack(program.pack);
  QVERIFY(ThumbnailsDrawn(*form));
  const ShownBox question{"Ormel", TMsgIcon::Question,
                          "The LOSP levels folder " + levels + " does not exist. Create it?",
                          TMsgButtons::YesNo};
  program.dialogs.answers.push_back(TMsgAnswer::No);
  QVERIFY(ConvertAll(*form));
  QVERIFY2(program.dialogs.boxes == std::vector{question},
           BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(!fs::exists(program.folder + "LOSP"));
  QCOMPARE(Result(*form, 0), TPackResult::kNone);

  program.dialogs.ClearBoxes();
  program.dialogs.answers.push_back(TMsgAnswer::Yes);
  QVERIFY(ConvertAll(*form));
  QVERIFY2(program.dialogs.boxes == std::vector{question},
           BoxesText(program.dialogs.boxes).c_str());
  QVERIFY(fs::exists(levels + "/a/Level.png"));
  QCOMPARE(Result(*form, 0), TPackResult::kWritten);

  program.dialogs.ClearBoxes();
  const ScopedWorkingFolder working(program.pack);
  Find<QLineEdit>(*form, "LospPath")->setText("LOSP/Levels");
  QVERIFY(ConvertAll(*form));
  QVERIFY2(program.dialogs.boxes ==
               std::vector{ErrorShown("Choose the LOSP Levels folder on Options first.")},
           BoxesText(program.dialogs.boxes).c_str());
  QCOMPARE(test::FileNames(program.pack), std::vector<std::string>{"a.lev"});
}

// Cancel stops after the levels under way: every level folder there is whole
// (the map file and a Level.png like the converter's), nothing is left half
// written, and the summary counts what was not converted. Meanwhile the
// commands that would change the run wait.
void PackTest::cancelLeavesWholeLevels() {
  Program program;
  // Enough that a machine with many processors is still busy when Cancel comes.
  const int count = 200;
  QStringList one;
  for (int i = 0; i < count; ++i) {
    const std::string file = program.Level(LevelName("lev", i), BandLevel(3));
    if (i == 0) one << Q(file);
  }
  const std::string reference = program.folder + "reference";
  QVERIFY(RunConverter(QStringList{"-q", "-o", Q(reference)} + one));
  const test::Bytes png = test::ReadBytes(reference + "/lev0/Level.png");

  auto form = program.Start();
  form->OpenPack(program.pack);
  auto* progress = Find<QProgressBar>(*form, "PackProgress");
  Find<QAbstractButton>(*form, "ConvertPackButton")->click();
  QVERIFY(Page(*form).Running());
  QVERIFY(progress->isVisible());
  QCOMPARE(progress->maximum(), count);
  QVERIFY(!Find(*form, "ConvertPackButton")->isEnabled());
  QVERIFY(!Find(*form, "OpenPackButton")->isEnabled());
  form->OpenPack(program.pack);  // refused while the run goes on
  QCOMPARE(program.dialogs.boxes.size(), 1u);
  QCOMPARE(Page(*form).Model().Count(), count);

  QVERIFY(QTest::qWaitFor([&] { return progress->value() >= 2; }, 20000));
  Find<QAbstractButton>(*form, "PackCancelButton")->click();
  QVERIFY(QTest::qWaitFor([&] { return !Page(*form).Running(); }, 20000));
  QVERIFY(!progress->isVisible());

  const std::vector<std::string> folders = test::FileNames(program.levels);
  QVERIFY(folders.size() >= 2);
  QVERIFY2(folders.size() < static_cast<std::size_t>(count), "the run was not stopped");
  for (const std::string& name : folders) {
    QCOMPARE(test::FileNames(program.levels + "/" + name),
             (std::vector<std::string>{"Level.png", name + ".lev"}));
    QVERIFY(test::ReadBytes(program.levels + "/" + name + "/Level.png") == png);
  }
  int written = 0;
  for (int row = 0; row < count; ++row) {
    if (Result(*form, row) == TPackResult::kWritten) ++written;
  }
  QCOMPARE(written, static_cast<int>(folders.size()));
  QCOMPARE(Status(*form), QString("%1 written, 0 existing, 0 failed, %2 not converted")
                              .arg(written)
                              .arg(count - written));
}

// Closing the window while a pack converts waits for the levels under way:
// every level folder left behind is whole.
// A LOSP level open in the window that a run writes over is on disk no more:
// quitting asks first.
void PackTest::levelOpenWrittenOverIsUnsaved() {
  Program program;
  program.Level("a.lev", BandLevel('a'));
  auto form = program.Start();
  form->OpenPack(program.pack);
  QVERIFY(ConvertAll(*form));
  form->OpenLospLevelPath(program.levels + "/a");
  QCOMPARE(form->Document().LospName(), std::string("a"));
  QVERIFY(!form->Document().HasUnsavedWork());

  program.Level("a.lev", BandLevel('b'));
  form->OpenPack(program.pack);
  program.dialogs.answers.push_back(TMsgAnswer::ReplaceAll);
  QVERIFY(ConvertAll(*form));
  QCOMPARE(Result(*form, 0), TPackResult::kWritten);
  QVERIFY(form->Document().HasUnsavedWork());
}

void PackTest::closingWhileConverting() {
  Program program;
  const int count = 120;
  for (int i = 0; i < count; ++i) program.Level(LevelName("lev", i), BandLevel(5));
  auto form = program.Start();
  form->OpenPack(program.pack);
  Find<QAbstractButton>(*form, "ConvertPackButton")->click();
  auto* progress = Find<QProgressBar>(*form, "PackProgress");
  QVERIFY(QTest::qWaitFor([&] { return progress->value() >= 1; }, 20000));
  form.reset();

  const std::vector<std::string> folders = test::FileNames(program.levels);
  QVERIFY(!folders.empty());
  QVERIFY2(folders.size() < static_cast<std::size_t>(count), "the run was not stopped");
  for (const std::string& name : folders) {
    QCOMPARE(test::FileNames(program.levels + "/" + name),
             (std::vector<std::string>{"Level.png", name + ".lev"}));
  }
}

QTEST_MAIN(PackTest)
#include "pack_test.moc"
