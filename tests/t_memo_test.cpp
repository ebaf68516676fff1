#include "ui/memo/t_memo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "marked_text.h"
#include "message_box_catcher.h"
#include "qt_printers.h"
#include "shown_memo.h"
#include "text/shown_text.h"
#include "ui/memo/copied_text.h"
#include "ui/memo/shown_string.h"
#include "ui/t_application.h"

namespace {

// A line of words wider than a shown memo, so that it wraps at spaces.
std::string ThirtyWords() {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  return words;
}

// ---- The line list ----

struct SetTextCase {
  const char* name;
  std::string text;
  QString shown;      // the widget's text
  std::string lines;  // the joined text read back
  std::size_t count;
};

class MemoSetText : public ::testing::TestWithParam<SetTextCase> {};

TEST_P(MemoSetText, TurnsEveryBreakIntoOneAndReadsBackWithCrLf) {
  const SetTextCase& c = GetParam();
  TMemo memo;
  memo.Lines->SetText(c.text);
  EXPECT_EQ(memo.toPlainText(), c.shown);
  EXPECT_EQ(memo.Lines->Text(), c.lines);
  EXPECT_EQ(memo.Lines->Count(), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MemoSetText,
    ::testing::Values(SetTextCase{"Empty", "", "", "", 0},
                      SetTextCase{"CrLfEnded", "a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n", 2},
                      SetTextCase{"OpenLastLine", "a\nb", "a\nb", "a\r\nb\r\n", 2},
                      SetTextCase{"MixedBreaksAndAnEmptyLine", "a\rb\r\n\r\nc", "a\nb\n\nc", "a\r\nb\r\n\r\nc\r\n", 4},
                      SetTextCase{"OneEmptyLine", "\r\n", "\n", "\r\n", 1},
                      SetTextCase{"Utf8", "gr\xc3\xbc\xc3\x9f\r\n", QString::fromUtf8("gr\xc3\xbc\xc3\x9f\n"),
                                  "gr\xc3\xbc\xc3\x9f\r\n", 1},
                      // Bytes that are not UTF-8 show as escapes and read back as they were.
                      SetTextCase{"NotUtf8", "a\xff\r\n", "a\\xFF\n", "a\xff\r\n", 1},
                      // A no-break space is text like any other; a line separator is shown as escapes.
                      SetTextCase{"NoBreakSpaceAndLineSeparator", "a\xc2\xa0" "b\xe2\x80\xa8" "c",
                                  QString::fromUtf8("a\xc2\xa0" "b\\xE2\\x80\\xA8" "c"), "a\xc2\xa0" "b\xe2\x80\xa8" "c\r\n", 1}),
    [](const auto& test) { return test.param.name; });

TEST(Memo, StartsAsTheUserExpectsAMemoTo) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo.Lines->Count(), 0u);

  // The user types into it, and return makes a new line.
  QTest::keyClicks(&memo, "ab");
  QTest::keyClick(&memo, Qt::Key_Return);
  QTest::keyClicks(&memo, "c");
  EXPECT_EQ(memo.Lines->Text(), "ab\r\nc\r\n");
}

TEST(Memo, EachChangeShowsAtOnce) {
  TMemo memo;
  memo.setPlainText("Memo1");  // a last line without its break, as the form starts
  memo.Lines->Add("x");
  EXPECT_EQ(memo.toPlainText(), "Memo1\nx\n");
  EXPECT_EQ(memo.Lines->Text(), "Memo1\r\nx\r\n");
  memo.Lines->Add("");
  EXPECT_EQ(memo.Lines->Count(), 3u);
  memo.Lines->Clear();
  EXPECT_EQ(memo.toPlainText(), "");

  // Within a handler too: what it added, it reads.
  std::size_t counted_inside = 0;
  Application->HandleEvent([&] {
    for (int i = 0; i < 1000; ++i) memo.Lines->Add("line " + std::to_string(i));
    counted_inside = memo.Lines->Count();
    memo.Lines->Add("success");
  });
  EXPECT_EQ(counted_inside, 1000u);
  EXPECT_TRUE(memo.toPlainText().startsWith("line 0\nline 1\n"));
  EXPECT_TRUE(memo.toPlainText().endsWith("line 999\nsuccess\n"));
}

TEST(Memo, AReplaceAfterAddsInOneHandlerLeavesOnlyTheReplacingText) {
  TMemo memo;
  Application->HandleEvent([&] {
    memo.Lines->Clear();
    for (const char* line : {"one", "two"}) memo.Lines->Add(line);
    memo.Lines->SetText("three\r\n");
  });
  EXPECT_EQ(memo.Lines->Text(), "three\r\n");
}

