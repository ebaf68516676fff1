/*
 * Plays back folder listings held in memory, so that a search runs without a disk. First splits
 * the pattern into folder and mask, logs the outcome and leaves a cursor in the record; Next moves
 * that cursor on. Both return 0 for a match and an errno value otherwise.
 */
#include "scripted_folder_search.h"

#include <algorithm>
#include <cerrno>

#include "listing/entry_attributes.h"
#include "listing/mask.h"

namespace listing::testing {

class ScriptedFolderSearch::Cursor final : public OpenSearch {
 public:
  // Keeps a reference to the folder's entries, not a copy, so they must outlive the search.
  Cursor(ScriptedFolderSearch& owner, const std::vector<Entry>& entries, std::string_view mask, int requested)
      : owner_(owner), entries_(entries), mask_(mask), requested_(requested) {
    // Counts this search before taking the peak: with two open and a peak of two, a third makes
    // both three.
    owner_.most_open_ = std::max(owner_.most_open_, ++owner_.open_);
  }
  ~Cursor() override { --owner_.open_; }

  int Advance(TSearchRec& rec) {
    while (next_ < entries_.size()) {
      const Entry& entry = entries_[next_++];
      if (!IsAdmissible(entry.attr, requested_) || !mask_.Matches(entry.name)) continue;
      rec.Name = entry.name;
      rec.Attr = entry.attr;
      return 0;
    }
    // The record keeps its last match, and further calls give ENOENT again.
    return ENOENT;
  }

 private:
  ScriptedFolderSearch& owner_;
  const std::vector<Entry>& entries_;
  Mask mask_;
  int requested_;
  std::size_t next_ = 0;
};

void ScriptedFolderSearch::AddFolder(std::string folder, std::vector<Entry> entries) {
  folders_[std::move(folder)] = std::move(entries);
}

void ScriptedFolderSearch::FailFolder(std::string folder, int error) { failures_[std::move(folder)] = error; }

int ScriptedFolderSearch::First(std::string_view pattern, int requested, TSearchRec& rec) {
  Close(rec);
  patterns_.emplace_back(pattern);
  const SplitPattern split = Split(pattern);
  // Looked up before the folders, so a scripted failure wins even over a folder that was added.
  if (const auto failure = failures_.find(split.folder); failure != failures_.end()) {
    log_.RecordUnread(split.folder, failure->second);
    return failure->second;
  }
  const auto folder = folders_.find(split.folder);
  if (folder == folders_.end()) {
    log_.RecordUnread(split.folder, ENOENT);
    return ENOENT;
  }
  log_.RecordOpened();
  auto cursor = std::make_unique<Cursor>(*this, folder->second, split.mask, requested);
  // With no match the cursor dies here, yet the folder stays logged as opened and counts towards
  // the peak.
  if (cursor->Advance(rec) != 0) return ENOENT;
  rec.search = std::move(cursor);
  return 0;
}

int ScriptedFolderSearch::Next(TSearchRec& rec) {
  if (!rec.search) return EBADF;
  // The cast relies on the search having come from First above.
  return static_cast<Cursor&>(*rec.search).Advance(rec);
}

ScriptedFolderSearch::Entry File(std::string name, int attr) { return {std::move(name), attr}; }
ScriptedFolderSearch::Entry Dir(std::string name, int attr) { return {std::move(name), attr | faDirectory}; }

std::vector<ScriptedFolderSearch::Entry> Dots() { return {Dir("."), Dir("..")}; }

std::vector<ScriptedFolderSearch::Entry> Dots(std::vector<ScriptedFolderSearch::Entry> then) {
  std::vector<ScriptedFolderSearch::Entry> entries = Dots();
  entries.insert(entries.end(), then.begin(), then.end());
  return entries;
}

}  // namespace listing::testing
