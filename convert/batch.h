// Batches of levels, as the converter and the window's Pack page run them:
// the levels on threads, the folders a batch writes into, its seed, and its
// end (the flush, the tally and the words that sum it up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "convert/picture_levels.h"
#include "convert/settings.h"
#include "core/game_view.h"

namespace ormel {

// How many levels of a batch run at once (PlanJobs plans it), and the
// memory they may take together.
struct JobPlan {
  JobPlan(int count = 1) : jobs(count) {}  // a number of jobs alone is a plan
  int jobs = 1;
  std::uint64_t memory = 0;          // bytes; 0: no bound
  std::vector<std::uint64_t> costs;  // each level's, in task order (JobCost); none: 0
  // Why fewer jobs run than were asked for ("4 per processor"), or empty.
  std::string lowered;
};

// Converts every task on `jobs.jobs` threads, beginning a level only while
// the levels under way leave it the memory it costs (one that costs more
// than all of it runs alone). The palette file is read once for them all.
// A task whose name an earlier task of the batch already uses fails without
// being converted, so that no two jobs write into one level folder. Once
// `stop` is requested no further level is begun: those not begun are
// reported kCancelled (the levels under way are finished). Reports are in
// task order.
std::vector<LevelReport> ConvertBatch(const std::vector<LevelTask>& tasks,
                                      const ConvertSettings& settings, const JobPlan& jobs,
                                      const LevelDone& onDone, std::stop_token stop = {});

// One level of a batch going back to Liero levels: the LOSP level at
// `task.levelPath`, or when `pictures` is set that level of pictures (its
// levelPath then FOLDER/NAME, how the level is named in messages).
struct LieroTask {
  LevelTask task;
  std::optional<PictureLevel> pictures;
};

// LospToLiero or PicturesToLiero for every task on `jobs` threads, as
// ConvertBatch runs them; a level of pictures with a fault fails with it.
// No level writes over a file another level of the batch is read from.
std::vector<LevelReport> ToLieroBatch(const std::vector<LieroTask>& tasks,
                                      const ConvertSettings& settings, const JobPlan& jobs,
                                      const LevelDone& onDone, std::stop_token stop = {});

// WriteGamePreview for every task on `jobs` threads, as ConvertBatch runs
// them: no picture is written over a level of the batch.
std::vector<LevelReport> PreviewBatch(const std::vector<LevelTask>& tasks,
                                      const ConvertSettings& settings, const GameViewSettings& view,
                                      int jobs, const LevelDone& onDone);

// Creates a folder a batch writes into, with the folders on the way. Raises
// "Cannot create the ROLE PATH: why".
void MakeOutputFolder(const std::string& role, const std::string& path);

// The seed as typed: digits alone, a number from 0 to 4294967295; nothing
// for any other text.
std::optional<std::uint32_t> ReadSeed(std::string_view text);
inline constexpr char kSeedRangeText[] = "a number from 0 to 4294967295";

// One folder on each file system a batch wrote to: the output folders, and
// the folders of the files written (a level folder or Level.png may be a
// link to another file system).
std::vector<std::string> FoldersToFlush(const std::vector<std::string>& folders,
                                        const std::vector<LevelReport>& reports);

// Flushes every file system the batch wrote to when a level of it was
// written, so that what the batch says was written survives a power loss.
// Raises "The written levels may not be on the disk: why".
void FlushBatch(const std::vector<std::string>& folders, const std::vector<LevelReport>& reports);

// What became of the levels of a batch.
struct BatchTally {
  std::size_t written = 0;
  std::size_t existing = 0;  // left as they were
  std::size_t failed = 0;
  std::size_t notConverted = 0;  // the batch was stopped before them
  void Add(LevelOutcome outcome);
};
BatchTally TallyOf(const std::vector<LevelReport>& reports);

// "3 written, 1 existing, 0 failed", and ", 2 not converted" when the batch
// was stopped. `existingNote` follows the number of existing levels, when
// there are any.
std::string BatchSummary(const BatchTally& tally, const std::string& existingNote = {});

}  // namespace ormel
