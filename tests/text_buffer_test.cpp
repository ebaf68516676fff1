#include "text/text_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "listed_lines.h"
#include "text/line_block.h"
#include "text/shown_text.h"

namespace text {
namespace {

using Rows = std::vector<std::string>;

Rows RowsOf(const TextBuffer& buffer) {
  Rows rows;
  buffer.lines().ForLines(0, buffer.lines().LineCount(), [&rows](std::string_view line) { rows.emplace_back(line); });
  return rows;
}

// ---- Tables of the edges ----

struct SetTextCase {
  const char* name;
  std::string text;
  Rows rows;
  std::size_t count;
  std::string joined;
};

class BufferSetText : public ::testing::TestWithParam<SetTextCase> {};

TEST_P(BufferSetText, BreaksAtCrLfLfOrCrAndJoinsWithCrLf) {
  const SetTextCase& c = GetParam();
  TextBuffer buffer;
  EXPECT_EQ(buffer.SetText(c.text), !c.text.empty());
  EXPECT_EQ(RowsOf(buffer), c.rows);
  EXPECT_EQ(buffer.Count(), c.count);
  EXPECT_EQ(buffer.Text(), c.joined);
  EXPECT_FALSE(buffer.SetText(c.text));  // the same text again changes nothing
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BufferSetText,
    ::testing::Values(SetTextCase{"Empty", "", {""}, 0, ""},
                      SetTextCase{"OneLineWithoutABreak", "abc", {"abc"}, 1, "abc\r\n"},
                      SetTextCase{"CrLfEnded", "a\r\nb\r\n", {"a", "b", ""}, 2, "a\r\nb\r\n"},
                      SetTextCase{"MixedBreaks", "a\rb\r\n\r\nc\n", {"a", "b", "", "c", ""}, 4, "a\r\nb\r\n\r\nc\r\n"},
                      SetTextCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}, 3, "a\r\n\r\nb\r\n"},
                      SetTextCase{"OnlyABreak", "\n", {"", ""}, 1, "\r\n"},
                      SetTextCase{"NotUtf8StaysAsItIs", "\xff\xfe\r\n", {"\xff\xfe", ""}, 1, "\xff\xfe\r\n"}),
    [](const auto& test) { return test.param.name; });

