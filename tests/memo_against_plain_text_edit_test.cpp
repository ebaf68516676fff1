// The memo and a QPlainTextEdit of the same size and font are given the same keys, clicks and input
// method events, and after each one must hold the same text, caret and selection, their views
// scrolled alike: Qt's own text box is the reference. The texts are plain ASCII, so that the memo's
// bytes and Qt's UTF-16 units count alike. Left out, where the memo means to differ: the escapes
// that bytes which are not text show as, which Qt's box has no counterpart of, and Tab, which moves
// the focus on from the memo as from the form's other fields, where Qt's box types it
// (t_memo_test.cpp tests both).
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QWheelEvent>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformtheme.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "marked_text.h"
#include "shown_memo.h"

namespace {

// Qt's box's text, marked as marked_text.h marks the memo's.
std::string MarkedOf(const QPlainTextEdit& box) {
  const QTextCursor cursor = box.textCursor();
  return Mark(box.toPlainText().toStdString(), static_cast<std::size_t>(cursor.anchor()),
              static_cast<std::size_t>(cursor.position()));
}

// Keys bound as on a Linux desktop (the X11 scheme, which binds Ctrl+K, say), not as the offscreen
// platform binds them, for as long as it lives; the rest of the platform's theme as it was.
class X11Keys final : public QPlatformTheme {
 public:
  X11Keys() : theme_(QGuiApplicationPrivate::platform_theme) { QGuiApplicationPrivate::platform_theme = this; }
  ~X11Keys() override { QGuiApplicationPrivate::platform_theme = theme_; }
  X11Keys(const X11Keys&) = delete;
  X11Keys& operator=(const X11Keys&) = delete;

  QVariant themeHint(ThemeHint hint) const override {
    return hint == KeyboardScheme ? QVariant(int(X11KeyboardScheme)) : theme_->themeHint(hint);
  }
  const QPalette* palette(Palette type) const override { return theme_->palette(type); }
  const QFont* font(Font type) const override { return theme_->font(type); }

 private:
  QPlatformTheme* theme_;
};

// The memo of the form's size in a window of its own, and Qt's box of the same size and font in
// another, each focused in its window: events go straight to the widgets, and neither takes the
// other's focus.
class Boxes {
 public:
  explicit Boxes(const QFont& font) {
    window_.resize(460, 120);
    qt.setParent(&window_);
    qt.setGeometry(memo.geometry());
    memo.setFont(font);
    qt.setFont(font);
    qt.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    qt.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    qt.setFocus();
    shown_.window.activateWindow();
    QApplication::setActiveWindow(&shown_.window);
    memo.setFocus();
  }

  // Sets both texts from the marked notation.
  void Set(const std::string& marked) {
    const Unmarked plain = Unmark(marked);
    memo.Lines->SetText(plain.text);
    memo.editor().SetSelection(plain.anchor, plain.caret);
    qt.setPlainText(QString::fromStdString(plain.text));
    QTextCursor cursor = qt.textCursor();
    cursor.setPosition(static_cast<int>(plain.anchor));
    cursor.setPosition(static_cast<int>(plain.caret), QTextCursor::KeepAnchor);
    qt.setTextCursor(cursor);
  }

  // The top of the memo's caret in its viewport.
  int CaretTop() const { return memo.RectOf(memo.editor().caret()).top() - memo.viewport()->y(); }

