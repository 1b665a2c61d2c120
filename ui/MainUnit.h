// The program's window: five tabs that walk through a conversion, the Pack
// tab, and the "About" button. It shows the level being made, which it
// owns, and builds and wires the rooms that do the work: the command table
// (every command runs through it, which shows any error in the common error
// box), the status line, the layer tabs, the final tab, the options tab,
// the linked layers and the drops. It keeps the window's title and the
// question asked before quitting.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "convert/level_document.h"

class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QPushButton;
class QTabWidget;

namespace ormel {

class TAboutBox;
class TCommands;
class TDrops;
class TFinalTab;
class TFileWatcher;
class TLayerTabs;
class TLinkedLayers;
class TOptionsTab;
class TPackPage;
class TStatusLine;
class TTabSheet;

// Where the window takes its files from.
struct TOrmelPlaces {
  std::string programFolder;  // with its trailing separator; the palette is looked up here
  std::string dataFolder;     // then here (none when empty)
  std::string optionsPath;    // ormel.ini
  std::string cacheFolder;    // where layers opened with "Edit…" are kept
};

// The places of the running program: its own folder, the installed data
// folder, the options file where the user can write it, and the user's
// cache folder ($XDG_CACHE_HOME/ormel).
TOrmelPlaces RunningProgramPlaces();

class TOrmelForm : public QWidget {
  Q_OBJECT

 public:
  // Builds the rooms, reads the options, then creates the about box hidden.
  TOrmelForm(TOrmelPlaces places, TDialogs& dialogs, QWidget* parent = nullptr);
  // A program folder that holds the palette and the options file (and a
  // "cache" folder for the layers opened with "Edit…").
  TOrmelForm(const std::string& programFolder, TDialogs& dialogs, QWidget* parent = nullptr);
  ~TOrmelForm() override;

  const Workspace& Work() const { return m_doc.Work(); }
  const LevelDocument& Document() const { return m_doc; }
  TAboutBox* AboutBox() const { return m_aboutBox; }
  // The layers' links to their files, for tests to set and watch.
  TFileWatcher& Links() const;

  // "Load Liero Level" with the file already chosen (the command line, a
  // file dropped on the window); errors show in the error box.
  void LoadLevelFile(const std::string& file);

  // Opens what the command line or the file manager names: a LOSP level (its
  // folder or its map file), a Liero level, or a folder of levels as a pack.
  void OpenPath(const std::string& path);
  // "Open LOSP level" with the level already chosen; errors show in the error box.
  void OpenLospLevelPath(const std::string& path);
  // Shows the levels of a folder, or these level files, on the Pack page.
  void OpenPack(const std::string& folder);
  void OpenPackFiles(const std::vector<std::string>& files);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildTabs();
  void BuildPackTab(TTabSheet* tab);
  void WireRooms();
  void BindCommands();
  // The view under the pointer, or else the one on the page in front; steps
  // 0 goes back to fitting.
  void ZoomViewUnderPointer(int steps);
  void RefreshViews();
  // The window names the level whose layers are open.
  void ShowLevelTitle();

  TOrmelPlaces m_places;
  TDialogs& m_dialogs;
  LevelDocument m_doc;
  bool m_sized = false;  // the pages have been brought to their designed size
  QSize m_designedSize;  // the window's size then

  TCommands* m_commands = nullptr;
  TStatusLine* m_status = nullptr;
  TLinkedLayers* m_linked = nullptr;
  TLayerTabs* m_layerTabs = nullptr;
  TFinalTab* m_final = nullptr;
  TOptionsTab* m_options = nullptr;
  std::unique_ptr<TDrops> m_drops;
  QTabWidget* m_tabs = nullptr;
  QWidget* m_finalTab = nullptr;
  QWidget* m_optionsTab = nullptr;
  QWidget* m_packTab = nullptr;
  TPackPage* m_packPage = nullptr;
  TAboutBox* m_aboutBox = nullptr;
  QPushButton* m_aboutButton = nullptr;
};

}  // namespace ormel
