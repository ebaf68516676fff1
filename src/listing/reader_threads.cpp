#include "listing/reader_threads.h"

#include <sys/mman.h>
#include <unistd.h>

namespace listing {

namespace {

// Below the stack, a page that no thread may touch: one that ran past its stack faults there
// rather than writing over another mapping.
std::size_t GuardBytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

ReaderThreads::ReaderThreads(unsigned most, StartFn start) : start_(start) { threads_.reserve(most); }

ReaderThreads::~ReaderThreads() { JoinAll(); }

bool ReaderThreads::Start(void* (*run)(void*), void* argument) noexcept {
  if (refused_ || threads_.size() == threads_.capacity()) return false;
  const std::size_t guard = GuardBytes();
  void* mapping = mmap(nullptr, guard + kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  pthread_attr_t attributes;
  bool started = false;
  if (mapping != MAP_FAILED && mprotect(mapping, guard, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0) {
    pthread_t id;
    started = pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + guard, kStackBytes) == 0 &&
              start_(&id, &attributes, run, argument) == 0;
    pthread_attr_destroy(&attributes);
    if (started) threads_.push_back({id, mapping});  // within the room reserved
  }
  if (!started) {
    if (mapping != MAP_FAILED) munmap(mapping, guard + kStackBytes);
    refused_ = true;
  }
  return started;
}

void ReaderThreads::JoinAll() noexcept {
  refused_ = true;
  for (const Thread& thread : threads_) {
    pthread_join(thread.id, nullptr);
    munmap(thread.mapping, GuardBytes() + kStackBytes);
  }
  threads_.clear();
}

}  // namespace listing
