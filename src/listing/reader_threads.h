#pragma once

#include <pthread.h>

#include <cstddef>
#include <vector>

namespace listing {

// The read-ahead's threads, each on a stack of its own mapping, sized for what a reader does: it
// does not recurse, so a small part of the 8 MiB a thread reserves by default is ample, and a
// listing of any width fits in a small address space. A stack goes back to the system as its
// thread is joined. Once a start fails (no thread allowed, or no room for its stack), no other is
// tried: the system's answer would be the same at every folder. Not safe to use from two threads
// at once; the read-ahead calls it under its lock.
class ReaderThreads {
 public:
  // How a thread is started: pthread_create, or a stand-in that tests make fail.
  using StartFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

  // Room for `most` threads; throws std::bad_alloc when there is none.
  explicit ReaderThreads(unsigned most, StartFn start = pthread_create);
  // Joins them all.
  ~ReaderThreads();
  ReaderThreads(const ReaderThreads&) = delete;
  ReaderThreads& operator=(const ReaderThreads&) = delete;

  // Runs `run(argument)` on a new thread; false, and for every start after it too, when it could
  // not, or when `most` have started.
  bool Start(void* (*run)(void*), void* argument) noexcept;
  // Waits for every thread to end, and gives back their stacks; none is started after.
  void JoinAll() noexcept;
  // The threads started and not joined.
  std::size_t size() const { return threads_.size(); }
  bool empty() const { return threads_.empty(); }

  // What each stack holds, the thread's static TLS at its top among it. A reader was seen to use
  // 6.7 KiB in a plain build over the 1.1M tree, /usr and the small folders, 11 KiB under
  // AddressSanitizer; ThreadSanitizer's TLS alone comes to some 780 KiB.
#if defined(__SANITIZE_THREAD__)
  static constexpr std::size_t kStackBytes = std::size_t{2} << 20;
#elif defined(__SANITIZE_ADDRESS__)
  static constexpr std::size_t kStackBytes = std::size_t{256} << 10;
#else
  static constexpr std::size_t kStackBytes = std::size_t{128} << 10;
#endif

 private:
  struct Thread {
    pthread_t id;
    void* mapping;
  };

  const StartFn start_;
  std::vector<Thread> threads_;
  bool refused_ = false;
};

}  // namespace listing
