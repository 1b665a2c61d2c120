// A pack being converted from the Pack page: its levels, what became of
// them so far, and the thread that runs the batch and flushes what it wrote.
#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "convert/batch.h"
#include "convert/settings.h"

namespace ormel {

struct TPackRun {
  std::vector<int> rows;  // the model row of each task
  std::vector<LevelTask> tasks;
  ConvertSettings settings;
  int done = 0;
  BatchTally tally;
  int notLevels = 0;  // selected, or found while converting, and not converted
  bool cancelled = false;

  // Converts the tasks on a thread of their own, as many at once as the
  // machine's processors and memory hold: `levelDone` for each level as it
  // finishes, then `ended` with what went wrong flushing the written levels
  // to the disk (empty: nothing), both on `receiver`'s thread.
  void Start(QObject* receiver, std::function<void(std::size_t, const LevelReport&)> levelDone,
             std::function<void(const std::string&)> ended);
  // No further level is begun; those under way are finished.
  void Stop();

  // The last member, so that it is stopped and joined (the levels under way
  // written whole) before what it reads goes.
  std::jthread thread;
};

}  // namespace ormel