TEST(Memo, NamesWithBreaksAndStrayBytesStayOneLineEachAndReadBackExact) {
  TMemo memo;
  const std::vector<std::string> names{"/d/new\nline", "/d/carriage\rreturn", "/d/\xff\xfe", "/d/tab\there"};
  for (const std::string& name : names) memo.Lines->Add(name);
  EXPECT_EQ(memo.Lines->Count(), names.size());
  EXPECT_EQ(memo.Lines->Text(), "/d/new\nline\r\n/d/carriage\rreturn\r\n/d/\xff\xfe\r\n/d/tab\there\r\n");
  EXPECT_EQ(memo.toPlainText(), "/d/new\\x0Aline\n/d/carriage\\x0Dreturn\n/d/\\xFF\\xFE\n/d/tab\there\n");
}

// Characters that Qt's layouts break a row at, or that turn the text after them around, keep a
// short line on one row, its characters in their order from left to right.
TEST(Memo, ALineWithARowBreakOrABidirectionalControlStaysOneRowInOrder) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  for (const char* inside : {"\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xae", "\xe2\x81\xa7", "\xe2\x80\x8f"}) {
    const std::string line = std::string("ab") + inside + "cd";
    SCOPED_TRACE(line);
    memo.Lines->SetText(line);
    const QRect start = memo.RectOf(0);
    EXPECT_EQ(memo.RectOf(line.size()).top(), start.top());
    // Each offset is drawn right of the one before.
    for (std::size_t at = 1; at <= line.size(); ++at) EXPECT_GT(memo.RectOf(at).left(), memo.RectOf(at - 1).left()) << at;
  }
}

TEST(Memo, SettingAnEqualTextChangesNothing) {
  TMemo memo;
  memo.Lines->SetText("a\r\nb\r\n");
  memo.editor().SetSelection(1, 3);
  memo.Lines->SetText("a\nb\n");
  EXPECT_EQ(memo.editor().anchor(), 1u);
  EXPECT_EQ(memo.editor().caret(), 3u);
  memo.Lines->SetText("a\nc\n");  // same length, other text: the caret goes to the start
  EXPECT_EQ(memo.toPlainText(), "a\nc\n");
  EXPECT_EQ(memo.editor().caret(), 0u);
  EXPECT_FALSE(memo.editor().HasSelection());
}

struct CapacityCase {
  const char* name;
  std::vector<std::string> lines;
  std::size_t capacity;
  QString kept;
  bool raises;
};

class MemoCapacity : public ::testing::TestWithParam<CapacityCase> {};

// The capacity bounds what Qt is handed: the characters and line breaks, and the UTF-16 units of
// the shown text, in which an escaped byte is four.
TEST_P(MemoCapacity, KeepsTheWholeLinesThatFitAndRaisesForTheRest) {
  const CapacityCase& c = GetParam();
  std::string text;
  for (const std::string& line : c.lines) text += line + "\r\n";
  TMemo memo;
  memo.SetCapacity(c.capacity);
  if (c.raises) {
    EXPECT_THROW(memo.Lines->SetText(text), EMemoCapacity);
  } else {
    EXPECT_NO_THROW(memo.Lines->SetText(text));
  }
  EXPECT_EQ(memo.toPlainText(), c.kept);

  memo.clear();
  MessageBoxCatcher box;
  Application->HandleEvent([&] {
    for (const std::string& line : c.lines) memo.Lines->Add(line);
  });
  EXPECT_EQ(memo.toPlainText(), c.kept);
  EXPECT_EQ(box.text(), c.raises ? "Text exceeds memo capacity" : "");
}

