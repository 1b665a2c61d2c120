#include "MainUnit.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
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
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "AboutUnit.h"
#include "ColorSelector.h"
#include "LayerLinks.h"
#include "LayerPage.h"
#include "LayerView.h"
#include "PackPage.h"
#include "Resources.h"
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

// Layers opened with "Edit…" stay in the cache this long after their last
// change, so that an editor still open can save them after the window quits.
constexpr qint64 kEditFileDays = 7;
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

// When the desktop has no program to open a folder or file with.
std::string NothingOpensText(const std::string& path) {
  return "No program is set up to open " + path;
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
      m_doc({m_places.programFolder, m_places.dataFolder},
            [this](LayerId id, LayerSource source) { LayerReplaced(id, source); }) {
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

  AddCommands();
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName("Tabs");
  m_tabs->setFont(PixelFont("Tahoma", 11));
  const auto addButton = [this](QWidget* page, const TButtonPlace& place) {
    return AddButton(page, place.command, place.geometry);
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
  m_aboutButton = AddButton(this, "AboutButton", QRect(kAboutPlace, QSize(75, 41)));
  m_aboutButton->raise();

  BuildNotice();
  resize(m_tabs->minimumSizeHint() + QSize(0, m_statusHeight));
  move(kDesignedPlace);

  for (const auto& [name, tip] : kToolTips) {
    if (auto* widget = findChild<QWidget*>(name)) widget->setToolTip(tip);
  }
  setAcceptDrops(true);
  m_links = std::make_unique<TLayerLinks>(
      [this](const LayerHolder& holder, const std::string& file, TLayerLinks::Reload reload) {
        ReloadLinked(holder, file, std::move(reload.picture), reload.error);
      });

  ConnectOptionControls();
  UpdateCommands();
  Dispatch(&TOrmelForm::FormCreate);
  ShowOptions();
  CleanEditFolders();
  m_aboutBox = new TAboutBox(this);
}

// The status line below the pages, where a save says where it went: the
// window grows by its height, so that it covers no control and no picture.
// "Saved NAME" reads whole with the button that opens the folder beside it.
void TOrmelForm::BuildNotice() {
  m_statusLine = new QFrame(this);
  m_statusLine->setObjectName("StatusLine");
  m_statusLine->setFont(m_tabs->font());
  auto* statusLayout = new QHBoxLayout(m_statusLine);
  statusLayout->setContentsMargins(4, 0, 4, 0);
  statusLayout->setSpacing(0);
  m_notice = new QFrame(m_statusLine);
  m_notice->setObjectName("SavedNotice");
  statusLayout->addWidget(m_notice);
  statusLayout->addStretch(1);
  auto* noticeLayout = new QHBoxLayout(m_notice);
  noticeLayout->setContentsMargins(0, 0, 0, 0);
  noticeLayout->setSpacing(2);
  m_noticeText = new QLabel(m_notice);
  m_noticeText->setObjectName("SavedText");
  m_noticeText->setTextFormat(Qt::PlainText);  // a level's name as typed
  m_noticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  noticeLayout->addWidget(m_noticeText);
  auto* openFolder = new QToolButton(m_notice);
  openFolder->setObjectName("OpenFolderButton");
  openFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  openFolder->setText("Open folder");
  openFolder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  openFolder->setAutoRaise(true);
  openFolder->setToolTip("Show the folder in the file manager.");
  connect(openFolder, &QToolButton::clicked, this, [this] {
    if (!m_dialogs.OpenExternally(m_noticeFolder)) {
      m_dialogs.ErrorBox(ErrorBoxText(NothingOpensText(m_noticeFolder)));
    }
  });
  noticeLayout->addWidget(openFolder);
  auto* closeNotice = new QToolButton(m_notice);
  closeNotice->setObjectName("CloseNoticeButton");
  closeNotice->setText(QString::fromUtf8("\u00d7"));
  closeNotice->setAutoRaise(true);
  closeNotice->setToolTip("Close this line.");
  connect(closeNotice, &QToolButton::clicked, m_notice, &QWidget::hide);
  noticeLayout->addWidget(closeNotice);
  m_statusHeight = std::max(openFolder->sizeHint().height(), m_noticeText->sizeHint().height()) + 2;
  m_notice->hide();
}

// Every command of the window: its button's name, caption, tooltip and
// keys, what it does, and when it is enabled (always, when no rule is
// given). The keys work exactly while the button does: both are the
// command's action. The layers' Load, Save and Edit come from the layer
// pages' rows; the window's own keys, which no button shows, come last.
const std::vector<TOrmelForm::TCommandSpec>& TOrmelForm::CommandSpecs() {
  using F = TOrmelForm;
  const auto run = [](void (TOrmelForm::*handler)()) {
    return [handler](TOrmelForm& form) { (form.*handler)(); };
  };
  const auto layerCommands = [](LayerId id) {
    const TLayerPageDesign& page = LayerPageDesign(id);
    return std::vector<TCommandSpec>{
        {page.load.name,
         page.load.caption,
         page.load.toolTip,
         {},
         [id](TOrmelForm& form) { form.LoadLayerClick(id); }},
        {page.save.name,
         page.save.caption,
         page.save.toolTip,
         {},
         [id](TOrmelForm& form) { form.SaveLayerClick(id); }},
        {page.edit.name, page.edit.caption, page.edit.toolTip, {}, [id](TOrmelForm& form) {
           form.EditLayerClick(id);
         }}};
  };
  static const std::vector<TCommandSpec> specs = [&] {
    std::vector<TCommandSpec> all{
        {"LevelLoadButton",
         "Load Liero Level",
         "Load a Liero level (.lev) and draw its level layer. Its colours come from the palette "
         "on Options, or from the level itself when it carries one.",
         {QKeySequence(Qt::CTRL | Qt::Key_O)},
         run(&F::LevelLoadButtonClick)},
        {"OpenLospButton",
         "Open LOSP\u2026",
         "Open a LOSP level, a folder with NAME.lev and Level.png, to retouch its three layers "
         "and save it again.",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
         run(&F::OpenLospButtonClick),
         nullptr,
         "Open LOSP level\u2026"}};
    for (LayerId id : {LayerId::kLevel, LayerId::kBackground, LayerId::kMaterials}) {
      if (id == LayerId::kBackground) {
        all.push_back({"CalcBGButton",
                       "Calculate",
                       "Calculate the background from the level's own background pixels. Dug "
                       "dirt gets random earth shades when \"Create behind dirt\" is ticked on "
                       "Options.",
                       {},
                       run(&F::CalcBGButtonClick),
                       &F::LevelLoaded});
        all.push_back({"CreateBGButton",
                       "Create",
                       "Create a random dirt-coloured background, coarse or fine as chosen on "
                       "Options.",
                       {},
                       run(&F::CreateBGButtonClick),
                       &F::LevelLoaded});
      } else if (id == LayerId::kMaterials) {
        all.push_back({"CalcMatButton",
                       "Calculate Materials",
                       "Paint every pixel in the flat colour of its material: dirt, rock or "
                       "background. LOSP reads what is solid from this layer.",
                       {},
                       run(&F::CalcMatButtonClick),
                       &F::LevelLoaded});
      }
      for (TCommandSpec& spec : layerCommands(id)) all.push_back(std::move(spec));
    }
    const TCommandSpec rest[] = {
        {"SaveLevButton",
         "Save LOSP level",
         "Save the final picture as a LOSP level with the name beside, in the LOSP Levels "
         "folder.",
         {QKeySequence(Qt::CTRL | Qt::Key_S)},
         run(&F::SaveLevButtonClick),
         &F::HasLevelName},
        {"SaveLieroButton",
         "Liero\u2026",
         "Save the three layers as a Liero level: each pixel's material from the materials "
         "layer, its colour the nearest entry the game plays as that material, in the palette "
         "on Options, the loaded level's own or one fitted to the level; with the true "
         "colours for the free remake if wished.",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
         run(&F::SaveLieroButtonClick),
         nullptr,
         "Save Liero level\u2026"},
        {"CreateLevButton",
         "Create Level",
         "Stack the level, background and materials layers into the final picture. Do this "
         "when the three layers are ready.",
         {},
         run(&F::CreateLevButtonClick)},
        {"LospPathButton",
         "\u2026",
         "Choose the LOSP Levels folder.",
         {},
         run(&F::LospPathButtonClick)},
        {"BlankLevelButton",
         "Blank level\u2026",
         "Write the three pictures of a blank level to paint into a folder: NAME-level.png and "
         "NAME-background.png in the palette above, NAME-materials.png in the exact dirt colour "
         "(NAME: the level name of LOSP Final, else blank). Paint materials in dirt 255,160,128, "
         "rock 255,32,128 or background 0,0,0, then Save Liero level\u2026 or ormel-convert "
         "--to-liero.",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
         run(&F::BlankLevelButtonClick),
         nullptr,
         "Blank level to paint\u2026"},
        {"SetPathBut",
         "Save options",
         "Save these options, so that the next start uses them.",
         {},
         run(&F::SetPathButClick)},
        {"AboutButton",
         "About",
         "Show the program's name and version.",
         {QKeySequence(Qt::Key_F1)},
         run(&F::AboutButtonClick)},
        // Named after its button, as the other commands are.
        {"OpenPackButton",
         "Open pack\u2026",
         "Show every Liero level of a folder, to convert them all at once.",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
         run(&F::OpenPackButtonClick),
         &F::PackIdle},
        {"QuitKey",
         "Quit",
         "",
         {QKeySequence(Qt::CTRL | Qt::Key_Q)},
         [](TOrmelForm& form) { form.close(); },
         nullptr,
         nullptr,
         false},
        {"ZoomInKey",
         "Zoom in",
         "",
         {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         [](TOrmelForm& form) { form.ZoomViewUnderPointer(1); },
         nullptr,
         nullptr,
         false},
        {"ZoomOutKey",
         "Zoom out",
         "",
         {QKeySequence(QKeySequence::ZoomOut)},
         [](TOrmelForm& form) { form.ZoomViewUnderPointer(-1); },
         nullptr,
         nullptr,
         false},
        {"ZoomToFitKey",
         "Zoom to fit",
         "",
         {QKeySequence(Qt::CTRL | Qt::Key_0)},
         [](TOrmelForm& form) { form.ZoomViewUnderPointer(0); },
         nullptr,
         nullptr,
         false},
    };
    all.insert(all.end(), std::begin(rest), std::end(rest));
    return all;
  }();
  return specs;
}

// One action a command: the window takes its keys, its button shows it.
void TOrmelForm::AddCommands() {
  for (const TCommandSpec& spec : CommandSpecs()) {
    auto* action =
        new QAction(QString::fromUtf8(spec.fullName ? spec.fullName : spec.caption), this);
    action->setIconText(QString::fromUtf8(spec.caption));
    // A command's action is named after its button; a key of the window alone by its row.
    action->setObjectName(spec.dispatched ? QString(spec.name) + "Action" : QString(spec.name));
    QString tip = spec.toolTip;
    if (!spec.keys.isEmpty()) {
      action->setShortcuts(spec.keys);
      tip += " (" + spec.keys.first().toString(QKeySequence::PortableText) + ")";
    }
    action->setToolTip(tip);
    const auto& handler = spec.handler;
    if (spec.dispatched) {
      connect(action, &QAction::triggered, this,
              [this, &handler] { Dispatch([this, &handler] { handler(*this); }); });
    } else {
      connect(action, &QAction::triggered, this, [this, &handler] { handler(*this); });
    }
    addAction(action);
    m_commands.push_back({action, spec.enabled});
  }
}

QAction* TOrmelForm::CommandAction(const char* name) const {
  const std::vector<TCommandSpec>& specs = CommandSpecs();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (std::string_view(specs[i].name) == name) return m_commands[i].action;
  }
  return nullptr;
}

TOrmelForm::~TOrmelForm() = default;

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
  const int pages = std::max(0, height() - m_statusHeight);
  m_tabs->setGeometry(0, 0, width(), pages);
  m_statusLine->setGeometry(0, pages, width(), height() - pages);
  // The About button keeps to the top right corner of a larger window.
  if (m_sized) {
    m_aboutButton->move(kAboutPlace.x() + std::max(0, width() - m_designedSize.width()),
                        kAboutPlace.y());
  }
  if (m_notice->isVisible()) ElideNotice();
}

// The tab widget lays its pages out only once shown; then the window is
// sized so that the pages come out at their designed size in any style.
void TOrmelForm::showEvent(QShowEvent*) {
  if (m_sized) return;
  m_sized = true;
  m_designedSize = size() + kTabPageSize - m_tabs->currentWidget()->size();
  resize(m_designedSize);
}

// The button of a command: it shows the command's caption and tooltip, is
// enabled exactly while the command is, and triggers it.
QPushButton* TOrmelForm::AddButton(QWidget* parent, const char* name, QRect geometry) {
  QAction* action = CommandAction(name);
  auto* button = new QPushButton(action->iconText(), parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  const auto follow = [button, action] {
    button->setEnabled(action->isEnabled());
    button->setToolTip(action->toolTip());
  };
  follow();
  connect(action, &QAction::changed, button, follow);
  connect(button, &QPushButton::clicked, action, &QAction::trigger);
  return button;
}

void TOrmelForm::BuildFinalTab(QWidget* tab) {
  AddButton(tab, "SaveLevButton", {8, 8, 100, 25});
  QPushButton* create = AddButton(tab, "CreateLevButton", {128, 8, 100, 25});
  create->setFont(PixelFont("MS Sans Serif", 11, true));
  // In the room between "Create Level" and the level name, so that nothing designed moves.
  AddButton(tab, "SaveLieroButton", {232, 8, 52, 25});
  AddLabel(tab, "Label1", {288, 4}, "Level name:");
  m_levelName = AddEdit(tab, "LevelName", {288, 20, 121, 21}, "");
  connect(m_levelName, &QLineEdit::textChanged, this,
          [this] { Dispatch(&TOrmelForm::LevelNameChange); });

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
  AddButton(tab, "LospPathButton", {197, 40, 24, 21});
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
  // In the free room beside the palette it paints with, so that nothing designed moves.
  AddButton(tab, "BlankLevelButton", {161, 94, 92, 25});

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

  auto* save = AddButton(tab, "SetPathBut", {304, 328, 90, 30});
  QFont bold = save->font();
  bold.setBold(true);
  save->setFont(bold);
}

void TOrmelForm::BuildPackTab(QWidget* tab) {
  TPackHost host;
  host.options = [this]() -> const OptionValues& { return m_doc.Work().options; };
  host.palettePath = [this] { return m_doc.PalettePath(); };
  host.dispatch = [this](const std::function<void()>& command) { Dispatch(command); };
  host.openLevel = [this](const std::string& file) { LoadLevelFile(file); };
  host.updateCommands = [this] { UpdateCommands(); };
  host.confirmCreateLevelsFolder = [this](const std::string& levels) {
    return ConfirmCreateLevelsFolder(levels);
  };
  m_packPage = new TPackPage(std::move(host), m_dialogs, CommandAction("OpenPackButton"), tab);
}

void TOrmelForm::OpenPackButtonClick() {
  m_tabs->setCurrentWidget(m_packTab);
  m_packPage->ChooseFolder();
}

void TOrmelForm::OpenPack(const std::string& folder) {
  m_tabs->setCurrentWidget(m_packTab);
  Dispatch([this, folder] { m_packPage->OpenFolder(folder); });
}

void TOrmelForm::OpenPackFiles(const std::vector<std::string>& files) {
  m_tabs->setCurrentWidget(m_packTab);
  Dispatch([this, files] { m_packPage->OpenFiles(files); });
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

void TOrmelForm::Dispatch(void (TOrmelForm::*handler)()) {
  Dispatch([this, handler] { (this->*handler)(); });
}

void TOrmelForm::Dispatch(const std::function<void()>& command) {
  m_notice->hide();  // it told of the command before
  try {
    command();
  } catch (const std::exception& error) {
    m_doc.RecomposeIfStale();
    RefreshViews();
    m_dialogs.ErrorBox(ErrorBoxText(error.what()), DetailsOf(error));
  }
  m_doc.RecomposeIfStale();
  RefreshViews();
  UpdateCommands();
}

// Every enabling rule of the window in one place. The layer commands need a
// level, once one has loaded; "Save LOSP level" needs a level name.
void TOrmelForm::UpdateCommands() {
  for (const TCommand& command : m_commands) {
    command.action->setEnabled(!command.enabled || (this->*command.enabled)());
  }
}

bool TOrmelForm::LevelLoaded() const { return m_doc.LevelLoaded(); }
bool TOrmelForm::HasLevelName() const { return m_levelName && !m_levelName->text().isEmpty(); }
bool TOrmelForm::PackIdle() const { return !m_packPage || !m_packPage->Running(); }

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
  Dispatch([this, file] {
    LoadLevel(file);
    m_tabs->setCurrentIndex(0);
  });
}

void TOrmelForm::OpenLospButtonClick() {
  const auto folder = m_dialogs.ChooseFolder("Open LOSP level", m_doc.Work().options.LospFolder);
  if (folder) OpenLosp(*folder);
}

void TOrmelForm::OpenLospLevelPath(const std::string& path) {
  Dispatch([this, path] { OpenLosp(path); });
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
  setWindowTitle(QString(kApplicationTitle) + " - " + name);
  m_autoLevelName = name;
  m_levelName->setText(name);
  m_tabs->setCurrentWidget(m_finalTab);
}

void TOrmelForm::LoadLevel(const std::string& file) {
  const std::string warning = m_doc.LoadLevel(file);
  PageOf(LayerId::kLevel).View()->ZoomToFit();
  const QString fileName = QFileInfo(QFile::decodeName(file.c_str())).fileName();
  setWindowTitle(QString(kApplicationTitle) + " - " + fileName);
  // What the level file held besides a classic level's indices.
  const std::string read = DescribeLevelFile(m_doc.LevelContents());
  PageOf(LayerId::kLevel)
      .ShowInfo(read.empty() ? QString() : fileName + ": " + QString::fromStdString(read));
  FillLevelName(file);
  if (!warning.empty()) {
    RefreshViews();
    m_dialogs.MessageBox("Warning", TMsgIcon::Warning, WithFinalPeriod(warning), TMsgButtons::OK,
                         "It was loaded as a level all the same.");
  }
  // Colour ramps the game would not play either are said once, at the load.
  const std::string& dropped = m_doc.LevelContents().dropped;
  if (!dropped.empty()) {
    RefreshViews();
    m_dialogs.MessageBox("Warning", TMsgIcon::Warning,
                         WithFinalPeriod(fileName.toStdString() + ": " + dropped), TMsgButtons::OK);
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
  m_links->Link(m_doc.Work().*Layer(id).holder, file);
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
    m_links->Link(holder, *file);
    ShowSaved(*file, FolderOf(*file));
  }
}

void TOrmelForm::EditLayerClick(LayerId id) {
  const LayerHolder& holder = m_doc.Work().*Layer(id).holder;
  std::optional<std::string> file = m_links->LinkedFile(holder);
  if (!file) {
    if (holder.IsEmpty()) return;  // nothing to edit, as a save writes nothing
    file = EditFolder() + "/" + Layer(id).editFile;
    SaveLayerPicture(holder, *file);
    m_links->Link(holder, *file);
  }
  if (!m_dialogs.OpenExternally(*file)) throw Error(NothingOpensText(*file));
}

// A folder of this run in the user's cache, made at the first "Edit…". It
// stays when the window quits: the image editor may still save into it.
std::string TOrmelForm::EditFolder() {
  if (!m_editFolder.empty() && FolderExists(m_editFolder)) return m_editFolder;
  const QString cache = QFile::decodeName(m_places.cacheFolder.c_str());
  QDir().mkpath(cache);
  QFile::setPermissions(cache,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QTemporaryDir folder(cache + "/edit-XXXXXX");
  if (!folder.isValid())
    throw Error("Cannot create the folder for editing in " + m_places.cacheFolder);
  folder.setAutoRemove(false);
  m_editFolder = QFile::encodeName(folder.path()).toStdString();
  return m_editFolder;
}

// Folders of earlier runs whose files have not changed for a while.
void TOrmelForm::CleanEditFolders() {
  const QDir cache(QFile::decodeName(m_places.cacheFolder.c_str()));
  const QDateTime old = QDateTime::currentDateTime().addDays(-kEditFileDays);
  for (const QFileInfo& folder :
       cache.entryInfoList({"edit-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (folder.isSymLink()) continue;
    bool stale = folder.lastModified() < old;
    for (const QFileInfo& file : QDir(folder.filePath())
                                     .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                    QDir::Hidden | QDir::System)) {
      stale = stale && file.lastModified() < old;
    }
    if (stale) QDir(folder.filePath()).removeRecursively();
  }
}

// Another program rewrote the file of a linked layer: the layer follows it.
// What goes wrong is told on the line above the layer, which the next
// reload replaces, so that a file rewritten again and again never piles up
// boxes: a file that cannot be read, or a size that turns into a new one
// other than 504 x 350.
void TOrmelForm::ReloadLinked(const LayerHolder& changed, const std::string& file,
                              LayerPicture picture, const std::string& error) {
  const TLayerPage& page = PageOf(changed);
  const LayerId id = page.Design().layer;
  const QString path = QFile::decodeName(file.c_str());
  const QString name = LayerName(id);
  if (!error.empty()) {
    ShowLayerNotice(id,
                    "The " + name + " was not loaded again from " + FileNameOf(file) + ": " +
                        QString::fromStdString(ErrorBoxText(error)),
                    path, FileNameOf(file));
    return;
  }
  Dispatch([&] {
    const QSize before(changed.Width(), changed.Height());
    const bool sizeDiffers = m_doc.PlacePicture(id, std::move(picture), file);
    if (sizeDiffers && QSize(changed.Width(), changed.Height()) != before) {
      // As the size warning says it: clipped, or not filling the layer.
      ShowLayerNotice(
          id,
          FileNameOf(file) + " is " +
              QString::fromStdString(SizeMismatchDetails(changed.Width(), changed.Height())),
          path, FileNameOf(file));
    } else {
      ShowLayerNotice(id, {}, {});
    }
  });
}

void TOrmelForm::ShowLayerNotice(LayerId id, const QString& text, const QString& tip,
                                 const QString& name) {
  TLayerPage& page = PageOf(id);
  page.ShowNotice(text, tip, name);
  m_tabs->tabBar()->setTabTextColor(m_tabs->indexOf(&page),
                                    text.isEmpty() ? QColor() : QColor(0xb0, 0, 0));
}

void TOrmelForm::LayerReplaced(LayerId id, LayerSource source) {
  if (m_links && source != LayerSource::kPictureFile)
    m_links->Unlink(m_doc.Work().*Layer(id).holder);
  if (!m_layerPages.empty()) ShowLayerNotice(id, {}, {});
}

void TOrmelForm::ShowSizeWarning(LayerId id) {
  const LayerHolder& holder = m_doc.Work().*Layer(id).holder;
  m_dialogs.MessageBox("Warning", TMsgIcon::Warning,
                       SizeMismatchText(holder.Width(), holder.Height()), TMsgButtons::OK,
                       SizeMismatchSizes(holder.Width(), holder.Height()));
}

void TOrmelForm::ShowSaved(const std::string& path, const std::string& folder) {
  m_noticeFolder = folder;
  m_noticeText->setToolTip("Saved " + QFile::decodeName(path.c_str()));
  m_noticeName = FileNameOf(path);
  m_noticePlace =
      QDir::toNativeSeparators(QFileInfo(QFile::decodeName(path.c_str())).absolutePath());
  m_notice->show();
  ElideNotice();
}

// "Saved NAME in FOLDER": a folder too long for the line loses its middle
// first, then the name does, at the width the line has now.
void TOrmelForm::ElideNotice() {
  m_statusLine->layout()->activate();
  const QLayout* noticeLayout = m_notice->layout();
  int buttons = 0;
  for (int i = 1; i < noticeLayout->count(); ++i) {
    buttons += noticeLayout->itemAt(i)->sizeHint().width() + noticeLayout->spacing();
  }
  const QMargins margins = m_statusLine->layout()->contentsMargins();
  const int room = std::max(0, m_statusLine->width() - margins.left() - margins.right() - buttons);
  const QFontMetrics metrics = m_noticeText->fontMetrics();
  const QString saved = "Saved " + m_noticeName;
  const QString in = " in ";
  QString text = saved + in + m_noticePlace;
  if (metrics.horizontalAdvance(text) > room) {
    const int placeRoom = room - metrics.horizontalAdvance(saved + in);
    // A folder that would show as little more than its dots is left out.
    text = placeRoom >= metrics.horizontalAdvance("/.../...")
               ? saved + in + metrics.elidedText(m_noticePlace, Qt::ElideMiddle, placeRoom)
               : metrics.elidedText(saved, Qt::ElideMiddle, room);
  }
  m_noticeText->setText(text);
  m_statusLine->layout()->activate();
}

// A .lev file dropped anywhere loads as a level, a LOSP level (its folder or
// its map file) opens as one; a picture dropped on a layer view loads into
// that layer. A folder, or several .lev files, open as a pack.
namespace {
std::optional<std::string> DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().isEmpty()) return std::nullopt;
  const QUrl url = data->urls().first();
  if (!url.isLocalFile()) return std::nullopt;
  return QFile::encodeName(url.toLocalFile()).toStdString();
}

bool IsLevelFile(const std::string& file) {
  return QFile::decodeName(file.c_str()).endsWith(".lev", Qt::CaseInsensitive);
}

// A level file, or a map saved as a paletted PNG.
bool IsLevelOrMap(const std::string& file) { return IsLevelFile(file) || IsPalettedPng(file); }

// The level files among the dropped files, when there are several.
std::vector<std::string> DroppedLevels(const QMimeData* data) {
  std::vector<std::string> levels;
  if (!data || !data->hasUrls()) return levels;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const std::string file = QFile::encodeName(url.toLocalFile()).toStdString();
    if (IsLevelOrMap(file)) levels.push_back(file);
  }
  return levels;
}
}  // namespace

void TOrmelForm::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedFile(event->mimeData())) event->acceptProposedAction();
}

