#pragma once

#include <cstddef>

namespace text {

// Brings memory's pages in ahead of their first use, on a thread other than the one that will use
// them, so that the system's zeroing of fresh pages is paid off that thread.
class PageWarmer {
 public:
  // Called once the range's pages are in, or once it is clear that they will not be brought in.
  using Done = void (*)(void* begin) noexcept;

  // Asks for [begin, begin + bytes), fresh memory that no one else touches until `done(begin)` has been
  // called, to be brought in soon, and returns at once: true when it will be, and then `done`
  // is called exactly once, on any thread, with no lock of the warmer's held; false when it will
  // not, and `done` is not called. Writes to the range, but only zeros to memory that is fresh.
  // Called with BlockMemory's lock held: it takes no lock that is held around a use of
  // BlockMemory. Throws nothing.
  virtual bool Warm(void* begin, std::size_t bytes, Done done) noexcept = 0;

 protected:
  ~PageWarmer() = default;
};

}  // namespace text