const std::vector<std::string> kPlainLines{"abcd", "efgh", "ijkl"};  // 15 characters
const std::vector<std::string> kEscapedLines{"a\xff", "\xfe\xfd", "b"};  // 8 characters, 17 units
const std::vector<std::string> kWideLines{"\xc3\xa9\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};  // 14 bytes, 8 units

INSTANTIATE_TEST_SUITE_P(
    Capacities, MemoCapacity,
    ::testing::Values(CapacityCase{"ExactFit", kPlainLines, 15, "abcd\nefgh\nijkl\n", false},
                      CapacityCase{"OneShort", kPlainLines, 14, "abcd\nefgh\n", true},
                      CapacityCase{"TwoLines", kPlainLines, 10, "abcd\nefgh\n", true},
                      CapacityCase{"LessThanALine", kPlainLines, 4, "", true},
                      CapacityCase{"EscapesFitInUnits", kEscapedLines, 17, "a\\xFF\n\\xFE\\xFD\nb\n", false},
                      CapacityCase{"EscapesPastTheUnits", kEscapedLines, 16, "a\\xFF\n\\xFE\\xFD\n", true},
                      CapacityCase{"CharactersPastTheBytes", kWideLines, 9, QString::fromUtf8("\xc3\xa9\xc3\xa9\n\xe2\x82\xac\n"), true}),
    [](const auto& test) { return test.param.name; });

struct CapacityEditCase {
  const char* name;
  std::string text;  // marked as Marked writes it
  std::size_t capacity;
  std::function<void(TMemo&)> edit;
  std::string result;  // likewise
};

class MemoCapacityEdits : public ::testing::TestWithParam<CapacityEditCase> {};

// Typing, pasting and an input method's commit are refused where the text after them would pass
// the capacity in characters or in units, and change nothing then.
TEST_P(MemoCapacityEdits, AreMadeWhereTheTextAfterThemFits) {
  const CapacityEditCase& c = GetParam();
  ShownMemo shown;
  TMemo& memo = shown.memo;
  SetMarked(memo.editor(), c.text);
  memo.SetCapacity(c.capacity);
  c.edit(memo);
  EXPECT_EQ(Marked(memo.editor()), c.result);
  EXPECT_LE(memo.editor().lines().Units(), c.capacity);
}

void TypeX(TMemo& m) { QTest::keyClicks(&m, "X"); }
// U+0001, which shows as an escape: one byte, four units.
void PasteAControlCharacter(TMemo& m) {
  QGuiApplication::clipboard()->setText(QStringLiteral("\x01"));
  m.Paste();
}
void CommitAControlCharacter(TMemo& m) {
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("\x01"));
  QApplication::sendEvent(&m, &commit);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, MemoCapacityEdits,
    ::testing::Values(CapacityEditCase{"TypingFits", "ab|", 3, TypeX, "abX|"},
                      CapacityEditCase{"TypingPastTheCharacters", "ab|", 2, TypeX, "ab|"},
                      // A byte typed between the two of é shows them as escapes: 1 + 4 + 1 + 4 units.
                      CapacityEditCase{"TypingThatSplitsACharacterFits", "a\xc3|\xa9", 10, TypeX, "a\xc3X|\xa9"},
                      CapacityEditCase{"TypingThatSplitsACharacterPastTheUnits", "a\xc3|\xa9", 9, TypeX, "a\xc3|\xa9"},
                      CapacityEditCase{"PasteFits", "ab|", 6, PasteAControlCharacter, "ab\x01|"},
                      CapacityEditCase{"PastePastTheUnits", "ab|", 5, PasteAControlCharacter, "ab|"},
                      CapacityEditCase{"CommitFits", "a[b|]", 5, CommitAControlCharacter, "a\x01|"},
                      CapacityEditCase{"CommitPastTheUnits", "a[b|]", 4, CommitAControlCharacter, "a[b|]"}),
    [](const auto& test) { return test.param.name; });

TEST(Memo, AnAddPastTheCapacityStopsTheHandlerWithTheCapacityError) {
  TMemo memo;
  memo.SetCapacity(5);
  MessageBoxCatcher box;
  bool went_on = false;
  Application->HandleEvent([&] {
    memo.Lines->Clear();
    for (const char* line : {"abcd", "efgh"}) memo.Lines->Add(line);
    went_on = true;
  });
  EXPECT_EQ(box.text(), "Text exceeds memo capacity");
  EXPECT_FALSE(went_on);
  EXPECT_EQ(memo.toPlainText(), "abcd\n");
}

TEST(Memo, CapacityCountsWhatIsAlreadyThere) {
  TMemo memo;
  memo.setPlainText("Memo1");  // 5 characters, closed by the next Add
  memo.SetCapacity(12);
  EXPECT_THROW(memo.Lines->Add("abcdef"), EMemoCapacity);
  EXPECT_EQ(memo.Lines->Text(), "Memo1\r\n");
  memo.Lines->Add("abcde");
  EXPECT_EQ(memo.toPlainText(), "Memo1\nabcde\n");
}

// ---- The view ----

