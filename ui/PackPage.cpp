#include "PackPage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "PackModel.h"
#include "convert/batch.h"
#include "convert/convert.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/random.h"
#include "io/atomic_file.h"
#include "io/losp_writer.h"

namespace ormel {

namespace {

// A grid cell: the thumbnail with a margin, and a line for the name below;
// four fit side by side on the page at its designed size.
constexpr int kCellMargin = 4;
constexpr int kNameHeight = 16;
constexpr QSize kCellSize(kThumbnailWidth + kCellMargin,
                          kThumbnailHeight + 2 * kCellMargin + kNameHeight);
constexpr int kBadgeSize = 16;
constexpr int kRowHeight = 25;
constexpr int kGridTop = 48;

// Draws a cell: the thumbnail (grey while it is being drawn, crossed out for
// a file that is not a level), the level name below, and a mark in the top
// right corner for what is wrong with the file or what became of it.
class TPackDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return kCellSize;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    const QPalette& colors = option.palette;
    const QRect cell = option.rect;
    const QRect thumb(cell.x() + (cell.width() - kThumbnailWidth) / 2, cell.y() + kCellMargin,
                      kThumbnailWidth, kThumbnailHeight);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
      painter->fillRect(thumb.adjusted(-2, -3, 2, 3), colors.highlight());
    }
    const auto state = static_cast<TPackState>(index.data(TPackModel::kStateRole).toInt());
    const auto result = static_cast<TPackResult>(index.data(TPackModel::kResultRole).toInt());
    switch (state) {
      case TPackState::kReading:
        painter->fillRect(thumb, colors.mid());
        break;
      case TPackState::kLevel: {
        // Grey while one dropped far out of sight is drawn again.
        const QImage image = index.data(Qt::DecorationRole).value<QImage>();
        if (image.isNull()) {
          painter->fillRect(thumb, colors.mid());
        } else {
          painter->drawImage(thumb.topLeft(), image);
        }
        // A border, so that a level's near-white edge rows do not melt
        // into a white cell.
        painter->setPen(QPen(colors.dark(), 1));
        painter->drawRect(thumb.adjusted(-1, -1, 0, 0));
        break;
      }
      case TPackState::kNotLevel:
        painter->fillRect(thumb, colors.base());
        painter->setPen(QPen(colors.mid(), 1));
        painter->drawRect(thumb.adjusted(0, 0, -1, -1));
        painter->drawLine(thumb.topLeft(), thumb.bottomRight());
        painter->drawLine(thumb.bottomLeft(), thumb.topRight());
        break;
    }
    const QRect badge(thumb.right() - kBadgeSize - 2, thumb.top() + 3, kBadgeSize, kBadgeSize);
    if (state == TPackState::kNotLevel || result == TPackResult::kFailed) {
      DrawBadge(*painter, badge, QColor(200, 30, 30), Mark::kCross);
    } else if (result == TPackResult::kWritten) {
      DrawBadge(*painter, badge, QColor(30, 140, 50), Mark::kCheck);
    } else if (result == TPackResult::kExisting) {
      DrawBadge(*painter, badge, QColor(90, 110, 140), Mark::kEqual);
    }

    const QRect nameRect(cell.x() + 1, thumb.bottom() + kCellMargin, cell.width() - 2, kNameHeight);
    painter->setPen(colors.text().color());
    const QString name = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                       Qt::ElideMiddle, nameRect.width());
    painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop, name);
    painter->restore();
  }

 private:
  enum class Mark { kCross, kCheck, kEqual };

  // A round mark drawn with lines, so that it looks the same whatever fonts
  // the machine has.
  static void DrawBadge(QPainter& painter, const QRect& r, const QColor& color, Mark mark) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(color);
    painter.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF c = QRectF(r).center();
    const double d = r.width() / 4.5;
    switch (mark) {
      case Mark::kCross:
        painter.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
        painter.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
        break;
      case Mark::kCheck: {
        QPainterPath path(c + QPointF(-d, 0));
        path.lineTo(c + QPointF(-d / 3, d * 0.8));
        path.lineTo(c + QPointF(d, -d * 0.8));
        painter.drawPath(path);
        break;
      }
      case Mark::kEqual:
        painter.drawLine(c + QPointF(-d, -d / 2), c + QPointF(d, -d / 2));
        painter.drawLine(c + QPointF(-d, d / 2), c + QPointF(d, d / 2));
        break;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
  }
};

