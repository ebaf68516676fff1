#pragma once

#include <cstddef>

#include "listing/folder_node.h"

namespace listing {

// The memory that folders read ahead may hold before the threads wait for the walk: records and,
// roughly, bookkeeping. The threads count what they read under the read-ahead's lock; the walk
// counts off what it takes without the lock, and settles it under the lock every so often, so
// that taking a folder that is ready costs it no lock.
class ReadBudget {
 public:
  explicit ReadBudget(std::size_t bytes) : budget_(bytes) {}

  // What a folder read ahead counts against the budget.
  static std::size_t BytesOf(const FolderNode& folder);

  // With the lock held.
  bool full() const { return held_ >= budget_; }
  void Hold(std::size_t bytes) { held_ += bytes; }
  // True when it was full and is not now: the waiting threads may go on.
  bool Release(std::size_t bytes);
  // Counts off what the walk took since it last settled; true as Release.
  bool Settle();

  // The walk's own, without the lock.
  void Taken(std::size_t bytes) { taken_ += bytes; ++untaken_; }
  // The walk settles at least this often, or it would hold the threads back a long while.
  bool ShouldSettle() const { return untaken_ >= kSettleEvery; }

  std::size_t held() const { return held_; }

 private:
  static constexpr unsigned kSettleEvery = 64;

  const std::size_t budget_;
  std::size_t held_ = 0;
  std::size_t taken_ = 0;
  unsigned untaken_ = 0;
};

}  // namespace listing
