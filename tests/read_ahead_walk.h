#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "listing/folder_read_ahead.h"

namespace listing::testing {

// Enters every subfolder depth first, in the order of its parent's records, as the walks do;
// returns the folders entered.
inline std::size_t WalkBelow(FolderReadAhead& read_ahead, const std::shared_ptr<FolderNode>& folder) {
  std::size_t folders = 1;
  for (const std::size_t offset : folder->subfolders) {
    const std::shared_ptr<FolderNode> child = read_ahead.Child(folder, folder->records.At(offset).d_name);
    EXPECT_TRUE(child && child->open_error == 0 && child->read_error == 0);
    if (child) folders += WalkBelow(read_ahead, child);
  }
  return folders;
}

}  // namespace listing::testing