void TOrmelForm::dragMoveEvent(QDragMoveEvent* event) {
  if (DroppedFile(event->mimeData())) event->acceptProposedAction();
}

void TOrmelForm::dropEvent(QDropEvent* event) {
  const auto file = DroppedFile(event->mimeData());
  if (!file) return;
  if (std::vector<std::string> levels = DroppedLevels(event->mimeData()); levels.size() > 1) {
    event->acceptProposedAction();
    OpenPackFiles(levels);
    return;
  }
  if (IsLospLevelPath(*file)) {
    event->acceptProposedAction();
    OpenLospLevelPath(*file);
    return;
  }
  if (QFileInfo(QFile::decodeName(file->c_str())).isDir()) {
    event->acceptProposedAction();
    OpenPack(*file);
    return;
  }
  // The Pack page does not show the level: it is shown where it lands.
  const auto loadLevel = [this, event, file] {
    event->acceptProposedAction();
    if (m_tabs->currentWidget() == m_packTab) {
      LoadLevelFile(*file);
    } else {
      Dispatch([this, file] { LoadLevel(*file); });
    }
  };
  if (IsLevelFile(*file)) {
    loadLevel();
    return;
  }
  const QPoint place = event->position().toPoint();
  for (TLayerPage* page : m_layerPages) {
    TLayerView* view = page->View();
    const LayerId id = page->Design().layer;
    if (view->isVisible() && view->rect().contains(view->mapFrom(this, place))) {
      event->acceptProposedAction();
      Dispatch([this, id, file] { LoadLayerFrom(id, *file); });
      return;
    }
  }
  // A paletted PNG is a layer where it is dropped on one (a retouched layer
  // may be saved so), and a map anywhere else.
  if (IsPalettedPng(*file)) loadLevel();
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

void TOrmelForm::CalcBGButtonClick() {
  DrawFromLevel(LevelCommand::kCalculateBackground, &LevelDocument::CalculateBackground);
}
void TOrmelForm::CreateBGButtonClick() {
  DrawFromLevel(LevelCommand::kCreateBackground, &LevelDocument::CreateBackground);
}
void TOrmelForm::CalcMatButtonClick() {
  DrawFromLevel(LevelCommand::kCalculateMaterials, &LevelDocument::CalculateMaterials);
}

bool TOrmelForm::Confirmed(const std::optional<std::string>& question) {
  return !question || m_dialogs.MessageBox("Warning", TMsgIcon::Warning, *question,
                                           TMsgButtons::YesNo) == TMsgAnswer::Yes;
}

// "The layers open are those of the LOSP level Cave, but the Liero level
// loaded is other.lev. Calculate the materials from other.lev?"
void TOrmelForm::DrawFromLevel(LevelCommand command, void (LevelDocument::*draw)()) {
  if (const std::optional<std::string> question = m_doc.HiddenLevelQuestion(command)) {
    if (!Confirmed(question)) return;
    m_doc.DrawFromHiddenLevel();
  }
  (m_doc.*draw)();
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

// The pictures of a blank level, named after the level name, in the palette
// of Options; existing ones are asked about.
void TOrmelForm::BlankLevelButtonClick() {
  const auto folder =
      m_dialogs.ChooseFolder("Blank level to paint", m_doc.Work().options.LospFolder);
  if (!folder) return;
  std::string name = m_levelName->text().toStdString();
  if (name.empty()) name = kTemplateName;
  ConvertSettings settings;
  settings.exportFolder = *folder;
  settings.palettePath = m_doc.PalettePath();
  settings.replaceReadOnly = false;
  LevelReport report = WriteLevelTemplate(name, settings);
  if (report.outcome == LevelOutcome::kLeft) {
    if (m_dialogs.MessageBox("Warning", TMsgIcon::Warning,
                             "The pictures of " + name + " exist. Replace them?",
                             TMsgButtons::YesNo, report.message) != TMsgAnswer::Yes) {
      return;
    }
    settings.overwrite = true;
    report = WriteLevelTemplate(name, settings);
  }
  if (report.outcome != LevelOutcome::kWritten) throw Error(report.message);
  ShowSaved(report.message, *folder);
}

void TOrmelForm::SaveLieroButtonClick() {
  if (!Confirmed(m_doc.BlankLayersQuestion(true))) return;
  // The preview shows the level as the classic game will: without its true colours.
  const auto choicesOf = [](const TLieroSaveChoice& c) {
    LieroChoices choices;
    choices.fittedPalette = c.fitted;
    choices.dither = c.dither;
    choices.carryPalette = c.ownPalette;
    return choices;
  };
  TLieroSaveOffer offer;
  offer.ownPalette = m_doc.HasOwnPalette();
  offer.preview = [&](const TLieroSaveChoice& c) {
    TLieroPreview preview;
    const MadeLieroLevel level = m_doc.MakeLiero(choicesOf(c));
    preview.pixels.reserve(level.indices.size());
    for (const std::uint8_t index : level.indices) {
      const PaletteEntry& e = level.palette[index];
      preview.pixels.push_back(std::uint32_t{e.red} << 16 | std::uint32_t{e.green} << 8 | e.blue);
    }
    preview.report = LieroReportText(level.report);
    return preview;
  };
  const std::optional<TLieroSaveChoice> choice = m_dialogs.ChooseLieroSave(m_lieroSave, offer);
  if (!choice) return;
  m_lieroSave = *choice;
  const std::optional<std::string> file = m_dialogs.ChooseFile(
      TFileDialogKind::Save, TFileType::Level, kLevelFilter, "Save Liero level");
  if (!file) return;
  std::vector<std::string> linked;
  for (const LayerIdentity& layer : kLayers) {
    if (auto linkedFile = m_links->LinkedFile(m_doc.Work().*layer.holder)) {
      linked.push_back(std::move(*linkedFile));
    }
  }
  LieroChoices choices = choicesOf(*choice);
  choices.trueColours = choice->trueColours;
  const LieroReport report = m_doc.SaveLiero(*file, choices, linked);
  const bool power = choice->fitted || (choice->ownPalette && m_doc.HasOwnPalette());
  m_dialogs.MessageBox("Information", TMsgIcon::Information,
                       std::string(power ? "Power level" : "Liero level") + " saved",
                       TMsgButtons::OK, *file + "\n" + LieroReportText(report));
}

// Saves what the layers are now; false when nothing was saved.
bool TOrmelForm::SaveLevel() {
  if (m_doc.Composed() && !LayersFitLevel()) return false;
  if (!Confirmed(m_doc.BlankLayersQuestion())) return false;
  const std::string levels = m_doc.Work().options.LospFolder;
  const std::string name = m_levelName->text().toStdString();
  std::vector<std::string> linked;
  for (const LayerIdentity& layer : kLayers) {
    if (auto file = m_links->LinkedFile(m_doc.Work().*layer.holder)) {
      linked.push_back(std::move(*file));
    }
  }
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
  ShowSaved(folder, folder);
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
    Dispatch([this, &quit] {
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

void TOrmelForm::LevelNameChange() { UpdateCommands(); }

void TOrmelForm::SetPathButClick() {
  WriteOptions(m_places.optionsPath, m_doc.Work().options);
  ShowSaved(m_places.optionsPath, FolderOf(m_places.optionsPath));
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
