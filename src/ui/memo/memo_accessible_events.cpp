/*
 * Turns changes of the memo's text and caret into Qt accessibility events. A change is noted
 * before it is made, while the old text can still be copied, and told afterwards by comparing that
 * copy with the new text. The user's edits are told at once; the program's are gathered into one
 * pending change, told from a zero timer or before the next edit or caret move, so that events
 * keep the order of the changes. The last selection and caret are kept to tell what moved.
 */
#include "ui/memo/memo_accessible_events.h"

#include <QAccessible>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "text/shown_change.h"
#include "ui/memo/memo_accessible.h"
#include "ui/memo/shown_string.h"

MemoAccessibleEvents::Change MemoAccessibleEvents::Note(std::size_t from, std::size_t to) const {
  Change change;
  change.listened = QAccessible::isActive();
  if (!change.listened) return change;
  change.from = from;
  change.to = to;
  if (to - from <= kMostTextCarried) change.removed = editor_.lines().Extract(from, to);
  return change;
}

void MemoAccessibleEvents::BeforeEdit(std::size_t from, std::size_t to) {
  // Pending changes must be told now: Tell reads the current text, which this edit is about to
  // alter.
  TellProgramChanges();
  if (!QAccessible::isActive()) {
    edit_ = Change();
    return;
  }
  const text::Range span = text::EditSpan(editor_.lines(), from, to);
  edit_ = Note(span.from, span.to);
  // The span may reach past the replaced bytes, and the edit only shifts that tail. If [10, 12) is
  // replaced within a span ending at 14, the tail is 2; new text ending at 15 then puts the span's
  // end at 17.
  edit_tail_ = span.to - to;
}

void MemoAccessibleEvents::AfterEdit(std::size_t end) {
  if (edit_.listened) Tell(edit_, end + edit_tail_);
}

void MemoAccessibleEvents::BeforeProgramChange(std::size_t from) {
  if (!QAccessible::isActive()) {
    program_.reset();
    program_changed_ = false;
    return;
  }
  const std::size_t end = editor_.buffer().Size();
  if (!program_) {
    program_ = Note(from, end);
    program_changed_ = false;
    // With the memo as its context, the timer's call is dropped if the memo is destroyed first.
    QTimer::singleShot(0, &memo_, [this] { TellProgramChanges(); });
  } else if (from < program_->from) {
    // The text before this turn's changes is as it was: it is removed with what they removed.
    Change earlier = Note(from, program_->from);
    // A change from 50 in a text of 80 notes [50, 80); a later one from 20 adds only [20, 50),
    // making [20, 80). A later change from 50 or beyond needs no note, since its old text is
    // already held.
    earlier.to = program_->to;
    if (earlier.removed && program_->removed && earlier.to - earlier.from <= kMostTextCarried) {
      earlier.removed->Append(*program_->removed);
    } else {
      earlier.removed.reset();
    }
    *program_ = std::move(earlier);
  }
}

void MemoAccessibleEvents::AfterProgramChange() {
  // Heard, the change is told with the others of this turn; unheard, the caret is only noted.
  if (program_) {
    program_changed_ = true;
  } else {
    TellCaret(true);
  }
}

void MemoAccessibleEvents::TellProgramChanges() {
  if (!program_) return;
  // Taken out before it is told, so that a timer firing after an edit has already told it finds
  // nothing to repeat.
  const Change change = std::move(*program_);
  program_.reset();
  if (std::exchange(program_changed_, false)) Tell(change, editor_.buffer().Size());
}

void MemoAccessibleEvents::CaretMoved() {
  TellProgramChanges();
  TellCaret(false);
}

void MemoAccessibleEvents::Tell(const Change& change, std::size_t end) {
  if (QAccessible::isActive()) {
    const text::LineStore& lines = editor_.lines();
    const int caret = AccessibleOffset(lines, editor_.caret());
    auto send = [caret](QAccessibleTextCursorEvent&& event) {
      event.setCursorPosition(caret);
      QAccessible::updateAccessibility(&event);
    };
    // Either side being too large is enough to send empty texts.
    if (!change.removed || end - change.from > kMostTextCarried) {
      send(QAccessibleTextUpdateEvent(&memo_, AccessibleOffset(lines, change.from), QString(), QString()));
      TellCaret(true);
      return;
    }
    const text::Fragment now = lines.Extract(change.from, end);
    const text::ShownDifference difference = text::DifferenceOf(*change.removed, now);
    // The difference is counted from the start of the span, so its offset is added to the span's
    // own to get a place in the text.
    const int position = AccessibleOffset(lines, change.from + difference.same_before);
    const QString removed = ShownString(*change.removed, difference.same_before, difference.before_to);
    const QString inserted = ShownString(now, difference.same_before, difference.after_to);
    if (removed.isEmpty() && inserted.isEmpty()) {
      TellCaret(false);  // nothing changed on screen
      return;
    }
    if (removed.isEmpty()) {
      send(QAccessibleTextInsertEvent(&memo_, position, inserted));
    } else if (inserted.isEmpty()) {
      send(QAccessibleTextRemoveEvent(&memo_, position, removed));
    } else {
      send(QAccessibleTextUpdateEvent(&memo_, position, removed, inserted));
    }
  }
  TellCaret(true);
}

void MemoAccessibleEvents::TellCaret(bool text_changed) {
  const text::Range selection = editor_.Selection();
  const std::size_t caret = editor_.caret();
  // After a change of the text the caret is told even where its offset stayed: the text at it is new.
  const bool moved = text_changed || caret != caret_;
  // The selection is a span: it changed when its ends did, not while it stayed empty.
  const bool reselected = selection != selection_ && (selection.from != selection.to || selection_.from != selection_.to);
  // Recorded even while nobody listens, so that a later listener's first events compare with the
  // present state. A caret going from 5 to 8 without a selection is no reselection; a selection of
  // 5 to 9 collapsing to 9 is one.
  selection_ = selection;
  caret_ = caret;
  if (!QAccessible::isActive()) return;
  const text::LineStore& lines = editor_.lines();
  if (moved) {
    QAccessibleTextCursorEvent event(&memo_, AccessibleOffset(lines, caret));
    QAccessible::updateAccessibility(&event);
  }
  if (reselected) {
    QAccessibleTextSelectionEvent event(&memo_, AccessibleOffset(lines, selection.from), AccessibleOffset(lines, selection.to));
    event.setCursorPosition(AccessibleOffset(lines, caret));
    QAccessible::updateAccessibility(&event);
  }
}
