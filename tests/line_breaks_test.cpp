/*
 * Checks how ForEachLine splits text and flags broken lines, by collecting what it hands its
 * callback and comparing that with expected pairs.
 */
#include "text/line_breaks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace text {
namespace {

using Lines = std::vector<std::pair<std::string, bool>>;  // each line, and whether a break follows it

Lines LinesOf(std::string_view text, std::size_t most = 100) {
  Lines lines;
  ForEachLine(text, [&](std::string_view line, bool broken) {
    lines.emplace_back(line, broken);
    // Counted after the add, so the line that reaches `most` is kept and then false ends the walk.
    return lines.size() < most;
  });
  return lines;
}

TEST(LineBreaks, BreaksAtCrLfLfOrCrAndTellsWhichLinesAreBroken) {
  const struct {
    // A std::string with a given length can hold the NUL case whole.
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {{"", false}}},
      {"abc", {{"abc", false}}},
      {"a\r\nb\r\n", {{"a", true}, {"b", true}, {"", false}}},
      {"a\rb\r\n\r\nc\n", {{"a", true}, {"b", true}, {"", true}, {"c", true}, {"", false}}},
      {"a\n\rb", {{"a", true}, {"", true}, {"b", false}}},  // LF CR is two breaks
      {"\r", {{"", true}, {"", false}}},
      {"\r\r\n", {{"", true}, {"", true}, {"", false}}},
      {std::string("a\0b\n", 4), {{std::string("a\0b", 3), true}, {"", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.text), c.lines) << ::testing::PrintToString(c.text);
}

TEST(LineBreaks, StopsWhenTheCallerSaysSo) {
  // "b" still counts as broken though the walk stops there; "c" is not handed over.
  EXPECT_EQ(LinesOf("a\nb\nc", 2), (Lines{{"a", true}, {"b", true}}));
}

}  // namespace
}  // namespace text
