// The Options tab: the levels folder (with the note below it when it does
// not exist, cannot be written, or is not set), the palette, the swatches,
// how "Create" draws a background and whether "Calculate" fills dug dirt.
// Every edit changes its option at once; "Save options" writes them.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace ormel {

class LevelDocument;
class TCommands;
class TDialogs;
class TStatusLine;

class TOptionsTab : public QObject {
 public:
  // Builds the controls on `sheet`; the options are read from and written
  // to `optionsPath`.
  // `levelName` names the pictures of a blank level.
  TOptionsTab(LevelDocument& doc, TDialogs& dialogs, TCommands& commands, TStatusLine& status,
              std::string optionsPath, std::function<std::string()> levelName, QWidget* sheet);

  // Reads the options file, or writes the default one where there is none;
  // true when the tab should come to the front (a new or corrupt file).
  bool ReadOptionsFile();
  // Sets the controls from the options.
  void ShowOptions();
  // The line below the levels folder field; the folder may come or go
  // while the window is open.
  void UpdateNote();

 private:
  void Build(QWidget* tab);
  void ConnectControls();
  void SaveOptions();
  void ChooseLevelsFolder();
  void WriteBlankLevel();

  LevelDocument& m_doc;
  TDialogs& m_dialogs;
  TStatusLine& m_status;
  std::string m_optionsPath;
  std::function<std::string()> m_levelName;
  TCommands& m_commands;
  bool m_showingOptions = false;  // the controls are being set from the options
  QLineEdit* m_lospPath = nullptr;
  QLabel* m_lospPathNote = nullptr;
  QLineEdit* m_paletteEdit = nullptr;
  QButtonGroup* m_bgModes = nullptr;
  QCheckBox* m_playedBox = nullptr;
  QCheckBox* m_dirtBox = nullptr;
};

}  // namespace ormel
