// The layers linked to picture files, seen from the window: a layer loaded
// from, saved to or edited in a file follows it when another program saves
// it; "Edit…" hands a layer to the user's image editor through a file of
// this session in the cache folder; a layer that undo or redo put back
// follows its file again while the file is there. What goes wrong with a
// file is told on the line above its layer (the `notice` signal), never in
// a box.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "FileWatcher.h"
#include "convert/level_document.h"

namespace ormel {

class TCommands;
class TDialogs;

class TLinkedLayers : public QObject {
  Q_OBJECT

 public:
  // The files of "Edit…" go into folders made in `cacheFolder`.
  TLinkedLayers(LevelDocument& doc, TDialogs& dialogs, TCommands& commands, std::string cacheFolder,
                QObject* parent);
  ~TLinkedLayers() override;

  TFileWatcher& Links() const { return *m_links; }
  // Every file a layer follows, which a save never writes over.
  std::vector<std::string> Files() const;
  void Link(LayerId id, const std::string& file);
  // Opens the layer's file in the user's image editor, first saving the
  // layer to a file of this session when it has none.
  void Edit(LayerId id);
  // Folders of earlier runs whose files have not changed for a while.
  void CleanEditFolders();

  // A layer's picture was replaced: one a command drew follows no file.
  void Replaced(LayerId id, LayerSource source);
  // Undo or redo put a layer back: it follows the picture file it came
  // from again, while that file is there.
  void Restored(LayerId id);

 signals:
  // The line above a layer that tells about its file; an empty text hides it.
  void notice(LayerId id, const QString& text, const QString& tip, const QString& name);
  // The quieter line in the same place.
  void info(LayerId id, const QString& text);

 private:
  void Reload(const LayerHolder& changed, const std::string& file, LayerPicture picture,
              const std::string& error);
  std::string EditFolder();
  void TellLinkedAgain(LayerId id, const QString& text);
  const LayerHolder& Holder(LayerId id) const { return m_doc.Work().*Layer(id).holder; }

  LevelDocument& m_doc;
  TDialogs& m_dialogs;
  TCommands& m_commands;
  std::string m_cacheFolder;
  std::string m_editFolder;  // this run's folder of layers opened for editing
  std::unique_ptr<TFileWatcher> m_links;
  PerLayer<bool> m_linkedAgainShown;
};

}  // namespace ormel
