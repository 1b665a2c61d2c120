/*
 * Builds the Pack page, feeds its grid from a TPackModel, and converts the selected levels through
 * a TPackRun. Opening a folder or dropped files goes through ShowFiles, which hands the files and
 * a palette to the model, selects everything and tells the model which rows are in sight. Convert
 * filters the selection, settles the settings, the levels folder and any existing levels, then
 * starts the run with two callbacks: LevelDone for each level and RunEnded once at the end. m_run
 * is non-null exactly while a run is under way; the command checks and RefuseWhileRunning rely on
 * it, and RunEnded resets it.
 */
#include "PackPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "Commands.h"
#include "PackDelegate.h"
#include "PackModel.h"
#include "PackRun.h"
#include "convert/batch.h"
#include "convert/batch_plan.h"
#include "convert/convert.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/random.h"
#include "io/atomic_file.h"
#include "io/losp_writer.h"

namespace ormel {

namespace {

constexpr int kRowHeight = 25;
// The grid starts below the top row of controls, which runs from y 8 to y 33.
constexpr int kGridTop = 48;

// The seed as typed: a number from 0 to 4294967295.
std::uint32_t ParseSeed(const QString& text) {
  // Surrounding spaces are allowed. The validator lets up to ten digits through, so 9999999999 can
  // be typed, but ReadSeed refuses it.
  const std::optional<std::uint32_t> seed = ReadSeed(text.trimmed().toStdString());
  if (!seed) throw Error(std::string("The seed must be ") + kSeedRangeText);
  return *seed;
}

// Plural(1, "file", "files") gives "1 file"; counts of 0 or 3 give "0 files" and "3 files".
QString Plural(int count, const char* one, const char* many) {
  return count == 1 ? QString("1 %1").arg(one) : QString("%1 %2").arg(count).arg(many);
}

}  // namespace

TPackPage::TPackPage(TPackHost host, TDialogs& dialogs, TCommands& commands, QWidget* parent)
    : QWidget(parent), m_host(std::move(host)), m_dialogs(dialogs), m_commands(commands) {
  setObjectName("PackPage");
  m_model = new TPackModel(this);
  BindCommands();

  m_commands.AddButton(this, "OpenPackButton", {8, 8, 84, kRowHeight});
  m_subfolders = new QCheckBox("Subfolders", this);
  m_subfolders->setObjectName("PackSubfolders");
  m_subfolders->setGeometry(100, 12, 80, 17);
  m_subfolders->setToolTip("Also show the levels in the folders inside the pack's folder.");
  connect(m_subfolders, &QCheckBox::toggled, this, [this] {
    // Ticking or unticking Subfolders reopens the shown folder with the new setting. For dropped
    // files m_folder is empty, so nothing happens.
    if (!m_folder.empty()) m_commands.Dispatch([this] { OpenFolder(m_folder); });
  });

  m_background = new QComboBox(this);
  m_background->setObjectName("PackBackground");
  // Convert reads index 1 as "Create", so these two must stay in this order.
  m_background->addItems({"Calculate", "Create"});
  m_background->setGeometry(184, 8, 78, kRowHeight);
  m_background->setToolTip(
      "How each level gets its background: calculated from the level, as ormel-convert does "
      "unless told otherwise, or created coarse or fine as chosen on Options.");

  auto* seedLabel = new QLabel("Seed", this);
  seedLabel->setObjectName("PackSeedLabel");
  // Level with the text in its field.
  seedLabel->adjustSize();
  // adjustSize only supplies the width from the text; the height becomes the row height, with the
  // text centred in it.
  seedLabel->setGeometry(268, 8, seedLabel->width(), kRowHeight);
  seedLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_seed = new QLineEdit(this);
  seedLabel->setBuddy(m_seed);
  m_seed->setObjectName("PackSeed");
  m_seed->setGeometry(296, 8, 62, kRowHeight);
  m_seed->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,10}"), m_seed));
  // The default seed is milliseconds since midnight UTC, at most 86399999, which always passes
  // ParseSeed.
  m_seed->setText(QString::number(MillisecondsOfDayUtc()));
  m_seed->setToolTip(
      "The random state every level starts from, as ormel-convert -s takes it: the same seed "
      "draws the same random backgrounds and dirt shades.");
  m_seed->setAcceptDrops(false);

  auto* convertButton = m_commands.AddButton(this, "ConvertPackButton", {364, 8, 66, kRowHeight});
  QFont bold = convertButton->font();
  bold.setBold(true);
  convertButton->setFont(bold);