// Lines set from a list keep every byte, breaks included, and each is followed by a break, as the
// joined text of a list has it.
TEST(TextBuffer, SetLinesKeepsEachLineWhateverItHolds) {
  const struct {
    const char* what;
    Rows lines;
    Rows rows;
  } cases[] = {
      {"no lines", {}, {""}},
      {"plain lines", {"a", "b"}, {"a", "b", ""}},
      {"breaks inside lines", {"x\nsuccess", "y\r\nz", "\r", ""}, {"x\nsuccess", "y\r\nz", "\r", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextBuffer buffer;
    buffer.SetText("before");
    ListedLines list{c.lines};
    EXPECT_TRUE(buffer.SetLines(list));
    EXPECT_EQ(RowsOf(buffer), c.rows);
    EXPECT_EQ(buffer.Count(), c.lines.size());
    EXPECT_FALSE(buffer.SetLines(list));  // the same lines again change nothing
    EXPECT_EQ(list.taken, 1);
  }
  // A text equal to the lines' joined text where no line holds a break.
  TextBuffer buffer;
  buffer.SetText("a\r\nb\r\n");
  ListedLines list{{"a", "b"}};
  EXPECT_FALSE(buffer.SetLines(list));
  // As many lines, one of them other.
  list.lines[1] = "c";
  EXPECT_TRUE(buffer.SetLines(list));
  EXPECT_EQ(RowsOf(buffer), (Rows{"a", "c", ""}));
}

// Enough lines of every kind to fill many blocks, each full by its bytes or by its lines: the list
// copied in bulk gives what adding its lines one by one gives, to the byte and to the unit.
TEST(TextBuffer, SetLinesInBulkGivesWhatAddingEachLineGives) {
  const Rows kinds{"plain/name.txt", "", "a\nb", "c\rd", "e\r\n", "\xff\xfe", "caf\xc3\xa9", "tab\there",
                   "\xe2\x80\xa8sep", std::string(3, '\0')};
  ListedLines list;
  for (std::size_t i = 0; i < 3 * LineBlock::kFullLines; ++i) list.lines.push_back(kinds[i % kinds.size()]);
  for (std::size_t i = 0; i < 600; ++i) list.lines.push_back(std::string(40 + i % 50, static_cast<char>('a' + i % 26)));
  list.lines.push_back(std::string(3 * LineBlock::kFullBytes, 'x'));  // longer than a block
  list.lines.push_back("last");

  TextBuffer added;
  for (const std::string& line : list.lines) added.Add(line);
  TextBuffer set;
  set.SetText("before");
  // Lines added and not yet counted in units are replaced as the rest are.
  for (int i = 0; i < 3; ++i) set.Add("added \xff");
  ASSERT_TRUE(set.SetLines(list));
  EXPECT_EQ(RowsOf(set), RowsOf(added));
  EXPECT_EQ(set.Count(), list.lines.size());
  EXPECT_EQ(set.Size(), added.Size());
  EXPECT_EQ(set.lines().Units(), added.lines().Units());
  EXPECT_GE(set.lines().BlockCount(), 6u);  // full by lines, full by bytes, and the long line alone
  std::mt19937 random(3);
  for (int i = 0; i < 200; ++i) {
    const std::size_t flat = std::uniform_int_distribution<std::size_t>(0, set.Size())(random);
    ASSERT_EQ(set.lines().ToUnits(flat), added.lines().ToUnits(flat)) << flat;
    ASSERT_EQ(set.lines().ToPosition(flat), added.lines().ToPosition(flat)) << flat;
  }
  EXPECT_FALSE(set.SetLines(list));

  // Where no line holds a break, the joined text sets the same lines.
  ListedLines plain;
  for (std::size_t i = 0; i < 2 * LineBlock::kFullLines; ++i) plain.lines.push_back("dir/" + std::to_string(i));
  TextBuffer from_list, from_text;
  from_list.SetLines(plain);
  std::string joined;
  for (const std::string& line : plain.lines) joined.append(line).append("\r\n");
  from_text.SetText(joined);
  EXPECT_EQ(RowsOf(from_list), RowsOf(from_text));
  EXPECT_EQ(from_list.lines().Units(), from_text.lines().Units());
  EXPECT_FALSE(from_text.SetLines(plain));
  EXPECT_FALSE(from_list.SetText(joined));
}

// Past the capacity far into the list, a block or more on, the lines before stay whole.
TEST(TextBuffer, SetLinesPastTheCapacityKeepsTheLinesBefore) {
  ListedLines list;
  for (std::size_t i = 0; i < 4 * LineBlock::kFullLines; ++i) list.lines.push_back("line " + std::to_string(i));
  for (const std::size_t kept : {std::size_t{0}, std::size_t{1}, LineBlock::kFullLines, 3 * LineBlock::kFullLines + 5}) {
    SCOPED_TRACE(kept);
    std::size_t capacity = 0;
    for (std::size_t i = 0; i < kept; ++i) capacity += list.lines[i].size() + 1;
    for (const std::size_t more : {std::size_t{0}, list.lines[kept].size()}) {  // up to one short of the next
      TextBuffer buffer;
      buffer.SetText("before");
      buffer.SetCapacity(capacity + more);
      EXPECT_THROW(buffer.SetLines(list), CapacityError);
      Rows rows(list.lines.begin(), list.lines.begin() + static_cast<std::ptrdiff_t>(kept));
      rows.push_back("");
      EXPECT_EQ(RowsOf(buffer), rows);
      EXPECT_EQ(buffer.Size(), capacity);
    }
  }
}

TEST(TextBuffer, AnEmptyBufferIsOneEmptyLine) {
  TextBuffer buffer;
  EXPECT_EQ(RowsOf(buffer), Rows{""});
  EXPECT_EQ(buffer.Count(), 0u);
  EXPECT_EQ(buffer.Text(), "");
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.lines().ToPosition(7), (Position{0, 0}));
  EXPECT_EQ(buffer.lines().FromUnits(7), 0u);
  EXPECT_FALSE(buffer.Undo());
  EXPECT_FALSE(buffer.Redo());
  EXPECT_FALSE(buffer.UndoRange());
  EXPECT_FALSE(buffer.RedoRange());
}

TEST(TextBuffer, AddKeepsEveryByteOfALineInOneLine) {
  TextBuffer buffer;
  for (const char* line : {"name\nwith a feed", "carriage\rreturn", "crlf\r\ninside", "\xff\xc3", ""}) buffer.Add(line);
  EXPECT_EQ(RowsOf(buffer), (Rows{"name\nwith a feed", "carriage\rreturn", "crlf\r\ninside", "\xff\xc3", "", ""}));
  EXPECT_EQ(buffer.Count(), 5u);
  EXPECT_EQ(buffer.Text(), "name\nwith a feed\r\ncarriage\rreturn\r\ncrlf\r\ninside\r\n\xff\xc3\r\n\r\n");
}

TEST(TextBuffer, AddClosesALastLineLeftOpen) {
  TextBuffer buffer;
  buffer.SetText("Memo1");
  buffer.Add("x");
  EXPECT_EQ(RowsOf(buffer), (Rows{"Memo1", "x", ""}));
  EXPECT_EQ(buffer.Text(), "Memo1\r\nx\r\n");
}

struct EditCase {
  const char* name;
  std::string start;
  std::size_t from, to;
  std::string inserted;  // broken at CR LF, LF or CR
  Rows rows;
  std::size_t after;     // the offset just after the inserted text
};

class BufferEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(BufferEdit, ReplacesARangeAndUndoesAndRedoesIt) {
  const EditCase& c = GetParam();
  TextBuffer buffer;
  buffer.SetText(c.start);
  const Rows before = RowsOf(buffer);
  const std::size_t removed = std::min(c.to, buffer.Size()) - std::min(c.from, buffer.Size());
  EXPECT_EQ(buffer.Replace(c.from, c.to, Fragment::FromText(c.inserted)), c.after);
  EXPECT_EQ(RowsOf(buffer), c.rows);
  // What undo and redo will replace, as an assistive technology is told of it.
  const std::size_t at = c.after - Fragment::FromText(c.inserted).Size();
  EXPECT_EQ(buffer.UndoRange(), (Range{at, c.after}));
  EXPECT_TRUE(buffer.Undo());
  EXPECT_EQ(RowsOf(buffer), before);
  EXPECT_EQ(buffer.RedoRange(), (Range{at, at + removed}));
  EXPECT_EQ(buffer.Redo(), c.after);
  EXPECT_EQ(RowsOf(buffer), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, BufferEdit,
    ::testing::Values(EditCase{"IntoAnEmptyBuffer", "", 0, 0, "ab", {"ab"}, 2},
                      EditCase{"InTheMiddleOfALine", "abcd", 2, 2, "XY", {"abXYcd"}, 4},
                      EditCase{"BreakSplitsALine", "abcd", 2, 2, "\n", {"ab", "cd"}, 3},
                      EditCase{"BreaksAtBothEnds", "abcd", 1, 1, "\r\nx\r", {"a", "x", "bcd"}, 4},
                      EditCase{"EraseJoinsLines", "ab\ncd\nef", 1, 7, "", {"af"}, 1},
                      EditCase{"ReplaceAcrossLines", "ab\ncd\nef", 1, 4, "Z\nY", {"aZ", "Yd", "ef"}, 4},
                      EditCase{"EraseTheWholeText", "ab\ncd\n", 0, 6, "", {""}, 0},
                      EditCase{"PastTheEndIsTheEnd", "ab", 9, 9, "c", {"abc"}, 3}),
    [](const auto& test) { return test.param.name; });

// Many lines, so that the text spans many blocks.
Rows ManyRows(std::size_t count) {
  Rows rows;
  for (std::size_t i = 0; i < count; ++i) rows.push_back("/tree/d" + std::to_string(i % 10) + "/file " + std::to_string(i));
  return rows;
}

TEST(TextBuffer, EraseAcrossManyLinesAndBlocks) {
  TextBuffer buffer;
  Rows rows = ManyRows(20000);
  for (const std::string& row : rows) buffer.Add(row);
  rows.emplace_back();
  const LineStore& lines = buffer.lines();
  const std::size_t from = lines.ToFlat({10, 3});
  const std::size_t to = lines.ToFlat({15000, 5});
  ASSERT_TRUE(buffer.Replace(from, to, Fragment::FromText("")));
  Rows expected(rows.begin(), rows.begin() + 10);
  expected.push_back(rows[10].substr(0, 3) + rows[15000].substr(5));
  expected.insert(expected.end(), rows.begin() + 15001, rows.end());
  EXPECT_EQ(RowsOf(buffer), expected);
  EXPECT_EQ(lines.ToFlat({11, 0}), from - 3 + expected[10].size() + 1);
  ASSERT_TRUE(buffer.Undo());
  EXPECT_EQ(RowsOf(buffer), rows);
}

struct CapacityCase {
  const char* name;
  Rows lines;
  std::size_t capacity;
  Rows kept;
  bool raises;
};

class BufferCapacity : public ::testing::TestWithParam<CapacityCase> {};

// The capacity bounds both the flat offsets and the units: an escaped byte is one offset and four
// units, a character of two to four bytes as many offsets and one or two units.
TEST_P(BufferCapacity, KeepsTheWholeLinesThatFitAndRaisesForTheRest) {
  const CapacityCase& c = GetParam();
  std::string text;
  for (const std::string& line : c.lines) text += line + "\r\n";
  TextBuffer set;
  set.SetCapacity(c.capacity);
  if (c.raises) {
    EXPECT_THROW(set.SetText(text), CapacityError);
  } else {
    EXPECT_TRUE(set.SetText(text));
  }
  EXPECT_EQ(RowsOf(set), c.kept);

  TextBuffer added;
  added.SetCapacity(c.capacity);
  bool raised = false;
  try {
    for (const std::string& line : c.lines) added.Add(line);
  } catch (const CapacityError&) {
    raised = true;
  }
  EXPECT_EQ(raised, c.raises);
  EXPECT_EQ(RowsOf(added), c.kept.size() == 1 ? Rows{""} : c.kept);

  TextBuffer listed;
  listed.SetCapacity(c.capacity);
  ListedLines lines{c.lines};
  if (c.raises) {
    EXPECT_THROW(listed.SetLines(lines), CapacityError);
  } else {
    EXPECT_TRUE(listed.SetLines(lines));
  }
  EXPECT_EQ(RowsOf(listed), c.kept);
  for (const TextBuffer* buffer : {&set, &added, &listed}) {
    EXPECT_LE(buffer->Size(), c.capacity);
    EXPECT_LE(buffer->lines().Units(), c.capacity);
  }
}

const Rows kPlain{"abcd", "efgh", "ijkl"};               // 15 offsets, 15 units
const Rows kEscapes{"a\xff", "\xfe\xfd", "b"};           // 8 offsets, 17 units
const Rows kStrayBytes{"\xff", "\xfe", "\xfd"};          // 6 offsets, 15 units
const Rows kMixed{"\xff\xff", "a", "\xfe"};              // 7 offsets, 16 units; 11 for the first two
const Rows kCharacters{"\xc3\xa9\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};  // 14 offsets, 8 units

INSTANTIATE_TEST_SUITE_P(
    Capacities, BufferCapacity,
    ::testing::Values(CapacityCase{"ExactFit", kPlain, 15, {"abcd", "efgh", "ijkl", ""}, false},
                      CapacityCase{"OneShort", kPlain, 14, {"abcd", "efgh", ""}, true},
                      CapacityCase{"TwoLines", kPlain, 10, {"abcd", "efgh", ""}, true},
                      CapacityCase{"LessThanALine", kPlain, 4, {""}, true},
                      CapacityCase{"EscapesFitInUnitsExactly", kEscapes, 17, {"a\xff", "\xfe\xfd", "b", ""}, false},
                      CapacityCase{"EscapesReachTheUnitsFirst", kEscapes, 16, {"a\xff", "\xfe\xfd", ""}, true},
                      CapacityCase{"EscapesWithinTheOffsets", kEscapes, 10, {"a\xff", ""}, true},
                      CapacityCase{"StrayBytesOnly", kStrayBytes, 12, {"\xff", "\xfe", ""}, true},
                      CapacityCase{"EscapesAfterPlainLines", kMixed, 14, {"\xff\xff", "a", ""}, true},
                      CapacityCase{"CharactersFitInOffsetsExactly", kCharacters, 14,
                                   {"\xc3\xa9\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", ""}, false},
                      CapacityCase{"CharactersReachTheOffsetsFirst", kCharacters, 9,
                                   {"\xc3\xa9\xc3\xa9", "\xe2\x82\xac", ""}, true}),
    [](const auto& test) { return test.param.name; });

struct CapacityEditCase {
  const char* name;
  std::string text;
  std::size_t from, to;
  std::string inserted;
  std::size_t capacity;
  bool fits;
};

// A black flag, the tags "g" and "b", and the cancel tag: 16 bytes shown as 8 units.
constexpr const char* kTaggedFlag = "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xbf";

class BufferCapacityEdit : public ::testing::TestWithParam<CapacityEditCase> {};

// An edit is refused where the text after it would pass the capacity in offsets or in units, the
// bytes beside it joined into characters or split into escapes as they show.
TEST_P(BufferCapacityEdit, IsMadeWhereTheTextAfterItFitsAndOtherwiseChangesNothing) {
  const CapacityEditCase& c = GetParam();
  TextBuffer buffer;
  ASSERT_TRUE(buffer.SetText(c.text));
  buffer.SetCapacity(c.capacity);
  const Rows before = RowsOf(buffer);
  const Fragment inserted = Fragment::FromText(c.inserted);
  EXPECT_EQ(buffer.Fits(c.from, c.to, inserted), c.fits);
  EXPECT_EQ(buffer.Replace(c.from, c.to, inserted).has_value(), c.fits);
  if (c.fits) {
    EXPECT_LE(buffer.Size(), c.capacity);
    EXPECT_LE(buffer.lines().Units(), c.capacity);
  } else {
    EXPECT_EQ(RowsOf(buffer), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, BufferCapacityEdit,
    ::testing::Values(CapacityEditCase{"PlainFits", "abcd", 4, 4, "e", 5, true},
                      CapacityEditCase{"PlainPastTheOffsets", "abcd", 4, 4, "ef", 5, false},
                      CapacityEditCase{"ABreakIsOneOfEach", "abcd", 4, 4, "\n", 5, true},
                      CapacityEditCase{"AnEscapeFitsInUnits", "ab", 2, 2, "\xff", 6, true},
                      CapacityEditCase{"AnEscapePastTheUnits", "ab", 2, 2, "\xff", 5, false},
                      CapacityEditCase{"ReplacingAnEscapeFrees", "a\xff\xff", 1, 2, "b", 9, true},
                      // é is one unit; a byte typed between its two shows them as escapes: 1 + 4 + 1 + 4.
                      CapacityEditCase{"SplittingACharacterFits", "a\xc3\xa9", 2, 2, "X", 10, true},
                      CapacityEditCase{"SplittingACharacterPastTheUnits", "a\xc3\xa9", 2, 2, "X", 9, false},
                      // Joined into é, the two escapes left are one unit.
                      CapacityEditCase{"JoiningIntoACharacterFits", "a\xc3X\xa9\xff", 2, 3, "", 6, true},
                      CapacityEditCase{"CharactersPastTheOffsets", "ab", 2, 2, "\xe2\x82\xac", 4, false},
                      // A flag's tags are text only with the cancel tag that ends them: without it
                      // the two left show as eight escapes, 2 + 32 units, far from the edit.
                      CapacityEditCase{"UnmakingAFlagFits", kTaggedFlag, 12, 16, "", 34, true},
                      CapacityEditCase{"UnmakingAFlagPastTheUnits", kTaggedFlag, 12, 16, "", 33, false}),
    [](const auto& test) { return test.param.name; });

TEST(TextBuffer, TypingIsOneUndoStepUntilTheCaretMoves) {
  TextBuffer buffer;
  for (std::size_t i = 0; i < 3; ++i) buffer.Replace(i, i, Fragment{std::string(1, "abc"[i]), {}}, EditKind::kTyping);
  buffer.EndUndoGroup();
  buffer.Replace(3, 3, Fragment{"d", {}}, EditKind::kTyping);
  buffer.Replace(4, 4, Fragment{"e", {}}, EditKind::kTyping);
  buffer.Replace(4, 5, {}, EditKind::kDeleting);  // Backspace
  buffer.Replace(3, 4, {}, EditKind::kDeleting);  // and again
  EXPECT_EQ(RowsOf(buffer), Rows{"abc"});
  EXPECT_EQ(buffer.Undo(), 5u);
  EXPECT_EQ(RowsOf(buffer), Rows{"abcde"});
  EXPECT_EQ(buffer.Undo(), 3u);
  EXPECT_EQ(RowsOf(buffer), Rows{"abc"});
  EXPECT_EQ(buffer.Undo(), 0u);
  EXPECT_EQ(RowsOf(buffer), Rows{""});
  EXPECT_FALSE(buffer.CanUndo());
  EXPECT_EQ(buffer.Redo(), 3u);
  buffer.Add("program");  // a change by the program ends the history
  EXPECT_FALSE(buffer.CanUndo());
  EXPECT_FALSE(buffer.CanRedo());
}

// ---- The buffer against a plain model, edit after random edit ----

// The text as a vector of lines, with every rule written the obvious way.
class Model {
 public:
  Rows rows{""};
  std::size_t capacity = TextBuffer::kDefaultCapacity;

  std::size_t Size() const {
    std::size_t size = rows.size() - 1;
    for (const std::string& row : rows) size += row.size();
    return size;
  }
  Position ToPosition(std::size_t flat) const {
    for (std::size_t line = 0;; ++line) {
      if (flat <= rows[line].size() || line + 1 == rows.size()) return {line, std::min(flat, rows[line].size())};
      flat -= rows[line].size() + 1;
    }
  }
  void Replace(std::size_t from, std::size_t to, const Fragment& text) {
    const Position a = ToPosition(from), b = ToPosition(to);
    const std::string head = rows[a.line].substr(0, a.byte), tail = rows[b.line].substr(b.byte);
    Rows middle;
    for (std::size_t i = 0; i < text.LineCount(); ++i) middle.emplace_back(text.Line(i));
    middle.front() = head + middle.front();
    middle.back() += tail;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(a.line), rows.begin() + static_cast<std::ptrdiff_t>(b.line) + 1);
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(a.line), middle.begin(), middle.end());
  }
};

// Where each of the model's lines starts, in flat offsets and in units, summed line by line.
class ModelOffsets {
 public:
  explicit ModelOffsets(const Rows& rows) : rows_(rows) {
    std::size_t flat = 0, units = 0;
    for (const std::string& row : rows) {
      flat_.push_back(flat);
      units_.push_back(units);
      flat += row.size() + 1;
      units += ShownUnits(row) + 1;
    }
    size_ = flat - 1;
    total_units_ = units - 1;
  }
  std::size_t Size() const { return size_; }
  std::size_t Units() const { return total_units_; }

  Position ToPosition(std::size_t flat) const {
    flat = std::min(flat, size_);
    const std::size_t line = LineAt(flat_, flat);
    return {line, flat - flat_[line]};
  }
  std::size_t ToFlat(Position at) const { return flat_[at.line] + at.byte; }
  std::size_t ToUnits(std::size_t flat) const {
    const Position at = ToPosition(flat);
    const std::string& row = rows_[at.line];
    return units_[at.line] + ShownUnits(std::string_view(row).substr(0, PieceStart(row, at.byte)));
  }
  std::size_t FromUnits(std::size_t units) const {
    units = std::min(units, total_units_);
    const std::size_t line = LineAt(units_, units);
    return flat_[line] + ByteAtUnits(rows_[line], units - units_[line]);
  }

 private:
  static std::size_t LineAt(const std::vector<std::size_t>& starts, std::size_t value) {
    std::size_t line = 0;
    while (line + 1 < starts.size() && starts[line + 1] <= value) ++line;
    return line;
  }
  const Rows& rows_;
  std::vector<std::size_t> flat_, units_;
  std::size_t size_, total_units_;
};

// Undo in the model: the whole text before each step, steps grouped as a text box groups them.
class ModelHistory {
 public:
  void Record(const Rows& before, std::size_t from, std::size_t to, std::size_t inserted, EditKind kind) {
    redo_.clear();
    bool merged = false;
    if (open_ && kind == last_kind_ && !undo_.empty()) {
      if (kind == EditKind::kTyping && from == to && from == typed_end_) merged = true;
      if (kind == EditKind::kDeleting && inserted == 0 && (to == deleted_at_ || from == deleted_at_)) merged = true;
    }
    if (!merged) undo_.push_back(before);
    open_ = kind != EditKind::kOther;
    last_kind_ = kind;
    typed_end_ = from + inserted;
    deleted_at_ = from;
  }
  void EndGroup() { open_ = false; }
  void Clear() { undo_.clear(), redo_.clear(), open_ = false; }
  bool Undo(Rows& rows) { return Move(undo_, redo_, rows); }
  bool Redo(Rows& rows) { return Move(redo_, undo_, rows); }

 private:
  bool Move(std::vector<Rows>& from, std::vector<Rows>& to, Rows& rows) {
    if (from.empty()) return false;
    open_ = false;
    to.push_back(rows);
    rows = from.back();
    from.pop_back();
    return true;
  }
  std::vector<Rows> undo_, redo_;
  bool open_ = false;
  EditKind last_kind_ = EditKind::kOther;
  std::size_t typed_end_ = 0, deleted_at_ = 0;
};

class RandomText {
 public:
  explicit RandomText(std::uint32_t seed) : random_(seed) {}

  std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }

  // Bytes of every kind: plain, multi-byte characters, stray bytes, controls and breaks.
  std::string Bytes(std::size_t most) {
    static const std::vector<std::string> pieces{"a", "b", "/", " ", "\xc3\xbc", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                                 "\xff", "\x80", "\xe2", "\t", "\x01", "\n", "\r", "\r\n"};
    std::string bytes;
    const std::size_t count = Below(most + 1);
    for (std::size_t i = 0; i < count; ++i) bytes += OneIn(3) ? pieces[Below(pieces.size())] : pieces[Below(4)];
    return bytes;
  }
  // The same without breaks: one line, however long.
  std::string Unbroken(std::size_t most) {
    std::string bytes = Bytes(most);
    std::erase_if(bytes, [](char c) { return c == '\n' || c == '\r'; });
    return bytes;
  }
  // A joined text of up to `lines` lines.
  std::string Text(std::size_t lines) {
    std::string text;
    const std::size_t count = Below(lines + 1);
    for (std::size_t i = 0; i < count; ++i) {
      text += Unbroken(40);
      text += OneIn(4) ? "\n" : OneIn(3) ? "\r" : "\r\n";
    }
    return text;
  }

 private:
  std::mt19937 random_;
};

void ExpectSame(const TextBuffer& buffer, const Model& model, RandomText& random, bool every_offset) {
  const LineStore& lines = buffer.lines();
  ASSERT_EQ(RowsOf(buffer), model.rows);
  const ModelOffsets offsets(model.rows);
  ASSERT_EQ(buffer.Size(), offsets.Size());
  ASSERT_EQ(lines.Units(), offsets.Units());
  auto check = [&](std::size_t flat) {
    const Position at = offsets.ToPosition(flat);
    ASSERT_EQ(lines.ToPosition(flat), at) << flat;
    ASSERT_EQ(lines.ToFlat(at), offsets.ToFlat(at)) << flat;
    ASSERT_EQ(lines.ToUnits(flat), offsets.ToUnits(flat)) << flat;
    ASSERT_EQ(lines.FromUnits(flat), offsets.FromUnits(flat)) << flat;
  };
  if (every_offset) {
    for (std::size_t flat = 0; flat <= offsets.Size() + 1; ++flat) check(flat);
  } else {
    for (int i = 0; i < 20; ++i) check(random.Below(offsets.Size() + 2));
    check(offsets.Size());
  }
}

void RunRandomEdits(std::uint32_t seed, std::size_t steps, std::size_t lines) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  RandomText random(seed);
  TextBuffer buffer;
  Model model;
  ModelHistory history;
  for (std::size_t step = 0; step < steps; ++step) {
    const std::size_t size = model.Size();
    const std::size_t what = random.Below(100);
    std::string done = "step " + std::to_string(step) + ": ";
    if (what < 3) {
      done += "clear";
      buffer.Clear();
      model.rows = {""};
      history.Clear();
    } else if (what < 6) {
      const std::string text = random.Text(lines);
      const std::size_t capacity = random.OneIn(4) ? random.Below(text.size() + 1) : TextBuffer::kDefaultCapacity;
      done += "set text \"" + text + "\" with capacity " + std::to_string(capacity);
      buffer.SetCapacity(capacity);
      Model fresh;
      const Fragment rows = Fragment::FromText(text);
      bool fits = true;
      std::size_t used = 0, used_units = 0;
      for (std::size_t i = 0; i < rows.LineCount(); ++i) {
        const std::size_t broken = i + 1 < rows.LineCount() ? 1 : 0;
        const std::size_t needed = rows.Line(i).size() + broken, units = ShownUnits(rows.Line(i)) + broken;
        if (used + needed > capacity || used_units + units > capacity) {
          fits = false;
          if (i > 0) fresh.rows.emplace_back();
          break;
        }
        used += needed;
        used_units += units;
        if (i == 0) {
          fresh.rows[0] = std::string(rows.Line(0));
        } else {
          fresh.rows.emplace_back(rows.Line(i));
        }
      }
      const bool same = fits && fresh.rows == model.rows;
      if (fits) {
        EXPECT_EQ(buffer.SetText(text), !same);
      } else {
        EXPECT_THROW(buffer.SetText(text), CapacityError);
      }
      model.rows = fresh.rows;
      if (!same) history.Clear();
      buffer.SetCapacity(TextBuffer::kDefaultCapacity);
    } else if (what < 25) {
      const std::string line = random.Bytes(random.OneIn(4) ? 300 : 30);
      done += "add \"" + line + "\"";
      buffer.Add(line);
      if (!model.rows.back().empty()) model.rows.emplace_back();
      model.rows.back() = line;
      model.rows.emplace_back();
      history.Clear();
    } else if (what < 35) {
      done += "undo";
      buffer.Undo();
      history.Undo(model.rows);
    } else if (what < 42) {
      done += "redo";
      buffer.Redo();
      history.Redo(model.rows);
    } else if (what < 45) {
      done += "end group";
      buffer.EndUndoGroup();
      history.EndGroup();
    } else {
      // An edit: typing and deleting by key mostly at one place, otherwise anywhere.
      std::size_t from = random.Below(size + 1), to = from;
      EditKind kind = EditKind::kOther;
      Fragment text;
      const std::size_t shape = random.Below(10);
      if (shape < 4) {
        kind = EditKind::kTyping;
        text = Fragment::FromText(random.Bytes(2));
      } else if (shape < 7) {
        kind = EditKind::kDeleting;
        to = std::min(size, from + 1 + random.Below(3));
      } else if (shape < 9) {
        to = std::min(size, from + random.Below(size / 3 + 2));
        text = Fragment::FromText(random.Bytes(random.OneIn(5) ? 400 : random.OneIn(20) ? 20000 : 12));
      } else {
        text = Fragment::FromText(random.Unbroken(random.OneIn(10) ? 20000 : 400));
      }
      done += "replace " + std::to_string(from) + ".." + std::to_string(to) + " by \"" + text.bytes + "\" with " +
              std::to_string(text.breaks.size()) + " breaks, kind " + std::to_string(static_cast<int>(kind));
      const Rows before = model.rows;
      ASSERT_TRUE(buffer.Replace(from, to, text, kind));
      model.Replace(from, to, text);
      if (from != to || text.Size() != 0) history.Record(before, from, to, text.Size(), kind);
    }
    SCOPED_TRACE(done);
    ExpectSame(buffer, model, random, model.Size() < 2000 && step % 64 == 0);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(TextBufferRandom, AgreesWithAPlainModelOnSmallTexts) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) RunRandomEdits(seed, 3000, 6);
}

TEST(TextBufferRandom, AgreesWithAPlainModelAcrossManyBlocks) {
  for (std::uint32_t seed : {11u, 12u}) RunRandomEdits(seed, 1500, 3000);
}

// A listing's adds one after another fill block after block; lines of every kind of byte, some past
// a block's size, and after them an edit at the end and in the first block. The adds count what
// their lines show as only once that is asked for, so the edits come both after such a question and
// straight after the adds.
TEST(TextBufferRandom, AddsAcrossBlocksAgreeWithAPlainModel) {
  for (const bool asked_first : {true, false}) {
    SCOPED_TRACE(asked_first ? "asked before the edits" : "edited straight after the adds");
    RandomText random(21);
    TextBuffer buffer;
    Model model;
    for (int i = 0; i < 4000; ++i) {
      const std::string line =
          random.OneIn(500) ? std::string(20000, 'x') : random.Unbroken(random.OneIn(8) ? 300 : 40);
      buffer.Add(line);
      model.rows.back() = line;
      model.rows.emplace_back();
    }
    if (asked_first) ExpectSame(buffer, model, random, false);
    for (const std::size_t at : {buffer.Size(), std::size_t{5}}) {
      const Fragment typed = Fragment::FromText("\xe2\x82\xac\n");
      ASSERT_TRUE(buffer.Replace(at, at, typed));
      model.Replace(at, at, typed);
      ExpectSame(buffer, model, random, false);
    }
  }
}

}  // namespace
}  // namespace text
