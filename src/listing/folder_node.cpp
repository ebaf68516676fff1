#include "listing/folder_node.h"

#include <unistd.h>

namespace listing {

FolderNode::~FolderNode() {
  if (fd >= 0) close(fd);
  if (retired_fd >= 0) close(retired_fd);
}

}  // namespace listing