  m_grid = new QListView(this);
  m_grid->setObjectName("PackGrid");
  m_grid->setModel(m_model);
  m_grid->setItemDelegate(new TPackDelegate(m_grid));
  // Borderless across the page, as the final picture's scroll box.
  m_grid->setFrameShape(QFrame::NoFrame);
  // Static icon mode with Adjust re-wraps the cells into rows on every resize. Uniform cells of
  // kPackCellSize are what PreferShown's row arithmetic depends on.
  m_grid->setViewMode(QListView::IconMode);
  m_grid->setMovement(QListView::Static);
  m_grid->setResizeMode(QListView::Adjust);
  m_grid->setUniformItemSizes(true);
  m_grid->setGridSize(kPackCellSize);
  m_grid->setSpacing(0);
  m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_grid->verticalScrollBar()->setSingleStep(kPackCellSize.height() / 4);
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_grid->setAcceptDrops(false);
  m_grid->viewport()->setAcceptDrops(false);
  connect(m_grid, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    const std::string path = m_model->Item(index.row()).path;
    m_host.openLevel(path);
  });
  // Scrolling changes which rows are in sight, so the model is told which thumbnails to draw next.
  connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PreferShown(); });
  connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateStatus(); });
  connect(m_model, &TPackModel::thumbnailsDone, this, [this] { UpdateStatus(); });
  // A file that is not a level is left out of the selection as soon as that
  // is known; the user may still select it to see why.
  connect(m_model, &TPackModel::notLevel, this, [this](int row) {
    // The row stays in the grid. It only leaves the selection, so Convert and the selected count
    // skip it.
    m_grid->selectionModel()->select(m_model->index(row), QItemSelectionModel::Deselect);
  });

  m_status = new QLabel(this);
  m_status->setObjectName("PackStatus");
  m_status->setTextFormat(Qt::PlainText);  // folder and file names as they are
  m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_openFolderButton = m_commands.AddButton(this, "PackOpenFolderButton", {});
  m_openFolderButton->hide();
  m_progress = new QProgressBar(this);
  m_progress->setObjectName("PackProgress");
  m_progress->hide();
  m_progress->setFormat("%v / %m");
  m_level = new QLabel(this);
  m_level->setObjectName("PackLevel");
  m_level->setTextFormat(Qt::PlainText);
  m_level->hide();
  m_cancelButton = m_commands.AddButton(this, "PackCancelButton", {});
  m_cancelButton->hide();

  resize(540, 409);
  UpdateStatus();
}

void TPackPage::BindCommands() {
  // Convert is enabled only with no run and a non-empty selection, and Cancel only during a run
  // not yet cancelled. UpdateStatus calls m_commands.Update to refresh both.
  m_commands.Bind(
      "ConvertPackButton", [this] { Convert(); },
      [this] { return !m_run && !m_grid->selectionModel()->selectedIndexes().isEmpty(); });
  m_commands.Bind(
      "PackCancelButton", [this] { Cancel(); },
      [this] { return m_run != nullptr && !m_run->cancelled; });
  m_commands.Bind("PackOpenFolderButton", [this] {
    if (!m_dialogs.OpenExternally(m_lospFolder)) {
      throw Error("No program is set up to open " + m_lospFolder);
    }
  });
}

TPackPage::~TPackPage() = default;

void TPackPage::resizeEvent(QResizeEvent*) {
  // The bottom row sits 8 pixels above the page's lower edge. At the default height of 409, bottom
  // is 376 and the grid is 376 - 6 - 48 = 322 high. The status and progress share one place, as do
  // Open folder and Cancel; ShowRunning keeps one of each pair visible.
  const int bottom = height() - 8 - kRowHeight;
  m_grid->setGeometry(0, kGridTop, width(), bottom - 6 - kGridTop);
  m_status->setGeometry(8, bottom, width() - 16 - 96, kRowHeight);
  m_openFolderButton->setGeometry(width() - 8 - 88, bottom, 88, kRowHeight);
  m_progress->setGeometry(8, bottom, 200, kRowHeight);
  m_level->setGeometry(216, bottom, width() - 216 - 8 - 96, kRowHeight);
  m_cancelButton->setGeometry(width() - 8 - 88, bottom, 88, kRowHeight);
  // A new size changes the columns and rows in sight.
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
  // Files are listed before m_folder changes, so if PackFiles throws, the shown pack and its
  // folder stay as they were.
  std::vector<std::string> files = PackFiles(folder, m_subfolders->isChecked());
  m_folder = folder;
  ShowFiles(std::move(files));
}

void TPackPage::OpenFiles(std::vector<std::string> files) {
  RefuseWhileRunning();
  // Sorting brings identical paths together, so unique drops files dropped twice.
  std::sort(files.begin(), files.end(), PackNameLess);
  files.erase(std::unique(files.begin(), files.end()), files.end());
  // With no folder, toggling Subfolders has nothing to reopen.
  m_folder.clear();
  ShowFiles(std::move(files));
}

