#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "listing/folder_search.h"

namespace listing::testing {

// Passes every search on to `inner`, and changes the tree as soon as the first one (the start
// folder's) has been read, as another program might while the walk runs.
class ChangingFolderSearch final : public FolderSearch {
 public:
  ChangingFolderSearch(FolderSearch& inner, std::function<void()> change)
      : inner_(inner), change_(std::move(change)) {}

  int First(std::string_view pattern, int requested, TSearchRec& rec) override {
    const int result = inner_.First(pattern, requested, rec);
    if (change_) std::exchange(change_, nullptr)();
    return result;
  }
  int Next(TSearchRec& rec) override { return inner_.Next(rec); }
  void EnterOnly(int requested) override { inner_.EnterOnly(requested); }
  bool GiveBackMemory() override { return inner_.GiveBackMemory(); }

 private:
  FolderSearch& inner_;
  std::function<void()> change_;
};

}  // namespace listing::testing
