/*
 * Estimates what a folder holds and tells when bytes given back end a full budget.
 */
#include "listing/read_budget.h"

namespace listing {

std::size_t ReadBudget::BytesOf(const FolderNode& folder) {
  return sizeof(FolderNode) + 64 + folder.records.size + folder.path.size() +
         folder.subfolders.size() * (sizeof(std::size_t) + sizeof(std::shared_ptr<FolderNode>));
}

bool ReadBudget::Release(std::size_t bytes) {
  // With budget 100 and 120 held, releasing 30 returns true, 10 more false.
  const bool was_full = full();
  held_ -= bytes;
  return was_full && !full();
}

bool ReadBudget::Settle() {
  const std::size_t taken = taken_;
  // Zeroed, or the next call would subtract these bytes again.
  taken_ = 0;
  untaken_ = 0;
  return Release(taken);
}

}  // namespace listing
