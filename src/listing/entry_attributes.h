#pragma once

// The attribute bits that a folder search reports for each entry, and the rule by which the
// attributes a search asks for admit entries.

#include <string_view>

namespace listing {

inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faVolumeId = 0x08;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faAnyFile = 0x3F;

// A search that asks for `requested` passes over every entry carrying one of the hidden, system,
// volume-label or folder bits that it did not ask for. Read-only, archive and any other bit never
// exclude an entry.
constexpr bool IsAdmissible(int attributes, int requested) {
  const int excluded = ~requested & (faHidden | faSysFile | faVolumeId | faDirectory);
  return (attributes & excluded) == 0;
}

// The folder's own entry and its parent's, which the listings pass over by name.
constexpr bool IsDotOrDotDot(std::string_view name) {
  return (name.size() == 1 && name[0] == '.') || (name.size() == 2 && name[0] == '.' && name[1] == '.');
}

}  // namespace listing