  void Key(const QKeySequence& keys) {
    QTest::keySequence(&memo, keys);
    QTest::keySequence(&qt, keys);
  }
  void Type(const char* text) {
    QTest::keyClicks(&memo, text);
    QTest::keyClicks(&qt, text);
  }
  // Over the middle of the character at `offset`, read from Qt's box, on its row.
  QPoint CharacterPoint(int offset) const {
    QTextCursor cursor = qt.textCursor();
    cursor.setPosition(offset);
    const QRect left = qt.cursorRect(cursor);
    cursor.setPosition(offset + 1);
    const QRect right = qt.cursorRect(cursor);
    return {(left.left() + (right.top() == left.top() ? right.left() : left.left() + 6)) / 2, left.center().y()};
  }
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {}) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    for (QAbstractScrollArea* box : {static_cast<QAbstractScrollArea*>(&memo), static_cast<QAbstractScrollArea*>(&qt)}) {
      QMouseEvent event(type, QPointF(at), box->viewport()->mapToGlobal(QPointF(at)), button, held, modifiers);
      QApplication::sendEvent(box->viewport(), &event);
    }
  }
  void InputMethod(const QString& preedit, const QString& commit = {}) {
    for (QWidget* box : {static_cast<QWidget*>(&memo), static_cast<QWidget*>(&qt)}) {
      QInputMethodEvent event(preedit, {});
      if (!commit.isEmpty()) event.setCommitString(commit);
      QApplication::sendEvent(box, &event);
    }
  }

 private:
  X11Keys keys_;
  ShownMemo shown_;
  QWidget window_;

 public:
  TMemo& memo = shown_.memo;
  QPlainTextEdit qt;
};

struct Step {
  std::string what;
  std::function<void(Boxes&)> send;
};

// Standard keys are named, and read, once the application runs.
Step Press(QKeySequence::StandardKey key) {
  return {QMetaEnum::fromType<QKeySequence::StandardKey>().valueToKey(key), [key](Boxes& b) { b.Key(QKeySequence(key)); }};
}
Step Press(QKeyCombination key) {
  return {QKeySequence(key).toString().toStdString(), [key](Boxes& b) { b.Key(QKeySequence(key)); }};
}
Step Type(const char* text) {
  return {std::string("type ") + text, [text](Boxes& b) { b.Type(text); }};
}
// A click on the character at `offset`.
Step Click(int offset, Qt::KeyboardModifiers modifiers = {}) {
  return {"click at " + std::to_string(offset), [=](Boxes& b) {
            const QPoint at = b.CharacterPoint(offset);
            b.Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
            b.Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
          }};
}
// A double click on the character at `offset`, the button held after it, as Qt's events come for
// one: press, release, press, double click.
Step DoubleClick(int offset) {
  return {"double click at " + std::to_string(offset), [=](Boxes& b) {
            const QPoint at = b.CharacterPoint(offset);
            b.Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
            b.Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
            b.Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
            b.Mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
          }};
}
// The held button dragged over the character at `offset`, `dx` pixels off its middle.
Step DragTo(int offset, int dx = 0) {
  return {"drag to " + std::to_string(offset) + (dx != 0 ? " " + std::to_string(dx) + "px" : ""), [=](Boxes& b) {
            b.Mouse(QEvent::MouseMove, b.CharacterPoint(offset) + QPoint(dx, 0), Qt::LeftButton);
          }};
}
// One step of the wheel, down, or up for negative.
Step Wheel(int steps) {
  return {"wheel " + std::to_string(steps), [steps](Boxes& b) {
            for (QAbstractScrollArea* box : {static_cast<QAbstractScrollArea*>(&b.memo), static_cast<QAbstractScrollArea*>(&b.qt)}) {
              const QPointF at(20, 20);
              QWheelEvent event(at, box->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                                Qt::NoModifier, Qt::NoScrollPhase, false);
              QApplication::sendEvent(box->viewport(), &event);
            }
          }};
}
// A press on the character at `offset`, the button held.
Step Hold(int offset) {
  return {"press at " + std::to_string(offset),
          [=](Boxes& b) { b.Mouse(QEvent::MouseButtonPress, b.CharacterPoint(offset), Qt::LeftButton); }};
}
Step Release(int offset) {
  return {"release at " + std::to_string(offset),
          [=](Boxes& b) { b.Mouse(QEvent::MouseButtonRelease, b.CharacterPoint(offset), Qt::NoButton); }};
}
Step Compose(const char* preedit) {
  return {std::string("compose ") + preedit, [preedit](Boxes& b) { b.InputMethod(QString::fromLatin1(preedit)); }};
}
Step Commit(const char* text) {
  return {std::string("commit ") + text, [text](Boxes& b) { b.InputMethod({}, QString::fromLatin1(text)); }};
}

