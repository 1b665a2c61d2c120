#include "MainUnit.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "AboutUnit.h"
#include "ColorSelector.h"
#include "Commands.h"
#include "Drops.h"
#include "LayerLinks.h"
#include "LayerPage.h"
#include "LayerView.h"
#include "LinkedLayers.h"
#include "PackPage.h"
#include "Resources.h"
#include "StatusLine.h"
#include "TabSheet.h"
#include "convert/convert.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "io/layer_files.h"
#include "io/level_reader.h"
#include "io/losp_reader.h"
#include "io/losp_writer.h"
#include "io/options_file.h"
#include "io/picture_kinds.h"

namespace ormel {

namespace {

constexpr const char* kFileCorruptText =
    "File corrupt.\rProbably this is caused by upgrading from an older version.\r"
    "Please resave your file.";
// The modes of the "BG creation" items, in their order.
constexpr BackgroundMode kBGModeButtons[] = {BackgroundMode::kCoarse, BackgroundMode::kFine};
constexpr const char* kOverwriteText = "Level already exists. Overwrite?";
constexpr const char* kNotSavedText = "Level not saved";
// The levels folder's tip; the folder follows it whole, as the field may cut it.
constexpr const char* kLospPathTip = "The folder of LOSP levels, where \"Save LOSP level\" writes.";
constexpr const char* kMissingFolderNote =
    "This folder does not exist; Save and Pack offer to create it.";

// Tooltips of the controls that are not commands.
constexpr std::pair<const char*, const char*> kToolTips[] = {
    {"LevelName", "The name of the LOSP level. It is filled in from the level file's name."},
    {"PaletteEdit",
     "The palette file, beside the program or installed with it, that gives a level its "
     "colours, unless the level carries its own."},
    {"BGBox",
     "How \"Create\" draws the background: coarse in 2 x 2 blocks, or fine pixel by pixel."},
    {"DirtBox", "Let \"Calculate\" fill dug dirt with random earth shades."},
};

constexpr const char* kUnsavedText =
    "The level has changes that are not saved.\rSave the level before quitting?";

constexpr QPoint kDesignedPlace(262, 126);
constexpr QPoint kAboutPlace(440, 24);

QFont PixelFont(const char* family, int pixels, bool bold = false) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QLabel* AddLabel(QWidget* parent, const char* name, QPoint place, const char* caption) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->move(place);
  label->adjustSize();
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, QRect geometry, const char* text) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setGeometry(geometry);
  // A file dropped on a field would land there as "file:///..." text; the
  // window takes it instead.
  edit->setAcceptDrops(false);
  return edit;
}

QGroupBox* AddGroupBox(QWidget* parent, const char* name, QRect geometry, const char* caption) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  box->setGeometry(geometry);
  return box;
}

// The folder a file is in.
std::string FolderOf(const std::string& file) {
  return QFile::encodeName(QFileInfo(QFile::decodeName(file.c_str())).absolutePath()).toStdString();
}

QString FileNameOf(const std::string& file) {
  return QFileInfo(QFile::decodeName(file.c_str())).fileName();
}

// $XDG_CACHE_HOME/ormel, or ~/.cache/ormel; only an absolute path counts.
std::string UserCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  QString folder = cache && cache[0] == '/' ? QFile::decodeName(cache) : QString();
  if (folder.isEmpty()) folder = QDir::homePath() + "/.cache";
  return QFile::encodeName(folder + "/ormel").toStdString();
}

// The options file and the cache folder default to the program folder.
TOrmelPlaces CompletePlaces(TOrmelPlaces places) {
  std::string& folder = places.programFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (places.optionsPath.empty()) places.optionsPath = folder + "ormel.ini";
  if (places.cacheFolder.empty()) places.cacheFolder = folder + "cache";
  return places;
}

}  // namespace

TOrmelPlaces RunningProgramPlaces() {
  const std::string folder = ProgramFolder();
  return {folder, InstalledDataFolder(), OptionsFilePath(folder), UserCacheFolder()};
}

TOrmelForm::TOrmelForm(const std::string& programFolder, TDialogs& dialogs, QWidget* parent)
    : TOrmelForm(TOrmelPlaces{programFolder, "", "", ""}, dialogs, parent) {}

