#include "listing/mask.h"

#include <gtest/gtest.h>

#include "listing/entry_attributes.h"

namespace listing {
namespace {

TEST(Mask, MatchesNamesByStarAndQuestionMark) {
  const struct {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "plain", true},  // every name, even without a dot
      {"*.*", ".hidden", true},
      {"*.*", "a.b.c", true},
      {"*", "", true},
      {"*", "anything", true},
      {"*.txt", "notes.txt", true},
      {"*.txt", "notes.txt.bak", false},
      {"*.txt", "notes.TXT", false},  // as case-sensitive as the file system
      {"*.txt", ".txt", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*ab", "aab", true},  // a star that must give back what it took
      {"**x", "yx", true},
      {"exact", "exact", true},
      {"exact", "exactly", false},
      {"", "", true},
      {"", "a", false},
      {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},  // bytes, so UTF-8 names need nothing special
      {"?\xa9", "\xc3\xa9", true},
      // Names holding the wildcard characters themselves: a star in the mask is always a wildcard.
      {"*a", "*xa", true},
      {"*.txt", "*x.txt", true},
      {"*.txt", "*.txt", true},
      {"a*", "a*b", true},
      {"*b", "*", false},
      {"?", "*", true},
      {"?", "?", true},
      {"a?", "a?", true},
      {"a", "?", false},
      {"x*y*z", "x*y*y*z", true},
      {"*?*", "**", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Mask(c.mask).Matches(c.name), c.matches) << "mask " << c.mask << " name " << c.name;
}

TEST(EntryAttributes, RequestedAttributesExcludeTheBitsNotAskedFor) {
  const struct {
    int requested;
    int attributes;
    bool admitted;
  } cases[] = {
      {faAnyFile, 0, true},
      {faAnyFile, faDirectory | faHidden | faSysFile | faVolumeId, true},
      {0x2F, 0, true},
      {0x2F, faHidden | faSysFile | faReadOnly | faArchive, true},
      {0x2F, faDirectory, false},
      {faDirectory, faDirectory, true},
      {faDirectory, 0, true},  // ordinary files come back and are passed by in the caller
      {faDirectory, faDirectory | faHidden, false},
      {faDirectory, faSysFile, false},
      {faDirectory, faVolumeId, false},
      {faDirectory, faReadOnly | faArchive | 0x80, true},  // only the four excluding bits count
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsAdmissible(c.attributes, c.requested), c.admitted) << c.requested << " " << c.attributes;
}

}  // namespace
}  // namespace listing
