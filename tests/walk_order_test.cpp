#include "listing/walk_order.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace listing {
namespace {

// Folders named by their way down ("" the top, "0" its first subfolder, "01" that one's second),
// placed as the read-ahead places them when it makes each one.
class Placed {
 public:
  Placed() { order.PlaceLast(Node("")); }
  void Make(const std::string& way) { order.PlaceBefore(Node(way), Node(way.substr(0, way.size() - 1))); }
  void Remove(const std::string& way) { order.Remove(Node(way)); }

  std::vector<std::string> Listed() const {
    std::vector<std::string> ways;
    for (const FolderNode* it = order.first(); it; it = it->later) ways.push_back(it->path);
    std::vector<std::string> backwards;
    for (const FolderNode* it = order.last(); it; it = it->earlier) backwards.insert(backwards.begin(), it->path);
    EXPECT_EQ(backwards, ways) << "the links agree both ways";
    EXPECT_EQ(order.size(), ways.size());
    return ways;
  }

  WalkOrder order;

 private:
  FolderNode& Node(const std::string& way) {
    auto& node = nodes_[way];
    if (!node) {
      node = std::make_shared<FolderNode>();
      node->path = way;  // the test's label
    }
    return *node;
  }
  std::map<std::string, std::shared_ptr<FolderNode>> nodes_;
};

// Whatever order the folders are made in, as threads racing each other make them, each stands
// where a depth-first walk needs it: below a folder before it, earlier subfolders first.
TEST(WalkOrder, ListsFoldersInTheWalksOrderWhateverOrderTheyAreMadeIn) {
  const struct {
    std::vector<std::string> made;
    std::vector<std::string> listed;
  } cases[] = {
      {{"0", "1", "2"}, {"0", "1", "2", ""}},
      {{"0", "00", "01", "1", "10"}, {"00", "01", "0", "10", "1", ""}},
      // The second subfolder's own subfolders made before the first one's.
      {{"0", "1", "10", "11", "00"}, {"00", "0", "10", "11", "1", ""}},
      {{"0", "00", "000", "0000", "1"}, {"0000", "000", "00", "0", "1", ""}},
  };
  for (const auto& c : cases) {
    Placed placed;
    for (const std::string& way : c.made)
      placed.Make(way);
    EXPECT_EQ(placed.Listed(), c.listed);
  }
}

TEST(WalkOrder, RemovesFoldersAnywhereAndKeepsTheRestInOrder) {
  Placed placed;
  for (const char* way : {"0", "1", "2", "10"}) placed.Make(way);
  placed.Remove("0");  // the first
  EXPECT_EQ(placed.Listed(), (std::vector<std::string>{"10", "1", "2", ""}));
  placed.Remove("1");  // a parent, with a subfolder still listed before it
  EXPECT_EQ(placed.Listed(), (std::vector<std::string>{"10", "2", ""}));
  placed.Remove("");  // the last
  placed.Remove("");  // harmless once it is gone
  EXPECT_EQ(placed.Listed(), (std::vector<std::string>{"10", "2"}));
  placed.Make("20");
  EXPECT_EQ(placed.Listed(), (std::vector<std::string>{"10", "20", "2"}));
  for (const char* way : {"10", "20", "2"}) placed.Remove(way);
  EXPECT_TRUE(placed.order.empty());
  EXPECT_EQ(placed.order.last(), nullptr);
}

}  // namespace
}  // namespace listing
