/*
 * Keeps the edits in one row split at `done_`: undo and redo only move that mark, and recording
 * cuts off the steps beyond it, then merges or appends.
 */
#include "text/undo_history.h"

#include <utility>

namespace text {

void UndoHistory::Record(UndoStep step) {
  // Goes before Merge, which takes the last element for the latest step still in the text.
  steps_.resize(done_);
  const bool grouping = step.kind != EditKind::kOther;
  if (!(open_ && grouping && Merge(step))) {
    steps_.push_back(std::move(step));
    ++done_;
  }
  open_ = grouping;
}

bool UndoHistory::Merge(const UndoStep& step) {
  if (steps_.empty()) return false;
  UndoStep& last = steps_.back();
  if (last.kind != step.kind) return false;
  if (step.kind == EditKind::kTyping) {
    if (!step.removed.bytes.empty() || !step.removed.breaks.empty()) return false;
    if (step.at != last.at + last.inserted.Size()) return false;
    last.inserted.Append(step.inserted);
    return true;
  }
  if (step.inserted.Size() != 0 || last.inserted.Size() != 0) return false;
  // Backspace takes byte 6, then byte 5: 5 + 1 meets the last step's 6, which moves back to 5.
  if (step.at + step.removed.Size() == last.at) {  // backwards, as Backspace goes
    last.removed.Prepend(step.removed);
    last.at = step.at;
    return true;
  }
  if (step.at == last.at) {  // forwards, as Delete goes
    last.removed.Append(step.removed);
    return true;
  }
  return false;
}

const UndoStep& UndoHistory::Undo() {
  open_ = false;
  return steps_[--done_];
}

const UndoStep& UndoHistory::Redo() {
  open_ = false;
  return steps_[done_++];
}

}  // namespace text