TOrmelForm::TOrmelForm(TOrmelPlaces places, TDialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      m_places(CompletePlaces(std::move(places))),
      m_dialogs(dialogs),
      m_doc(
          {m_places.programFolder, m_places.dataFolder},
          [this](LayerId id, LayerSource source) { LayerReplaced(id, source); },
          [this](LayerId id) { m_linked->Restored(id); }) {
  InitUiResources();
  setObjectName("OrmelForm");
  setWindowTitle("Ormel");
  QIcon icon;
  for (const char* file :
       {":/ormel/ormel-32.png", ":/ormel/ormel-64.png", ":/ormel/ormel-128.png"}) {
    icon.addFile(file);
  }
  setWindowIcon(icon);
  setFont(PixelFont("Tahoma", 13));

  m_commands = new TCommands(*this, m_dialogs);
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName("Tabs");
  m_tabs->setFont(PixelFont("Tahoma", 11));
  const auto addButton = [this](QWidget* page, const TButtonPlace& place) {
    return m_commands->AddButton(page, place.command, place.geometry);
  };
  for (const TLayerPageDesign& design : LayerPageDesigns()) {
    auto* page =
        new TLayerPage(design, m_doc.Work().*Layer(design.layer).holder, addButton, m_tabs);
    m_tabs->addTab(page, design.caption);
    m_layerPages.push_back(page);
  }
  const std::pair<const char*, const char*> pages[] = {
      {"FinalTab", "LOSP Final"}, {"OptionsTab", "Options"}, {"PackTab", "Pack"}};
  std::vector<TTabSheet*> sheets;
  for (const auto& [name, caption] : pages) {
    sheets.push_back(new TTabSheet(name, m_tabs));
    m_tabs->addTab(sheets.back(), caption);
  }
  BuildFinalTab(sheets[0]);
  BuildOptionsTab(sheets[1]);
  BuildPackTab(sheets[2]);
  sheets[2]->onResize = [this](QSize page) { m_packPage->setGeometry(QRect(QPoint(), page)); };
  // The scroll box fills the page below the buttons; the final picture fits its width.
  sheets[0]->onResize = [this](QSize page) {
    m_scrollBox1->setGeometry(0, 44, page.width(), page.height() - 44);
    const int scrollBar = m_scrollBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_image3->SetRoom({page.width() - scrollBar - 16, QWIDGETSIZE_MAX}, false,
                      LargerThanDesigned(page));
  };
  for (TTabSheet* sheet : sheets) {
    if (sheet->onResize) sheet->onResize(sheet->size());
  }
  m_image3->installEventFilter(this);
  m_finalTab = sheets[0];
  m_optionsTab = sheets[1];
  m_packTab = sheets[2];
  m_tabs->setCurrentIndex(0);

  // The About button belongs to the window and lies over every tab.
  m_aboutButton = m_commands->AddButton(this, "AboutButton", QRect(kAboutPlace, QSize(75, 41)));
  m_aboutButton->raise();

  m_status = new TStatusLine(m_dialogs, m_tabs->font(), this);
  resize(m_tabs->minimumSizeHint() + QSize(0, m_status->DesignedHeight()));
  move(kDesignedPlace);

  for (const auto& [name, tip] : kToolTips) {
    if (auto* widget = findChild<QWidget*>(name)) widget->setToolTip(tip);
  }
  setAcceptDrops(true);
  m_linked = new TLinkedLayers(m_doc, m_dialogs, *m_commands, m_places.cacheFolder, this);
  connect(m_linked, &TLinkedLayers::notice, this, &TOrmelForm::ShowLayerNotice);
  connect(m_linked, &TLinkedLayers::info, this,
          [this](LayerId id, const QString& text) { PageOf(id).ShowInfo(text); });
  m_drops = std::make_unique<TDrops>(DropTargets());

  ConnectOptionControls();
  BindCommands();
  m_commands->onStart = [this] { m_status->HideNotice(); };  // it told of the command before
  m_commands->onSettle = [this] {
    m_doc.RecomposeIfStale();
    RefreshViews();
  };
  m_commands->Update();
  m_commands->Dispatch([this] { FormCreate(); });
  ShowOptions();
  m_linked->CleanEditFolders();
  m_aboutBox = new TAboutBox(this);
}

TOrmelForm::~TOrmelForm() = default;

// What each command of the table does, and when it is enabled. The layer
// commands need a level, once one has loaded; "Save LOSP level" needs a
// level name.
void TOrmelForm::BindCommands() {
  TCommands& c = *m_commands;
  const auto levelLoaded = [this] { return m_doc.LevelLoaded(); };
  c.Bind("LevelLoadButton", [this] { LevelLoadButtonClick(); });
  c.Bind("OpenLospButton", [this] { OpenLospButtonClick(); });
  c.Bind(
      "CalcBGButton", [this] { CalcBGButtonClick(); }, levelLoaded);
  c.Bind(
      "CreateBGButton", [this] { CreateBGButtonClick(); }, levelLoaded);
  c.Bind(
      "CalcMatButton", [this] { CalcMatButtonClick(); }, levelLoaded);
  for (const TLayerPageDesign& page : LayerPageDesigns()) {
    const LayerId id = page.layer;
    c.Bind(page.load.name, [this, id] { LoadLayerClick(id); });
    c.Bind(page.save.name, [this, id] { SaveLayerClick(id); });
    c.Bind(page.edit.name, [this, id] { m_linked->Edit(id); });
  }
  c.Bind(
      "SaveLevButton", [this] { SaveLevButtonClick(); },
      [this] { return m_levelName && !m_levelName->text().isEmpty(); });
  c.Bind("SaveLieroButton", [this] { SaveLieroButtonClick(); });
  c.Bind("CreateLevButton", [this] { CreateLevButtonClick(); });
  c.Bind("LospPathButton", [this] { LospPathButtonClick(); });
  c.Bind("SetPathBut", [this] { SetPathButClick(); });
  c.Bind("AboutButton", [this] { AboutButtonClick(); });
  c.Bind(
      "UndoKey", [this] { UndoKeyPress(); }, [this] { return m_doc.CanUndo(); });
  c.Bind(
      "RedoKey", [this] { RedoKeyPress(); }, [this] { return m_doc.CanRedo(); });
  c.Bind(
      "OpenPackButton", [this] { OpenPackButtonClick(); },
      [this] { return !m_packPage || !m_packPage->Running(); });
  c.Bind("QuitKey", [this] { close(); });
  c.Bind("ZoomInKey", [this] { ZoomViewUnderPointer(1); });
  c.Bind("ZoomOutKey", [this] { ZoomViewUnderPointer(-1); });
  c.Bind("ZoomToFitKey", [this] { ZoomViewUnderPointer(0); });
}

// The view under the pointer, or else the one on the page in front; steps 0
// goes back to fitting.
void TOrmelForm::ZoomViewUnderPointer(int steps) {
  std::vector<std::pair<TLayerView*, QWidget*>> views;
  for (TLayerPage* page : m_layerPages) views.emplace_back(page->View(), page);
  views.emplace_back(m_image3, m_finalTab);
  TLayerView* target = nullptr;
  QPoint anchor;
  for (auto [view, page] : views) {
    const QPoint at = view->mapFromGlobal(QCursor::pos());
    if (view->isVisible() && view->visibleRegion().contains(at)) {
      target = view;
      anchor = at;
    }
    if (!target && page == m_tabs->currentWidget()) target = view;
  }
  if (!target) return;
  if (steps == 0) {
    target->ZoomToFit();
  } else {
    target->ZoomBy(steps, anchor);
  }
}

// The final picture's scroll box follows its size.
bool TOrmelForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_image3 && event->type() == QEvent::Resize) {
    m_scrollContent->resize(8 + m_image3->width(), 4 + m_image3->height());
  }
  return QWidget::eventFilter(watched, event);
}

