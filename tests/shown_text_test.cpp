/*
 * Checks how a line's raw bytes become shown text: a piece is either one valid UTF-8 character,
 * kept as text, or one byte, written as a four-character escape. Two tables of cases feed a single
 * parameterized test, which compares the whole shown string and its length, then walks the bytes
 * piece by piece and maps every byte and every unit back to where its piece starts. Separate tests
 * cover counting units up to a place, a list of single code points on either side of the escaping
 * rule, and the test for plain ASCII. They share no state, so they can run in any order.
 */
#include "text/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace text {
namespace {

// One input with all that is expected of it. The cases fill the fields by position, so a new field
// belongs at the end or every case must change.
struct ShownCase {
  // Becomes part of the test's name, so it must be letters and digits and unique within its suite.
  const char* name;
  // Built from a literal, which ends at its first zero byte: a case with a zero byte inside would
  // need an explicit length.
  std::string bytes;
  std::string shown;           // the shown form as UTF-8
  // Differs from shown.size() for text beyond ASCII: a two-byte character is one unit, a four-byte
  // one is two. An escape counts four either way.
  std::size_t units;           // UTF-16 units of it
  // An escaped byte is a piece of its own, so a run of escapes gives consecutive offsets, while a
  // character's continuation bytes are skipped.
  std::vector<std::size_t> starts;  // where the pieces start
};

// Holds nothing; it only lets both tables run through the same test body.
class ShownText : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, ShowsValidUtf8AsTextAndEveryOtherByteAsAnEscape) {
  const ShownCase& c = GetParam();
  std::string shown;
  // The function appends, so the string must start out empty for the comparison to cover the whole
  // result.
  AppendShownText(shown, c.bytes);
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(ShownUnits(c.bytes), c.units);

  std::vector<std::size_t> starts;
  std::size_t units = 0;
  // The step is the length of the piece itself, so the loop ends only because a piece is at least
  // one byte long. Empty input skips it and leaves both sums at 0.
  for (std::size_t at = 0; at < c.bytes.size();) {
    starts.push_back(at);
    // Gets the whole line and an offset, not the rest of the line, because neighbours on both
    // sides decide a piece: a joiner is text between two emoji but three escapes after the last
    // one.
    const Piece piece = PieceAt(c.bytes, at);
    // Every byte of a piece leads back to its start; every unit of it leads to that byte.
    for (std::size_t i = 0; i < piece.length; ++i) EXPECT_EQ(PieceStart(c.bytes, at + i), at) << at + i;
    // In the case with two-, three- and four-byte characters the last one starts at byte 5 and
    // unit 2, and takes two units: both 2 and 3 must give byte 5.
    for (std::size_t u = 0; u < piece.units(); ++u) EXPECT_EQ(ByteAtUnits(c.bytes, units + u), at) << units + u;
    units += piece.units();
    at += piece.length;
  }
  EXPECT_EQ(starts, c.starts);
  // The end is a valid place too: the unit count past the last piece gives the size, and so does
  // the byte offset past the last byte.
  EXPECT_EQ(ByteAtUnits(c.bytes, units), c.bytes.size());
  EXPECT_EQ(PieceStart(c.bytes, c.bytes.size()), c.bytes.size());
}

// Units add up by piece: "a\nb\rc\x7f" is three letters and three escapes, 3 + 3 * 4 = 15. A
// backslash is not doubled, so shown text alone does not tell an escaped byte from the same four
// characters typed out.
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
        ShownCase{"CombiningMarksAreText", "e\xcc\x81", "e\xcc\x81", 2, {0, 1}},
        ShownCase{"StrayAndInvalidBytes", "\xff\x80z", "\\xFF\\x80z", 9, {0, 1, 2}},
        ShownCase{"TruncatedSequence", "\xe2\x82", "\\xE2\\x82", 8, {0, 1}},
        ShownCase{"OverlongForm", "\xc0\xaf", "\\xC0\\xAF", 8, {0, 1}},
        ShownCase{"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", 12, {0, 1, 2}},
        ShownCase{"PastTheLastCharacter", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", 16, {0, 1, 2, 3}},
        ShownCase{"C1ControlByteByByte", "\xc2\x85", "\\xC2\\x85", 8, {0, 1}},
        ShownCase{"BackslashIsItself", "\\x41", "\\x41", 4, {0, 1, 2, 3}}),
    [](const auto& test) { return test.param.name; });

