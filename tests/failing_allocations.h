#pragma once

#include <cstddef>
#include <functional>

namespace listing::testing {

// The threads whose allocations a FailingAllocations counts: the one that made it, or all others
// (the folder search's readers).
enum class OnThreads { kThisOne, kOthers };

// While it lives, the nth allocation through operator new (1 being the next) on the chosen threads
// fails, as it does when memory has run out: a throwing new throws std::bad_alloc, a nothrow one
// returns null. With `from_then_on`, every one after it fails too. The test binary that uses it
// replaces the global operator new and delete (with malloc and free beneath, which the sanitizers
// keep intercepting); while none lives they only pass the calls on. With `only_size`, only the
// allocations of exactly that many bytes (or of `or_size`) count, and fail.
class FailingAllocations {
 public:
  FailingAllocations(std::size_t nth, OnThreads on, bool from_then_on, std::size_t only_size = 0,
                     std::size_t or_size = 0);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // The allocations that failed so far.
  std::size_t failed() const;
};

// The allocations through operator new on the chosen threads while `body` runs, none failing.
std::size_t CountAllocations(OnThreads on, const std::function<void()>& body);

}  // namespace listing::testing
