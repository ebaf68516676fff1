#include "listing/folder_read_ahead.h"

#include <malloc.h>

#include <algorithm>
#include <new>

// The read-ahead as the walk drives it: the folders it asks for, handed over or read on its own
// thread, and those it leaves behind.
namespace listing {

namespace {

// The walk hands the folders it left to a reader to free this many at a time (or a quarter of
// these bytes), and frees them itself when it has held this many, or these bytes.
constexpr std::size_t kDiscardedAtOnce = 256;
constexpr std::size_t kMostDiscarded = 4 * kDiscardedAtOnce;
constexpr std::size_t kMostDiscardedBytes = std::size_t{4} << 20;

// Each thread that allocates would get an allocator arena of its own, which reserves tens of
// megabytes of address space; a few shared by all keep a listing in a small address space whatever
// the number of threads, and one where even those would not fit. The setting is the process's, and
// takes effect for arenas made after it.
void BoundArenas(int arenas) { mallopt(M_ARENA_MAX, arenas); }

}  // namespace

FolderReadAhead::FolderReadAhead(unsigned threads, std::size_t budget, int kept_descriptors,
                                 std::size_t opens_before_threads)
    : share_(ShareDescriptors(std::min(threads, kMostThreads), kept_descriptors,
                              threads > 0 && threads < kMostThreads ? kMostThreads - threads : 0)),
      space_(ShareAddressSpace(share_.threads, budget)),
      thread_count_(space_.threads),
      opens_before_threads_(opens_before_threads),
      in_flight_(std::min(threads, thread_count_), thread_count_, CoresAllowed()),
      budget_(space_.budget),
      opener_(DescriptorsReach(share_), TableSlots()),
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
  warming_.Cancel();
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

std::size_t FolderReadAhead::threads() {
  const std::lock_guard lock(mutex_);
  return threads_.size();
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

bool FolderReadAhead::GiveBackMemory() noexcept {
  {
    const std::lock_guard lock(mutex_);
    if (gave_back_) return false;
    gave_back_ = stop_ = true;
  }
  work_.notify_all();
  threads_.JoinAll();
  warming_.Cancel();
  warming_.ReturnUnused();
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

}  // namespace listing
