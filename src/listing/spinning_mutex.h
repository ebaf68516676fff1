#pragma once

#include <atomic>

namespace listing {

// A lock held for a few hundred nanoseconds at a time by many threads: one that finds it taken
// spins a little before it sleeps, since waking a sleeper costs far more than the wait.
class SpinningMutex {
 public:
  void lock() {
    for (int i = 0; i < kSpins; ++i) {
      if (try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    // 2: taken, and someone may sleep on it.
    while (state_.exchange(2, std::memory_order_acquire) != 0) state_.wait(2, std::memory_order_relaxed);
  }
  bool try_lock() {
    int free = 0;
    return state_.load(std::memory_order_relaxed) == 0 &&
           state_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void unlock() {
    if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
  }

 private:
  static constexpr int kSpins = 200;
  std::atomic<int> state_ = 0;  // 0 free, 1 taken, 2 taken with sleepers maybe
};

}  // namespace listing
