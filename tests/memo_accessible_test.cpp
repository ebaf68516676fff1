/*
 * Checks how a TMemo presents itself through Qt's accessibility interfaces: its role and state,
 * reading by range and by item, caret and selection, editing, screen geometry and the events it
 * sends. Each test asks the widget for its interface and compares the answer with the shown text,
 * in which a stray byte appears as a four-unit escape and offsets count UTF-16 units, while the
 * editor beneath counts bytes. The event tests put an EventLog in place of Qt's update handler,
 * run an action, let the event loop run and then read what was logged. That turn of the loop has
 * to come before the log is read, since changes the program makes are held back until then.
 */
#include "ui/memo/memo_accessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "marked_text.h"
#include "qt_printers.h"
#include "shown_memo.h"
#include "ui/memo/shown_string.h"
#include "ui/memo/t_memo.h"

namespace {

// Qt caches the interface and owns it, so callers do not delete it, and it is valid no longer than
// the memo is.
QAccessibleInterface* AccessibleOf(TMemo& memo) { return QAccessible::queryAccessibleInterface(&memo); }

// The program's changes are told when control is back in the event loop.
void BackToTheEventLoop() { QCoreApplication::processEvents(); }

// Fails the test when the memo offers no text interface. The check is an EXPECT because gtest's
// ASSERT macros return without a value, which a function returning a reference cannot do.
QAccessibleTextInterface& TextOf(TMemo& memo) {
  QAccessibleTextInterface* text = AccessibleOf(memo)->textInterface();
  EXPECT_NE(text, nullptr);
  return *text;
}

// The text events sent while it lives, as an assistive technology listening would receive them,
// one line each. Qt sends none unless the platform says that one listens, which only its plugin
// can say: here it is told to.
class EventLog {
 public:
  // log_ is set before the handler is installed, because Record writes through it from the first
  // event on. The platform's former activity and the former handler are kept so that the
  // destructor can put both back and later tests start as this one did.
  EventLog() : platform_(*QGuiApplicationPrivate::platformIntegration()->accessibility()) {
    was_active_ = platform_.isActive();
    log_ = this;
    // While a handler is installed Qt hands events to it instead of to the platform, so nothing
    // told here reaches a real screen reader.
    previous_ = QAccessible::installUpdateHandler(&Record);
    platform_.setActive(true);
  }
  // The handler goes before log_ is cleared, or an event arriving in between would be written
  // through a null pointer. log_ returns to null and not to an earlier log, so one EventLog at a
  // time may live.
  ~EventLog() {
    platform_.setActive(was_active_);
    QAccessible::installUpdateHandler(previous_);
    log_ = nullptr;
  }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // One line an event in the order sent, such as `inserted@2 "x" caret 3` or `selection 2..3 caret
  // 3`. The event tests compare these strings exactly, so a change of format here has to be made
  // in their expected lists too.
  std::vector<std::string> told;

  // The text changes told, each as a screen reader applies it: `removed` at `at` becomes `inserted`.
  struct TextChange {
    int at;
    QString removed;
    QString inserted;
  };
  // Filled by Record alongside `told`, but without caret and selection events. An insertion has an
  // empty `removed` and a removal an empty `inserted`, so one replace applies any of the three
  // kinds.
  std::vector<TextChange> changes;

  // `text` as an assistive technology that held it before holds it after the changes told; each
  // change must remove what is there.
  QString Replayed(QString text) const {
    // The order matters: each position refers to the text as the changes before it left it. From
    // "ab\ncd", "x" inserted at 2 gives "abx\ncd", and only in that text can a following removal
    // at 2 find its "x".
    for (const TextChange& change : changes) {
      // Past the end mid() returns less than was asked for, so a change reaching beyond the text
      // fails here as well. EXPECT lets the replay go on and show later mismatches.
      EXPECT_EQ(text.mid(change.at, change.removed.size()), change.removed) << "at " << change.at;
      text.replace(change.at, change.removed.size(), change.inserted);
    }
    return text;
  }

 private:
  // The text is turned into UTF-8 and line breaks stay as they are, so an expected string holds a
  // real newline between its quotes.
  static std::string Quoted(const QString& text) { return '"' + text.toStdString() + '"'; }