// The pages take the window but for the status line at its bottom.
void TOrmelForm::resizeEvent(QResizeEvent*) {
  const int pages = std::max(0, height() - m_status->DesignedHeight());
  m_tabs->setGeometry(0, 0, width(), pages);
  m_status->setGeometry(0, pages, width(), height() - pages);
  // The About button keeps to the top right corner of a larger window.
  if (m_sized) {
    m_aboutButton->move(kAboutPlace.x() + std::max(0, width() - m_designedSize.width()),
                        kAboutPlace.y());
  }
}

// The tab widget lays its pages out only once shown; then the window is
// sized so that the pages come out at their designed size in any style.
void TOrmelForm::showEvent(QShowEvent*) {
  if (m_sized) return;
  m_sized = true;
  m_designedSize = size() + kTabPageSize - m_tabs->currentWidget()->size();
  resize(m_designedSize);
}

void TOrmelForm::BuildFinalTab(QWidget* tab) {
  m_commands->AddButton(tab, "SaveLevButton", {8, 8, 100, 25});
  QPushButton* create = m_commands->AddButton(tab, "CreateLevButton", {128, 8, 100, 25});
  create->setFont(PixelFont("MS Sans Serif", 11, true));
  // In the room between "Create Level" and the level name, so that nothing designed moves.
  m_commands->AddButton(tab, "SaveLieroButton", {232, 8, 52, 25});
  AddLabel(tab, "Label1", {288, 4}, "Level name:");
  m_levelName = AddEdit(tab, "LevelName", {288, 20, 121, 21}, "");
  connect(m_levelName, &QLineEdit::textChanged, this,
          [this] { m_commands->Dispatch([this] { LevelNameChange(); }); });

  m_scrollBox1 = new QScrollArea(tab);
  m_scrollBox1->setObjectName("ScrollBox1");
  m_scrollBox1->setFrameShape(QFrame::NoFrame);
  m_scrollBox1->setGeometry(0, 44, 540, 365);
  m_scrollContent = new QWidget;
  m_image3 = new TLayerView(m_doc.Work().Image3, m_scrollContent);
  m_image3->setObjectName("Image3");
  m_image3->move(8, 4);
  m_scrollContent->resize(8 + m_image3->width(), 4 + m_image3->height());
  m_scrollBox1->setWidget(m_scrollContent);
}

