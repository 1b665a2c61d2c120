#include "PackModel.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "convert/convert.h"
#include "convert/process_settings.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "io/level_reader.h"

namespace ormel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasLevelExtension(const std::filesystem::path& path) {
  return EqualIgnoringAsciiCase(path.extension().string(), ".lev");
}

}  // namespace

bool PackNameLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Whole numbers: without leading zeros, the longer is the larger.
      std::size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int order = a.compare(si, ei - si, b, sj, ej - sj);
      if (order != 0) return order < 0;
      i = ei;
      j = ej;
      continue;
    }
    const char ca = LowerAscii(a[i]), cb = LowerAscii(b[j]);
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // names equal but for case or zeros: still one order
}

std::vector<std::string> PackFiles(const std::string& folder, bool subfolders) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw Error(folder + " is not a folder");
  std::vector<std::string> files;
  const auto take = [&](const fs::directory_entry& entry) {
    std::error_code typeError;
    // A folder named like a level is not searched here, nor listed.
    if (entry.is_directory(typeError)) return;
    if (HasLevelExtension(entry.path()) ||
        (EqualIgnoringAsciiCase(entry.path().extension().string(), ".png") &&
         IsPalettedPng(entry.path().string()))) {
      files.push_back(entry.path().string());
    }
  };
  // The folder itself must be readable: a folder that cannot be read is not
  // an empty pack. Subfolders that cannot be read are passed over.
  {
    fs::directory_iterator first(folder, ec);
    if (ec) throw Error("Cannot read the folder " + folder, ExplainSystemError(ec.value(), folder));
  }
  const auto options = fs::directory_options::skip_permission_denied;
  if (subfolders) {
    for (fs::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end;
         it.increment(ec)) {
      take(*it);
    }
  } else {
    for (fs::directory_iterator it(folder, options, ec), end; !ec && it != end; it.increment(ec)) {
      take(*it);
    }
  }
  if (ec) throw Error("Cannot read the folder " + folder, ExplainSystemError(ec.value(), folder));
  std::sort(files.begin(), files.end(), PackNameLess);
  return files;
}

namespace {

// Thumbnails kept either side of the rows in sight, in screens.
constexpr int kNearScreens = 3;
// The rows near the sight before the page says what is in sight.
constexpr int kFirstNearRows = 64;

// The level file as the conversion reads it, for its thumbnail.
std::unique_ptr<LieroLevelFile> ReadPackLevel(const std::string& levelPath,
                                              const Palette& palette) {
  std::error_code ec;
  if (std::filesystem::is_directory(levelPath, ec)) {
    throw Error("Is a folder, not a Liero level file");
  }
  return ReadLieroLevel(levelPath, palette, OtherKinds::kRefuse);
}

}  // namespace

QImage MakeThumbnail(const std::string& levelPath, const Palette& palette) {
  // Shown in the level's own colours.
  const std::unique_ptr<LieroLevelFile> level = ReadPackLevel(levelPath, palette);

  QImage image(kThumbnailWidth, kThumbnailHeight, QImage::Format_RGB32);
  for (int ty = 0; ty < kThumbnailHeight; ++ty) {
    const int y0 = ty * kThumbnailScale;
    const int y1 = std::min(y0 + kThumbnailScale, kLevelHeight);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(ty));
    for (int tx = 0; tx < kThumbnailWidth; ++tx) {
      const int x0 = tx * kThumbnailScale;
      const int x1 = std::min(x0 + kThumbnailScale, kLevelWidth);
      int red = 0, green = 0, blue = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const TColor c = ShownColor(level->map, level->palette, level->colors,
                                      static_cast<std::size_t>(y) * kLevelWidth + x);
          red += RedOf(c);
          green += GreenOf(c);
          blue += BlueOf(c);
        }
      }
      const int n = (y1 - y0) * (x1 - x0);
      out[tx] = qRgb((red + n / 2) / n, (green + n / 2) / n, (blue + n / 2) / n);
    }
  }
  return image;
}

// What the workers share with the model: the rows still to read, the rows
// whose thumbnails are wanted, and the read ones the model has not taken
// yet. A new pack gets a new queue, so that a worker still busy with the old
// one delivers nowhere.
struct TPackModel::Queue {
  struct Drawn {
    int row;
    QImage thumbnail;  // null when it was not wanted
    QString reason;    // empty: a level
  };

