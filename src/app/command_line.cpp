/*
 * Sorts the arguments from left to right before the toolkit starts, and settles whether the
 * program answers on the terminal or goes on to its window. The first argument that asks for help
 * or the version, or that is refused, ends the scan with a status. Options meant for Qt are passed
 * over, a separate value together with its option. Once the scan gets through, the environment
 * must name a display unless an option did. The arguments are left unchanged, so Qt can still read
 * them all.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "no_display.h"

namespace {

constexpr std::string_view kHelp = R"(Usage: filelist [OPTION]...
Opens a window that lists every file below a folder, one full path per line.

Type a folder into the field and press a button; the text box shows one file a line:
  Vorlask, Pellund  walk the tree and list each file as they meet it, depth first,
                    hidden files and folders included; symbolic links are listed,
                    never followed. The last line is "success" when every folder
                    could be read.
  Quiraset          lists each folder's files before its subfolders' contents,
                    hidden folders left out, and adds no "success" line.
When a folder below could not be read, the last line of every button is
  incomplete: N folders could not be read; first "PATH": REASON
When the typed folder itself cannot be opened, this is the only line:
  cannot open folder "FOLDER": REASON

Options:
  -h, --help     print this help and exit
      --version  print the version and exit

Qt's own options, such as -platform NAME, -display DISPLAY and -style STYLE, go to Qt.
)";

// Qt's documented options (QGuiApplication, QApplication and the X11 platform), with one dash or
// two; a value follows as the next argument, or after "=" where Qt reads that form.
constexpr std::array<std::string_view, 2> kQtFlags = {"reverse", "widgetcount"};
constexpr std::array<std::string_view, 13> kQtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qmljsdebugger", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",      "style",
    "stylesheet"};
// These names are in the list above too, so both "-style fusion" and "-style=fusion" pass, while
// "-platform=xcb" is refused as unknown.
constexpr std::array<std::string_view, 3> kQtOptionsWithAttachedValue = {"qmljsdebugger", "style", "stylesheet"};

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  bool names_display = false;  // with -platform or -display, whether a display is needed is Qt's to say
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      out << kHelp;
      return 0;
    }
    if (arg == "--version") {
      out << "filelist " << FILELIST_VERSION << '\n';
      return 0;
    }
    std::string_view name = arg;
    // Takes one of two dashes, so that "--style" and "-style" compare alike; "---style" keeps one
    // too many and matches no name below.
    if (name.starts_with("--")) name.remove_prefix(1);
    // Catches an empty argument, a plain word and a lone "-", and also "--", which the line above
    // has cut to "-".
    if (name.size() < 2 || !name.starts_with('-')) {
      err << "filelist: unexpected argument '" << arg << "': the folder is typed into the window\n";
    } else {
      name.remove_prefix(1);
      const std::size_t equals = name.find('=');
      if (equals != std::string_view::npos) {
        if (IsOneOf(name.substr(0, equals), kQtOptionsWithAttachedValue)) continue;
        err << "filelist: unknown option '" << arg << "'\n";
      } else if (IsOneOf(name, kQtFlags)) {
        continue;
      } else if (!IsOneOf(name, kQtOptionsWithValue)) {
        err << "filelist: unknown option '" << arg << "'\n";
      } else if (i + 1 < argc) {
        // The next argument is skipped unseen: in "-platform --help" the second word is the value
        // and prints no help.
        names_display = names_display || name == "platform" || name == "display";
        ++i;  // the option's value, Qt's to read
        continue;
      } else {
        err << "filelist: option '" << arg << "' needs a value\n";
      }
    }
    // Only the branches that reported an error get here; the accepted options have continued the
    // loop.
    err << "Try 'filelist --help' for the options.\n";
    return 2;
  }
  if (!names_display && !EnvironmentNamesDisplay()) {
    err << "filelist: cannot open the window: there is no display (X11 or Wayland): DISPLAY and "
           "WAYLAND_DISPLAY are not set\n";
    return kNoDisplayStatus;
  }
  return std::nullopt;
}
