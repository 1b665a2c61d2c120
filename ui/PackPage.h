// The "Pack" page: a whole pack of levels as a grid of thumbnails, converted
// in one go into the LOSP levels folder.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "core/options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;

namespace ormel {

class TCommands;
class TPackModel;
struct TPackRun;
struct LevelReport;

// What the page takes from the window: the options of the Options tab, the
// palette file they name, and its way of asking before the levels folder is
// made.
struct TPackHost {
  std::function<const OptionValues&()> options;
  std::function<std::string()> palettePath;
  // Opens a level in the Liero tab, as "Load Liero Level" would.
  std::function<void(const std::string&)> openLevel;
  // The user's yes to making the levels folder, which does not exist (Save's
  // question). A host that does not ask never has it made.
  std::function<bool(const std::string&)> confirmCreateLevelsFolder = [](const std::string&) {
    return false;
  };
  // Told of each level folder a run wrote (may be empty).
  std::function<void(const std::string&)> levelWritten;
};

class TPackPage : public QWidget {
  Q_OBJECT

 public:
  // The page's buttons show the window's commands, "Open pack…" among them;
  // the page binds its own (Convert, Cancel, Open folder).
  TPackPage(TPackHost host, TDialogs& dialogs, TCommands& commands, QWidget* parent = nullptr);
  ~TPackPage() override;

  // Shows the level files of a folder (and its subfolders when the page's
  // "Subfolders" is ticked), all selected.
  void OpenFolder(const std::string& folder);
  // Shows these level files as a pack, all selected.
  void OpenFiles(std::vector<std::string> files);
  // Asks for a folder and opens it.
  void ChooseFolder();

  // "Convert": the selected levels into the LOSP levels folder, on as many
  // threads as the machine has processors. Levels that already exist are
  // asked about once, a missing levels folder before that. Returns at once;
  // the page shows the progress.
  void Convert();
  // Stops after the levels under way.
  void Cancel();
  bool Running() const { return m_run != nullptr; }

  TPackModel& Model() const { return *m_model; }
  QListView* Grid() const { return m_grid; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BindCommands();
  void ShowFiles(std::vector<std::string> files);
  // Another pack cannot be opened while one converts.
  void RefuseWhileRunning() const;
  void PreferShown();
  void UpdateStatus();
  void LevelDone(std::size_t task, const LevelReport& report);
  // `flushError`: what went wrong flushing the written levels to the disk.
  void RunEnded(const std::string& flushError);
  void ShowRunning(bool running);

  TPackHost m_host;
  TDialogs& m_dialogs;
  TCommands& m_commands;
  std::string m_folder;             // of the pack shown; empty for dropped files
  std::unique_ptr<TPackRun> m_run;  // the conversion under way
  QString m_summary;                // of the last conversion, until another pack opens
  std::string m_lospFolder;         // the last conversion wrote into

  TPackModel* m_model = nullptr;
  QListView* m_grid = nullptr;
  QCheckBox* m_subfolders = nullptr;
  QComboBox* m_background = nullptr;
  QLineEdit* m_seed = nullptr;
  QLabel* m_status = nullptr;
  QPushButton* m_openFolderButton = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_level = nullptr;  // the level at hand
  QPushButton* m_cancelButton = nullptr;
};

}  // namespace ormel
