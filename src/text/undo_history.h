#pragma once

#include <cstddef>
#include <vector>

#include "text/fragment.h"

namespace text {

// What an edit is, for grouping: typing and deleting by key go on in one step while they continue
// where the last one stopped, as text boxes do; any other edit is a step of its own.
enum class EditKind { kOther, kTyping, kDeleting };

// One undoable change: `removed` stood at `at` and `inserted` took its place.
struct UndoStep {
  std::size_t at;
  Fragment removed;
  Fragment inserted;
  EditKind kind;
};

// The user's edits, to go back and forth through.
class UndoHistory {
 public:
  void Record(UndoStep step);
  // The next edit starts a step of its own, as after a caret move.
  void EndGroup() { open_ = false; }
  void Clear() {
    steps_.clear();
    done_ = 0;
    open_ = false;
  }

  bool CanUndo() const { return done_ > 0; }
  bool CanRedo() const { return done_ < steps_.size(); }
  // The step to reverse, or to make again.
  const UndoStep& Undo();
  const UndoStep& Redo();
  // The step that Undo or Redo would give, without taking it; null when there is none.
  const UndoStep* ToUndo() const { return done_ > 0 ? &steps_[done_ - 1] : nullptr; }
  const UndoStep* ToRedo() const { return done_ < steps_.size() ? &steps_[done_] : nullptr; }

 private:
  bool Merge(const UndoStep& step);

  std::vector<UndoStep> steps_;
  std::size_t done_ = 0;  // steps_[0, done_) are in the text
  bool open_ = false;     // the last step may take the next edit
};

}  // namespace text
