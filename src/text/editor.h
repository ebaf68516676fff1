#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/fragment.h"
#include "text/line_store.h"
#include "text/text_buffer.h"
#include "text/undo_history.h"

namespace text {

// What the editor asks of the layout that shows its lines: the rows a line wraps into, where a
// place is drawn across its row, and where characters and words begin. Places are bytes of a
// line, and every answer is the start of a character or an escape (shown_text.h).
class EditorLayout {
 public:
  virtual ~EditorLayout() = default;

  // The caret's next place after `at` in its line, by character or to the end of the word; `at` is
  // not at the line's end.
  virtual std::size_t NextPlace(Position at, bool by_word) = 0;
  // The one before; `at` is not at the line's start.
  virtual std::size_t PreviousPlace(Position at, bool by_word) = 0;
  // Where the word that holds `at` starts, and where a word from `at` ends.
  virtual std::size_t WordStart(Position at) = 0;
  virtual std::size_t WordEnd(Position at) = 0;

  // The row of its line that holds `at`, and how many rows a line wraps into.
  virtual int RowOf(Position at) = 0;
  virtual int RowCount(std::size_t line) = 0;
  // Where a row starts and ends; a wrapped row ends before the space it broke at.
  virtual std::size_t RowStart(std::size_t line, int row) = 0;
  virtual std::size_t RowEnd(std::size_t line, int row) = 0;
  // Where `at` is drawn across its row, and the place in a row nearest to an x.
  virtual double XOf(Position at) = 0;
  virtual std::size_t PlaceAtX(std::size_t line, int row, double x) = 0;

  // A page key's scroll from a caret at `at`: the view moves by a page, and the answer is how many
  // rows the caret is to move, down for positive; `again` when the last page key left it there.
  virtual int Page(Position at, bool down, bool again) = 0;
};

// What the editor tells of its changes, to those that show the text or read it: the view, the
// assistive technologies, the X11 selection. Each does nothing unless overridden.
class EditorListener {
 public:
  virtual ~EditorListener() = default;

  // Before the selection's text changes or the selection goes.
  virtual void SelectionLeaving() {}
  // The user's edit, undo or redo: before it replaces [from, to), and after it, when the text that
  // took that place ends at `end` (the caret is there, or at the start of a character that the
  // bytes on either side formed); or that it was refused, changing nothing.
  virtual void BeforeEdit(std::size_t /*from*/, std::size_t /*to*/) {}
  virtual void AfterEdit(std::size_t /*end*/) {}
  virtual void EditRefused() {}
  // A change by the program, which replaces all from `from` on; and after it, when it changed the
  // text, with the caret at the end of what was added, or at the start with the view at the top.
  virtual void BeforeProgramChange(std::size_t /*from*/) {}
  virtual void AfterProgramChange(bool /*to_top*/) {}
  // After the caret or the anchor moved; `selecting` when a motion grew or shrank the selection.
  virtual void CaretMoved(bool /*selecting*/) {}
};

// The motions of the caret that keys make.
enum class Motion {
  kNextCharacter,
  kPreviousCharacter,
  kNextWord,
  kPreviousWord,
  kRowStart,
  kRowEnd,
  kRowBelow,
  kRowAbove,
  kPageBelow,
  kPageAbove,
  kTextStart,
  kTextEnd,
};

// What the deleting keys take away when nothing is selected: up to the place a motion would reach.
enum class Deletion {
  kNextCharacter,      // one character, or a whole cluster as the layout moves by it
  kPreviousCharacter,  // one character back, never a whole cluster, so that a mark can be typed again
  kWordEnd,
  kWordStart,
  kLineEnd,  // to the end of the line, not of its row
};

// The memo's text with its caret and selection, the user's edits with their undo and redo, the
// program's changes, and the motions that keys make: all that a text box does, with no widget. Its
// text is bytes (TextBuffer), its places flat offsets (line_store.h); the selection runs between
// the anchor and the caret. The layout it is given answers for rows and words; the listener hears
// every change.
class Editor {
 public:
  Editor(EditorLayout& layout, EditorListener& listener) : layout_(layout), listener_(listener) {}
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  const TextBuffer& buffer() const { return buffer_; }
  const LineStore& lines() const { return buffer_.lines(); }
  std::size_t Capacity() const { return buffer_.Capacity(); }
  void SetCapacity(std::size_t capacity) { buffer_.SetCapacity(capacity); }

  std::size_t caret() const { return caret_; }
  std::size_t anchor() const { return anchor_; }
  Position CaretPosition() const { return lines().ToPosition(caret_); }
  bool HasSelection() const { return anchor_ != caret_; }
  // From the lesser of the anchor and the caret to the greater.
  Range Selection() const { return anchor_ < caret_ ? Range{anchor_, caret_} : Range{caret_, anchor_}; }

  // ---- Changes by the program, as the listings make them (TextBuffer's line list) ----