// The seed as typed: a number from 0 to 4294967295.
std::uint32_t ParseSeed(const QString& text) {
  const std::optional<std::uint32_t> seed = ReadSeed(text.trimmed().toStdString());
  if (!seed) throw Error(std::string("The seed must be ") + kSeedRangeText);
  return *seed;
}

QString Plural(int count, const char* one, const char* many) {
  return count == 1 ? QString("1 %1").arg(one) : QString("%1 %2").arg(count).arg(many);
}

QPushButton* AddPageButton(QWidget* parent, const char* name, QRect geometry,
                           const QString& caption, const char* tip) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  button->setToolTip(tip);
  return button;
}

}  // namespace

TPackPage::TPackPage(TPackHost host, TDialogs& dialogs, QAction* openAction, QWidget* parent)
    : QWidget(parent), m_host(std::move(host)), m_dialogs(dialogs), m_openAction(openAction) {
  setObjectName("PackPage");
  m_model = new TPackModel(this);

  m_openButton =
      AddPageButton(this, "OpenPackButton", {8, 8, 84, kRowHeight}, m_openAction->text(), "");
  m_openButton->setToolTip(m_openAction->toolTip());
  connect(m_openButton, &QPushButton::clicked, m_openAction, &QAction::trigger);
  connect(m_openAction, &QAction::changed, m_openButton,
          [this] { m_openButton->setEnabled(m_openAction->isEnabled()); });

  m_subfolders = new QCheckBox("Subfolders", this);
  m_subfolders->setObjectName("PackSubfolders");
  m_subfolders->setGeometry(100, 12, 80, 17);
  m_subfolders->setToolTip("Also show the levels in the folders inside the pack's folder.");
  connect(m_subfolders, &QCheckBox::toggled, this, [this] {
    if (!m_folder.empty()) m_host.dispatch([this] { OpenFolder(m_folder); });
  });

  m_background = new QComboBox(this);
  m_background->setObjectName("PackBackground");
  m_background->addItems({"Calculate", "Create"});
  m_background->setGeometry(184, 8, 78, kRowHeight);
  m_background->setToolTip(
      "How each level gets its background: calculated from the level, as ormel-convert does "
      "unless told otherwise, or created coarse or fine as chosen on Options.");

  auto* seedLabel = new QLabel("Seed", this);
  seedLabel->setObjectName("PackSeedLabel");
  // Level with the text in its field.
  seedLabel->adjustSize();
  seedLabel->setGeometry(268, 8, seedLabel->width(), kRowHeight);
  seedLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_seed = new QLineEdit(this);
  seedLabel->setBuddy(m_seed);
  m_seed->setObjectName("PackSeed");
  m_seed->setGeometry(296, 8, 62, kRowHeight);
  m_seed->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,10}"), m_seed));
  m_seed->setText(QString::number(MillisecondsOfDayUtc()));
  m_seed->setToolTip(
      "The random state every level starts from, as ormel-convert -s takes it: the same seed "
      "draws the same random backgrounds and dirt shades.");
  m_seed->setAcceptDrops(false);

  m_convertButton = AddPageButton(
      this, "ConvertPackButton", {364, 8, 66, kRowHeight}, "Convert",
      "Convert the selected levels into the LOSP Levels folder of Options, with its palette "
      "and \"Create behind dirt\".");
  QFont bold = m_convertButton->font();
  bold.setBold(true);
  m_convertButton->setFont(bold);
  connect(m_convertButton, &QPushButton::clicked, this,
          [this] { m_host.dispatch([this] { Convert(); }); });

  m_grid = new QListView(this);
  m_grid->setObjectName("PackGrid");
  m_grid->setModel(m_model);
  m_grid->setItemDelegate(new TPackDelegate(m_grid));
  // Borderless across the page, as the final picture's scroll box.
  m_grid->setFrameShape(QFrame::NoFrame);
  m_grid->setViewMode(QListView::IconMode);
  m_grid->setMovement(QListView::Static);
  m_grid->setResizeMode(QListView::Adjust);
  m_grid->setUniformItemSizes(true);
  m_grid->setGridSize(kCellSize);
  m_grid->setSpacing(0);
  m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_grid->verticalScrollBar()->setSingleStep(kCellSize.height() / 4);
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_grid->setAcceptDrops(false);
  m_grid->viewport()->setAcceptDrops(false);
  connect(m_grid, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    const std::string path = m_model->Item(index.row()).path;
    m_host.openLevel(path);
  });
  connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PreferShown(); });
  connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateStatus(); });
  connect(m_model, &TPackModel::thumbnailsDone, this, [this] { UpdateStatus(); });
  // A file that is not a level is left out of the selection as soon as that
  // is known; the user may still select it to see why.
  connect(m_model, &TPackModel::notLevel, this, [this](int row) {
    m_grid->selectionModel()->select(m_model->index(row), QItemSelectionModel::Deselect);
  });

  m_status = new QLabel(this);
  m_status->setObjectName("PackStatus");
  m_status->setTextFormat(Qt::PlainText);  // folder and file names as they are
  m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_openFolderButton = AddPageButton(this, "PackOpenFolderButton", {}, "Open folder",
                                     "Show the LOSP Levels folder in the file manager.");
  m_openFolderButton->hide();
  connect(m_openFolderButton, &QPushButton::clicked, this, [this] {
    if (!m_dialogs.OpenExternally(m_lospFolder)) {
      m_dialogs.ErrorBox(ErrorBoxText("No program is set up to open " + m_lospFolder));
    }
  });
  m_progress = new QProgressBar(this);
  m_progress->setObjectName("PackProgress");
  m_progress->hide();
  m_progress->setFormat("%v / %m");
  m_level = new QLabel(this);
  m_level->setObjectName("PackLevel");
  m_level->setTextFormat(Qt::PlainText);
  m_level->hide();
  m_cancelButton = AddPageButton(this, "PackCancelButton", {}, "Cancel",
                                 "Stop after the levels being converted now. What was written "
                                 "stays; no level is left half written.");
  m_cancelButton->hide();
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { Cancel(); });

  resize(540, 409);
  UpdateStatus();
}

