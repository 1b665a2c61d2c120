// The rules of a batch that the converter and the window's Pack page share:
// when a level counts as existing, the folders a batch writes into, its seed,
// and its end (the flush, the tally and the words that sum it up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"

namespace ormel {

// Whether the level `name` exists in `lospFolder` as a batch counts it: its
// folder holds Level.png, or a map file other than the one this program
// writes. A level an earlier run did not finish does not count: a batch
// completes it without asking.
bool LevelExists(const std::string& lospFolder, const std::string& name);

// Removes from the folder of the level `name`, which a batch leaves as it
// is, the temporary files that a run killed while writing it left there.
void TidyLevelLeft(const std::string& lospFolder, const std::string& name);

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
