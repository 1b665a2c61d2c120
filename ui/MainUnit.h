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
  TLayerLinks& Links() const { return *m_links; }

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
  void BlankLevelButtonClick();
  void LoadLayerClick(LayerId id);
  void SaveLayerClick(LayerId id);
  // Opens the layer's file in the user's image editor, first saving the
  // layer to a file of this session when it has none.
  void EditLayerClick(LayerId id);

  // Runs one command; an error it raises ends it and shows in the error box.
  void Dispatch(const std::function<void()>& command);
  void Dispatch(void (TOrmelForm::*handler)());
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
  void ReloadLinked(const LayerHolder& holder, const std::string& file, LayerPicture picture,
                    const std::string& error);
  // The line above a layer that tells why its file could not be loaded again.
  void ShowLayerNotice(LayerId id, const QString& text, const QString& tip,
                       const QString& name = {});
  std::string EditFolder();
  void CleanEditFolders();
  // Asks the question about layers made for another level, when there is
  // one; false when the user cancels.
  bool LayersFitLevel();
  // Asks a Yes/No warning the level document has, when it has one; true
  // when there is none or the user answers Yes.
  bool Confirmed(const std::optional<std::string>& question);
  // Draws with `draw` once the question about the Liero level hidden behind an
  // opened LOSP level, if any, is answered Yes.
  void DrawFromLevel(LevelCommand command, void (LevelDocument::*draw)());
  // "Image size does not match" (clipped, or not filling the layer), with
  // the holder's size and a layer's.
  void ShowSizeWarning(LayerId id);
  // The line below the levels folder field that says when it does not exist,
  // cannot be written, or is not set (not a full path).
  void UpdateLospPathNote();
  // The non-modal line saying where a save went, with a way to open the folder.
  void ShowSaved(const std::string& path, const std::string& folder);
  void ElideNotice();

  // A command: the action that carries it, and when it is enabled (null: always).
  using TRule = bool (TOrmelForm::*)() const;
  struct TCommandSpec {
    const char* name;  // of its button, or of a key of the window alone
    const char* caption;
    const char* toolTip;
    QList<QKeySequence> keys;
    std::function<void(TOrmelForm&)> handler;
    TRule enabled = nullptr;
    const char* fullName = nullptr;  // the command's name where the caption is shorter
    bool dispatched = true;          // false: the key works on the window alone, not a command
  };
  struct TCommand {
    QAction* action;
    TRule enabled;
  };
  static const std::vector<TCommandSpec>& CommandSpecs();
  void AddCommands();
  QAction* CommandAction(const char* name) const;
  bool LevelLoaded() const;
  bool HasLevelName() const;
  bool PackIdle() const;
  void BuildNotice();
  void ZoomViewUnderPointer(int steps);
  void ShowOptions();
  void ConnectOptionControls();
  void RefreshViews();
  TLayerPage& PageOf(LayerId id) const;
  TLayerPage& PageOf(const LayerHolder& holder) const;
  void UpdateCommands();

  void BuildFinalTab(QWidget* tab);
  void BuildOptionsTab(QWidget* tab);
  void BuildPackTab(QWidget* tab);
  QPushButton* AddButton(QWidget* parent, const char* name, QRect geometry);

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
  std::vector<TCommand> m_commands;  // in the order of CommandSpecs()
  QFrame* m_statusLine = nullptr;
  int m_statusHeight = 0;
  QFrame* m_notice = nullptr;  // on the status line
  QLabel* m_noticeText = nullptr;
  std::string m_noticeFolder;
  QString m_noticeName;   // of what was saved
  QString m_noticePlace;  // the folder it is in
  std::unique_ptr<TLayerLinks> m_links;
  std::string m_editFolder;      // this run's folder of layers opened for editing
  TLieroSaveChoice m_lieroSave;  // the choices of the last "Save Liero level…"
};

}  // namespace ormel
