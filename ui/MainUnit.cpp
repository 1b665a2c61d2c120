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
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <cstdlib>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "AboutUnit.h"
#include "ColorSelector.h"
#include "LayerLinks.h"
#include "LayerView.h"
#include "PackPage.h"
#include "Resources.h"
#include "convert/convert.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "io/layer_files.h"
#include "io/losp_reader.h"
#include "io/losp_writer.h"
#include "io/options_file.h"

namespace ormel {

namespace {

constexpr const char* kPicturesFilter = "Pictures|*.png;*.bmp|All files|*.*";
constexpr const char* kFileCorruptText =
    "File corrupt.\rProbably this is caused by upgrading from an older version.\r"
    "Please resave your file.";
// The modes of the "BG creation" items, in their order.
constexpr BackgroundMode kBGModeButtons[] = {BackgroundMode::kCoarse, BackgroundMode::kFine};
constexpr const char* kOverwriteText = "Level already exists. Overwrite?";
constexpr const char* kNotSavedText = "Level not saved";

// Tooltips of the controls that are not commands.
constexpr std::pair<const char*, const char*> kToolTips[] = {
    {"LevelName", "The name of the LOSP level. It is filled in from the level file's name."},
    {"LospPath", "The folder of LOSP levels, where \"Save LOSP level\" writes."},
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

// Every tab page is 540 x 409; the window is sized around them.
constexpr QSize kTabPageSize(540, 409);
constexpr QPoint kDesignedPlace(262, 126);

QFont PixelFont(const char* family, int pixels, bool bold = false) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// A tab page, at least of the designed size. When the window grows, what it
// holds is given the room by `onResize`; the designed controls stay put.
class TTabSheet : public QWidget {
 public:
  explicit TTabSheet(const char* name) {
    setObjectName(name);
    // The face colour throughout, so that BGBox hides the top of GroupBox1 seamlessly.
    setAutoFillBackground(true);
    resize(kTabPageSize);
  }
  QSize minimumSizeHint() const override { return kTabPageSize; }
  QSize sizeHint() const override { return kTabPageSize; }

  std::function<void(QSize)> onResize;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (onResize) onResize(size());
  }
};

// A layer view's room on its page: from its place to 8 pixels short of the
// page's right and bottom edges (the designed page leaves more).
constexpr QPoint kLayerPlace(8, 48);
QSize LayerRoom(QSize page) { return {page.width() - 16, page.height() - kLayerPlace.y() - 8}; }
// Pictures are enlarged only in a window larger than designed: at the
// designed size every picture shows 1:1.
bool LargerThanDesigned(QSize page) {
  return page.width() > kTabPageSize.width() || page.height() > kTabPageSize.height();
}

// The line between a layer's buttons and its picture, short of the About
// button, where a layer tells why its file could not be loaded again.
constexpr QRect kLayerNoticePlace(8, 34, 420, 14);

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

TLayerView* AddLayerView(QWidget* parent, const char* name, QPoint place,
                         const LayerHolder& holder) {
  auto* view = new TLayerView(holder, parent);
  view->setObjectName(name);
  view->move(place);
  return view;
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

}  // namespace

std::string ErrorBoxText(const std::string& message) { return WithFinalPeriod(message); }

TOrmelPlaces RunningProgramPlaces() {
  const std::string folder = ProgramFolder();
  return {folder, InstalledDataFolder(), OptionsFilePath(folder), UserCacheFolder()};
}

TOrmelForm::TOrmelForm(const std::string& programFolder, TDialogs& dialogs, QWidget* parent)
    : TOrmelForm(TOrmelPlaces{programFolder, "", "", ""}, dialogs, parent) {}

TOrmelForm::TOrmelForm(TOrmelPlaces places, TDialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_places(std::move(places)), m_dialogs(dialogs) {
  InitUiResources();
  std::string& folder = m_places.programFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (m_places.optionsPath.empty()) m_places.optionsPath = folder + "ormel.ini";
  if (m_places.cacheFolder.empty()) m_places.cacheFolder = folder + "cache";
  const std::pair<LayerHolder*, const char*> layers[] = {{&m_ws.LevelImage, "level layer"},
                                                         {&m_ws.BGImage, "background"},
                                                         {&m_ws.MaterImage, "materials"}};
  for (std::size_t i = 0; i < m_layers.size(); ++i) {
    m_layers[i].holder = layers[i].first;
    m_layers[i].name = layers[i].second;
  }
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
  const std::pair<const char*, const char*> pages[] = {
      {"LieroTab", "Liero"},      {"BGTab", "LOSP Background"}, {"MaterialTab", "LOSP Materials"},
      {"FinalTab", "LOSP Final"}, {"OptionsTab", "Options"},    {"PackTab", "Pack"}};
  std::vector<TTabSheet*> sheets;
  for (const auto& [name, caption] : pages) {
    sheets.push_back(new TTabSheet(name));
    m_tabs->addTab(sheets.back(), caption);
  }
  BuildLieroTab(sheets[0]);
  BuildBGTab(sheets[1]);
  BuildMaterialTab(sheets[2]);
  BuildFinalTab(sheets[3]);
  BuildOptionsTab(sheets[4]);
  BuildPackTab(sheets[5]);
  sheets[5]->onResize = [this](QSize page) { m_packPage->setGeometry(QRect(QPoint(), page)); };
  const std::pair<TTabSheet*, TLayerView*> layerPages[] = {
      {sheets[0], m_levelImage}, {sheets[1], m_bgImage}, {sheets[2], m_materImage}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto [sheet, view] = layerPages[i];
    sheet->onResize = [view](QSize page) {
      view->SetRoom(LayerRoom(page), true, LargerThanDesigned(page));
    };
    auto* notice = new QLabel(sheet);
    notice->setObjectName(QString(sheet->objectName()) + "Notice");
    notice->setGeometry(kLayerNoticePlace);
    notice->setStyleSheet("color: #b00000;");
    notice->hide();
    m_layers[i].notice = notice;
  }
  // The scroll box fills the page below the buttons; the final picture fits its width.
  sheets[3]->onResize = [this](QSize page) {
    m_scrollBox1->setGeometry(0, 44, page.width(), page.height() - 44);
    const int scrollBar = m_scrollBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_image3->SetRoom({page.width() - scrollBar - 16, QWIDGETSIZE_MAX}, false,
                      LargerThanDesigned(page));
  };
  for (TTabSheet* sheet : sheets) {
    if (sheet->onResize) sheet->onResize(sheet->size());
  }
  m_image3->installEventFilter(this);
  m_finalTab = sheets[3];
  m_optionsTab = sheets[4];
  m_packTab = sheets[5];
  m_tabs->setCurrentIndex(0);

  // The About button belongs to the window and lies over every tab.
  AddButton(this, "AboutButton", QRect(440, 24, 75, 41))->raise();

  resize(m_tabs->minimumSizeHint());
  move(kDesignedPlace);

  BuildNotice();

  for (const auto& [name, tip] : kToolTips) {
    if (auto* widget = findChild<QWidget*>(name)) widget->setToolTip(tip);
  }
  AddShortcuts();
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

// The line that says where a save went. It lies in the row of the tabs, to
// the right of the last one, where nothing of the window's own lies, so that
// it covers no control and no picture.
void TOrmelForm::BuildNotice() {
  m_notice = new QFrame(this);
  m_notice->setObjectName("SavedNotice");
  m_notice->setFont(m_tabs->font());
  auto* noticeLayout = new QHBoxLayout(m_notice);
  noticeLayout->setContentsMargins(4, 0, 0, 0);
  noticeLayout->setSpacing(2);
  m_noticeText = new QLabel(m_notice);
  m_noticeText->setObjectName("SavedText");
  m_noticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  noticeLayout->addWidget(m_noticeText, 1);
  // An icon, not a caption: the row of the tabs leaves little room.
  auto* openFolder = new QToolButton(m_notice);
  openFolder->setObjectName("OpenFolderButton");
  openFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  openFolder->setText("Open folder");
  openFolder->setAutoRaise(true);
  openFolder->setToolTip("Open folder: show the folder in the file manager.");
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
  connect(closeNotice, &QToolButton::clicked, m_notice, &QWidget::hide);
  noticeLayout->addWidget(closeNotice);
  m_notice->hide();
}

// Every command of the window: its button's name, caption, tooltip and key,
// what it does, and when it is enabled (always, when no rule is given). The
// key works exactly while the button does: both are the command's action.
const std::vector<TOrmelForm::TCommandSpec>& TOrmelForm::CommandSpecs() {
  using F = TOrmelForm;
  static const std::vector<TCommandSpec> specs{
      {"LevelLoadButton", "Load Liero Level",
       "Load a Liero level (.lev) and draw its level layer. Its colours come from the palette "
       "on Options, or from the level itself when it carries one.",
       QKeySequence(Qt::CTRL | Qt::Key_O), &F::LevelLoadButtonClick, nullptr},
      {"OpenLospButton", "Open LOSP\u2026",
       "Open a LOSP level, a folder with NAME.lev and Level.png, to retouch its three layers "
       "and save it again.",
       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &F::OpenLospButtonClick, nullptr,
       "Open LOSP level\u2026"},
      {"BmpLoadBut",
       "Load from bmp",
       "Load the level layer from a PNG or BMP picture, such as one you retouched.",
       {},
       &F::BmpLoadButClick,
       nullptr},
      {"BmpSaveBut",
       "Save to bmp",
       "Save the level layer as a PNG or BMP picture, to retouch it in a paint program.",
       {},
       &F::BmpSaveButClick,
       nullptr},
      {"EditLevelButton",
       "Edit\u2026",
       "Open the level layer in your image editor. When you save it there, it comes back here "
       "by itself.",
       {},
       &F::EditLevelButtonClick,
       nullptr},
      {"CalcBGButton",
       "Calculate",
       "Calculate the background from the level's own background pixels. Dug dirt gets random "
       "earth shades when \"Create behind dirt\" is ticked on Options.",
       {},
       &F::CalcBGButtonClick,
       &F::LevelLoaded},
      {"CreateBGButton",
       "Create",
       "Create a random dirt-coloured background, coarse or fine as chosen on Options.",
       {},
       &F::CreateBGButtonClick,
       &F::LevelLoaded},
      {"LoadBGButton",
       "Load background",
       "Load the background layer from a PNG or BMP picture.",
       {},
       &F::LoadBGButtonClick,
       nullptr},
      {"SaveBGButton",
       "Save background",
       "Save the background layer as a PNG or BMP picture, to retouch it.",
       {},
       &F::SaveBGButtonClick,
       nullptr},
      {"EditBGButton",
       "Edit\u2026",
       "Open the background layer in your image editor. When you save it there, it comes back "
       "here by itself.",
       {},
       &F::EditBGButtonClick,
       nullptr},
      {"CalcMatButton",
       "Calculate Materials",
       "Paint every pixel in the flat colour of its material: dirt, rock or background. LOSP "
       "reads what is solid from this layer.",
       {},
       &F::CalcMatButtonClick,
       &F::LevelLoaded},
      {"LoadMatButton",
       "Load from file",
       "Load the materials layer from a PNG or BMP picture.",
       {},
       &F::LoadMatButtonClick,
       nullptr},
      {"SaveMatButton",
       "Save to file",
       "Save the materials layer as a PNG or BMP picture, to retouch it.",
       {},
       &F::SaveMatButtonClick,
       nullptr},
      {"EditMatButton",
       "Edit\u2026",
       "Open the materials layer in your image editor. When you save it there, it comes back "
       "here by itself.",
       {},
       &F::EditMatButtonClick,
       nullptr},
      {"SaveLevButton", "Save LOSP level",
       "Save the final picture as a LOSP level with the name beside, in the LOSP Levels folder.",
       QKeySequence(Qt::CTRL | Qt::Key_S), &F::SaveLevButtonClick, &F::HasLevelName},
      {"CreateLevButton",
       "Create Level",
       "Stack the level, background and materials layers into the final picture. Do this when "
       "the three layers are ready.",
       {},
       &F::CreateLevButtonClick,
       nullptr},
      {"LospPathButton",
       "\u2026",
       "Choose the LOSP Levels folder.",
       {},
       &F::LospPathButtonClick,
       nullptr},
      {"SetPathBut",
       "Save options",
       "Save these options, so that the next start uses them.",
       {},
       &F::SetPathButClick,
       nullptr},
      {"AboutButton", "About", "Show the program's name and version.", QKeySequence(Qt::Key_F1),
       &F::AboutButtonClick, nullptr},
  };
  return specs;
}

// One action a command: the window takes its key, its button shows it.
void TOrmelForm::AddCommands() {
  for (const TCommandSpec& spec : CommandSpecs()) {
    auto* action =
        new QAction(QString::fromUtf8(spec.fullName ? spec.fullName : spec.caption), this);
    action->setIconText(QString::fromUtf8(spec.caption));
    action->setObjectName(QString(spec.name) + "Action");
    QString tip = spec.toolTip;
    if (!spec.key.isEmpty()) {
      action->setShortcut(spec.key);
      tip += " (" + spec.key.toString(QKeySequence::PortableText) + ")";
    }
    action->setToolTip(tip);
    const auto handler = spec.handler;
    connect(action, &QAction::triggered, this, [this, handler] { Dispatch(handler); });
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

// The window's own keys, which no button shows.
void TOrmelForm::AddShortcuts() {
  const std::pair<QKeySequence, std::function<void()>> keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); }},
      {QKeySequence(QKeySequence::ZoomIn), [this] { ZoomViewUnderPointer(1); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { ZoomViewUnderPointer(1); }},
      {QKeySequence(QKeySequence::ZoomOut), [this] { ZoomViewUnderPointer(-1); }},
      {QKeySequence(Qt::CTRL | Qt::Key_0), [this] { ZoomViewUnderPointer(0); }},
  };
  for (const auto& [sequence, action] : keys) {
    auto* shortcut = new QShortcut(sequence, this);
    connect(shortcut, &QShortcut::activated, this, action);
  }
}

TOrmelForm::~TOrmelForm() = default;

// The view under the pointer, or else the one on the page in front; steps 0
// goes back to fitting.
void TOrmelForm::ZoomViewUnderPointer(int steps) {
  const std::pair<TLayerView*, QWidget*> views[] = {{m_levelImage, m_levelImage->parentWidget()},
                                                    {m_bgImage, m_bgImage->parentWidget()},
                                                    {m_materImage, m_materImage->parentWidget()},
                                                    {m_image3, m_scrollBox1->parentWidget()}};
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

void TOrmelForm::resizeEvent(QResizeEvent*) {
  m_tabs->setGeometry(rect());
  if (m_notice->isVisible()) ElideNotice();
}

// The tab widget lays its pages out only once shown; then the window is
// sized so that the pages come out at their designed size in any style.
void TOrmelForm::showEvent(QShowEvent*) {
  if (m_sized) return;
  m_sized = true;
  resize(size() + kTabPageSize - m_tabs->currentWidget()->size());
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

void TOrmelForm::BuildLieroTab(QWidget* tab) {
  AddButton(tab, "LevelLoadButton", {8, 8, 100, 25});
  AddButton(tab, "BmpLoadBut", {128, 8, 80, 25});
  AddButton(tab, "BmpSaveBut", {216, 8, 75, 25});
  AddButton(tab, "EditLevelButton", {299, 8, 60, 25});
  // In the room left before the About button: nothing designed moves.
  AddButton(tab, "OpenLospButton", {366, 8, 70, 25});
  m_levelImage = AddLayerView(tab, "LevelImage", {8, 48}, m_ws.LevelImage);
}

void TOrmelForm::BuildBGTab(QWidget* tab) {
  AddButton(tab, "CalcBGButton", {8, 8, 57, 25});
  AddButton(tab, "CreateBGButton", {68, 8, 40, 25});
  AddButton(tab, "LoadBGButton", {128, 8, 100, 25});
  AddButton(tab, "SaveBGButton", {240, 8, 100, 25});
  AddButton(tab, "EditBGButton", {348, 8, 60, 25});
  m_bgImage = AddLayerView(tab, "BGImage", {8, 48}, m_ws.BGImage);
}

void TOrmelForm::BuildMaterialTab(QWidget* tab) {
  AddButton(tab, "CalcMatButton", {8, 8, 100, 25});
  AddButton(tab, "LoadMatButton", {128, 8, 80, 25});
  AddButton(tab, "SaveMatButton", {216, 8, 80, 25});
  AddButton(tab, "EditMatButton", {304, 8, 60, 25});
  m_materImage = AddLayerView(tab, "MaterImage", {8, 48}, m_ws.MaterImage);
}

void TOrmelForm::BuildFinalTab(QWidget* tab) {
  AddButton(tab, "SaveLevButton", {8, 8, 100, 25});
  QPushButton* create = AddButton(tab, "CreateLevButton", {128, 8, 100, 25});
  create->setFont(PixelFont("MS Sans Serif", 11, true));
  AddLabel(tab, "Label1", {288, 4}, "Level name:");
  m_levelName = AddEdit(tab, "LevelName", {288, 20, 121, 21}, "");
  connect(m_levelName, &QLineEdit::textChanged, this,
          [this] { Dispatch(&TOrmelForm::LevelNameChange); });

  m_scrollBox1 = new QScrollArea(tab);
  m_scrollBox1->setObjectName("ScrollBox1");
  m_scrollBox1->setFrameShape(QFrame::NoFrame);
  m_scrollBox1->setGeometry(0, 44, 540, 365);
  m_scrollContent = new QWidget;
  m_image3 = AddLayerView(m_scrollContent, "Image3", {8, 4}, m_ws.Image3);
  m_scrollContent->resize(8 + m_image3->width(), 4 + m_image3->height());
  m_scrollBox1->setWidget(m_scrollContent);
}

void TOrmelForm::BuildOptionsTab(QWidget* tab) {
  AddLabel(tab, "Label2", {24, 24}, "LOSP Levels folder");
  m_lospPath = AddEdit(tab, "LospPath", {32, 40, 161, 21}, DefaultLospFolder().c_str());
  AddButton(tab, "LospPathButton", {197, 40, 24, 21});
  // In the free row below the field, so that nothing designed moves.
  m_lospPathNote = AddLabel(tab, "LospPathNote", {32, 62},
                            "This folder does not exist; saving a level offers to create it.");
  m_lospPathNote->hide();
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
    auto* selector = new TColorSelector(m_ws.options.SwatchColors[s.color], colorBox);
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
  host.options = [this]() -> const OptionValues& { return m_ws.options; };
  host.palettePath = [this] { return PalettePath(); };
  host.dispatch = [this](const std::function<void()>& command) { Dispatch(command); };
  host.openLevel = [this](const std::string& file) { LoadLevelFile(file); };
  host.showPage = [this] { m_tabs->setCurrentWidget(m_packTab); };
  m_packPage = new TPackPage(std::move(host), m_dialogs, tab);
  // Its key works from every tab.
  addAction(m_packPage->OpenAction());
}

void TOrmelForm::OpenPack(const std::string& folder) {
  m_tabs->setCurrentWidget(m_packTab);
  Dispatch([this, folder] { m_packPage->OpenFolder(folder); });
}

void TOrmelForm::OpenPackFiles(const std::vector<std::string>& files) {
  m_tabs->setCurrentWidget(m_packTab);
  Dispatch([this, files] { m_packPage->OpenFiles(files); });
}

// The palette named on the Options tab: beside the program, or installed.
std::string TOrmelForm::PalettePath() const {
  return FindPalette(m_places.programFolder, m_places.dataFolder, m_ws.options.PaletteName);
}

// Every edit of an option control changes its option at once.
void TOrmelForm::ConnectOptionControls() {
  connect(m_lospPath, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!m_showingOptions) m_ws.options.LospFolder = text.toStdString();
    UpdateLospPathNote();
  });
  // The folder may come or go while the window is open.
  connect(m_tabs, &QTabWidget::currentChanged, this, [this] { UpdateLospPathNote(); });
  connect(m_paletteEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!m_showingOptions) m_ws.options.PaletteName = text.toStdString();
  });
  connect(m_bgModes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (!m_showingOptions && checked) m_ws.options.BGMode = kBGModeButtons[id];
  });
  connect(m_dirtBox, &QCheckBox::toggled, this, [this](bool checked) {
    if (!m_showingOptions) m_ws.options.CreateBehindDirt = checked;
  });
}