// One step of the wheel, down, over the memo's text.
void WheelDown(TMemo& memo) {
  QWheelEvent down(QPointF(20, 20), memo.mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(memo.viewport(), &down);
}

TEST(Memo, AfterAddsTheCaretFollowsTheLastLineAndAfterSetTextTheViewIsAtTheTop) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  for (int i = 0; i < 500; ++i) memo.Lines->Add("/some/folder/file " + std::to_string(i));
  memo.Lines->Add("success");
  EXPECT_EQ(memo.editor().caret(), memo.editor().buffer().Size());
  const std::size_t success = memo.editor().buffer().lines().ToFlat({500, 0});
  EXPECT_FALSE(memo.RectOf(success).isEmpty());  // the closing line is in sight
  EXPECT_TRUE(memo.RectOf(0).isEmpty());

  memo.Lines->SetText("first\r\nsecond\r\n");
  EXPECT_EQ(memo.editor().caret(), 0u);
  EXPECT_FALSE(memo.RectOf(0).isEmpty());
}

TEST(Memo, ALongLineWrapsAtTheWidth) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  const std::string words = ThirtyWords();
  memo.Lines->SetText(words);
  const QRect start = memo.RectOf(0), end = memo.RectOf(words.size());
  EXPECT_GT(end.top(), start.top());
  EXPECT_LT(end.right(), memo.width());
  // A word wider than the memo breaks anywhere.
  memo.Lines->SetText(std::string(400, 'x'));
  EXPECT_GT(memo.RectOf(400).top(), memo.RectOf(0).top());
}

// End on a row that wraps at a space stops before that space, on the row, and moves no further when
// pressed again; Home goes back to the row's start.
TEST(Memo, EndAndHomeKeepToAWrappedRow) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  const std::string words = ThirtyWords();
  memo.Lines->SetText(words);
  memo.editor().SetSelection(1, 1);
  QTest::keySequence(&memo, QKeySequence::MoveToEndOfLine);
  const std::size_t end = memo.editor().caret();
  ASSERT_LT(end, words.size());
  EXPECT_EQ(words[end], ' ');
  EXPECT_EQ(memo.RectOf(end).top(), memo.RectOf(0).top());
  QTest::keySequence(&memo, QKeySequence::MoveToEndOfLine);
  EXPECT_EQ(memo.editor().caret(), end);
  QTest::keySequence(&memo, QKeySequence::MoveToStartOfLine);
  EXPECT_EQ(memo.editor().caret(), 0u);
}

TEST(Memo, TheWheelScrollsTheView) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->SetText(NumberedLines(100));
  ASSERT_FALSE(memo.RectOf(0).isEmpty());
  WheelDown(memo);
  EXPECT_TRUE(memo.RectOf(0).isEmpty());
  EXPECT_EQ(memo.editor().caret(), 0u);  // scrolling leaves the caret where it was
}

// The view keeps a bounded number of layouts and drops them all when it needs one more. Scrolled on
// and on with no paint in between, it lays out rows it has not shown, so asking where a place in
// view is drawn finds its cache full at one step or another; the answer is the same as before that.
TEST(Memo, WhereAPlaceIsDrawnHoldsWhileTheViewDropsItsLayouts) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  constexpr std::size_t kLines = 6000;
  memo.Lines->SetText(NumberedLines(kLines));
  const text::LineStore& lines = memo.editor().lines();
  // Where the first rows of the view are drawn once it is scrolled, which each scroll brings other
  // lines to.
  const auto step = static_cast<std::size_t>(QApplication::wheelScrollLines());
  WheelDown(memo);
  std::vector<QRect> rows;
  for (std::size_t line = step; line < step + 4; ++line) rows.push_back(memo.RectOf(lines.ToFlat({line, 0})));
  ASSERT_FALSE(rows.back().isEmpty());
  for (std::size_t top = 2 * step, turn = 0; top + rows.size() < kLines; top += step, ++turn) {
    WheelDown(memo);
    // A row below the top, on a different one each turn, so that the cache fills at every point.
    const std::size_t below = 1 + turn % (rows.size() - 1);
    ASSERT_EQ(memo.RectOf(lines.ToFlat({top + below, 0})), rows[below]) << top;
  }
}

// ---- Keys ----

// A key to press: a standard key, resolved once the application runs, or a plain one.
struct Press {
  QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
  Qt::Key key = Qt::Key_unknown;
  QKeySequence Sequence() const { return standard != QKeySequence::UnknownKey ? QKeySequence(standard) : QKeySequence(key); }
};
Press S(QKeySequence::StandardKey key) { return {key, Qt::Key_unknown}; }
Press K(Qt::Key key) { return {QKeySequence::UnknownKey, key}; }

