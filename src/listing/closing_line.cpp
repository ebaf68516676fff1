#include "listing/closing_line.h"

namespace listing {

std::optional<std::string> ClosingLine(const SearchLog& log, std::string_view typed_folder, bool announce_success) {
  if (log.StartFolderUnread())
    return "cannot open folder \"" + std::string(typed_folder) + "\": " + log.unread().front().reason;
  if (log.unread().empty()) return announce_success ? std::optional<std::string>("success") : std::nullopt;
  const std::size_t count = log.unread().size();
  const UnreadFolder& first = log.unread().front();
  return "incomplete: " + std::to_string(count) + (count == 1 ? " folder" : " folders") + " could not be read; first \"" +
         first.folder + "\": " + first.reason;
}

}  // namespace listing