void TOrmelForm::BuildOptionsTab(QWidget* tab) {
  AddLabel(tab, "Label2", {24, 24}, "LOSP Levels folder");
  m_lospPath = AddEdit(tab, "LospPath", {32, 40, 161, 21}, DefaultLospFolder().c_str());
  m_commands->AddButton(tab, "LospPathButton", {197, 40, 24, 21});
  // In the free row below the field, so that nothing designed moves.
  m_lospPathNote = AddLabel(tab, "LospPathNote", {32, 62}, kMissingFolderNote);
  m_lospPathNote->setTextFormat(Qt::RichText);
  m_lospPathNote->hide();
  // The folder proposed in place of one that is not set.
  connect(m_lospPathNote, &QLabel::linkActivated, this, [this] {
    m_lospPath->setText(QFile::decodeName(DefaultLospFolder().c_str()));
    m_lospPath->setCursorPosition(0);
  });
  AddLabel(tab, "Label7", {24, 80}, "Palette to use");
  m_paletteEdit = AddEdit(tab, "PaletteEdit", {32, 96, 121, 21}, kDefaultPaletteName);

  QGroupBox* colorBox = AddGroupBox(tab, "ColorBox", {16, 136, 169, 177}, " Colors ");
  struct Swatch {
    const char* label;
    const char* caption;
    int labelY;
    const char* name;
    int swatchY;
    std::size_t color;  // index in SwatchColors
  };
  const Swatch swatches[] = {{"Label3", "Dirt", 24, "DirtColor", 20, 0},
                             {"Label5", "Background", 60, "BGColor", 56, 1},
                             {"Label4", "Rock", 100, "RockColor", 96, 2},
                             {"Label8", "Special rock", 136, "SRockColor", 136, 3}};
  for (const Swatch& s : swatches) {
    AddLabel(colorBox, s.label, {16, s.labelY}, s.caption)->setEnabled(false);
    auto* selector = new TColorSelector(m_doc.Work().options.SwatchColors[s.color], colorBox);
    selector->setObjectName(s.name);
    selector->setGeometry(104, s.swatchY, 42, 21);
    selector->setEnabled(false);
  }

  // GroupBox1 first, so that BGBox lies above it and hides its caption.
  QGroupBox* groupBox1 = AddGroupBox(tab, "GroupBox1", {208, 216, 185, 97}, "GroupBox1");
  m_dirtBox = new QCheckBox("Create behind dirt", groupBox1);
  m_dirtBox->setObjectName("DirtBox");
  m_dirtBox->setGeometry(8, 48, 121, 17);

  QGroupBox* bgBox = AddGroupBox(tab, "BGBox", {208, 136, 185, 100}, " BG creation ");
  bgBox->setAutoFillBackground(true);
  m_bgModes = new QButtonGroup(bgBox);
  const char* modes[] = {"Coarse", "Fine"};
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(modes[i], bgBox);
    radio->setObjectName(modes[i]);
    // Items share the space below the caption, as a radio group lays them out.
    radio->setGeometry(8, 14 + 41 * i, 175, 41);
    m_bgModes->addButton(radio, i);
  }
  m_bgModes->button(0)->setChecked(true);

  auto* save = m_commands->AddButton(tab, "SetPathBut", {304, 328, 90, 30});
  QFont bold = save->font();
  bold.setBold(true);
  save->setFont(bold);
}

void TOrmelForm::BuildPackTab(QWidget* tab) {
  TPackHost host;
  host.options = [this]() -> const OptionValues& { return m_doc.Work().options; };
  host.palettePath = [this] { return m_doc.PalettePath(); };
  host.dispatch = [this](const std::function<void()>& command) { m_commands->Dispatch(command); };
  host.openLevel = [this](const std::string& file) { LoadLevelFile(file); };
  host.updateCommands = [this] { m_commands->Update(); };
  host.confirmCreateLevelsFolder = [this](const std::string& levels) {
    return ConfirmCreateLevelsFolder(levels);
  };
  m_packPage = new TPackPage(std::move(host), m_dialogs, m_commands->Action("OpenPackButton"), tab);
}

