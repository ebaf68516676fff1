#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "listing/folder_records.h"

namespace listing {

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

// Where a folder stands in the walk's order: its index among its parent's subfolders, for each
// folder on the way down from a top folder (whose own index counts the top folders). The walk
// enters folders depth first, each folder's subfolders in the order its listing reports them, so
// comparing these as sequences compares when the walk reaches the folders.
using WalkOrder = std::vector<std::uint32_t>;

// One folder as it was read, and the read-ahead's bookkeeping for it.
struct FolderNode {
  FolderNode() = default;
  FolderNode(const FolderNode&) = delete;
  FolderNode& operator=(const FolderNode&) = delete;
  ~FolderNode();

  // Fixed when the node is made.
  std::shared_ptr<FolderNode> parent;  // empty for a top folder
  WalkOrder order;
  std::string name;  // within the parent; a top folder's is the path text it is opened by

  // The outcome, written by whichever thread reads the folder before it marks the node read.
  int open_error = 0;  // why the folder could not be opened, or 0
  bool loop = false;   // the same directory as a folder above it
  FolderId id{};
  FolderRecords records;
  std::vector<std::size_t> subfolders;  // the offsets of the subfolder records
  // Their nodes, once made (those below expand_index), held until the walk has gone past them.
  // A node holds its parent too: the read-ahead lets go of these as it drops and leaves folders.
  std::unique_ptr<std::shared_ptr<FolderNode>[]> children;
  int read_error = 0;  // why not all records could be read, or 0

  // The walk's own: the subfolder where its look-up of the next one it enters resumes, the one
  // before it being the last it took.
  std::uint32_t walk_index = 0;

  // Set, with the lock held, once the outcome is written; the walk looks without the lock.
  std::atomic<bool> read = false;
  // Guarded by the read-ahead's mutex, but for the walk's look without it at expand_index.
  bool dropped = false;     // passed by the walk: its outcome is thrown away
  bool ahead = false;       // made by a thread for the walk, which has not taken it yet
  bool expandable = false;  // has subfolders not yet made nodes
  std::atomic<std::uint32_t> expand_index = 0;  // the first of them that is read ahead
  int fd = -1;       // kept open while subfolders remain to be opened relative to it
  int fd_users = 0;  // readers of subfolders opening relative to fd or retired_fd
  // A descriptor no longer kept (the folder is done, or gave way to one needed sooner) that its
  // readers still use; the last one closes it.
  int retired_fd = -1;
  int parent_fd = -1;  // the parent's fd, pinned for this node's reader, or -1 to reopen the parent
  // A subfolder whose descriptor is open, through whose ".." this folder is opened again once its
  // own descriptor has gone; it clears this when its descriptor closes.
  std::weak_ptr<FolderNode> open_child;
  // That subfolder of the parent's, pinned for this node's reader when the parent's fd was gone.
  std::shared_ptr<FolderNode> sibling;
};

// Reads folders ahead of a walk on a pool of threads, in the order in which the walk reaches them,
// and hands each over when the walk gets there; a folder not read yet is read by the walk's own
// thread, or awaited when a thread is reading it.
//
// Order: a thread always takes the subfolder earliest in the walk's order (WalkOrder) among those
// whose parent has been read, so the folders read ahead are the ones the walk needs next. The walk
// asks for folders in that order; whatever comes before the one it asks for (a hidden folder the
// collector passes by, a subtree it abandons) is dropped, with everything read below it.
//
// Hand-over: each folder made is held by its parent, all of them by the walk's top folder, until
// the walk has gone past it, so a thread hands a folder over by marking it read, and the walk
// takes it without waiting for the lock.
//
// Subfolders are opened relative to their parent's descriptor with O_NOFOLLOW, so a link is never
// entered and paths of any length can be read.
//
// Bounds: the folders read ahead hold at most `budget` bytes (records and bookkeeping) before the
// threads wait, plus the one folder each thread is reading, so a tree of any size is read in
// bounded memory. At most `kept_descriptors` descriptors stay open between reads, plus two per
// reading thread (the folder it reads, and the one it opens that from). When the bound is reached,
// the kept descriptor needed last in the walk's order gives way to one needed sooner, so a
// depth-first walk keeps the deepest folders open. A folder whose descriptor is gone is opened
// again through ".." of a subfolder whose descriptor is open or closing (a level or two up, where
// the walk comes back), or failing that down from its nearest open ancestor (or its top folder's
// path text); each folder opened so is checked to be the directory that was read. A thread closes
// the descriptors it gives up as soon as it lets go of the lock, before it opens another.
//
// Threads start as the work grows and stop with the read-ahead, which joins them.
class FolderReadAhead {
 public:
  static constexpr std::size_t kBudget = std::size_t{64} << 20;
  static constexpr int kKeptDescriptors = 128;

  // `threads` threads besides the walk's own; none reads only what the walk asks for.
  explicit FolderReadAhead(unsigned threads, std::size_t budget = kBudget, int kept_descriptors = kKeptDescriptors);
  // Stops and joins the threads; closes every descriptor.
  ~FolderReadAhead();
  FolderReadAhead(const FolderReadAhead&) = delete;
  FolderReadAhead& operator=(const FolderReadAhead&) = delete;

  // Reads the folder that `path` names, on this thread. Everything read ahead before is dropped.
  // `above` are folders open around it, which it must not be.
  std::shared_ptr<FolderNode> Top(std::string path, const std::vector<FolderId>& above);
  // The subfolder `name` of `parent`, read: the next subfolder of that name in parent's records
  // after the one last asked for. Everything that the walk would have reached before it is
  // dropped. A subfolder asked for again, or out of that order, or dropped meanwhile, is read on its
  // own, relative to its parent too. Empty when parent holds no such subfolder.
  std::shared_ptr<FolderNode> Child(const std::shared_ptr<FolderNode>& parent, std::string_view name);

