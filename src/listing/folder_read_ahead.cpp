#include "listing/folder_read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace listing {

namespace {

constexpr int kOpenSubfolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What a folder ahead counts against the budget: its records and, roughly, its bookkeeping.
std::size_t BytesOf(const FolderNode& node) {
  return sizeof(FolderNode) + 64 + node.records.size + node.order.size() * sizeof(std::uint32_t) + node.name.size();
}

WalkOrder Then(const WalkOrder& order, std::uint32_t index) {
  WalkOrder next;
  next.reserve(order.size() + 1);
  next = order;
  next.push_back(index);
  return next;
}

}  // namespace

FolderNode::~FolderNode() {
  if (fd >= 0) close(fd);
}

FolderReadAhead::FolderReadAhead(unsigned threads) : thread_count_(threads) {}

FolderReadAhead::~FolderReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::shared_ptr<FolderNode> FolderReadAhead::Top(std::string path, const std::vector<FolderId>& above) {
  auto node = std::make_shared<FolderNode>();
  node->name = std::move(path);
  {
    const std::lock_guard lock(mutex_);
    node->order = {tops_++};
    DropBefore(node->order);
  }
  const int fd = Read(*node, reader_, above);
  const std::lock_guard lock(mutex_);
  Finish(node, fd);
  StartThreads();
  return node;
}

std::shared_ptr<FolderNode> FolderReadAhead::Child(const std::shared_ptr<FolderNode>& parent, std::string_view name) {
  std::size_t offset = parent->walk_offset;
  std::uint32_t index = parent->walk_index;
  for (; FindSubfolder(parent->records, offset); offset += parent->records.At(offset).d_reclen, ++index)
    if (name == parent->records.At(offset).d_name) break;
  if (offset >= parent->records.size) return nullptr;
  parent->walk_offset = offset + parent->records.At(offset).d_reclen;
  parent->walk_index = index + 1;

  std::unique_lock lock(mutex_);
  if (parent->expandable && parent->expand_index <= index) {
    // Not made a node yet: the walk reads it itself, and the parent's subfolders before it are
    // passed by.
    expandable_.erase(Then(parent->order, parent->expand_index));
    parent->expand_offset = offset;
    parent->expand_index = index;
    expandable_.emplace(Then(parent->order, index), parent);
    std::shared_ptr<FolderNode> child = MakeChild(parent);
    DropBefore(child->order);
    lock.unlock();
    const int fd = Read(*child, reader_, {});
    lock.lock();
    Finish(child, fd);
    StartThreads();
    return child;
  }
  const WalkOrder order = Then(parent->order, index);
  DropBefore(order);
  const auto found = ahead_.find(order);
  if (found == ahead_.end()) return nullptr;
  std::shared_ptr<FolderNode> child = found->second;
  ahead_.erase(found);
  if (child->read) Release(BytesOf(*child));
  child->ahead = false;
  done_.wait(lock, [&] { return child->read; });
  return child;
}

std::shared_ptr<FolderNode> FolderReadAhead::MakeChild(const std::shared_ptr<FolderNode>& parent) {
  expandable_.erase(Then(parent->order, parent->expand_index));
  auto child = std::make_shared<FolderNode>();
  child->parent = parent;
  child->order = Then(parent->order, parent->expand_index);
  const struct dirent64& record = parent->records.At(parent->expand_offset);
  child->name = record.d_name;
  if (parent->fd >= 0) {
    child->parent_fd = parent->fd;
    ++parent->fd_users;
  }
  parent->expand_offset += record.d_reclen;
  ++parent->expand_index;
  if (FindSubfolder(parent->records, parent->expand_offset))
    expandable_.emplace(Then(parent->order, parent->expand_index), parent);
  else
    parent->expandable = false;  // its descriptor goes with the last reader's Unpin
  return child;
}

void FolderReadAhead::DropBefore(const WalkOrder& order) {
  const auto expandable_end = expandable_.lower_bound(order);
  for (auto it = expandable_.begin(); it != expandable_end; ++it) {
    FolderNode& node = *it->second;
    node.expandable = false;
    if (node.fd_users == 0) CloseKept(node);
  }
  expandable_.erase(expandable_.begin(), expandable_end);
  const auto ahead_end = ahead_.lower_bound(order);
  for (auto it = ahead_.begin(); it != ahead_end; ++it) {
    FolderNode& node = *it->second;
    node.dropped = true;
    node.ahead = false;
    if (node.read) Release(BytesOf(node));
  }
  ahead_.erase(ahead_.begin(), ahead_end);
}