void TOrmelForm::OpenPackButtonClick() {
  m_tabs->setCurrentWidget(m_packTab);
  m_packPage->ChooseFolder();
}

void TOrmelForm::OpenPack(const std::string& folder) {
  m_tabs->setCurrentWidget(m_packTab);
  m_commands->Dispatch([this, folder] { m_packPage->OpenFolder(folder); });
}

void TOrmelForm::OpenPackFiles(const std::vector<std::string>& files) {
  m_tabs->setCurrentWidget(m_packTab);
  m_commands->Dispatch([this, files] { m_packPage->OpenFiles(files); });
}

// Every edit of an option control changes its option at once.
void TOrmelForm::ConnectOptionControls() {
  connect(m_lospPath, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!m_showingOptions) m_doc.Work().options.LospFolder = text.toStdString();
    UpdateLospPathNote();
  });
  // The folder may come or go while the window is open.
  connect(m_tabs, &QTabWidget::currentChanged, this, [this] { UpdateLospPathNote(); });
  connect(m_paletteEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!m_showingOptions) m_doc.Work().options.PaletteName = text.toStdString();
  });
  connect(m_bgModes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (!m_showingOptions && checked) m_doc.Work().options.BGMode = kBGModeButtons[id];
  });
  connect(m_dirtBox, &QCheckBox::toggled, this, [this](bool checked) {
    if (!m_showingOptions) m_doc.Work().options.CreateBehindDirt = checked;
  });
}

// A folder that is missing or cannot be written is noted, so that a save
// into it is no surprise.
void TOrmelForm::UpdateLospPathNote() {
  const std::string folder = m_lospPath->text().toStdString();
  QString note;
  if (!IsLevelsFolderSet(folder)) {
    // Written out whole: the field takes no "~".
    note = QString(folder.empty() ? "No folder is set" : "Not a full path, so not used") +
           "; <a href=\"use\">use " +
           QFile::decodeName(DefaultLospFolder().c_str()).toHtmlEscaped() + "</a>";
  } else if (!FolderExists(folder)) {
    note = kMissingFolderNote;
  } else if (const int error = FolderWriteError(folder)) {
    note = error == EROFS ? "This folder is on a read-only disk; levels cannot be saved in it."
                          : "You may not write in this folder; levels cannot be saved in it.";
  }
  m_lospPath->setToolTip(QString(kLospPathTip) + "\n" + m_lospPath->text());
  m_lospPathNote->setText(note);
  m_lospPathNote->setToolTip(QTextDocumentFragment::fromHtml(note).toPlainText());
  m_lospPathNote->adjustSize();
  m_lospPathNote->setVisible(!note.isEmpty());
}

void TOrmelForm::ShowOptions() {
  m_showingOptions = true;
  const OptionValues& options = m_doc.Work().options;
  for (auto [edit, text] : {std::pair{m_lospPath, &options.LospFolder},
                            std::pair{m_paletteEdit, &options.PaletteName}}) {
    edit->setText(QString::fromStdString(*text));
    edit->setCursorPosition(0);  // show the start of a long path
  }
  // -1 selects no item.
  m_bgModes->setExclusive(false);
  for (int i = 0; i < 2; ++i) m_bgModes->button(i)->setChecked(options.BGMode == kBGModeButtons[i]);
  m_bgModes->setExclusive(true);
  m_dirtBox->setChecked(options.CreateBehindDirt);
  m_showingOptions = false;
  UpdateLospPathNote();
}

// Shows what the command left in the holders at once, at their current sizes.
void TOrmelForm::RefreshViews() {
  for (TLayerPage* page : m_layerPages) page->View()->Refresh();
  if (m_image3) m_image3->Refresh();
}

void TOrmelForm::FormCreate() {
  Workspace& ws = m_doc.Work();
  ws.materialColors = kDefaultMaterialColors;
  const std::string& path = m_places.optionsPath;
  if (FileExists(path)) {
    if (ReadOptions(path, ws.options)) {
      m_dialogs.MessageBox("Warning", TMsgIcon::Warning, kFileCorruptText, TMsgButtons::OK);
      m_tabs->setCurrentWidget(m_optionsTab);
    }
  } else {
    WriteDefaultOptions(path);
    m_tabs->setCurrentWidget(m_optionsTab);
  }
  ws.random.SeedFromTimeOfDay();
}

void TOrmelForm::LevelLoadButtonClick() {
  const auto file = m_dialogs.ChooseFile(TFileDialogKind::Open, TFileType::Level, kLevelFilter,
                                         "Load Liero Level");
  if (file) LoadLevel(*file);
}

