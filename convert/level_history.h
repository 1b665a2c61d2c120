// The steps of the level being made that undo and redo take back and bring
// again: each is what one command replaced, kept as the other side of the
// change (before it while it can be undone, after it while it can be
// redone). The history keeps the newest steps within a bound of steps and
// of picture bytes, and knows nothing of what a step means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "convert/layer_record.h"
#include "core/picture.h"
#include "core/workspace.h"
#include "io/level_reader.h"

namespace ormel {

// What a layer's holder showed at one moment: its picture and size, and the
// holder's count of changes then, which names that state.
struct HolderState {
  LayerPicture picture;
  int width = 0;
  int height = 0;
  std::uint64_t changes = 0;
};

struct LayerState {
  LayerId id = LayerId::kLevel;
  HolderState holder;
  LayerRecord record;  // its marks of composed and saved are the document's, not the state's
};

// What a command that loads another level replaces besides layers: the
// Liero level it draws from, the final picture, and which state of each
// layer counts as composed and as saved.
struct LevelState {
  std::string levelFile;
  LevelFileContents contents;
  LevelMap levelMap{};
  Palette palette{};
  AuthoredColors levelColors;
  bool levelLoaded = false;
  std::string lospOverLevel;
  std::string lospName;
  bool composed = false;
  bool composedWhole = false;
  HolderState image3;
  PerLayer<std::uint64_t> composedMarks;
  PerLayer<SavedMark> savedMarks;
};

struct HistoryStep {
  std::string name;  // the command's: "Calculate Materials"
  std::vector<LayerState> layers;
  std::optional<LevelState> level;
  // The bytes it keeps: its pictures with their file forms (a metafile's or
  // icon's file bytes, a PNG's rows and chunks) and the level it may keep.
  std::size_t Bytes() const;
};

class LevelHistory {
 public:
  // The most steps kept, and the most bytes they keep together; the oldest
  // go first. A step that alone keeps more than the bound is not kept: it
  // cannot be undone, nor can what came before it.
  static constexpr std::size_t kMaxSteps = 100;
  static constexpr std::size_t kMaxBytes = std::size_t(256) << 20;

  explicit LevelHistory(std::size_t maxSteps = kMaxSteps, std::size_t maxBytes = kMaxBytes)
      : m_maxSteps(maxSteps), m_maxBytes(maxBytes) {}

  // A step done: the steps that could be redone are gone.
  void Record(HistoryStep step);
  void Clear();

  bool CanUndo() const { return m_done > 0; }
  bool CanRedo() const { return m_done < m_steps.size(); }
  // The step an undo takes back (CanUndo), or a redo brings again (CanRedo).
  HistoryStep& ToUndo() { return m_steps[m_done - 1]; }
  HistoryStep& ToRedo() { return m_steps[m_done]; }
  const HistoryStep& ToUndo() const { return m_steps[m_done - 1]; }
  const HistoryStep& ToRedo() const { return m_steps[m_done]; }
  void Undone() { --m_done; }
  void Redone() { ++m_done; }

  std::size_t Steps() const { return m_steps.size(); }

 private:
  std::size_t m_maxSteps;
  std::size_t m_maxBytes;
  std::deque<HistoryStep> m_steps;
  std::size_t m_done = 0;  // the first m_done steps can be undone
};

}  // namespace ormel
