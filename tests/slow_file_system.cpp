// A slow file system under the listing tests it is linked with, as a network share answers: this
// program puts its own openat and getdents64 before the C library's, and each waits a round trip
// before it is made, on every thread. The read-ahead then finds its reads waiting rather than
// running, and reads with many more threads than the cores; what it lists must not change.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>

#include <cstdarg>

namespace {

// A round trip, long against what a read of a small folder runs even under the sanitizers.
constexpr long kRoundTripNanoseconds = 300'000;

void WaitARoundTrip() {
  timespec wait{0, kRoundTripNanoseconds};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int openat(int fd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  // O_TMPFILE holds O_DIRECTORY's bit, which every folder's open sets: only the whole of it
  // says that a mode was passed.
  const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  const mode_t mode = has_mode ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
  va_end(arguments);
  static auto* const next = Next<int(int, const char*, int, ...)>("openat");
  WaitARoundTrip();
  return next(fd, path, flags, mode);
}

ssize_t getdents64(int fd, void* buffer, size_t length) noexcept {
  static auto* const next = Next<ssize_t(int, void*, size_t)>("getdents64");
  WaitARoundTrip();
  return next(fd, buffer, length);
}

}  // extern "C"