struct KeyCase {
  const char* name;
  std::string text;      // "|" marks the caret, and is not part of the text
  std::vector<Press> keys;
  std::string result;    // likewise, with "[" and "]" around a selection, "|" at its caret end
};

class MemoKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MemoKeys, LeaveTheTextAndCaretAsATextBoxDoes) {
  const KeyCase& c = GetParam();
  ShownMemo shown;
  TMemo& memo = shown.memo;
  std::string text = c.text;
  const std::size_t caret = text.find('|');
  text.erase(caret, 1);
  memo.Lines->SetText(text);
  memo.editor().SetSelection(caret, caret);
  for (const Press& press : c.keys) QTest::keySequence(&memo, press.Sequence());
  EXPECT_EQ(Marked(memo.editor()), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MemoKeys,
    ::testing::Values(
        KeyCase{"RightAndLeftByCharacter", "ab|cd", {K(Qt::Key_Right), K(Qt::Key_Right), K(Qt::Key_Left)}, "abc|d"},
        KeyCase{"RightCrossesABreak", "ab|\ncd", {K(Qt::Key_Right)}, "ab\n|cd"},
        KeyCase{"RightOverAnEscapeAsOne", "a|\xff" "b", {K(Qt::Key_Right)}, "a\xff|b"},
        KeyCase{"LeftOverAFourByteCharacterAsOne", "a\xf0\x9f\x98\x80|b", {K(Qt::Key_Left)}, "a|\xf0\x9f\x98\x80" "b"},
        KeyCase{"BackspaceDeletesOneCharacter", "a\xc3\xbc|b", {K(Qt::Key_Backspace)}, "a|b"},
        KeyCase{"BackspaceDeletesAnEscapedByte", "a\xff\xfe|", {K(Qt::Key_Backspace)}, "a\xff|"},
        KeyCase{"BackspaceAtALineStartJoinsLines", "ab\n|cd", {K(Qt::Key_Backspace)}, "ab|cd"},
        KeyCase{"DeleteAtALineEndJoinsLines", "ab|\ncd", {S(QKeySequence::Delete)}, "ab|cd"},
        KeyCase{"ReturnSplitsALine", "ab|cd", {K(Qt::Key_Return)}, "ab\n|cd"},
        KeyCase{"CtrlRightByWord", "|one two", {S(QKeySequence::MoveToNextWord)}, "one |two"},
        // A word that starts inside an escape's text is reached past the escape, never inside it.
        KeyCase{"CtrlRightPastAnEscape", "ab |\xff" "cd", {S(QKeySequence::MoveToNextWord)}, "ab \xff|cd"},
        KeyCase{"CtrlBackspaceDeletesAWord", "one two|", {S(QKeySequence::DeleteStartOfWord)}, "one |"},
        KeyCase{"HomeAndEnd", "ab|cd\nef", {S(QKeySequence::MoveToStartOfLine)}, "|abcd\nef"},
        KeyCase{"EndOfLine", "ab|cd\nef", {S(QKeySequence::MoveToEndOfLine)}, "abcd|\nef"},
        KeyCase{"DownKeepsTheColumn", "ab|cd\nx\nefgh", {K(Qt::Key_Down), K(Qt::Key_Down)}, "abcd\nx\nef|gh"},
        KeyCase{"UpOnTheFirstLineStaysInItsColumn", "ab|cd\nefgh", {K(Qt::Key_Up), K(Qt::Key_Down)}, "abcd\nef|gh"},
        KeyCase{"ShiftSelects", "a|bcd", {S(QKeySequence::SelectNextChar), S(QKeySequence::SelectNextChar)}, "a[bc|]d"},
        KeyCase{"TypingReplacesTheSelection", "a|bcd", {S(QKeySequence::SelectNextChar), K(Qt::Key_X)}, "ax|cd"},
        KeyCase{"CtrlEndAndCtrlHome", "ab\n|cd", {S(QKeySequence::MoveToEndOfDocument)}, "ab\ncd|"},
        KeyCase{"SelectAll", "ab\nc|d", {S(QKeySequence::SelectAll)}, "[ab\ncd|]"},
        KeyCase{"UndoTakesBackTypingInOneStep", "|", {K(Qt::Key_A), K(Qt::Key_B), S(QKeySequence::Undo)}, "|"},
        KeyCase{"RedoMakesItAgain", "|", {K(Qt::Key_A), K(Qt::Key_B), S(QKeySequence::Undo), S(QKeySequence::Redo)}, "ab|"},
        KeyCase{"CutAndPaste", "a|bc", {S(QKeySequence::SelectNextChar), S(QKeySequence::Cut), S(QKeySequence::MoveToEndOfLine), S(QKeySequence::Paste)}, "acb|"}),
    [](const auto& test) { return test.param.name; });

TEST(Memo, TabMovesTheFocusOn) {
  QWidget window;
  TMemo memo(&window);
  QWidget after(&window);
  after.setFocusPolicy(Qt::TabFocus);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::setActiveWindow(&window);
  memo.setFocus();
  QTest::keyClick(&memo, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), &after);
  EXPECT_EQ(memo.Lines->Text(), "");
}

