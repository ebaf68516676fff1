/*
 * Lets one parameterized gtest suite run its cases on both memo walks, pairing each function with
 * the name that test output shows.
 */
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "listing/memo_walks.h"

namespace listing::testing {

// The two memo walks, for tests that hold for both.
struct NamedWalk {
  const char* name;
  void (*walk)(FolderSearch&, TStrings&, std::string);
};

inline void PrintTo(const NamedWalk& walk, std::ostream* out) { *out << walk.name; }

inline auto BothWalks() {
  return ::testing::Values(NamedWalk{"GetSearchAllFile2", GetSearchAllFile2},
                           NamedWalk{"GetSearchAllFile3", GetSearchAllFile3});
}

// gtest takes only letters, digits and underscores here, so a new walk's name must keep to them.
inline std::string WalkName(const ::testing::TestParamInfo<NamedWalk>& walk) { return walk.param.name; }

}  // namespace listing::testing