  // Static because Qt takes a plain function pointer as its handler, which is why the current log
  // is reached through log_.
  static void Record(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    if (type != QAccessible::TextInserted && type != QAccessible::TextRemoved && type != QAccessible::TextUpdated &&
        type != QAccessible::TextSelectionChanged && type != QAccessible::TextCaretMoved)
      return;  // focus and the like, which Qt tells of itself
    // Each of these is a cursor event too.
    const std::string cursor = std::to_string(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
    // Ends each line but a plain caret event's. The replay tests cut a line at its last " caret ",
    // so the spaces around the word are part of the format.
    const std::string caret = " caret " + cursor;
    // Stands for TextCaretMoved, the one type let through above that has no branch below; the
    // other branches overwrite it.
    std::string line = "caret " + cursor;  // as a caret event tells it
    if (type == QAccessible::TextInserted) {
      const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
      line = "inserted@" + std::to_string(inserted->changePosition()) + " " + Quoted(inserted->textInserted()) + caret;
      log_->changes.push_back({inserted->changePosition(), QString(), inserted->textInserted()});
    } else if (type == QAccessible::TextRemoved) {
      const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
      line = "removed@" + std::to_string(removed->changePosition()) + " " + Quoted(removed->textRemoved()) + caret;
      log_->changes.push_back({removed->changePosition(), removed->textRemoved(), QString()});
    } else if (type == QAccessible::TextUpdated) {
      const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
      line = "updated@" + std::to_string(updated->changePosition()) + " " + Quoted(updated->textRemoved()) + "->" +
             Quoted(updated->textInserted()) + caret;
      log_->changes.push_back({updated->changePosition(), updated->textRemoved(), updated->textInserted()});
    } else if (type == QAccessible::TextSelectionChanged) {
      const auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
      line = "selection " + std::to_string(selection->selectionStart()) + ".." +
             std::to_string(selection->selectionEnd()) + caret;
    }
    log_->told.push_back(line);
  }

  // Shared between the static handler and the living log: null whenever no EventLog exists.
  static inline EventLog* log_ = nullptr;
  QPlatformAccessibility& platform_;
  bool was_active_;
  QAccessible::UpdateHandler previous_;
};

// ---- What it is ----

TEST(MemoAccessible, IsAnEditableMultiLineTextThatTellsWhetherItHasTheFocus) {
  ShownMemo shown;
  QAccessibleInterface* accessible = AccessibleOf(shown.memo);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_NE(accessible->textInterface(), nullptr);
  EXPECT_NE(accessible->editableTextInterface(), nullptr);
  QAccessible::State state = accessible->state();
  EXPECT_TRUE(state.multiLine);
  EXPECT_TRUE(state.editable);
  EXPECT_TRUE(state.focusable);
  EXPECT_TRUE(state.focused);

  shown.memo.clearFocus();
  // State is a plain value copied when asked for, so it has to be fetched again to see the lost
  // focus.
  state = accessible->state();
  EXPECT_TRUE(state.focusable);
  EXPECT_FALSE(state.focused);
}

// ---- Reading ----

// Three lines: two-byte characters; an emoji, which is a surrogate pair, and a stray byte, which
// shows as a four-unit escape; and two sentences. Units: line 0 is [0, 7) and its break 7, line 1
// [8, 21) (the emoji 9-10, the escape 13-16) and its break 21, line 2 [22, 42).
const char* const kMixed = "gr\xc3\xb6\xc3\x9f" "e x\na\xf0\x9f\x98\x80" "b \xff end\nTwo words. Next one.";
// What kMixed looks like on screen, with the stray byte written out as a backslash, "x" and two
// digits. The literals are split after some escapes because a hex escape takes in every hex digit
// that follows: without the split, the "e" after \x9f would become part of the number.
const QString kMixedShown = QString::fromUtf8("gr\xc3\xb6\xc3\x9f" "e x\na\xf0\x9f\x98\x80" "b \\xFF end\nTwo words. Next one.");

TEST(MemoAccessible, AnyRangeReadsAsTheSameRangeOfTheShownText) {
  TMemo memo;
  memo.Lines->SetText(kMixed);
  QAccessibleTextInterface& text = TextOf(memo);
  ASSERT_EQ(text.characterCount(), kMixedShown.size());
  // The expected offsets in the tables below are counted by hand for 42 units. A change to kMixed
  // stops here first, and those tables then need counting again.
  ASSERT_EQ(text.characterCount(), 42);
  // An end of -1 reads up to the end of the text.
  EXPECT_EQ(text.text(0, -1), kMixedShown);
  EXPECT_EQ(AccessibleOf(memo)->text(QAccessible::Value), kMixedShown);
  // Every range, those that start or end inside the escape or the emoji among them.
  for (int from = 0; from <= 42; ++from) {
    // Both bounds may be 42 and `to` starts at `from`, so the 946 ranges include 43 empty ones,
    // the last of them at the very end of the text.
    for (int to = from; to <= 42; ++to) ASSERT_EQ(text.text(from, to), kMixedShown.mid(from, to - from)) << from << ".." << to;
  }
}

// Offsets count UTF-16 units, as Qt's own text box counts them under the same AT-SPI bridge: a
// range that ends or starts between the halves of a surrogate pair reads as that box reads it.
TEST(MemoAccessible, ReadsEveryRangeAsQtsOwnTextBoxReadsIt) {
  // Three of the characters here are four-byte sequences, which take two units each; the other
  // nine take one, so the text has 15 units. Some ranges therefore start or end in the middle of a
  // pair, which is where two implementations could differ.
  const QString shown = QString::fromUtf8("ab\xf0\x9f\x98\x80" "cd\n\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb" "e\xcc\x81" "f");
  TMemo memo;
  memo.setPlainText(shown);
  QPlainTextEdit qt;
  qt.setPlainText(shown);
  QAccessibleTextInterface& ours = TextOf(memo);
  QAccessibleTextInterface* theirs = QAccessible::queryAccessibleInterface(&qt)->textInterface();
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(ours.characterCount(), theirs->characterCount());
  for (int from = 0; from <= ours.characterCount(); ++from) {
    for (int to = from; to <= ours.characterCount(); ++to)
      ASSERT_EQ(ours.text(from, to), theirs->text(from, to)) << from << ".." << to;
  }
}

// Picks which of textAtOffset, textBeforeOffset and textAfterOffset a case calls.
enum class Where { kAt, kBefore, kAfter };

struct BoundaryCase {
  const char* name;
  Where where;
  QAccessible::TextBoundaryType boundary;
  // In shown units, with two special values: -1 means the end of the text and -2 the caret, which
  // is at 0 in these tests because nothing moves it after the text is set.
  int offset;
  // A half-open range: the emoji at units 9 and 10 is 9 to 11. An empty range, as 42 to 42 at the
  // end of the text, is a different answer from -1.
  int start, end;  // -1 where there is no such item
};

class MemoAccessibleBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(MemoAccessibleBoundary, FindsTheItemAsAScreenReaderAsksForIt) {
  const BoundaryCase& c = GetParam();
  TMemo memo;
  memo.Lines->SetText(kMixed);
  QAccessibleTextInterface& text = TextOf(memo);
  // No case expects -3, so a call that leaves its out parameters untouched fails instead of
  // passing by chance.
  int start = -3, end = -3;
  QString found;
  if (c.where == Where::kAt) found = text.textAtOffset(c.offset, c.boundary, &start, &end);
  if (c.where == Where::kBefore) found = text.textBeforeOffset(c.offset, c.boundary, &start, &end);
  if (c.where == Where::kAfter) found = text.textAfterOffset(c.offset, c.boundary, &start, &end);
  EXPECT_EQ(start, c.start);
  EXPECT_EQ(end, c.end);
  // The returned string has to agree with the returned range. Where there is no item a null string
  // is expected, which compares equal to an empty one.
  EXPECT_EQ(found, c.start < 0 ? QString() : kMixedShown.mid(c.start, c.end - c.start));
}

using QA = QAccessible;
INSTANTIATE_TEST_SUITE_P(
    Items, MemoAccessibleBoundary,
    ::testing::Values(BoundaryCase{"FirstCharacter", Where::kAt, QA::CharBoundary, 0, 0, 1},
                      BoundaryCase{"TwoByteCharacter", Where::kAt, QA::CharBoundary, 2, 2, 3},
                      BoundaryCase{"ABreakIsACharacter", Where::kAt, QA::CharBoundary, 7, 7, 8},
                      BoundaryCase{"Emoji", Where::kAt, QA::CharBoundary, 9, 9, 11},
                      BoundaryCase{"EmojiFromItsSecondHalf", Where::kAt, QA::CharBoundary, 10, 9, 11},
                      BoundaryCase{"Escape", Where::kAt, QA::CharBoundary, 13, 13, 17},
                      BoundaryCase{"EscapeFromInside", Where::kAt, QA::CharBoundary, 15, 13, 17},
                      BoundaryCase{"NoCharacterAtTheEnd", Where::kAt, QA::CharBoundary, 42, 42, 42},
                      BoundaryCase{"CharacterBeforeTheEmoji", Where::kBefore, QA::CharBoundary, 9, 8, 9},
                      BoundaryCase{"CharacterAfterTheEmoji", Where::kAfter, QA::CharBoundary, 9, 11, 12},
                      BoundaryCase{"CharacterBeforeALineIsTheBreak", Where::kBefore, QA::CharBoundary, 8, 7, 8},
                      BoundaryCase{"LastCharacterBeforeTheEnd", Where::kBefore, QA::CharBoundary, -1, 41, 42},
                      BoundaryCase{"CaretOffset", Where::kAt, QA::CharBoundary, -2, 0, 1},
                      BoundaryCase{"NothingBeforeTheStart", Where::kBefore, QA::CharBoundary, 0, -1, -1},
                      BoundaryCase{"NothingPastTheEnd", Where::kAt, QA::CharBoundary, 43, -1, -1},
                      BoundaryCase{"WordWithTwoByteCharacters", Where::kAt, QA::WordBoundary, 3, 0, 5},
                      BoundaryCase{"WordAfterAnEscape", Where::kAt, QA::WordBoundary, 19, 18, 21},
                      BoundaryCase{"WordAfterALineEnd", Where::kAfter, QA::WordBoundary, 21, 22, 25},
                      BoundaryCase{"FirstSentence", Where::kAt, QA::SentenceBoundary, 30, 22, 33},
                      BoundaryCase{"SecondSentence", Where::kAfter, QA::SentenceBoundary, 30, 33, 42},
                      BoundaryCase{"LineWithItsBreak", Where::kAt, QA::LineBoundary, 10, 8, 22},
                      BoundaryCase{"LineAtItsBreak", Where::kAt, QA::LineBoundary, 21, 8, 22},
                      BoundaryCase{"LastLineAtTheEnd", Where::kAt, QA::LineBoundary, 42, 22, 42},
                      BoundaryCase{"LineBefore", Where::kBefore, QA::LineBoundary, 10, 0, 8},
                      BoundaryCase{"LineAfter", Where::kAfter, QA::LineBoundary, 10, 22, 42},
                      BoundaryCase{"NoLineAfterTheLast", Where::kAfter, QA::LineBoundary, 30, -1, -1},
                      BoundaryCase{"ParagraphIsALine", Where::kAt, QA::ParagraphBoundary, 0, 0, 8},
                      BoundaryCase{"NoBoundaryIsTheWholeText", Where::kAt, QA::NoBoundary, 5, 0, 42}),
    [](const auto& test) { return test.param.name; });

TEST(MemoAccessible, CaretAndSelectionGoWhereTheyAreSetAndReadBack) {
  TMemo memo;
  memo.Lines->SetText(kMixed);
  QAccessibleTextInterface& text = TextOf(memo);
  text.setCursorPosition(11);
  EXPECT_EQ(text.cursorPosition(), 11);
  EXPECT_EQ(memo.editor().caret(), memo.editor().buffer().lines().ToFlat({1, 5}));
  EXPECT_EQ(text.selectionCount(), 0);
  // An offset inside the escape stands for its start, where the caret can be.
  text.setCursorPosition(15);
  EXPECT_EQ(text.cursorPosition(), 13);

  // The first argument is the selection's index, and the memo has one selection at most in these
  // checks. The caret goes to the end given last.
  text.setSelection(0, 9, 17);
  EXPECT_EQ(text.selectionCount(), 1);
  int start = -1, end = -1;
  text.selection(0, &start, &end);
  EXPECT_EQ(start, 9);
  EXPECT_EQ(end, 17);
  EXPECT_EQ(text.cursorPosition(), 17);
  // Looks at the selection from the editor's side: the byte offsets it holds must enclose the same
  // characters, the escape standing for its single byte.
  EXPECT_EQ(ShownString(memo.editor().lines(), memo.editor().anchor(), memo.editor().caret()), QString::fromUtf8("\xf0\x9f\x98\x80" "b \\xFF"));

  text.removeSelection(0);
  EXPECT_EQ(text.selectionCount(), 0);
  text.selection(0, &start, &end);
  // With no selection both ends read as 0, not as the caret's place, while the caret itself stays
  // at 17.
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(text.cursorPosition(), 17);

  // A selection made backwards leaves the caret at its start.
  text.addSelection(22, 8);
  text.selection(0, &start, &end);
  EXPECT_EQ(start, 8);
  EXPECT_EQ(end, 22);
  EXPECT_EQ(text.cursorPosition(), 8);
}

// ---- Editing ----

struct EditCase {
  const char* name;
  // Receives offsets in units of the shown kMixed.
  std::function<void(QAccessibleEditableTextInterface&)> edit;
  // The text as Lines->Text() gives it: lines end in "\r\n", the last one too, although kMixed has
  // plain "\n" and no final break.
  std::string result;
};

class MemoAccessibleEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(MemoAccessibleEdit, EditsAsTheUserAndUndoesLikewise) {
  const EditCase& c = GetParam();
  TMemo memo;
  memo.Lines->SetText(kMixed);
  // Read back instead of compared with kMixed, since Text() writes line ends differently from the
  // way they were set.
  const std::string before = memo.Lines->Text();
  c.edit(*AccessibleOf(memo)->editableTextInterface());
  EXPECT_EQ(memo.Lines->Text(), c.result);
  // A single Undo must restore the whole text, so a replacement, which both removes and inserts,
  // has to be one step in the history.
  memo.editor().Undo();
  EXPECT_EQ(memo.Lines->Text(), before);
  memo.editor().Redo();
  EXPECT_EQ(memo.Lines->Text(), c.result);
}

// The replacement takes out two characters and puts in four, so six would become eight where six
// are allowed. It has to be refused as a whole: keeping just the removal would leave "abef". The
// caret waits at 1, away from the edited range, so that one moved by the attempt would show.
TEST(MemoAccessible, AnEditPastTheCapacityChangesNeitherTextNorSelection) {
  TMemo memo;
  memo.SetCapacity(6);
  memo.Lines->SetText("abcdef");
  memo.editor().SetSelection(1, 1);
  AccessibleOf(memo)->editableTextInterface()->replaceText(2, 4, "xyzw");
  EXPECT_EQ(memo.Lines->Text(), "abcdef\r\n");
  EXPECT_EQ(memo.editor().anchor(), 1u);
  EXPECT_EQ(memo.editor().caret(), 1u);
}

// Offsets are in shown units while results are in bytes, so the lengths differ. Deleting 9 to 11
// removes the emoji's four bytes, and replacing 13 to 17, four units of escape, replaces one byte
// by two. Deleting 21 to 22 removes a line break and joins the two lines.
INSTANTIATE_TEST_SUITE_P(
    Edits, MemoAccessibleEdit,
    ::testing::Values(
        EditCase{"InsertAfterTheEmoji", [](auto& e) { e.insertText(11, QString::fromUtf8("\xc3\xa9")); },
                 "gr\xc3\xb6\xc3\x9f" "e x\r\na\xf0\x9f\x98\x80\xc3\xa9" "b \xff end\r\nTwo words. Next one.\r\n"},
        EditCase{"InsertLines", [](auto& e) { e.insertText(8, "new\nline "); },
                 "gr\xc3\xb6\xc3\x9f" "e x\r\nnew\r\nline a\xf0\x9f\x98\x80" "b \xff end\r\nTwo words. Next one.\r\n"},
        EditCase{"DeleteTheEmoji", [](auto& e) { e.deleteText(9, 11); },
                 "gr\xc3\xb6\xc3\x9f" "e x\r\nab \xff end\r\nTwo words. Next one.\r\n"},
        EditCase{"DeleteABreak", [](auto& e) { e.deleteText(21, 22); },
                 "gr\xc3\xb6\xc3\x9f" "e x\r\na\xf0\x9f\x98\x80" "b \xff endTwo words. Next one.\r\n"},
        EditCase{"ReplaceTheEscape", [](auto& e) { e.replaceText(13, 17, QString::fromUtf8("\xc3\xbf")); },
                 "gr\xc3\xb6\xc3\x9f" "e x\r\na\xf0\x9f\x98\x80" "b \xc3\xbf end\r\nTwo words. Next one.\r\n"}),
    [](const auto& test) { return test.param.name; });

// ---- Geometry ----

TEST(MemoAccessible, ACharactersRectHoldsThePointThatFindsIt) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->SetText("abc\nd\xf0\x9f\x98\x80" "e\xff" "f");  // units: d 4, emoji 5-6, e 7, escape 8-11, f 12
  QAccessibleTextInterface& text = TextOf(memo);
  // Each of these is the first unit of its character. Units inside one, such as 6 and 10, cannot
  // come back from offsetAtPoint, so they are checked separately below.
  for (int offset : {0, 2, 4, 5, 7, 8, 12}) {
    const QRect rect = text.characterRect(offset);
    ASSERT_FALSE(rect.isEmpty()) << offset;
    EXPECT_TRUE(memo.rect().contains(memo.mapFromGlobal(rect.center()))) << offset;  // screen coordinates
    EXPECT_EQ(text.offsetAtPoint(rect.center()), offset) << offset;
    // The left edge belongs to the character itself and not to the one before it.
    EXPECT_EQ(text.offsetAtPoint(rect.topLeft()), offset) << offset;
  }
  // A unit inside an emoji or an escape has the rectangle of the whole character.
  EXPECT_EQ(text.characterRect(6), text.characterRect(5));
  EXPECT_EQ(text.characterRect(10), text.characterRect(8));
  EXPECT_GT(text.characterRect(8).width(), text.characterRect(7).width());  // an escape is four glyphs wide
  EXPECT_GT(text.characterRect(4).top(), text.characterRect(0).top());
  // A point outside the memo has no offset, which reads as -1.
  EXPECT_EQ(text.offsetAtPoint(memo.mapToGlobal(QPoint(-5, -5))), -1);
}

TEST(MemoAccessible, ScrollingToASubstringBringsItIntoView) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->SetText(NumberedLines(200));
  QAccessibleTextInterface& text = TextOf(memo);
  int start = 0, end = 0;
  // Asks for the line around the last unit, which gives the range to scroll to without counting
  // the text by hand.
  text.textAtOffset(text.characterCount() - 1, QAccessible::LineBoundary, &start, &end);
  // A character out of view has an empty rectangle. Were the last line visible already, the check
  // after scrolling would prove nothing, so the test stops here.
  ASSERT_TRUE(text.characterRect(start).isEmpty());
  text.scrollToSubstring(start, end);
  EXPECT_FALSE(text.characterRect(start).isEmpty());
  EXPECT_EQ(memo.editor().caret(), 0u);  // scrolling leaves the caret where it was
}