// ---- Mouse and clipboard ----

TEST(Memo, TheMouseSelectsByDragDoubleAndTripleClick) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->SetText("alpha beta gamma\nsecond line\n");
  const QPoint a = memo.RectOf(0).center() - memo.viewport()->pos();
  const QPoint e = memo.RectOf(5).center() - memo.viewport()->pos();
  QTest::mousePress(memo.viewport(), Qt::LeftButton, {}, a);
  QTest::mouseMove(memo.viewport(), e);
  QTest::mouseRelease(memo.viewport(), Qt::LeftButton, {}, e);
  EXPECT_EQ(ShownString(memo.editor().lines(), memo.editor().Selection().from, memo.editor().Selection().to), "alpha");

  // Shift+click extends it.
  const QPoint beta = memo.RectOf(8).center() - memo.viewport()->pos();
  QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::ShiftModifier, memo.RectOf(10).center() - memo.viewport()->pos());
  EXPECT_EQ(memo.editor().anchor(), 0u);
  EXPECT_EQ(memo.editor().caret(), 10u);

  QTest::mouseDClick(memo.viewport(), Qt::LeftButton, {}, beta);
  EXPECT_EQ(ShownString(memo.editor().lines(), memo.editor().anchor(), memo.editor().caret()), "beta");
  QTest::mousePress(memo.viewport(), Qt::LeftButton, {}, beta);  // the third click
  QTest::mouseRelease(memo.viewport(), Qt::LeftButton, {}, beta);
  EXPECT_EQ(ShownString(memo.editor().lines(), memo.editor().anchor(), memo.editor().caret()), "alpha beta gamma\n");
}

TEST(Memo, CopyGivesEscapesAsTextAndPasteBreaksLines) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->Add("/d/a\xff" "b");
  memo.Lines->Add("/d/c");
  memo.editor().SelectAll();
  memo.Copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "/d/a\\xFFb\n/d/c\n");

  QGuiApplication::clipboard()->setText("x\r\ny");
  memo.editor().SetSelection(0, 0);
  memo.Paste();
  EXPECT_EQ(memo.Lines->Text(), "x\r\ny/d/a\xff" "b\r\n/d/c\r\n");
  EXPECT_EQ(memo.editor().caret(), 3u);
}

TEST(Memo, CopiedTextReadsAlikeAsUtf16AndAsUtf8) {
  const std::vector<std::string> lines{"/plain/ascii",       "",  "caf\xc3\xa9 \xe2\x98\x95", "emoji \xf0\x9f\x98\x80 pair",
                                       "stray \xff\xc3 end", "tab\there", std::string("nul\0lf\ncr\r", 10), "del\x7f c1\xc2\x85"};
  ShownMemo shown;
  for (const std::string& line : lines) shown.memo.Lines->Add(line);
  const text::Fragment all = shown.memo.editor().buffer().lines().Extract(0, shown.memo.editor().buffer().Size());
  const std::string utf8 = text::ShownUtf8(all);
  EXPECT_EQ(ShownString(all), QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  EXPECT_TRUE(ShownString(all).contains(QStringLiteral("pair\nstray \\xFF\\xC3 end\ntab\there\nnul\\x00lf\\x0Acr\\x0D\n")));
}

TEST(Memo, TheSelectionOfferedToOtherProgramsIsReadLiveUntilFrozen) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->SetText("alpha\nbe\xfft\ngamma\n");
  memo.editor().SetSelection(0, 5);
  CopiedText selection(memo.editor());
  EXPECT_EQ(selection.text(), "alpha");
  memo.editor().SetSelection(6, 11);  // selecting on is read as it is when asked
  EXPECT_EQ(selection.text(), "be\\xFFt\n");
  EXPECT_EQ(selection.data(QStringLiteral("text/plain")), QByteArray("be\\xFFt\n"));

  selection.Freeze();
  memo.Lines->SetText("other\n");
  EXPECT_EQ(selection.text(), "be\\xFFt\n");
}

