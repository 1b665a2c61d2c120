// ormel-convert: converts Liero levels into LOSP levels without the window.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "cli/terminal_text.h"
#include "cli/usage_text.h"
#include "convert/batch.h"
#include "convert/batch_plan.h"
#include "convert/convert.h"
#include "convert/game_preview.h"
#include "convert/level_check.h"
#include "convert/process_settings.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/level.h"
#include "core/random.h"
#include "io/atomic_file.h"
#include "io/layer_files.h"
#include "io/picture_kinds.h"
#include "io/picture_limits.h"

namespace {

using ormel::LevelOutcome;
using ormel::LevelReport;
using ormel::Printable;

// Why a level was not written, with the option that would replace a level
// left as it was.
std::string NotWrittenText(const LevelReport& report) {
  return report.outcome == LevelOutcome::kExisting ? report.message + " (use -f to replace it)"
                                                   : report.message;
}

// A written Liero level and its report: "written out/cave.lev: 1200 dirt, ...".
std::string LieroLine(const LevelReport& report) {
  return "written " + report.message + ": " + ormel::LieroReportLine(*report.liero);
}

// What a level maker must know of a written Liero level, a line each, even
// when quiet: "cave: 412 pixels moved off worm-colour entries".
void PrintLieroNotes(const std::string& name, const LevelReport& report) {
  if (!report.liero || report.outcome != LevelOutcome::kWritten) return;
  for (const std::string& note : ormel::LieroReportNotes(*report.liero)) {
    std::fprintf(stderr, "ormel-convert: %s: %s\n", name.c_str(), Printable(note).c_str());
  }
}

// Progress on standard error: one updating line on a terminal, one line per
// level otherwise, nothing when quiet. Errors and warnings go there too.
class Progress {
 public:
  Progress(std::size_t total, bool quiet)
      : m_total(total), m_quiet(quiet), m_terminal(::isatty(STDERR_FILENO) == 1) {}

  void LevelDone(const ormel::LevelTask& task, const LevelReport& report) {
    ++m_done;
    ClearLine();
    const std::string level = Printable(task.levelPath);
    for (const std::string& warning : report.warnings) {
      std::fprintf(stderr, "ormel-convert: %s: %s\n", level.c_str(), Printable(warning).c_str());
    }
    if (report.outcome != LevelOutcome::kWritten) {
      std::fprintf(stderr, "ormel-convert: %s: %s\n", level.c_str(),
                   Printable(NotWrittenText(report)).c_str());
    }
    const std::string name = Printable(task.name.empty() ? task.levelPath : task.name);
    if (m_quiet) {
      PrintLieroNotes(name, report);
      return;
    }
    if (report.liero && report.outcome == LevelOutcome::kWritten) {
      // Going back, each level's report stays on its own line, its notes below.
      std::fprintf(stderr, "[%zu/%zu] %s: %s\n", m_done, m_total, name.c_str(),
                   Printable(LieroLine(report)).c_str());
      PrintLieroNotes(name, report);
    } else if (m_terminal) {
      std::fprintf(stderr, "[%zu/%zu] %s", m_done, m_total, name.c_str());
      m_lineShown = true;
    } else {
      std::fprintf(stderr, "[%zu/%zu] %s: %s\n", m_done, m_total, name.c_str(),
                   OutcomeWords(report.outcome));
    }
    std::fflush(stderr);
  }

  void Finish() {
    ClearLine();
    std::fflush(stderr);
  }

