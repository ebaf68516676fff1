#pragma once

namespace text {

// Runs the memory's jobs of bringing fresh pages in ahead of their first use, on a thread other
// than the one that will use them, so that the system's mapping and zeroing of fresh pages is paid
// off that thread.
class PageWarmer {
 public:
  // A job: `run` true when it is to do its work, false when it is told that it will not be run.
  using Job = void (*)(bool run) noexcept;
  // Gives back what the jobs made that nothing uses yet.
  using GiveBack = void (*)() noexcept;

  // Has `job(true)` run when one of the warmer's threads is free, or `job(false)` where none comes
  // to it, exactly once either way, on any thread, with no lock of the warmer's held; false when it
  // will not take the job (it has no thread, or has stopped), which is then not called. Where the
  // warmer runs out of memory, it calls `give_back` once the jobs it took have run or been told
  // they will not, so that what they made is memory the listing may use again. Called with
  // BlockMemory's lock held: it takes no lock that is held around a use of BlockMemory. Throws
  // nothing.
  virtual bool Warm(Job job, GiveBack give_back) noexcept = 0;

 protected:
  ~PageWarmer() = default;
};

}  // namespace text
