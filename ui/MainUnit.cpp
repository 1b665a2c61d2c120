#include "MainUnit.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTabWidget>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "AboutUnit.h"
#include "Commands.h"
#include "Controls.h"
#include "Drops.h"
#include "FinalTab.h"
#include "LayerTabs.h"
#include "LayerView.h"
#include "LinkedLayers.h"
#include "OptionsTab.h"
#include "PackPage.h"
#include "Resources.h"
#include "StatusLine.h"
#include "TabSheet.h"
#include "core/file_io.h"
#include "io/losp_reader.h"
#include "io/options_file.h"

namespace ormel {

namespace {

constexpr const char* kUnsavedText =
    "The level has changes that are not saved.\rSave the level before quitting?";

constexpr QPoint kDesignedPlace(262, 126);
constexpr QPoint kAboutPlace(440, 24);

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
          [this](LayerId id, LayerSource source) {
            if (m_linked) m_linked->Replaced(id, source);
          },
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
  m_linked = new TLinkedLayers(m_doc, m_dialogs, *m_commands, m_places.cacheFolder, this);
  // Made before the rooms that tell on it, and placed on the window after
  // the pages, so that it lies last in the Tab key's order.
  m_status = new TStatusLine(m_dialogs, PixelFont("Tahoma", 11), nullptr);
  BuildTabs();

  // The About button belongs to the window and lies over every tab.
  m_aboutButton = m_commands->AddButton(this, "AboutButton", QRect(kAboutPlace, QSize(75, 41)));
  m_aboutButton->raise();

  m_status->setParent(this);
  resize(m_tabs->minimumSizeHint() + QSize(0, m_status->DesignedHeight()));
  move(kDesignedPlace);

  setAcceptDrops(true);
  m_drops = std::make_unique<TDrops>(TDropTargets{
      [this](const std::vector<std::string>& levels) { OpenPackFiles(levels); },
      [this](const std::string& folder) { OpenPack(folder); },
      [this](const std::string& path) { OpenLospLevelPath(path); },
      // The Pack page does not show the level: it is shown where it lands.
      [this](const std::string& file) {
        if (m_tabs->currentWidget() == m_packTab) {
          LoadLevelFile(file);
        } else {
          m_commands->Dispatch([this, file] { m_layerTabs->LoadLevel(file); });
        }
      },
      [this](LayerId id, const std::string& file) {
        m_commands->Dispatch([this, id, file] { m_layerTabs->LoadLayerFrom(id, file); });
      },
      [this](QPoint place) { return m_layerTabs->LayerAt(this, place); }});

