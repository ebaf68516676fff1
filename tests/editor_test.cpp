#include "text/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "listed_lines.h"
#include "marked_text.h"
#include "text/block_memory.h"
#include "text/shown_text.h"

namespace text {
namespace {

// A layout of fixed-width rows: every line wraps each kWidth bytes, a byte is one column wide, and
// words are runs of letters.
class FixedRows final : public EditorLayout {
 public:
  static constexpr std::size_t kWidth = 4;

  explicit FixedRows(const Editor*& editor) : editor_(editor) {}

  std::size_t NextPlace(Position at, bool by_word) override {
    const std::string_view line = Line(at.line);
    std::size_t byte = at.byte + PieceAt(line, at.byte).length;
    if (by_word) {
      while (byte < line.size() && IsLetter(line[byte]) == IsLetter(line[at.byte])) ++byte;
      while (byte < line.size() && line[byte] == ' ') ++byte;
    }
    return byte;
  }
  std::size_t PreviousPlace(Position at, bool by_word) override {
    const std::string_view line = Line(at.line);
    std::size_t byte = PieceStart(line, at.byte - 1);
    if (by_word) {
      while (byte > 0 && line[byte] == ' ') --byte;
      while (byte > 0 && IsLetter(line[byte - 1])) --byte;
    }
    return byte;
  }
  std::size_t WordStart(Position at) override {
    const std::string_view line = Line(at.line);
    std::size_t byte = at.byte;
    while (byte > 0 && IsLetter(line[byte - 1])) --byte;
    return byte;
  }
  std::size_t WordEnd(Position at) override {
    const std::string_view line = Line(at.line);
    std::size_t byte = at.byte;
    while (byte < line.size() && IsLetter(line[byte])) ++byte;
    return byte;
  }
  int RowOf(Position at) override { return std::min(static_cast<int>(at.byte / kWidth), RowCount(at.line) - 1); }
  int RowCount(std::size_t line) override {
    return std::max(1, static_cast<int>((Line(line).size() + kWidth - 1) / kWidth));
  }
  std::size_t RowStart(std::size_t /*line*/, int row) override { return static_cast<std::size_t>(row) * kWidth; }
  std::size_t RowEnd(std::size_t line, int row) override {
    return std::min(RowStart(line, row) + kWidth, Line(line).size());
  }
  double XOf(Position at) override { return static_cast<double>(at.byte - RowStart(at.line, RowOf(at))); }
  std::size_t PlaceAtX(std::size_t line, int row, double x) override {
    const std::size_t last = row + 1 < RowCount(line) ? RowEnd(line, row) - 1 : RowEnd(line, row);
    return std::min(RowStart(line, row) + static_cast<std::size_t>(std::lround(x)), last);
  }
  // A page is two rows, and each page key is noted: "down" or "up", and "again" after another.
  int Page(Position /*at*/, bool down, bool again) override {
    pages.push_back(std::string(down ? "down" : "up") + (again ? " again" : ""));
    return down ? 2 : -2;
  }

  std::vector<std::string> pages;

 private:
  static bool IsLetter(char c) { return c != ' '; }
  std::string_view Line(std::size_t line) const { return editor_->lines().Line(line); }

  const Editor*& editor_;
};

// What the editor tells, in order.
class Told final : public EditorListener {
 public:
  void SelectionLeaving() override { said.push_back("leaving"); }
  void BeforeEdit(std::size_t from, std::size_t to) override { Say("edit " + std::to_string(from) + ".." + std::to_string(to)); }
  void AfterEdit(std::size_t end) override { Say("edited to " + std::to_string(end)); }
  void EditRefused() override { said.push_back("refused"); }
  void BeforeProgramChange(std::size_t from) override { Say("program from " + std::to_string(from)); }
  void AfterProgramChange(bool to_top) override { said.push_back(to_top ? "changed, top" : "changed, follow"); }
  void CaretMoved(bool selecting) override { said.push_back(selecting ? "caret, selecting" : "caret"); }

