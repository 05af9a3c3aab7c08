#pragma once

// The most heap a stretch of a test held at once, and how many blocks it
// allocated (work that grows with what a stretch reads and builds, counted
// rather than timed), by a replacement of the global operator new and
// delete. One source file of a test binary includes it as it is (it defines
// them); any other defines TOVIX_ALLOCATION_PEAK_READ_ONLY first, and only
// reads the counts. Sanitizers put allocators of their own in place, so
// under them nothing is replaced and `counted()` is false.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVIX_ALLOCATION_PEAK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOVIX_ALLOCATION_PEAK 0
#endif
#endif
#ifndef TOVIX_ALLOCATION_PEAK
#define TOVIX_ALLOCATION_PEAK 1
#endif

namespace tovix_testing {

inline std::atomic<std::size_t> heap_now{0};
inline std::atomic<std::size_t> heap_peak{0};
inline std::atomic<std::size_t> heap_blocks{0};  // allocated so far

[[nodiscard]] inline bool counted() { return TOVIX_ALLOCATION_PEAK != 0; }

// Starts a stretch: the peak is what is held now.
inline void reset_peak() { heap_peak.store(heap_now.load()); }

// The most held since `reset_peak`, beyond what was held then (`from`).
[[nodiscard]] inline std::size_t peak_since(std::size_t from) {
  const std::size_t peak = heap_peak.load();
  return peak > from ? peak - from : 0;
}

}  // namespace tovix_testing

#if TOVIX_ALLOCATION_PEAK && !defined(TOVIX_ALLOCATION_PEAK_READ_ONLY)
namespace tovix_testing::detail {

// Each block carries its size in front, kept at the alignment new promises.
constexpr std::size_t HEADER = alignof(std::max_align_t);

// Not inlined: the compiler would otherwise pair a `new` it sees with the
// `free` inside and warn of a mismatch that is not one.
[[gnu::noinline]] inline void* allocate(std::size_t size) {
  void* block = std::malloc(size + HEADER);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  heap_blocks.fetch_add(1);
  const std::size_t now = heap_now.fetch_add(size) + size;
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + HEADER;
}

[[gnu::noinline]] inline void release(void* p) {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - HEADER;
  heap_now.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace tovix_testing::detail

void* operator new(std::size_t size) {
  if (void* p = tovix_testing::detail::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tovix_testing::detail::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return tovix_testing::detail::allocate(size); }
void operator delete(void* p) noexcept { tovix_testing::detail::release(p); }
void operator delete[](void* p) noexcept { tovix_testing::detail::release(p); }
void operator delete(void* p, std::size_t) noexcept { tovix_testing::detail::release(p); }
void operator delete[](void* p, std::size_t) noexcept { tovix_testing::detail::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { tovix_testing::detail::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { tovix_testing::detail::release(p); }
#endif