// ---- Events ----

struct EventCase {
  const char* name;
  std::function<void(TMemo&)> action;
  // The complete list in order; an event too many or too few fails the case.
  std::vector<std::string> told;
};

class MemoAccessibleEvents : public ::testing::TestWithParam<EventCase> {};

// The memo holds "ab\ncd" with the caret after "ab" when the action starts.
TEST_P(MemoAccessibleEvents, TellTheChangeItsPlaceAndTheCaret) {
  const EventCase& c = GetParam();
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->SetText("ab\ncd");
  memo.editor().SetSelection(2, 2);
  // Made after the text and caret are set, so the expected lists begin with the action. Being
  // declared after the memo, it is also destroyed first and hears nothing of the memo's own end.
  EventLog log;
  c.action(memo);
  // Without this turn of the loop the changes made through Lines would not be in the log yet.
  BackToTheEventLoop();
  EXPECT_EQ(log.told, c.told);
}

// A text change comes before the caret event that follows it, and its caret is already the new
// one. Keys typed are told one by one, while program changes made in one turn are merged.
// Positions count shown units: adding "e\xff" to the five units of "ab\ncd" inserts a break, "e",
// a four-unit escape and a break, seven units, which puts the caret at 12.
INSTANTIATE_TEST_SUITE_P(
    Actions, MemoAccessibleEvents,
    ::testing::Values(
        EventCase{"Typing", [](TMemo& m) { QTest::keyClicks(&m, "xy"); },
                  {"inserted@2 \"x\" caret 3", "caret 3", "inserted@3 \"y\" caret 4", "caret 4"}},
        EventCase{"Backspace", [](TMemo& m) { QTest::keyClick(&m, Qt::Key_Backspace); },
                  {"removed@1 \"b\" caret 1", "caret 1"}},
        EventCase{"Return", [](TMemo& m) { QTest::keyClick(&m, Qt::Key_Return); },
                  {"inserted@2 \"\n\" caret 3", "caret 3"}},
        EventCase{"CaretMove", [](TMemo& m) { QTest::keyClick(&m, Qt::Key_Right); }, {"caret 3"}},
        EventCase{"Selecting", [](TMemo& m) { QTest::keySequence(&m, QKeySequence::SelectNextChar); },
                  {"caret 3", "selection 2..3 caret 3"}},
        EventCase{"SelectingBackwards", [](TMemo& m) { QTest::keySequence(&m, QKeySequence::SelectPreviousChar); },
                  {"caret 1", "selection 1..2 caret 1"}},
        EventCase{"TypingOverASelection",
                  [](TMemo& m) {
                    // Selects the line break, units 2 to 3, so the key that follows replaces "\n"
                    // by "x". That is told as one update, not as a removal and an insertion, and
                    // then the selection is told as empty.
                    QTest::keySequence(&m, QKeySequence::SelectNextChar);
                    QTest::keyClick(&m, Qt::Key_X);
                  },
                  {"caret 3", "selection 2..3 caret 3", "updated@2 \"\n\"->\"x\" caret 3", "caret 3",
                   "selection 3..3 caret 3"}},
        EventCase{"UndoAndRedo",
                  [](TMemo& m) {
                    QTest::keyClicks(&m, "x");
                    m.editor().Undo();
                    m.editor().Redo();
                  },
                  {"inserted@2 \"x\" caret 3", "caret 3", "removed@2 \"x\" caret 2", "caret 2", "inserted@2 \"x\" caret 3",
                   "caret 3"}},
        EventCase{"AddClosesTheLastLine", [](TMemo& m) { m.Lines->Add("e\xff"); },
                  {"inserted@5 \"\ne\\xFF\n\" caret 12", "caret 12"}},
        EventCase{"AddsInOneTurnAreOneInsert",
                  [](TMemo& m) {
                    // The first Add also closes the open line "cd", so it inserts "\nx\n" at 5;
                    // the second follows with "y\n". Together that is one insertion of five units,
                    // with the caret at 10.
                    m.Lines->Add("x");
                    m.Lines->Add("y");
                  },
                  {"inserted@5 \"\nx\ny\n\" caret 10", "caret 10"}},
        EventCase{"AListingInOneTurnIsOneUpdate",
                  [](TMemo& m) {
                    // The emptied text in between is never told: old and new text are compared
                    // over the whole turn.
                    m.Lines->Clear();
                    m.Lines->Add("x");
                    m.Lines->Add("y");
                  },
                  {"updated@0 \"ab\ncd\"->\"x\ny\n\" caret 4", "caret 4"}},
        EventCase{"AnEditAfterAnAddTellsTheAddFirst",
                  [](TMemo& m) {
                    // Still untold when the key arrives. It has to be told before the typing, or
                    // the insertion at 8 would refer to a place the listener's five-unit text does
                    // not have.
                    m.Lines->Add("x");
                    QTest::keyClicks(&m, "z");
                  },
                  {"inserted@5 \"\nx\n\" caret 8", "caret 8", "inserted@8 \"z\" caret 9", "caret 9"}},
        EventCase{"SetText", [](TMemo& m) { m.Lines->SetText("new"); }, {"updated@0 \"ab\ncd\"->\"new\" caret 0", "caret 0"}},
        EventCase{"ASetTextAfterAnAddInOneTurnIsOneUpdateFromTheStart",
                  [](TMemo& m) {
                    // This line is gone again before the turn ends, so the update names "ab\ncd"
                    // as the text removed, which is what a listener still holds.
                    m.Lines->Add("x");
                    m.Lines->SetText("new");
                  },
                  {"updated@0 \"ab\ncd\"->\"new\" caret 0", "caret 0"}},
        EventCase{"Clear", [](TMemo& m) { m.Lines->Clear(); }, {"removed@0 \"ab\ncd\" caret 0", "caret 0"}},
        EventCase{"AnEqualTextChangesNothing", [](TMemo& m) { m.Lines->SetText("ab\r\ncd"); }, {}},
        EventCase{"AnAssistiveTechnologysEdit",
                  [](TMemo& m) { AccessibleOf(m)->editableTextInterface()->replaceText(0, 1, "A"); },
                  {"caret 1", "selection 0..1 caret 1", "updated@0 \"a\"->\"A\" caret 1", "caret 1",
                   "selection 1..1 caret 1"}}),
    [](const auto& test) { return test.param.name; });

