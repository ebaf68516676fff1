#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace listing {

// A folder that a search could not read, with the system's reason.
struct UnreadFolder {
  std::string folder;
  std::string reason;
};

// What the searches of one listing met on the way: how many folders they opened, and every folder
// they could not read. A folder that was read but matched nothing is not a failure.
class SearchLog {
 public:
  void RecordOpened() { ++opened_; }
  // A folder that could not be opened or read. The collector searches each folder twice in a row,
  // so the same failure met again at once is one unread folder, not two.
  void RecordUnread(std::string_view folder, std::string_view reason);
  // The same, with the reason that the system gives for `error`.
  void RecordUnread(std::string_view folder, int error);

  std::size_t opened() const { return opened_; }
  const std::vector<UnreadFolder>& unread() const { return unread_; }
  // True when not even the folder the listing started in could be opened.
  bool StartFolderUnread() const { return opened_ == 0 && !unread_.empty(); }

 private:
  std::size_t opened_ = 0;
  std::vector<UnreadFolder> unread_;
};

// The system's words for an errno value, e.g. "No such file or directory".
std::string ErrorText(int error);

}  // namespace listing
