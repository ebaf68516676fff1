/*
 * Splits a search pattern into views without copying, so the pattern's text must outlive the
 * result.
 */
#include "listing/folder_search.h"

namespace listing {

SplitPattern Split(std::string_view pattern) {
  const std::size_t slash = pattern.rfind('/');
  if (slash == std::string_view::npos) return {"", pattern, "."};
  const std::string_view folder = pattern.substr(0, slash);
  // With "/a/b*", slash is 2, giving folder "/a", mask "b*" and open "/a".
  return {folder, pattern.substr(slash + 1), slash == 0 ? pattern.substr(0, 1) : folder};
}

}  // namespace listing