  std::vector<std::string> said;

 private:
  void Say(std::string what) { said.push_back(std::move(what)); }
};

// An editor over a fixed-row layout, and what it told.
struct Fixture {
  Fixture() : rows(self), editor(rows, told) { self = &editor; }

  // The text with "|" at the caret, "[" and "]" around a selection.
  void Set(const std::string& marked) {
    SetMarked(editor, marked);
    told.said.clear();
  }
  std::string Marked() const { return ::Marked(editor); }

  const Editor* self = nullptr;
  FixedRows rows;
  Told told;
  Editor editor;
};

using Step = std::function<void(Editor&)>;
Step Moving(Motion motion, bool select = false) {
  return [=](Editor& e) { e.Move(motion, select); };
}
Step Deleting(Deletion deletion) {
  return [=](Editor& e) { e.Delete(deletion); };
}

struct EditorCase {
  const char* name;
  std::string text;  // marked as Fixture::Set reads it
  std::vector<Step> steps;
  std::string result;
};

class EditorSteps : public ::testing::TestWithParam<EditorCase> {};

TEST_P(EditorSteps, LeaveTheTextCaretAndSelectionAsATextBoxDoes) {
  const EditorCase& c = GetParam();
  Fixture f;
  f.Set(c.text);
  ASSERT_EQ(f.Marked(), c.text);
  for (const Step& step : c.steps) step(f.editor);
  EXPECT_EQ(f.Marked(), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Motions, EditorSteps,
    ::testing::Values(
        EditorCase{"NextCharacterCrossesABreak", "ab|\ncd", {Moving(Motion::kNextCharacter)}, "ab\n|cd"},
        EditorCase{"AnEscapeIsOneCharacter", "a|\xff\xfe", {Moving(Motion::kNextCharacter)}, "a\xff|\xfe"},
        EditorCase{"BackOverAFourByteCharacter", "a\xf0\x9f\x98\x80|b", {Moving(Motion::kPreviousCharacter)},
                   "a|\xf0\x9f\x98\x80" "b"},
        EditorCase{"ByCharacterFromASelectionLandsAtItsEdge", "a[bc|]d", {Moving(Motion::kPreviousCharacter)}, "a|bcd"},
        EditorCase{"SelectingByCharacterGrowsTheSelection", "a[bc|]d", {Moving(Motion::kNextCharacter, true)}, "a[bcd|]"},
        EditorCase{"ByWord", "|one two", {Moving(Motion::kNextWord)}, "one |two"},
        EditorCase{"ByWordBackAcrossABreak", "ab\n|cd", {Moving(Motion::kPreviousWord)}, "ab|\ncd"},
        EditorCase{"RowStartAndEndOfAWrappedRow", "abcdef|gh", {Moving(Motion::kRowStart), Moving(Motion::kRowEnd, true)},
                   "abcd[efgh|]"},
        EditorCase{"DownMovesByRowsOfAWrappedLine", "ab|cdefghij", {Moving(Motion::kRowBelow)}, "abcdef|ghij"},
        EditorCase{"DownKeepsItsColumnPastAShortLine", "ab|c\nx\nefg", {Moving(Motion::kRowBelow), Moving(Motion::kRowBelow)},
                   "abc\nx\nef|g"},
        // Past the first row or the last, a move stays, with its selection; selecting reaches the end.
        EditorCase{"UpOnTheFirstRowStays", "a[b|]cd", {Moving(Motion::kRowAbove)}, "a[b|]cd"},
        EditorCase{"DownOnTheLastRowStaysAndKeepsItsColumn", "abc|d\nx\nefgh",
                   {Moving(Motion::kRowBelow), Moving(Motion::kRowBelow), Moving(Motion::kRowBelow), Moving(Motion::kRowAbove),
                    Moving(Motion::kRowAbove)},
                   "abc|d\nx\nefgh"},
        EditorCase{"SelectingUpOnTheFirstRowReachesTheStart", "ab|cd", {Moving(Motion::kRowAbove, true)}, "[|ab]cd"},
        EditorCase{"SelectingDownOnTheLastRowReachesTheEnd", "ab\nc|d", {Moving(Motion::kRowBelow, true)}, "ab\nc[d|]"},
        EditorCase{"APageMovesByTheRowsTheLayoutAnswers", "a|\nb\nc\nd", {Moving(Motion::kPageBelow, true)}, "a[\nb\nc|]\nd"},
        EditorCase{"APagePastTheEndStays", "a\nb\nc|\nd", {Moving(Motion::kPageBelow)}, "a\nb\nc|\nd"},
        EditorCase{"TextStartAndEnd", "ab\n|cd", {Moving(Motion::kTextEnd), Moving(Motion::kTextStart, true)}, "[|ab\ncd]"},
        EditorCase{"SelectWordAndLine", "one tw|o\nthree", {[](Editor& e) { e.SelectWord(5); }}, "one [two|]\nthree"},
        EditorCase{"SelectLineWithItsBreak", "one|\nthree", {[](Editor& e) { e.SelectLine(1); }}, "[one\n|]three"},
        EditorCase{"SelectAll", "ab\nc|d", {[](Editor& e) { e.SelectAll(); }}, "[ab\ncd|]"}),
    [](const auto& test) { return test.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Edits, EditorSteps,
    ::testing::Values(
        EditorCase{"BackspaceTakesOneCharacterNotACluster", "e\xcc\x81|", {Deleting(Deletion::kPreviousCharacter)}, "e|"},
        EditorCase{"BackspaceTakesAnEscapedByte", "a\xff\xfe|", {Deleting(Deletion::kPreviousCharacter)}, "a\xff|"},
        EditorCase{"BackspaceAtALineStartJoinsLines", "ab\n|cd", {Deleting(Deletion::kPreviousCharacter)}, "ab|cd"},
        EditorCase{"DeleteAtALineEndJoinsLines", "ab|\ncd", {Deleting(Deletion::kNextCharacter)}, "ab|cd"},
        // Bytes on either side of what goes may form one character: the caret stands before it,
        // where it is drawn, not between its bytes.
        EditorCase{"ADeleteThatJoinsBytesIntoACharacterLeavesTheCaretBeforeIt", "\xc3|x\xa9",
                   {Deleting(Deletion::kNextCharacter)}, "|\xc3\xa9"},
        EditorCase{"ABackspaceThatJoinsBytesLikewise", "\xc3x|\xa9", {Deleting(Deletion::kPreviousCharacter)},
                   "|\xc3\xa9"},
        EditorCase{"ARedoThatJoinsBytesLikewise",
                   "\xc3x|\xa9",
                   {Deleting(Deletion::kPreviousCharacter), [](Editor& e) { e.Undo(); }, [](Editor& e) { e.Redo(); }},
                   "|\xc3\xa9"},
        EditorCase{"DeleteTakesTheSelectionFirst", "a[bc|]d", {Deleting(Deletion::kWordStart)}, "a|d"},
        EditorCase{"DeleteToTheWordStart", "one two|", {Deleting(Deletion::kWordStart)}, "one |"},
        // A wrapped line goes to its end, not its row's; a selection with it, from its anchor.
        EditorCase{"DeleteToTheLineEnd", "ab|cdef\ngh", {Deleting(Deletion::kLineEnd)}, "ab|\ngh"},
        EditorCase{"DeleteToTheLineEndFromTheAnchor", "a[bc|]def\ngh", {Deleting(Deletion::kLineEnd)}, "a|\ngh"},
        EditorCase{"DeleteToTheLineEndFromAnAnchorAfterTheCaret", "a[|bc]def\ngh", {Deleting(Deletion::kLineEnd)},
                   "abc|\ngh"},
        EditorCase{"DeleteToTheLineEndAtItsEndTakesNothing", "abcdef|\ngh", {Deleting(Deletion::kLineEnd)}, "abcdef|\ngh"},
        EditorCase{"InsertBreaksAtEveryKindOfBreak", "a[b|]c", {[](Editor& e) { e.Insert("1\r\n2\r3\n4"); }},
                   "a1\n2\n3\n4|c"},
        EditorCase{"TypingIsOneUndoStep",
                   "|",
                   {[](Editor& e) { e.Insert("a", EditKind::kTyping); }, [](Editor& e) { e.Insert("b", EditKind::kTyping); },
                    [](Editor& e) { e.Undo(); }},
                   "|"},
        EditorCase{"RedoPutsItBack",
                   "x|",
                   {[](Editor& e) { e.Insert("ab", EditKind::kTyping); }, [](Editor& e) { e.Undo(); }, [](Editor& e) { e.Redo(); }},
                   "xab|"},
        EditorCase{"AMoveEndsTheTypingStep",
                   "|",
                   {[](Editor& e) { e.Insert("a", EditKind::kTyping); }, Moving(Motion::kTextStart),
                    [](Editor& e) { e.Insert("b", EditKind::kTyping); }, [](Editor& e) { e.Undo(); }},
                   "|a"},
        EditorCase{"AnUndoForgetsTheColumn",
                   "abc|\nx\nefgh",
                   {Moving(Motion::kRowBelow), [](Editor& e) { e.Insert("y"); }, [](Editor& e) { e.Undo(); },
                    Moving(Motion::kRowBelow)},
                   "abc\nx\ne|fgh"}),  // the caret's own column after the undo, not the one kept before
    [](const auto& test) { return test.param.name; });

// A character that draws nothing is escaped, each of its bytes a character of its own, but where it
// changes what its neighbours look like; an edit beside it may change which it is.
INSTANTIATE_TEST_SUITE_P(
    DrawingNothing, EditorSteps,
    ::testing::Values(
        EditorCase{"AZeroWidthSpaceIsSteppedOverByteByByte", "zw|\xe2\x80\x8bsp", {Moving(Motion::kNextCharacter)},
                   "zw\xe2|\x80\x8bsp"},
        EditorCase{"ANonJoinerBetweenArabicLettersIsOneCharacter", "\xd9\x85|\xe2\x80\x8c\xd8\xae",
                   {Moving(Motion::kNextCharacter)}, "\xd9\x85\xe2\x80\x8c|\xd8\xae"},
        EditorCase{"BackspaceTakesAVariationSelectorAfterItsSymbolWhole", "\xe2\x98\xba\xef\xb8\x8f|",
                   {Deleting(Deletion::kPreviousCharacter)}, "\xe2\x98\xba|"},
        EditorCase{"BackspaceTakesAVariationSelectorAfterALetterByteByByte", "a\xef\xb8\x8f|",
                   {Deleting(Deletion::kPreviousCharacter)}, "a\xef\xb8|"},
        EditorCase{"WithItsSymbolDeletedAVariationSelectorIsEscaped", "|\xe2\x98\xba\xef\xb8\x8f",
                   {Deleting(Deletion::kNextCharacter), Moving(Motion::kNextCharacter)}, "\xef|\xb8\x8f"},
        EditorCase{"AFlagsTagsAreStillAfterTheFlag",
                   "|\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2"
                   "\xf3\xa0\x81\xa5\xf3\xa0\x81\xae\xf3\xa0\x81\xa7\xf3\xa0\x81\xbf",
                   {Moving(Motion::kNextCharacter), Moving(Motion::kNextCharacter)},
                   "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7|"
                   "\xf3\xa0\x81\xa2\xf3\xa0\x81\xa5\xf3\xa0\x81\xae\xf3\xa0\x81\xa7\xf3\xa0\x81\xbf"}),
    [](const auto& test) { return test.param.name; });

TEST(Editor, AnEditPastTheCapacityIsRefusedAndChangesNothing) {
  Fixture f;
  f.editor.SetCapacity(5);
  f.Set("abc|");
  f.editor.Insert("def");
  EXPECT_EQ(f.Marked(), "abc|");
  EXPECT_EQ(f.told.said, (std::vector<std::string>{"leaving", "edit 3..3", "refused"}));
}

TEST(Editor, TellsEachChangeInOrder) {
  const struct {
    const char* what;
    std::function<void(Editor&)> change;
    std::vector<std::string> said;
  } cases[] = {
      {"an edit", [](Editor& e) { e.Insert("x"); }, {"leaving", "edit 1..1", "edited to 2"}},
      {"an undo", [](Editor& e) { e.Undo(); }, {}},  // nothing to undo
      {"a move", [](Editor& e) { e.MoveCaret(0, false); }, {"leaving", "caret"}},
      {"a selecting move", [](Editor& e) { e.MoveCaret(0, true); }, {"caret, selecting"}},
      {"a selection set", [](Editor& e) { e.SetSelection(0, 2); }, {"leaving", "caret"}},
      {"a line added", [](Editor& e) { e.Add("more"); }, {"leaving", "program from 3", "changed, follow"}},
      {"lines added in nested updates",
       [](Editor& e) {
         e.BeginAdds();
         e.Add("x");
         e.BeginAdds();
         e.Add("y");
         e.EndAdds();
         e.Add("z");
         e.EndAdds();
       },
       {"leaving", "program from 3", "changed, follow"}},
      {"cleared", [](Editor& e) { e.Clear(); }, {"leaving", "program from 0", "changed, top"}},
      {"an equal text", [](Editor& e) { e.SetText("ab\r\n"); }, {"leaving", "program from 0"}},
      {"a new text", [](Editor& e) { e.SetText("cd"); }, {"leaving", "program from 0", "changed, top"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.Set("a|b\n");
    c.change(f.editor);
    EXPECT_EQ(f.told.said, c.said);
  }
}

// The caret moves when the adds end, after the last line; an add that does not fit ends nothing.
TEST(Editor, AddsInAnUpdateLeaveTheCaretAfterTheLastOneWhenItEnds) {
  Fixture f;
  f.Set("ab|c");
  f.editor.BeginAdds();
  f.editor.Add("x");
  f.editor.Add("y");
  EXPECT_EQ(f.editor.caret(), 2u);
  f.editor.EndAdds();
  EXPECT_EQ(f.Marked(), "abc\nx\ny\n|");

  f.editor.SetCapacity(f.editor.buffer().Size() + 2);
  f.told.said.clear();
  f.editor.BeginAdds();
  f.editor.Add("z");
  EXPECT_THROW(f.editor.Add("too long"), CapacityError);
  f.editor.EndAdds();
  EXPECT_EQ(f.Marked(), "abc\nx\ny\nz\n|");
  EXPECT_EQ(f.told.said, (std::vector<std::string>{"leaving", "program from 8", "changed, follow"}));
}

// A listing that replaces the text after a clear takes the cleared text's slabs and maps none of its
// own while they last; the end of its adds gives back what it left. A clear that no listing follows
// keeps its slabs until the next change, an edit or an add alone.
TEST(Editor, AListingAfterAClearTakesTheClearedTextsMemory) {
  Fixture f;
  const std::size_t before = BlockMemory::SlabBytes();
  const auto list = [&f](int lines) {
    f.editor.BeginAdds();
    for (int i = 0; i < lines; ++i) f.editor.Add("/tree/folder-" + std::to_string(i % 97) + "/file-" + std::to_string(i));
    f.editor.EndAdds();
  };
  list(300000);
  const std::size_t listed = BlockMemory::SlabBytes();
  ASSERT_GT(listed, before + BlockMemory::kSlabBytes);
  EXPECT_EQ(BlockMemory::KeptBytes(), 0u);

  f.editor.Clear();
  EXPECT_EQ(BlockMemory::SlabBytes(), listed);
  EXPECT_EQ(BlockMemory::KeptBytes(), listed - before);
  f.editor.BeginAdds();
  for (int i = 0; i < 200000; ++i) f.editor.Add("/tree/other/file-" + std::to_string(i));
  EXPECT_EQ(BlockMemory::SlabBytes(), listed) << "the second listing mapped slabs of its own";
  f.editor.EndAdds();
  EXPECT_EQ(BlockMemory::KeptBytes(), 0u);
  const std::size_t relisted = BlockMemory::SlabBytes();
  EXPECT_LT(relisted, listed);
  EXPECT_GT(relisted, before);
  EXPECT_EQ(f.editor.lines().Line(199999), "/tree/other/file-199999");

  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "an edit" : "an add alone");
    list(300000);
    f.editor.Clear();
    EXPECT_GT(BlockMemory::KeptBytes(), 0u);
    if (edit) {
      f.editor.Insert("typed", EditKind::kTyping);
    } else {
      f.editor.Add("alone");
    }
    EXPECT_EQ(BlockMemory::KeptBytes(), 0u);
    EXPECT_EQ(BlockMemory::SlabBytes(), before);
    f.editor.Clear();
  }
}

// The listener is told of a selection that goes while it is still there to read: the X11 selection
// keeps the text that was selected, not a span between the new anchor and the old caret.
TEST(Editor, ASelectionThatGoesIsStillInPlaceWhenItsLeavingIsTold) {
  struct Seen final : EditorListener {
    void SelectionLeaving() override { seen.push_back(editor->Selection()); }
    const Editor* editor = nullptr;
    std::vector<Range> seen;
  };
  const struct {
    const char* what;
    std::function<void(Editor&)> select;
  } cases[] = {
      {"a word where there is none", [](Editor& e) { e.SelectWord(7); }},
      {"the empty last line", [](Editor& e) { e.SelectLine(8); }},
      {"a move onto the anchor", [](Editor& e) { e.MoveCaret(1, true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Editor* self = nullptr;
    FixedRows rows(self);
    Seen listener;
    Editor editor(rows, listener);
    self = listener.editor = &editor;
    editor.SetText("abcdef\n\n");  // an empty line at 7, and the empty last line at 8
    editor.SetSelection(1, 4);
    listener.seen.clear();
    c.select(editor);
    EXPECT_FALSE(editor.HasSelection());
    ASSERT_FALSE(listener.seen.empty());
    EXPECT_EQ(listener.seen.front(), (Range{1, 4}));
  }
}

TEST(Editor, AChangeByTheProgramPutsTheCaretAfterAnAddOrAtTheStart) {
  Fixture f;
  f.Set("ab|c");
  f.editor.Add("line");
  EXPECT_EQ(f.Marked(), "abc\nline\n|");
  ListedLines list{{"x\ny", "z"}};
  f.editor.SetLines(list);
  EXPECT_EQ(f.editor.lines().LineCount(), 3u);
  EXPECT_EQ(f.editor.lines().Line(0), "x\ny");
  EXPECT_EQ(f.editor.caret(), 0u);

  // Past the capacity the lines that fit stay, the caret at the start, and the error is raised.
  f.editor.SetCapacity(6);
  f.told.said.clear();
  EXPECT_THROW(f.editor.SetText("abc\ndef\nghi"), CapacityError);
  EXPECT_EQ(f.Marked(), "|abc\n");
  EXPECT_EQ(f.told.said.back(), "changed, top");
}

// The layout hears whether a page key follows another that left the caret where it is, as the
// caret is to keep to where it stood in the view before the first of them.
TEST(Editor, APageKeyTellsTheLayoutWhetherItFollowsAnother) {
  Fixture f;
  f.Set("a|\nb\nc\nd\ne");
  f.editor.Move(Motion::kPageBelow, false);
  f.editor.Move(Motion::kPageAbove, false);
  f.editor.Move(Motion::kNextCharacter, false);
  f.editor.Move(Motion::kPageBelow, false);
  EXPECT_EQ(f.rows.pages, (std::vector<std::string>{"down", "up again", "down"}));
  EXPECT_EQ(f.Marked(), "a\nb\nc\n|d\ne");
}

}  // namespace
}  // namespace text
