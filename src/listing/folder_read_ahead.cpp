#include "listing/folder_read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <system_error>

namespace listing {

namespace {

constexpr int kOpenSubfolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The walk takes folders that are read without the lock, which would make it wait for the threads
// at every folder; it counts the folders it has taken off the budget at least this often.
constexpr unsigned kTidyEvery = 64;

// What a folder ahead counts against the budget: its records and, roughly, its bookkeeping.
std::size_t BytesOf(const FolderNode& node) {
  return sizeof(FolderNode) + 64 + node.records.size + node.order.size() * sizeof(std::uint32_t) + node.name.size() +
         node.subfolders.size() * (sizeof(std::size_t) + sizeof(std::shared_ptr<FolderNode>));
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
  if (retired_fd >= 0) close(retired_fd);
}

void FolderReadAhead::Disposal::Close(int fd) {
  try {
    descriptors_.push_back(fd);
  } catch (const std::bad_alloc&) {
    close(fd);
  }
}

void FolderReadAhead::Disposal::Release(std::shared_ptr<FolderNode> folder) {
  try {
    folders_.push_back(std::move(folder));
  } catch (const std::bad_alloc&) {
    // `folder` goes here, with the lock held.
  }
}

void FolderReadAhead::Disposal::Dispose() {
  for (const int fd : descriptors_) close(fd);
  descriptors_.clear();
  folders_.clear();
}

FolderReadAhead::FolderReadAhead(unsigned threads, std::size_t budget, int kept_descriptors)
    : thread_count_(threads), budget_(budget), kept_bound_(kept_descriptors) {
  threads_.reserve(thread_count_);  // so that starting a thread needs no memory but its own
}

FolderReadAhead::~FolderReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  Disposal disposal;
  const std::lock_guard lock(mutex_);
  if (top_) Drop(std::move(top_), disposal);
}

std::shared_ptr<FolderNode> FolderReadAhead::Top(std::string path, const std::vector<FolderId>& above) {
  auto node = std::make_shared<FolderNode>();
  node->name = std::move(path);
  {
    Disposal disposal;
    if (top_) Leave(std::move(top_), disposal);
    const std::lock_guard lock(mutex_);
    Tidy();
    node->order = {tops_++};
  }
  top_ = node;
  const int fd = Read(*node, reader_, above);
  Disposal disposal;
  const std::lock_guard lock(mutex_);
  Finish(node, fd, disposal);
  StartThreadIfBusy();
  return node;
}

std::shared_ptr<FolderNode> FolderReadAhead::Child(const std::shared_ptr<FolderNode>& parent, std::string_view name) {
  const std::vector<std::size_t>& subfolders = parent->subfolders;
  const std::uint32_t passed_from = parent->walk_index;
  std::uint32_t index = passed_from;
  while (index < subfolders.size() && name != parent->records.At(subfolders[index]).d_name) ++index;
  if (index >= subfolders.size()) {
    // Asked again, or out of the walk's order: read on its own, still relative to its parent.
    for (index = 0; index < passed_from; ++index)
      if (name == parent->records.At(subfolders[index]).d_name) return ReadAside(parent, index);
    return nullptr;
  }
  parent->walk_index = index + 1;
  Disposal disposal;
  // The subfolder the walk took here last is behind it now, with everything below it.
  if (passed_from > 0) Leave(std::move(parent->children[passed_from - 1]), disposal);

  if (index == passed_from && index < parent->expand_index.load(std::memory_order_acquire)) {
    std::shared_ptr<FolderNode> child = parent->children[index];
    if (child && child->read.load(std::memory_order_acquire)) {
      Take(*child);
      if (untidy_ >= kTidyEvery) {
        const std::lock_guard lock(mutex_);
        Tidy();
      }
      return child;
    }
  }
  std::unique_lock lock(mutex_);
  // Subfolders the walk passes by are dropped at once, before the threads read further below them.
  DropChildren(*parent, passed_from, std::min(index, parent->expand_index.load()), disposal);
  if (parent->expandable && parent->expand_index <= index) {
    // Not made a node yet: the walk reads it itself, and the parent's subfolders before it are
    // passed by.
    auto entry = expandable_.extract(Then(parent->order, parent->expand_index));
    entry.key().back() = index;
    parent->expand_index = index;
    std::shared_ptr<FolderNode> child = MakeChild(expandable_.insert(std::move(entry)).position, disposal);
    Tidy();
    lock.unlock();
    disposal.Dispose();
    const int fd = Read(*child, reader_, {});
    lock.lock();
    Finish(child, fd, disposal);
    StartThreadIfBusy();
    return child;
  }
  // Made by a thread, which may still be reading it.
  std::shared_ptr<FolderNode> child = index < parent->expand_index ? parent->children[index] : nullptr;
  if (!child) {
    // Dropped before the walk got there (a search of another folder came between).
    lock.unlock();
    return ReadAside(parent, index);
  }
  awaited_ = child.get();
  done_.wait(lock, [&] { return child->read.load(); });
  awaited_ = nullptr;
  Take(*child);
  Tidy();
  return child;
}

std::shared_ptr<FolderNode> FolderReadAhead::ReadAside(const std::shared_ptr<FolderNode>& parent, std::uint32_t index) {
  auto child = std::make_shared<FolderNode>();
  child->parent = parent;
  child->order = Then(parent->order, index);
  child->name = parent->records.At(parent->subfolders[index]).d_name;
  // Held by no parent: nothing is read ahead below it, and the walk reads below it itself.
  child->dropped = true;
  {
    const std::lock_guard lock(mutex_);
    if (parent->fd >= 0) {
      child->parent_fd = parent->fd;
      ++parent->fd_users;
    }
  }
  const int fd = Read(*child, reader_, {});
  Disposal disposal;
  const std::lock_guard lock(mutex_);
  Finish(child, fd, disposal);
  return child;
}

void FolderReadAhead::ReadAheadOnly(std::function<bool(const struct dirent64&)> entered) {
  const std::lock_guard lock(mutex_);
  entered_ = std::move(entered);
}

std::uint32_t FolderReadAhead::NextToReadAhead(const FolderNode& folder, std::uint32_t from) const {
  const auto count = static_cast<std::uint32_t>(folder.subfolders.size());
  while (from < count && entered_ && !entered_(folder.records.At(folder.subfolders[from]))) ++from;
  return from;
}

void FolderReadAhead::Leave(std::shared_ptr<FolderNode> folder, Disposal& disposal) {
  while (folder) {
    FolderNode& node = *folder;
    // Where the walk took every subfolder, none is left to drop and the threads make no more.
    if (node.walk_index < node.subfolders.size()) {
      const std::lock_guard lock(mutex_);
      StopExpanding(node, disposal);
      DropChildren(node, node.walk_index, node.expand_index, disposal);
    }
    std::shared_ptr<FolderNode> last = node.walk_index > 0 ? std::move(node.children[node.walk_index - 1]) : nullptr;
    disposal.Release(std::move(folder));
    folder = std::move(last);
  }
}

void FolderReadAhead::Take(FolderNode& folder) {
  ++untidy_;
  if (!folder.ahead) return;
  folder.ahead = false;
  taken_ += BytesOf(folder);
}

std::shared_ptr<FolderNode> FolderReadAhead::MakeChild(Expandable::iterator entry, Disposal& disposal) {
  FolderNode& parent = *entry->second;
  const std::uint32_t index = parent.expand_index;
  auto child = std::make_shared<FolderNode>();
  child->parent = entry->second;
  child->order = entry->first;
  child->name = parent.records.At(parent.subfolders[index]).d_name;
  if (parent.fd >= 0) {
    child->parent_fd = parent.fd;
    ++parent.fd_users;
  } else if (std::shared_ptr<FolderNode> sibling = parent.open_child.lock()) {
    ++sibling->fd_users;
    child->sibling = std::move(sibling);
  }
  parent.children[index] = child;
  const std::uint32_t after = NextToReadAhead(parent, index + 1);
  parent.expand_index.store(after, std::memory_order_release);
  if (after < parent.subfolders.size()) {
    // The next subfolder takes the entry's place: nothing else stands between the two in the
    // walk's order, so the entry is put back where it was.
    const auto next = std::next(entry);
    auto moved = expandable_.extract(entry);
    moved.key().back() = after;
    expandable_.insert(next, std::move(moved));
  } else {
    parent.expandable = false;
    expandable_.erase(entry);
    Retire(parent, disposal);
  }
  return child;
}

void FolderReadAhead::Drop(std::shared_ptr<FolderNode> folder, Disposal& disposal) {
  std::vector<std::shared_ptr<FolderNode>> below{std::move(folder)};
  while (!below.empty()) {
    std::shared_ptr<FolderNode> node = std::move(below.back());
    below.pop_back();
    node->dropped = true;
    if (node->ahead && node->read) Release(BytesOf(*node));
    node->ahead = false;
    StopExpanding(*node, disposal);
    // Only subfolders made are looked at: a folder still being read has none, and its reader is
    // setting up their places meanwhile.
    for (std::uint32_t i = 0; i < node->expand_index; ++i)
      if (node->children[i]) below.push_back(std::move(node->children[i]));
    disposal.Release(std::move(node));
  }
}

void FolderReadAhead::DropChildren(FolderNode& folder, std::uint32_t from, std::uint32_t to, Disposal& disposal) {
  for (std::uint32_t i = from; i < to; ++i)
    if (folder.children[i]) Drop(std::move(folder.children[i]), disposal);
}

void FolderReadAhead::StopExpanding(FolderNode& folder, Disposal& disposal) {
  if (!folder.expandable) return;
  expandable_.erase(Then(folder.order, folder.expand_index));
  folder.expandable = false;
  Retire(folder, disposal);
}

void FolderReadAhead::Tidy() {
  untidy_ = 0;
  Release(taken_);
  taken_ = 0;
}

int FolderReadAhead::Open(FolderNode& node) {
  if (!node.parent) {
    opens_.fetch_add(1, std::memory_order_relaxed);
    const int fd = open(node.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  const int parent_fd = node.parent_fd >= 0 ? node.parent_fd : ReopenParent(node);
  if (parent_fd < 0) return parent_fd;
  const bool pinned = node.parent_fd >= 0;
  opens_.fetch_add(1, std::memory_order_relaxed);
  const int fd = openat(parent_fd, node.name.c_str(), kOpenSubfolder);
  const int error = errno;
  if (!pinned) {
    // A pinned one is unpinned by Finish; one opened again serves the parent's later subfolders.
    Disposal disposal;
    const std::lock_guard lock(mutex_);
    if (!Keep(node.parent, parent_fd, disposal)) CloseGiven(*node.parent, parent_fd, disposal);
  }
  return fd >= 0 ? fd : -error;
}

int FolderReadAhead::OpenAbove(int fd, const FolderNode& folder) {
  opens_.fetch_add(1, std::memory_order_relaxed);
  const int above = openat(fd, "..", kOpenSubfolder);
  if (above < 0) return -1;
  struct stat status;
  if (fstat(above, &status) != 0 || !(FolderId{status.st_dev, status.st_ino} == folder.id)) {
    close(above);  // moved or replaced since it was read
    return -1;
  }
  return above;
}

int FolderReadAhead::ClimbTo(int fd, const FolderNode& from, const FolderNode& target) {
  int current = fd;
  for (const FolderNode* folder = from.parent.get(); folder; folder = folder->parent.get()) {
    const int above = OpenAbove(current, *folder);
    if (current != fd) close(current);
    if (above < 0) return -1;
    current = above;
    if (folder == &target) return current;
  }
  if (current != fd) close(current);
  return -1;
}

std::shared_ptr<FolderNode> FolderReadAhead::PinOpenBelow(const FolderNode& node) {
  // The folders with subfolders left below the parent's subfolders before this one come just
  // before it in the walk's order, the nearest first.
  const WalkOrder& parent = node.parent->order;
  for (auto it = expandable_.lower_bound(node.order); it != expandable_.begin();) {
    --it;
    FolderNode& below = *it->second;
    if (below.order.size() <= parent.size() || !std::equal(parent.begin(), parent.end(), below.order.begin())) break;
    if (below.fd >= 0) {
      ++below.fd_users;
      return it->second;
    }
  }
  return nullptr;
}

bool FolderReadAhead::Keep(const std::shared_ptr<FolderNode>& kept, int fd, Disposal& disposal) {
  FolderNode& folder = *kept;
  if (!folder.expandable || folder.fd >= 0) return false;
  if (kept_ >= kept_bound_) {
    // The folders ahead of this one in the map are the ones the walk needs after it.
    FolderNode* latest = nullptr;
    for (auto it = expandable_.rbegin(); it != expandable_.rend() && it->second.get() != &folder && !latest; ++it)
      if (it->second->fd >= 0) latest = it->second.get();
    if (!latest) return false;
    Retire(*latest, disposal);
  }
  folder.fd = fd;
  ++kept_;
  if (folder.parent) folder.parent->open_child = kept;
  return true;
}

void FolderReadAhead::Forget(FolderNode& folder) {
  folder.fd = -1;
  --kept_;
}

// Opens the parent again, up from below it or down from its nearest ancestor that still has a
// descriptor, checking that each folder on the way is still the directory it was when read.
// Returns the descriptor, which the caller closes unless it is the parent's own, pinned (then
// node.parent_fd), or minus an errno value.
int FolderReadAhead::ReopenParent(FolderNode& node) {
  std::vector<const FolderNode*> below;  // the folders to open, innermost first
  FolderNode* base = nullptr;
  int fd = -1;
  {
    Disposal unpinned;  // declared before the lock, so it closes and frees after it
    std::unique_lock lock(mutex_);
    std::shared_ptr<FolderNode> from = std::move(node.sibling);
    if (node.parent->fd >= 0) {
      // The parent has one again since the node was made: pinned, as if it had had it then.
      node.parent_fd = node.parent->fd;
      ++node.parent->fd_users;
      if (from) {
        Unpin(*from, unpinned);
        unpinned.Release(std::move(from));
      }
      return node.parent_fd;
    }
    // Up from a folder below the parent, a level or two on a walk's way, rather than down from an
    // ancestor, which may be the top folder.
    if (!from) from = PinOpenBelow(node);
    if (from) {
      const int from_fd = from->fd >= 0 ? from->fd : from->retired_fd;
      lock.unlock();
      const int above = ClimbTo(from_fd, *from, *node.parent);
      Disposal disposal;
      lock.lock();
      Unpin(*from, disposal);
      disposal.Release(std::move(from));
      if (above >= 0) return above;
    }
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
    opens_.fetch_add(1, std::memory_order_relaxed);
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
    node.children = std::make_unique<std::shared_ptr<FolderNode>[]>(node.subfolders.size());
  } catch (const std::bad_alloc&) {
    node.records = {};
    node.subfolders.clear();
    node.read_error = ENOMEM;
  }
  return fd;
}

void FolderReadAhead::Finish(const std::shared_ptr<FolderNode>& node, int fd, Disposal& disposal) {
  // Counted before it is marked read: the walk, which may take it at once without the lock, then
  // counts it off.
  if (node->ahead) held_ += BytesOf(*node);
  node->read.store(true, std::memory_order_release);
  if (node.get() == awaited_) done_.notify_one();
  if (node->parent_fd >= 0) {
    Unpin(*node->parent, disposal);
    node->parent_fd = -1;
  }
  const std::uint32_t first = NextToReadAhead(*node, 0);
  if (!node->dropped && fd >= 0 && first < node->subfolders.size() && Expand(node, first)) {
    if (Keep(node, fd, disposal)) fd = -1;
    work_.notify_one();
  }
  if (fd >= 0) disposal.Close(fd);
}

// Threads start as the work grows: a folder without subfolders starts none, a small tree a few.
void FolderReadAhead::StartThreadIfBusy() {
  if (stop_ || expandable_.empty()) return;
  // Work is left over: a thread that waits takes it, or a new one where none waits.
  if (idle_ > 0) {
    work_.notify_one();
    return;
  }
  if (threads_.size() >= thread_count_) return;
  try {
    threads_.emplace_back([this] { Work(); });
  } catch (const std::exception&) {
    // No thread or no memory for one: the threads there are, and the walk's own, read everything
    // all the same.
  }
}

bool FolderReadAhead::Expand(const std::shared_ptr<FolderNode>& node, std::uint32_t first) {
  try {
    expandable_.emplace(Then(node->order, first), node);
  } catch (const std::bad_alloc&) {
    return false;  // not read ahead below it: the walk reads its subfolders itself
  }
  node->expandable = true;
  node->expand_index.store(first, std::memory_order_release);
  return true;
}

void FolderReadAhead::Unpin(FolderNode& node, Disposal& disposal) {
  if (--node.fd_users > 0 || node.retired_fd < 0) return;
  CloseGiven(node, node.retired_fd, disposal);
  node.retired_fd = -1;
}

void FolderReadAhead::Retire(FolderNode& node, Disposal& disposal) {
  if (node.fd < 0) return;
  const int fd = node.fd;
  Forget(node);
  if (node.fd_users == 0)
    CloseGiven(node, fd, disposal);
  else
    node.retired_fd = fd;
}

void FolderReadAhead::CloseGiven(FolderNode& node, int fd, Disposal& disposal) {
  // Done with its subfolders, it hands a parent whose descriptor has gone and that has subfolders
  // left one opened through its "..", so that a walk coming back up a deep tree opens each level
  // once. One that gave way to another (still expandable) hands nothing, so this ends there.
  if (!node.expandable && node.parent && node.parent->expandable && node.parent->fd < 0) {
    const int above = OpenAbove(fd, *node.parent);
    if (above >= 0 && !Keep(node.parent, above, disposal)) disposal.Close(above);
  }
  if (node.parent && node.parent->open_child.lock().get() == &node) node.parent->open_child.reset();
  disposal.Close(fd);
}

void FolderReadAhead::Release(std::size_t bytes) {
  const bool was_full = held_ >= budget_;
  held_ -= bytes;
  if (was_full && held_ < budget_) work_.notify_all();
}

void FolderReadAhead::Work() {
  RecordReader reader;
  Disposal disposal;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return stop_ || (held_ < budget_ && !expandable_.empty()); });
    --idle_;
    if (stop_) break;
    std::shared_ptr<FolderNode> node;
    try {
      node = MakeChild(expandable_.begin(), disposal);
    } catch (const std::bad_alloc&) {
      break;  // nothing taken: the other threads and the walk read on without this one
    }
    node->ahead = true;
    StartThreadIfBusy();
    lock.unlock();
    disposal.Dispose();
    int fd = Read(*node, reader, {});
    if (fd >= 0 && node->subfolders.empty()) {
      // Nothing is opened relative to it: closed before the walk can take the folder.
      close(fd);
      fd = -1;
    }
    lock.lock();
    Finish(node, fd, disposal);
    disposal.Release(std::move(node));  // the last reference to one dropped meanwhile
    // Nothing is held open or alive across the wait.
    lock.unlock();
    disposal.Dispose();
    lock.lock();
  }
}

}  // namespace listing
