/*
 * Runs batches of levels on a pool of threads that share one task index and one memory budget.
 * ConvertBatch and ToLieroBatch read the palette file once into a shared BatchPalette;
 * ToLieroBatch and PreviewBatch reuse the same runner. RunBatch marks duplicate level names as
 * failures and records every input path so no level overwrites another's source. It fills the
 * reports in task order and hands each finished one to onDone under a lock. The remaining
 * functions close a batch: they flush each written-to file system once, tally outcomes and word
 * the summary.
 */
#include "convert/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "convert/forward.h"
#include "convert/game_preview.h"
#include "convert/level_outcome.h"
#include "convert/road_back.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/level.h"
#include "io/atomic_file.h"
#include "io/losp_writer.h"

namespace ormel {

namespace {

// The palette file every level of a batch shares, read once: as a palette
// file, or going back as ReadBackPalette reads it. Its error, when it cannot
// be read, is each level's.
std::shared_ptr<const BatchPalette> ReadBatchPalette(const std::string& path, bool back) {
  // A read failure is stored rather than thrown, so the batch still runs and each level reports
  // the same error.
  auto palette = std::make_shared<BatchPalette>();
  try {
    if (back) {
      palette->ofLevel = ReadBackPalette(path, palette->palette);
    } else {
      ReadPaletteFile(path, palette->palette);
    }
  } catch (...) {
    palette->error = std::current_exception();
  }
  return palette;
}

// The memory the levels under way have taken: a level begins once what it
// costs fits beside theirs, or when none is under way.
class MemoryBudget {
 public:
  // A budget of 0 bytes disables the bound: Take and Give then return at once without locking.
  explicit MemoryBudget(std::uint64_t bytes) : m_bytes(bytes) {}

  void Take(std::uint64_t cost) {
    if (m_bytes == 0) return;
    std::unique_lock lock(m_mutex);
    // When nothing is under way a level starts regardless of cost, so one dearer than the whole
    // budget still runs, alone. With a 100 MB budget and two 60 MB levels, the second waits for
    // the first's Give.
    m_freed.wait(lock, [&] { return m_levels == 0 || m_taken + cost <= m_bytes; });
    m_taken += cost;
    ++m_levels;
  }
  void Give(std::uint64_t cost) {
    if (m_bytes == 0) return;
    {
      const std::lock_guard lock(m_mutex);
      // Give must receive the same cost its Take added. Waiters are notified after the lock is
      // released.
      m_taken -= cost;
      --m_levels;
    }
    m_freed.notify_all();
  }

 private:
  std::uint64_t m_bytes;
  std::mutex m_mutex;
  std::condition_variable m_freed;
  std::uint64_t m_taken = 0;
  int m_levels = 0;
};

// Runs `convert` for every task (by its index) as `plan` says; see
// ConvertBatch. `moreInputs`: files the tasks are read from besides their
// level paths.
std::vector<LevelReport> RunBatch(
    const std::vector<LevelTask>& tasks, const JobPlan& plan, const LevelDone& onDone,
    std::stop_token stop,
    const std::function<LevelReport(std::size_t, const ConvertSettings&)>& convert,
    const ConvertSettings& settings, const std::vector<std::string>& moreInputs = {}) {
  // Names taken by an earlier task: two jobs must never share a level folder.
  std::vector<std::string> clash(tasks.size());
  // The first task with a name owns it. For tasks ("a.lev", "a") and ("x/a.lev", "a"), task 1 gets
  // clash "a.lev" and fails instead of sharing the folder.
  std::unordered_map<std::string, std::size_t> firstUse;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const auto [it, fresh] = firstUse.emplace(tasks[i].name, i);
    if (!fresh) clash[i] = tasks[it->second].levelPath;
  }

  // No level writes over a file another level of the batch is read from.
  ConvertSettings batch = settings;
  // Every task's level path, plus the extra inputs, goes into the settings each conversion sees.
  for (const LevelTask& task : tasks) batch.batchInputs.push_back(task.levelPath);
  batch.batchInputs.insert(batch.batchInputs.end(), moreInputs.begin(), moreInputs.end());

