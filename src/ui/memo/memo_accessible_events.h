#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <optional>

#include "text/editor.h"
#include "text/fragment.h"

// What assistive technologies are told of the memo's changes, with offsets as its accessible
// interface counts them (ui/memo/memo_accessible.h). Nothing is sent, and next to nothing is done,
// while none listens (QAccessible::isActive()).
//
// A change whose removed and inserted texts are each at most kMostTextCarried is told exactly, as
// Qt's own text boxes tell theirs: a QAccessibleTextInsertEvent, RemoveEvent or UpdateEvent with
// its position and its texts. What it tells is what changed on screen, in whole characters and
// escapes: where an edit's bytes join those beside it into a character, or split one into escapes,
// those are told as removed and inserted too (text/shown_change.h), so that an assistive technology
// that applies the events to its copy of the text holds the memo's. A larger change (a listing
// replaced or cleared) is told as a QAccessibleTextUpdateEvent at its position with both texts
// empty. Qt's AT-SPI bridge takes the length of a change from the length of its text, so a text cut
// short would tell a wrong length; the whole text would cost a copy of millions of lines and a bus
// message past what the bus takes.
// With empty texts the bridge sends no text-changed signal, and the caret event that follows every
// change of the text is what the assistive technology hears: it reads the text at the caret anew,
// through the text interface.
//
// The program's changes (TMemoLines) are told when control returns to the event loop, all those of
// one turn as one change: a listing of a million lines is one event, not a million.
class MemoAccessibleEvents {
 public:
  // Tells of `editor`'s changes as changes of `memo`'s text.
  MemoAccessibleEvents(QObject& memo, const text::Editor& editor) : memo_(memo), editor_(editor) {}

  // The user's edit, undo or redo: before it replaces [from, to), and after it, when the text that
  // took that place ends at `end`.
  void BeforeEdit(std::size_t from, std::size_t to);
  void AfterEdit(std::size_t end);
  // A change by the program, which replaces all from `from` to the end of the text; and after it,
  // where it did change the text.
  void BeforeProgramChange(std::size_t from);
  void AfterProgramChange();
  // After the caret or the anchor moved.
  void CaretMoved();

 private:
  // A change noted before it is made: the span [from, to) that it may change, and what that held.
  struct Change {
    bool listened = false;  // someone listened when it was noted
    std::size_t from = 0;
    std::size_t to = 0;
    std::optional<text::Fragment> removed;  // nothing when too large to carry
  };

  Change Note(std::size_t from, std::size_t to) const;
  // Tells a change, whose span ends at `end` after it, and the caret after it.
  void Tell(const Change& change, std::size_t end);
  void TellProgramChanges();
  void TellCaret(bool text_changed);

  QObject& memo_;
  const text::Editor& editor_;
  Change edit_;
  std::size_t edit_tail_ = 0;  // how far the edit's span reaches past the bytes it replaces
  std::optional<Change> program_;  // the program's changes of this turn, not told yet
  bool program_changed_ = false;   // one of them did change the text
  text::Range selection_{0, 0};  // the selection and the caret as last told
  std::size_t caret_ = 0;
};
