#pragma once

#include <functional>
#include <string>
#include <vector>

namespace listing::testing {

// A real folder tree under the system's temporary folder, removed again with everything in it.
class TempTree {
 public:
  TempTree();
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

 private:
  std::string root_;
};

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

// Runs `body` in a child process and returns its exit status (0 when it returned true).
int InChild(const std::function<bool()>& body);

}  // namespace listing::testing
