#include "listing/search_log.h"

#include <cstring>
#include <functional>
#include <new>

namespace listing {

namespace {

// Into `buffer`, without memory of its own: the GNU strerror_r may return a static text instead.
const char* ErrorText(int error, char (&buffer)[256]) { return strerror_r(error, buffer, sizeof buffer); }

}  // namespace

void SearchLog::RecordUnread(std::string_view folder, std::string_view reason) noexcept {
  if (unrecorded_ == 0) {
    if (!unread_.empty() && unread_.back().folder == folder && unread_.back().reason == reason) return;
    try {
      unread_.push_back({std::string(folder), std::string(reason)});
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  // Once one has found no room, the later ones are counted, not kept, so that the first kept
  // stays the first there was.
  const std::size_t hash = std::hash<std::string_view>{}(folder) ^ (std::hash<std::string_view>{}(reason) << 1);
  if (unrecorded_ > 0 && hash == last_unrecorded_) return;
  last_unrecorded_ = hash;
  ++unrecorded_;
}

void SearchLog::RecordUnread(std::string_view folder, int error) noexcept {
  char buffer[256];
  RecordUnread(folder, std::string_view(ErrorText(error, buffer)));
}

std::string ErrorText(int error) {
  char buffer[256];
  return ErrorText(error, buffer);
}

}  // namespace listing
