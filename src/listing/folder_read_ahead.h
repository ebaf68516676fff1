#pragma once

#include <dirent.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "listing/address_space.h"
#include "listing/descriptor_cache.h"
#include "listing/descriptor_share.h"
#include "listing/disposal.h"
#include "listing/folder_node.h"
#include "listing/folder_opener.h"
#include "listing/folder_records.h"
#include "listing/read_budget.h"
#include "listing/reader_threads.h"
#include "listing/reads_in_flight.h"
#include "listing/spinning_mutex.h"
#include "listing/walk_order.h"
#include "listing/warming_queue.h"

namespace listing {

// Reads folders ahead of a walk on a pool of threads, in the order in which the walk reaches them,
// and hands each over when the walk gets there; a folder not read yet is read by the walk's own
// thread, or awaited when a thread is reading it.
//
// Order: a reader takes the subfolders earliest in the walk's order (WalkOrder) among those whose
// parent has been read, a few of one folder at a time, so the folders read ahead are the ones the
// walk needs next; it passes over a folder far from any descriptor, which the walk reaches more
// cheaply. The walk asks for folders in that order; whatever comes before the one it asks for (a
// hidden folder the collector passes by, a subtree it abandons) is dropped, with everything read
// below it.
//
// Readers: the threads, and the walk itself while it waits for a folder a thread is reading. The
// last subfolder left to read is the walk's: a chain of single folders, which no two readers can
// share, is read on the walk's thread alone, as one worker reads it.
//
// Hand-over: each folder made is held by its parent, all of them by the walk's top folder, until
// the walk has gone past it, so a thread hands a folder over by marking it read, and the walk
// takes it without waiting for the lock.
//
// Subfolders are opened relative to their parent's descriptor with O_NOFOLLOW, so a link is never
// entered and paths of any length can be read. Folders whose descriptors could not be kept are
// opened again (DescriptorCache, FolderOpener).
//
// Bounds: the folders read ahead hold at most `budget` bytes (ReadBudget) before the threads wait,
// plus the batch each thread is reading, so a tree of any size is read in bounded memory. Where the
// process's limits leave little address space, fewer threads read and the budget is smaller
// (ShareAddressSpace); when memory runs out all the same, the walk has the read-ahead give back
// everything it holds (GiveBackMemory) and reads on alone, as one worker does. The
// descriptors come from the process's limit (ShareDescriptors): at most `kept_descriptors` kept,
// and each reader holds at most those of its batch of up to kMostInBatch folders and two on its
// way to a parent (kDescriptorsPerReader), so there are fewer and fewer threads when the limit is
// low. A thread that meets the limit (or runs out of memory) all the same gives back the folders
// of its batch it has not read, for the walk to read, and stops; the walk, when it meets it, waits
// for the threads, closes every descriptor, and tries once more. So running out of descriptors or
// memory costs speed, never a folder.
//
// Threads start as the work grows, up to as many as the reads reward (ReadsInFlight: the readers
// time some of their reads), and stop with the read-ahead, which joins them. Between batches they
// run the jobs that the walk's thread hands them (Warm), which make the memory it writes next,
// before they read on.
class FolderReadAhead {
 public:
  static constexpr std::size_t kBudget = std::size_t{64} << 20;
  // Readers open only below a kept descriptor (NextToOpen), so where reads wait on the storage
  // the descriptors kept bound the folders in flight as much as the threads do: from a cold page
  // cache on 15 cores, 128 left most of the threads idle for long stretches and /usr listed 1.4
  // times slower than with 512, which lists it and the 1.1M tree as fast as bfs -j64; warm
  // listings take the same time with either.
  static constexpr int kKeptDescriptors = 512;
  // The most threads, whatever is asked for or the reads reward (ReadsInFlight): each reserves a
  // small stack and the descriptors of a reader, and a share answers no more requests at once.
  static constexpr unsigned kMostThreads = 127;
  // The folders the walk opens before the first thread starts: a small tree is listed before a
  // thread would have started and helped, unless the reads wait on the storage, when threads start
  // from the first folder. After the first, another starts only while the
  // subfolders left to read ahead come to more than a batch for each thread, itself included, so a
  // tree of a few hundred folders keeps the few threads it pays for busy. With 0, the threads start
  // from the first folder and each as soon as there is work for it.
  static constexpr std::size_t kOpensBeforeThreads = 16;

