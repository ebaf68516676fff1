#include "listing/posix_folder_search.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "listing/entry_attributes.h"
#include "listing/mask.h"
#include "listing/reads_in_flight.h"

namespace listing {

namespace {

constexpr unsigned kMostWorkers = 16;

int AttributesOf(const struct dirent64& record) {
  int attributes = 0;
  if (record.d_type == DT_DIR) attributes |= faDirectory;
  if (record.d_name[0] == '.' && !IsDotOrDotDot(record.d_name)) attributes |= faHidden;
  return attributes;
}

}  // namespace

// One search of a folder's records, and the position of the next one to examine.
class PosixFolderSearch::Entries final : public OpenSearch {
 public:
  Entries(PosixFolderSearch& owner, std::string_view folder, bool within, std::shared_ptr<FolderNode> node,
          std::string_view mask, int requested)
      : owner_(owner), node_(node.get()), mask_(mask), requested_(requested) {
    owner_.Opened(folder, within, std::move(node));
  }
  ~Entries() override { owner_.Closed(node_); }
  Entries(const Entries&) = delete;
  Entries& operator=(const Entries&) = delete;

  int Advance(TSearchRec& rec) {
    const FolderRecords& records = node_->records;
    while (position_ < records.size) {
      const struct dirent64& record = records.At(position_);
      position_ += record.d_reclen;
      if (!HasKnownType(record)) continue;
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
  const FolderNode* node_;  // kept alive by its entry in owner_.open_
  Mask mask_;
  int requested_;
  std::size_t position_ = 0;
};

unsigned PosixFolderSearch::DefaultWorkers() {
  const unsigned cores = CoresAllowed();
  // On one core the walk's thread alone is fastest. Elsewhere twice the cores: a reader often
  // waits on the disk (a cold listing of the 1.1M tree on 2 cores took 380-440 ms with 16 workers,
  // 880-1180 with 2), and with the page cache warm 4 workers on 2 cores and 8 on 4 were as fast as
  // any count measured.
  if (cores <= 1) return 1;
  return std::min(2 * cores, kMostWorkers);
}

PosixFolderSearch::PosixFolderSearch(unsigned workers, std::size_t budget, int kept_descriptors,
                                     std::size_t opens_before_threads)
    : read_ahead_(workers > 1 ? workers - 1 : 0, budget, kept_descriptors, opens_before_threads) {}

PosixFolderSearch::~PosixFolderSearch() = default;

void PosixFolderSearch::Opened(std::string_view folder, bool within, std::shared_ptr<FolderNode> node) {
  // Room first, so that the folder is either recorded whole or not at all; doubled, as push_back
  // would, so that a deep walk's pushes stay cheap.
  if (open_.size() == open_.capacity()) open_.reserve(std::max<std::size_t>(16, 2 * open_.capacity()));
  std::size_t begin = texts_.size();
  if (within) {
    begin = open_.back().begin;
    texts_.append(folder.substr(open_.back().end - begin));
  } else {
    texts_.append(folder);
  }
  open_.push_back({std::move(node), begin, texts_.size()});
}

void PosixFolderSearch::Closed(const FolderNode* node) {
  // Searches close innermost first, so the match is at or near the end. One closed before a search
  // within it keeps its text for that one until it closes too.
  const auto it = std::find_if(open_.rbegin(), open_.rend(), [&](const OpenFolder& open) { return open.node.get() == node; });
  if (it != open_.rend()) it->node.reset();
  while (!open_.empty() && !open_.back().node) open_.pop_back();
  texts_.resize(open_.empty() ? 0 : open_.back().end);
}

std::shared_ptr<FolderNode> PosixFolderSearch::Find(const SplitPattern& split, bool within) {
  if (last_ && split.folder == last_folder_) return last_;
  if (within) {
    const OpenFolder& parent = open_.back();
    const std::string_view parent_folder = TextOf(parent);
    const std::string_view folder = split.folder;
    if (folder.size() > parent_folder.size() + 1 && folder[parent_folder.size()] == '/') {
      const std::string_view name = folder.substr(parent_folder.size() + 1);
      if (name.find('/') == std::string_view::npos)
        if (std::shared_ptr<FolderNode> child = read_ahead_.Child(parent.node, name)) return child;
    }
  }
  std::vector<FolderId> above;
  for (const OpenFolder& open : open_)
    if (open.node) above.push_back(open.node->id);
  return read_ahead_.Top(std::string(split.open), above);
}

int PosixFolderSearch::First(std::string_view pattern, int requested, TSearchRec& rec) {
  Close(rec);
  const SplitPattern split = Split(pattern);
  // Where memory runs out, it is tried once more after the read-ahead gave back what it holds; a
  // folder that memory ran out for all the same is one that could not be read, and the walk goes on.
  for (bool again = true;; again = false) try {
      return Search(split, requested, rec);
    } catch (const std::bad_alloc&) {
      Close(rec);
      if (again && read_ahead_.GiveBackMemory()) continue;
      log_.RecordUnread(split.folder, ENOMEM);
      return ENOMEM;
    }
}

bool PosixFolderSearch::GiveBackMemory() { return read_ahead_.GiveBackMemory(); }

int PosixFolderSearch::Search(const SplitPattern& split, int requested, TSearchRec& rec) {
  // A deep walk's texts are long: each is compared with the innermost open folder's once, and only
  // what it adds to the last search's is copied, a walk's next folder being mostly a subfolder of
  // its last.
  const bool within = !open_.empty() && split.folder.starts_with(TextOf(open_.back()));
  std::shared_ptr<FolderNode> node = Find(split, within);
  if (split.folder.starts_with(last_folder_))
    last_folder_.append(split.folder.substr(last_folder_.size()));
  else
    last_folder_.assign(split.folder);
  last_ = node;
  if (node->open_error != 0) {
    log_.RecordUnread(split.folder, node->open_error);
    return node->open_error;
  }
  if (node->loop) {
    log_.RecordUnread(split.folder, "File system loop detected");
    return ELOOP;
  }
  const int read_error = node->read_error;
  auto entries = std::make_unique<Entries>(*this, split.folder, within, std::move(node), split.mask, requested);
  // The first entry's name may find no memory either: logged only once that is past, so that a
  // search tried again for want of memory is logged once.
  const int advanced = entries->Advance(rec);
  log_.RecordOpened();
  // What was read before an error is still listed; the folder counts as unread all the same.
  if (read_error != 0) log_.RecordUnread(split.folder, read_error);
  if (advanced != 0) return read_error != 0 ? read_error : ENOENT;
  rec.search = std::move(entries);
  return 0;
}

void PosixFolderSearch::EnterOnly(int requested) {
  read_ahead_.ReadAheadOnly(
      [requested](const struct dirent64& record) { return IsAdmissible(AttributesOf(record), requested); });
}

int PosixFolderSearch::Next(TSearchRec& rec) {
  if (!rec.search) return EBADF;
  return static_cast<Entries&>(*rec.search).Advance(rec);
}

}  // namespace listing