TEST(Memo, AfterAnUndoUpAndDownKeepToTheCaretsOwnColumn) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->SetText("abcdef\nabcdefghijkl");
  memo.editor().SetSelection(2, 2);
  QTest::keyClicks(&memo, "Z");
  QTest::keySequence(&memo, QKeySequence(QKeySequence::MoveToEndOfLine));
  QTest::keySequence(&memo, QKeySequence(QKeySequence::MoveToNextLine));  // remembers the end's column
  memo.editor().Undo();
  ASSERT_EQ(memo.editor().caret(), 2u);
  QTest::keySequence(&memo, QKeySequence(QKeySequence::MoveToNextLine));
  EXPECT_EQ(memo.editor().caret(), 7u + 2u);
}

// ---- Input methods ----

TEST(Memo, TextBeingComposedGoesWithAChangeByTheProgram) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->SetText("hello");
  const QRect end = memo.RectOf(5);
  QInputMethodEvent composing(QStringLiteral("WWWWWW"), {});
  QApplication::sendEvent(&memo, &composing);
  ASSERT_GT(memo.RectOf(5).left(), end.left());  // the composing text stands before the end
  memo.Lines->Clear();
  memo.Lines->Add("hello");
  EXPECT_EQ(memo.RectOf(5), end);
}

// While text is being composed, or not, a commit that replaces text around the caret replaces the
// same range as in Qt's own text box, counted in the text without what was being composed; and a
// selection goes first, as typing replaces it, the range counted from where it was.
TEST(Memo, ACommitWhileComposingReplacesWhatQtsOwnTextBoxReplaces) {
  const struct {
    const char* text;
    int anchor;
    int caret;
  } befores[] = {{"abcd", 2, 2}, {"abcdefgh", 3, 5}, {"abcdefgh", 5, 3}};
  const struct {
    int start;
    int length;
  } replacements[] = {{0, 1}, {-1, 1}, {-2, 2}, {-1, 3}, {1, 1}, {0, 0}, {-1, 0}, {1, 0}};
  for (const auto& b : befores) {
    for (const auto& r : replacements) {
      for (const bool composing : {true, false}) {
        SCOPED_TRACE(std::string(b.text) + " " + std::to_string(b.anchor) + ".." + std::to_string(b.caret) + ": " +
                     std::to_string(r.start) + ", " + std::to_string(r.length) + (composing ? ", composing" : ""));
        TMemo memo;
        QPlainTextEdit qt;
        memo.Lines->SetText(b.text);
        memo.editor().SetSelection(static_cast<std::size_t>(b.anchor), static_cast<std::size_t>(b.caret));
        qt.setPlainText(QString::fromLatin1(b.text));
        QTextCursor cursor = qt.textCursor();
        cursor.setPosition(b.anchor);
        cursor.setPosition(b.caret, QTextCursor::KeepAnchor);
        qt.setTextCursor(cursor);
        for (QWidget* widget : std::initializer_list<QWidget*>{&memo, &qt}) {
          if (composing) {
            QInputMethodEvent composed(QStringLiteral("ka"), {});
            QApplication::sendEvent(widget, &composed);
          }
          QInputMethodEvent commit;
          commit.setCommitString(QStringLiteral("X"), r.start, r.length);
          QApplication::sendEvent(widget, &commit);
        }
        EXPECT_EQ(memo.toPlainText(), qt.toPlainText());
        EXPECT_EQ(memo.editor().caret(), static_cast<std::size_t>(qt.textCursor().position()));
        EXPECT_EQ(memo.editor().anchor(), static_cast<std::size_t>(qt.textCursor().anchor()));
      }
    }
  }
}