  // At least `threads` threads besides the walk's own where there is the work for them, and up to
  // kMostThreads where the reads wait on the storage (ReadsInFlight), as many as the descriptors
  // and the address space allow; none reads only what the walk asks for.
  explicit FolderReadAhead(unsigned threads, std::size_t budget = kBudget, int kept_descriptors = kKeptDescriptors,
                           std::size_t opens_before_threads = kOpensBeforeThreads);
  // Stops and joins the threads; closes every descriptor.
  ~FolderReadAhead();
  FolderReadAhead(const FolderReadAhead&) = delete;
  FolderReadAhead& operator=(const FolderReadAhead&) = delete;

  // Reads the folder that `path` names, on this thread. Everything read ahead before is dropped.
  // `above` are folders open around it, which it must not be. Where memory runs out on the way,
  // the outcome says so (open_error ENOMEM); it throws std::bad_alloc only when there is none for
  // the node, having changed nothing then.
  std::shared_ptr<FolderNode> Top(std::string path, const std::vector<FolderId>& above);
  // The subfolder `name` of `parent`, read: the next subfolder of that name in parent's records
  // after the one last asked for. Everything that the walk would have reached before it is
  // dropped. A subfolder asked for again, or out of that order, or dropped meanwhile, is read on its
  // own, relative to its parent too. Empty when parent holds no such subfolder. As Top on a throw.
  std::shared_ptr<FolderNode> Child(const std::shared_ptr<FolderNode>& parent, std::string_view name);

  // Only the subfolders for which `entered` holds are read ahead (all when it is empty): the walk
  // enters no others, and reading them would touch folders the listing never looks at (mounts on
  // demand, access times, stale network mounts). Any other one the walk asks for is read then.
  void ReadAheadOnly(std::function<bool(const struct dirent64&)> entered);

  // Folder descriptors opened so far, by every thread: what a walk costs the system.
  std::size_t opens() const { return opener_.opens(); }
  // The threads reading besides the walk's own: those started so far and not yet joined.
  std::size_t threads();
  // What the process's limit on descriptors left to the read-ahead.
  const DescriptorShare& share() const { return share_; }
  // What the process's limits on address space left to it.
  const AddressSpaceShare& space() const { return space_; }
  // The walk's own: memory has run out, or the walk has read all it will. Stops and joins the
  // threads for good, giving back their stacks, and drops everything read ahead that the walk has
  // not taken, so that the walk reads on alone, as one worker does. False when it had done so
  // already. Throws nothing.
  bool GiveBackMemory() noexcept;
  // The walk's own: has the next thread that is free run `job`, as text::PageWarmer::Warm says,
  // bringing in the pages that the walk writes next (WarmingQueue); GiveBackMemory gives back
  // what such jobs made. False where no thread is to read, once the threads have stopped, or where
  // many jobs wait already. Throws nothing.
  bool Warm(text::PageWarmer::Job job, text::PageWarmer::GiveBack give_back) noexcept;

