#pragma once

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "listing/search_log.h"

namespace listing {

// The state a folder search keeps between First and Close; each kind of search has its own.
class OpenSearch {
 public:
  virtual ~OpenSearch() = default;
};

// One folder search in progress, with its current entry.
struct TSearchRec {
  std::string Name;  // the entry's own name, without its folder
  int Attr = 0;      // the entry's attribute bits (entry_attributes.h)
  std::unique_ptr<OpenSearch> search;  // empty while no search is open
};

// Lists the entries of one folder that match a wildcard and are admitted by the requested
// attributes (IsAdmissible), in the order the file system reports them; "." and ".." come back
// wherever the file system reports them. Each search that opens is closed by Close, or when its
// record is destroyed.
class FolderSearch {
 public:
  virtual ~FolderSearch() = default;

  // Opens a search on `pattern`, a folder, "/", and a wildcard (mask.h), and places its first
  // admissible entry in `rec`. Returns 0 when it did; otherwise the search is left closed and the
  // result is an errno value: ENOENT when the folder held no admissible entry, or the reason it
  // could not be read, which is also recorded in the log (ENOMEM when memory ran out on the way).
  virtual int First(std::string_view pattern, int requested, TSearchRec& rec) = 0;
  // Places the next admissible entry in `rec` and returns 0, or returns non-zero at the end. The
  // search stays open either way.
  virtual int Next(TSearchRec& rec) = 0;
  // Releases the search; harmless on a closed one.
  void Close(TSearchRec& rec) { rec.search.reset(); }
  // Told by a walk, before it starts, that it enters only the subfolders that a search with
  // `requested` admits, so that a search that reads folders ahead reads no others. Without it,
  // every subfolder may be entered.
  virtual void EnterOnly(int requested) { static_cast<void>(requested); }

  // Memory has run out, or the listing has read every folder it will: gives back what the search
  // holds beyond what a search of one folder at a time needs (what it read ahead, its threads), so
  // that the listing may go on. The search reads one folder at a time from then on. False when
  // there was nothing, or it gave it back before.
  virtual bool GiveBackMemory() { return false; }

  // Runs `list`, a listing with this search: where memory runs out in it, the listing ends there,
  // keeping what it added, and the log says so.
  template <typename ListFn>
  void List(ListFn&& list) {
    try {
      list();
    } catch (const std::bad_alloc&) {
      log_.RecordStopped(ENOMEM);
    }
  }

  const SearchLog& log() const { return log_; }
  // The log, handed over without a copy, which might find no memory.
  SearchLog TakeLog() { return std::move(log_); }

 protected:
  SearchLog log_;
};

// Runs `step` of a listing; where memory runs out, once the search has given back what it could,
// runs it once more, so that a listing that reads ahead needs no more memory than one that does
// not. `step` leaves things as they were when it throws; so does this, with std::bad_alloc, when
// the second run fails all the same.
template <typename Step>
void WithMemoryGivenBack(FolderSearch& search, Step&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    if (!search.GiveBackMemory()) throw;
    step();
  }
}

// Adds a line to a listing's lines, as WithMemoryGivenBack runs it.
template <typename Lines>
void AddLine(FolderSearch& search, Lines& lines, std::string_view line) {
  WithMemoryGivenBack(search, [&] { lines.Add(line); });
}

// A pattern split at its last "/".
struct SplitPattern {
  std::string_view folder;  // as the pattern writes it, for the log
  std::string_view mask;    // the wildcard the names must match
  std::string_view open;    // what to hand the system: "/" for "/*.*", "." for a bare wildcard
};
SplitPattern Split(std::string_view pattern);

}  // namespace listing