  // Leaves the caret after the line, which is to be brought into view. Throws CapacityError,
  // changing nothing, when it does not fit.
  void Add(std::string_view line) {
    if (adding_ > 0) {
      buffer_.Add(line);
    } else {
      AddAlone(line);
    }
  }
  // The adds between the two are told to the listener as one change when they end, the caret
  // left after the last of them then: a listing of a million lines costs its lines, not a million
  // changes. Pairs may nest; the outermost one tells.
  void BeginAdds();
  void EndAdds();
  // Empties the text. Its slabs stay mapped for the change by the program that follows it, which a
  // listing's adds are (BlockMemory::KeepingEmptied); that change's end, or any other change, gives
  // back what it did not take.
  void Clear();
  // Each puts the caret at the start and the view at the top; an equal text changes nothing, and
  // past the capacity the lines that fit are kept and CapacityError is thrown.
  void SetText(std::string_view text);
  // The lines of a list, as TextBuffer::SetLines takes them.
  template <typename List>
  void SetLines(List& list) {
    ReplaceAll([&list](TextBuffer& buffer) { return buffer.SetLines(list); });
  }

  // ---- The caret and the selection ----

  void SetSelection(std::size_t anchor, std::size_t caret);
  // Moves the caret, keeping the anchor when selecting; up and down keep to their column where
  // `keep_column` says so.
  void MoveCaret(std::size_t to, bool select, bool keep_column = false);
  void Move(Motion motion, bool select);
  // Selects from `anchor` to `caret`, as a selecting motion does.
  void Select(std::size_t anchor, std::size_t caret);
  void SelectAll();
  // The word at a place, and the line with its break.
  void SelectWord(std::size_t at);
  void SelectLine(std::size_t at);

  // ---- The user's edits ----

  // Replaces [from, to) by `text`, leaving the caret after it; a change past the capacity is
  // refused, and false returned.
  bool Replace(std::size_t from, std::size_t to, const Fragment& text, EditKind kind = EditKind::kOther);
  void ReplaceSelection(const Fragment& text, EditKind kind = EditKind::kOther);
  // Replaces the selection by `text`, broken at CR LF, LF or CR.
  void Insert(std::string_view text, EditKind kind = EditKind::kOther);
  void DeleteSelection();
  // Deletes the selection, or else from the caret to where the deletion reaches.
  void Delete(Deletion deletion);
  void Undo();
  void Redo();
  // The next edit starts an undo step of its own.
  void EndUndoGroup() { buffer_.EndUndoGroup(); }

 private:
  // Runs a change by the program that replaces the whole text; `replace` returns whether it did.
  template <typename ReplaceFn>
  void ReplaceAll(ReplaceFn&& replace);
  // After a change by the program: the caret placed, and the listener told. The kept memory of a
  // clear before it goes back to the system; Clear itself keeps it, for the change after it.
  void ProgramChanged(std::size_t caret, bool to_top);
  void TellProgramChange(std::size_t caret, bool to_top);
  // Undoes or makes again the step that replaces `range`, if there is one.
  void TakeStep(std::optional<Range> range, std::optional<std::size_t> (TextBuffer::*take)());
  void Erase(std::size_t from, std::size_t to, EditKind kind);
  // The start of the piece that holds a place: the bytes on either side of an edit may have
  // formed one character, and the caret stands before it, where it is drawn.
  std::size_t StartOfPiece(std::size_t flat) const;

  // Where the motions go from a place.
  std::size_t NextCharacter(std::size_t from);
  std::size_t PreviousCharacter(std::size_t from);
  std::size_t NextWord(std::size_t from);
  std::size_t PreviousWord(std::size_t from);
  std::size_t RowStart(std::size_t from);
  std::size_t RowEnd(std::size_t from);
  // `rows` rows below (above for negative), at the column that up and down keep to; none past the
  // last row or the first.
  std::optional<std::size_t> RowBelow(std::size_t from, int rows);
  std::size_t Target(Motion motion);
  // An add outside BeginAdds, told to the listener at once.
  void AddAlone(std::string_view line);

  EditorLayout& layout_;
  EditorListener& listener_;
  TextBuffer buffer_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  int adding_ = 0;  // BeginAdds not ended yet
  double column_ = -1;  // the x that up and down keep to, -1 for the caret's own
  std::size_t paged_to_ = kNowhere;  // where the last page key left the caret, while it stays there
  static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
};

}  // namespace text

namespace text {

template <typename ReplaceFn>
void Editor::ReplaceAll(ReplaceFn&& replace) {
  listener_.SelectionLeaving();
  listener_.BeforeProgramChange(0);
  bool changed = true;
  try {
    changed = replace(buffer_);
  } catch (...) {
    ProgramChanged(0, true);
    throw;
  }
  if (changed) {
    ProgramChanged(0, true);
  } else {
    BlockMemory::GiveBackKept();
  }
}

}  // namespace text
