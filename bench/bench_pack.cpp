// The Pack page at work on big packs: how soon the first screen of
// thumbnails shows, how soon all of them do, the longest time the window's
// event loop went without turning meanwhile, how scrolling goes and how much
// memory the window takes at its peak. Off-screen Qt.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "PackModel.h"
#include "PackPage.h"
#include "convert/process_settings.h"
#include "core/level.h"

namespace {

namespace fs = std::filesystem;

// Qt's application object, made once for every benchmark, in a process set
// up as the window's main sets it up.
QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_pack";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = [] {
    ormel::KeepMemoryBetweenLevels();
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Dialogs nobody answers: the benchmarks open and convert without them.
class TSilentDialogs : public ormel::TDialogs {
 public:
  std::optional<std::string> ChooseFile(ormel::TFileDialogKind, ormel::TFileType,
                                        const std::optional<std::string>&, const std::string&,
                                        const ormel::TFileStart&) override {
    return std::nullopt;
  }
  std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  // Levels that exist are replaced, so that every run writes them all.
  ormel::TMsgAnswer MessageBox(const std::string&, ormel::TMsgIcon, const std::string&,
                               ormel::TMsgButtons buttons, const std::string&) override {
    return buttons == ormel::TMsgButtons::ReplaceSkipCancel ? ormel::TMsgAnswer::ReplaceAll
                                                            : ormel::TMsgAnswer::No;
  }
  void ErrorBox(const std::string&, const std::string&) override {}
  bool OpenExternally(const std::string&) override { return true; }
};

// Records the longest time between two turns of the event loop, as a timer
// that should fire every millisecond sees it: on the clock (which counts the
// time the system gave the window's thread to other programs, on a busy
// machine) and in the thread's own processor time (the window's own work).
class TStallMeter {
 public:
  TStallMeter() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const double now = ThreadCpuMs();
      m_longest = std::max(m_longest, m_clock.nsecsElapsed());
      m_longestBusy = std::max(m_longestBusy, now - m_cpu);
      m_clock.restart();
      m_cpu = now;
    });
    m_clock.start();
    m_cpu = ThreadCpuMs();
    m_timer.start();
  }
  double LongestMs() const { return static_cast<double>(m_longest) / 1e6; }
  double LongestBusyMs() const { return m_longestBusy; }

 private:
  static double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }

  QTimer m_timer;
  QElapsedTimer m_clock;
  double m_cpu = 0;
  qint64 m_longest = 0;
  double m_longestBusy = 0;
};

// The process's resident memory in MB: "VmRSS" now, "VmHWM" its peak since
// the last ResetPeakMemory.
double ResidentMb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A pack of `count` levels: the sample level when it is there, otherwise a
// level of stripes; every third one carries a palette of its own. A big pack
// holds 99 files of their own, each in its own palette, and hard links to
// them for the rest, so that 20000 levels take 17 MB of disk, not 3.5 GB:
// each is read and drawn all the same.
struct Pack {
  static constexpr int kDistinct = 99;
  fs::path folder;
  fs::path palette;