struct ReplayCase {
  const char* name;
  std::string text;  // marked as Marked writes it
  std::function<void(TMemo&)> action;
  std::string result;                // likewise
  std::vector<std::string> changes;  // as the log tells them, without the caret
};

// gtest finds this by its name and argument type and prints the case's name when a test fails,
// instead of the object's raw bytes.
void PrintTo(const ReplayCase& c, std::ostream* out) { *out << c.name; }

class MemoAccessibleReplay : public ::testing::TestWithParam<ReplayCase> {};

// The bytes beside an edit may join into a character or split into escapes: what is told is what
// changed on screen, so that a copy of the old text that the changes are applied to is the new one.
TEST_P(MemoAccessibleReplay, TheChangesToldTurnTheOldTextIntoTheNew) {
  const ReplayCase& c = GetParam();
  ShownMemo shown;
  TMemo& memo = shown.memo;
  SetMarked(memo.editor(), c.text);
  // Makes sure the marks were read as meant, so that a mistake in a case's text is not taken for a
  // fault of the action.
  ASSERT_EQ(Marked(memo.editor()), c.text);
  // Read before the action, as the copy a listener would hold.
  const QString before = TextOf(memo).text(0, -1);
  EventLog log;
  c.action(memo);
  BackToTheEventLoop();
  EXPECT_EQ(Marked(memo.editor()), c.result);
  // Checks the changes by their effect, and the comparison at the end checks their extent: telling
  // the whole text as replaced would pass here but not there.
  EXPECT_EQ(log.Replayed(before), TextOf(memo).text(0, -1));
  // Leaves out caret and selection events and cuts the caret from the rest, so `inserted@4 "a"
  // caret 5` becomes `inserted@4 "a"`. The cut is at the last " caret ", so the same word inside
  // the quoted text does no harm.
  std::vector<std::string> changes;
  for (const std::string& line : log.told)
    if (line.rfind("caret", 0) != 0 && line.rfind("selection", 0) != 0) changes.push_back(line.substr(0, line.rfind(" caret ")));
  EXPECT_EQ(changes, c.changes);
}