int FolderReadAhead::Open(FolderNode& node) {
  if (!node.parent) {
    const int fd = open(node.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  const bool pinned = node.parent_fd >= 0;
  const int parent_fd = pinned ? node.parent_fd : ReopenParent(node);
  if (parent_fd < 0) return parent_fd;
  const int fd = openat(parent_fd, node.name.c_str(), kOpenSubfolder);
  const int error = errno;
  if (pinned) {
    const std::lock_guard lock(mutex_);
    Unpin(*node.parent);
    node.parent_fd = -1;
  } else {
    close(parent_fd);
  }
  return fd >= 0 ? fd : -error;
}

// Opens the parent again, down from its nearest ancestor that still has a descriptor, checking that
// each folder on the way is still the directory it was when read. Returns the descriptor, which
// the caller closes, or minus an errno value.
int FolderReadAhead::ReopenParent(const FolderNode& node) {
  std::vector<const FolderNode*> below;  // the folders to open, innermost first
  FolderNode* base = nullptr;
  int fd = -1;
  {
    const std::lock_guard lock(mutex_);
    for (FolderNode* folder = node.parent.get(); folder; folder = folder->parent.get()) {
      if (folder->fd >= 0) {
        base = folder;
        ++base->fd_users;
        fd = base->fd;
        break;
      }
      below.push_back(folder);
    }
  }
  int error = 0;
  bool owned = false;
  for (auto it = below.rbegin(); it != below.rend() && error == 0; ++it) {
    const FolderNode& folder = **it;
    const int next = folder.parent ? openat(fd, folder.name.c_str(), kOpenSubfolder)
                                   : open(folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
      error = errno;
      break;
    }
    if (owned) close(fd);
    fd = next;
    owned = true;
    struct stat status;
    if (fstat(fd, &status) != 0)
      error = errno;
    else if (!(FolderId{status.st_dev, status.st_ino} == folder.id))
      error = ENOENT;  // replaced since it was read
  }
  if (base) {
    const std::lock_guard lock(mutex_);
    Unpin(*base);
  }
  if (error != 0 || !owned) {
    if (owned) close(fd);
    return -(error != 0 ? error : EBADF);
  }
  return fd;
}

int FolderReadAhead::Read(FolderNode& node, RecordReader& reader, const std::vector<FolderId>& above) {
  const int fd = Open(node);
  if (fd < 0) {
    node.open_error = -fd;
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    node.open_error = errno;
    close(fd);
    return -1;
  }
  node.id = {status.st_dev, status.st_ino};
  bool loop = std::find(above.begin(), above.end(), node.id) != above.end();
  for (const FolderNode* folder = node.parent.get(); folder && !loop; folder = folder->parent.get())
    loop = folder->id == node.id;
  if (loop) {
    node.loop = true;
    close(fd);
    return -1;
  }
  node.read_error = reader.Read(fd, node.records);
  return fd;
}

void FolderReadAhead::Finish(const std::shared_ptr<FolderNode>& node, int fd) {
  node->read = true;
  done_.notify_all();
  std::size_t offset = 0;
  if (!node->dropped && fd >= 0 && FindSubfolder(node->records, offset)) {
    node->expand_offset = offset;
    node->expandable = true;
    expandable_.emplace(Then(node->order, 0), node);
    if (kept_ < kKeptDescriptors) {
      node->fd = fd;
      ++kept_;
      fd = -1;
    }
    work_.notify_one();
  }
  if (fd >= 0) close(fd);
  if (node->ahead) held_ += BytesOf(*node);
}

// Once there is something to read ahead: a folder without subfolders starts no thread.
void FolderReadAhead::StartThreads() {
  if (!threads_.empty() || expandable_.empty()) return;
  for (unsigned i = 0; i < thread_count_; ++i) threads_.emplace_back([this] { Work(); });
}

void FolderReadAhead::Unpin(FolderNode& node) {
  if (--node.fd_users == 0 && !node.expandable) CloseKept(node);
}

void FolderReadAhead::CloseKept(FolderNode& node) {
  if (node.fd < 0) return;
  close(node.fd);
  node.fd = -1;
  --kept_;
}

void FolderReadAhead::Release(std::size_t bytes) {
  const bool was_full = held_ >= kBudget;
  held_ -= bytes;
  if (was_full && held_ < kBudget) work_.notify_all();
}

void FolderReadAhead::Work() {
  RecordReader reader;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || (held_ < kBudget && !expandable_.empty()); });
    if (stop_) return;
    const std::shared_ptr<FolderNode> parent = expandable_.begin()->second;
    std::shared_ptr<FolderNode> node = MakeChild(parent);
    node->ahead = true;
    ahead_.emplace(node->order, node);
    lock.unlock();
    const int fd = Read(*node, reader, {});
    lock.lock();
    Finish(node, fd);
  }
}

}  // namespace listing
