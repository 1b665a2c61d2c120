// The program's window: five tabs that walk through a conversion, and the
// "About" button. It shows the level being made, which it owns; every
// command runs through Dispatch, which shows any error in the common error
// box.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Drops.h"
#include "LinkedLayers.h"
#include "convert/level_document.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;

namespace ormel {

class TAboutBox;
class TCommands;
class TStatusLine;
class TLayerLinks;
class TLayerPage;
class TLayerView;
class TPackPage;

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
  // Runs FormCreate, then creates the about box hidden.
  TOrmelForm(TOrmelPlaces places, TDialogs& dialogs, QWidget* parent = nullptr);
  // A program folder that holds the palette and the options file (and a
  // "cache" folder for the layers opened with "Edit…").
  TOrmelForm(const std::string& programFolder, TDialogs& dialogs, QWidget* parent = nullptr);
  ~TOrmelForm() override;

  const Workspace& Work() const { return m_doc.Work(); }
  const LevelDocument& Document() const { return m_doc; }
  TAboutBox* AboutBox() const { return m_aboutBox; }
  // The layers' links to their files, for tests to set and watch.
  TLayerLinks& Links() const { return m_linked->Links(); }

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
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Commands, named after control and event.
  void FormCreate();
  void LevelLoadButtonClick();
  void OpenLospButtonClick();
  void CalcBGButtonClick();
  void CreateBGButtonClick();
  void CalcMatButtonClick();
  void CreateLevButtonClick();
  void SaveLevButtonClick();
  void SaveLieroButtonClick();
  void LevelNameChange();
  void SetPathButClick();
  void AboutButtonClick();
  void LospPathButtonClick();
  void OpenPackButtonClick();
  void LoadLayerClick(LayerId id);
  void SaveLayerClick(LayerId id);

  void LoadLevel(const std::string& file);
  bool SaveLevel();
  // "The LOSP levels folder … does not exist. Create it?", asked before Save
  // or the Pack page makes the levels folder.
  bool ConfirmCreateLevelsFolder(const std::string& levels);
  void LoadLayerFrom(LayerId id, const std::string& file);
  void FillLevelName(const std::string& levelFile);
  void OpenLosp(const std::string& path);
  // A layer's picture was replaced: one a command drew follows no file, and
  // an old notice about its file is gone.
  void LayerReplaced(LayerId id, LayerSource source);
  void UndoKeyPress();
  void RedoKeyPress();
  void ShowUndone(const char* done, const std::string& step);
  void ShowLevelTitle();
  void ShowLevelInfo();
  // The line above a layer that tells why its file could not be loaded again.
  void ShowLayerNotice(LayerId id, const QString& text, const QString& tip,
                       const QString& name = {});
  TDropTargets DropTargets();
  // Asks the question about layers made for another level, when there is
  // one; false when the user cancels.
  bool LayersFitLevel();
  // Asks a Yes/No warning the level document has, when it has one; true
  // when there is none or the user answers Yes.
  bool Confirmed(const std::optional<std::string>& question);
  // Draws with `draw` once the question about the Liero level hidden behind an
  // opened LOSP level, if any, is answered Yes.
  void DrawFromLevel(LevelCommand command);
  // "Image size does not match", with the holder's size and a layer's.
  void ShowSizeWarning(LayerId id);
  // The line below the levels folder field that says when it does not exist,
  // cannot be written, or is not set (not a full path).
  void UpdateLospPathNote();

  void BindCommands();
  void ZoomViewUnderPointer(int steps);
  void ShowOptions();
  void ConnectOptionControls();
  void RefreshViews();
  TLayerPage& PageOf(LayerId id) const;
  TLayerPage& PageOf(const LayerHolder& holder) const;

  void BuildFinalTab(QWidget* tab);
  void BuildOptionsTab(QWidget* tab);
  void BuildPackTab(QWidget* tab);

  TOrmelPlaces m_places;
  TDialogs& m_dialogs;
  LevelDocument m_doc;
  bool m_showingOptions = false;  // the controls are being set from the options
  bool m_sized = false;           // the pages have been brought to their designed size
  QSize m_designedSize;           // the window's size then
  QString m_autoLevelName;        // the level name as filled in from the last level file

  QTabWidget* m_tabs = nullptr;
  std::vector<TLayerPage*> m_layerPages;  // in the order of kLayers
  QWidget* m_optionsTab = nullptr;
  QWidget* m_finalTab = nullptr;
  QWidget* m_packTab = nullptr;
  TPackPage* m_packPage = nullptr;
  QLineEdit* m_levelName = nullptr;
  QLineEdit* m_lospPath = nullptr;
  QLabel* m_lospPathNote = nullptr;
  QLineEdit* m_paletteEdit = nullptr;
  QButtonGroup* m_bgModes = nullptr;
  QCheckBox* m_dirtBox = nullptr;
  QScrollArea* m_scrollBox1 = nullptr;
  QWidget* m_scrollContent = nullptr;
  TLayerView* m_image3 = nullptr;
  TAboutBox* m_aboutBox = nullptr;
  QPushButton* m_aboutButton = nullptr;
  TCommands* m_commands = nullptr;
  TStatusLine* m_status = nullptr;
  TLinkedLayers* m_linked = nullptr;
  std::unique_ptr<TDrops> m_drops;
  TLieroSaveChoice m_lieroSave;  // the choices of the last "Save Liero level…"
};

}  // namespace ormel
