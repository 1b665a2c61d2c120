// How a batch is planned, the same for the converter and the window's Pack
// page: the tasks made of the levels named, the question about levels that
// already exist (as data, for the caller to ask), and how many levels run at
// once, by what each one costs in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/batch.h"
#include "convert/settings.h"
#include "core/options.h"

namespace ormel {

// The tasks of converting Liero level files: each level is named after its
// file (LevelNameOf), or `name` when given.
std::vector<LevelTask> LevelTasksOf(const std::vector<std::string>& levelFiles,
                                    const std::optional<std::string>& name = {});

// The tasks of going back to Liero levels: a LOSP level for each path, or,
// for a folder of layer pictures, a level for each NAME in it. A folder that
// holds neither becomes a task that fails with why. Named `name` when given.
std::vector<LieroTask> LieroTasksOf(const std::vector<std::string>& paths,
                                    const std::optional<std::string>& name = {});

// The settings of a pack the window converts: into the Options tab's LOSP
// levels folder with its palette, "Create behind dirt" and "Materials as
// Liero plays them", the background created in the Options mode when
// `createBackground`, every level from `seed`, flushed to the disk once when
// the batch ends.
ConvertSettings PackSettings(const OptionValues& options, const std::string& palettePath,
                             bool createBackground, std::uint32_t seed);

// The levels of a batch that already exist in its LOSP levels folder, as
// LevelExists counts them, and the question to ask about them.
struct ExistingQuestion {
  std::vector<std::size_t> tasks;  // their indices, in task order
  // "2 of the selected levels already exist in FOLDER:\rcave, duel\rReplace
  // them all, or skip them?" ("\r" breaks the lines; five names at most).
  std::string text;
};
std::optional<ExistingQuestion> ExistingLevelsQuestion(const std::vector<LevelTask>& tasks,
                                                       const std::string& lospFolder);

enum class ExistingAnswer { kReplaceAll, kSkipExisting, kCancel };

// The batch as the answer leaves it: replacing all overwrites the existing
// levels (read-only files refused, as the window's Save refuses them);
// skipping takes their tasks out, and returns them (tidied of a killed
// run's temporary files) to be counted as existing. Nothing for kCancel.
std::vector<LevelTask> AnswerExisting(ExistingAnswer answer, const ExistingQuestion& question,
                                      std::vector<LevelTask>& tasks, ConvertSettings& settings);

// ---- Jobs by memory ------------------------------------------------------------

// What one level takes in memory at most while it is converted, in bytes:
// its workspace, and the pictures and level file it reads, as their headers
// say they decode.
std::uint64_t JobCost(const LevelTask& task, const ConvertSettings& settings);
std::uint64_t JobCost(const LieroTask& task, const ConvertSettings& settings);

// The jobs asked for (none: one a processor), at most 4 a processor and as
// many of the costliest levels as the memory the machine has for them now
// holds (what is available, within the process's address space limit).
// `costs`: each level's JobCost. A batch run on the plan begins a level only
// while the levels under way leave it the memory it costs; one that needs
// more than all of it runs alone.
JobPlan PlanJobs(std::optional<int> asked, const std::vector<std::uint64_t>& costs);

}  // namespace ormel
