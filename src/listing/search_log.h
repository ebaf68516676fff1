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

// What the searches of one listing met on the way: how many folders they opened, every folder they
// could not read, and whether the listing stopped before it was through. A folder that was read but
// matched nothing is not a failure. Recording takes no memory that it cannot do without: a folder
// whose text finds no room is counted all the same.
class SearchLog {
 public:
  void RecordOpened() { ++opened_; }
  // A folder that could not be opened or read. The collector searches each folder twice in a row,
  // so the same failure met again at once is one unread folder, not two.
  void RecordUnread(std::string_view folder, std::string_view reason) noexcept;
  // The same, with the reason that the system gives for `error`.
  void RecordUnread(std::string_view folder, int error) noexcept;
  // The listing ended early for `error` (ENOMEM: memory ran out), keeping what it had listed. The
  // first reason stands.
  void RecordStopped(int error) noexcept {
    if (stopped_ == 0) stopped_ = error;
  }

  std::size_t opened() const { return opened_; }
  // The unread folders whose texts could be kept, the first ones.
  const std::vector<UnreadFolder>& unread() const { return unread_; }
  // Every unread folder, those among them whose texts found no room too.
  std::size_t unread_count() const { return unread_.size() + unrecorded_; }
  // Why the listing stopped early, or 0.
  int stopped() const { return stopped_; }
  // True when every folder was read and the listing went through.
  bool complete() const { return unread_count() == 0 && stopped_ == 0; }
  // True when not even the folder the listing started in could be opened.
  bool StartFolderUnread() const { return opened_ == 0 && unread_count() > 0; }

 private:
  std::size_t opened_ = 0;
  std::vector<UnreadFolder> unread_;
  // Unread folders with no room for their texts, and the last one's, told by its hash.
  std::size_t unrecorded_ = 0;
  std::size_t last_unrecorded_ = 0;
  int stopped_ = 0;
};

// The system's words for an errno value, e.g. "No such file or directory".
std::string ErrorText(int error);

}  // namespace listing
