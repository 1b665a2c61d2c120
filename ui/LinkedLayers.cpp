#include "LinkedLayers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>
#include <stdexcept>
#include <utility>

#include "Commands.h"
#include "Dialogs.h"
#include "LayerPage.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "io/layer_files.h"

namespace ormel {

namespace {

// Layers opened with "Edit…" stay in the cache this long after their last
// change, so that an editor still open can save them after the window quits.
constexpr qint64 kEditFileDays = 7;

QString FileNameOf(const std::string& file) {
  return QFileInfo(QFile::decodeName(file.c_str())).fileName();
}

}  // namespace

TLinkedLayers::TLinkedLayers(LevelDocument& doc, TDialogs& dialogs, TCommands& commands,
                             std::string cacheFolder, QObject* parent)
    : QObject(parent),
      m_doc(doc),
      m_dialogs(dialogs),
      m_commands(commands),
      m_cacheFolder(std::move(cacheFolder)),
      m_links(std::make_unique<TFileWatcher>(
          [this](const LayerHolder& holder, const std::string& file, TFileWatcher::Reload reload) {
            Reload(holder, file, std::move(reload.picture), reload.error);
          })) {}

TLinkedLayers::~TLinkedLayers() = default;

std::vector<std::string> TLinkedLayers::Files() const {
  std::vector<std::string> files;
  for (const LayerIdentity& layer : kLayers) {
    if (auto file = m_links->LinkedFile(Holder(layer.id))) files.push_back(std::move(*file));
  }
  return files;
}

void TLinkedLayers::Link(LayerId id, const std::string& file) { m_links->Link(Holder(id), file); }

void TLinkedLayers::Edit(LayerId id) {
  const LayerHolder& holder = Holder(id);
  std::optional<std::string> file = m_links->LinkedFile(holder);
  if (!file) {
    if (holder.IsEmpty()) {
      m_dialogs.MessageBox("Information", TMsgIcon::Information, EmptyLayerText(id, "edit"),
                           TMsgButtons::OK);
      return;
    }
    file = EditFolder() + "/" + Layer(id).editFile;
    SaveLayerPicture(holder, *file);
    m_links->Link(holder, *file);
  }
  if (!m_dialogs.OpenExternally(*file)) throw Error(NothingOpensText(*file));
}

// A folder of this run in the user's cache, made at the first "Edit…". It
// stays when the window quits: the image editor may still save into it.
std::string TLinkedLayers::EditFolder() {
  if (!m_editFolder.empty() && FolderExists(m_editFolder)) return m_editFolder;
  const QString cache = QFile::decodeName(m_cacheFolder.c_str());
  QDir().mkpath(cache);
  QFile::setPermissions(cache,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QTemporaryDir folder(cache + "/edit-XXXXXX");
  if (!folder.isValid()) throw Error("Cannot create the folder for editing in " + m_cacheFolder);
  folder.setAutoRemove(false);
  m_editFolder = QFile::encodeName(folder.path()).toStdString();
  return m_editFolder;
}

void TLinkedLayers::CleanEditFolders() {
  const QDir cache(QFile::decodeName(m_cacheFolder.c_str()));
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

// Another program rewrote the file of a linked layer: the layer follows it.
// What goes wrong is told on the line above the layer, which the next
// reload replaces, so that a file rewritten again and again never piles up
// boxes: a file that cannot be read, or a size that turns into a new one
// other than 504 x 350.
void TLinkedLayers::Reload(const LayerHolder& changed, const std::string& file,
                           LayerPicture picture, const std::string& error) {
  LayerId id = LayerId::kLevel;
  for (const LayerIdentity& layer : kLayers) {
    if (&Holder(layer.id) == &changed) id = layer.id;
  }
  const QString path = QFile::decodeName(file.c_str());
  const QString name = FileNameOf(file);
  if (!error.empty()) {
    emit notice(id,
                "The " + QString(LayerName(id)) + " was not loaded again from " + name + ": " +
                    QString::fromStdString(ErrorBoxText(error)),
                path, name);
    return;
  }
  m_commands.Dispatch([&] {
    const QSize before(changed.Width(), changed.Height());
    const bool sizeDiffers = m_doc.PlacePicture(id, std::move(picture), file);
    if (sizeDiffers && QSize(changed.Width(), changed.Height()) != before) {
      // As the size warning says it: clipped, or not filling the layer.
      emit notice(
          id,
          name + " is " +
              QString::fromStdString(SizeMismatchDetails(changed.Width(), changed.Height())),
          path, name);
    } else {
      emit notice(id, {}, {}, {});
    }
  });
}

void TLinkedLayers::Replaced(LayerId id, LayerSource source) {
  if (source != LayerSource::kPictureFile) m_links->Unlink(Holder(id));
  emit notice(id, {}, {}, {});
  TellLinkedAgain(id, {});
}

// The quieter line saying a layer follows its file again, until the layer changes.
void TLinkedLayers::TellLinkedAgain(LayerId id, const QString& text) {
  bool& shown = m_linkedAgainShown[id];
  if (!shown && text.isEmpty()) return;
  shown = !text.isEmpty();
  emit info(id, text);
}

void TLinkedLayers::Restored(LayerId id) {
  const LayerRecord& record = m_doc.Record(id);
  emit notice(id, {}, {}, {});
  TellLinkedAgain(id, {});
  if (record.source != LayerSource::kPictureFile || record.file.empty()) {
    m_links->Unlink(Holder(id));
    return;
  }
  const QString name = FileNameOf(record.file);
  if (!FileExists(record.file)) {
    m_links->Unlink(Holder(id));
    emit notice(id, "No longer linked to " + name + ": the file is gone.",
                QFile::decodeName(record.file.c_str()), name);
  } else if (m_links->Link(Holder(id), record.file)) {
    TellLinkedAgain(id, "Linked to " + name + " again: its changes load here.");
  }
}

}  // namespace ormel