 private:
  static const char* OutcomeWords(LevelOutcome outcome) {
    switch (outcome) {
      case LevelOutcome::kWritten:
        return "written";
      case LevelOutcome::kExisting:
        return "exists (use -f to replace it)";
      case LevelOutcome::kFailed:
      case LevelOutcome::kCancelled:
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

// Whether standard output is a terminal that may be written in colour.
bool TerminalShowsColours() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) == 1 && !std::getenv("NO_COLOR") && term &&
         std::string_view(term) != "dumb";
}

// A command line that cannot run: what is wrong, and where the options are told.
int UsageFailure(const std::string& why) {
  std::fprintf(stderr, "ormel-convert: %s\nTry 'ormel-convert --help'.\n", Printable(why).c_str());
  return 2;
}

// An input every level needs that cannot be used, or a folder written into
// that cannot be made: no level is converted, with exit status 2 as for a
// usage error, but the command line itself was sound.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fault of an input file that an option names, told before any level:
// "palette nosuch.act: File not found".
SetupError InputFault(const std::string& role, const std::string& path, const std::string& what) {
  return SetupError(role + " " + path + ": " + what);
}

void CheckInputFile(const std::string& role, const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw InputFault(role, path, "Is a folder");
  try {
    ormel::InputFile file(path);
  } catch (const std::exception& e) {
    throw InputFault(role, path, ormel::ErrorLine(e));
  }
}

// A picture option's file is refused up front, in words that name the
// option, when no level could use it: a name without a picture extension
// (the reader goes by it), a file larger than a picture file may be, or a
// metafile, which has no pixels to compose.
void CheckPictureFile(const std::string& role, const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw InputFault(role, path, "Is a folder");
  const ormel::PictureKind* kind = ormel::PictureKindOf(path);
  if (!kind || !kind->canLoad) {
    throw InputFault(role, path,
                     "a picture is read from a file whose name ends in .bmp, .png or .ico");
  }
  CheckInputFile(role, path);
  if (!kind->hasPixels) {
    throw InputFault(role, path,
                     "a metafile has no pixels to compose into a level; use a .bmp, .png or "
                     ".ico picture");
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > ormel::kMaxPictureFileBytes) {
    throw InputFault(role, path,
                     "File is " + std::to_string(size) + " bytes long; a picture file may have " +
                         std::to_string(ormel::kMaxPictureFileBytes) + " (160 MB) at most");
  }
}

// The palette every level is made with, read once for them all. `folders`:
// where the default palette was looked for; none for a palette given by
// name. Going back to Liero, a Liero level with a palette of its own may
// give it.
std::shared_ptr<const ormel::BatchPalette> ReadPalette(const std::string& path,
                                                       std::span<const std::string> folders,
                                                       bool toLiero) {
  try {
    CheckInputFile("palette", path);
    auto palette = std::make_shared<ormel::BatchPalette>();
    if (toLiero) {
      palette->ofLevel = ormel::ReadBackPalette(path, palette->palette);
    } else {
      ormel::ReadPaletteFile(path, palette->palette);
    }
    return palette;
  } catch (SetupError&) {
    if (folders.empty() || ormel::FileExists(path)) throw;
    throw InputFault("palette", path,
                     "File not found. " + ormel::PaletteNotFoundDetails(
                                              std::string(ormel::kDefaultPaletteName), folders));
  } catch (const std::exception& e) {
    throw InputFault("palette", path, ormel::ErrorLine(e));
  }
}

// A message of the conversion core as the converter's own lines start:
// "cannot create ...".
std::string OwnLine(const std::string& message) {
  return message.empty() ? message : ormel::LowerAscii(message.substr(0, 1)) + message.substr(1);
}

// Creates a folder the converter writes into, with the folders on the way.
void MakeFolder(const std::string& role, const std::string& path) {
  try {
    ormel::MakeOutputFolder(role, path);
  } catch (const std::exception& e) {
    throw SetupError(OwnLine(e.what()));
  }
}

// The jobs of a batch: those asked for, or one a processor, lowered to what
// the machine holds of the batch's levels by what each costs; a lowered -j
// is noted.
ormel::JobPlan Jobs(const ormel::CommandLine& line, const std::vector<std::uint64_t>& costs) {
  ormel::JobPlan plan = ormel::PlanJobs(line.jobs, costs);
  if (line.jobs && !plan.lowered.empty()) {
    std::fprintf(stderr, "ormel-convert: -j %d lowered to %d (%s)\n", *line.jobs, plan.jobs,
                 plan.lowered.c_str());
  }
  return plan;
}

// Checks the inputs every level shares and creates the folders written into.
// Raises SetupError before any level is touched.
ormel::ConvertSettings PrepareSettings(const ormel::CommandLine& line) {
  ormel::ConvertSettings settings = line.settings;
  if (line.mode == ormel::Mode::kCheck) {
    // The palette is read with the first Liero level: LOSP levels need none.
    settings.palettePath =
        line.palette ? *line.palette : ormel::FindPalette(ormel::kDefaultPaletteName);
    if (line.palette) settings.batchPalette = ReadPalette(settings.palettePath, {}, false);
    return settings;
  }
  if (line.mode == ormel::Mode::kSplit) {
    MakeFolder("layer folder", settings.exportFolder);
    return settings;
  }
  if (line.mode == ormel::Mode::kConvert || line.mode == ormel::Mode::kToLiero ||
      line.mode == ormel::Mode::kTemplate || line.mode == ormel::Mode::kPreview) {
    // The default palette lies beside the program, or in the data folder of an installed one.
    settings.palettePath =
        line.palette ? *line.palette : ormel::FindPalette(ormel::kDefaultPaletteName);
    const std::string paletteFolders[] = {ormel::ProgramFolder(), ormel::InstalledDataFolder()};
    settings.batchPalette = ReadPalette(
        settings.palettePath, line.palette ? std::span<const std::string>() : paletteFolders,
        line.mode == ormel::Mode::kToLiero);
  }
  for (const ormel::LayerIdentity& layer : ormel::kLayers) {
    const std::string& path = settings.pictures[layer.id];
    if (!path.empty()) CheckPictureFile(std::string(layer.role) + " picture", path);
  }
  if (line.mode == ormel::Mode::kTemplate) {
    MakeFolder("picture folder", settings.exportFolder);
    settings.flush = ormel::Flush::kLater;
    return settings;
  }
  MakeFolder("output folder", settings.outputFolder);
  if (!settings.exportFolder.empty()) MakeFolder("layer folder", settings.exportFolder);
  // Every level starts from the same state, taken once, as the window seeds.
  settings.seed = line.seed ? *line.seed : ormel::MillisecondsOfDayUtc();
  // The written files reach the disk together at the end (FlushOutput): a
  // flush of each file would cost every level a wait for the disk.
  settings.flush = ormel::Flush::kLater;
  return settings;
}

// Flushes what the batch wrote to the disk before success is reported; false
// (with a message) when that fails, for then the levels may not survive a
// power loss.
bool FlushOutput(const ormel::ConvertSettings& settings, const std::vector<LevelReport>& reports) {
  try {
    ormel::FlushBatch({settings.outputFolder, settings.exportFolder}, reports);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ormel-convert: %s\n", Printable(OwnLine(e.what())).c_str());
    return false;
  }
  return true;
}

// Standard output written out and closed; a write that failed ends in exit
// status 1 with a message, as the system's own tools do. A failed write to
// standard error can tell no one, but changes the status the same way.
int FinishOutput(int status) {
  errno = 0;
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  int error = errno;
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  if (failed) {
    std::fprintf(stderr, "ormel-convert: write error%s%s\n", error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
  }
  if (std::fflush(stderr) != 0 || std::ferror(stderr) != 0) failed = true;
  return failed && status == 0 ? 1 : status;
}

// The summary line of a batch, `extra` at its end; the exit status.
int Summarize(const ormel::ConvertSettings& settings, const std::vector<LevelReport>& reports,
              const std::string& extra) {
  const bool flushed = FlushOutput(settings, reports);
  const ormel::BatchTally tally = ormel::TallyOf(reports);
  const char* note = tally.existing == 1 ? " (use -f to replace it)" : " (use -f to replace them)";
  std::printf("%s%s\n", ormel::BatchSummary(tally, note).c_str(), extra.c_str());
  return flushed && tally.written == reports.size() ? 0 : 1;
}

// --check: "LOSP level X: ok" or what is wrong, one line a level; "Liero
// level X: ok" or a line for each finding.
int CheckLevels(const ormel::CommandLine& line, const ormel::ConvertSettings& settings) {
  bool allSound = true;
  std::optional<ormel::Palette> game;
  for (const std::string& path : line.levels) {
    try {
      if (ormel::NamesLospLevel(path)) {
        const ormel::LospLevel level = ormel::ReadLospLevel(path);
        std::printf("LOSP level %s: ok\n", Printable(level.folder).c_str());
        continue;
      }
      if (!game) {
        ormel::Palette palette;
        ormel::ReadPaletteFile(settings.palettePath, palette);
        game = palette;
      }
      const std::vector<std::string> findings = ormel::CheckLieroLevelFile(path, *game);
      const std::string shown = Printable(path);
      if (findings.empty()) std::printf("Liero level %s: ok\n", shown.c_str());
      for (const std::string& finding : findings) {
        std::printf("Liero level %s: %s\n", shown.c_str(), Printable(finding).c_str());
      }
      if (!findings.empty()) allSound = false;
    } catch (const std::exception& e) {
      std::printf("%s\n", Printable(e.what()).c_str());
      allSound = false;
    }
  }
  return allSound ? 0 : 1;
}

// --preview: DIR/NAME-game.png of each level, as the game shows it.
int PreviewLevels(const ormel::CommandLine& line, const ormel::ConvertSettings& settings) {
  const std::vector<ormel::LevelTask> tasks = ormel::LevelTasksOf(line.levels, line.name);
  std::vector<std::uint64_t> costs;
  for (const ormel::LevelTask& task : tasks) costs.push_back(ormel::JobCost(task, settings));
  const ormel::JobPlan plan = Jobs(line, costs);
  Progress progress(tasks.size(), line.quiet);
  const std::vector<LevelReport> reports = ormel::PreviewBatch(
      tasks, settings, line.gameView, plan.jobs, [&](std::size_t index, const LevelReport& report) {
        progress.LevelDone(tasks[index], report);
      });
  progress.Finish();
  return Summarize(settings, reports, "");
}

// --split: the three layers of each level into the layer folder.
int SplitLevels(const ormel::CommandLine& line, const ormel::ConvertSettings& settings) {
  // No level's layers are written over a file any level of the batch is read from.
  std::vector<std::string> batchInputs;
  for (const std::string& path : line.levels) {
    for (std::string& input : ormel::LospLevelInputs(path)) batchInputs.push_back(std::move(input));
  }
  std::vector<LevelReport> reports;
  for (std::size_t i = 0; i < line.levels.size(); ++i) {
    const std::string& path = line.levels[i];
    reports.push_back(
        ormel::SplitLospLevel(path, settings.exportFolder, settings.overwrite, batchInputs));
    const LevelReport& report = reports.back();
    if (report.outcome != LevelOutcome::kWritten) {
      std::fprintf(stderr, "ormel-convert: %s\n", Printable(NotWrittenText(report)).c_str());
    } else if (!line.quiet) {
      std::fprintf(stderr, "[%zu/%zu] %s: split\n", i + 1, line.levels.size(),
                   Printable(path).c_str());
    }
  }
  const ormel::BatchTally tally = ormel::TallyOf(reports);
  std::printf("%zu split, %zu existing, %zu failed%s\n", tally.written, tally.existing,
              tally.failed,
              tally.existing == 0   ? ""
              : tally.existing == 1 ? " (use -f to replace it)"
                                    : " (use -f to replace them)");
  return tally.written == reports.size() ? 0 : 1;
}

// The one level of --compose, or of --to-liero from pictures: what it
// says, and the summary.
int OneLevel(const ormel::CommandLine& line, const ormel::ConvertSettings& settings,
             const LevelReport& report) {
  const std::string name = Printable(*line.name);
  for (const std::string& warning : report.warnings) {
    std::fprintf(stderr, "ormel-convert: %s: %s\n", name.c_str(), Printable(warning).c_str());
  }
  if (report.outcome != LevelOutcome::kWritten) {
    std::fprintf(stderr, "ormel-convert: %s: %s\n", name.c_str(),
                 Printable(NotWrittenText(report)).c_str());
  } else if (report.liero && !line.quiet) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), Printable(LieroLine(report)).c_str());
  }
  PrintLieroNotes(name, report);
  const bool flushed = FlushOutput(settings, {report});
  std::printf("%s\n", ormel::BatchSummary(ormel::TallyOf({report})).c_str());
  return report.outcome == LevelOutcome::kWritten && flushed ? 0 : 1;
}

