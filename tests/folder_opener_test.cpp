#include "listing/folder_opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace listing {
namespace {

using testing::TempTree;

FolderId IdOf(int fd) {
  FolderId id{};
  bool mount_root = false;
  EXPECT_EQ(IdentifyFolder(fd, id, mount_root), 0);
  return id;
}

FolderId IdOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  const FolderId id = IdOf(fd);
  close(fd);
  return id;
}

// The tree's top folder and a, a/b, a/b/c below it, as the read-ahead read them.
struct Chain {
  Chain() {
    tree.Folder("a/b/c");
    std::shared_ptr<FolderNode> parent;
    std::string way = tree.root();
    for (const std::string name : {"", "a", "b", "c"}) {
      auto node = std::make_shared<FolderNode>();
      if (!name.empty()) way += "/" + name;
      // The path of the top folder; of a subfolder, the test's own place for its name.
      node->path = name.empty() ? tree.root() : name;
      node->name = node->path.c_str();
      node->parent = parent;
      node->id = IdOf(way);
      nodes.push_back(node);
      parent = node;
    }
  }
  ~Chain() {
    for (const int fd : opened) close(fd);
  }
  int Opened(int fd) {
    if (fd >= 0) opened.push_back(fd);
    return fd;
  }
  const FolderNode& top() const { return *nodes[0]; }
  const FolderNode& a() const { return *nodes[1]; }
  const FolderNode& b() const { return *nodes[2]; }
  const FolderNode& c() const { return *nodes[3]; }

  TempTree tree;
  std::vector<std::shared_ptr<FolderNode>> nodes;
  std::vector<int> opened;
  FolderOpener opener;
};

// Going up through "..": a folder moved since it was read is not taken for its old parent.
TEST(FolderOpener, ClimbsToAnAncestorThatIsStillAbove) {
  Chain chain;
  const int c_fd = chain.Opened(open(chain.tree.Path("a/b/c").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int a_fd = chain.Opened(chain.opener.ClimbTo(c_fd, chain.c(), chain.a()));
  ASSERT_GE(a_fd, 0);
  EXPECT_EQ(IdOf(a_fd), chain.a().id);
  EXPECT_EQ(chain.opener.opens(), 2u);
  EXPECT_GE(fcntl(c_fd, F_GETFD), 0) << "the descriptor climbed from is the caller's";
  EXPECT_EQ(IdOf(chain.Opened(chain.opener.OpenAbove(c_fd, chain.b().id))), chain.b().id);

  // Moved out from under a: ".." of b is no longer a.
  chain.tree.Folder("elsewhere");
  std::filesystem::rename(chain.tree.Path("a/b"), chain.tree.Path("elsewhere/b"));
  EXPECT_EQ(chain.opener.ClimbTo(c_fd, chain.c(), chain.a()), -ENOENT);
  EXPECT_EQ(chain.opener.OpenAbove(c_fd, chain.a().id), -ENOENT);
}

// Going down by name: each level must be the directory that was read, and no link is followed.
TEST(FolderOpener, OpensDownOnlyThroughTheFoldersThatWereRead) {
  const struct {
    const char* change;
    std::function<void(TempTree&)> make;
    int error;  // 0: c is reached
  } cases[] = {
      {"nothing", [](TempTree&) {}, 0},
      {"b replaced by another folder", [](TempTree& t) {
         std::filesystem::rename(t.Path("a/b"), t.Path("old-b"));
         t.Folder("a/b/c");
       }, ENOENT},
      {"b replaced by a link to it", [](TempTree& t) {
         std::filesystem::rename(t.Path("a/b"), t.Path("old-b"));
         t.Link("a/b", "../old-b");
       }, ENOTDIR},
      {"b removed", [](TempTree& t) { std::filesystem::remove_all(t.Path("a/b")); }, ENOENT},
  };
  for (const auto& c : cases) {
    Chain fresh;
    c.make(fresh.tree);
    const int top_fd = fresh.Opened(open(fresh.tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::vector<const FolderNode*> way{&fresh.c(), &fresh.b(), &fresh.a()};
    for (const int from : {top_fd, -1}) {
      std::vector<const FolderNode*> path = way;
      if (from < 0) path.push_back(&fresh.top());  // down from the top folder's path text
      const int fd = fresh.Opened(fresh.opener.OpenDown(from, path));
      if (c.error == 0) {
        ASSERT_GE(fd, 0) << c.change;
        EXPECT_EQ(IdOf(fd), fresh.c().id) << c.change;
      } else {
        EXPECT_EQ(fd, -c.error) << c.change << (from < 0 ? ", from the path text" : "");
      }
    }
    EXPECT_GE(fcntl(top_fd, F_GETFD), 0) << "the descriptor gone down from is the caller's";
  }
}

}  // namespace
}  // namespace listing