void TPackPage::ShowFiles(std::vector<std::string> files) {
  m_summary.clear();
  m_openFolderButton->hide();
  // Levels without a palette of their own take the Options tab's; when it
  // cannot be read they show in grey (converting them says why).
  Palette palette{};
  try {
    ReadPaletteFile(m_host.palettePath(), palette);
  } catch (const std::exception&) {
    // Fallback grey ramp: entry i becomes (i, i, i).
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const auto grey = static_cast<std::uint8_t>(i);
      palette[i] = {grey, grey, grey};
    }
  }
  m_model->SetFiles(std::move(files), palette);
  // Everything starts selected. Files found not to be levels are deselected later, through
  // notLevel.
  m_grid->selectAll();
  m_grid->scrollToTop();
  m_grid->setFocus();
  PreferShown();
  UpdateStatus();
}

// The thumbnails in sight are drawn first; those far from them are dropped.
void TPackPage::PreferShown() {
  const QRect view = m_grid->viewport()->rect();
  // The point half a cell in from the top-left corner lies in the first cell in sight. When it
  // falls on no item, as in an empty pack, counting starts at row 0.
  const QModelIndex first =
      m_grid->indexAt(QPoint(kPackCellSize.width() / 2, kPackCellSize.height() / 2));
  const int columns = std::max(1, view.width() / kPackCellSize.width());
  // Two extra rows cover partly visible rows at the top and bottom. With 100 x 80 cells in a 540 x
  // 322 viewport, that gives 5 columns and 4 + 2 = 6 rows, so from row 10 the model gets
  // Prefer(10, 39).
  const int rows = view.height() / kPackCellSize.height() + 2;
  const int from = first.isValid() ? first.row() : 0;
  m_model->Prefer(from, from + columns * rows - 1);
}

void TPackPage::UpdateStatus() {
  const int files = m_model->Count();
  int notLevels = 0;
  // Scans the whole pack on every call.
  for (int row = 0; row < files; ++row) {
    if (m_model->Item(row).state == TPackState::kNotLevel) ++notLevels;
  }
  const int selected = static_cast<int>(m_grid->selectionModel()->selectedIndexes().size());
  QString text = Plural(files, "file", "files");
  if (notLevels > 0) text += ", " + Plural(notLevels, "not a level", "not levels");
  text += QString(", %1 selected").arg(selected);
  // After a conversion, its summary replaces the counts until ShowFiles clears it.
  if (!m_summary.isEmpty()) text = m_summary;
  m_status->setText(text);
  m_status->setToolTip(text);
  m_commands.Update();
}

void TPackPage::Convert() {
  // Repeats the command's enable checks, since Convert can also be called directly.
  if (m_run) return;
  QModelIndexList selected = m_grid->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  // Files known not to be levels have nothing to convert: they are neither
  // converted nor counted as failed.
  const auto notLevels = selected.removeIf([this](const QModelIndex& index) {
    return m_model->Item(index.row()).state == TPackState::kNotLevel;
  });
  if (selected.isEmpty()) throw Error("None of the selected files is a Liero level");
  // The selection lists indexes in the order they were selected, not in grid order; sorting makes
  // the tasks follow the grid.
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });

  auto run = std::make_unique<TPackRun>();
  run->notLevels = static_cast<int>(notLevels);
  ConvertSettings& settings = run->settings;
  // ParseSeed throws on a bad seed before anything has changed.
  settings = PackSettings(m_host.options(), m_host.palettePath(), m_background->currentIndex() == 1,
                          ParseSeed(m_seed->text()));
  // A missing levels folder is made when the user says so, as Save makes it.
  if (!MakeLevelsFolder(settings.outputFolder,
                        [&] { return m_host.confirmCreateLevelsFolder(settings.outputFolder); })) {
    // The user declined to make the folder, so the page stays as it was.
    return;
  }
  // Said once, before any level, rather than by every level that fails.
  if (const int error = FolderWriteError(settings.outputFolder)) {
    throw Error("Cannot write into the LOSP Levels folder " + settings.outputFolder,
                ExplainSystemError(error, settings.outputFolder));
  }

  std::vector<std::string> files;
  for (const QModelIndex& index : selected) {
    // rows[i] is the grid row of task i. LevelDone and the skip loop below look rows up by task
    // index.
    run->rows.push_back(index.row());
    files.push_back(m_model->Item(index.row()).path);
  }
  run->tasks = LevelTasksOf(files);
  const std::optional<ExistingQuestion> question =
      ExistingLevelsQuestion(run->tasks, settings.outputFolder);
  // With no question, no selected level exists yet, so replacing is the same as writing.
  ExistingAnswer answer = ExistingAnswer::kReplaceAll;
  if (question) {
    const TMsgAnswer shown = m_dialogs.MessageBox("Warning", TMsgIcon::Warning, question->text,
                                                  TMsgButtons::ReplaceSkipCancel);
    // Any answer other than the two choices, closing the box included, cancels.
    answer = shown == TMsgAnswer::ReplaceAll     ? ExistingAnswer::kReplaceAll
             : shown == TMsgAnswer::SkipExisting ? ExistingAnswer::kSkipExisting
                                                 : ExistingAnswer::kCancel;
    if (answer == ExistingAnswer::kCancel) return;
  }
  // Earlier results are cleared only once the user has committed, so cancelling above keeps them.
  m_model->ClearResults();
  if (question) {
    if (answer == ExistingAnswer::kSkipExisting) {
      // Going from last to first keeps each task index pointing at its own row. With rows {5, 6,
      // 7, 8} and tasks 1 and 3, row 8 goes first, then row 6, leaving {5, 7}.
      for (auto task = question->tasks.rbegin(); task != question->tasks.rend(); ++task) {
        const auto at = run->rows.begin() + static_cast<std::ptrdiff_t>(*task);
        m_model->SetResult(*at, TPackResult::kExisting,
                           "Already in the LOSP Levels folder; left as it was");
        run->rows.erase(at);
      }
    }
    run->tally.existing += AnswerExisting(answer, *question, run->tasks, settings).size();
  }
  m_lospFolder = settings.outputFolder;
  m_summary.clear();
  m_run = std::move(run);
  ShowRunning(true);
  m_progress->setRange(0, static_cast<int>(m_run->tasks.size()));
  m_progress->setValue(0);
  // Every level was skipped, so no thread starts and the summary shows at once.
  if (m_run->tasks.empty()) {
    RunEnded({});
    return;
  }

  m_run->Start(
      this, [this](std::size_t task, const LevelReport& report) { LevelDone(task, report); },
      [this](const std::string& flushError) { RunEnded(flushError); });
}