// --to-liero: a Liero level of each LOSP level, of each level of a folder
// of pictures, or of the three picture options.
int ToLiero(const ormel::CommandLine& line, const ormel::ConvertSettings& settings) {
  if (line.levels.empty()) {
    return OneLevel(line, settings, ormel::PicturesToLiero(*line.name, settings));
  }
  ormel::KeepMemoryBetweenLevels();
  const std::vector<ormel::LieroTask> tasks = ormel::LieroTasksOf(line.levels, line.name);
  if (line.name && tasks.size() > 1) {
    return UsageFailure("--name goes with one level only; the folders given hold " +
                        std::to_string(tasks.size()) + " levels");
  }
  std::vector<std::uint64_t> costs;
  for (const ormel::LieroTask& task : tasks) costs.push_back(ormel::JobCost(task, settings));
  const ormel::JobPlan plan = Jobs(line, costs);
  Progress progress(tasks.size(), line.quiet);
  const std::vector<LevelReport> reports =
      ormel::ToLieroBatch(tasks, settings, plan, [&](std::size_t index, const LevelReport& report) {
        progress.LevelDone(tasks[index].task, report);
      });
  progress.Finish();
  return Summarize(settings, reports, "");
}

// --template: the three pictures of a blank level, named as --split names them.
int Template(const ormel::CommandLine& line, const ormel::ConvertSettings& settings) {
  const LevelReport report = ormel::WriteLevelTemplate(*line.name, settings);
  const std::string name = Printable(*line.name);
  if (report.outcome != LevelOutcome::kWritten) {
    std::fprintf(stderr, "ormel-convert: %s: %s\n", name.c_str(),
                 Printable(NotWrittenText(report)).c_str());
  } else if (!line.quiet) {
    const std::vector<std::string> files =
        ormel::TemplateFilesOf(settings.exportFolder, *line.name);
    std::fprintf(stderr, "%s: written %s, %s and %s\n", name.c_str(), Printable(files[0]).c_str(),
                 Printable(files[1]).c_str(), Printable(files[2]).c_str());
  }
  const bool flushed = FlushOutput(settings, {report});
  std::printf("%s\n", ormel::BatchSummary(ormel::TallyOf({report})).c_str());
  return report.outcome == LevelOutcome::kWritten && flushed ? 0 : 1;
}