 private:
  // The walk's own, without the lock: it has gone past `folder`, which it took. What it did not
  // take below it is dropped; what it took there is let go of in turn. Throws nothing.
  void Leave(std::shared_ptr<FolderNode> folder, Disposal& disposal);
  // The walk's own: reads the subfolder at `index` of `parent` on this thread, apart from the
  // folders read ahead, opening it relative to its parent all the same; in `fresh`, when it is
  // made already. Throws std::bad_alloc only for its node, before anything is pinned.
  std::shared_ptr<FolderNode> ReadAside(const std::shared_ptr<FolderNode>& parent, std::uint32_t index,
                                        std::shared_ptr<FolderNode> fresh = nullptr);
  // The walk's own, without the lock: counts off the budget a folder it takes, and reads it when
  // its reader gave it back. Throws nothing.
  std::shared_ptr<FolderNode> Take(std::shared_ptr<FolderNode> folder);
  // The walk's own: reads the folder on this thread as Read does, closing every kept descriptor and
  // trying once more if the process ran out of them or of memory, once the threads have stopped
  // reading and let go of theirs; what it still runs short of is the folder's open_error then.
  int ReadOnWalk(FolderNode& node, const std::vector<FolderId>& above) noexcept;
  // The walk's own: lets go of a folder it has left. Folders are freed by the readers, a few
  // hundred at a time, so that the memory goes back to the threads that allocate it (each
  // thread's allocator cache) rather than through the allocator's locks that they share. Without
  // the memory to put it off, it frees the folder at once; throws nothing.
  void Discard(std::shared_ptr<FolderNode> folder);

  // What a reader keeps from one round of reading ahead to the next, for the capacity it has.
  struct Reader {
    RecordReader record_reader;
    unsigned reads = 0;                // folders it read, of which it times some
    unsigned timed = 0;                // reads timed, not told to in_flight_ yet
    unsigned blocked = 0;              // those of them that slept
    ReadsInFlight::Duration wall{};    // their wall time
    ReadsInFlight::Duration cpu{};     // and the CPU time they took
    std::vector<std::shared_ptr<FolderNode>> batch;  // the folders it reads this round
    std::vector<int> descriptors;                    // theirs, as it read them
    std::vector<std::shared_ptr<FolderNode>> freed;  // the folders the walk left, to free
    std::vector<std::shared_ptr<FolderNode>> fresh;  // nodes made for the next round
  };
  // The members below that take no lock of their own are called with mutex_ held, except Read.
  // Only MakeChild and ReadNextAhead throw (std::bad_alloc), and only as they say.
  // The first subfolder of `folder` from `from` on that is read ahead, or the count of them.
  std::uint32_t NextToReadAhead(const FolderNode& folder, std::uint32_t from) const;
  // Makes the node of the next subfolder of `parent`, which is expandable: `fresh`, a node never
  // used, when there is one, so that the lock is not held while the allocator's is taken. On a
  // throw, for want of a node, nothing has changed.
  std::shared_ptr<FolderNode> MakeChild(FolderNode& parent, Disposal& disposal, std::shared_ptr<FolderNode> fresh = nullptr);
  // Drops the folder and everything read below it, taking no memory.
  void Drop(std::shared_ptr<FolderNode> folder, Disposal& disposal);
  // Drops the subfolders [from, to) of `folder` that have nodes.
  void DropChildren(FolderNode& folder, std::uint32_t from, std::uint32_t to, Disposal& disposal);
  // Makes no more nodes for the folder's subfolders.
  void StopExpanding(FolderNode& folder, Disposal& disposal);
  void SettleBudget();
  void ReleaseBudget(std::size_t bytes);
  // The members that open a folder return its descriptor or minus an errno value, as FolderOpener
  // does; what the walk is told of a folder is written into its node (open_error, loop, records),
  // an errno value there being the reason.
  // Opens the folder, relative to its parent. Throws std::bad_alloc as ReopenParent does.
  int Open(FolderNode& node);
  // The parent's descriptor, for Open: node.parent_fd once pinned, or one opened again, which
  // Open hands to the descriptor cache. On a throw, for want of room for the way down, the node
  // pins nothing and no descriptor is left open.
  int ReopenParent(FolderNode& node);
  // Opens and reads the folder without the lock, writing the outcome into the node; -ELOOP for a
  // folder that is one above it. Out of descriptors or memory (IsShortage), it writes no outcome
  // and keeps nothing of the folder, so that it may be read again. Throws nothing: it runs with
  // the lock let go, between a reader's taking folders and its handing them over.
  int Read(FolderNode& node, Reader& reader, const std::vector<FolderId>& above) noexcept;
  // Tells in_flight_ the reads the reader timed. With the lock held; throws nothing.
  void TellTimes(Reader& reader);
  // Marks the node read, its descriptor (or minus an errno value) being `fd`, and keeps the
  // descriptor when it has subfolders and the bound allows. Throws nothing.
  void Finish(const std::shared_ptr<FolderNode>& node, int fd, Disposal& disposal);
  void StartThreadIfBusy();
  // True when more than `left` subfolders wait to be read ahead, with room in the budget.
  bool MoreToReadAhead(std::size_t left) const { return !shedding_ && !budget_.full() && pending_ > left; }
  // True when there is work for a thread: more subfolders to read ahead than the one the walk
  // would read itself.
  bool WorkForAThread() const;
  // The first folder in the walk's order whose next subfolder may be read ahead: one whose
  // descriptor is kept, or that a kept one below it leads up to, or near its top folder. One far
  // from any descriptor waits for the walk, which comes back up to it through folders that hand
  // it one; readers racing ahead of that would each open the whole way down again. None when no
  // such folder stands near the front.
  FolderNode* NextToOpen() const;
  enum class Ahead { kRead, kNothingToOpen, kShortage };
  // Makes and reads the first subfolders in the walk's order that may be read ahead (a few, where
  // there are many, so that the lock is taken once for them), with `lock` held on entry and on
  // return but not while it reads. Out of descriptors or memory, the reader gives its folders back.
  // It also frees the folders the walk left for the readers, after the lock. It throws
  // std::bad_alloc only before it lets go of the lock, having taken no folder.
  Ahead ReadNextAhead(std::unique_lock<SpinningMutex>& lock, Reader& reader, Disposal& disposal);
  void Work();
  static void* RunReader(void* read_ahead);

