#include "listing/folder_read_ahead.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

namespace listing {

namespace {

// A folder that is no mount's root, on its parent's device, cannot be the same directory as one
// above it (Linux has no links to directories); the whole way up is looked at all the same every
// so many levels, for file systems that show a loop without a mount, at a cost that does not
// grow with the depth.
constexpr std::uint32_t kLookUpEvery = 64;

// The walk hands the folders it left to a reader to free this many at a time (or a quarter of
// these bytes), and frees them itself when it has held this many, or these bytes.
constexpr std::size_t kDiscardedAtOnce = 256;
constexpr std::size_t kMostDiscarded = 4 * kDiscardedAtOnce;
constexpr std::size_t kMostDiscardedBytes = std::size_t{4} << 20;

bool IsLoop(const FolderNode& node, bool mount_root, const std::vector<FolderId>& above) {
  if (std::find(above.begin(), above.end(), node.id) != above.end()) return true;
  const FolderNode* parent = node.parent.get();
  if (parent && !mount_root && parent->id.device == node.id.device && node.depth % kLookUpEvery != 0) return false;
  for (const FolderNode* folder = parent; folder; folder = folder->parent.get())
    if (folder->id == node.id) return true;
  return false;
}

// Each thread that allocates would get an allocator arena of its own, which reserves tens of
// megabytes of address space; a few shared by all keep a listing in a small address space whatever
// the number of threads, and one where even those would not fit. The setting is the process's, and
// takes effect for arenas made after it.
void BoundArenas(int arenas) { mallopt(M_ARENA_MAX, arenas); }

}  // namespace

FolderReadAhead::FolderReadAhead(unsigned threads, std::size_t budget, int kept_descriptors,
                                 std::size_t opens_before_threads)
    : share_(ShareDescriptors(std::min(threads, kMostThreads), kept_descriptors)),
      space_(ShareAddressSpace(share_.threads, budget)),
      thread_count_(space_.threads),
      opens_before_threads_(opens_before_threads),
      budget_(space_.budget),
      cache_(share_.kept, opener_, order_),
      threads_(thread_count_) {
  if (thread_count_ > 0) BoundArenas(space_.arenas);
}

FolderReadAhead::~FolderReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  threads_.JoinAll();
  Disposal disposal;
  const std::lock_guard lock(mutex_);
  if (top_) Drop(std::move(top_), disposal);
}

std::shared_ptr<FolderNode> FolderReadAhead::Top(std::string path, const std::vector<FolderId>& above) {
  auto node = std::make_shared<FolderNode>();
  node->path = std::move(path);
  node->name = node->path.c_str();
  {
    Disposal disposal;
    if (top_) Leave(std::move(top_), disposal);
    const std::lock_guard lock(mutex_);
    SettleBudget();
    order_.PlaceLast(*node);
  }
  top_ = node;
  const int fd = ReadOnWalk(*node, above);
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
  // No reader has made its node yet, so the walk makes it: before anything changes, so that without
  // one, nothing has. The one it made may be made a node meanwhile, and this one goes unused.
  std::shared_ptr<FolderNode> fresh;
  if (index >= parent->expand_index.load(std::memory_order_acquire)) fresh = std::make_shared<FolderNode>();
  parent->walk_index = index + 1;
  Disposal disposal;
  // The subfolder the walk took here last is behind it now, with everything below it.
  if (passed_from > 0) Leave(std::move(parent->children[passed_from - 1]), disposal);

  if (index == passed_from && index < parent->expand_index.load(std::memory_order_acquire)) {
    std::shared_ptr<FolderNode> child = parent->children[index];
    if (child && child->read.load(std::memory_order_acquire)) {
      // What it let go of is closed before it may read a folder given back to it.
      disposal.Dispose();
      return Take(std::move(child));
    }
  }
  std::unique_lock lock(mutex_);
  // Subfolders the walk passes by are dropped at once, before the threads read further below them.
  DropChildren(*parent, passed_from, std::min(index, parent->expand_index.load()), disposal);
  if (parent->expandable && parent->expand_index <= index) {
    // Not made a node yet: the walk reads it itself, and the parent's subfolders before it are
    // passed by.
    pending_ -= index - parent->expand_index;
    parent->expand_index = index;
    std::shared_ptr<FolderNode> child = MakeChild(*parent, disposal, std::move(fresh));
    SettleBudget();
    lock.unlock();
    disposal.Dispose();
    const int fd = ReadOnWalk(*child, {});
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
    disposal.Dispose();
    return ReadAside(parent, index, std::move(fresh));
  }
  // Rather than sleep while a thread reads it, the walk reads what comes next meanwhile.
  awaited_ = child.get();
  while (!child->read.load()) {
    bool helped = false;
    if (MoreToReadAhead(0)) try {
        helped = ReadNextAhead(lock, reader_, disposal) == Ahead::kRead;
      } catch (const std::bad_alloc&) {
        // Nothing taken: the walk waits instead.
      }
    if (!helped && !child->read.load()) {
      // Nothing is held open or alive across the wait.
      lock.unlock();
      disposal.Dispose();
      lock.lock();
      if (!child->read.load()) done_.wait(lock);
    }
  }
  awaited_ = nullptr;
  lock.unlock();
  disposal.Dispose();
  return Take(std::move(child));
}