// A conversion under way: its levels, and the thread that runs the batch.
// The thread is the last member, so that it is stopped and joined (the
// levels under way written whole) before what it reads goes.
struct TPackPage::Run {
  std::vector<int> rows;  // the model row of each task
  std::vector<LevelTask> tasks;
  ConvertSettings settings;
  int done = 0;
  BatchTally tally;
  int notLevels = 0;  // selected, or found while converting, and not converted
  bool cancelled = false;
  std::jthread thread;
};

TPackPage::~TPackPage() = default;

void TPackPage::resizeEvent(QResizeEvent*) {
  const int bottom = height() - 8 - kRowHeight;
  m_grid->setGeometry(0, kGridTop, width(), bottom - 6 - kGridTop);
  m_status->setGeometry(8, bottom, width() - 16 - 96, kRowHeight);
  m_openFolderButton->setGeometry(width() - 8 - 88, bottom, 88, kRowHeight);
  m_progress->setGeometry(8, bottom, 200, kRowHeight);
  m_level->setGeometry(216, bottom, width() - 216 - 8 - 96, kRowHeight);
  m_cancelButton->setGeometry(width() - 8 - 88, bottom, 88, kRowHeight);
  PreferShown();
}

void TPackPage::ChooseFolder() {
  const std::string start = m_folder.empty() ? m_host.options().LospFolder : m_folder;
  if (const auto folder = m_dialogs.ChooseFolder("Open pack", start)) OpenFolder(*folder);
}

void TPackPage::RefuseWhileRunning() const {
  if (m_run) throw Error("Wait until the pack has been converted, or cancel it, first");
}

void TPackPage::OpenFolder(const std::string& folder) {
  RefuseWhileRunning();
  std::vector<std::string> files = PackFiles(folder, m_subfolders->isChecked());
  m_folder = folder;
  ShowFiles(std::move(files));
}

void TPackPage::OpenFiles(std::vector<std::string> files) {
  RefuseWhileRunning();
  std::sort(files.begin(), files.end(), PackNameLess);
  files.erase(std::unique(files.begin(), files.end()), files.end());
  m_folder.clear();
  ShowFiles(std::move(files));
}

void TPackPage::ShowFiles(std::vector<std::string> files) {
  m_summary.clear();
  m_openFolderButton->hide();
  // Levels without a palette of their own take the Options tab's; when it
  // cannot be read they show in grey (converting them says why).
  Palette palette{};
  for (int i = 0; i < 256; ++i) {
    const auto grey = static_cast<std::uint8_t>(i);
    palette[static_cast<std::size_t>(i)] = {grey, grey, grey};
  }
  try {
    ReadPaletteFile(m_host.palettePath(), palette);
  } catch (const std::exception&) {
    for (int i = 0; i < 256; ++i) {
      const auto grey = static_cast<std::uint8_t>(i);
      palette[static_cast<std::size_t>(i)] = {grey, grey, grey};
    }
  }
  m_model->SetFiles(std::move(files), palette);
  m_grid->selectAll();
  m_grid->scrollToTop();
  m_grid->setFocus();
  PreferShown();
  UpdateStatus();
}