  std::vector<LevelReport> reports(tasks.size());
  std::atomic<std::size_t> next{0};
  std::mutex doneMutex;
  MemoryBudget memory(plan.memory);
  auto work = [&] {
    // The atomic post-increment hands each index to exactly one thread. A thread stops once its
    // claimed index passes the last task.
    for (std::size_t i = next++; i < tasks.size(); i = next++) {
      // Tasks beyond plan.costs cost 0, as with a plan made from a plain job count.
      const std::uint64_t cost = i < plan.costs.size() ? plan.costs[i] : 0;
      memory.Take(cost);
      // Stop is checked after Take, so a level that was waiting for memory when stop came is
      // reported cancelled rather than begun.
      if (stop.stop_requested()) {
        reports[i].outcome = LevelOutcome::kCancelled;
        reports[i].message = "Cancelled";
      } else if (clash[i].empty()) {
        reports[i] = convert(i, batch);
      } else {
        reports[i] = Failed("Level name \"" + tasks[i].name + "\" is also the name of " + clash[i]);
      }
      // Memory is returned before onDone runs, so a slow callback does not hold back other levels.
      memory.Give(cost);
      const std::lock_guard lock(doneMutex);
      // onDone calls are serialized but come in completion order. Each reports[i] is written only
      // by the thread that claimed i.
      if (onDone) onDone(i, reports[i]);
    }
  };

  // Clamped to at least one and at most the task count: 8 jobs for 3 tasks makes 3 workers, two
  // spawned plus the caller. No tasks makes 0, and work() returns at once.
  const std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(plan.jobs, 1)), tasks.size());
  std::vector<std::thread> pool;
  try {
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for still finish the batch.
  }
  // The calling thread is always one of the workers.
  work();
  // All threads must be joined before returning, since they use locals of this frame.
  for (std::thread& thread : pool) thread.join();
  return reports;
}

}  // namespace

std::vector<LevelReport> ConvertBatch(const std::vector<LevelTask>& tasks,
                                      const ConvertSettings& settings, const JobPlan& jobs,
                                      const LevelDone& onDone, std::stop_token stop) {
  ConvertSettings shared = settings;
  // A palette already in the settings is reused; otherwise it is read as a palette file (not going
  // back).
  if (!shared.batchPalette) shared.batchPalette = ReadBatchPalette(settings.palettePath, false);
  return RunBatch(
      tasks, jobs, onDone, std::move(stop),
      [&](std::size_t i, const ConvertSettings& batch) { return ConvertLevel(tasks[i], batch); },
      shared);
}

std::vector<LevelReport> ToLieroBatch(const std::vector<LieroTask>& tasks,
                                      const ConvertSettings& settings, const JobPlan& jobs,
                                      const LevelDone& onDone, std::stop_token stop) {
  // `levels` stays index-aligned with `tasks`, so RunBatch's index i names the same task in the
  // lambda. Non-empty picture paths become extra protected inputs.
  std::vector<LevelTask> levels;
  std::vector<std::string> pictures;
  for (const LieroTask& task : tasks) {
    levels.push_back(task.task);
    if (!task.pictures) continue;
    for (const std::string& picture : task.pictures->pictures) {
      if (!picture.empty()) pictures.push_back(picture);
    }
  }
  ConvertSettings shared = settings;
  if (!shared.batchPalette) shared.batchPalette = ReadBatchPalette(settings.palettePath, true);
  return RunBatch(
      levels, jobs, onDone, std::move(stop),
      [&](std::size_t i, const ConvertSettings& batch) {
        const LieroTask& task = tasks[i];
        if (!task.pictures) return LospToLiero(task.task, batch);
        if (!task.pictures->fault.empty()) return Failed(task.pictures->fault);
        // Each picture level gets its own copy of the settings holding its pictures.
        ConvertSettings own = batch;
        own.pictures = task.pictures->pictures;
        return PicturesToLiero(task.task.name, own);
      },
      shared, pictures);
}

