/*
 * Replaces the global operator new and delete so that a test can make a chosen allocation fail or
 * count allocations. Each form of new goes through Allocate, which asks Refused before it takes
 * memory from malloc or aligned_alloc. The settings are file-wide atomics, not members, so only
 * one FailingAllocations or CountAllocations can be in force at a time: arming again overwrites
 * the one before. Arm comes after the other settings are stored, since it switches the mode on.
 */
#include "failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace listing::testing {

namespace {

enum class Mode { kOff, kCounting, kFailing };

std::atomic<Mode> mode = Mode::kOff;
std::atomic<std::thread::id> owner;
std::atomic<OnThreads> chosen = OnThreads::kThisOne;
std::atomic<bool> persistent = false;
std::atomic<long long> left;  // allocations before the one that fails
// Holds the failures in kFailing mode and the matching allocations in kCounting mode.
std::atomic<std::size_t> counted = 0;
std::atomic<std::size_t> sized = 0;       // the only size that counts, or 0
std::atomic<std::size_t> sized_too = 0;  // another that counts, or 0

bool Chosen() {
  const bool own = std::this_thread::get_id() == owner.load(std::memory_order_relaxed);
  // Equality covers both choices: the arming thread matches under kThisOne (true == true), any
  // other thread under kOthers (false == false).
  return own == (chosen.load(std::memory_order_relaxed) == OnThreads::kThisOne);
}

// True when this allocation is to fail; takes no memory.
bool Refused(std::size_t size) {
  const Mode now = mode.load(std::memory_order_acquire);
  if (now == Mode::kOff || !Chosen()) return false;
  // An allocation of another size returns here, before the countdown, so it does not use up a
  // place before the nth.
  if (const std::size_t only = sized.load(std::memory_order_relaxed);
      only != 0 && size != only && size != sized_too.load(std::memory_order_relaxed))
    return false;
  if (now == Mode::kCounting) {
    counted.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const long long before = left.fetch_sub(1, std::memory_order_relaxed);
  // With left at 3, successive calls see 3, 2 and 1, and the third fails; later ones see 0 and
  // below and fail only when persistent. The atomic decrement gives each thread its own value, so
  // just one sees 1.
  if (before == 1 || (before < 1 && persistent.load(std::memory_order_relaxed))) {
    counted.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  if (Refused(size)) return nullptr;
  // malloc(0) may return null, which AllocateOrThrow would take for a failure.
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become 128.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  if (void* memory = Allocate(size, alignment)) return memory;
  throw std::bad_alloc();
}

void Arm(Mode to, OnThreads on) {
  owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  chosen.store(on, std::memory_order_relaxed);
  counted.store(0, std::memory_order_relaxed);
  // Stored last, with release: a thread whose acquire load in Refused sees the new mode also sees
  // the settings stored before it.
  mode.store(to, std::memory_order_release);
}

}  // namespace

FailingAllocations::FailingAllocations(std::size_t nth, OnThreads on, bool from_then_on, std::size_t only_size,
                                       std::size_t or_size) {
  sized.store(only_size, std::memory_order_relaxed);
  sized_too.store(or_size, std::memory_order_relaxed);
  left.store(static_cast<long long>(nth), std::memory_order_relaxed);
  persistent.store(from_then_on, std::memory_order_relaxed);
  Arm(Mode::kFailing, on);
}

FailingAllocations::~FailingAllocations() { mode.store(Mode::kOff, std::memory_order_release); }

std::size_t FailingAllocations::failed() const { return counted.load(std::memory_order_relaxed); }

std::size_t CountAllocations(OnThreads on, const std::function<void()>& body) {
  // Zero makes every size count; sized_too needs no reset, as it is read only when sized is
  // nonzero.
  sized.store(0, std::memory_order_relaxed);
  Arm(Mode::kCounting, on);
  body();
  mode.store(Mode::kOff, std::memory_order_release);
  return counted.load(std::memory_order_relaxed);
}

}  // namespace listing::testing

using listing::testing::Allocate;
using listing::testing::AllocateOrThrow;

// Alignment 0 asks for no more than malloc gives, so Allocate takes its malloc branch.
void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
// Calls Allocate directly, because an exception leaving a noexcept function would end the process.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
// free takes back memory from both malloc and aligned_alloc, so every form of delete can ignore
// size and alignment.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
