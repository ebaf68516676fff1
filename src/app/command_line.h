#pragma once

#include <optional>
#include <ostream>

// Reads the program's own options before the toolkit starts, so that they answer without a
// display: --help and --version print to `out` and give exit status 0; an argument that neither
// the program nor Qt takes is reported on `err` with status 2. Qt's own options (-platform,
// -style, ...) are left for Qt. Where neither they nor the environment name a display or a platform,
// there is none to open the window on: reported on `err` with kNoDisplayStatus. No value means:
// open the window.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
