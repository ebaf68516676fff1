#include "listing/folder_read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

namespace listing {

namespace {

constexpr int kOpenSubfolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The walk takes folders that are read without the lock, which would make it wait for the threads
// at every folder; it drops the folders it has been handed at least this often.
constexpr unsigned kTidyEvery = 64;

// What a folder ahead counts against the budget: its records and, roughly, its bookkeeping.
std::size_t BytesOf(const FolderNode& node) {
  return sizeof(FolderNode) + 64 + node.records.size + node.order.size() * sizeof(std::uint32_t) + node.name.size() +
         node.subfolders.size() * (sizeof(std::size_t) + sizeof(std::weak_ptr<FolderNode>));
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

void FolderReadAhead::Disposal::Dispose() {
  for (const int fd : descriptors_) close(fd);
  descriptors_.clear();
  folders_.clear();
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
    Disposal disposal;
    const std::lock_guard lock(mutex_);
    node->order = {tops_++};
    DropBefore(node->order, disposal);
  }
  const int fd = Read(*node, reader_, above);
  Disposal disposal;
  const std::lock_guard lock(mutex_);
  Finish(node, fd, disposal);
  StartThreadIfBusy();
  return node;
}

std::shared_ptr<FolderNode> FolderReadAhead::Child(const std::shared_ptr<FolderNode>& parent, std::string_view name) {
  const std::vector<std::size_t>& subfolders = parent->subfolders;
  std::uint32_t index = parent->walk_index;
  while (index < subfolders.size() && name != parent->records.At(subfolders[index]).d_name) ++index;
  if (index >= subfolders.size()) return nullptr;
  // Subfolders the walk passes by are dropped at once, before the threads read further below them.
  const bool passes_by = index != parent->walk_index;
  parent->walk_index = index + 1;

  if (!passes_by && index < parent->expand_index.load(std::memory_order_acquire)) {
    std::shared_ptr<FolderNode> child = parent->children[index].lock();
    if (child && child->read.load(std::memory_order_acquire)) {
      if (++untidy_ < kTidyEvery) return child;
      Disposal disposal;
      const std::lock_guard lock(mutex_);
      DropBefore(child->order, disposal);
      return child;
    }
  }
  Disposal disposal;
  std::unique_lock lock(mutex_);
  if (parent->expandable && parent->expand_index <= index) {
    // Not made a node yet: the walk reads it itself, and the parent's subfolders before it are
    // passed by.
    expandable_.erase(Then(parent->order, parent->expand_index));
    parent->expand_index = index;
    expandable_.emplace(Then(parent->order, index), parent);
    std::shared_ptr<FolderNode> child = MakeChild(parent);
    DropBefore(child->order, disposal);
    lock.unlock();
    disposal.Dispose();
    const int fd = Read(*child, reader_, {});
    lock.lock();
    Finish(child, fd, disposal);
    StartThreadIfBusy();
    return child;
  }
  // Made by a thread, which may still be reading it. It stays among the folders ahead, counted
  // against the budget, until the walk drops what it has passed by.
  std::shared_ptr<FolderNode> child = index < parent->expand_index ? parent->children[index].lock() : nullptr;
  if (!child) return nullptr;
  DropBefore(child->order, disposal);
  awaited_ = child.get();
  done_.wait(lock, [&] { return child->read.load(); });
  awaited_ = nullptr;
  return child;
}

std::shared_ptr<FolderNode> FolderReadAhead::MakeChild(const std::shared_ptr<FolderNode>& parent) {
  expandable_.erase(Then(parent->order, parent->expand_index));
  auto child = std::make_shared<FolderNode>();
  child->parent = parent;
  child->order = Then(parent->order, parent->expand_index);
  const std::uint32_t index = parent->expand_index;
  child->name = parent->records.At(parent->subfolders[index]).d_name;
  if (parent->fd >= 0) {
    child->parent_fd = parent->fd;
    ++parent->fd_users;
  }
  parent->children[index] = child;
  parent->expand_index.store(index + 1, std::memory_order_release);
  if (index + 1 < parent->subfolders.size())
    expandable_.emplace(Then(parent->order, parent->expand_index), parent);
  else
    parent->expandable = false;  // its descriptor goes with the last reader's Unpin
  return child;
}

void FolderReadAhead::DropBefore(const WalkOrder& order, Disposal& disposal) {
  untidy_ = 0;
  const auto expandable_end = expandable_.lower_bound(order);
  for (auto it = expandable_.begin(); it != expandable_end; ++it) {
    FolderNode& node = *it->second;
    node.expandable = false;
    if (node.fd_users == 0) CloseKept(node, disposal);
  }
  expandable_.erase(expandable_.begin(), expandable_end);
  const auto ahead_end = ahead_.lower_bound(order);
  for (auto it = ahead_.begin(); it != ahead_end; ++it) {
    FolderNode& node = *it->second;
    node.dropped = true;
    node.ahead = false;
    if (node.read) Release(BytesOf(node));
    disposal.Release(std::move(it->second));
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
  if (!pinned) close(parent_fd);  // a pinned one is unpinned by Finish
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
    Disposal disposal;
    const std::lock_guard lock(mutex_);
    Unpin(*base, disposal);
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
  try {
    node.subfolders = SubfolderOffsets(node.records);
    node.children = std::make_unique<std::weak_ptr<FolderNode>[]>(node.subfolders.size());
  } catch (const std::bad_alloc&) {
    node.records = {};
    node.subfolders.clear();
    node.read_error = ENOMEM;
  }
  return fd;
}

void FolderReadAhead::Finish(const std::shared_ptr<FolderNode>& node, int fd, Disposal& disposal) {
  node->read.store(true, std::memory_order_release);
  if (node.get() == awaited_) done_.notify_one();
  if (node->parent_fd >= 0) {
    Unpin(*node->parent, disposal);
    node->parent_fd = -1;
  }
  if (!node->dropped && fd >= 0 && !node->subfolders.empty()) {
    node->expandable = true;
    expandable_.emplace(Then(node->order, 0), node);
    if (kept_ < kKeptDescriptors) {
      node->fd = fd;
      ++kept_;
      fd = -1;
    }
    work_.notify_one();
  }
  if (fd >= 0) disposal.Close(fd);
  if (node->ahead) held_ += BytesOf(*node);
}

// Threads start as the work grows: a folder without subfolders starts none, a small tree a few.
void FolderReadAhead::StartThreadIfBusy() {
  if (stop_ || idle_ > 0 || expandable_.empty() || threads_.size() >= thread_count_) return;
  try {
    threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // The threads there are, and the walk's own, read everything all the same.
  }
}

void FolderReadAhead::Unpin(FolderNode& node, Disposal& disposal) {
  if (--node.fd_users == 0 && !node.expandable) CloseKept(node, disposal);
}

void FolderReadAhead::CloseKept(FolderNode& node, Disposal& disposal) {
  if (node.fd < 0) return;
  disposal.Close(node.fd);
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
  Disposal disposal;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return stop_ || (held_ < kBudget && !expandable_.empty()); });
    --idle_;
    if (stop_) break;
    const std::shared_ptr<FolderNode> parent = expandable_.begin()->second;
    std::shared_ptr<FolderNode> node = MakeChild(parent);
    node->ahead = true;
    ahead_.emplace(node->order, node);
    StartThreadIfBusy();
    lock.unlock();
    disposal.Dispose();
    const int fd = Read(*node, reader, {});
    lock.lock();
    Finish(node, fd, disposal);
  }
}

}  // namespace listing
