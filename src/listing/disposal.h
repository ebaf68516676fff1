#pragma once

#include <memory>
#include <vector>

#include "listing/folder_node.h"

namespace listing {

// What a thread gathers while it holds the read-ahead's lock and gets rid of once it has let go of
// it, so that the others do not wait on its closes and frees: descriptors no longer kept, and the
// folders dropped. Declared before the lock, it disposes of them when it goes.
class Disposal {
 public:
  Disposal() = default;
  Disposal(const Disposal&) = delete;
  Disposal& operator=(const Disposal&) = delete;
  ~Disposal() { Dispose(); }

  // Without the memory to put them off, they are closed and let go of at once.
  void Close(int fd);
  void Release(std::shared_ptr<FolderNode> folder);
  void Dispose();

 private:
  std::vector<int> descriptors_;
  std::vector<std::shared_ptr<FolderNode>> folders_;
};

}  // namespace listing