  const DescriptorShare share_;
  const AddressSpaceShare space_;
  const unsigned thread_count_;  // the most threads, with the descriptors and address space there are
  const std::size_t opens_before_threads_;
  std::function<bool(const struct dirent64&)> entered_;  // the subfolders read ahead, or all
  SpinningMutex mutex_;
  std::condition_variable_any work_;  // the threads wait for folders to read and room in the budget
  // The walk waits for a folder a thread is reading, or for every thread to stop reading.
  std::condition_variable_any done_;
  const FolderNode* awaited_ = nullptr;  // that folder, while the walk waits
  bool stop_ = false;     // the threads end: the read-ahead ends, or gave back its memory
  bool gave_back_ = false;
  bool shedding_ = false;  // the walk has run out of descriptors: the threads read nothing
  unsigned idle_ = 0;      // threads waiting for work
  unsigned ended_ = 0;     // threads that ended early, leaving their work to the others
  std::size_t pending_ = 0;  // subfolders left to read ahead in order_'s folders, roughly
  WarmingQueue warming_;     // jobs that bring pages in, for the threads to run before they read on
  ReadsInFlight in_flight_;  // how many threads the reads reward
  ReadBudget budget_;
  FolderOpener opener_;
  WalkOrder order_;
  DescriptorCache cache_;
  // The walk's own: its top folder, which holds all the others, and its reader.
  std::shared_ptr<FolderNode> top_;
  Reader reader_;
  std::vector<std::shared_ptr<FolderNode>> discarded_;
  std::size_t discarded_bytes_ = 0;
  // Folders the walk left, for a reader to free.
  std::vector<std::shared_ptr<FolderNode>> to_free_;
  ReaderThreads threads_;  // grows under mutex_ until stop_
};

}  // namespace listing