// A level named on the command line is shown where it lands, even on a first
// start, which brings the Options tab to the front.
void TOrmelForm::LoadLevelFile(const std::string& file) {
  m_commands->Dispatch([this, file] {
    LoadLevel(file);
    m_tabs->setCurrentIndex(0);
  });
}

void TOrmelForm::OpenLospButtonClick() {
  const auto folder = m_dialogs.ChooseFolder("Open LOSP level", m_doc.Work().options.LospFolder);
  if (folder) OpenLosp(*folder);
}

void TOrmelForm::OpenLospLevelPath(const std::string& path) {
  m_commands->Dispatch([this, path] { OpenLosp(path); });
}

void TOrmelForm::OpenPath(const std::string& path) {
  if (IsLospLevelPath(path)) {
    OpenLospLevelPath(path);
  } else if (QFileInfo(QFile::decodeName(path.c_str())).isDir()) {
    OpenPack(path);
  } else {
    LoadLevelFile(path);
  }
}

// The three thirds of Level.png become the three layers, as bitmaps, and the
// whole picture the final one; the level name and the title name the level.
void TOrmelForm::OpenLosp(const std::string& path) {
  const LospLevel level = m_doc.OpenLosp(path);
  PageOf(LayerId::kLevel).ShowInfo({});
  const QString name = QFile::decodeName(level.name.c_str());
  ShowLevelTitle();
  m_autoLevelName = name;
  m_levelName->setText(name);
  m_tabs->setCurrentWidget(m_finalTab);
}

void TOrmelForm::LoadLevel(const std::string& file) {
  const std::string warning = m_doc.LoadLevel(file);
  PageOf(LayerId::kLevel).View()->ZoomToFit();
  ShowLevelTitle();
  ShowLevelInfo();
  FillLevelName(file);
  if (!warning.empty()) {
    RefreshViews();
    m_dialogs.MessageBox("Warning", TMsgIcon::Warning, WithFinalPeriod(warning), TMsgButtons::OK,
                         "It was loaded as a level all the same.");
  }
}

// A name the user typed stays; one filled in from the previous level follows
// the new one.
void TOrmelForm::FillLevelName(const std::string& levelFile) {
  const QString name = QFile::decodeName(LevelNameOf(levelFile).c_str());
  const QString current = m_levelName->text();
  if (!current.isEmpty() && current != m_autoLevelName) return;
  m_autoLevelName = name;
  m_levelName->setText(name);
}

void TOrmelForm::LoadLayerClick(LayerId id) {
  const auto file = m_dialogs.ChooseFile(TFileDialogKind::Open, TFileType::Picture,
                                         PicturesFilter(), LayerPageDesign(id).loadTitle);
  if (file) LoadLayerFrom(id, *file);
}

void TOrmelForm::LoadLayerFrom(LayerId id, const std::string& file) {
  const bool sizeDiffers = m_doc.LoadPicture(id, file);
  m_linked->Link(id, file);
  RefreshViews();
  if (sizeDiffers) ShowSizeWarning(id);
}

void TOrmelForm::SaveLayerClick(LayerId id) {
  const TLayerPageDesign& page = LayerPageDesign(id);
  const std::optional<std::string> filter =
      page.saveSetsFilter ? std::optional<std::string>(PicturesFilter()) : std::nullopt;
  const auto file =
      m_dialogs.ChooseFile(TFileDialogKind::Save, TFileType::Picture, filter, page.saveTitle);
  if (!file) return;
  const LayerHolder& holder = m_doc.Work().*Layer(id).holder;
  SaveLayerPicture(holder, *file);
  if (!holder.IsEmpty()) {
    m_linked->Link(id, *file);
    m_status->ShowSaved(*file, FolderOf(*file));
  }
}

void TOrmelForm::ShowLayerNotice(LayerId id, const QString& text, const QString& tip,
                                 const QString& name) {
  TLayerPage& page = PageOf(id);
  page.ShowNotice(text, tip, name);
  m_tabs->tabBar()->setTabTextColor(m_tabs->indexOf(&page),
                                    text.isEmpty() ? QColor() : QColor(0xb0, 0, 0));
}

// The window names the level whose layers are open.
void TOrmelForm::ShowLevelTitle() {
  const std::string& file = m_doc.LevelFile();
  const QString name = !m_doc.LospName().empty() ? QFile::decodeName(m_doc.LospName().c_str())
                       : !file.empty()           ? FileNameOf(file)
                                                 : QString();
  setWindowTitle(name.isEmpty() ? QString(kApplicationTitle)
                                : QString(kApplicationTitle) + " - " + name);
}

