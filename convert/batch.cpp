#include "convert/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/errors.h"
#include "core/file_io.h"
#include "io/atomic_file.h"
#include "io/losp_writer.h"

namespace ormel {

namespace {

// Whether a level folder is one an earlier run did not finish: no Level.png,
// and no map file or one that holds exactly what this program writes there
// (anything else in its place, a Liero level kept there for one, is the
// user's).
bool IsUnfinishedLevel(const LospLevelFiles& files) {
  if (FileExists(files.picture)) return false;
  struct stat st {};
  if (::stat(files.mapFile.c_str(), &st) != 0) return errno == ENOENT;
  try {
    return IsMapFileText(ReadWholeFile(files.mapFile, 64));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool LevelExists(const std::string& lospFolder, const std::string& name) {
  return !IsUnfinishedLevel(LevelFilesOf(lospFolder, name));
}

void TidyLevelLeft(const std::string& lospFolder, const std::string& name) {
  const LospLevelFiles files = LevelFilesOf(lospFolder, name);
  RemoveStaleTemporaryFiles(files.mapFile);
  RemoveStaleTemporaryFiles(files.picture);
}

void MakeOutputFolder(const std::string& role, const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw Error("Cannot create the " + role + " " + path + ": " + ec.message());
}

std::optional<std::uint32_t> ReadSeed(std::string_view text) {
  std::uint32_t seed = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [stop, error] = std::from_chars(text.data(), end, seed);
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
      candidates.push_back(folder.empty() ? "." : folder);
    }
  }
  std::vector<dev_t> seen;
  std::vector<std::string> chosen;
  for (const std::string& folder : candidates) {
    struct stat st {};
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
  switch (outcome) {
    case LevelOutcome::kWritten:
      ++written;
      break;
    case LevelOutcome::kLeft:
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
  std::string text = std::to_string(tally.written) + " written, " + std::to_string(tally.existing) +
                     " existing" + (tally.existing > 0 ? existingNote : "") + ", " +
                     std::to_string(tally.failed) + " failed";
  if (tally.notConverted > 0) text += ", " + std::to_string(tally.notConverted) + " not converted";
  return text;
}

}  // namespace ormel