  explicit Pack(int count) {
    folder = fs::temp_directory_path() / ("ormel-bench-pack-" + std::to_string(count));
    palette = fs::path(ORMEL_BIN_DIR) / "Liero.act";
    if (fs::exists(folder / "done")) return;
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<char> level(ormel::kLevelPixels);
    std::ifstream sample(ORMEL_SHARED_DIR "/levels/modern_test.lev", std::ios::binary);
    if (!sample.read(level.data(), static_cast<std::streamsize>(level.size()))) {
      for (std::size_t i = 0; i < level.size(); ++i) level[i] = static_cast<char>(i / 504 % 200);
    }
    for (int i = 0; i < count; ++i) {
      const fs::path file = folder / ("level" + std::to_string(i) + ".lev");
      if (i >= kDistinct) {
        fs::create_hard_link(folder / ("level" + std::to_string(i % kDistinct) + ".lev"), file);
        continue;
      }
      std::vector<char> bytes = level;
      if (i % 3 == 2) {
        bytes.resize(ormel::kEmbeddedPaletteOffset, 0);
        for (int c = 0; c < 768; ++c) bytes.push_back(static_cast<char>((c * 7 + i) % 64));
      }
      std::ofstream out(file, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(folder / "done").put('1');
  }
};

// Every cell in sight shows its thumbnail, or its mark for a file that is
// not a level.
bool ScreenDrawn(const ormel::TPackPage& page) {
  QListView* grid = page.Grid();
  const ormel::TPackModel& model = page.Model();
  const QModelIndex first = grid->indexAt(QPoint(1, 1));
  for (int row = first.isValid() ? first.row() : 0; row < model.Count(); ++row) {
    const QRect cell = grid->visualRect(model.index(row));
    if (!cell.intersects(grid->viewport()->rect())) break;
    const ormel::TPackItem& item = model.Item(row);
    if (item.state == ormel::TPackState::kReading) return false;
    if (item.state == ormel::TPackState::kLevel && item.thumbnail.isNull()) return false;
  }
  return true;
}

// Runs the event loop until every cell in sight is drawn; the time it took, in ms.
double WaitUntilDrawn(QApplication& app, const ormel::TPackPage& page) {
  QElapsedTimer clock;
  clock.start();
  while (!ScreenDrawn(page)) app.processEvents(QEventLoop::WaitForMoreEvents);
  app.processEvents();  // painted
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void BM_PackThumbnails(benchmark::State& state) {
  QApplication& app = App();
  const Pack pack(static_cast<int>(state.range(0)));
  const Pack smallPack(2);
  TSilentDialogs dialogs;
  ormel::OptionValues options;
  double firstScreen = 0, all = 0, stall = 0, busy = 0, scrollStep = 0, jump = 0, peak = 0,
         afterSmall = 0;
  int greySteps = 0, steps = 0;
  for (auto _ : state) {
    ResetPeakMemory();
    ormel::TPackHost host;
    host.options = [&]() -> const ormel::OptionValues& { return options; };
    host.palettePath = [&] { return pack.palette.string(); };
    host.openLevel = [](const std::string&) {};
    QWidget window;
    ormel::TCommands commands(window, dialogs);
    ormel::TPackPage page(std::move(host), dialogs, commands);
    page.resize(540, 409);
    page.show();
    app.processEvents();

    TStallMeter meter;
    QElapsedTimer clock;
    clock.start();
    page.OpenFolder(pack.folder.string());
    WaitUntilDrawn(app, page);
    const double firstMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    while (page.Model().Waiting() > 0) app.processEvents(QEventLoop::WaitForMoreEvents);
    app.processEvents();
    const double allMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    state.SetIterationTime(allMs / 1000);
    firstScreen = std::max(firstScreen, firstMs);
    all = std::max(all, allMs);
    stall = std::max(stall, meter.LongestMs());
    busy = std::max(busy, meter.LongestBusyMs());

    // Scrolled from the top to the bottom a wheel step at a time, each step
    // drawn at once and the events it caused handled: the longest a step
    // took, and how many steps showed a cell still grey.
    QScrollBar* bar = page.Grid()->verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += bar->singleStep()) {
      QElapsedTimer step;
      step.start();
      bar->setValue(value);
      page.Grid()->viewport()->repaint();
      app.processEvents();
      scrollStep = std::max(scrollStep, static_cast<double>(step.nsecsElapsed()) / 1e6);
      ++steps;
      if (!ScreenDrawn(page)) ++greySteps;
    }
    // Jumps, as a drag of the scroll bar makes them, to places left long ago:
    // the longest wait until the screen was drawn.
    for (const int tenth : {0, 5, 2, 8}) {
      bar->setValue(bar->maximum() / 10 * tenth);
      jump = std::max(jump, WaitUntilDrawn(app, page));
    }
    peak = std::max(peak, ResidentMb("VmHWM"));

    // What stays once a small pack takes the big one's place.
    page.OpenFolder(smallPack.folder.string());
    while (page.Model().Waiting() > 0) app.processEvents(QEventLoop::WaitForMoreEvents);
    app.processEvents();
    afterSmall = std::max(afterSmall, ResidentMb("VmRSS"));
  }
  // The worst of the runs.
  state.counters["longest_scroll_step_ms"] = scrollStep;
  state.counters["grey_scroll_steps"] = greySteps;
  state.counters["scroll_steps"] = steps / std::max<int>(1, static_cast<int>(state.iterations()));
  state.counters["longest_jump_ms"] = jump;
  state.counters["first_screen_ms"] = firstScreen;
  state.counters["all_ms"] = all;
  state.counters["longest_stall_ms"] = stall;
  state.counters["longest_busy_ms"] = busy;
  state.counters["peak_rss_mb"] = peak;
  state.counters["rss_after_small_pack_mb"] = afterSmall;
}
// Converting a pack of 100 levels from the page, with as many jobs as the
// machine has processors, against ormel-convert with as many jobs (-j) on
// the same levels; both replace what the run before wrote. The two take
// turns, so that a machine busy with other work slows both alike; the
// benchmark's time is the page's, and window_vs_converter the ratio of the
// sums. Without the stall meter, whose timer costs processor time.
struct PageRun {
  QApplication& app = App();  // before any widget
  TSilentDialogs dialogs;
  ormel::OptionValues options;
  QWidget window;
  ormel::TCommands commands{window, dialogs};
  ormel::TPackPage page;

  PageRun(const Pack& pack, const fs::path& out) : page(Host(pack), dialogs, commands) {
    options.LospFolder = out.string();
    page.resize(540, 409);
    page.show();
    page.OpenFolder(pack.folder.string());
    while (page.Model().Waiting() > 0) app.processEvents(QEventLoop::WaitForMoreEvents);
  }
  ormel::TPackHost Host(const Pack& pack) {
    ormel::TPackHost host;
    host.options = [this]() -> const ormel::OptionValues& { return options; };
    host.palettePath = [palette = pack.palette.string()] { return palette; };
    host.openLevel = [](const std::string&) {};
    return host;
  }
  // Converts every level; the time it took, in seconds.
  double Convert() {
    QElapsedTimer clock;
    clock.start();
    page.Convert();
    while (page.Running()) app.processEvents(QEventLoop::WaitForMoreEvents);
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
  }
};

// ormel-convert -j JOBS on the pack's levels; the time it took, or -1.
double RunConverter(const Pack& pack, int levels, const fs::path& out) {
  QStringList arguments{"-q", "-f",
                        "-j", QString::number(QThread::idealThreadCount()),
                        "-o", QString::fromStdString(out.string())};
  for (int i = 0; i < levels; ++i) {
    arguments << QString::fromStdString(
        (pack.folder / ("level" + std::to_string(i) + ".lev")).string());
  }
  QElapsedTimer clock;
  clock.start();
  QProcess converter;
  converter.start(ORMEL_BIN_DIR "/ormel-convert", arguments);
  if (!converter.waitForFinished(600000) || converter.exitCode() != 0) return -1;
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

void BM_PackConvert(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  const Pack pack(levels);
  const fs::path windowOut = fs::temp_directory_path() / "ormel-bench-pack-out-window";
  const fs::path converterOut = fs::temp_directory_path() / "ormel-bench-pack-out-converter";
  fs::create_directories(windowOut);
  PageRun run(pack, windowOut);
  double window = 0, converter = 0;
  for (auto _ : state) {
    const double converterTime = RunConverter(pack, levels, converterOut);
    if (converterTime < 0) {
      state.SkipWithError("ormel-convert failed");
      break;
    }
    const double windowTime = run.Convert();
    state.SetIterationTime(windowTime);
    window += windowTime;
    converter += converterTime;
  }
  state.counters["jobs"] = QThread::idealThreadCount();
  state.counters["converter_ms"] = converter * 1000 / static_cast<double>(state.iterations());
  state.counters["window_vs_converter"] = converter > 0 ? window / converter : 0;
}
BENCHMARK(BM_PackConvert)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// The longest the window's event loop waits while the page converts.
void BM_PackConvertStall(benchmark::State& state) {
  const Pack pack(static_cast<int>(state.range(0)));
  const fs::path out = fs::temp_directory_path() / "ormel-bench-pack-out-window";
  fs::create_directories(out);
  PageRun run(pack, out);
  double stall = 0, busy = 0;
  for (auto _ : state) {
    TStallMeter meter;
    state.SetIterationTime(run.Convert());
    stall = std::max(stall, meter.LongestMs());
    busy = std::max(busy, meter.LongestBusyMs());
  }
  state.counters["longest_stall_ms"] = stall;
  state.counters["longest_busy_ms"] = busy;
}
BENCHMARK(BM_PackConvertStall)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_PackThumbnails)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// The pack that took the window to 913 MB when every thumbnail was kept; the
// goal is at most 300 MB at the peak.
BENCHMARK(BM_PackThumbnails)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
