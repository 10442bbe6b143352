// Byte buffers for whole pictures, whose memory the system hands over already faulted in.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace tk {

// Large blocks come from mmap with MAP_POPULATE: faulting twelve megabytes in one call is
// several times cheaper than taking the faults page by page while the bytes are first written.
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
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) ::operator delete(p);
    else munmap(p, bytes);
  }
  template <class U>
  bool operator==(const PrefaultedAllocator<U>&) const { return true; }
};

using ByteBuffer = std::vector<std::uint8_t, PrefaultedAllocator<std::uint8_t>>;

}  // namespace tk