struct Case {
  const char* name;
  std::string text;  // marked, as Boxes::Set reads it
  std::vector<Step> steps;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class MemoAgainstPlainTextEdit : public ::testing::TestWithParam<Case> {};

// In the application's font and in the form's, whose rows are of another height.
TEST_P(MemoAgainstPlainTextEdit, HoldsWhatQtsBoxHoldsAfterEachStep) {
  const Case& c = GetParam();
  for (const QFont& font : {QApplication::font(), QFont(QStringLiteral("MS Sans Serif"), 8)}) {
    SCOPED_TRACE(font.toString().toStdString());
    Boxes boxes(font);
    boxes.Set(c.text);
    ASSERT_EQ(Marked(boxes.memo.editor()), MarkedOf(boxes.qt));
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      c.steps[i].send(boxes);
      ASSERT_EQ(Marked(boxes.memo.editor()), MarkedOf(boxes.qt)) << "after step " << i << ": " << c.steps[i].what;
      // Both views scrolled alike: the caret stands as high in each, or is out of view in both.
      // With its top inside a wrapped line, Qt's box draws its rows a pixel lower, having rounded
      // down where the text of the row above ends; the memo leaves that pixel out.
      const QRect caret = boxes.qt.cursorRect();
      if (boxes.qt.viewport()->rect().intersects(caret)) {
        ASSERT_NEAR(boxes.CaretTop(), caret.top(), 1) << "after step " << i << ": " << c.steps[i].what;
      } else {
        ASSERT_TRUE(boxes.memo.RectOf(boxes.memo.editor().caret()).isEmpty()) << "after step " << i << ": " << c.steps[i].what;
      }
    }
  }
}

// Wide enough to wrap in the memo: 30 words over several rows.
std::string Words(const char* first) {
  std::string words = first;
  for (int i = 0; i < 30; ++i) words += " word" + std::to_string(i);
  return words;
}

// A line of wrapped words between short ones; and a run with no space to break at.
const std::string kWrapped = "first line\n" + Words("alpha beta") + "\nshort\n" + std::string(150, 'x') + "\nlast line";
// More rows than a page, some of them wrapped.
std::string Pages() {
  std::string text;
  for (int i = 0; i < 30; ++i) text += (i % 7 == 3 ? Words("long") : "line " + std::to_string(i)) + "\n";
  return text + "end";
}

// The text with the caret put at `at`.
std::string At(const std::string& text, std::size_t at) { return std::string(text).insert(at, "|"); }

using K = QKeySequence;
constexpr auto kShift = Qt::ShiftModifier;