// What the level file held besides a classic level's indices.
void TOrmelForm::ShowLevelInfo() {
  const std::string read = DescribeLevelFile(m_doc.LevelContents());
  PageOf(LayerId::kLevel)
      .ShowInfo(read.empty() || !m_doc.LospName().empty()
                    ? QString()
                    : FileNameOf(m_doc.LevelFile()) + ": " + QString::fromStdString(read));
}

void TOrmelForm::UndoKeyPress() { ShowUndone("Undid ", m_doc.Undo()); }
void TOrmelForm::RedoKeyPress() { ShowUndone("Redid ", m_doc.Redo()); }

// "Undid Calculate Materials"; a step that loaded another level names the
// level open again.
void TOrmelForm::ShowUndone(const char* done, const std::string& step) {
  if (step.empty()) return;
  ShowLevelTitle();
  ShowLevelInfo();
  m_status->ShowText(done + QString::fromStdString(step));
}

void TOrmelForm::LayerReplaced(LayerId id, LayerSource source) {
  if (m_linked) m_linked->Replaced(id, source);
}

void TOrmelForm::ShowSizeWarning(LayerId id) {
  const LayerHolder& holder = m_doc.Work().*Layer(id).holder;
  m_dialogs.MessageBox("Warning", TMsgIcon::Warning, kSizeMismatchText, TMsgButtons::OK,
                       SizeMismatchDetails(holder.Width(), holder.Height()));
}

void TOrmelForm::dragEnterEvent(QDragEnterEvent* event) {
  if (m_drops->Takes(event->mimeData())) event->acceptProposedAction();
}

void TOrmelForm::dragMoveEvent(QDragMoveEvent* event) {
  if (m_drops->Takes(event->mimeData())) event->acceptProposedAction();
}

void TOrmelForm::dropEvent(QDropEvent* event) {
  if (m_drops->Drop(event->mimeData(), event->position().toPoint())) event->acceptProposedAction();
}

// Where a dropped file goes. The Pack page does not show the level: it is
// shown where it lands.
TDropTargets TOrmelForm::DropTargets() {
  TDropTargets targets;
  targets.openPackFiles = [this](const std::vector<std::string>& levels) { OpenPackFiles(levels); };
  targets.openPack = [this](const std::string& folder) { OpenPack(folder); };
  targets.openLosp = [this](const std::string& path) { OpenLospLevelPath(path); };
  targets.loadLevel = [this](const std::string& file) {
    if (m_tabs->currentWidget() == m_packTab) {
      LoadLevelFile(file);
    } else {
      m_commands->Dispatch([this, file] { LoadLevel(file); });
    }
  };
  targets.loadLayer = [this](LayerId id, const std::string& file) {
    m_commands->Dispatch([this, id, file] { LoadLayerFrom(id, file); });
  };
  targets.layerAt = [this](QPoint place) -> std::optional<LayerId> {
    for (TLayerPage* page : m_layerPages) {
      TLayerView* view = page->View();
      if (view->isVisible() && view->rect().contains(view->mapFrom(this, place))) {
        return page->Design().layer;
      }
    }
    return std::nullopt;
  };
  return targets;
}

TLayerPage& TOrmelForm::PageOf(LayerId id) const {
  return *m_layerPages[static_cast<std::size_t>(id)];
}

TLayerPage& TOrmelForm::PageOf(const LayerHolder& holder) const {
  for (const LayerIdentity& layer : kLayers) {
    if (&(m_doc.Work().*layer.holder) == &holder) return PageOf(layer.id);
  }
  throw std::logic_error("not a layer holder");
}

void TOrmelForm::CalcBGButtonClick() { DrawFromLevel(LevelCommand::kCalculateBackground); }
void TOrmelForm::CreateBGButtonClick() { DrawFromLevel(LevelCommand::kCreateBackground); }
void TOrmelForm::CalcMatButtonClick() { DrawFromLevel(LevelCommand::kCalculateMaterials); }

bool TOrmelForm::Confirmed(const std::optional<std::string>& question) {
  return !question || m_dialogs.MessageBox("Warning", TMsgIcon::Warning, *question,
                                           TMsgButtons::YesNo) == TMsgAnswer::Yes;
}

// "The layers open are those of the LOSP level Cave, but the Liero level
// loaded is other.lev. Calculate the materials from other.lev?"
void TOrmelForm::DrawFromLevel(LevelCommand command) {
  const std::optional<std::string> question = m_doc.HiddenLevelQuestion(command);
  if (!Confirmed(question)) return;
  m_doc.Draw(command, question.has_value());
}

