#include "convert/batch_plan.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include "convert/layer_pictures.h"
#include "convert/level_folders.h"
#include "convert/losp_levels.h"
#include "convert/picture_levels.h"
#include "io/losp_reader.h"
#include "io/picture_cost.h"

namespace ormel {

namespace {

// What a level takes besides the files it reads: its workspace (four
// holders, the largest 504 x 1050), the level map and the files it encodes;
// a plain level peaks at about 8 MB.
constexpr std::uint64_t kJobBaseBytes = std::uint64_t{8} << 20;

// The most names the question about existing levels lists.
constexpr std::size_t kNamesShown = 5;

// A folder that holds no file a LOSP level is read from.
bool IsBareFolder(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return false;
  for (const std::string& file : LospLevelInputs(path)) {
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return false;
  }
  return true;
}

// A level file is a picture (a PNG map) or a block of indices; either is read whole.
std::uint64_t LevelFileCost(const std::string& path) {
  std::error_code ec;
  const std::uint64_t picture = PictureReadCost(path);
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return std::max<std::uint64_t>(picture, ec ? 0 : 2 * size);
}

// The pictures that take the place of layers: read for the part a layer
// uses, unless the layers are exported whole.
std::uint64_t PicturesCost(const PerLayer<std::string>& pictures, const ConvertSettings& settings) {
  std::uint64_t bytes = 0;
  for (const std::string& picture : pictures) {
    if (!picture.empty()) {
      bytes += PictureReadCost(picture, PictureReadFor(settings) == PictureRead::kUsedPart);
    }
  }
  return bytes;
}

int Processors() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The number of kilobytes a line "KEY: N kB" of a /proc file gives; 0 when none does.
std::uint64_t ProcKilobytes(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
  }
  return 0;
}

// The address space a job's thread takes besides what its level costs: its
// stack and the heap arena the C library reserves for it.
constexpr std::uint64_t kThreadAddressSpace = std::uint64_t{72} << 20;

// The memory the levels of a batch may take at once: what the system has
// available, and no more than the process's address space limit leaves.
// `perJob`: what each job takes of it besides its level. 0: not known.
std::uint64_t MemoryForJobs(std::uint64_t& perJob) {
  perJob = 0;
  std::uint64_t bytes = ProcKilobytes("/proc/meminfo", "MemAvailable:") * 1024;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t used = ProcKilobytes("/proc/self/status", "VmSize:") * 1024;
    const std::uint64_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 1;
    if (bytes == 0 || left < bytes) {
      bytes = left;
      perJob = kThreadAddressSpace;
    }
  }
  return bytes;
}

}  // namespace

std::vector<LevelTask> LevelTasksOf(const std::vector<std::string>& levelFiles,
                                    const std::optional<std::string>& name) {
  std::vector<LevelTask> tasks;
  for (const std::string& level : levelFiles) {
    tasks.push_back({level, name ? *name : LevelNameOf(level)});
  }
  return tasks;
}

std::vector<LieroTask> LieroTasksOf(const std::vector<std::string>& paths,
                                    const std::optional<std::string>& name) {
  std::vector<LieroTask> tasks;
  for (const std::string& path : paths) {
    std::vector<PictureLevel> pictures;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) pictures = PictureLevelsIn(path);
    if (pictures.empty()) {
      const std::string levelName = LospLevelPlaceOf(path).name;
      tasks.push_back({{path, name ? *name : levelName}, {}});
      if (IsBareFolder(path)) {
        tasks.back().pictures = PictureLevel{
            path,
            tasks.back().task.name,
            {},
            "neither a LOSP level (" + levelName +
                ".lev and Level.png) nor pictures NAME-level.png, NAME-background.png and "
                "NAME-materials.png are there"};
      }
    }
    for (PictureLevel& found : pictures) {
      // Pictures without a level name are named by their folder.
      const std::string levelPath =
          found.name.empty() ? path : (std::filesystem::path(path) / found.name).string();
      const std::string levelName = name ? *name : found.name;
      tasks.push_back({{levelPath, levelName}, std::move(found)});
    }
  }
  return tasks;
}

