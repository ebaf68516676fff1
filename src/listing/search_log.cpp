#include "listing/search_log.h"

#include <cstring>

namespace listing {

void SearchLog::RecordUnread(std::string_view folder, std::string_view reason) {
  if (!unread_.empty() && unread_.back().folder == folder && unread_.back().reason == reason) return;
  unread_.push_back({std::string(folder), std::string(reason)});
}

void SearchLog::RecordUnread(std::string_view folder, int error) { RecordUnread(folder, ErrorText(error)); }

std::string ErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace listing
