/*
 * Carries changes into the line store and keeps the undo history in step with them. Adds and user
 * edits are measured against the capacity before anything is touched, so a refusal leaves text and
 * history as they were. A user's replacement is recorded as what it took out and put in, which
 * undo and redo swap by flat offset; program changes clear the history, as its offsets would no
 * longer hold.
 */
#include "text/text_buffer.h"

#include "text/line_breaks.h"
#include "text/shown_change.h"

namespace text {

void TextBuffer::Clear() {
  history_.Clear();
  store_.Clear();
}

std::size_t TextBuffer::Count() const { return store_.LineCount() - (LastLineEmpty() ? 1 : 0); }

std::string TextBuffer::Text() const {
  std::string text;
  const std::size_t count = Count();
  // Size() counts one for each break, so taking off LineCount() - 1 leaves the lines' bytes, and
  // CR LF adds two for each counted line: "ab", "c" and an empty last line give 5 - 3 + 1 + 4 = 7.
  text.reserve(store_.Size() - store_.LineCount() + 1 + 2 * count);
  store_.ForLines(0, count, [&text](std::string_view line) { text.append(line).append("\r\n"); });
  return text;
}

bool TextBuffer::SetText(std::string_view text) {
  const auto lines = [text](const auto& line) { ForEachLine(text, line); };
  // Equal text must return before Fill, which clears the undo history.
  if (Equals(lines)) return false;
  Fill(lines, false);
  return true;
}

std::optional<std::size_t> TextBuffer::Replace(std::size_t from, std::size_t to, const Fragment& text, EditKind kind) {
  to = std::min(to, Size());
  from = std::min(from, to);
  // An empty edit is not recorded, as Record would drop the steps still to redo.
  if (from == to && text.Size() == 0) return from;
  if (!Fits(from, to, text)) return std::nullopt;
  Fragment removed = store_.Erase(from, to);
  const std::size_t after = store_.Insert(from, text);
  history_.Record({from, std::move(removed), text, kind});
  return after;
}

void TextBuffer::AddInFull(std::string_view line) {
  const bool open = !LastLineEmpty();
  const std::size_t breaks = (open ? 1 : 0) + 1;
  if (4 * (Size() + breaks + line.size()) > capacity_ && !AddFits(line, breaks)) throw CapacityError();
  history_.Clear();
  // This closes the open line and leaves the empty last line that the append below goes before.
  if (open) store_.PushBack({});
  store_.AppendBeforeEmptyLast(line);
}

bool TextBuffer::AddFits(std::string_view line, std::size_t breaks) const {
  if (Size() + breaks + line.size() > capacity_) return false;
  // A listing's lines are counted only when asked for: the most they show as may tell first.
  if (store_.UnitsAtMost() + 4 * line.size() + breaks <= capacity_) return true;
  return store_.Units() + ShownUnits(line) + breaks <= capacity_;
}

bool TextBuffer::Fits(std::size_t from, std::size_t to, const Fragment& text) const {
  to = std::min(to, Size());
  from = std::min(from, to);
  if (Size() - (to - from) + text.Size() > capacity_) return false;
  // The bytes beside the edit may join into a character or split into escapes: the units are
  // those of the span around it that it changes (shown_change.h), before and after.
  const Range span = EditSpan(store_, from, to);
  Fragment after = store_.Extract(span.from, from);
  after.Append(text);
  after.Append(store_.Extract(to, span.to));
  std::size_t units = after.breaks.size();
  for (std::size_t line = 0; line < after.LineCount(); ++line) units += ShownUnits(after.Line(line));
  // A lone byte C3 shows as four units; A9 put after it makes one character of one unit, so the
  // units fall from 4 to 1 while the bytes grow.
  return store_.Units() - (store_.ToUnits(span.to) - store_.ToUnits(span.from)) + units <= capacity_;
}

std::optional<std::size_t> TextBuffer::Undo() {
  if (!history_.CanUndo()) return std::nullopt;
  const UndoStep& step = history_.Undo();
  // With "ab" at 3 replaced by "xyz", this erases [3, 6) and puts "ab" back at 3, returning 5.
  store_.Erase(step.at, step.at + step.inserted.Size());
  return store_.Insert(step.at, step.removed);
}

std::optional<std::size_t> TextBuffer::Redo() {
  if (!history_.CanRedo()) return std::nullopt;
  const UndoStep& step = history_.Redo();
  store_.Erase(step.at, step.at + step.removed.Size());
  return store_.Insert(step.at, step.inserted);
}

std::optional<Range> TextBuffer::UndoRange() const {
  const UndoStep* step = history_.ToUndo();
  if (step == nullptr) return std::nullopt;
  return Range{step->at, step->at + step->inserted.Size()};
}

std::optional<Range> TextBuffer::RedoRange() const {
  const UndoStep* step = history_.ToRedo();
  if (step == nullptr) return std::nullopt;
  return Range{step->at, step->at + step->removed.Size()};
}

}  // namespace text
