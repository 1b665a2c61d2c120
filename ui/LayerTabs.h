// The three layer tabs (Liero, LOSP Background, LOSP Materials): loading a
// Liero level or a LOSP level, the layers' pictures, "Calculate",
// "Create" and "Calculate Materials", the size warning, the lines above a
// layer that tell about its file, and undo and redo of what replaced a
// layer.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "convert/level_document.h"

class QCheckBox;
class QTabWidget;

namespace ormel {

class TCommands;
class TDialogs;
class TLayerPage;
class TLayerView;
class TLinkedLayers;
class TStatusLine;

class TLayerTabs : public QObject {
  Q_OBJECT

 public:
  // Adds the pages to `tabs`.
  TLayerTabs(LevelDocument& doc, TDialogs& dialogs, TCommands& commands, TLinkedLayers& linked,
             TStatusLine& status, QTabWidget* tabs);

  std::vector<TLayerView*> Views() const;
  TLayerPage& PageOf(LayerId id) const;
  // The layer whose view shows at `place` on `window`, if any.
  std::optional<LayerId> LayerAt(QWidget* window, QPoint place) const;

  // "Load Liero Level" with the file chosen; a level file's warning shows
  // once it is loaded.
  void LoadLevel(const std::string& file);
  // "Open LOSP level" with the level chosen.
  void OpenLosp(const std::string& path);
  void LoadLayerFrom(LayerId id, const std::string& file);
  // The line above a layer that tells about its file; the tab's caption
  // turns red while it tells of a failure.
  void ShowNotice(LayerId id, const QString& text, const QString& tip, const QString& name = {});
  // The quiet line of each layer that belongs to another level than the
  // level layer says which (LevelDocument::LayerLevelNote), and its tab's
  // caption turns amber; after every command.
  void ShowLayerLevels();

 signals:
  void levelLoaded(const std::string& file);
  void lospOpened(const QString& name);

 private:
  void BindCommands();
  void ChooseLevel();
  void ChooseLosp();
  void ChooseLayerFile(LayerId id);
  void SaveLayer(LayerId id);
  // Draws once the question about the Liero level hidden behind an opened
  // LOSP level, if any, is answered Yes.
  void DrawFromLevel(LevelCommand command);
  void ShowSizeWarning(LayerId id);
  void PaintTab(LayerId id);
  // What the level file held besides a classic level's indices, and what
  // the check says of it in the game.
  void ShowLevelInfo();
  // The level view shows the layer, or with "As the game shows it" the
  // level as the game shows it, drawn again for the level loaded now.
  void ShowGameView();
  // "Undid Calculate Materials".
  void ShowUndone(const char* done, const std::string& step);
  void Refresh();

  LevelDocument& m_doc;
  TDialogs& m_dialogs;
  TCommands& m_commands;
  TLinkedLayers& m_linked;
  TStatusLine& m_status;
  QTabWidget* m_tabs;
  std::vector<TLayerPage*> m_pages;  // in the order of kLayers
  PerLayer<QString> m_levelNotes;    // the notes ShowLayerLevels shows
  PerLayer<bool> m_noticeShown;      // a layer's line tells of a failure
  QCheckBox* m_gameViewBox = nullptr;
  LayerHolder m_gameView{kLevelWidth, kLevelHeight};
};

}  // namespace ormel