ConvertSettings PackSettings(const OptionValues& options, const std::string& palettePath,
                             bool createBackground, std::uint32_t seed) {
  ConvertSettings settings;
  settings.outputFolder = options.LospFolder;
  settings.palettePath = palettePath;
  settings.behindDirt = options.CreateBehindDirt;
  settings.materialsAsPlayed = options.MaterialsAsPlayed;
  if (createBackground) settings.createBackground = options.BGMode;
  settings.seed = seed;
  settings.flush = Flush::kLater;
  return settings;
}

std::optional<ExistingQuestion> ExistingLevelsQuestion(const std::vector<LevelTask>& tasks,
                                                       const std::string& lospFolder) {
  ExistingQuestion question;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (LevelExists(lospFolder, tasks[i].name)) question.tasks.push_back(i);
  }
  const std::size_t count = question.tasks.size();
  if (count == 0) return std::nullopt;
  std::string names;
  for (std::size_t k = 0; k < std::min(count, kNamesShown); ++k) {
    names += (k == 0 ? "" : ", ") + tasks[question.tasks[k]].name;
  }
  if (count > kNamesShown) names += ", \u2026";
  question.text = (count == 1 ? std::string("1 of the selected levels already exists")
                              : std::to_string(count) + " of the selected levels already exist") +
                  " in " + lospFolder + ":\r" + names + "\rReplace them all, or skip them?";
  return question;
}

std::vector<LevelTask> AnswerExisting(ExistingAnswer answer, const ExistingQuestion& question,
                                      std::vector<LevelTask>& tasks, ConvertSettings& settings) {
  std::vector<LevelTask> skipped;
  if (answer == ExistingAnswer::kReplaceAll) {
    settings.overwrite = true;
    settings.replaceReadOnly = false;  // as the window's Save
  } else if (answer == ExistingAnswer::kSkipExisting) {
    std::vector<LevelTask> kept;
    for (std::size_t i = 0, k = 0; i < tasks.size(); ++i) {
      if (k < question.tasks.size() && question.tasks[k] == i) {
        ++k;
        TidyExistingLevel(settings.outputFolder, tasks[i].name);
        skipped.push_back(std::move(tasks[i]));
      } else {
        kept.push_back(std::move(tasks[i]));
      }
    }
    tasks = std::move(kept);
  }
  return skipped;
}

std::uint64_t JobCost(const LevelTask& task, const ConvertSettings& settings) {
  return kJobBaseBytes + LevelFileCost(task.levelPath) + PicturesCost(settings.pictures, settings);
}

std::uint64_t JobCost(const LieroTask& task, const ConvertSettings& settings) {
  if (!task.pictures) {
    return kJobBaseBytes + PictureReadCost(LospLevelInputs(task.task.levelPath)[1]);
  }
  return kJobBaseBytes + PicturesCost(task.pictures->pictures, settings);
}

JobPlan PlanJobs(std::optional<int> asked, const std::vector<std::uint64_t>& costs) {
  JobPlan plan;
  const int most = std::min(4 * Processors(), 4096);
  plan.jobs = asked ? *asked : std::min(Processors(), most);
  if (plan.jobs > most) {
    plan.jobs = most;
    plan.lowered = "4 per processor";
  }
  std::uint64_t perJob = 0;
  plan.memory = MemoryForJobs(perJob);
  plan.costs = costs;
  for (std::uint64_t& cost : plan.costs) cost += perJob;
  if (plan.memory == 0 || costs.empty()) return plan;
  // How many of the costliest levels the memory holds at once.
  std::vector<std::uint64_t> sorted = plan.costs;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  std::size_t held = 0;
  std::uint64_t sum = 0;
  while (held < sorted.size() && sum + sorted[held] <= plan.memory) sum += sorted[held++];
  const int jobs = static_cast<int>(std::max<std::size_t>(held, 1));
  if (jobs < plan.jobs && held < sorted.size()) {
    plan.jobs = jobs;
    plan.lowered = "what the available memory holds at about " +
                   MegabytesText(*std::max_element(costs.begin(), costs.end())) + " a level";
  }
  return plan;
}

}  // namespace ormel