int Run(const std::vector<std::string>& args) {
  ormel::CommandLine line;
  ormel::ConvertSettings settings;
  try {
    line = ormel::ParseCommandLine(args);
    if (line.help) {
      std::fputs(ormel::UsageText(TerminalShowsColours()).c_str(), stdout);
      return 0;
    }
    if (line.version) {
      std::printf("ormel-convert %s\n", ORMEL_VERSION);
      return 0;
    }
    settings = PrepareSettings(line);
  } catch (const ormel::UsageError& e) {
    return UsageFailure(e.what());
  } catch (const SetupError& e) {
    std::fprintf(stderr, "ormel-convert: %s\n", Printable(e.what()).c_str());
    return 2;
  }

  switch (line.mode) {
    case ormel::Mode::kCheck:
      return CheckLevels(line, settings);
    case ormel::Mode::kPreview:
      return PreviewLevels(line, settings);
    case ormel::Mode::kSplit:
      return SplitLevels(line, settings);
    case ormel::Mode::kCompose:
      return OneLevel(line, settings, ormel::ComposePictures(*line.name, settings));
    case ormel::Mode::kToLiero:
      return ToLiero(line, settings);
    case ormel::Mode::kTemplate:
      return Template(line, settings);
    case ormel::Mode::kConvert:
      break;
  }

  ormel::KeepMemoryBetweenLevels();
  const std::vector<ormel::LevelTask> tasks = ormel::LevelTasksOf(line.levels, line.name);
  std::vector<std::uint64_t> costs;
  for (const ormel::LevelTask& task : tasks) costs.push_back(ormel::JobCost(task, settings));
  const ormel::JobPlan plan = Jobs(line, costs);
  Progress progress(tasks.size(), line.quiet);
  const std::vector<LevelReport> reports =
      ormel::ConvertBatch(tasks, settings, plan, [&](std::size_t index, const LevelReport& report) {
        progress.LevelDone(tasks[index], report);
      });
  progress.Finish();
  return Summarize(settings, reports,
                   line.seed ? "" : " (seed " + std::to_string(settings.seed) + ")");
}

}  // namespace

int main(int argc, char** argv) {
  ormel::OpenStandardDescriptors();
  // Into a file or a pipe, what the program prints (the help text is longer
  // than stdio's own buffer) is written out once at the end, so that a failed
  // write is seen there with its reason.
  static char outputBuffer[64 * 1024];
  if (::isatty(STDOUT_FILENO) != 1) {
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  }
  return FinishOutput(Run(std::vector<std::string>(argv + 1, argv + argc)));
}