INSTANTIATE_TEST_SUITE_P(
    Motions, MemoAgainstPlainTextEdit,
    ::testing::Values(
        Case{"ArrowsAcrossRowsAndLines", At(kWrapped, 3),
             {Press(Qt::Key_Right), Press(Qt::Key_Down), Press(Qt::Key_Down), Press(Qt::Key_Down), Press(Qt::Key_Left),
              Press(Qt::Key_Up), Press(Qt::Key_Down), Press(Qt::Key_Down), Press(Qt::Key_Down), Press(Qt::Key_Down),
              Press(Qt::Key_Down), Press(Qt::Key_Down)}},
        Case{"UpOnTheFirstRowStaysAndKeepsTheColumn", At(kWrapped, 6),
             {Press(Qt::Key_Up), Press(Qt::Key_Up), Press(Qt::Key_Down), Press(Qt::Key_Down)}},
        Case{"DownOnTheLastRowStaysAndKeepsTheColumn", At(kWrapped, kWrapped.size() - 4),
             {Press(Qt::Key_Down), Press(Qt::Key_Up), Press(Qt::Key_Down), Press(Qt::Key_Down), Press(Qt::Key_Up)}},
        Case{"UpAndDownAtTheEdgesWithASelection", "fi[rst| line\nsecond\nthi]rd",
             {Press(Qt::Key_Up), Press(K::SelectNextLine), Press(K::SelectNextLine), Press(K::SelectNextLine),
              Press(K::SelectNextLine), Press(Qt::Key_Down), Press(K::SelectPreviousLine), Press(K::SelectPreviousLine),
              Press(K::SelectPreviousLine), Press(K::SelectPreviousLine), Press(Qt::Key_Up)}},
        Case{"ShiftUpOnTheFirstRowAndShiftDownOnTheLast", "ab|c\ndef",
             {Press(K::SelectPreviousLine), Press(K::SelectNextLine), Press(K::SelectNextLine), Press(K::SelectNextLine),
              Press(K::SelectPreviousLine), Press(K::SelectPreviousLine), Press(K::SelectPreviousLine), Press(Qt::Key_Down)}},
        Case{"TheColumnKeptPastShortLines", "abcdefgh|\nab\n\nabcdefghijk",
             {Press(Qt::Key_Down), Press(Qt::Key_Down), Press(Qt::Key_Down), Press(Qt::Key_Up), Press(Qt::Key_Up),
              Press(Qt::Key_Up), Press(Qt::Key_Up)}},
        Case{"HomeAndEndOnWrappedRows", At(kWrapped, 40),
             {Press(K::MoveToEndOfLine), Press(K::MoveToEndOfLine), Press(K::MoveToStartOfLine), Press(Qt::Key_Down),
              Press(K::MoveToEndOfLine), Press(K::SelectStartOfLine), Press(Qt::Key_Down), Press(K::SelectEndOfLine)}},
        Case{"CtrlHomeAndCtrlEnd", At(kWrapped, 30),
             {Press(K::MoveToEndOfDocument), Press(K::MoveToStartOfDocument), Press(K::SelectEndOfDocument),
              Press(K::SelectStartOfDocument)}},
        Case{"CtrlArrowsByWordsAndAcrossBreaks", At(kWrapped, 0),
             {Press(K::MoveToNextWord), Press(K::MoveToNextWord), Press(K::MoveToNextWord), Press(K::MoveToNextWord),
              Press(K::MoveToPreviousWord), Press(K::MoveToPreviousWord), Press(K::MoveToPreviousWord),
              Press(K::SelectNextWord), Press(K::SelectNextWord), Press(K::SelectPreviousWord)}},
        Case{"ShiftSelectsAndAnArrowLeavesTheSelectionAtItsEdge", At(kWrapped, 14),
             {Press(K::SelectNextChar), Press(K::SelectNextChar), Press(Qt::Key_Left), Press(K::SelectPreviousChar),
              Press(Qt::Key_Right), Press(K::SelectNextLine), Press(Qt::Key_Right), Press(K::SelectPreviousLine),
              Press(Qt::Key_Left)}},
        Case{"SelectAll", At(kWrapped, 14), {Press(K::SelectAll), Press(Qt::Key_Right), Press(K::SelectAll), Press(Qt::Key_Left)}},
        Case{"HomeEndAndArrowsFromASelection", "ab[cd|]ef\ngh",
             {Press(K::MoveToStartOfLine), Press(K::SelectEndOfLine), Press(K::MoveToEndOfLine), Press(K::SelectStartOfDocument),
              Press(Qt::Key_Down), Press(K::SelectNextWord), Press(Qt::Key_Up)}},
        Case{"TypingAfterUpOnTheFirstRow", "abc|def\nghijkl", {Press(Qt::Key_Up), Type("x"), Press(Qt::Key_Down), Type("y")}}),
    [](const auto& test) { return test.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Pages, MemoAgainstPlainTextEdit,
    ::testing::Values(
        Case{"PageDownToThePastTheEndAndBack", At(Pages(), 2),
             {Press(Qt::Key_PageDown), Press(Qt::Key_PageDown), Press(Qt::Key_PageDown), Press(Qt::Key_PageDown),
              Press(Qt::Key_PageDown), Press(Qt::Key_PageDown), Press(Qt::Key_PageDown), Press(Qt::Key_PageDown),
              Press(Qt::Key_PageDown), Press(Qt::Key_PageDown), Press(Qt::Key_PageDown), Press(Qt::Key_PageDown),
              Press(Qt::Key_PageUp), Press(Qt::Key_PageUp), Press(Qt::Key_PageUp)}},
        Case{"PageUpToTheStart", At(Pages(), Pages().size() - 1),
             {Press(Qt::Key_PageUp), Press(Qt::Key_PageUp), Press(Qt::Key_PageUp), Press(Qt::Key_PageUp),
              Press(Qt::Key_PageUp), Press(Qt::Key_PageUp), Press(Qt::Key_PageUp), Press(Qt::Key_PageUp),
              Press(Qt::Key_PageUp), Press(Qt::Key_PageUp), Press(Qt::Key_PageUp), Press(Qt::Key_PageUp),
              Press(Qt::Key_PageDown)}},
        Case{"ShiftPageDownAndUpSelect", At(Pages(), 5),
             {Press(K::SelectNextPage), Press(K::SelectNextPage), Press(K::SelectPreviousPage)}},
        // The wheel moves the view and not the caret; a page key brings the caret back into view first.
        Case{"TheWheelThenPages", At(Pages(), 2),
             {Wheel(1), Wheel(1), Press(Qt::Key_PageDown), Wheel(3), Wheel(-1), Press(Qt::Key_PageUp), Wheel(30),
              Press(Qt::Key_PageUp), Wheel(-30), Press(Qt::Key_PageDown)}},
        Case{"PagesFromASelection", "a[b|]c\n" + Pages(),
             {Press(Qt::Key_PageDown), Press(K::SelectPreviousPage), Press(K::SelectPreviousPage), Press(Qt::Key_PageUp)}},
        Case{"PagesInAShortText", "ab|c\nde\nf",
             {Press(Qt::Key_PageDown), Press(Qt::Key_PageDown), Press(Qt::Key_PageUp), Press(Qt::Key_PageUp)}}),
    [](const auto& test) { return test.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Edits, MemoAgainstPlainTextEdit,
    ::testing::Values(
        Case{"TypingEnterAndUndoRedo", At(kWrapped, 5),
             {Type("abc"), Press(Qt::Key_Return), Type("d e"), Press(K::Undo), Press(K::Undo), Press(K::Redo),
              Press(K::Redo), Press(K::Undo)}},
        Case{"TypingReplacesTheSelection", "ab[cd|]ef", {Type("x"), Press(K::Undo), Press(K::Redo)}},
        Case{"ShiftEnterAndInsert", "ab|cd", {Press(K::InsertLineSeparator), Press(Qt::Key_Up), Press(Qt::Key_Insert), Type("x")}},
        Case{"BackspaceAndDelete", "ab\n|cd\nef",
             {Press(Qt::Key_Backspace), Press(K::Delete), Press(K::MoveToEndOfLine), Press(K::Delete), Press(Qt::Key_Backspace),
              Press(K::MoveToStartOfDocument), Press(Qt::Key_Backspace), Press(K::MoveToEndOfDocument), Press(K::Delete)}},
        Case{"BackspaceAndDeleteTakeTheSelection", "a[bc|]d\ne", {Press(Qt::Key_Backspace), Press(K::SelectNextChar), Press(K::Delete)}},
        Case{"CtrlBackspaceAndCtrlDelete", "one two| three\nfour",
             {Press(K::DeleteStartOfWord), Press(K::DeleteEndOfWord), Press(K::DeleteEndOfWord), Press(K::DeleteEndOfWord),
              Press(K::DeleteStartOfWord), Press(K::DeleteStartOfWord), Press(K::DeleteStartOfWord), Press(K::Undo)}},
        Case{"CtrlBackspaceAtALineStartAndCtrlDeleteAtItsEnd", "one\n|two\nthree",
             {Press(K::DeleteStartOfWord), Press(K::MoveToEndOfLine), Press(K::DeleteEndOfWord)}},
        Case{"CtrlKOnAWrappedLineTakesTheLineNotTheRow", At(kWrapped, 20), {Press(K::DeleteEndOfLine), Press(K::Undo)}},
        Case{"CtrlKAtALineEndAndOneBefore", "abc|\ndef\nghi",
             {Press(K::DeleteEndOfLine), Press(Qt::Key_Left), Press(K::DeleteEndOfLine), Press(K::DeleteEndOfLine),
              Press(K::MoveToEndOfDocument), Press(K::DeleteEndOfLine)}},
        Case{"CtrlKWithASelection", "a[bc|]d\nef", {Press(K::DeleteEndOfLine)}},
        Case{"CtrlKWithTheCaretBeforeTheAnchor", "a[|bc]d\nef", {Press(K::DeleteEndOfLine)}},
        Case{"CtrlKWithASelectionOverLines", "a[b\ncd\ne|]fg\nh", {Press(K::DeleteEndOfLine), Press(K::Undo)}},
        Case{"CutAndPaste", "ab[cd|]ef\ngh",
             {Press(K::Cut), Press(K::MoveToEndOfDocument), Press(K::Paste), Press(K::Undo), Press(K::Redo)}}),
    [](const auto& test) { return test.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Mouse, MemoAgainstPlainTextEdit,
    ::testing::Values(
        Case{"ClickAndShiftClick", At(kWrapped, 0), {Click(13), Click(40, kShift), Click(2, kShift), Click(60)}},
        // Words in a path end at its slashes and dots.
        Case{"DoubleClickInAPathThenDrag", "|/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6\nnext",
             {DoubleClick(6), DragTo(10), DragTo(28, 2), DragTo(36), DragTo(1), Release(1), DoubleClick(22), Release(22),
              DoubleClick(0), Release(0)}},
        Case{"DragSelects", At(kWrapped, 0),
             {Hold(13), DragTo(15), DragTo(30), DragTo(2), Release(2)}},
        // "alpha beta word0 word1 ..." starts at 11: "beta" is 17..21, "word1" 28..33.
        Case{"DoubleClickThenDragExtendsWordByWord", At(kWrapped, 0),
             {DoubleClick(18), DragTo(19), DragTo(24), DragTo(28, -2), DragTo(32, 3), DragTo(40), DragTo(13), DragTo(2),
              DragTo(19), Release(19)}},
        Case{"DoubleClickThenDragToAnotherRow", At(kWrapped, 0),
             {DoubleClick(18), DragTo(120), DragTo(200), DragTo(5), Release(5)}},
        Case{"DoubleClickOnASpaceThenDrag", At(kWrapped, 0), {DoubleClick(16), DragTo(30), Release(30)}},
        Case{"TripleClickThenDragExtendsLineByLine", At(kWrapped, 0),
             {DoubleClick(18), Release(18), Hold(18), DragTo(20), DragTo(240), DragTo(250), DragTo(3), Release(3)}}),
    [](const auto& test) { return test.param.name; });

INSTANTIATE_TEST_SUITE_P(
    InputMethods, MemoAgainstPlainTextEdit,
    ::testing::Values(
        Case{"ComposingOverASelectionThenCancelled", "ab[cd|]ef", {Compose("ka"), Compose(""), Press(K::Undo)}},
        Case{"ComposingOverASelectionThenCommitted", "ab[|cd]ef",
             {Compose("ka"), Compose("kan"), Commit("K"), Press(K::Undo), Press(K::Undo)}},
        Case{"ComposingWithoutASelection", "ab|ef", {Compose("k"), Compose(""), Commit("x"), Press(K::Undo)}},
        // A click ends the composing: with no input method to commit it, what was composed goes.
        Case{"AClickWhileComposing", "ab|ef\ngh", {Compose("ka"), Click(6), Type("x")}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
