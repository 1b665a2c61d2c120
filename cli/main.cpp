// ormel-convert: converts Liero levels into LOSP levels without the window.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "cli/convert.h"
#include "core/file_io.h"
#include "core/random.h"

namespace {

using ormel::LevelOutcome;
using ormel::LevelReport;

// Progress on standard error: one updating line on a terminal, one line per
// level otherwise, nothing when quiet. Errors and warnings go there too.
class Progress {
 public:
  Progress(std::size_t total, bool quiet)
      : m_total(total), m_quiet(quiet), m_terminal(::isatty(STDERR_FILENO) == 1) {}

  void LevelDone(const ormel::LevelTask& task, const LevelReport& report) {
    ++m_done;
    ClearLine();
    for (const std::string& warning : report.warnings) {
      std::fprintf(stderr, "%s: %s\n", task.levelPath.c_str(), warning.c_str());
    }
    if (report.outcome != LevelOutcome::kWritten) {
      std::fprintf(stderr, "%s: %s\n", task.levelPath.c_str(), report.message.c_str());
    }
    if (m_quiet) return;
    if (m_terminal) {
      std::fprintf(stderr, "[%zu/%zu] %s", m_done, m_total, task.name.c_str());
      m_lineShown = true;
    } else {
      std::fprintf(stderr, "[%zu/%zu] %s: %s\n", m_done, m_total, task.name.c_str(),
                   OutcomeWord(report.outcome));
    }
    std::fflush(stderr);
  }

  void Finish() {
    ClearLine();
    std::fflush(stderr);
  }

 private:
  static const char* OutcomeWord(LevelOutcome outcome) {
    switch (outcome) {
      case LevelOutcome::kWritten:
        return "written";
      case LevelOutcome::kLeft:
        return "left";
      case LevelOutcome::kFailed:
        break;
    }
    return "failed";
  }

  // Removes the updating line so that other text starts on a clean line.
  void ClearLine() {
    if (!m_lineShown) return;
    std::fputs("\r\033[K", stderr);
    m_lineShown = false;
  }

  std::size_t m_total;
  std::size_t m_done = 0;
  bool m_quiet;
  bool m_terminal;
  bool m_lineShown = false;
};

int UsageFailure(const std::string& why) {
  std::fprintf(stderr, "ormel-convert: %s\n\n%s", why.c_str(), ormel::UsageText().c_str());
  return 2;
}

std::vector<ormel::LevelTask> MakeTasks(const ormel::CommandLine& line) {
  std::vector<ormel::LevelTask> tasks;
  for (const std::string& level : line.levels) {
    tasks.push_back({level, line.name ? *line.name : ormel::LevelNameOf(level)});
  }
  return tasks;
}

int DefaultJobs() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : static_cast<int>(processors);
}

}  // namespace

int main(int argc, char** argv) {
  ormel::CommandLine line;
  try {
    line = ormel::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ormel::UsageError& e) {
    return UsageFailure(e.what());
  }
  if (line.help) {
    std::fputs(ormel::UsageText().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::printf("ormel-convert %s\n", ORMEL_VERSION);
    return 0;
  }

  ormel::ConvertSettings settings = line.settings;
  settings.palettePath = line.palette
                             ? *line.palette
                             : ormel::ResolveFileIgnoringCase(ormel::ProgramFolder(), "Liero.act");
  // Every level starts from the same state, taken once, as the window seeds.
  settings.seed = line.seed ? *line.seed : ormel::MillisecondsOfDayUtc();
  if (!settings.exportFolder.empty()) {
    std::error_code ignored;  // a folder that cannot be made fails each level's save
    std::filesystem::create_directories(settings.exportFolder, ignored);
  }

  ormel::KeepMemoryBetweenLevels();
  const std::vector<ormel::LevelTask> tasks = MakeTasks(line);
  Progress progress(tasks.size(), line.quiet);
  const std::vector<LevelReport> reports =
      ormel::ConvertBatch(tasks, settings, line.jobs ? *line.jobs : DefaultJobs(),
                          [&](std::size_t index, const LevelReport& report) {
                            progress.LevelDone(tasks[index], report);
                          });
  progress.Finish();

  std::size_t counts[3] = {0, 0, 0};
  for (const LevelReport& report : reports) ++counts[static_cast<int>(report.outcome)];
  std::printf("%zu written, %zu left, %zu failed", counts[0], counts[1], counts[2]);
  if (!line.seed) std::printf(" (seed %u)", static_cast<unsigned>(settings.seed));
  std::printf("\n");
  return counts[0] == reports.size() ? 0 : 1;
}
