/*
 * Turns a search log into a listing's last line by testing in order: start folder unread,
 * everything read, then the parts of an incomplete line.
 */
#include "listing/closing_line.h"

#include <cerrno>

namespace listing {

std::optional<std::string> ClosingLine(const SearchLog& log, std::string_view typed_folder, bool announce_success) {
  // A folder whose text found no room failed for want of memory.
  const std::string first_reason = log.unread().empty() ? ErrorText(ENOMEM) : log.unread().front().reason;
  if (log.StartFolderUnread()) return "cannot open folder \"" + std::string(typed_folder) + "\": " + first_reason;
  if (log.complete()) return announce_success ? std::optional<std::string>("success") : std::nullopt;
  std::string line = "incomplete: ";
  if (log.stopped() != 0) line += "stopped early: " + ErrorText(log.stopped());
  const std::size_t count = log.unread_count();
  if (count == 0) return line;
  if (log.stopped() != 0) line += "; ";
  line += std::to_string(count) + (count == 1 ? " folder" : " folders") + " could not be read";
  // The count can be above zero with no entry kept: for 2 folders the line ends "2 folders could
  // not be read: " and the ENOMEM text.
  if (log.unread().empty()) return line + ": " + first_reason;
  return line + "; first \"" + log.unread().front().folder + "\": " + first_reason;
}

}  // namespace listing
