/*
 * Sizes history steps and keeps the step list: recording drops any steps that could still be
 * redone, appends the new one, then trims the oldest until both the step and byte bounds hold. The
 * done count always ends at the list's size after a record.
 */
#include "convert/level_history.h"

#include <utility>

namespace ormel {

namespace {

std::size_t BytesOf(const HolderState& state) { return state.picture.KeptBytes(); }

}  // namespace

std::size_t HistoryStep::Bytes() const {
  std::size_t bytes = 0;
  for (const LayerState& layer : layers) bytes += BytesOf(layer.holder);
  if (level) {
    bytes += BytesOf(level->image3) + level->levelMap.size() +
             level->levelColors.size() * sizeof(TColor);
  }
  return bytes;
}

void LevelHistory::Record(HistoryStep step) {
  // Steps from m_done on are the ones a redo would bring back; a new step makes them unreachable.
  m_steps.erase(m_steps.begin() + static_cast<std::ptrdiff_t>(m_done), m_steps.end());
  m_steps.push_back(std::move(step));
  std::size_t bytes = 0;
  for (const HistoryStep& kept : m_steps) bytes += kept.Bytes();
  // With 100 steps kept and a bound of 100, a new step drops the oldest. A step larger than the
  // byte bound alone empties the list, so m_done becomes 0.
  while (!m_steps.empty() && (m_steps.size() > m_maxSteps || bytes > m_maxBytes)) {
    bytes -= m_steps.front().Bytes();
    m_steps.pop_front();
  }
  m_done = m_steps.size();
}

void LevelHistory::Clear() {
  m_steps.clear();
  m_done = 0;
}

}  // namespace ormel