// Characters that draw nothing are escaped byte by byte, but where they change what their
// neighbours look like.
INSTANTIATE_TEST_SUITE_P(
    DrawingNothing, ShownText,
    ::testing::Values(
        ShownCase{"ZeroWidthSpace", "zw\xe2\x80\x8bsp", "zw\\xE2\\x80\\x8Bsp", 16, {0, 1, 2, 3, 4, 5, 6}},
        ShownCase{"SoftHyphenAndByteOrderMark", "a\xc2\xad" "b\xef\xbb\xbf", "a\\xC2\\xADb\\xEF\\xBB\\xBF", 22,
                  {0, 1, 2, 3, 4, 5, 6}},
        ShownCase{"NonJoinerBetweenArabicLetters", "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae",
                  "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae", 4, {0, 2, 4, 7}},
        ShownCase{"JoinerBetweenDevanagariLetters", "\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8d\xe0\xa4\xb7",
                  "\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8d\xe0\xa4\xb7", 4, {0, 3, 6, 9}},
        ShownCase{"JoinerBetweenLatinLetters", "a\xe2\x80\x8d" "b", "a\\xE2\\x80\\x8Db", 14, {0, 1, 2, 3, 4}},
        ShownCase{"NonJoinerBetweenLatinLetters", "a\xe2\x80\x8c" "b", "a\\xE2\\x80\\x8Cb", 14, {0, 1, 2, 3, 4}},
        ShownCase{"JoinerAtAnArabicWordsEnd", "\xd9\x85\xe2\x80\x8d", "\xd9\x85\\xE2\\x80\\x8D", 13, {0, 2, 3, 4}},
        ShownCase{"EmojiJoinedIntoAFamily",
                  "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
                  "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 8,
                  {0, 4, 7, 11, 14}},
        ShownCase{"EmojiJoinedAfterItsVariationSelector", "\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x94\xa5",
                  "\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x94\xa5", 5, {0, 3, 6, 9}},
        ShownCase{"JoinerAfterTheLastEmoji", "\xf0\x9f\x91\xa8\xe2\x80\x8d", "\xf0\x9f\x91\xa8\\xE2\\x80\\x8D", 14,
                  {0, 4, 5, 6}},
        ShownCase{"EmojiVariationSelectorAfterASymbol", "\xe2\x98\xba\xef\xb8\x8f", "\xe2\x98\xba\xef\xb8\x8f", 2, {0, 3}},
        ShownCase{"Keycap", "1\xef\xb8\x8f\xe2\x83\xa3", "1\xef\xb8\x8f\xe2\x83\xa3", 3, {0, 1, 4}},
        ShownCase{"VariationSelectorAfterALetter", "a\xef\xb8\x8f", "a\\xEF\\xB8\\x8F", 13, {0, 1, 2, 3}},
        ShownCase{"VariationSelectorAtTheStart", "\xef\xb8\x8e" "a", "\\xEF\\xB8\\x8E" "a", 13, {0, 1, 2, 3}},
        ShownCase{"SecondVariationSelector", "\xe2\x98\xba\xef\xb8\x8f\xef\xb8\x8e",
                  "\xe2\x98\xba\xef\xb8\x8f\\xEF\\xB8\\x8E", 14, {0, 3, 6, 7, 8}},
        ShownCase{"IdeographicVariationSelectorAfterAnIdeograph", "\xe8\x91\x9b\xf3\xa0\x84\x81",
                  "\xe8\x91\x9b\xf3\xa0\x84\x81", 3, {0, 3}},
        ShownCase{"IdeographicVariationSelectorAfterALetter", "a\xf3\xa0\x84\x81", "a\\xF3\\xA0\\x84\\x81", 17,
                  {0, 1, 2, 3, 4}},
        ShownCase{"MongolianVariationSelectorAfterAMongolianLetter", "\xe1\xa0\xa0\xe1\xa0\x8b",
                  "\xe1\xa0\xa0\xe1\xa0\x8b", 2, {0, 3}},
        // The flag of England: a black flag, the tags "gbeng", and the cancel tag.
        ShownCase{"EmojiTagSequence",
                  "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xa5\xf3\xa0\x81\xae"
                  "\xf3\xa0\x81\xa7\xf3\xa0\x81\xbf",
                  "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xa5\xf3\xa0\x81\xae"
                  "\xf3\xa0\x81\xa7\xf3\xa0\x81\xbf",
                  14, {0, 4, 8, 12, 16, 20, 24}},
        ShownCase{"EmojiTagsWithoutTheCancelTag", "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2",
                  "\xf0\x9f\x8f\xb4\\xF3\\xA0\\x81\\xA7\\xF3\\xA0\\x81\\xA2", 34, {0, 4, 5, 6, 7, 8, 9, 10, 11}},
        // And Scotland's.
        ShownCase{"ScotlandsFlag",
                  "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xb3\xf3\xa0\x81\xa3\xf3"
                  "\xa0\x81\xb4\xf3\xa0\x81\xbf",
                  "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xb3\xf3\xa0\x81\xa3\xf3"
                  "\xa0\x81\xb4\xf3\xa0\x81\xbf",
                  14, {0, 4, 8, 12, 16, 20, 24}},
        // Other tags after a black flag draw as the black flag alone: escaped.
        ShownCase{"TagSpaceAfterABlackFlag",
                  "\xf0\x9f\x8f\xb4\xf3\xa0\x80\xa0\xf3\xa0\x81\xbf",
                  "\xf0\x9f\x8f\xb4\\xF3\\xA0\\x80\\xA0\\xF3\\xA0\\x81\\xBF",
                  34, {0, 4, 5, 6, 7, 8, 9, 10, 11}},
        ShownCase{"TagsOfAFlagNoFontDraws",
                  "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xa5\xf3\xa0\x81\xae\xf3"
                  "\xa0\x81\xa8\xf3\xa0\x81\xbf",
                  "\xf0\x9f\x8f\xb4\\xF3\\xA0\\x81\\xA7\\xF3\\xA0\\x81\\xA2\\xF3\\xA0\\x81\\xA5\\xF3"
                  "\\xA0\\x81\\xAE\\xF3\\xA0\\x81\\xA8\\xF3\\xA0\\x81\\xBF",
                  98, {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},
        ShownCase{"CapitalTags",
                  "\xf0\x9f\x8f\xb4\xf3\xa0\x81\x87\xf3\xa0\x81\x82\xf3\xa0\x81\x85\xf3\xa0\x81\x8e\xf3"
                  "\xa0\x81\x87\xf3\xa0\x81\xbf",
                  "\xf0\x9f\x8f\xb4\\xF3\\xA0\\x81\\x87\\xF3\\xA0\\x81\\x82\\xF3\\xA0\\x81\\x85\\xF3"
                  "\\xA0\\x81\\x8E\\xF3\\xA0\\x81\\x87\\xF3\\xA0\\x81\\xBF",
                  98, {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},
        ShownCase{"CancelTagWithoutAFlag", "a\xf3\xa0\x81\xa7\xf3\xa0\x81\xbf",
                  "a\\xF3\\xA0\\x81\\xA7\\xF3\\xA0\\x81\\xBF", 33, {0, 1, 2, 3, 4, 5, 6, 7, 8}}),
    [](const auto& test) { return test.param.name; });

// A piece is read in its whole line: the units before a place count a character as the line shows
// it, though the bytes after that place decide it.
TEST(ShownText, UnitsBeforeAPlaceCountTheCharactersAsTheWholeLineShowsThem) {
  const std::string joined = "\xd9\x85\xe2\x80\x8c\xd8\xae";  // a non-joiner shown as text, for the letter after it
  // The letter takes bytes 0 and 1, the non-joiner bytes 2 to 4, one unit each. Offset 3 lies
  // inside the non-joiner, so only the letter before it counts.
  EXPECT_EQ(ShownUnitsBefore(joined, 5), 2u);
  EXPECT_EQ(ShownUnitsBefore(joined, 3), 1u);
  const std::string ended = "\xd9\x85\xe2\x80\x8c";  // with no letter after it, escaped
  // One unit for the letter and 3 * 4 for the escaped bytes. At offset 3 just one of those bytes
  // is passed: 1 + 4 = 5.
  EXPECT_EQ(ShownUnitsBefore(ended, 5), 13u);
  EXPECT_EQ(ShownUnitsBefore(ended, 3), 5u);
}

// Every character that breaks a row, turns the text around or draws nothing is escaped byte by
// byte where it stands on its own; its neighbours in the code charts are text.
TEST(ShownText, CharactersThatBreakOrTurnARowOrDrawNothingAreEscaped) {
  // Some of these, such as 0x200D and 0xFE0F, are text in the right company, as the cases above
  // show; here each is a line of its own.
  const std::vector<char32_t> escaped{
      0x00AD,  0x034F,  0x061C,  0x115F,  0x1160,  0x17B4,  0x17B5,  0x180B,  0x180E,  0x180F,  0x200B,
      0x200C,  0x200D,  0x200E,  0x200F,  0x2028,  0x2029,  0x202A,  0x202E,  0x2060,  0x2064,  0x2065,
      0x2066,  0x2069,  0x206F,  0x3164,  0xFE00,  0xFE0F,  0xFEFF,  0xFFA0,  0xFFF0,  0xFFF8,  0x1BCA0,
      0x1BCA3, 0x1D173, 0x1D17A, 0xE0000, 0xE0001, 0xE0020, 0xE007F, 0xE0100, 0xE01EF, 0xE0FFF};
  // These bracket the code points above, so that a range one too wide is noticed: 0xFDFF and
  // 0xFE10 stand on either side of 0xFE00 to 0xFE0F.
  const std::vector<char32_t> shown{0x00AC, 0x00AE, 0x034E, 0x0350, 0x061B, 0x115E, 0x1161, 0x17B3, 0x17B6,
                                    0x180A, 0x1810, 0x200A, 0x2027, 0x202F, 0x205F, 0x2070, 0x3163, 0x3165,
                                    0xFDFF, 0xFE10, 0xFEFE, 0xFF9F, 0xFFA1, 0xFFEF, 0xFFF9, 0x1BC9F, 0x1BCA4,
                                    0x1D172, 0x1D17B, 0xDFFFF, 0xE1000};
  // Encodes one code point from 0x80 up. There is no one-byte branch, so an ASCII value added to
  // the lists would come out as an invalid overlong form.
  auto utf8 = [](char32_t c) {
    std::string bytes;
    if (c < 0x800) {
      // 0x00AD gives 0xC0 | 2 and 0x80 | 0x2D, the bytes C2 AD. The casts are needed because a
      // braced list does not allow narrowing to char.
      bytes = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      bytes = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      // 0xE0100 gives F3 A0 84 80.
      bytes = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
               static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return bytes;
  };
  for (const char32_t c : escaped) {
    // Names the code point in a failure as a decimal number, 173 for 0x00AD.
    SCOPED_TRACE(static_cast<unsigned>(c));
    const std::string bytes = utf8(c);
    EXPECT_TRUE(PieceAt(bytes, 0).escaped());
    // The line above looks at the first byte only; four units for every byte means that the rest
    // are escaped as well.
    EXPECT_EQ(ShownUnits(bytes), 4 * bytes.size());
  }
  for (const char32_t c : shown) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    const std::string bytes = utf8(c);
    EXPECT_EQ(PieceAt(bytes, 0).character, c);
    // Code points from 0x10000 up take a surrogate pair in UTF-16.
    EXPECT_EQ(ShownUnits(bytes), c < 0x10000 ? 1u : 2u);
  }
}

TEST(ShownText, PlainMeansPrintableAscii) {
  EXPECT_TRUE(IsPlain(""));
  // Space and tilde are the first and last printable ASCII characters, so both ends of the range
  // are covered.
  EXPECT_TRUE(IsPlain(" ~/x"));
  // Shown unchanged is not the same as plain: a tab and valid UTF-8 letters appear as they are,
  // yet neither is plain.
  EXPECT_FALSE(IsPlain("a\t"));
  EXPECT_FALSE(IsPlain("\x7f"));
  EXPECT_FALSE(IsPlain("gr\xc3\xbc\xc3\x9f"));
}

}  // namespace
}  // namespace text
