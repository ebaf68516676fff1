#include "listing/posix_folder_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "listing/entry_attributes.h"
#include "listing/mask.h"

namespace listing {

namespace {

constexpr std::size_t kInitialScratch = std::size_t{64} * 1024;
// Room for at least one record of the longest name; getdents64 fails with less.
constexpr std::size_t kMinimumRead = sizeof(struct dirent64) + 16;

const struct dirent64* RecordAt(const char* records, std::size_t offset) {
  return reinterpret_cast<const struct dirent64*>(records + offset);
}

std::chrono::nanoseconds SinceEpoch(const struct timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

int AttributesOf(const struct dirent64& record) {
  int attributes = 0;
  if (record.d_type == DT_DIR) attributes |= faDirectory;
  if (record.d_name[0] == '.' && !IsDotOrDotDot(record.d_name)) attributes |= faHidden;
  return attributes;
}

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

// Fills in the types that the file system left unknown in records [from, to) of folder `fd`.
void ResolveUnknownTypes(int fd, char* records, std::size_t from, std::size_t to) {
  for (std::size_t offset = from; offset < to;) {
    auto* record = reinterpret_cast<struct dirent64*>(records + offset);
    offset += record->d_reclen;
    if (record->d_type != DT_UNKNOWN) continue;
    struct stat status;
    // An entry removed since the listing keeps its unknown type and counts as a file.
    if (fstatat(fd, record->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) record->d_type = TypeFromMode(status.st_mode);
  }
}

}  // namespace

// The records of one folder, read in full by First, and the position of the next one to examine.
class PosixFolderSearch::Entries final : public OpenSearch {
 public:
  Entries(PosixFolderSearch& owner, FolderId id, std::string_view mask, int requested, const char* records,
          std::size_t size)
      : owner_(owner), id_(id), mask_(mask), requested_(requested),
        records_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {
    std::memcpy(records_.get(), records, size);
    owner_.open_folders_.push_back(id_);
  }
  ~Entries() override { owner_.Forget(id_); }

  int Advance(TSearchRec& rec) {
    while (position_ < size_) {
      const struct dirent64& record = *RecordAt(records_.get(), position_);
      position_ += record.d_reclen;
      const int attributes = AttributesOf(record);
      if (!IsAdmissible(attributes, requested_)) continue;
      const std::string_view name(record.d_name);
      if (!mask_.Matches(name)) continue;
      rec.Name.assign(name);
      rec.Attr = attributes;
      return 0;
    }
    return ENOENT;
  }

 private:
  PosixFolderSearch& owner_;
  FolderId id_;
  Mask mask_;
  int requested_;
  std::unique_ptr<char[]> records_;
  std::size_t size_;
  std::size_t position_ = 0;
};

PosixFolderSearch::PosixFolderSearch(std::chrono::nanoseconds settled)
    : settled_(settled),
      scratch_(std::make_unique_for_overwrite<char[]>(kInitialScratch)), scratch_capacity_(kInitialScratch) {}

PosixFolderSearch::~PosixFolderSearch() = default;

int PosixFolderSearch::ReadRecords(int fd, std::size_t& size) {
  size = 0;
  for (;;) {
    if (scratch_capacity_ - size < kMinimumRead) {
      auto larger = std::make_unique_for_overwrite<char[]>(scratch_capacity_ * 2);
      std::memcpy(larger.get(), scratch_.get(), size);
      scratch_ = std::move(larger);
      scratch_capacity_ *= 2;
    }
    const ssize_t got = getdents64(fd, scratch_.get() + size, scratch_capacity_ - size);
    if (got == 0) return 0;
    if (got < 0) return errno;
    ResolveUnknownTypes(fd, scratch_.get(), size, size + static_cast<std::size_t>(got));
    size += static_cast<std::size_t>(got);
  }
}

int PosixFolderSearch::First(std::string_view pattern, int requested, TSearchRec& rec) {
  Close(rec);
  const SplitPattern split = Split(pattern);
  const int fd = open(std::string(split.open).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    log_.RecordUnread(split.folder, error);
    return error;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    log_.RecordUnread(split.folder, error);
    return error;
  }
  const FolderId id{status.st_dev, status.st_ino};
  if (std::find(open_folders_.begin(), open_folders_.end(), id) != open_folders_.end()) {
    close(fd);
    log_.RecordUnread(split.folder, "File system loop detected");
    return ELOOP;
  }
  std::size_t size = 0;
  int read_error = 0;
  if (HoldsRecordsOf(id, status)) {
    size = last_read_->size;
  } else {
    last_read_.reset();
    struct timespec clock;
    clock_gettime(CLOCK_REALTIME, &clock);
    read_error = ReadRecords(fd, size);
    if (read_error == 0 && HasSettled(status, SinceEpoch(clock)))
      last_read_ = LastRead{id, SinceEpoch(status.st_mtim), SinceEpoch(status.st_ctim), size};
  }
  close(fd);
  log_.RecordOpened();
  // What was read before an error is still listed; the folder counts as unread all the same.
  if (read_error != 0) log_.RecordUnread(split.folder, read_error);

  auto entries = std::make_unique<Entries>(*this, id, split.mask, requested, scratch_.get(), size);
  if (entries->Advance(rec) != 0) return read_error != 0 ? read_error : ENOENT;
  rec.search = std::move(entries);
  return 0;
}

int PosixFolderSearch::Next(TSearchRec& rec) {
  if (!rec.search) return EBADF;
  return static_cast<Entries&>(*rec.search).Advance(rec);
}

bool PosixFolderSearch::HoldsRecordsOf(const FolderId& id, const struct stat& status) const {
  return last_read_ && last_read_->id == id && last_read_->modified == SinceEpoch(status.st_mtim) &&
         last_read_->changed == SinceEpoch(status.st_ctim);
}

bool PosixFolderSearch::HasSettled(const struct stat& status, std::chrono::nanoseconds now) const {
  return now - std::max(SinceEpoch(status.st_mtim), SinceEpoch(status.st_ctim)) >= settled_;
}

void PosixFolderSearch::Forget(const FolderId& id) {
  // Searches close innermost first, so the match is at or near the end.
  const auto it = std::find(open_folders_.rbegin(), open_folders_.rend(), id);
  if (it != open_folders_.rend()) open_folders_.erase(std::next(it).base());
}

}  // namespace listing
