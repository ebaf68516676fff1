#pragma once

namespace text {

// Runs the memory's jobs of bringing fresh pages in ahead of their first use, on a thread other
// than the one that will use them, so that the system's mapping and zeroing of fresh pages is paid
// off that thread.
class PageWarmer {
 public:
  // A job: `run` true when it is to do its work, false when it is told that it will not be run.
  using Job = void (*)(bool run) noexcept;

  // Has `job(true)` run soon, or `job(false)`, exactly once either way, on any thread, with no
  // lock of the warmer's held; false when it will not take the job, which is then not called.
  // Called with BlockMemory's lock held: it takes no lock that is held around a use of
  // BlockMemory. Throws nothing.
  virtual bool Warm(Job job) noexcept = 0;

 protected:
  ~PageWarmer() = default;
};

}  // namespace text
