#include "listing/descriptor_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "temp_tree.h"

namespace listing {
namespace {

using testing::TempTree;

bool IsOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// A top folder and subfolders below it ("0", "1", "01": the way down), each listed as the
// read-ahead lists it and with subfolders left to read, over real folders of a temporary tree.
class Folders : public ::testing::Test {
 protected:
  std::shared_ptr<FolderNode> Make(const std::string& way) {
    auto node = std::make_shared<FolderNode>();
    node->depth = static_cast<std::uint32_t>(way.size());
    node->expandable = true;
    if (!way.empty()) tree.Folder(Path(way));
    const int fd = Open(way);
    bool mount_root = false;
    IdentifyFolder(fd, node->id, mount_root);
    close(fd);
    if (way.empty()) {
      order.PlaceLast(*node);
    } else {
      node->parent = nodes.at(way.substr(0, way.size() - 1));
      order.PlaceBefore(*node, *node->parent);
    }
    nodes[way] = node;
    return node;
  }
  std::string Path(const std::string& way) const {
    std::string path;
    for (const char c : way) path += std::string("/d") + c;
    return path.empty() ? "." : path.substr(1);
  }
  int Open(const std::string& way) { return open(tree.Path(Path(way)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

  TempTree tree;
  std::map<std::string, std::shared_ptr<FolderNode>> nodes;
  WalkOrder order;
  FolderOpener opener;
};

// At the bound, the descriptor needed last in the walk's order gives way to one needed sooner, and
// one needed later than all those kept is not kept.
TEST_F(Folders, KeepsTheDescriptorsNeededSoonestWithinTheBound) {
  DescriptorCache cache(2, opener, order);
  Disposal disposal;
  const auto top = Make(""), first = Make("0"), second = Make("1");
  const int top_fd = Open(""), second_fd = Open("1");
  ASSERT_TRUE(cache.Keep(top, top_fd, disposal));
  ASSERT_TRUE(cache.Keep(second, second_fd, disposal));
  EXPECT_EQ(cache.kept(), 2);

  const int first_fd = Open("0");
  ASSERT_TRUE(cache.Keep(first, first_fd, disposal));
  EXPECT_EQ(cache.kept(), 2);
  EXPECT_EQ(top->fd, -1) << "the top folder is needed last";
  disposal.Dispose();
  EXPECT_FALSE(IsOpen(top_fd));

  // Needed after both kept ones: it waits for its turn to be opened again.
  const int again = Open("");
  EXPECT_FALSE(cache.Keep(top, again, disposal));
  close(again);
  EXPECT_EQ(cache.kept(), 2);
  EXPECT_EQ(first->fd, first_fd);
  EXPECT_EQ(second->fd, second_fd);
  cache.RetireAll(disposal);
  disposal.Dispose();
  EXPECT_EQ(cache.kept(), 0);
  EXPECT_FALSE(IsOpen(first_fd));
  EXPECT_FALSE(IsOpen(second_fd));
}

// A bound of one still keeps the deepest folder's descriptor, and one in use by a reader of a
// subfolder stays open until that reader is done with it.
TEST_F(Folders, ClosesADescriptorGivenUpOnlyWhenItsLastReaderIsDone) {
  DescriptorCache cache(1, opener, order);
  Disposal disposal;
  const auto top = Make(""), below = Make("0");
  const int top_fd = Open("");
  ASSERT_TRUE(cache.Keep(top, top_fd, disposal));
  cache.Pin(*top);
  cache.Pin(*top);
  const int below_fd = Open("0");
  ASSERT_TRUE(cache.Keep(below, below_fd, disposal));
  disposal.Dispose();
  EXPECT_EQ(top->fd, -1);
  EXPECT_EQ(top->retired_fd, top_fd);
  cache.Unpin(*top, disposal);
  disposal.Dispose();
  EXPECT_TRUE(IsOpen(top_fd)) << "one reader still uses it";
  cache.Unpin(*top, disposal);
  disposal.Dispose();
  EXPECT_FALSE(IsOpen(top_fd));
  EXPECT_EQ(top->retired_fd, -1);
  cache.RetireAll(disposal);
}

// A folder whose descriptor went while a reader still uses it takes no new one until that reader
// is done: it holds one descriptor on its way to being closed, and a second would never close.
TEST_F(Folders, ClosesEveryDescriptorOfAFolderKeptAgainWhileAReaderUsedTheOldOne) {
  DescriptorCache cache(2, opener, order);
  Disposal disposal;
  const auto top = Make("");
  const int first_fd = Open(""), second_fd = Open("");
  ASSERT_TRUE(cache.Keep(top, first_fd, disposal));
  cache.Pin(*top);
  cache.RetireAll(disposal);  // out of descriptors, while a reader opens a subfolder from it
  // Opened again for a later subfolder; what the cache does not keep, its caller closes.
  if (!cache.Keep(top, second_fd, disposal)) disposal.Close(second_fd);
  cache.RetireAll(disposal);
  cache.Unpin(*top, disposal);
  disposal.Dispose();
  EXPECT_FALSE(IsOpen(first_fd));
  EXPECT_FALSE(IsOpen(second_fd));
}

// A folder done with its subfolders hands its parent, whose descriptor went, one opened through
// its "..", so that the walk coming back up does not open the parent again from the top.
TEST_F(Folders, HandsAParentADescriptorFromBelowWhenDone) {
  DescriptorCache cache(4, opener, order);
  Disposal disposal;
  const auto top = Make(""), below = Make("0");
  ASSERT_TRUE(cache.Keep(below, Open("0"), disposal));
  below->expandable = false;  // its last subfolder was made
  order.Remove(*below);
  cache.Retire(*below, disposal);
  ASSERT_GE(top->fd, 0);
  FolderId id{};
  bool mount_root = false;
  ASSERT_EQ(IdentifyFolder(top->fd, id, mount_root), 0);
  EXPECT_EQ(id, top->id);
  EXPECT_EQ(cache.kept(), 1);
  EXPECT_EQ(opener.opens(), 1u);
  cache.RetireAll(disposal);
}

// The way up to a parent whose descriptor has gone: a folder below it, just before the one being
// opened in the walk's order, never one outside the parent.
TEST_F(Folders, FindsAWayUpFromAFolderBelowTheParent) {
  DescriptorCache cache(8, opener, order);
  Disposal disposal;
  const auto top = Make(""), zero = Make("0"), one = Make("1");
  const auto zero_zero = Make("00"), one_zero = Make("10"), one_one = Make("11");
  ASSERT_TRUE(cache.Keep(zero_zero, Open("00"), disposal));
  EXPECT_EQ(cache.PinOpenBelow(*one_one), nullptr) << "00 is not below 1";
  ASSERT_TRUE(cache.Keep(one_zero, Open("10"), disposal));
  const std::shared_ptr<FolderNode> way_up = cache.PinOpenBelow(*one_one);
  EXPECT_EQ(way_up, one_zero);
  EXPECT_EQ(one_zero->fd_users, 1);
  cache.Unpin(*one_zero, disposal);

  // 0 has made all its subfolders and left the order, while 00 is still listed: nothing in the
  // order stands between 00 and the subfolders of 1 any longer.
  cache.Retire(*one_zero, disposal);
  zero->expandable = false;
  order.Remove(*zero);
  EXPECT_EQ(cache.PinOpenBelow(*one_one), nullptr) << "00 is below 0, not below 1";
  EXPECT_EQ(zero_zero->fd_users, 0);
  cache.RetireAll(disposal);
}

}  // namespace
}  // namespace listing
