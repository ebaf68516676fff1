#include "listing/folder_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace listing {
namespace {

// Records as getdents64 lays them out, each with the type the file system gave it.
FolderRecords Records(const std::vector<std::pair<std::string, unsigned char>>& entries) {
  std::vector<char> bytes;
  for (const auto& [name, type] : entries) {
    const std::size_t length = (offsetof(struct dirent64, d_name) + name.size() + 1 + 7) / 8 * 8;
    const std::size_t at = bytes.size();
    bytes.resize(at + length);
    auto* record = reinterpret_cast<struct dirent64*>(bytes.data() + at);
    record->d_reclen = static_cast<unsigned short>(length);
    record->d_type = type;
    std::memcpy(record->d_name, name.c_str(), name.size() + 1);
  }
  FolderRecords records;
  records.memory = std::make_unique<char[]>(bytes.size());
  records.bytes = records.memory.get();
  records.size = bytes.size();
  std::memcpy(records.bytes, bytes.data(), bytes.size());
  return records;
}

// The names in a folder's records, "." and ".." aside, sorted.
std::vector<std::string> NamesIn(const FolderRecords& records) {
  std::vector<std::string> names;
  for (std::size_t offset = 0; offset < records.size; offset += records.At(offset).d_reclen) {
    const std::string name = records.At(offset).d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One reader reads many small folders into shared chunks, with a larger one among them, and the
// reader is gone before the records are read: each folder's records are its own, whole, wherever
// they were put, however many folders came after.
TEST(RecordReader, EachFolderKeepsItsOwnRecordsAfterTheReaderReadOthers) {
  testing::TempTree tree;
  constexpr std::size_t kFolders = 300;  // many chunks' worth
  constexpr std::size_t kLarger = 7;     // holds more records than a quarter of a chunk
  std::vector<std::vector<std::string>> expected(kFolders);
  for (std::size_t folder = 0; folder < kFolders; ++folder) {
    const std::size_t files = folder == kLarger ? 400 : 1 + folder % 9;
    for (std::size_t file = 0; file < files; ++file) {
      const std::string name = std::to_string(folder) + "-" + std::string(1 + file * 7 % 40, 'n') + std::to_string(file);
      tree.File(std::to_string(folder) + "/" + name);
      expected[folder].push_back(name);
    }
    std::sort(expected[folder].begin(), expected[folder].end());
  }
  std::vector<FolderRecords> read(kFolders);
  {
    RecordReader reader;
    for (std::size_t folder = 0; folder < kFolders; ++folder) {
      const int fd = open(tree.Path(std::to_string(folder)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(reader.Read(fd, read[folder]), 0);
      close(fd);
    }
  }
  ASSERT_GT(read[kLarger].size, RecordReader::kChunkBytes / 4);
  for (std::size_t folder = 0; folder < kFolders; ++folder) EXPECT_EQ(NamesIn(read[folder]), expected[folder]) << folder;
  // Freed in another order than read, each chunk goes with its last folder (AddressSanitizer).
  for (std::size_t folder = kFolders; folder-- > 0;)
    if (folder % 2 == 0) read[folder] = {};
  for (std::size_t folder = 1; folder < kFolders; folder += 2)
    EXPECT_EQ(NamesIn(read[folder]), expected[folder]) << folder;
}

// A folder with subfolders is held until the walk has been through all of them, so a chunk it
// shared would stay with it, however many small folders read around it had gone: a deep chain of
// such folders held a chunk a level. Only folders without subfolders share chunks.
TEST(RecordReader, AFolderWithSubfoldersSharesItsRecordsWithNoOtherFolder) {
  testing::TempTree tree;
  for (const char* path : {"leaf-1/file", "parent/sub/file", "leaf-2/file", "leaf-3/file"}) tree.File(path);
  RecordReader reader;
  std::vector<FolderRecords> read;
  for (const char* folder : {"leaf-1", "parent", "leaf-2", "leaf-3"}) {
    const int fd = open(tree.Path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(reader.Read(fd, read.emplace_back()), 0);
    close(fd);
  }
  EXPECT_EQ(read[0].memory, read[2].memory) << "small folders without subfolders share a chunk";
  EXPECT_EQ(read[2].memory, read[3].memory);
  for (const std::size_t leaf : {std::size_t{0}, std::size_t{2}, std::size_t{3}})
    EXPECT_NE(read[1].memory, read[leaf].memory) << leaf;
  EXPECT_EQ(NamesIn(read[1]), std::vector<std::string>{"sub"});
}

// A reader of a pool meets a huge folder now and then; it holds no scratch buffer of that size
// between reads, and it still reads the folder whole.
TEST(RecordReader, LetsGoOfAScratchBufferGrownForAHugeFolder) {
  testing::TempTree tree;
  const std::string padding(200, 'p');
  constexpr std::size_t kFiles = 6000;  // past kMostKeptScratch in records
  for (std::size_t i = 0; i < kFiles; ++i) tree.File("huge/" + std::to_string(i) + padding);
  const int fd = open(tree.Path("huge").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  RecordReader reader;
  FolderRecords records;
  EXPECT_EQ(reader.Read(fd, records), 0);
  close(fd);
  ASSERT_GT(records.size, RecordReader::kMostKeptScratch);
  std::size_t names = 0;
  for (std::size_t offset = 0; offset < records.size; offset += records.At(offset).d_reclen)
    names += records.At(offset).d_name[0] != '.';
  EXPECT_EQ(names, kFiles);
  EXPECT_LE(reader.scratch_size(), RecordReader::kMostKeptScratch);
}

// Where the file system leaves types unknown, each entry is looked at; one that cannot be (removed
// since the listing) is listed neither as a file nor as a folder, and the folder is not fully read.
TEST(FolderRecords, LooksAtEntriesOfUnknownTypeAndKeepsThoseThatCannotBeSeenOut) {
  testing::TempTree tree;
  tree.File("file");
  tree.Folder("sub");
  tree.Link("link", "sub");
  FolderRecords records = Records({{".", DT_DIR}, {"file", DT_UNKNOWN}, {"gone", DT_UNKNOWN}, {"sub", DT_UNKNOWN},
                                   {"link", DT_UNKNOWN}, {"known", DT_REG}});
  const int fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ResolveUnknownTypes(fd, records.bytes, 0, records.size), -ENOENT);
  close(fd);

  std::vector<std::string> listed, unlisted;
  for (std::size_t offset = 0; offset < records.size; offset += records.At(offset).d_reclen) {
    const struct dirent64& record = records.At(offset);
    (HasKnownType(record) ? listed : unlisted).push_back(record.d_name + std::string(IsSubfolder(record) ? "/" : ""));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{".", "file", "sub/", "link", "known"}));
  EXPECT_EQ(unlisted, std::vector<std::string>{"gone"});
  EXPECT_EQ(SubfolderOffsets(records).size(), 1u) << "only sub: not the link, not \".\"";
}

}  // namespace
}  // namespace listing
