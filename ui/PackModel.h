// The levels of a pack as the Pack page shows them: every file with what is
// known of it (a level or not, and why), its thumbnail while it is in sight
// or near it, drawn off the window's thread, and what became of it when the
// pack was converted.
#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "core/level.h"

class QThreadPool;

namespace ormel {

// A level drawn at a quarter of its size, each pixel the mean of 4 x 4.
inline constexpr int kThumbnailScale = 4;
inline constexpr int kThumbnailWidth = (kLevelWidth + kThumbnailScale - 1) / kThumbnailScale;
inline constexpr int kThumbnailHeight = (kLevelHeight + kThumbnailScale - 1) / kThumbnailScale;

// The files of a pack: the level files (".lev", any case) and the maps
// (".png" files that are paletted PNGs) in `folder`, and
// in its subfolders when asked, in the order of their names (numbers in
// names counted as numbers, so "lev2" comes before "lev10").
std::vector<std::string> PackFiles(const std::string& folder, bool subfolders);

// Orders names as PackFiles does.
bool PackNameLess(const std::string& a, const std::string& b);

// The level file drawn at thumbnail size through its own palette when it
// carries one, `palette` otherwise. Raises the error loading the level in
// the window would raise.
QImage MakeThumbnail(const std::string& levelPath, const Palette& palette);

enum class TPackState { kReading, kLevel, kNotLevel };
enum class TPackResult { kNone, kWritten, kExisting, kFailed };

struct TPackItem {
  std::string path;
  QString name;  // the level name: the file name without its extension
  TPackState state = TPackState::kReading;
  // Null until drawn, and again once far out of sight (drawn again when it
  // comes back), so that a pack of any size takes little memory.
  QImage thumbnail;
  QString reason;  // why it is not a level
  TPackResult result = TPackResult::kNone;
  QString message;  // why the conversion failed
};

class TPackModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { kStateRole = Qt::UserRole, kResultRole };

  explicit TPackModel(QObject* parent = nullptr);
  ~TPackModel() override;

  // Shows these files, and starts reading them and drawing their thumbnails
  // (levels without a palette of their own in `palette`). The earlier pack
  // goes, thumbnails still being drawn included, and the memory it took is
  // given back to the system.
  void SetFiles(std::vector<std::string> files, const Palette& palette);

  const TPackItem& Item(int row) const { return m_items[static_cast<std::size_t>(row)]; }
  int Count() const { return static_cast<int>(m_items.size()); }
  // Files not yet read, and thumbnails near the rows in sight not yet drawn.
  int Waiting() const { return m_waiting; }

  void SetResult(int row, TPackResult result, const QString& message);
  void ClearResults();

  // These rows are in sight: their thumbnails are drawn first, then those
  // of the rows near them (a few screens' worth either side). Thumbnails
  // farther away are dropped.
  void Prefer(int first, int last);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  // The file of this row turned out not to be a level.
  void notLevel(int row);
  // Every thumbnail of the pack is drawn.
  void thumbnailsDone();

 private:
  struct Queue;
  void TakeDrawn();
  bool Near(int row) const { return row >= m_nearFirst && row <= m_nearLast; }
  // Queues the rows near the sight whose thumbnails are not there, and
  // orders the queue: rows in sight, then the nearest.
  void RequestNear();
  void StartWorkers();
  static void Work(TPackModel* model, const std::shared_ptr<Queue>& queue);

  std::vector<TPackItem> m_items;
  std::vector<bool> m_queued;  // per row: waiting for a worker, or with one
  std::shared_ptr<Queue> m_queue;
  QThreadPool* m_pool;
  int m_waiting = 0;
  // The rows in sight, and the rows whose thumbnails are kept.
  int m_sightFirst = 0, m_sightLast = -1;
  int m_nearFirst = 0, m_nearLast = -1;
};

}  // namespace ormel
