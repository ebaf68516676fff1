#include "listing/folder_read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <optional>

// The read-ahead's readers: when threads start, what they take, and how they hand it over.
namespace listing {

namespace {

// A batch (kMostInBatch) is handed over when it has been read whole, so the walk may wait for the
// last of its folders to have the first: with 8, /usr listed about 15 % slower on 15 cores than
// with 4, which took the lock twice as often for the same time on 2 and 4 cores.
constexpr auto kBatch = static_cast<std::size_t>(kMostInBatch);
// How far a reader looks for a folder it may open, among those with subfolders left.
constexpr int kMostLookedAhead = 16;
// A folder this near its top folder is opened again from there at little cost.
constexpr std::uint32_t kNearTheTop = 3;

}  // namespace

// Threads start as the work grows: a folder without subfolders starts none, a small tree a few
// (kOpensBeforeThreads).
void FolderReadAhead::StartThreadIfBusy() {
  if (stop_ || !WorkForAThread()) return;
  // Work is left over: a thread that waits takes it, or a new one where none waits.
  if (idle_ > 0) {
    work_.notify_one();
    return;
  }
  if (threads_.size() >= in_flight_.wanted()) return;
  const bool waits = in_flight_.waits();
  if (threads_.empty() && opener_.opens() < opens_before_threads_ && !waits) return;
  // After the first, each thread, the new one too, has more than a batch of its own to read: on 15
  // cores, 16 threads made a tree of 187 small folders list 1.4 times slower than the walk alone,
  // and one of 645 folders 1.2 times; started so, 1.0 and 0.7 times, and larger trees as fast as
  // before. Threads asked for from the first open start all at once. Where the reads wait, a folder
  // left for each is work enough: it is a round trip another thread would wait through.
  if (!threads_.empty() && opens_before_threads_ > 0 && pending_ <= (waits ? 1 : kBatch) * (threads_.size() + 1)) return;
  // Without a thread or the room for one, the threads there are, and the walk's own, read
  // everything all the same; no other is tried.
  threads_.Start(&FolderReadAhead::RunReader, this);
}

bool FolderReadAhead::Warm(text::PageWarmer::Job job, text::PageWarmer::GiveBack give_back) noexcept {
  const std::lock_guard lock(mutex_);
  if (stop_ || thread_count_ == 0 || !warming_.Push(job, give_back)) return false;
  if (idle_ > 0) work_.notify_one();
  return true;
}

void* FolderReadAhead::RunReader(void* read_ahead) {
  static_cast<FolderReadAhead*>(read_ahead)->Work();
  return nullptr;
}

bool FolderReadAhead::WorkForAThread() const {
  // The last one is left to the walk, which reads it sooner than a thread can wake and hand it
  // over: so a chain of single folders is read on the walk's thread alone, as one worker reads it.
  return MoreToReadAhead(1);
}

FolderNode* FolderReadAhead::NextToOpen() const {
  int looked = 0;
  for (FolderNode* it = order_.first(); it && looked < kMostLookedAhead; it = it->later)
    if (it->expandable) {
      if (it->fd >= 0 || !it->open_child.expired() || it->depth < kNearTheTop) return it;
      ++looked;
    }
  return nullptr;
}

FolderReadAhead::Ahead FolderReadAhead::ReadNextAhead(std::unique_lock<SpinningMutex>& lock, Reader& reader,
                                                      Disposal& disposal) {
  auto& batch = reader.batch;
  auto& descriptors = reader.descriptors;
  auto& freed = reader.freed;
  auto& fresh = reader.fresh;
  // A share of what is left, so that the threads do not take it all while others wait.
  const std::size_t size = std::clamp<std::size_t>(pending_ / (threads_.size() + 2), 1, kBatch);
  batch.clear();
  descriptors.clear();
  // Subfolders of one folder, opened relative to the same descriptor.
  FolderNode* next = NextToOpen();
  if (!next) return Ahead::kNothingToOpen;
  try {
    // Room for a whole batch before any folder is taken: once they are opened, with the lock let
    // go, nothing may fail before they are handed over.
    batch.reserve(kBatch);
    descriptors.reserve(kBatch);
    while (batch.size() < size && next->expandable) {
      std::shared_ptr<FolderNode> unused;
      if (!fresh.empty()) {
        unused = std::move(fresh.back());
        fresh.pop_back();
      }
      batch.push_back(MakeChild(*next, disposal, std::move(unused)));
      batch.back()->ahead = true;
    }
  } catch (const std::bad_alloc&) {
    if (batch.empty()) throw;
  }
  StartThreadIfBusy();
  if (freed.empty()) freed.swap(to_free_);
  lock.unlock();
  disposal.Dispose();
  freed.clear();
  // The nodes for the next folders it takes, made while it holds no lock.
  try {
    while (fresh.size() < kBatch) fresh.push_back(std::make_shared<FolderNode>());
  } catch (const std::bad_alloc&) {
    // Made under the lock then, or not at all.
  }
  bool short_of = false;
  for (const std::shared_ptr<FolderNode>& node : batch) {
    // Once out of descriptors or memory, the rest are given back unread too, as if they had met
    // the limit.
    int fd = short_of ? -EMFILE : Read(*node, reader, {});
    if (IsShortage(-fd)) {
      short_of = true;
      node->given_back = true;
    }
    if (fd >= 0 && node->subfolders.empty()) {
      // Nothing is opened relative to it: closed before the walk can take the folder.
      close(fd);
      fd = -1;
    }
    descriptors.push_back(fd);
  }
  lock.lock();
  TellTimes(reader);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    Finish(batch[i], descriptors[i], disposal);
    disposal.Release(std::move(batch[i]));  // the last reference to one dropped meanwhile
  }
  return short_of ? Ahead::kShortage : Ahead::kRead;
}

void FolderReadAhead::Work() {
  std::optional<Reader> made;
  try {
    made.emplace();
  } catch (const std::bad_alloc&) {
    // No memory for its buffers: it ends at once, and the walk and the others read on.
  }
  Disposal disposal;
  std::unique_lock lock(mutex_);
  Ahead last = Ahead::kRead;
  while (made) {
    Reader& reader = *made;
    if (stop_ || last == Ahead::kNothingToOpen || !WorkForAThread()) {
      // Nothing is held open or alive across a wait; going on at once, what the last folders left
      // is disposed of after the next one is taken.
      lock.unlock();
      disposal.Dispose();
      lock.lock();
    }
    ++idle_;
    if (shedding_) done_.notify_all();
    // Nothing it could open: it waits for the next folder read or handed a descriptor.
    if (last == Ahead::kNothingToOpen && !stop_ && warming_.empty()) work_.wait(lock);
    work_.wait(lock, [&] { return stop_ || !warming_.empty() || WorkForAThread(); });
    --idle_;
    if (stop_) break;
    // The walk is about to write the pages that these bring in: they come first.
    if (const std::optional<text::PageWarmer::Job> job = warming_.Pop()) {
      lock.unlock();
      (*job)(true);
      lock.lock();
      // What it waited for may have come meanwhile, its signal given while it ran the job.
      last = Ahead::kRead;
      continue;
    }
    try {
      last = ReadNextAhead(lock, reader, disposal);
    } catch (const std::bad_alloc&) {
      break;  // nothing taken: the other threads and the walk read on without this one
    }
    // Out of descriptors or memory, it reads no more: the walk and the others read on with what
    // is left.
    if (last == Ahead::kShortage) break;
  }
  lock.unlock();
  disposal.Dispose();
  lock.lock();
  ++ended_;
  done_.notify_all();
}

}  // namespace listing