  // Only the subfolders for which `entered` holds are read ahead (all when it is empty): the walk
  // enters no others, and reading them would touch folders the listing never looks at (mounts on
  // demand, access times, stale network mounts). Any other one the walk asks for is read then.
  void ReadAheadOnly(std::function<bool(const struct dirent64&)> entered);

  // Folder descriptors opened so far, by every thread: what a walk costs the system.
  std::size_t opens() const { return opens_.load(std::memory_order_relaxed); }

 private:
  // What a thread gathers while it holds the lock and gets rid of once it has let go of it, so that
  // the others do not wait on its closes and frees: descriptors no longer kept, and the folders
  // dropped. Declared before the lock, it disposes of them when it goes.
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

  // Folders with subfolders not yet made nodes, by the order of the next one.
  using Expandable = std::map<WalkOrder, std::shared_ptr<FolderNode>>;

  // The walk's own, without the lock: it has gone past `folder`, which it took. What it did not
  // take below it is dropped; what it took there is let go of in turn.
  void Leave(std::shared_ptr<FolderNode> folder, Disposal& disposal);
  // The walk's own: reads the subfolder at `index` of `parent` on this thread, apart from the
  // folders read ahead, opening it relative to its parent all the same.
  std::shared_ptr<FolderNode> ReadAside(const std::shared_ptr<FolderNode>& parent, std::uint32_t index);
  // The walk's own, without the lock: counts off the budget a folder it takes.
  void Take(FolderNode& folder);

  // The members below that take no lock of their own are called with mutex_ held, except Read.
  // The first subfolder of `folder` from `from` on that is read ahead, or the count of them.
  std::uint32_t NextToReadAhead(const FolderNode& folder, std::uint32_t from) const;
  // Makes the node of the next subfolder of the folder at `entry`.
  std::shared_ptr<FolderNode> MakeChild(Expandable::iterator entry, Disposal& disposal);
  // Drops the folder and everything read below it.
  void Drop(std::shared_ptr<FolderNode> folder, Disposal& disposal);
  // Drops the subfolders [from, to) of `folder` that have nodes.
  void DropChildren(FolderNode& folder, std::uint32_t from, std::uint32_t to, Disposal& disposal);
  // Makes no more nodes for the folder's subfolders.
  void StopExpanding(FolderNode& folder, Disposal& disposal);
  // Counts off what the walk has taken since it last did.
  void Tidy();
  int Open(FolderNode& node);
  int ReopenParent(FolderNode& node);
  // Opens ".." of `fd`, which is open on a subfolder of `folder`; returns its descriptor when it
  // is still that folder, or -1.
  int OpenAbove(int fd, const FolderNode& folder);
  // Opens `target` through ".." from `fd`, open on `from` below it, one level at a time; or -1.
  int ClimbTo(int fd, const FolderNode& from, const FolderNode& target);
  // Pins and returns a folder below node's parent whose descriptor is kept, or none.
  std::shared_ptr<FolderNode> PinOpenBelow(const FolderNode& node);
  // Keeps `fd` open for the folder's subfolders when the bound allows, making room by closing the
  // kept descriptor needed last when it is needed later than this one; false when it does not.
  bool Keep(const std::shared_ptr<FolderNode>& folder, int fd, Disposal& disposal);
  // Opens and reads the folder without the lock; returns its descriptor, or -1.
  int Read(FolderNode& node, RecordReader& reader, const std::vector<FolderId>& above);
  // Marks the node read and keeps its descriptor when it has subfolders and the bound allows.
  void Finish(const std::shared_ptr<FolderNode>& node, int fd, Disposal& disposal);
  void StartThreadIfBusy();
  // Queues the node's subfolders from `first` on to be read ahead; false, queueing nothing, when
  // there is no memory for it.
  bool Expand(const std::shared_ptr<FolderNode>& node, std::uint32_t first);
  void Unpin(FolderNode& node, Disposal& disposal);
  // The folder keeps its descriptor no longer; its readers may still use it.
  void Retire(FolderNode& node, Disposal& disposal);
  // Closes a descriptor the folder no longer needs.
  void CloseGiven(FolderNode& node, int fd, Disposal& disposal);
  // Counts off the folder's kept descriptor, which the caller closes or retires.
  void Forget(FolderNode& folder);
  void Release(std::size_t bytes);
  void Work();

  const unsigned thread_count_;
  const std::size_t budget_;
  const int kept_bound_;
  std::atomic<std::size_t> opens_ = 0;
  std::function<bool(const struct dirent64&)> entered_;  // the subfolders read ahead, or all
  std::mutex mutex_;
  std::condition_variable work_;  // the threads wait for folders to read and room in the budget
  std::condition_variable done_;  // the walk waits for a folder a thread is reading
  const FolderNode* awaited_ = nullptr;  // that folder, while the walk waits
  bool stop_ = false;
  unsigned idle_ = 0;  // threads waiting for work
  std::uint32_t tops_ = 0;
  std::size_t held_ = 0;  // bytes of the folders ahead that are read
  int kept_ = 0;          // descriptors kept open between reads
  Expandable expandable_;
  // The walk's own: its top folder, which holds all the others; the folders it has taken since it
  // last counted them off the budget, and their bytes; its reader.
  std::shared_ptr<FolderNode> top_;
  unsigned untidy_ = 0;
  std::size_t taken_ = 0;
  RecordReader reader_;
  std::vector<std::thread> threads_;  // grows under mutex_ until stop_
};

}  // namespace listing