// The thumbnails in sight are drawn first; those far from them are dropped.
void TPackPage::PreferShown() {
  const QRect view = m_grid->viewport()->rect();
  const QModelIndex first = m_grid->indexAt(QPoint(kCellSize.width() / 2, kCellSize.height() / 2));
  const int columns = std::max(1, view.width() / kCellSize.width());
  const int rows = view.height() / kCellSize.height() + 2;
  const int from = first.isValid() ? first.row() : 0;
  m_model->Prefer(from, from + columns * rows - 1);
}

void TPackPage::UpdateStatus() {
  const int files = m_model->Count();
  int notLevels = 0;
  for (int row = 0; row < files; ++row) {
    if (m_model->Item(row).state == TPackState::kNotLevel) ++notLevels;
  }
  const int selected = static_cast<int>(m_grid->selectionModel()->selectedIndexes().size());
  QString text = Plural(files, "file", "files");
  if (notLevels > 0) text += ", " + Plural(notLevels, "not a level", "not levels");
  text += QString(", %1 selected").arg(selected);
  if (!m_summary.isEmpty()) text = m_summary;
  m_status->setText(text);
  m_status->setToolTip(text);
  m_convertButton->setEnabled(selected > 0 && !m_run);
}

void TPackPage::Convert() {
  if (m_run) return;
  QModelIndexList selected = m_grid->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  // Files known not to be levels have nothing to convert: they are neither
  // converted nor counted as failed.
  const auto notLevels = selected.removeIf([this](const QModelIndex& index) {
    return m_model->Item(index.row()).state == TPackState::kNotLevel;
  });
  if (selected.isEmpty()) throw Error("None of the selected files is a Liero level");
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });

  const OptionValues& options = m_host.options();
  auto run = std::make_unique<Run>();
  run->notLevels = static_cast<int>(notLevels);
  ConvertSettings& settings = run->settings;
  settings.outputFolder = options.LospFolder;
  settings.palettePath = m_host.palettePath();
  settings.behindDirt = options.CreateBehindDirt;
  if (m_background->currentIndex() == 1) settings.createBackground = options.BGMode;
  settings.seed = ParseSeed(m_seed->text());
  // Flushed to the disk once, when the run ends.
  settings.flush = Flush::kLater;
  // A missing levels folder is made when the user says so, as Save makes it.
  if (!MakeLevelsFolder(settings.outputFolder,
                        [&] { return m_host.confirmCreateLevelsFolder(settings.outputFolder); })) {
    return;
  }
  // Said once, before any level, rather than by every level that fails.
  if (const int error = FolderWriteError(settings.outputFolder)) {
    throw Error("Cannot write into the LOSP Levels folder " + settings.outputFolder,
                ExplainSystemError(error, settings.outputFolder));
  }

  // A level counts as existing as ormel-convert counts it.
  std::vector<int> existing;
  for (const QModelIndex& index : selected) {
    const TPackItem& item = m_model->Item(index.row());
    if (LevelExists(settings.outputFolder, LevelNameOf(item.path))) existing.push_back(index.row());
  }
  bool skipExisting = false;
  if (!existing.empty()) {
    QStringList names;
    for (std::size_t i = 0; i < std::min<std::size_t>(existing.size(), 5); ++i) {
      names << m_model->Item(existing[i]).name;
    }
    if (existing.size() > 5) names << QString::fromUtf8("\u2026");
    const QString text =
        (existing.size() == 1
             ? QString("1 of the selected levels already exists")
             : QString("%1 of the selected levels already exist").arg(existing.size())) +
        " in " + QFile::decodeName(settings.outputFolder.c_str()) + ":\r" + names.join(", ") +
        "\rReplace them all, or skip them?";
    const TMsgAnswer answer = m_dialogs.MessageBox("Warning", TMsgIcon::Warning, text.toStdString(),
                                                   TMsgButtons::ReplaceSkipCancel);
    if (answer == TMsgAnswer::ReplaceAll) {
      settings.overwrite = true;
      settings.replaceReadOnly = false;  // as the window's Save
    } else if (answer == TMsgAnswer::SkipExisting) {
      skipExisting = true;
    } else {
      return;
    }
  }

  m_model->ClearResults();
  for (const QModelIndex& index : selected) {
    const int row = index.row();
    if (skipExisting && std::binary_search(existing.begin(), existing.end(), row)) {
      TidyLevelLeft(settings.outputFolder, LevelNameOf(m_model->Item(row).path));
      m_model->SetResult(row, TPackResult::kExisting,
                         "Already in the LOSP Levels folder; left as it was");
      ++run->tally.existing;
      continue;
    }
    const TPackItem& item = m_model->Item(row);
    run->rows.push_back(row);
    run->tasks.push_back({item.path, LevelNameOf(item.path)});
  }
  m_lospFolder = settings.outputFolder;
  m_summary.clear();
  m_run = std::move(run);
  ShowRunning(true);
  m_progress->setRange(0, static_cast<int>(m_run->tasks.size()));
  m_progress->setValue(0);
  if (m_run->tasks.empty()) {
    RunEnded({});
    return;
  }

  const int jobs = std::max(1, QThread::idealThreadCount());
  Run* current = m_run.get();
  current->thread = std::jthread([this, current, jobs](std::stop_token stop) {
    const std::vector<LevelReport> reports = ConvertBatch(
        current->tasks, current->settings, jobs,
        [this](std::size_t task, const LevelReport& report) {
          QMetaObject::invokeMethod(
              this, [this, task, report] { LevelDone(task, report); }, Qt::QueuedConnection);
        },
        stop);
    // What was written reaches the disk before the run says so, as
    // ormel-convert's does.
    std::string flushError;
    try {
      FlushBatch({current->settings.outputFolder}, reports);
    } catch (const std::exception& e) {
      flushError = e.what();
    }
    QMetaObject::invokeMethod(
        this, [this, flushError] { RunEnded(flushError); }, Qt::QueuedConnection);
  });
}

