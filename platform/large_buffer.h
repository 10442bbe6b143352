// Byte buffers for whole pictures, whose memory the system hands over already faulted in.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tk {

namespace detail {

// A large block kept, on request, for the next large buffer instead of going back to the system.
struct SpareBlock {
  std::mutex mutex;
  bool keepNext = false;
  void* block = nullptr;
  std::size_t bytes = 0;  // whole pages
};

inline SpareBlock& Spare() {
  static SpareBlock spare;
  return spare;
}

inline std::size_t WholePages(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// The kept block when it fits `bytes` to within a little, trimmed to its pages; else nullptr.
inline void* TakeSpare(std::size_t bytes) {
  constexpr std::size_t kLeeway = std::size_t{1} << 16;
  SpareBlock& s = Spare();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::size_t want = WholePages(bytes);
  if (!s.block || s.bytes < want || s.bytes - want > kLeeway) return nullptr;
  if (s.bytes > want) munmap(static_cast<char*>(s.block) + want, s.bytes - want);
  return std::exchange(s.block, nullptr);
}

// Keeps the block when asked to, else lets it go, together with any kept block nobody took.
inline void GiveBack(void* p, std::size_t bytes) {
  SpareBlock& s = Spare();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.block) munmap(std::exchange(s.block, nullptr), s.bytes);
  if (std::exchange(s.keepNext, false)) {
    s.block = p;
    s.bytes = WholePages(bytes);
  } else {
    munmap(p, bytes);
  }
}

}  // namespace detail

// Large blocks come from mmap with MAP_POPULATE: faulting twelve megabytes in one call is
// several times cheaper than taking the faults page by page while the bytes are first written.
// Elements are left as the memory holds them (zero from the system) unless a value is given.
template <class T>
struct PrefaultedAllocator {
  using value_type = T;
  static constexpr std::size_t kLargeBytes = std::size_t{1} << 20;

  PrefaultedAllocator() = default;
  template <class U>
  PrefaultedAllocator(const PrefaultedAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) return static_cast<T*>(::operator new(bytes));
    if (void* kept = detail::TakeSpare(bytes)) return static_cast<T*>(kept);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) ::operator delete(p);
    else detail::GiveBack(p, bytes);
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const PrefaultedAllocator<U>&) const { return true; }
};

using ByteBuffer = std::vector<std::uint8_t, PrefaultedAllocator<std::uint8_t>>;

// Lets the buffer go, keeping a large one's memory for the next large buffer made, whose pages
// are then already faulted in: a file written from memory and read straight back reuses them.
// A kept block that nothing takes goes when another large buffer is let go.
inline void KeepForNextBuffer(ByteBuffer& buffer) {
  if (buffer.capacity() >= PrefaultedAllocator<std::uint8_t>::kLargeBytes) {
    std::lock_guard<std::mutex> lock(detail::Spare().mutex);
    detail::Spare().keepNext = true;
  }
  ByteBuffer().swap(buffer);
}

}  // namespace tk
