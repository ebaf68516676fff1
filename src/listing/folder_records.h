#pragma once

#include <dirent.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace listing {

// One folder's records as getdents64 reports them, in the file system's order, at `bytes`.
struct FolderRecords {
  // What holds the bytes: a small folder's, when it has no subfolders, share a chunk with other
  // folders that one reader read, which goes when the last of them does.
  std::shared_ptr<char[]> memory;
  char* bytes = nullptr;
  std::size_t size = 0;

  const struct dirent64& At(std::size_t offset) const {
    return *reinterpret_cast<const struct dirent64*>(bytes + offset);
  }
};

// A real directory other than "." and "..": a subfolder that a walk may enter.
bool IsSubfolder(const struct dirent64& record);
// Where the subfolder records stand in `records`, in order.
std::vector<std::size_t> SubfolderOffsets(const FolderRecords& records);

// An entry whose type stays unknown could not be looked at, and is listed neither as a file nor
// as a folder.
inline bool HasKnownType(const struct dirent64& record) { return record.d_type != DT_UNKNOWN; }

// Fills in the types that the file system left unknown in records [from, to) of folder `fd`.
// Returns 0, or minus the errno value of the first entry that could not be looked at (removed
// since the listing, say).
int ResolveUnknownTypes(int fd, char* records, std::size_t from, std::size_t to);

// Reads whole folders with large getdents64 calls into a scratch buffer of its own, which grows to
// the folder being read, and hands each folder's records over. A small folder's records, when it
// has no subfolders, are copied into the reader's current chunk of kChunkBytes, so that the many
// small folders of a tree cost one allocation a chunk rather than one each: readers on many threads
// share a few allocator arenas, whose locks they would otherwise wait on, and so would the walk. A
// larger folder's, or one's with subfolders, come in a buffer of their exact size. A scratch buffer
// grown past kMostKeptScratch is handed over itself, uncopied, and the reader starts a small one
// again, so that each reader of a pool holds no more than that between reads, whatever the largest
// folder it met.
class RecordReader {
 public:
  RecordReader();

  // Reads every record of the open folder `fd`. Returns 0 or minus an errno value: the listing's
  // own error, ENOMEM when the records do not fit in memory, or ResolveUnknownTypes's. What was
  // read before the error is kept in `records`, but for ENOMEM, which keeps nothing.
  int Read(int fd, FolderRecords& records);

  static constexpr std::size_t kInitialScratch = std::size_t{64} << 10;
  static constexpr std::size_t kMostKeptScratch = std::size_t{1} << 20;
  static constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
  // What the scratch buffer holds now, between reads.
  std::size_t scratch_size() const { return capacity_; }

 private:
  // Hands over the `size` bytes read into the scratch buffer.
  void HandOver(std::size_t size, FolderRecords& records);

  std::unique_ptr<char[]> scratch_;
  std::size_t capacity_;
  std::shared_ptr<char[]> chunk_;  // where small folders' records go
  std::size_t chunk_used_ = kChunkBytes;
};

}  // namespace listing
