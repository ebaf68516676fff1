#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "listing/search_log.h"

namespace listing {

// What a listing's output ends with, judged from its search log:
// - the start folder could not be opened: `cannot open folder "F": REASON`, F as the user typed it,
//   which then stands alone in the output;
// - folders below it could not be read: `incomplete: N folders could not be read; first "P": REASON`;
// - the listing stopped early (memory ran out): `incomplete: stopped early: REASON`, followed by
//   `; N folders could not be read; first "P": REASON` when some were;
// - everything was read: "success" where the listing announces it, else nothing.
// A folder whose text the log had no room for is counted, and named by its reason alone.
std::optional<std::string> ClosingLine(const SearchLog& log, std::string_view typed_folder, bool announce_success);

}  // namespace listing