  WireRooms();
  BindCommands();
  m_commands->Update();
  m_commands->Dispatch([this] {
    if (m_options->ReadOptionsFile()) m_tabs->setCurrentWidget(m_optionsTab);
  });
  m_options->ShowOptions();
  m_linked->CleanEditFolders();
  m_aboutBox = new TAboutBox(this);
}

TOrmelForm::~TOrmelForm() = default;

TFileWatcher& TOrmelForm::Links() const { return m_linked->Links(); }

// The layer tabs, then LOSP Final, Options and Pack.
void TOrmelForm::BuildTabs() {
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName("Tabs");
  m_tabs->setFont(PixelFont("Tahoma", 11));
  m_layerTabs = new TLayerTabs(m_doc, m_dialogs, *m_commands, *m_linked, *m_status, m_tabs);
  const std::pair<const char*, const char*> pages[] = {
      {"FinalTab", "LOSP Final"}, {"OptionsTab", "Options"}, {"PackTab", "Pack"}};
  std::vector<TTabSheet*> sheets;
  for (const auto& [name, caption] : pages) {
    sheets.push_back(new TTabSheet(name, m_tabs));
    m_tabs->addTab(sheets.back(), caption);
  }
  m_final = new TFinalTab(m_doc, m_dialogs, *m_commands, *m_linked, *m_status, sheets[0]);
  m_options = new TOptionsTab(
      m_doc, m_dialogs, *m_commands, *m_status, m_places.optionsPath,
      [this] { return m_final->LevelName(); }, sheets[1]);
  BuildPackTab(sheets[2]);
  m_finalTab = sheets[0];
  m_optionsTab = sheets[1];
  m_packTab = sheets[2];
  m_tabs->setCurrentIndex(0);
}

void TOrmelForm::BuildPackTab(TTabSheet* tab) {
  TPackHost host;
  host.options = [this]() -> const OptionValues& { return m_doc.Work().options; };
  host.palettePath = [this] { return m_doc.PalettePath(); };
  host.openLevel = [this](const std::string& file) { LoadLevelFile(file); };
  host.confirmCreateLevelsFolder = [this](const std::string& levels) {
    return ConfirmCreateLevelsFolder(m_dialogs, levels);
  };
  // A level the window has open may be among them.
  host.levelWritten = [this](const std::string& folder) { m_doc.WrittenOver(folder); };
  m_packPage = new TPackPage(std::move(host), m_dialogs, *m_commands, tab);
  tab->onResize = [this](QSize page) { m_packPage->setGeometry(QRect(QPoint(), page)); };
  tab->onResize(tab->size());
}

// What one room does that another shows, and what every command leaves.
void TOrmelForm::WireRooms() {
  m_commands->onStart = [this] { m_status->HideNotice(); };  // it told of the command before
  m_commands->onSettle = [this] {
    m_doc.RecomposeIfStale();
    m_layerTabs->ShowLayerLevels();
    RefreshViews();
    ShowLevelTitle();
  };
  connect(m_layerTabs, &TLayerTabs::levelLoaded, this, [this](const std::string& file) {
    ShowLevelTitle();
    m_final->FillLevelName(file);
  });
  connect(m_layerTabs, &TLayerTabs::lospOpened, this, [this](const QString& name) {
    ShowLevelTitle();
    m_final->SetLevelName(name);
    m_tabs->setCurrentWidget(m_finalTab);
  });
  connect(m_final, &TFinalTab::saved, this, [this] { m_options->UpdateNote(); });
  // The folder may come or go while the window is open.
  connect(m_tabs, &QTabWidget::currentChanged, this, [this] { m_options->UpdateNote(); });
}

// The window's own commands; each room binds its own.
void TOrmelForm::BindCommands() {
  TCommands& c = *m_commands;
  c.Bind("AboutButton", [this] { m_aboutBox->ShowBox(); });
  c.Bind(
      "OpenPackButton",
      [this] {
        m_tabs->setCurrentWidget(m_packTab);
        m_packPage->ChooseFolder();
      },
      [this] { return !m_packPage || !m_packPage->Running(); });
  c.Bind("QuitKey", [this] { close(); });
  c.Bind("ZoomInKey", [this] { ZoomViewUnderPointer(1); });
  c.Bind("ZoomOutKey", [this] { ZoomViewUnderPointer(-1); });
  c.Bind("ZoomToFitKey", [this] { ZoomViewUnderPointer(0); });
}

void TOrmelForm::ZoomViewUnderPointer(int steps) {
  std::vector<std::pair<TLayerView*, QWidget*>> views;
  for (TLayerView* view : m_layerTabs->Views()) views.emplace_back(view, view->parentWidget());
  views.emplace_back(m_final->View(), m_finalTab);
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

// Shows what the command left in the holders at once, at their current sizes.
void TOrmelForm::RefreshViews() {
  for (TLayerView* view : m_layerTabs->Views()) view->Refresh();
  m_final->View()->Refresh();
}

void TOrmelForm::ShowLevelTitle() {
  const std::string& file = m_doc.LevelFile();
  const QString name = !m_doc.LospName().empty() ? QFile::decodeName(m_doc.LospName().c_str())
                       : !file.empty()           ? FileNameOf(file)
                                                 : QString();
  setWindowTitle(name.isEmpty() ? QString(kApplicationTitle)
                                : QString(kApplicationTitle) + " - " + name);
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

// A level named on the command line is shown where it lands, even on a first
// start, which brings the Options tab to the front.
void TOrmelForm::LoadLevelFile(const std::string& file) {
  m_commands->Dispatch([this, file] {
    m_layerTabs->LoadLevel(file);
    m_tabs->setCurrentIndex(0);
  });
}

void TOrmelForm::OpenLospLevelPath(const std::string& path) {
  m_commands->Dispatch([this, path] { m_layerTabs->OpenLosp(path); });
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

void TOrmelForm::OpenPack(const std::string& folder) {
  m_tabs->setCurrentWidget(m_packTab);
  m_commands->Dispatch([this, folder] { m_packPage->OpenFolder(folder); });
}

void TOrmelForm::OpenPackFiles(const std::vector<std::string>& files) {
  m_tabs->setCurrentWidget(m_packTab);
  m_commands->Dispatch([this, files] { m_packPage->OpenFiles(files); });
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
    m_tabs->setCurrentWidget(m_finalTab);
    m_commands->Dispatch([this, &quit] { quit = m_final->SaveForQuit(); });
  }
  if (quit) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace ormel