std::shared_ptr<FolderNode> FolderReadAhead::ReadAside(const std::shared_ptr<FolderNode>& parent, std::uint32_t index,
                                                       std::shared_ptr<FolderNode> fresh) {
  std::shared_ptr<FolderNode> child = fresh ? std::move(fresh) : std::make_shared<FolderNode>();
  child->parent = parent;
  child->depth = parent->depth + 1;
  child->name = parent->records.At(parent->subfolders[index]).d_name;
  // Held by no parent: nothing is read ahead below it, and the walk reads below it itself.
  child->dropped = true;
  {
    const std::lock_guard lock(mutex_);
    if (parent->fd >= 0) {
      child->parent_fd = parent->fd;
      cache_.Pin(*parent);
    }
  }
  const int fd = ReadOnWalk(*child, {});
  Disposal disposal;
  const std::lock_guard lock(mutex_);
  Finish(child, fd, disposal);
  return child;
}

std::shared_ptr<FolderNode> FolderReadAhead::Take(std::shared_ptr<FolderNode> folder) {
  budget_.Taken(folder->ahead ? ReadBudget::BytesOf(*folder) : 0);
  folder->ahead = false;
  if (budget_.ShouldSettle()) {
    const std::lock_guard lock(mutex_);
    SettleBudget();
  }
  if (!folder->given_back) return folder;
  // Still in its place in the walk's order: read now, it is read ahead below as any other.
  folder->given_back = false;
  const int fd = ReadOnWalk(*folder, {});
  Disposal disposal;
  const std::lock_guard lock(mutex_);
  Finish(folder, fd, disposal);
  StartThreadIfBusy();
  return folder;
}

void FolderReadAhead::Discard(std::shared_ptr<FolderNode> folder) {
  // A large folder is freed at once: what waits to be freed stays small.
  const std::size_t bytes = ReadBudget::BytesOf(*folder);
  if (bytes > kMostDiscardedBytes / 16) return;
  try {
    discarded_.push_back(std::move(folder));
  } catch (const std::bad_alloc&) {
    return;  // `folder` goes here
  }
  discarded_bytes_ += bytes;
  if (discarded_.size() < kDiscardedAtOnce && discarded_bytes_ < kMostDiscardedBytes / 4) return;
  {
    const std::lock_guard lock(mutex_);
    if (to_free_.empty() && threads_.size() > ended_) {
      to_free_.swap(discarded_);
      discarded_bytes_ = 0;
      return;
    }
  }
  // No reader to free them, or the readers have not freed the last ones yet.
  if (discarded_.size() >= kMostDiscarded || discarded_bytes_ >= kMostDiscardedBytes) {
    discarded_.clear();
    discarded_bytes_ = 0;
  }
}

int FolderReadAhead::ReadOnWalk(FolderNode& node, const std::vector<FolderId>& above) noexcept {
  int fd = Read(node, reader_.record_reader, above);
  if (!IsShortage(-fd)) return fd;
  if (fd == -ENOMEM) {
    GiveBackMemory();
    fd = Read(node, reader_.record_reader, above);
    if (IsShortage(-fd)) node.open_error = -fd;
    return fd;
  }
  // The threads stop reading and let go of what they hold, and every descriptor kept is closed,
  // the ones this folder's reader pinned too (its parent's, or the sibling's it came up through),
  // which Read opens again as it needs them: RetireAll leaves a pinned one open, and at the limit
  // those may be all there are. What the walk left for freeing goes now.
  Disposal disposal;
  std::unique_lock lock(mutex_);
  shedding_ = true;
  done_.wait(lock, [&] { return idle_ + ended_ == threads_.size(); });
  cache_.RetireAll(disposal);
  if (node.parent_fd >= 0) {
    cache_.Unpin(*node.parent, disposal);
    node.parent_fd = -1;
  }
  if (node.sibling) {
    cache_.Unpin(*node.sibling, disposal);
    disposal.Release(std::move(node.sibling));
  }
  lock.unlock();
  disposal.Dispose();
  discarded_.clear();
  discarded_bytes_ = 0;
  fd = Read(node, reader_.record_reader, above);
  if (IsShortage(-fd)) node.open_error = -fd;
  lock.lock();
  shedding_ = false;
  work_.notify_all();
  return fd;
}