// The composing text is drawn at the caret, and the text after it moves on by its length: as the
// text would be drawn with the composing text in it.
TEST(Memo, TextBeingComposedIsDrawnAtTheCaret) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  TMemo with(&shown.window);
  with.setGeometry(memo.geometry());
  memo.Lines->SetText("abcd");
  memo.editor().SetSelection(2, 2);
  with.Lines->SetText("abkacd");
  QInputMethodEvent composing(QStringLiteral("ka"), {});
  QApplication::sendEvent(&memo, &composing);
  EXPECT_EQ(memo.RectOf(2), with.RectOf(2));
  EXPECT_EQ(memo.RectOf(3), with.RectOf(5));
  memo.clearFocus();
  EXPECT_EQ(memo.grab().toImage(), with.grab().toImage());

  // The input method is told where the caret is drawn: within the composing text, at its cursor.
  for (const int cursor : {0, 1, 2}) {
    QInputMethodEvent moved(QStringLiteral("ka"), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor, 1)});
    QApplication::sendEvent(&memo, &moved);
    EXPECT_EQ(memo.inputMethodQuery(Qt::ImCursorRectangle).toRect(), with.RectOf(2 + static_cast<std::size_t>(cursor)))
        << cursor;
  }
}

// An input method places its candidate window at the caret and reads the text around it, as the
// memo tells it they changed: after every edit, caret move, composing and change by the program, as
// Qt's own text boxes tell it.
TEST(Memo, TellsTheInputMethodWhenTheCaretOrTheTextAroundItChanges) {
  const struct {
    const char* what;
    std::function<void(TMemo&)> change;
  } changes[] = {
      {"typing", [](TMemo& m) { QTest::keyClicks(&m, "x"); }},
      {"a caret key", [](TMemo& m) { QTest::keyClick(&m, Qt::Key_Left); }},
      {"selecting", [](TMemo& m) { QTest::keySequence(&m, QKeySequence::SelectNextChar); }},
      {"a click", [](TMemo& m) { QTest::mouseClick(m.viewport(), Qt::LeftButton, {}, m.RectOf(1).center() - m.viewport()->pos()); }},
      {"the wheel", [](TMemo& m) { WheelDown(m); }},
      {"composing",
       [](TMemo& m) {
         QInputMethodEvent composing(QStringLiteral("ka"), {});
         QApplication::sendEvent(&m, &composing);
       }},
      {"a commit",
       [](TMemo& m) {
         QInputMethodEvent commit;
         commit.setCommitString(QStringLiteral("X"));
         QApplication::sendEvent(&m, &commit);
       }},
      {"lines set", [](TMemo& m) { m.Lines->SetText("new\ntext"); }},
      {"a line added", [](TMemo& m) { m.Lines->Add("more"); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    ShownMemo shown;
    TMemo& memo = shown.memo;
    memo.Lines->SetText(NumberedLines(40));
    memo.editor().SetSelection(3, 3);
    // Only the focus object's changes reach the input method: the window must hold the focus too.
    shown.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    ASSERT_EQ(QGuiApplication::focusObject(), &memo);
    QApplication::processEvents();  // what the set-up told is told now
    int told = 0;
    const QMetaObject::Connection connection =
        QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, [&told] { ++told; });
    c.change(memo);
    QApplication::processEvents();  // the program's changes are told once control is back
    QObject::disconnect(connection);
    EXPECT_GT(told, 0);
  }
}

TEST(Memo, AnInputMethodComposesAtTheCaretAndCommits) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.Lines->SetText("ab\ncd");
  memo.editor().SetSelection(4, 4);  // between c and d

  QInputMethodEvent composing(QStringLiteral("\u00b4"), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 1, 1)});
  QApplication::sendEvent(&memo, &composing);
  EXPECT_EQ(memo.Lines->Text(), "ab\r\ncd\r\n");  // composing text is not yet text

  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("\xc3\xa9"));
  QApplication::sendEvent(&memo, &commit);
  EXPECT_EQ(memo.Lines->Text(), "ab\r\nc\xc3\xa9" "d\r\n");

  EXPECT_EQ(memo.inputMethodQuery(Qt::ImSurroundingText).toString(), QString::fromUtf8("c\xc3\xa9" "d"));
  EXPECT_EQ(memo.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
  EXPECT_EQ(memo.inputMethodQuery(Qt::ImTextBeforeCursor).toString(), QString::fromUtf8("c\xc3\xa9"));
  EXPECT_TRUE(memo.inputMethodQuery(Qt::ImEnabled).toBool());
  const QRect caret = memo.inputMethodQuery(Qt::ImCursorRectangle).toRect();
  EXPECT_TRUE(memo.rect().contains(caret.center()));

  // A commit that replaces text before the caret, as a compose key's correction does.
  QInputMethodEvent replace;
  replace.setCommitString("E", -1, 1);
  QApplication::sendEvent(&memo, &replace);
  EXPECT_EQ(memo.Lines->Text(), "ab\r\ncEd\r\n");
}

}  // namespace
