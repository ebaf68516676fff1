#include "listing/reader_threads.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace listing {
namespace {

// Where each thread found its stack, and whether it was the size given rather than the default.
std::array<std::atomic<void*>, 3> stacks;
std::atomic<int> small_stacks = 0;

void* Read(void* slot) {
  pthread_attr_t attributes;
  void* stack = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstack(&attributes, &stack, &size);
    pthread_attr_destroy(&attributes);
  }
  stacks[reinterpret_cast<std::size_t>(slot)] = stack;
  if (size == ReaderThreads::kStackBytes) ++small_stacks;
  return nullptr;
}

bool Mapped(void* address) {
  unsigned char resident;
  return mincore(address, 1, &resident) == 0 || errno != ENOMEM;
}

TEST(ReaderThreads, RunsEachOnASmallStackOfItsOwnAndGivesItBack) {
  ReaderThreads threads(3);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(threads.Start(Read, reinterpret_cast<void*>(i)));
  EXPECT_FALSE(threads.Start(Read, nullptr)) << "no more than the room made";
  EXPECT_EQ(threads.size(), 3u);
  threads.JoinAll();
  EXPECT_EQ(small_stacks, 3);
  for (const std::atomic<void*>& stack : stacks) {
    ASSERT_NE(stack.load(), nullptr);
    EXPECT_FALSE(Mapped(stack.load())) << "its stack is given back once it is joined";
  }
  EXPECT_FALSE(threads.Start(Read, nullptr)) << "none after the join";
}

int refused_starts = 0;
int RefuseStart(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  ++refused_starts;
  return EAGAIN;  // what pthread_create tells a user allowed no more threads
}

// The system's answer would be the same at every folder of the listing: it is asked once.
TEST(ReaderThreads, TriesNoOtherStartAfterOneFailed) {
  ReaderThreads threads(8, RefuseStart);
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(threads.Start(Read, nullptr));
  EXPECT_EQ(refused_starts, 1);
  EXPECT_EQ(threads.size(), 0u);
}

}  // namespace
}  // namespace listing
