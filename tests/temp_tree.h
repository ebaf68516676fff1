#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace listing::testing {

// A real folder tree under `parent`, or by default the system's temporary folder, removed again
// with everything in it.
class TempTree {
 public:
  explicit TempTree(const std::string& parent = "");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The tree's own folder, without a separator at its end.
  const std::string& root() const { return root_; }
  // root() + "/" + relative
  std::string Path(const std::string& relative) const;

  // Each creates what it names below root(), with any missing folders on the way.
  void File(const std::string& relative);
  void Folder(const std::string& relative);
  void Link(const std::string& relative, const std::string& target);
  // A chain of `depth` folders named "d" below root(), each in the one before, with a file "f" in
  // root() and in every `file_every`th folder down, and in the deepest. Made a level at a time
  // relative to the one above, so no path is too long for it. Returns the files, outermost first.
  std::vector<std::string> Chain(int depth, int file_every);

 private:
  std::string root_;
};

// Where to make a tree of very many folders: the system's tmpfs, where it has one, which takes a
// chain of 100,000 folders down in seconds where a disk's file system takes ten times as long; else
// the default.
std::string ManyFoldersParent();

// The paths `find FOLDER EXPRESSION...` prints, in its order.
std::vector<std::string> Find(const std::string& folder, std::vector<std::string> expression);
// The lines `find FOLDER ! -type d` prints: every file below the folder.
std::vector<std::string> FindFiles(const std::string& folder);

// Root reads every folder, so a test of unreadable folders reads as an ordinary user (nobody)
// while this lives; every thread of the process switches, and threads started meanwhile start so.
class AsUnprivilegedUser {
 public:
  AsUnprivilegedUser();
  ~AsUnprivilegedUser();
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

 private:
  bool switched_;
};

// The numbers of the descriptors the process has open, but the one that lists them.
std::set<int> OpenDescriptorNumbers();
// The descriptors the process has open, at any number.
std::size_t OpenDescriptors();

// Runs `body` in a child process and returns its exit status (0 when it returned true).
int InChild(const std::function<bool()>& body);

}  // namespace listing::testing
