/*
 * Runs a pack's conversion on a thread of its own, planning jobs from each task's cost, then
 * converting and flushing the batch while queueing each level's report and the end back to
 * `receiver`.
 */
#include "PackRun.h"

#include <exception>
#include <utility>

#include "convert/batch_plan.h"

namespace ormel {

void TPackRun::Start(QObject* receiver,
                     std::function<void(std::size_t, const LevelReport&)> levelDone,
                     std::function<void(const std::string&)> ended) {
  std::vector<std::uint64_t> costs;
  for (const LevelTask& task : tasks) costs.push_back(JobCost(task, settings));
  const JobPlan jobs = PlanJobs({}, costs);
  // The thread reads `tasks` and `settings` through `this`, so the run must outlive it; declaring
  // `thread` last joins it first.
  thread = std::jthread([this, receiver, jobs, levelDone = std::move(levelDone),
                         ended = std::move(ended)](std::stop_token stop) {
    const std::vector<LevelReport> reports = ConvertBatch(
        tasks, settings, jobs,
        [&](std::size_t task, const LevelReport& report) {
          QMetaObject::invokeMethod(
              receiver, [levelDone, task, report] { levelDone(task, report); },
              Qt::QueuedConnection);
        },
        stop);
    // What was written reaches the disk before the run says so, as
    // ormel-convert's does.
    std::string flushError;
    // A failed flush is caught and passed on as its message, so `ended` is still queued; an empty
    // string means the flush went through.
    try {
      FlushBatch({settings.outputFolder}, reports);
    } catch (const std::exception& e) {
      flushError = e.what();
    }
    QMetaObject::invokeMethod(
        receiver, [ended, flushError] { ended(flushError); }, Qt::QueuedConnection);
  });
}

void TPackRun::Stop() {
  cancelled = true;
  thread.request_stop();
}

}  // namespace ormel
