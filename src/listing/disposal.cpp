/*
 * Queues closes and frees in two vectors until Dispose runs them, the descriptors first.
 */
#include "listing/disposal.h"

#include <unistd.h>

#include <new>

namespace listing {

void Disposal::Close(int fd) {
  try {
    descriptors_.push_back(fd);
  } catch (const std::bad_alloc&) {
    close(fd);
  }
}

void Disposal::Release(std::shared_ptr<FolderNode> folder) {
  try {
    folders_.push_back(std::move(folder));
  } catch (const std::bad_alloc&) {
    // `folder` goes here, with the lock held.
  }
}

void Disposal::Dispose() {
  for (const int fd : descriptors_) close(fd);
  // Emptied because the destructor disposes again: a number left here would be closed twice,
  // perhaps after another open had reused it.
  descriptors_.clear();
  folders_.clear();
}

}  // namespace listing