void Backspace(TMemo& m) { QTest::keyClick(&m, Qt::Key_Backspace); }
void Delete(TMemo& m) { QTest::keyClick(&m, Qt::Key_Delete); }

// In the expected changes a double backslash is an escape as shown and a single one a byte.
// Backspace over the X in "a\xc3X\xa9b" lets two stray bytes join, so the update covers nine shown
// units, two escapes and the X, and puts one character in their place. Escapes that stay as they
// were are left out: with "\xff" in front, a change starts at 4. Replacing "b" by "b" tells no
// change at all, though the selection is gone.
INSTANTIATE_TEST_SUITE_P(
    Edits, MemoAccessibleReplay,
    ::testing::Values(
        ReplayCase{"BackspaceJoinsTwoBytes", "a\xc3X|\xa9" "b", Backspace, "a|\xc3\xa9" "b", {"updated@1 \"\\xC3X\\xA9\"->\"\xc3\xa9\""}},
        ReplayCase{"DeleteJoinsThreeBytes", "x\xe2\x82|X\xacy", Delete, "x|\xe2\x82\xacy",
                   {"updated@1 \"\\xE2\\x82X\\xAC\"->\"\xe2\x82\xac\""}},
        ReplayCase{"DeleteJoinsASurrogatePair", "\xf0\x9f|X\x98\x80.", Delete, "|\xf0\x9f\x98\x80.",
                   {"updated@0 \"\\xF0\\x9FX\\x98\\x80\"->\"\xf0\x9f\x98\x80\""}},
        ReplayCase{"UndoSplitsThemAgainAndRedoJoins",
                   "a\xc3X|\xa9" "b",
                   [](TMemo& m) {
                     // The three edits are told separately, and undo's update is the first one
                     // turned round: the character becomes two escapes and the X again.
                     Backspace(m);
                     m.editor().Undo();
                     m.editor().Redo();
                   },
                   "a|\xc3\xa9" "b",
                   {"updated@1 \"\\xC3X\\xA9\"->\"\xc3\xa9\"", "updated@1 \"\xc3\xa9\"->\"\\xC3X\\xA9\"",
                    "updated@1 \"\\xC3X\\xA9\"->\"\xc3\xa9\""}},
        ReplayCase{"TypingInsideACharacterSplitsIt", "a\xc3|\xa9" "b", [](TMemo& m) { QTest::keyClicks(&m, "X"); },
                   "a\xc3X|\xa9" "b", {"updated@1 \"\xc3\xa9\"->\"\\xC3X\\xA9\""}},
        ReplayCase{"ABreakDeletedJoinsTheLines", "\xc3\n|\xa9", Backspace, "|\xc3\xa9",
                   {"updated@0 \"\\xC3\n\\xA9\"->\"\xc3\xa9\""}},
        ReplayCase{"LinesPastedInsideACharacter", "\xc3|\xa9",
                   [](TMemo& m) { m.editor().Insert("x\ny"); }, "\xc3x\ny|\xa9",
                   {"updated@0 \"\xc3\xa9\"->\"\\xC3x\ny\\xA9\""}},
        ReplayCase{"AJoinLeavesTheEscapesBesideIt", "\xff\xe2X|\x82\xac\xfe", Backspace, "\xff|\xe2\x82\xac\xfe",
                   {"updated@4 \"\\xE2X\\x82\\xAC\"->\"\xe2\x82\xac\""}},
        ReplayCase{"TypingBetweenEscapes", "\xff|\xfe", [](TMemo& m) { QTest::keyClicks(&m, "ab"); }, "\xff" "ab|\xfe",
                   {"inserted@4 \"a\"", "inserted@5 \"b\""}},
        ReplayCase{"BackspaceOverAnEscape", "a\xff|\xfe", Backspace, "a|\xfe", {"removed@1 \"\\xFF\""}},
        ReplayCase{"AStrayByteTypedBesideAnother", "\xe2|\xac", [](TMemo& m) { m.editor().Insert("\x82"); }, "|\xe2\x82\xac",
                   {"updated@0 \"\\xE2\\xAC\"->\"\xe2\x82\xac\""}},
        // A character's form may hang on its neighbours: a selector on the letter before it, a
        // flag's tags on the cancel tag that ends them, far from the edit.
        ReplayCase{"DeletingTheLetterBeforeASelector", "x1|\xef\xb8\x8f", Backspace, "x|\xef\xb8\x8f",
                   {"updated@1 \"1\xef\xb8\x8f\"->\"\\xEF\\xB8\\x8F\""}},
        ReplayCase{"DeletingAFlagsCancelTag",
                   "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2"
                   "\xf3\xa0\x81\xa5\xf3\xa0\x81\xae\xf3\xa0\x81\xa7\xf3\xa0\x81\xbf|",
                   Backspace, "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xa5\xf3\xa0\x81\xae\xf3\xa0\x81\xa7|",
                   {"updated@2 \"\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xa5\xf3\xa0\x81\xae\xf3\xa0\x81\xa7\xf3\xa0\x81\xbf\"->"
                    "\"\\xF3\\xA0\\x81\\xA7\\xF3\\xA0\\x81\\xA2\\xF3\\xA0\\x81\\xA5\\xF3\\xA0\\x81\\xAE\\xF3\\xA0\\x81\\xA7\""}},
        ReplayCase{"PlainTyping", "ab|\ncd", [](TMemo& m) { QTest::keyClicks(&m, "x"); }, "abx|\ncd", {"inserted@2 \"x\""}},
        ReplayCase{"ReplacingASelection", "a[bc|]d", [](TMemo& m) { QTest::keyClicks(&m, "x"); }, "ax|d",
                   {"updated@1 \"bc\"->\"x\""}},
        ReplayCase{"ReplacingByTheSameTextChangesNothing", "a[b|]c", [](TMemo& m) { QTest::keyClicks(&m, "b"); }, "ab|c", {}}),
    [](const auto& test) { return test.param.name; });

