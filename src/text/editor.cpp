/*
 * Turns motions, deletions, edits and the program's own changes into operations on the text
 * buffer, and keeps the caret, the anchor and the remembered column in step with it. Motions work
 * out a target offset from the lines and the layout, then end in MoveCaret; the user's edits go
 * through Replace, undo and redo through TakeStep. The listener is told before a change, while the
 * old text and selection still stand, and again once the caret and the anchor fit the new text.
 */
#include "text/editor.h"

#include <algorithm>

#include "text/shown_text.h"

namespace text {

// ---- Changes by the program ----

void Editor::AddAlone(std::string_view line) {
  listener_.SelectionLeaving();
  // An add leaves all the text before it alone, so the change starts at the old size; the size
  // read again after it is where the caret lands.
  listener_.BeforeProgramChange(buffer_.Size());
  buffer_.Add(line);
  ProgramChanged(buffer_.Size(), false);
}

void Editor::BeginAdds() {
  // Only the outermost call finds the count at 0 and tells the listener. While the count is above
  // 0, Add writes straight to the buffer.
  if (adding_++ > 0) return;
  listener_.SelectionLeaving();
  listener_.BeforeProgramChange(buffer_.Size());
}

void Editor::EndAdds() {
  // With two nested pairs the count goes 2, 1, 0, and only the last step tells of the change.
  if (--adding_ > 0) return;
  ProgramChanged(buffer_.Size(), false);
}

void Editor::Clear() {
  listener_.SelectionLeaving();
  listener_.BeforeProgramChange(0);
  buffer_.Clear();
  ProgramChanged(0, true);
}

void Editor::SetText(std::string_view text) {
  // When the buffer reports no change, ReplaceAll leaves the caret, the anchor and the column as
  // they were.
  ReplaceAll([text](TextBuffer& buffer) { return buffer.SetText(text); });
}

void Editor::ProgramChanged(std::size_t caret, bool to_top) {
  caret_ = anchor_ = caret;
  // The kept x belonged to the old place; -1 makes the next row motion measure the caret's own.
  column_ = -1;
  listener_.AfterProgramChange(to_top);
}

// ---- The caret and the selection ----

void Editor::SetSelection(std::size_t anchor, std::size_t caret) {
  listener_.SelectionLeaving();
  // Each end is clamped by itself: in a text of size 10, an anchor of 4 and a caret of 50 select
  // from 4 to 10.
  anchor_ = std::min(anchor, buffer_.Size());
  caret_ = std::min(caret, buffer_.Size());
  column_ = -1;
  buffer_.EndUndoGroup();
  listener_.CaretMoved(false);
}

void Editor::MoveCaret(std::size_t to, bool select, bool keep_column) {
  to = std::min(to, buffer_.Size());
  // The mark of the last page key holds only while the caret stays there, so a real move drops it.
  if (to != caret_) paged_to_ = kNowhere;
  // The selection goes, or shrinks to nothing.
  if (!select || to == anchor_) listener_.SelectionLeaving();
  caret_ = to;
  if (!select) anchor_ = caret_;
  if (!keep_column) column_ = -1;
  // Typing after a move becomes an undo step of its own, even when the caret ends up where it was.
  buffer_.EndUndoGroup();
  listener_.CaretMoved(select);
}

void Editor::Move(Motion motion, bool select) {
  switch (motion) {
    case Motion::kNextCharacter:
    case Motion::kPreviousCharacter:
      // Without selecting, moving by a character from a selection lands at its edge, as text boxes do.
      if (!select && HasSelection()) {
        MoveCaret(motion == Motion::kNextCharacter ? Selection().to : Selection().from, false);
        return;
      }
      break;
    case Motion::kRowBelow:
    case Motion::kRowAbove: {
      const bool down = motion == Motion::kRowBelow;
      if (const std::optional<std::size_t> to = RowBelow(caret_, down ? 1 : -1)) {
        // RowBelow has just stored the column, so it must be kept here, or passing through a short
        // row would lose the x.
        MoveCaret(*to, select, true);
      } else if (select) {
        // Past the last row or the first, selecting reaches the text's end or start; a plain move
        // stays, its column and any selection kept, as in Qt's own text box.
        MoveCaret(down ? buffer_.Size() : 0, true);
      }
      return;
    }
    case Motion::kPageBelow:
    case Motion::kPageAbove: {
      // The view moves by the page first, and the caret by the rows that keep its place in it.
      const int rows = layout_.Page(CaretPosition(), motion == Motion::kPageBelow, caret_ == paged_to_);
      // When fewer rows remain than the layout asks for, RowBelow gives nothing and the caret
      // stays.
      if (const std::optional<std::size_t> to = RowBelow(caret_, rows); to && rows != 0) MoveCaret(*to, select, true);
      // Set after MoveCaret, which clears it, and also when the caret did not move, so that the
      // next page key passes `again` as true.
      paged_to_ = caret_;
      return;
    }
    default:
      break;
  }
  MoveCaret(Target(motion), select);
}

std::size_t Editor::Target(Motion motion) {
  switch (motion) {
    case Motion::kNextCharacter:
      return NextCharacter(caret_);
    case Motion::kPreviousCharacter:
      return PreviousCharacter(caret_);
    case Motion::kNextWord:
      return NextWord(caret_);
    case Motion::kPreviousWord:
      return PreviousWord(caret_);
    case Motion::kRowStart:
      return RowStart(caret_);
    case Motion::kRowEnd:
      return RowEnd(caret_);
    case Motion::kTextStart:
      return 0;
    case Motion::kTextEnd:
      return buffer_.Size();
    default:  // the rows and pages, which Move takes itself
      return caret_;
  }
}

void Editor::Select(std::size_t anchor, std::size_t caret) {
  // An empty span is a plain move, which tells of the leaving selection while it is still there.
  if (anchor == caret) {
    MoveCaret(caret, false);
    return;
  }
  // The anchor goes first because MoveCaret compares the target with it. MoveCaret clamps only the
  // caret, so `anchor` must already lie within the text.
  anchor_ = anchor;
  MoveCaret(caret, true);
}

void Editor::SelectAll() { Select(0, buffer_.Size()); }

void Editor::SelectWord(std::size_t at) {
  const Position place = lines().ToPosition(at);
  // The word's end is found from its start, as in Qt's own text box.
  const std::size_t start = layout_.WordStart(place);
  Select(lines().ToFlat({place.line, start}), lines().ToFlat({place.line, layout_.WordEnd({place.line, start})}));
}

void Editor::SelectLine(std::size_t at) {
  const std::size_t line = lines().ToPosition(at).line;
  // Ending at the next line's start takes the break in. With lines "ab" and "cd", offset 1 selects
  // 0 to 3, and offset 4 selects 3 to 5, as the last line has no break.
  Select(lines().ToFlat({line, 0}), line + 1 < lines().LineCount() ? lines().ToFlat({line + 1, 0}) : lines().Size());
}

// ---- Where the motions go ----

std::size_t Editor::NextCharacter(std::size_t from) {
  const Position at = lines().ToPosition(from);
  const std::string_view line = lines().Line(at.line);
  // At a line's end the step goes over the break, which counts as one offset; at the text's end it
  // stays.
  if (at.byte >= line.size()) return std::min(from + 1, lines().Size());
  if (PieceAt(line, at.byte).escaped()) return from + 1;
  return lines().ToFlat({at.line, layout_.NextPlace(at, false)});
}

std::size_t Editor::PreviousCharacter(std::size_t from) {
  const Position at = lines().ToPosition(from);
  if (at.byte == 0) return from == 0 ? 0 : from - 1;
  const std::string_view line = lines().Line(at.line);
  // The byte before the caret may be the last of several, so its piece's start is found first. An
  // escape is passed by itself, and the layout decides the rest.
  const std::size_t start = PieceStart(line, at.byte - 1);
  if (PieceAt(line, start).escaped()) return lines().ToFlat({at.line, start});
  return lines().ToFlat({at.line, layout_.PreviousPlace(at, false)});
}

std::size_t Editor::NextWord(std::size_t from) {
  const Position at = lines().ToPosition(from);
  // The break is a step of its own, so deleting to the word's end from a line's end only joins the
  // two lines.
  if (at.byte >= lines().Line(at.line).size()) return std::min(from + 1, lines().Size());
  return lines().ToFlat({at.line, layout_.NextPlace(at, true)});
}

std::size_t Editor::PreviousWord(std::size_t from) {
  const Position at = lines().ToPosition(from);
  if (at.byte == 0) return from == 0 ? 0 : from - 1;
  return lines().ToFlat({at.line, layout_.PreviousPlace(at, true)});
}

std::size_t Editor::RowStart(std::size_t from) {
  const Position at = lines().ToPosition(from);
  return lines().ToFlat({at.line, layout_.RowStart(at.line, layout_.RowOf(at))});
}

std::size_t Editor::RowEnd(std::size_t from) {
  const Position at = lines().ToPosition(from);
  return lines().ToFlat({at.line, layout_.RowEnd(at.line, layout_.RowOf(at))});
}

std::optional<std::size_t> Editor::RowBelow(std::size_t from, int rows) {
  const Position at = lines().ToPosition(from);
  std::size_t line = at.line;
  int row = layout_.RowOf(at);
  // A column kept from earlier row motions wins over the caret's own x, which a short row may have
  // cut down.
  const double x = column_ >= 0 ? column_ : layout_.XOf(at);
  // Walks one row at a time across line borders. From the first row of a line that wraps into two,
  // 2 rows down is the first row of the next line; going up enters a line at its last row.
  for (; rows > 0; --rows) {
    if (row + 1 < layout_.RowCount(line)) {
      ++row;
    } else if (line + 1 < lines().LineCount()) {
      ++line;
      row = 0;
    } else {
      return std::nullopt;
    }
  }
  for (; rows < 0; ++rows) {
    if (row > 0) {
      --row;
    } else if (line > 0) {
      --line;
      row = layout_.RowCount(line) - 1;
    } else {
      return std::nullopt;
    }
  }
  // Stored only once the target row is found, so a walk that runs out of rows leaves the column
  // alone.
  column_ = x;
  return lines().ToFlat({line, layout_.PlaceAtX(line, row, x)});
}

// ---- The user's edits ----

std::size_t Editor::StartOfPiece(std::size_t flat) const {
  const Position at = lines().ToPosition(flat);
  return lines().ToFlat({at.line, PieceStart(lines().Line(at.line), at.byte)});
}

bool Editor::Replace(std::size_t from, std::size_t to, const Fragment& text, EditKind kind) {
  listener_.SelectionLeaving();
  // Told before the buffer decides, so each such call is followed by either EditRefused or
  // AfterEdit.
  listener_.BeforeEdit(from, to);
  const std::optional<std::size_t> after = buffer_.Replace(from, to, text, kind);
  if (!after) {
    listener_.EditRefused();
    return false;
  }
  // The caret and the end told to the listener can differ: if the edit ends at 5, inside a
  // character that now covers 4 and 5, the caret stands at 4.
  caret_ = anchor_ = StartOfPiece(*after);
  column_ = -1;
  listener_.AfterEdit(*after);
  return true;
}

void Editor::ReplaceSelection(const Fragment& text, EditKind kind) {
  const Range selection = Selection();
  Replace(selection.from, selection.to, text, kind);
}

void Editor::Insert(std::string_view text, EditKind kind) { ReplaceSelection(Fragment::FromText(text), kind); }

void Editor::DeleteSelection() {
  if (HasSelection()) ReplaceSelection({});
}

void Editor::Erase(std::size_t from, std::size_t to, EditKind kind) {
  // A selection is deleted in place of the given range, and as kOther whatever `kind` says.
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  if (from == to) return;
  Replace(std::min(from, to), std::max(from, to), {}, kind);
}

void Editor::Delete(Deletion deletion) {
  switch (deletion) {
    case Deletion::kNextCharacter:
      Erase(caret_, NextCharacter(caret_), EditKind::kDeleting);
      break;
    case Deletion::kPreviousCharacter: {
      const Position at = CaretPosition();
      // One byte back, then to the start of its piece: behind a three-byte character that ends at
      // 7, this gives 6, then 4. At a line's start the offset before is the break, taken as it is.
      std::size_t from = caret_ == 0 ? 0 : caret_ - 1;
      if (at.byte > 0) from = StartOfPiece(from);
      Erase(from, caret_, EditKind::kDeleting);
      break;
    }
    case Deletion::kWordEnd:
      Erase(caret_, NextWord(caret_), EditKind::kOther);
      break;
    case Deletion::kWordStart:
      Erase(PreviousWord(caret_), caret_, EditKind::kOther);
      break;
    case Deletion::kLineEnd: {
      // From the anchor, as in Qt's own text box: a selection goes with the rest of the caret's line.
      const std::size_t line = CaretPosition().line;
      // The end stops short of the break, so with the anchor already there nothing is deleted and
      // the lines are not joined.
      const std::size_t end = lines().ToFlat({line, lines().Line(line).size()});
      if (anchor_ != end) Replace(std::min(anchor_, end), std::max(anchor_, end), {}, EditKind::kOther);
      break;
    }
  }
}

void Editor::Undo() { TakeStep(buffer_.UndoRange(), &TextBuffer::Undo); }

void Editor::Redo() { TakeStep(buffer_.RedoRange(), &TextBuffer::Redo); }

void Editor::TakeStep(std::optional<Range> range, std::optional<std::size_t> (TextBuffer::*take)()) {
  if (!range) return;
  listener_.SelectionLeaving();
  listener_.BeforeEdit(range->from, range->to);
  // The range found above vouches that there is a step, so the result is read unchecked; the
  // listener must not change the undo history in between.
  const std::size_t end = *(buffer_.*take)();
  caret_ = anchor_ = StartOfPiece(end);
  column_ = -1;
  listener_.AfterEdit(end);
}

}  // namespace text
