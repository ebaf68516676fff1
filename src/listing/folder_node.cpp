#include "listing/folder_node.h"

#include <unistd.h>

namespace listing {

FolderNode::~FolderNode() {
  if (fd >= 0) close(fd);
  if (retired_fd >= 0) close(retired_fd);
  // A chain of folders that only the one below holds goes here, a level at a time, rather than each
  // in the destructor of the one below it, where a deep tree would run out of stack. The way up is
  // copied before a level goes, so its destructor finds its parent held and stops there.
  std::shared_ptr<FolderNode> up = std::move(parent);
  while (up && up.use_count() == 1) {
    std::shared_ptr<FolderNode> above = up->parent;
    up = std::move(above);
  }
}

}  // namespace listing
