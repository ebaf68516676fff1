#include "listing/folder_records.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "listing/entry_attributes.h"
#include "listing/interrupted_calls.h"

namespace listing {

namespace {

// Room for at least one record of the longest name; getdents64 fails with less.
constexpr std::size_t kMinimumRead = sizeof(struct dirent64) + 16;

unsigned char TypeFromMode(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR: return DT_DIR;
    case S_IFREG: return DT_REG;
    case S_IFLNK: return DT_LNK;
    case S_IFCHR: return DT_CHR;
    case S_IFBLK: return DT_BLK;
    case S_IFIFO: return DT_FIFO;
    case S_IFSOCK: return DT_SOCK;
    default: return DT_UNKNOWN;
  }
}

bool HoldsASubfolder(const char* records, std::size_t size) {
  for (std::size_t offset = 0; offset < size;) {
    const auto& record = *reinterpret_cast<const struct dirent64*>(records + offset);
    if (IsSubfolder(record)) return true;
    offset += record.d_reclen;
  }
  return false;
}

}  // namespace

bool IsSubfolder(const struct dirent64& record) { return record.d_type == DT_DIR && !IsDotOrDotDot(record.d_name); }

std::vector<std::size_t> SubfolderOffsets(const FolderRecords& records) {
  // Counted first, so that the offsets take one allocation: readers on many threads share a few
  // allocator arenas.
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < records.size; offset += records.At(offset).d_reclen)
    count += IsSubfolder(records.At(offset));
  std::vector<std::size_t> offsets;
  offsets.reserve(count);
  for (std::size_t offset = 0; offset < records.size && offsets.size() < count; offset += records.At(offset).d_reclen)
    if (IsSubfolder(records.At(offset))) offsets.push_back(offset);
  return offsets;
}

int ResolveUnknownTypes(int fd, char* records, std::size_t from, std::size_t to) {
  int first_error = 0;
  for (std::size_t offset = from; offset < to;) {
    auto* record = reinterpret_cast<struct dirent64*>(records + offset);
    offset += record->d_reclen;
    if (record->d_type != DT_UNKNOWN) continue;
    struct stat status;
    if (Uninterrupted([&] { return fstatat(fd, record->d_name, &status, AT_SYMLINK_NOFOLLOW); }) == 0)
      record->d_type = TypeFromMode(status.st_mode);
    else if (first_error == 0)
      first_error = -errno;
  }
  return first_error;
}

RecordReader::RecordReader()
    : scratch_(std::make_unique_for_overwrite<char[]>(kInitialScratch)), capacity_(kInitialScratch) {}

int RecordReader::Read(int fd, FolderRecords& records) {
  std::size_t size = 0;
  int error = 0;
  try {
    for (;;) {
      if (capacity_ - size < kMinimumRead) {
        auto larger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
        std::memcpy(larger.get(), scratch_.get(), size);
        scratch_ = std::move(larger);
        capacity_ *= 2;
      }
      const ssize_t got = Uninterrupted([&] { return getdents64(fd, scratch_.get() + size, capacity_ - size); });
      if (got == 0) break;
      if (got < 0) {
        error = -errno;
        break;
      }
      const int unknown = ResolveUnknownTypes(fd, scratch_.get(), size, size + static_cast<std::size_t>(got));
      if (error == 0) error = unknown;
      size += static_cast<std::size_t>(got);
    }
    HandOver(size, records);
  } catch (const std::bad_alloc&) {
    // The records read so far cannot be handed over either; the folder counts as unread.
    records = {};
    return -ENOMEM;
  }
  return error;
}

void RecordReader::HandOver(std::size_t size, FolderRecords& records) {
  if (capacity_ > kMostKeptScratch) {
    // Grown for a huge folder, the scratch buffer itself is handed over rather than copied. Either
    // allocation may fail, which leaves the scratch buffer as it was.
    auto fresh = std::make_unique_for_overwrite<char[]>(kInitialScratch);
    records.memory = std::shared_ptr<char[]>(std::move(scratch_));
    scratch_ = std::move(fresh);
    capacity_ = kInitialScratch;
    records.bytes = records.memory.get();
    records.size = size;
    return;
  }
  // A folder with subfolders is held until the walk has been through them all: in a chunk it would
  // keep every folder read around it in memory that long.
  if (size > kChunkBytes / 4 || HoldsASubfolder(scratch_.get(), size)) {
    records.memory = std::make_unique_for_overwrite<char[]>(size);
    records.bytes = records.memory.get();
  } else {
    if (kChunkBytes - chunk_used_ < size) {
      chunk_ = std::make_unique_for_overwrite<char[]>(kChunkBytes);
      chunk_used_ = 0;
    }
    records.memory = chunk_;
    records.bytes = chunk_.get() + chunk_used_;
    // Records are aligned as getdents64 aligns them, so the next folder's are too.
    chunk_used_ += (size + alignof(struct dirent64) - 1) / alignof(struct dirent64) * alignof(struct dirent64);
  }
  std::memcpy(records.bytes, scratch_.get(), size);
  records.size = size;
}

}  // namespace listing
