#include "ui/memo/memo_accessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "qt_printers.h"
#include "shown_memo.h"
#include "ui/memo/t_memo.h"

namespace {

QAccessibleInterface* AccessibleOf(TMemo& memo) { return QAccessible::queryAccessibleInterface(&memo); }

QAccessibleTextInterface& TextOf(TMemo& memo) {
  QAccessibleTextInterface* text = AccessibleOf(memo)->textInterface();
  EXPECT_NE(text, nullptr);
  return *text;
}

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
  state = accessible->state();
  EXPECT_TRUE(state.focusable);
  EXPECT_FALSE(state.focused);
}

// ---- Reading ----

// Three lines: two-byte characters; an emoji, which is a surrogate pair, and a stray byte, which
// shows as a four-unit escape; and two sentences. Units: line 0 is [0, 7) and its break 7, line 1
// [8, 21) (the emoji 9-10, the escape 13-16) and its break 21, line 2 [22, 42).
const char* const kMixed = "gr\xc3\xb6\xc3\x9f" "e x\na\xf0\x9f\x98\x80" "b \xff end\nTwo words. Next one.";
const QString kMixedShown = QString::fromUtf8("gr\xc3\xb6\xc3\x9f" "e x\na\xf0\x9f\x98\x80" "b \\xFF end\nTwo words. Next one.");

TEST(MemoAccessible, AnyRangeReadsAsTheSameRangeOfTheShownText) {
  TMemo memo;
  memo.Lines->SetText(kMixed);
  QAccessibleTextInterface& text = TextOf(memo);
  ASSERT_EQ(text.characterCount(), kMixedShown.size());
  ASSERT_EQ(text.characterCount(), 42);
  EXPECT_EQ(text.text(0, -1), kMixedShown);
  EXPECT_EQ(AccessibleOf(memo)->text(QAccessible::Value), kMixedShown);
  // Every range, those that start or end inside the escape or the emoji among them.
  for (int from = 0; from <= 42; ++from) {
    for (int to = from; to <= 42; ++to) ASSERT_EQ(text.text(from, to), kMixedShown.mid(from, to - from)) << from << ".." << to;
  }
}

enum class Where { kAt, kBefore, kAfter };

struct BoundaryCase {
  const char* name;
  Where where;
  QAccessible::TextBoundaryType boundary;
  int offset;
  int start, end;  // -1 where there is no such item
};

class MemoAccessibleBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(MemoAccessibleBoundary, FindsTheItemAsAScreenReaderAsksForIt) {
  const BoundaryCase& c = GetParam();
  TMemo memo;
  memo.Lines->SetText(kMixed);
  QAccessibleTextInterface& text = TextOf(memo);
  int start = -3, end = -3;
  QString found;
  if (c.where == Where::kAt) found = text.textAtOffset(c.offset, c.boundary, &start, &end);
  if (c.where == Where::kBefore) found = text.textBeforeOffset(c.offset, c.boundary, &start, &end);
  if (c.where == Where::kAfter) found = text.textAfterOffset(c.offset, c.boundary, &start, &end);
  EXPECT_EQ(start, c.start);
  EXPECT_EQ(end, c.end);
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
  EXPECT_EQ(memo.caret(), memo.buffer().lines().ToFlat({1, 5}));
  EXPECT_EQ(text.selectionCount(), 0);
  // An offset inside the escape stands for its start, where the caret can be.
  text.setCursorPosition(15);
  EXPECT_EQ(text.cursorPosition(), 13);

  text.setSelection(0, 9, 17);
  EXPECT_EQ(text.selectionCount(), 1);
  int start = -1, end = -1;
  text.selection(0, &start, &end);
  EXPECT_EQ(start, 9);
  EXPECT_EQ(end, 17);
  EXPECT_EQ(text.cursorPosition(), 17);
  EXPECT_EQ(memo.ShownText(memo.anchor(), memo.caret()), QString::fromUtf8("\xf0\x9f\x98\x80" "b \\xFF"));

  text.removeSelection(0);
  EXPECT_EQ(text.selectionCount(), 0);
  text.selection(0, &start, &end);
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
  std::function<void(QAccessibleEditableTextInterface&)> edit;
  std::string result;
};

class MemoAccessibleEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(MemoAccessibleEdit, EditsAsTheUserAndUndoesLikewise) {
  const EditCase& c = GetParam();
  TMemo memo;
  memo.Lines->SetText(kMixed);
  const std::string before = memo.Lines->Text();
  c.edit(*AccessibleOf(memo)->editableTextInterface());
  EXPECT_EQ(memo.Lines->Text(), c.result);
  memo.Undo();
  EXPECT_EQ(memo.Lines->Text(), before);
  memo.Redo();
  EXPECT_EQ(memo.Lines->Text(), c.result);
}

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
  for (int offset : {0, 2, 4, 5, 7, 8, 12}) {
    const QRect rect = text.characterRect(offset);
    ASSERT_FALSE(rect.isEmpty()) << offset;
    EXPECT_TRUE(memo.rect().contains(memo.mapFromGlobal(rect.center()))) << offset;  // screen coordinates
    EXPECT_EQ(text.offsetAtPoint(rect.center()), offset) << offset;
    EXPECT_EQ(text.offsetAtPoint(rect.topLeft()), offset) << offset;
  }
  EXPECT_EQ(text.characterRect(6), text.characterRect(5));
  EXPECT_EQ(text.characterRect(10), text.characterRect(8));
  EXPECT_GT(text.characterRect(8).width(), text.characterRect(7).width());  // an escape is four glyphs wide
  EXPECT_GT(text.characterRect(4).top(), text.characterRect(0).top());
  EXPECT_EQ(text.offsetAtPoint(memo.mapToGlobal(QPoint(-5, -5))), -1);
}

TEST(MemoAccessible, ScrollingToASubstringBringsItIntoView) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->SetText(NumberedLines(200));
  QAccessibleTextInterface& text = TextOf(memo);
  int start = 0, end = 0;
  text.textAtOffset(text.characterCount() - 1, QAccessible::LineBoundary, &start, &end);
  ASSERT_TRUE(text.characterRect(start).isEmpty());
  text.scrollToSubstring(start, end);
  EXPECT_FALSE(text.characterRect(start).isEmpty());
  EXPECT_EQ(memo.caret(), 0u);  // scrolling leaves the caret where it was
}

}  // namespace