void TPackPage::Cancel() {
  if (!m_run || m_run->cancelled) return;
  m_run->cancelled = true;
  m_run->thread.request_stop();
  m_cancelButton->setEnabled(false);
  m_level->setText(QString::fromUtf8("Stopping after the levels under way\u2026"));
}

void TPackPage::LevelDone(std::size_t task, const LevelReport& report) {
  if (!m_run) return;
  const int row = m_run->rows[task];
  if (report.outcome == LevelOutcome::kCancelled) return;
  // One found not to be a level while it was converted counts as one that
  // is not a level, not as a level that failed.
  if (report.outcome == LevelOutcome::kFailed &&
      (report.notALevel || m_model->Item(row).state == TPackState::kNotLevel)) {
    ++m_run->notLevels;
  } else {
    m_run->tally.Add(report.outcome);
  }
  switch (report.outcome) {
    case LevelOutcome::kWritten:
      m_model->SetResult(row, TPackResult::kWritten, {});
      break;
    case LevelOutcome::kExisting:
      m_model->SetResult(row, TPackResult::kExisting,
                         "Already in the LOSP Levels folder; left as it was");
      break;
    case LevelOutcome::kFailed:
      m_model->SetResult(row, TPackResult::kFailed,
                         QString::fromStdString(ErrorBoxText(report.message)));
      break;
    case LevelOutcome::kCancelled:
      break;
  }
  ++m_run->done;
  m_progress->setValue(m_run->done);
  if (!m_run->cancelled) m_level->setText(m_model->Item(row).name);
}

void TPackPage::RunEnded(const std::string& flushError) {
  if (!m_run) return;
  if (m_run->thread.joinable()) m_run->thread.join();
  BatchTally tally = m_run->tally;
  tally.notConverted = m_run->tasks.size() - static_cast<std::size_t>(m_run->done);
  m_summary = QString::fromStdString(BatchSummary(tally));
  if (m_run->notLevels > 0) {
    m_summary += ", " + Plural(m_run->notLevels, "not a level", "not levels");
  }
  m_run.reset();
  ShowRunning(false);
  m_openFolderButton->show();
  UpdateStatus();
  if (!flushError.empty()) m_dialogs.ErrorBox(ErrorBoxText(flushError));
}

// While a pack converts, the progress shows in place of the status line,
// and what would change the run waits.
void TPackPage::ShowRunning(bool running) {
  m_host.updateCommands();
  for (QWidget* control : std::initializer_list<QWidget*>{m_subfolders, m_background, m_seed}) {
    control->setEnabled(!running);
  }
  m_progress->setVisible(running);
  m_level->setVisible(running);
  m_level->clear();
  m_cancelButton->setVisible(running);
  m_cancelButton->setEnabled(running);
  m_status->setVisible(!running);
  m_openFolderButton->setVisible(false);
  UpdateStatus();
}

}  // namespace ormel