  std::mutex mutex;
  std::deque<int> rows;
  std::vector<std::string> paths;
  Palette palette{};
  int nearFirst = 0, nearLast = -1;  // thumbnails wanted
  std::vector<Drawn> drawn;
  int workers = 0;
  bool takePosted = false;
  std::atomic<bool> stop{false};
};

TPackModel::TPackModel(QObject* parent)
    : QAbstractListModel(parent), m_pool(new QThreadPool(this)) {
  m_pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

TPackModel::~TPackModel() {
  if (m_queue) m_queue->stop = true;
  m_pool->waitForDone();
}

void TPackModel::SetFiles(std::vector<std::string> files, const Palette& palette) {
  if (m_queue) {
    const std::lock_guard lock(m_queue->mutex);
    m_queue->stop = true;
    std::deque<int>().swap(m_queue->rows);
    std::vector<std::string>().swap(m_queue->paths);
    std::vector<Queue::Drawn>().swap(m_queue->drawn);
  }
  beginResetModel();
  // The storage goes too, not only what it holds.
  std::vector<TPackItem>().swap(m_items);
  std::vector<bool>().swap(m_queued);
  m_queue.reset();
  GiveBackFreedMemory();

  m_items.reserve(files.size());
  for (const std::string& file : files) {
    TPackItem item;
    item.path = file;
    item.name = QString::fromStdString(std::filesystem::path(file).stem().string());
    m_items.push_back(std::move(item));
  }
  m_queued.assign(m_items.size(), true);
  m_waiting = Count();
  m_sightFirst = 0;
  m_sightLast = -1;
  m_nearFirst = 0;
  m_nearLast = std::min(Count(), kFirstNearRows) - 1;
  auto queue = std::make_shared<Queue>();
  queue->paths = std::move(files);
  queue->palette = palette;
  queue->nearFirst = m_nearFirst;
  queue->nearLast = m_nearLast;
  for (int row = 0; row < Count(); ++row) queue->rows.push_back(row);
  m_queue = queue;
  endResetModel();
  if (m_items.empty()) {
    emit thumbnailsDone();
    return;
  }
  StartWorkers();
}

// As many workers as there are processors and rows to read.
void TPackModel::StartWorkers() {
  const std::shared_ptr<Queue> queue = m_queue;
  int start;
  {
    const std::lock_guard lock(queue->mutex);
    start =
        std::min(m_pool->maxThreadCount(), static_cast<int>(queue->rows.size())) - queue->workers;
    queue->workers += std::max(start, 0);
  }
  for (int w = 0; w < start; ++w) m_pool->start([this, queue] { Work(this, queue); });
}

void TPackModel::Work(TPackModel* model, const std::shared_ptr<Queue>& queue) {
  for (;;) {
    Queue::Drawn drawn{-1, {}, {}};
    std::string path;
    bool wanted;
    {
      const std::lock_guard lock(queue->mutex);
      if (queue->stop || queue->rows.empty()) {
        --queue->workers;
        return;
      }
      drawn.row = queue->rows.front();
      queue->rows.pop_front();
      path = queue->paths[static_cast<std::size_t>(drawn.row)];
      wanted = drawn.row >= queue->nearFirst && drawn.row <= queue->nearLast;
    }
    try {
      // A row far from the sight is only read: whether it is a level.
      if (wanted) {
        drawn.thumbnail = MakeThumbnail(path, queue->palette);
      } else {
        ReadPackLevel(path, queue->palette);
      }
    } catch (const std::exception& e) {
      // In ormel-convert's words: what went wrong and why, on one line.
      drawn.reason = QString::fromStdString(ErrorLine(e));
    }
    const std::lock_guard lock(queue->mutex);
    queue->drawn.push_back(std::move(drawn));
    // One delivery at a time: the window takes what is there when it gets
    // to it, however many thumbnails that is.
    if (!queue->takePosted && !queue->stop) {
      queue->takePosted = true;
      QMetaObject::invokeMethod(model, &TPackModel::TakeDrawn, Qt::QueuedConnection);
    }
  }
}

void TPackModel::TakeDrawn() {
  if (!m_queue) return;
  std::vector<Queue::Drawn> drawn;
  {
    const std::lock_guard lock(m_queue->mutex);
    drawn.swap(m_queue->drawn);
    m_queue->takePosted = false;
  }
  if (drawn.empty()) return;
  int first = Count(), last = -1;
  std::vector<int> notLevels;
  for (Queue::Drawn& d : drawn) {
    const auto row = static_cast<std::size_t>(d.row);
    TPackItem& item = m_items[row];
    m_queued[row] = false;
    if (d.reason.isEmpty()) {
      item.state = TPackState::kLevel;
      // One the sight has left meanwhile is not kept.
      if (Near(d.row)) item.thumbnail = std::move(d.thumbnail);
    } else {
      if (item.state != TPackState::kNotLevel) notLevels.push_back(d.row);
      item.state = TPackState::kNotLevel;
      item.reason = d.reason;
      item.thumbnail = QImage();
    }
    first = std::min(first, d.row);
    last = std::max(last, d.row);
  }
  m_waiting -= static_cast<int>(drawn.size());
  // Rows read while far away that the sight has come near since.
  RequestNear();
  emit dataChanged(index(first), index(last));
  for (int row : notLevels) emit notLevel(row);
  if (m_waiting == 0) emit thumbnailsDone();
}

void TPackModel::Prefer(int first, int last) {
  if (!m_queue || Count() == 0) return;
  first = std::clamp(first, 0, Count() - 1);
  last = std::clamp(last, first, Count() - 1);
  const int span = (last - first + 1) * kNearScreens;
  const int nearFirst = std::max(0, first - span);
  const int nearLast = std::min(Count() - 1, last + span);
  // Far out of sight now: dropped.
  for (int row = m_nearFirst; row <= m_nearLast; ++row) {
    if (row < nearFirst || row > nearLast)
      m_items[static_cast<std::size_t>(row)].thumbnail = QImage();
  }
  m_sightFirst = first;
  m_sightLast = last;
  m_nearFirst = nearFirst;
  m_nearLast = nearLast;
  {
    const std::lock_guard lock(m_queue->mutex);
    m_queue->nearFirst = nearFirst;
    m_queue->nearLast = nearLast;
  }
  RequestNear();
}

void TPackModel::RequestNear() {
  std::vector<int> missing;
  for (int row = m_nearFirst; row <= m_nearLast; ++row) {
    const auto r = static_cast<std::size_t>(row);
    if (!m_queued[r] && m_items[r].state == TPackState::kLevel && m_items[r].thumbnail.isNull()) {
      m_queued[r] = true;
      missing.push_back(row);
    }
  }
  m_waiting += static_cast<int>(missing.size());
  // How far a row is from the sight: 0 in sight.
  const auto distance = [this](int row) {
    return row < m_sightFirst ? m_sightFirst - row : row > m_sightLast ? row - m_sightLast : 0;
  };
  {
    const std::lock_guard lock(m_queue->mutex);
    std::deque<int>& rows = m_queue->rows;
    rows.insert(rows.end(), missing.begin(), missing.end());
    // The rows near the sight to the front, nearest first; the rest keep
    // their order.
    const auto nearEnd =
        std::stable_partition(rows.begin(), rows.end(), [this](int row) { return Near(row); });
    std::stable_sort(rows.begin(), nearEnd,
                     [&](int a, int b) { return distance(a) < distance(b); });
  }
  if (!missing.empty()) StartWorkers();
}

void TPackModel::SetResult(int row, TPackResult result, const QString& message) {
  TPackItem& item = m_items[static_cast<std::size_t>(row)];
  item.result = result;
  item.message = message;
  emit dataChanged(index(row), index(row));
}

void TPackModel::ClearResults() {
  for (TPackItem& item : m_items) {
    item.result = TPackResult::kNone;
    item.message.clear();
  }
  if (!m_items.empty()) emit dataChanged(index(0), index(Count() - 1));
}

int TPackModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant TPackModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  const TPackItem& item = Item(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return item.name;
    case Qt::DecorationRole:
      return item.thumbnail;
    case Qt::ToolTipRole:
      // What the conversion said, or else why it is not a level.
      if (!item.message.isEmpty()) return item.message;
      if (item.state == TPackState::kNotLevel) return item.reason;
      return QString::fromStdString(item.path);
    case kStateRole:
      return static_cast<int>(item.state);
    case kResultRole:
      return static_cast<int>(item.result);
    default:
      return {};
  }
}

}  // namespace ormel
