/*
 * Replaces the global operator new and delete so every heap block is counted by its usable size in
 * two atomics: live bytes and their peak. Benchmarks reset the peak to the current live count
 * before a measured step, then read both figures afterwards.
 */
#include "HeapCounter.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

// A zero-byte request gets one byte, so a distinct pointer comes back. The peak is raised by
// compare-exchange, retrying until it holds at least the new live total.
void* allocate(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (!memory) throw std::bad_alloc();
  const auto usable = malloc_usable_size(memory);
  const auto now = liveBytes.fetch_add(usable) + usable;
  auto peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return memory;
}

void release(void* memory) noexcept {
  if (!memory) return;
  // Subtracts the same usable size that was added at allocation, so live bytes fall back by
  // exactly that block.
  liveBytes.fetch_sub(malloc_usable_size(memory));
  std::free(memory);
}
}  // namespace

namespace bench {
std::size_t liveHeapBytes() {
  return liveBytes.load();
}
std::size_t peakHeapBytes() {
  return peakBytes.load();
}
void resetHeapPeak() {
  peakBytes = liveBytes.load();
}
}  // namespace bench

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* memory) noexcept {
  release(memory);
}
void operator delete[](void* memory) noexcept {
  release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  release(memory);
}
