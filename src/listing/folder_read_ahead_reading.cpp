#include "listing/folder_read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>

// The read-ahead's reading of one folder, on whichever thread: the way to its parent's descriptor,
// pinned or opened again, and what the walk is told of it.
namespace listing {

namespace {

// Within one mount no directory stands twice on a way down (Linux has no links to directories),
// so a folder can only be one that stands above the nearest mount's root on its way up: a folder
// that is itself a mount's root, or on another device than its parent's, is looked for the whole
// way up, and one below it only above that root. The whole way up is looked at all the same at
// depths 64, 128, 256 and so on, for file systems that show a loop without a mount: such a loop is
// met within twice its depth, and the looks cost a chain no more than twice its length.
constexpr std::uint32_t kFirstLookUp = 64;
// After its first reads, a reader times one read in this many.
constexpr unsigned kTimedEvery = 8;
constexpr bool IsLookUpDepth(std::uint32_t depth) { return depth >= kFirstLookUp && (depth & (depth - 1)) == 0; }

// Also notes the node's mount_top.
bool IsLoop(FolderNode& node, bool mount_root, const std::vector<FolderId>& above) {
  if (std::find(above.begin(), above.end(), node.id) != above.end()) return true;
  const FolderNode* parent = node.parent.get();
  node.mount_top = !parent || mount_root || parent->id.device != node.id.device ? &node : parent->mount_top;
  const FolderNode* from = IsLookUpDepth(node.depth) ? parent : node.mount_top->parent.get();
  for (const FolderNode* folder = from; folder; folder = folder->parent.get())
    if (folder->id == node.id) return true;
  return false;
}

}  // namespace

int FolderReadAhead::ReadOnWalk(FolderNode& node, const std::vector<FolderId>& above) noexcept {
  int fd = Read(node, reader_, above);
  if (reader_.timed > 0) {
    const std::lock_guard lock(mutex_);
    TellTimes(reader_);
  }
  if (!IsShortage(-fd)) return fd;
  if (fd == -ENOMEM) {
    GiveBackMemory();
    fd = Read(node, reader_, above);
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
  fd = Read(node, reader_, above);
  if (IsShortage(-fd)) node.open_error = -fd;
  lock.lock();
  shedding_ = false;
  work_.notify_all();
  return fd;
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

void FolderReadAhead::TellTimes(Reader& reader) {
  if (reader.timed == 0) return;
  in_flight_.Timed(reader.wall, reader.cpu, reader.timed, reader.blocked, static_cast<unsigned>(threads_.size() + 1));
  reader.timed = reader.blocked = 0;
  reader.wall = reader.cpu = {};
}

int FolderReadAhead::Read(FolderNode& node, Reader& reader, const std::vector<FolderId>& above) noexcept {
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
    if (!IsShortage(-error)) node.open_error = -error;
    close(fd);
    return error;
  }
  if (IsLoop(node, mount_root, above)) {
    node.loop = true;
    close(fd);
    return -ELOOP;
  }
  // Each reader times its first window of reads, then one in kTimedEvery: the clocks cost a read
  // of a warm folder a few percent. Only the records' reading is timed, what the storage answers:
  // the way to the parent may wait for the lock, which is no wait of the storage's.
  const bool timed = reader.reads < ReadsInFlight::kWindow || reader.reads % kTimedEvery == 0;
  ++reader.reads;
  std::optional<ReadTimer> timer;
  if (timed) timer.emplace();
  node.read_error = -reader.record_reader.Read(fd, node.records);
  if (timer)
    if (const ReadTimer::Times times = timer->Stop(); !times.preempted) {
      reader.wall += times.wall;
      reader.cpu += times.cpu;
      ++reader.timed;
      if (times.blocked) ++reader.blocked;
    }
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

}  // namespace listing