TEST(MemoAccessible, AChangeTooLargeToCarryIsToldWithoutItsTextAndTheCaretAfterIt) {
  TMemo memo;
  EventLog log;
  const std::string listing = NumberedLines(10000);  // more than an event carries
  // The rest of the test relies on the listing being over the limit.
  ASSERT_GT(listing.size(), kMostTextCarried);
  memo.Lines->SetText(listing);
  BackToTheEventLoop();
  memo.Lines->Add("success");
  BackToTheEventLoop();
  // Taken now, because the text is replaced below before the log is compared.
  const std::string end = std::to_string(TextOf(memo).characterCount());
  // "success" and its break are eight units. The insertion starts with no break of its own, unlike
  // an Add after an open line, as the listing already ends in one.
  const std::string added = std::to_string(TextOf(memo).characterCount() - 8);
  // The new text is just "a" and a break, but the listing it replaces is too large to carry, so
  // this update is told without text too.
  memo.Lines->Clear();
  memo.Lines->Add("a");
  BackToTheEventLoop();
  // Each line is small, but the 10000 of them merge into one change at 2, which is over the limit
  // as a whole.
  for (int i = 0; i < 10000; ++i) memo.Lines->Add("/a/folder/file " + std::to_string(i));
  BackToTheEventLoop();
  const std::string listed = std::to_string(TextOf(memo).characterCount());
  EXPECT_EQ(log.told, (std::vector<std::string>{"updated@0 \"\"->\"\" caret 0", "caret 0",
                                                "inserted@" + added + " \"success\n\" caret " + end, "caret " + end,
                                                "updated@0 \"\"->\"\" caret 2", "caret 2",
                                                "updated@2 \"\"->\"\" caret " + listed, "caret " + listed}));
  // The value of such a text is left to the text interface.
  memo.Lines->SetText(listing);
  EXPECT_EQ(AccessibleOf(memo)->text(QAccessible::Value), QString());
  EXPECT_EQ(TextOf(memo).text(0, 8), "line 0\nl");
}

}  // namespace