std::vector<LevelReport> PreviewBatch(const std::vector<LevelTask>& tasks,
                                      const ConvertSettings& settings, const GameViewSettings& view,
                                      int jobs, const LevelDone& onDone) {
  // The int converts to a JobPlan with no memory bound, and the default stop token never stops.
  return RunBatch(
      tasks, jobs, onDone, {},
      [&](std::size_t i, const ConvertSettings& batch) {
        return WriteGamePreview(tasks[i], batch, view);
      },
      settings);
}

void MakeOutputFolder(const std::string& role, const std::string& path) {
  std::error_code ec;
  // An existing folder is not an error for create_directories.
  std::filesystem::create_directories(path, ec);
  if (ec) throw Error("Cannot create the " + role + " " + path + ": " + ec.message());
}

std::optional<std::uint32_t> ReadSeed(std::string_view text) {
  std::uint32_t seed = 0;
  const char* end = text.data() + text.size();
  // The leading-digit check rejects empty text, signs and spaces, which from_chars alone would not
  // all reject.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [stop, error] = std::from_chars(text.data(), end, seed);
  // An overflow such as "4294967296" makes from_chars fail, and trailing text such as "12a" leaves
  // stop short of end. Both give nothing.
  if (error != std::errc() || stop != end) return std::nullopt;
  return seed;
}

std::vector<std::string> FoldersToFlush(const std::vector<std::string>& folders,
                                        const std::vector<LevelReport>& reports) {
  std::vector<std::string> candidates;
  for (const std::string& folder : folders) {
    if (!folder.empty()) candidates.push_back(folder);
  }
  for (const LevelReport& report : reports) {
    for (const std::string& file : report.writtenFiles) {
      const std::string folder = std::filesystem::path(file).parent_path().string();
      // A bare file name has an empty parent, which stands for the current folder.
      candidates.push_back(folder.empty() ? "." : folder);
    }
  }
  std::vector<dev_t> seen;
  std::vector<std::string> chosen;
  for (const std::string& folder : candidates) {
    struct stat st {};
    // A folder stat cannot read is kept, so its flush raises the actual error.
    if (::stat(folder.c_str(), &st) != 0) {
      chosen.push_back(folder);  // its flush says what is wrong with it
    } else if (std::find(seen.begin(), seen.end(), st.st_dev) == seen.end()) {
      seen.push_back(st.st_dev);
      chosen.push_back(folder);
    }
  }
  return chosen;
}

void FlushBatch(const std::vector<std::string>& folders, const std::vector<LevelReport>& reports) {
  // Without any written level nothing is flushed.
  if (std::none_of(reports.begin(), reports.end(), [](const LevelReport& report) {
        return report.outcome == LevelOutcome::kWritten;
      })) {
    return;
  }
  try {
    for (const std::string& folder : FoldersToFlush(folders, reports)) FlushFileSystemOf(folder);
  } catch (const std::exception& e) {
    throw Error("The written levels may not be on the disk: " + std::string(e.what()));
  }
}

void BatchTally::Add(LevelOutcome outcome) {
  // Each outcome increments exactly one counter.
  switch (outcome) {
    case LevelOutcome::kWritten:
      ++written;
      break;
    case LevelOutcome::kExisting:
      ++existing;
      break;
    case LevelOutcome::kFailed:
      ++failed;
      break;
    case LevelOutcome::kCancelled:
      ++notConverted;
      break;
  }
}

BatchTally TallyOf(const std::vector<LevelReport>& reports) {
  BatchTally tally;
  for (const LevelReport& report : reports) tally.Add(report.outcome);
  return tally;
}

std::string BatchSummary(const BatchTally& tally, const std::string& existingNote) {
  // existingNote is appended directly, with no separator. Tally (3,1,0,0) with note " (kept)"
  // gives "3 written, 1 existing (kept), 0 failed".
  std::string text = std::to_string(tally.written) + " written, " + std::to_string(tally.existing) +
                     " existing" + (tally.existing > 0 ? existingNote : "") + ", " +
                     std::to_string(tally.failed) + " failed";
  if (tally.notConverted > 0) text += ", " + std::to_string(tally.notConverted) + " not converted";
  return text;
}

}  // namespace ormel