bool FolderReadAhead::GiveBackMemory() noexcept {
  {
    const std::lock_guard lock(mutex_);
    if (gave_back_) return false;
    gave_back_ = stop_ = true;
  }
  work_.notify_all();
  threads_.JoinAll();
  std::vector<std::shared_ptr<FolderNode>> freed;
  Disposal disposal;
  {
    const std::lock_guard lock(mutex_);
    idle_ = ended_ = 0;
    // What the walk has not taken, on its way down: nothing else is held for it.
    for (FolderNode* folder = top_.get(); folder;) {
      DropChildren(*folder, folder->walk_index, folder->expand_index, disposal);
      folder = folder->walk_index > 0 ? folder->children[folder->walk_index - 1].get() : nullptr;
    }
    SettleBudget();
    freed.swap(to_free_);
  }
  freed.clear();
  discarded_.clear();
  discarded_bytes_ = 0;
  return true;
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
    Discard(std::move(folder));
    folder = std::move(last);
  }
}

std::shared_ptr<FolderNode> FolderReadAhead::MakeChild(FolderNode& parent, Disposal& disposal,
                                                       std::shared_ptr<FolderNode> fresh) {
  const std::uint32_t index = parent.expand_index;
  std::shared_ptr<FolderNode> child = fresh ? std::move(fresh) : std::make_shared<FolderNode>();
  child->parent = parent.shared_from_this();
  child->depth = parent.depth + 1;
  child->name = parent.records.At(parent.subfolders[index]).d_name;
  if (parent.fd >= 0) {
    child->parent_fd = parent.fd;
    cache_.Pin(parent);
  } else if (std::shared_ptr<FolderNode> sibling = parent.open_child.lock()) {
    cache_.Pin(*sibling);
    child->sibling = std::move(sibling);
  }
  parent.children[index] = child;
  order_.PlaceBefore(*child, parent);
  const std::uint32_t after = NextToReadAhead(parent, index + 1);
  pending_ -= after - index;
  parent.expand_index.store(after, std::memory_order_release);
  if (after >= parent.subfolders.size()) StopExpanding(parent, disposal);
  return child;
}

void FolderReadAhead::Drop(std::shared_ptr<FolderNode> folder, Disposal& disposal) {
  // The folders left to drop are chained through their own nodes, so that dropping takes no memory.
  std::shared_ptr<FolderNode> below = std::move(folder);
  while (below) {
    std::shared_ptr<FolderNode> node = std::move(below);
    below = std::move(node->next_dropped);
    node->dropped = true;
    if (node->ahead && node->read) ReleaseBudget(ReadBudget::BytesOf(*node));
    node->ahead = false;
    StopExpanding(*node, disposal);
    order_.Remove(*node);
    // Only subfolders made are looked at: a folder still being read has none, and its reader is
    // setting up their places meanwhile.
    for (std::uint32_t i = 0; i < node->expand_index; ++i)
      if (std::shared_ptr<FolderNode>& child = node->children[i]) {
        child->next_dropped = std::move(below);
        below = std::move(child);
      }
    disposal.Release(std::move(node));
  }
}

void FolderReadAhead::DropChildren(FolderNode& folder, std::uint32_t from, std::uint32_t to, Disposal& disposal) {
  for (std::uint32_t i = from; i < to; ++i)
    if (folder.children[i]) Drop(std::move(folder.children[i]), disposal);
}

void FolderReadAhead::StopExpanding(FolderNode& folder, Disposal& disposal) {
  if (!folder.expandable) return;
  folder.expandable = false;
  pending_ -= folder.subfolders.size() - folder.expand_index;
  order_.Remove(folder);
  cache_.Retire(folder, disposal);
}

void FolderReadAhead::SettleBudget() {
  if (budget_.Settle()) work_.notify_all();
}

void FolderReadAhead::ReleaseBudget(std::size_t bytes) {
  if (budget_.Release(bytes)) work_.notify_all();
}

int FolderReadAhead::Open(FolderNode& node) {
  if (!node.parent) return opener_.OpenTop(node.path);
  const int parent_fd = node.parent_fd >= 0 ? node.parent_fd : ReopenParent(node);
  if (parent_fd < 0) return parent_fd;
  const bool pinned = node.parent_fd >= 0;
  const int fd = opener_.OpenSubfolder(parent_fd, node.name);
  if (!pinned) {
    // A pinned one is unpinned by Finish; one opened again serves the parent's later subfolders.
    Disposal disposal;
    const std::lock_guard lock(mutex_);
    if (!cache_.Keep(node.parent, parent_fd, disposal)) cache_.CloseGiven(*node.parent, parent_fd, disposal);
  }
  return fd;
}