void TOrmelForm::UpdateLospPathNote() {
  m_lospPathNote->setVisible(!FolderExists(m_lospPath->text().toStdString()));
}

void TOrmelForm::ShowOptions() {
  m_showingOptions = true;
  const OptionValues& options = m_ws.options;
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
    RecomposeIfStale();
    RefreshViews();
    m_dialogs.ErrorBox(ErrorBoxText(error.what()), DetailsOf(error));
  }
  RecomposeIfStale();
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

bool TOrmelForm::LevelLoaded() const { return m_levelLoaded; }
bool TOrmelForm::HasLevelName() const { return m_levelName && !m_levelName->text().isEmpty(); }

// Shows what the command left in the holders at once, at their current sizes.
void TOrmelForm::RefreshViews() {
  for (TLayerView* view : {m_levelImage, m_bgImage, m_materImage, m_image3}) {
    if (view) view->Refresh();
  }
}

void TOrmelForm::FormCreate() {
  m_ws.materialColors = kDefaultMaterialColors;
  const std::string& path = m_places.optionsPath;
  if (FileExists(path)) {
    if (ReadOptions(path, m_ws.options)) {
      m_dialogs.MessageBox("Warning", TMsgIcon::Warning, kFileCorruptText, TMsgButtons::OK);
      m_tabs->setCurrentWidget(m_optionsTab);
    }
  } else {
    WriteDefaultOptions(path);
    m_tabs->setCurrentWidget(m_optionsTab);
  }
  m_ws.random.SeedFromTimeOfDay();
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
  const auto folder = m_dialogs.ChooseFolder("Open LOSP level", m_ws.options.LospFolder);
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
// Commands that need a Liero level keep their state.
void TOrmelForm::OpenLosp(const std::string& path) {
  const LospLevel level = OpenLospLevel(m_ws, path);
  for (const LayerIdentity& layer : kLayers) m_links->Unlink(m_ws.*layer.holder);
  // The layers come from a file, as saved: nothing to ask about or save yet;
  // the final picture follows them from here on.
  for (TLayer& layer : m_layers) {
    Drawn(*layer.holder, TDrawCommand::kNone);
    layer.saved = layer.composed = layer.holder->Changes();
  }
  m_composed = m_composedWhole = true;
  const QString name = QFile::decodeName(level.name.c_str());
  setWindowTitle(QString(kApplicationTitle) + " - " + name);
  m_autoLevelName = name;
  m_levelName->setText(name);
  m_tabs->setCurrentWidget(m_finalTab);
}

void TOrmelForm::LoadLevel(const std::string& file) {
  const std::string palette = PalettePath();
  std::string warning;
  try {
    warning = m_ws.LoadLevel(palette, file);
  } catch (InOutError& e) {
    // The palette is read first: when it is missing, the error is its own.
    if ((e.Code() == kFileNotFound || e.Code() == kInvalidFilename) && !FileExists(palette)) {
      const std::string folders[] = {m_places.programFolder, m_places.dataFolder};
      e.SetDetails(PaletteNotFoundDetails(m_ws.options.PaletteName, folders));
    }
    throw;
  }
  m_links->Unlink(m_ws.LevelImage);
  m_levelFile = file;
  Drawn(m_ws.LevelImage, TDrawCommand::kLevel);
  // The level layer shows the level file as it is: nothing to save there.
  LayerOf(m_ws.LevelImage).saved = m_ws.LevelImage.Changes();
  m_levelImage->ZoomToFit();
  // The composed picture belongs to the previous level: saving it under the
  // new level's name would be wrong, so the new level starts uncomposed.
  m_ws.Image3.SetPicture(LayerPicture());
  m_composed = false;
  m_levelLoaded = true;
  setWindowTitle(QString(kApplicationTitle) + " - " +
                 QFileInfo(QFile::decodeName(file.c_str())).fileName());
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

void TOrmelForm::LoadLayer(LayerHolder& holder, const std::string& title) {
  const auto file =
      m_dialogs.ChooseFile(TFileDialogKind::Open, TFileType::Picture, kPicturesFilter, title);
  if (file) LoadLayerFrom(holder, *file);
}

void TOrmelForm::LoadLayerFrom(LayerHolder& holder, const std::string& file) {
  const bool sizeDiffers = LoadLayerPicture(holder, file);
  Drawn(holder, TDrawCommand::kNone);
  m_links->Link(holder, file);
  RefreshViews();
  if (sizeDiffers) ShowSizeWarning(holder);
}

void TOrmelForm::SaveLayer(const LayerHolder& holder, const std::optional<std::string>& filter,
                           const std::string& title) {
  const auto file = m_dialogs.ChooseFile(TFileDialogKind::Save, TFileType::Picture, filter, title);
  if (!file) return;
  SaveLayerPicture(holder, *file);
  if (!holder.IsEmpty()) {
    m_links->Link(holder, *file);
    ShowSaved(*file, FolderOf(*file));
  }
}

void TOrmelForm::EditLayer(LayerId id) {
  const LayerHolder& holder = m_ws.*Layer(id).holder;
  const char* fileName = Layer(id).editFile;
  std::optional<std::string> file = m_links->LinkedFile(holder);
  if (!file) {
    if (holder.IsEmpty()) return;  // nothing to edit, as a save writes nothing
    file = EditFolder() + "/" + fileName;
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

void TOrmelForm::EditLevelButtonClick() { EditLayer(LayerId::kLevel); }
void TOrmelForm::EditBGButtonClick() { EditLayer(LayerId::kBackground); }
void TOrmelForm::EditMatButtonClick() { EditLayer(LayerId::kMaterials); }

// Another program rewrote the file of a linked layer: the layer follows it.
// What goes wrong is told on the line above the layer, which the next
// reload replaces, so that a file rewritten again and again never piles up
// boxes: a file that cannot be read, or a size that turns into a new one
// other than 504 x 350.
void TOrmelForm::ReloadLinked(const LayerHolder& changed, const std::string& file,
                              LayerPicture picture, const std::string& error) {
  TLayer& layer = LayerOf(changed);
  const QString path = QFile::decodeName(file.c_str());
  const QString name = layer.name;
  if (!error.empty()) {
    ShowLayerNotice(changed,
                    "The " + name + " was not loaded again from " + FileNameOf(file) + ": " +
                        QString::fromStdString(ErrorBoxText(error)),
                    path);
    return;
  }
  Dispatch([&] {
    LayerHolder& holder = *layer.holder;
    const QSize before(holder.Width(), holder.Height());
    const bool sizeDiffers = PlaceLayerPicture(holder, std::move(picture));
    Drawn(holder, TDrawCommand::kNone);
    if (sizeDiffers && QSize(holder.Width(), holder.Height()) != before) {
      ShowLayerNotice(changed,
                      "The " + name + " loaded from " + FileNameOf(file) +
                          " does not match the level's size: it will be clipped.",
                      path);
    } else {
      ShowLayerNotice(changed, {}, {});
    }
  });
}

void TOrmelForm::ShowLayerNotice(const LayerHolder& holder, const QString& text,
                                 const QString& tip) {
  QLabel* notice = LayerOf(holder).notice;
  notice->setToolTip(tip.isEmpty() ? text : text + "\n" + tip);
  notice->setText(notice->fontMetrics().elidedText(text, Qt::ElideMiddle, notice->width()));
  notice->setVisible(!text.isEmpty());
  const int tab = m_tabs->indexOf(notice->parentWidget());
  m_tabs->tabBar()->setTabTextColor(tab, text.isEmpty() ? QColor() : QColor(0xb0, 0, 0));
}

void TOrmelForm::ShowSizeWarning(const LayerHolder& holder) {
  m_dialogs.MessageBox("Warning", TMsgIcon::Warning, kSizeMismatchText, TMsgButtons::OK,
                       SizeMismatchDetails(holder.Width(), holder.Height()));
}

void TOrmelForm::ShowSaved(const std::string& path, const std::string& folder) {
  m_noticeFolder = folder;
  // The name alone fits the line; the whole path is in its tip.
  m_noticeText->setToolTip("Saved " + QFile::decodeName(path.c_str()));
  m_noticeShort = "Saved " + FileNameOf(path);
  m_notice->show();
  m_notice->raise();
  ElideNotice();
}

// The line takes the row of the tabs from the last tab to the window's
// right edge, above the About button. A name too long loses its middle
// rather than its end, at the width the line has now (laid out first: before
// its first showing the label has none).
void TOrmelForm::ElideNotice() {
  m_tabs->ensurePolished();
  const QTabBar* bar = m_tabs->tabBar();
  const QRect row(bar->mapTo(this, QPoint()), bar->size());
  const int left = row.right() + 9;
  const int bottom =
      std::min(row.bottom() + 1, findChild<QWidget*>("AboutButton")->geometry().top());
  m_notice->setGeometry(left, row.top(), std::max(0, width() - 2 - left),
                        std::max(0, bottom - row.top()));
  m_notice->layout()->activate();
  m_noticeText->setText(m_noticeText->fontMetrics().elidedText(m_noticeShort, Qt::ElideMiddle,
                                                               m_noticeText->width()));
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

// The level files among the dropped files, when there are several.
std::vector<std::string> DroppedLevels(const QMimeData* data) {
  std::vector<std::string> levels;
  if (!data || !data->hasUrls()) return levels;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const std::string file = QFile::encodeName(url.toLocalFile()).toStdString();
    if (IsLevelFile(file)) levels.push_back(file);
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
  if (IsLevelFile(*file)) {
    event->acceptProposedAction();
    // The Pack page does not show the level: it is shown where it lands.
    if (m_tabs->currentWidget() == m_packTab) {
      LoadLevelFile(*file);
    } else {
      Dispatch([this, file] { LoadLevel(*file); });
    }
    return;
  }
  const QPoint place = event->position().toPoint();
  for (const LayerIdentity& layer : kLayers) {
    TLayerView* view = ViewOf(layer.id);
    LayerHolder* holder = &(m_ws.*layer.holder);
    if (view->isVisible() && view->rect().contains(view->mapFrom(this, place))) {
      event->acceptProposedAction();
      Dispatch([this, holder, file] { LoadLayerFrom(*holder, *file); });
      return;
    }
  }
}

TLayerView* TOrmelForm::ViewOf(LayerId id) const {
  switch (id) {
    case LayerId::kLevel:
      return m_levelImage;
    case LayerId::kBackground:
      return m_bgImage;
    case LayerId::kMaterials:
      break;
  }
  return m_materImage;
}

void TOrmelForm::BmpLoadButClick() { LoadLayer(m_ws.LevelImage, "Load level image"); }
void TOrmelForm::BmpSaveButClick() { SaveLayer(m_ws.LevelImage, std::nullopt, "Save level image"); }
void TOrmelForm::LoadBGButtonClick() { LoadLayer(m_ws.BGImage, "Load Background"); }
void TOrmelForm::SaveBGButtonClick() {
  SaveLayer(m_ws.BGImage, kPicturesFilter, "Save Background");
}
void TOrmelForm::LoadMatButtonClick() { LoadLayer(m_ws.MaterImage, "Load Materials"); }
void TOrmelForm::SaveMatButtonClick() {
  SaveLayer(m_ws.MaterImage, std::nullopt, "Save Materials");
}

// A layer drawn by a command no longer follows a file.
void TOrmelForm::CalcBGButtonClick() {
  RenderBackgroundLayer(m_ws, m_ws.options.CreateBehindDirt);
  Drawn(m_ws.BGImage, TDrawCommand::kCalculate);
}

void TOrmelForm::CreateBGButtonClick() {
  GenerateBackground(m_ws, m_ws.options.BGMode);
  Drawn(m_ws.BGImage, TDrawCommand::kCreate);
}

void TOrmelForm::CalcMatButtonClick() {
  RenderMaterialLayer(m_ws);
  Drawn(m_ws.MaterImage, TDrawCommand::kMaterials);
}

TOrmelForm::TLayer& TOrmelForm::LayerOf(const LayerHolder& holder) {
  for (TLayer& layer : m_layers) {
    if (layer.holder == &holder) return layer;
  }
  throw std::logic_error("not a layer holder");
}

// What a layer now shows came from `command` and the level loaded now, or
// (kNone) from a picture file. Either way it no longer follows the file it
// followed, and an old notice about that file is gone.
void TOrmelForm::Drawn(LayerHolder& holder, TDrawCommand command) {
  TLayer& layer = LayerOf(holder);
  layer.drawnBy = command;
  layer.drawnFor = command == TDrawCommand::kNone ? std::string() : m_levelFile;
  layer.acceptedFor.clear();
  if (command != TDrawCommand::kNone) m_links->Unlink(holder);
  ShowLayerNotice(holder, {}, {});
}

// The command that drew the layer, again, with the options as they are now.
void TOrmelForm::Redraw(TLayer& layer) {
  switch (layer.drawnBy) {
    case TDrawCommand::kLevel:
      RenderLevelLayer(m_ws);
      break;
    case TDrawCommand::kCalculate:
      RenderBackgroundLayer(m_ws, m_ws.options.CreateBehindDirt);
      break;
    case TDrawCommand::kCreate:
      GenerateBackground(m_ws, m_ws.options.BGMode);
      break;
    case TDrawCommand::kMaterials:
      RenderMaterialLayer(m_ws);
      break;
    case TDrawCommand::kNone:
      return;
  }
  Drawn(*layer.holder, layer.drawnBy);
}

// "The background and materials were made for cave.lev. Calculate them again
// for other.lev?" Layers from picture files are the user's choice and never
// asked about; an answer "use them" holds until the level or layer changes.
bool TOrmelForm::LayersFitLevel() {
  std::vector<TLayer*> foreign;
  for (TLayer& layer : m_layers) {
    if (layer.drawnBy != TDrawCommand::kNone && layer.drawnFor != m_levelFile &&
        layer.acceptedFor != m_levelFile) {
      foreign.push_back(&layer);
    }
  }
  if (foreign.empty()) return true;
  // Names alone, unless an old file has the new one's name.
  bool sameNames = false;
  for (const TLayer* layer : foreign) {
    sameNames = sameNames || FileNameOf(layer->drawnFor) == FileNameOf(m_levelFile);
  }
  const auto shown = [sameNames](const std::string& file) {
    return (sameNames ? QFile::decodeName(file.c_str()) : FileNameOf(file)).toStdString();
  };
  std::string text;
  std::map<std::string, std::vector<const TLayer*>> byLevel;
  for (const TLayer* layer : foreign) byLevel[layer->drawnFor].push_back(layer);
  for (const auto& [level, layers] : byLevel) {
    std::string names;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      names += i == 0 ? "" : i + 1 == layers.size() ? " and " : ", ";
      names += layers[i]->name;
    }
    const bool plural = layers.size() > 1 || std::string(layers[0]->name) == "materials";
    text += (text.empty() ? "The " : "\rThe ") + names + (plural ? " were" : " was") +
            " made for " + shown(level) + ".";
  }
  const bool plural = foreign.size() > 1 || std::string(foreign[0]->name) == "materials";
  text += std::string("\rCalculate ") + (plural ? "them" : "it") + " again for " +
          shown(m_levelFile) + "?";
  switch (m_dialogs.MessageBox("Warning", TMsgIcon::Warning, text, TMsgButtons::YesNoCancel)) {
    case TMsgAnswer::Yes:
      for (TLayer* layer : foreign) Redraw(*layer);
      return true;
    case TMsgAnswer::No:
      for (TLayer* layer : foreign) layer->acceptedFor = m_levelFile;
      return true;
    default:
      return false;
  }
}

void TOrmelForm::CreateLevButtonClick() {
  if (LayersFitLevel()) Compose();
}

// From now on the final picture follows the layers.
void TOrmelForm::Compose() {
  m_composed = true;
  m_composedWhole = false;
  for (TLayer& layer : m_layers) layer.composed = layer.holder->Changes();
  ComposeFinalImage(m_ws);
  m_composedWhole = true;
}

// After every command: a final picture older than its layers is composed
// again. When that fails (a layer cannot be composed), the picture is
// taken away rather than shown stale; saving then composes and tells why.
void TOrmelForm::RecomposeIfStale() {
  if (!m_composed) return;
  bool stale = false;
  for (const TLayer& layer : m_layers) stale = stale || layer.composed != layer.holder->Changes();
  if (!stale) return;
  try {
    Compose();
  } catch (const std::exception&) {
    m_ws.Image3.SetPicture(LayerPicture());
  }
}

bool TOrmelForm::HasUnsavedWork() const {
  for (const TLayer& layer : m_layers) {
    if (layer.saved != layer.holder->Changes()) return true;
  }
  return false;
}

void TOrmelForm::SaveLevButtonClick() { SaveLevel(); }

// Saves what the layers are now; false when nothing was saved.
bool TOrmelForm::SaveLevel() {
  if (m_composed) {
    if (!LayersFitLevel()) return false;
    bool stale = !m_composedWhole;
    for (const TLayer& layer : m_layers) stale = stale || layer.composed != layer.holder->Changes();
    if (stale) Compose();
  }
  const std::string& levels = m_ws.options.LospFolder;
  const std::string name = m_levelName->text().toStdString();
  // A Liero level or a layer's picture kept in the level folder is the
  // user's: it is never written over, whatever the answer to replacing.
  std::vector<std::string> sources{m_levelFile, PalettePath()};
  for (const LayerIdentity& layer : kLayers) {
    if (auto file = m_links->LinkedFile(m_ws.*layer.holder)) sources.push_back(std::move(*file));
  }
  const InputFiles inputs(sources);
  const auto confirm = [&] {
    const LospLevelFiles files = LevelFilesOf(levels, name);
    inputs.CheckOutput(files.mapFile);
    inputs.CheckOutput(files.picture);
    return m_dialogs.MessageBox("Warning", TMsgIcon::Warning, kOverwriteText, TMsgButtons::YesNo) ==
           TMsgAnswer::Yes;
  };
  const auto confirmCreate = [this, &levels] {
    return m_dialogs.MessageBox(kApplicationTitle, TMsgIcon::Question,
                                "The LOSP levels folder " + levels + " does not exist. Create it?",
                                TMsgButtons::YesNo) == TMsgAnswer::Yes;
  };
  if (!WriteLospLevel(m_ws, levels, name, confirm, ReadOnlyTarget::kRefuse, Flush::kNow,
                      confirmCreate)) {
    m_dialogs.MessageBox("Information", TMsgIcon::Information, kNotSavedText, TMsgButtons::OK);
    return false;
  }
  for (TLayer& layer : m_layers) layer.saved = layer.holder->Changes();
  const std::string folder = LevelFolderPath(m_ws.options.LospFolder, name);
  ShowSaved(folder, folder);
  UpdateLospPathNote();
  return true;
}

// Ctrl+Q, the close button and the end of the session come here. Work not
// saved since the level was last saved is not lost without a question.
void TOrmelForm::closeEvent(QCloseEvent* event) {
  if (!HasUnsavedWork()) {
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
      if (!m_composed) {
        if (!LayersFitLevel()) return;
        Compose();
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
  WriteOptions(m_places.optionsPath, m_ws.options);
  ShowSaved(m_places.optionsPath, FolderOf(m_places.optionsPath));
}

void TOrmelForm::LospPathButtonClick() {
  if (const auto folder = m_dialogs.ChooseFolder("LOSP Levels folder", m_ws.options.LospFolder)) {
    m_lospPath->setText(QFile::decodeName(folder->c_str()));
    m_lospPath->setCursorPosition(0);
  }
}

void TOrmelForm::AboutButtonClick() { m_aboutBox->ShowBox(); }

}  // namespace ormel
