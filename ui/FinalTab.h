// The "LOSP Final" tab: "Create Level" stacks the three layers into the
// final picture, "Save LOSP level" saves it under the level name beside it,
// and "Liero…" saves the layers back as a Liero level. The questions about
// layers made for another level or never made are asked here.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "Dialogs.h"

class QLineEdit;
class QScrollArea;
class QWidget;

namespace ormel {

class LevelDocument;
class TCommands;
class TLayerView;
class TLinkedLayers;
class TStatusLine;
class TTabSheet;

class TFinalTab : public QObject {
  Q_OBJECT

 public:
  TFinalTab(LevelDocument& doc, TDialogs& dialogs, TCommands& commands, TLinkedLayers& linked,
            TStatusLine& status, TTabSheet* sheet);

  TLayerView* View() const { return m_image3; }
  std::string LevelName() const;
  // The level name filled in from a level file: a name the user typed
  // stays, one filled in from the previous level follows the new one.
  void FillLevelName(const std::string& levelFile);
  // The name of a LOSP level opened, whatever was typed.
  void SetLevelName(const QString& name);
  // Composes the level when it was not, and saves it; the quit question's
  // "Save". False when nothing was saved; an error when there is no name.
  bool SaveForQuit();

 signals:
  // A level was saved into the levels folder, which may be new.
  void saved();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build(TTabSheet* tab);
  void CreateLevel();
  bool SaveLevel();
  void SaveLiero();
  // Asks the question about layers made for another level, when there is
  // one; false when the user cancels.
  bool LayersFitLevel();
  // Where the file dialog of "Save Liero level…" starts.
  TFileStart LieroSaveStart() const;

  LevelDocument& m_doc;
  TDialogs& m_dialogs;
  TCommands& m_commands;
  TLinkedLayers& m_linked;
  TStatusLine& m_status;
  QString m_autoLevelName;  // the level name as filled in from the last level file
  QLineEdit* m_levelName = nullptr;
  QScrollArea* m_scrollBox1 = nullptr;
  QWidget* m_scrollContent = nullptr;
  TLayerView* m_image3 = nullptr;
  TLieroSaveChoice m_lieroSave;  // the choices of the last "Save Liero level…"
  std::string m_lieroSaveLevel;  // the level file they were made for
};

}  // namespace ormel
