#pragma once

#include <memory>
#include <string>
#include <vector>

#include "listing/folder_read_ahead.h"
#include "listing/folder_search.h"
#include "text/page_warmer.h"

namespace listing {

// The folder search over the Linux file system.
//
// Each folder is read whole with large getdents64 calls; an open search holds its records but no
// descriptor. The folders below the first one searched are read ahead on `workers` threads in all
// (the caller's own among them, so one worker reads on the caller's thread only), in the order in
// which a walk reaches them (FolderReadAhead), and a search of a folder takes its records from
// there; where the reads wait on the storage (a network share, a cold disk), on more threads, as
// many as the reads reward (ReadsInFlight). What a search reports is the same for any number of
// workers: a folder that fails when read ahead is logged when it is searched. The entry types come
// from the listing itself; only where the file system leaves a type unknown is the entry looked at
// with fstatat, and an entry that cannot be looked at is not listed and its folder counts as not
// fully read.
//
// A search of `P/NAME/MASK` while a search of `P/...` is open, NAME being one of P's subfolders,
// opens NAME relative to P, never through a link. Any other pattern opens its folder by its text.
// A folder searched again straight after its last search (the collector's two searches of each
// folder) is served from the same read.
//
// Entry attributes: only a real directory has the folder bit, so a symbolic link is an entry of its
// own and is never entered. A name beginning with "." (other than "." and "..") is hidden. There are
// no system or volume-label entries.
//
// A folder that is the same directory as one above it on the way down, however mounts show it (a
// bind mount of an ancestor, or of a folder that holds one), is not searched again: it is logged as
// a loop, in find's words, and every walk stays finite.
//
// While a listing writes into memory that the system has yet to back, its pages may be brought in
// ahead by the read-ahead's threads (text::PageWarmer, FolderReadAhead::Warm).
class PosixFolderSearch final : public FolderSearch, public text::PageWarmer {
 public:
  // Twice the cores the process may run on, at most 16; one on one core.
  static unsigned DefaultWorkers();

  // `budget` and `kept_descriptors` bound the read-ahead, which starts threads once it has opened
  // `opens_before_threads` folders (FolderReadAhead).
  explicit PosixFolderSearch(unsigned workers = DefaultWorkers(), std::size_t budget = FolderReadAhead::kBudget,
                             int kept_descriptors = FolderReadAhead::kKeptDescriptors,
                             std::size_t opens_before_threads = FolderReadAhead::kOpensBeforeThreads);
  ~PosixFolderSearch() override;

  int First(std::string_view pattern, int requested, TSearchRec& rec) override;
  int Next(TSearchRec& rec) override;
  void EnterOnly(int requested) override;
  bool GiveBackMemory() override;
  bool Warm(Job job, GiveBack give_back) noexcept override { return read_ahead_.Warm(job, give_back); }
  // The read-ahead's threads running now, besides the walk's own.
  std::size_t ReadingThreads() { return read_ahead_.threads(); }

 private:
  class Entries;
  // A folder whose search is open, its text as the pattern wrote it being texts_[begin, end).
  struct OpenFolder {
    std::shared_ptr<FolderNode> node;  // empty once closed, while a search within it is open
    std::size_t begin;
    std::size_t end;
  };

  // First's, which throws std::bad_alloc where memory runs out, having logged nothing for the
  // folder.
  int Search(const SplitPattern& split, int requested, TSearchRec& rec);
  // `within`: the folder's text goes on from the innermost open folder's.
  std::shared_ptr<FolderNode> Find(const SplitPattern& split, bool within);
  std::string_view TextOf(const OpenFolder& open) const { return {texts_.data() + open.begin, open.end - open.begin}; }
  void Opened(std::string_view folder, bool within, std::shared_ptr<FolderNode> node);
  void Closed(const FolderNode* node);

  FolderReadAhead read_ahead_;
  std::vector<OpenFolder> open_;  // the folders whose searches are open, outermost first
  // Their texts, each one that goes on from the one before it only by what it adds, so that a
  // deep walk holds each level's name once, not each level's whole way down.
  std::string texts_;
  std::string last_folder_;       // the folder of the last search, and its read
  std::shared_ptr<FolderNode> last_;
};

}  // namespace listing
