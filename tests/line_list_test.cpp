#include "listing/line_list.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "failing_allocations.h"
#include "listing/address_space.h"

namespace listing {
namespace {

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
  return lines;
}

TEST(TStringList, JoinedTextEndsEveryLineWithCrLf) {
  TStringList list;
  EXPECT_EQ(list.Text(), "");
  list.Add("/a b/c");
  list.Add("");
  list.Add("\xff\xfe not UTF-8");
  EXPECT_EQ(list.Text(), "/a b/c\r\n\r\n\xff\xfe not UTF-8\r\n");
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"/a b/c", "", "\xff\xfe not UTF-8"}));

  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Text(), "");
}

TEST(TStringList, AddKeepsALineThatHoldsABreakAsOneLine) {
  TStringList list;
  list.Add("name\nwith a break");
  list.Add("next");
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0], "name\nwith a break");
  EXPECT_EQ(list[1], "next");
}

TEST(TStringList, SetTextBreaksAtCrLfLfOrCr) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\n", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\rthree\r\nfour", {"one", "two", "three", "four"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},
      {"end\r", {"end"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.Add("left over");
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << ::testing::PrintToString(c.text);
  }
}

TEST(TStringList, TextReadBackGivesTheSameLines) {
  TStringList list;
  for (const char* line : {"a", "", "b c", "\x80"}) list.Add(line);
  TStringList copy;
  copy.SetText(list.Text());
  EXPECT_EQ(Lines(copy), Lines(list));
  EXPECT_EQ(copy.Text(), list.Text());
}

// Enough lines to fill many blocks, of lengths that end blocks anywhere, and lines longer than any
// block among them.
TEST(TStringList, KeepsLinesAcrossBlocksAndLinesLongerThanABlock) {
  std::vector<std::string> lines;
  std::string joined;
  for (std::size_t i = 0; joined.size() < (std::size_t{6} << 20); ++i) {
    const std::size_t length = i % 1000 == 999 ? (std::size_t{3} << 20) + i : i % 97;
    lines.push_back(std::string(length, static_cast<char>('a' + i % 26)));
    joined.append(lines.back()).append("\r\n");
  }
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  EXPECT_EQ(list.Count(), lines.size());
  EXPECT_EQ(Lines(list), lines);
  std::vector<std::string> each;
  list.ForEach([&each](std::string_view line) {
    each.emplace_back(line);
    return true;
  });
  EXPECT_EQ(each, lines);
  EXPECT_EQ(list.Text(), joined);
  EXPECT_EQ(list.TakeText(), joined);
  EXPECT_EQ(list.Count(), 0u);
}

// Both read the lines in order and stop when told; TakeEach then empties the list, which takes
// lines again afterwards.
TEST(TStringList, ForEachAndTakeEachHandOverTheLinesInOrder) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 5000; ++i) lines.push_back(i % 7 == 0 ? "" : "name\n" + std::string(i % 300, 'n'));
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  const auto first = [](std::size_t count, std::vector<std::string>& into) {
    return [count, &into](std::string_view line) {
      into.emplace_back(line);
      return into.size() < count;
    };
  };
  std::vector<std::string> read;
  list.ForEach(first(4000, read));
  EXPECT_EQ(read, std::vector<std::string>(lines.begin(), lines.begin() + 4000));
  EXPECT_EQ(list.Count(), lines.size());

  std::vector<std::string> taken;
  list.TakeEach(first(lines.size() + 1, taken));
  EXPECT_EQ(taken, lines);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Text(), "");

  for (const std::string& line : lines) list.Add(line);
  taken.clear();
  list.TakeEach(first(3, taken));  // stopped early, the rest is freed all the same
  EXPECT_EQ(taken, std::vector<std::string>(lines.begin(), lines.begin() + 3));
  EXPECT_EQ(list.Count(), 0u);
  list.Add("again");
  EXPECT_EQ(Lines(list), std::vector<std::string>{"again"});
}

TEST(TStringList, TakeTextEmptiesTheList) {
  TStringList list;
  list.Add("a");
  EXPECT_EQ(list.TakeText(), "a\r\n");
  EXPECT_EQ(list.Count(), 0u);
  list.Add("b");
  EXPECT_EQ(list.Text(), "b\r\n");
}

// A long list takes the address space its lines fill, and little more: under a limit on it, that
// is how many lines fit.
TEST(TStringList, ALongListTakesTheAddressSpaceItsLinesFill) {
  constexpr std::size_t kLines = std::size_t{64} << 20;
  const std::string line(78, 'x');
  TStringList list;
  const std::size_t before = ReadAddressSpaceInUse().size;
  ASSERT_GT(before, 0u) << "no /proc/self/statm";
  for (std::size_t bytes = 0; bytes < kLines; bytes += line.size() + 2) list.Add(line);
  const std::size_t taken = ReadAddressSpaceInUse().size - before;
  EXPECT_LT(taken, kLines + kLines / 8) << taken / 1024 << " KiB for " << kLines / 1024 << " KiB of lines";
}

// Where a block of the size the list asks for cannot be had, a smaller one holds the lines: what
// the allocator still has free may be in pieces.
TEST(TStringList, TakesASmallerBlockWhereMemoryIsShort) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 3000; ++i) lines.push_back("line " + std::to_string(i) + std::string(i % 40, '.'));
  TStringList list;
  {
    // The third block, of 64 KiB, and every one of that size after it.
    const testing::FailingAllocations failing(1, testing::OnThreads::kThisOne, true, std::size_t{64} << 10);
    for (const std::string& line : lines) list.Add(line);
    EXPECT_GT(failing.failed(), 0u);
  }
  EXPECT_EQ(Lines(list), lines);
}

}  // namespace
}  // namespace listing