// "The background and materials were made for cave.lev. Calculate them again
// for other.lev?"
bool TOrmelForm::LayersFitLevel() {
  const std::optional<std::string> question = m_doc.ForeignLayersQuestion();
  if (!question) return true;
  switch (m_dialogs.MessageBox("Warning", TMsgIcon::Warning, *question, TMsgButtons::YesNoCancel)) {
    case TMsgAnswer::Yes:
      m_doc.AnswerForeignLayers(LayerAnswer::kCalculateAgain);
      return true;
    case TMsgAnswer::No:
      m_doc.AnswerForeignLayers(LayerAnswer::kUseThem);
      return true;
    default:
      return false;
  }
}

void TOrmelForm::CreateLevButtonClick() {
  if (LayersFitLevel()) m_doc.Compose();
}

void TOrmelForm::SaveLevButtonClick() { SaveLevel(); }

void TOrmelForm::SaveLieroButtonClick() {
  if (!Confirmed(m_doc.BlankLayersQuestion(true))) return;
  const std::optional<TLieroSaveChoice> choice = m_dialogs.ChooseLieroSave(m_lieroSave);
  if (!choice) return;
  m_lieroSave = *choice;
  const std::optional<std::string> file = m_dialogs.ChooseFile(
      TFileDialogKind::Save, TFileType::Level, kLevelFilter, "Save Liero level");
  if (!file) return;
  const LieroReport report =
      m_doc.SaveLiero(*file, {choice->fitted, choice->dither}, m_linked->Files());
  m_dialogs.MessageBox("Information", TMsgIcon::Information,
                       std::string(choice->fitted ? "Power level" : "Liero level") + " saved",
                       TMsgButtons::OK, *file + "\n" + LieroReportLine(report));
}

// Saves what the layers are now; false when nothing was saved.
bool TOrmelForm::SaveLevel() {
  if (m_doc.Composed() && !LayersFitLevel()) return false;
  if (!Confirmed(m_doc.BlankLayersQuestion())) return false;
  const std::string levels = m_doc.Work().options.LospFolder;
  const std::string name = m_levelName->text().toStdString();
  const std::vector<std::string> linked = m_linked->Files();
  const auto confirm = [this] {
    return m_dialogs.MessageBox("Warning", TMsgIcon::Warning, kOverwriteText, TMsgButtons::YesNo) ==
           TMsgAnswer::Yes;
  };
  const auto confirmCreate = [this, &levels] { return ConfirmCreateLevelsFolder(levels); };
  if (!m_doc.Save(levels, name, linked, confirm, confirmCreate)) {
    m_dialogs.MessageBox("Information", TMsgIcon::Information, kNotSavedText, TMsgButtons::OK);
    return false;
  }
  const std::string folder = LevelFolderPath(levels, name);
  m_status->ShowSaved(folder, folder);
  UpdateLospPathNote();
  return true;
}

bool TOrmelForm::ConfirmCreateLevelsFolder(const std::string& levels) {
  return m_dialogs.MessageBox(kApplicationTitle, TMsgIcon::Question,
                              "The LOSP levels folder " + levels + " does not exist. Create it?",
                              TMsgButtons::YesNo) == TMsgAnswer::Yes;
}

// Ctrl+Q, the close button and the end of the session come here. Work not
// saved since the level was last saved is not lost without a question.
void TOrmelForm::closeEvent(QCloseEvent* event) {
  if (!m_doc.HasUnsavedWork()) {
    event->accept();
    return;
  }
  const TMsgAnswer answer = m_dialogs.MessageBox("Warning", TMsgIcon::Warning, kUnsavedText,
                                                 TMsgButtons::SaveDiscardCancel);
  bool quit = answer == TMsgAnswer::Discard;
  if (answer == TMsgAnswer::Save) {
    m_tabs->setCurrentWidget(m_levelName->parentWidget());
    m_commands->Dispatch([this, &quit] {
      if (m_levelName->text().isEmpty()) {
        m_levelName->setFocus();
        throw Error("Type a level name to save the level");
      }
      if (!m_doc.Composed()) {
        if (!LayersFitLevel()) return;
        m_doc.Compose();
      }
      quit = SaveLevel();
    });
  }
  if (quit) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TOrmelForm::LevelNameChange() { m_commands->Update(); }

void TOrmelForm::SetPathButClick() {
  WriteOptions(m_places.optionsPath, m_doc.Work().options);
  m_status->ShowSaved(m_places.optionsPath, FolderOf(m_places.optionsPath));
}

void TOrmelForm::LospPathButtonClick() {
  if (const auto folder =
          m_dialogs.ChooseFolder("LOSP Levels folder", m_doc.Work().options.LospFolder)) {
    m_lospPath->setText(QFile::decodeName(folder->c_str()));
    m_lospPath->setCursorPosition(0);
  }
}

void TOrmelForm::AboutButtonClick() { m_aboutBox->ShowBox(); }

}  // namespace ormel