// Opens the parent again, up from below it or down from its nearest ancestor that still has a
// descriptor. Returns the descriptor, which the caller closes unless it is the parent's own, pinned
// (then node.parent_fd), or minus an errno value.
int FolderReadAhead::ReopenParent(FolderNode& node) {
  std::vector<const FolderNode*> below;  // the folders to open, innermost first
  FolderNode* base = nullptr;
  int fd = -1;
  {
    Disposal unpinned;  // declared before the lock, so it closes and frees after it
    std::unique_lock lock(mutex_);
    std::shared_ptr<FolderNode> from = std::move(node.sibling);
    // The parent has one again since the node was made: pinned, as if it had had it then.
    const auto pin_parent = [&] {
      node.parent_fd = node.parent->fd;
      cache_.Pin(*node.parent);
      return node.parent_fd;
    };
    if (node.parent->fd >= 0) {
      if (from) {
        cache_.Unpin(*from, unpinned);
        unpinned.Release(std::move(from));
      }
      return pin_parent();
    }
    // Up from a folder below the parent, a level or two on a walk's way, rather than down from an
    // ancestor, which may be the top folder.
    if (!from) from = cache_.PinOpenBelow(node);
    if (from) {
      const int from_fd = from->fd >= 0 ? from->fd : from->retired_fd;
      lock.unlock();
      const int above = opener_.ClimbTo(from_fd, *from, *node.parent);
      lock.lock();
      cache_.Unpin(*from, unpinned);
      unpinned.Release(std::move(from));
      if (above >= 0 || IsOutOfDescriptors(-above)) return above;
      // Another reader may have handed the parent one meanwhile; there is nothing to open down to.
      if (node.parent->fd >= 0) return pin_parent();
    }
    for (FolderNode* folder = node.parent.get(); folder; folder = folder->parent.get()) {
      if (folder->fd >= 0) {
        base = folder;
        cache_.Pin(*base);
        fd = base->fd;
        break;
      }
      below.push_back(folder);
    }
  }
  const int reopened = opener_.OpenDown(fd, below);
  if (base) {
    Disposal disposal;
    const std::lock_guard lock(mutex_);
    cache_.Unpin(*base, disposal);
  }
  return reopened;
}

int FolderReadAhead::Read(FolderNode& node, RecordReader& reader, const std::vector<FolderId>& above) noexcept {
  int fd = -1;
  try {
    fd = Open(node);
  } catch (const std::bad_alloc&) {
    return -ENOMEM;  // on the way to its parent, with nothing pinned or opened left behind
  }
  if (fd < 0) {
    if (!IsShortage(-fd)) node.open_error = -fd;
    return fd;
  }
  bool mount_root = false;
  if (const int error = IdentifyFolder(fd, node.id, mount_root); error != 0) {
    node.open_error = -error;
    close(fd);
    return error;
  }
  if (IsLoop(node, mount_root, above)) {
    node.loop = true;
    close(fd);
    return -ELOOP;
  }
  node.read_error = -reader.Read(fd, node.records);
  if (node.read_error != ENOMEM) try {
      node.subfolders = SubfolderOffsets(node.records);
      node.children = std::make_unique<std::shared_ptr<FolderNode>[]>(node.subfolders.size());
      return fd;
    } catch (const std::bad_alloc&) {
    }
  // Nothing of it is kept: read again, it is read whole.
  node.records = {};
  node.subfolders.clear();
  node.children.reset();
  node.read_error = 0;
  close(fd);
  return -ENOMEM;
}

void FolderReadAhead::Finish(const std::shared_ptr<FolderNode>& node, int fd, Disposal& disposal) {
  if (node->ahead) budget_.Hold(ReadBudget::BytesOf(*node));
  // What its reader pinned is let go of: a folder given back unread would hold a sibling's
  // descriptor open until the walk reads it, beyond the reach of the walk's retry.
  if (node->parent_fd >= 0) {
    cache_.Unpin(*node->parent, disposal);
    node->parent_fd = -1;
  }
  if (node->sibling) {
    cache_.Unpin(*node->sibling, disposal);
    disposal.Release(std::move(node->sibling));
  }
  const std::uint32_t first = NextToReadAhead(*node, 0);
  if (!node->dropped && fd >= 0 && first < node->subfolders.size()) {
    node->expandable = true;
    pending_ += node->subfolders.size() - first;
    node->expand_index.store(first, std::memory_order_release);
    if (cache_.Keep(node, fd, disposal)) fd = -1;
    if (WorkForAThread()) work_.notify_one();
  } else if (!node->given_back) {
    // A folder given back keeps its place for the walk, which reads it.
    order_.Remove(*node);
  }
  if (fd >= 0) disposal.Close(fd);
  // Marked read last: the walk may take it at once without the lock, and then reads it again
  // itself when it was given back, so its reader must be done with it; the budget has counted it,
  // for the walk to count off.
  node->read.store(true, std::memory_order_release);
  if (node.get() == awaited_) done_.notify_all();
}

}  // namespace listing
