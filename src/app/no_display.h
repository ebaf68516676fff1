#pragma once

// The window needs a display, X11 or Wayland. Where there is none, or Qt's platform plugin cannot
// start, the program says so in one line on standard error and ends with this status, where Qt
// would abort.
inline constexpr int kNoDisplayStatus = 3;

// Whether the environment names a display (DISPLAY, WAYLAND_DISPLAY) or a platform for Qt
// (QT_QPA_PLATFORM); an empty value names none, as for Qt.
bool EnvironmentNamesDisplay();

// While it lives, a fatal message from Qt, which while the application starts means that no
// platform plugin could be initialized, ends the program with one line and kNoDisplayStatus; Qt's
// other messages go where they went before.
class PlatformFailureExit {
 public:
  PlatformFailureExit();
  ~PlatformFailureExit();
  PlatformFailureExit(const PlatformFailureExit&) = delete;
  PlatformFailureExit& operator=(const PlatformFailureExit&) = delete;
};