void TPackPage::Cancel() {
  // A second cancel does nothing; Stop lets levels already under way finish.
  if (!m_run || m_run->cancelled) return;
  m_run->Stop();
  m_level->setText(QString::fromUtf8("Stopping after the levels under way\u2026"));
}

void TPackPage::LevelDone(std::size_t task, const LevelReport& report) {
  // Reports that arrive after RunEnded has reset the run are ignored.
  if (!m_run) return;
  const int row = m_run->rows[task];
  // A cancelled level counts neither as done nor in the tally, so RunEnded reports it as not
  // converted.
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
      if (m_host.levelWritten && !report.writtenFiles.empty()) {
        // Only the folder of the first written file is passed on.
        m_host.levelWritten(std::filesystem::path(report.writtenFiles.front()).parent_path());
      }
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
  // After a cancel, the "Stopping" text stays.
  if (!m_run->cancelled) m_level->setText(m_model->Item(row).name);
}

void TPackPage::RunEnded(const std::string& flushError) {
  if (!m_run) return;
  // Joins the worker before reading the tally, so no level is still adding to it.
  if (m_run->thread.joinable()) m_run->thread.join();
  BatchTally tally = m_run->tally;
  // With 10 tasks and 7 reported before a cancel, 3 are not converted.
  tally.notConverted = m_run->tasks.size() - static_cast<std::size_t>(m_run->done);
  m_summary = QString::fromStdString(BatchSummary(tally));
  if (m_run->notLevels > 0) {
    m_summary += ", " + Plural(m_run->notLevels, "not a level", "not levels");
  }
  // The run goes before ShowRunning, so the command checks it triggers already see no run.
  m_run.reset();
  ShowRunning(false);
  // Shown only after ShowRunning(false), which hides it.
  m_openFolderButton->show();
  UpdateStatus();
  // The flush error is shown last, once the page is back at rest.
  if (!flushError.empty()) m_dialogs.ErrorBox(ErrorBoxText(flushError));
}

// While a pack converts, the progress shows in place of the status line,
// and what would change the run waits.
void TPackPage::ShowRunning(bool running) {
  // Disabled so the folder, background and seed cannot change under a run.
  for (QWidget* control : std::initializer_list<QWidget*>{m_subfolders, m_background, m_seed}) {
    control->setEnabled(!running);
  }
  m_progress->setVisible(running);
  m_level->setVisible(running);
  m_level->clear();
  m_cancelButton->setVisible(running);
  m_status->setVisible(!running);
  // Hidden both when a run starts and when it stops; RunEnded shows it again afterwards.
  m_openFolderButton->setVisible(false);
  UpdateStatus();
}

}  // namespace ormel
