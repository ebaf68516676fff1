#include "text/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace text {
namespace {

struct ShownCase {
  const char* name;
  std::string bytes;
  std::string shown;           // the shown form as UTF-8
  std::size_t units;           // UTF-16 units of it
  std::vector<std::size_t> starts;  // where the pieces start
};

class ShownText : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, ShowsValidUtf8AsTextAndEveryOtherByteAsAnEscape) {
  const ShownCase& c = GetParam();
  std::string shown;
  AppendShownText(shown, c.bytes);
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(ShownUnits(c.bytes), c.units);

  std::vector<std::size_t> starts;
  std::size_t units = 0;
  for (std::size_t at = 0; at < c.bytes.size();) {
    starts.push_back(at);
    const Piece piece = PieceAt(c.bytes, at);
    // Every byte of a piece leads back to its start; every unit of it leads to that byte.
    for (std::size_t i = 0; i < piece.length; ++i) EXPECT_EQ(PieceStart(c.bytes, at + i), at) << at + i;
    for (std::size_t u = 0; u < piece.units(); ++u) EXPECT_EQ(ByteAtUnits(c.bytes, units + u), at) << units + u;
    units += piece.units();
    at += piece.length;
  }
  EXPECT_EQ(starts, c.starts);
  EXPECT_EQ(ByteAtUnits(c.bytes, units), c.bytes.size());
  EXPECT_EQ(PieceStart(c.bytes, c.bytes.size()), c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ShownText,
    ::testing::Values(
        ShownCase{"Empty", "", "", 0, {}},
        ShownCase{"Ascii", "/a b/c", "/a b/c", 6, {0, 1, 2, 3, 4, 5}},
        ShownCase{"TabStaysAsItIs", "a\tb", "a\tb", 3, {0, 1, 2}},
        ShownCase{"BreaksAndControlsAreEscaped", "a\nb\rc\x7f", "a\\x0Ab\\x0Dc\\x7F", 15, {0, 1, 2, 3, 4, 5}},
        ShownCase{"TwoThreeAndFourByteCharacters", "\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80",
                  "\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80", 4, {0, 2, 5}},
        ShownCase{"NoBreakSpaceIsText", "a\xc2\xa0", "a\xc2\xa0", 2, {0, 1}},
        ShownCase{"LineAndParagraphSeparatorsByteByByte", "\xe2\x80\xa8\xe2\x80\xa9",
                  "\\xE2\\x80\\xA8\\xE2\\x80\\xA9", 24, {0, 1, 2, 3, 4, 5}},
        ShownCase{"RightToLeftOverrideByteByByte", "rlo\xe2\x80\xaetxt", "rlo\\xE2\\x80\\xAEtxt", 18,
                  {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        ShownCase{"JoinersAndCombiningMarksAreText", "\xe2\x80\x8c\xe2\x80\x8d" "e\xcc\x81",
                  "\xe2\x80\x8c\xe2\x80\x8d" "e\xcc\x81", 4, {0, 3, 6, 7}},
        ShownCase{"StrayAndInvalidBytes", "\xff\x80z", "\\xFF\\x80z", 9, {0, 1, 2}},
        ShownCase{"TruncatedSequence", "\xe2\x82", "\\xE2\\x82", 8, {0, 1}},
        ShownCase{"OverlongForm", "\xc0\xaf", "\\xC0\\xAF", 8, {0, 1}},
        ShownCase{"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", 12, {0, 1, 2}},
        ShownCase{"PastTheLastCharacter", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", 16, {0, 1, 2, 3}},
        ShownCase{"C1ControlByteByByte", "\xc2\x85", "\\xC2\\x85", 8, {0, 1}},
        ShownCase{"BackslashIsItself", "\\x41", "\\x41", 4, {0, 1, 2, 3}}),
    [](const auto& test) { return test.param.name; });

// Every character that breaks a row or turns the text around is escaped byte by byte; its
// neighbours in the code charts are text.
TEST(ShownText, RowBreakingAndBidirectionalCharactersAreEscaped) {
  const std::vector<char32_t> escaped{0x061C, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202B, 0x202C,
                                      0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
  const std::vector<char32_t> shown{0x061B, 0x200B, 0x200C, 0x200D, 0x2027, 0x202F, 0x2065, 0x206A};
  auto utf8 = [](char32_t c) {
    std::string bytes;
    if (c < 0x800) {
      bytes = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      bytes = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))};
    }
    return bytes;
  };
  for (const char32_t c : escaped) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    const std::string bytes = utf8(c);
    EXPECT_TRUE(PieceAt(bytes, 0).escaped());
    EXPECT_EQ(ShownUnits(bytes), 4 * bytes.size());
  }
  for (const char32_t c : shown) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    const std::string bytes = utf8(c);
    EXPECT_EQ(PieceAt(bytes, 0).character, c);
    EXPECT_EQ(ShownUnits(bytes), 1u);
  }
}

TEST(ShownText, PlainMeansPrintableAscii) {
  EXPECT_TRUE(IsPlain(""));
  EXPECT_TRUE(IsPlain(" ~/x"));
  EXPECT_FALSE(IsPlain("a\t"));
  EXPECT_FALSE(IsPlain("\x7f"));
  EXPECT_FALSE(IsPlain("gr\xc3\xbc\xc3\x9f"));
}

}  // namespace
}  // namespace text
