// The one allocation point for scratch memory, and the owner that releases it on every path.
//
// Every work array of the library is a Scratch<T>. Allocation never throws: Allocate reports failure and
// the routine returns kNoMemory. Tests can make the Nth allocation of the calling thread fail.
//
// Large blocks released by a thread are kept (a bounded number and total size) for that thread's later
// acquisitions, so that repeated calls reuse pages already mapped; every acquisition still counts for
// FailAllocationAt. A thread's kept blocks are freed when it ends, and yield when memory runs short: an
// acquisition that the C library refuses frees them and is tried once more.
#ifndef WVK_CORE_SCRATCH_H
#define WVK_CORE_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

namespace wvk {

// Returns null on failure (or when a test asked this allocation to fail). Never called for 0 bytes.
void* ScratchAllocate(std::size_t bytes) noexcept;
void ScratchRelease(void* block) noexcept;
// Frees the calling thread's kept blocks; returns their bytes.
std::size_t ReleaseKeptScratch() noexcept;
// Bytes of the blocks the calling thread keeps.
std::size_t KeptScratchBytes() noexcept;

// Per-thread objects of the folders above (a cache, say), each freed by its own function when its
// thread ends, before the thread's kept blocks; blocks released then go straight to the C library.
enum ThreadObjectKind : int { kTransformCacheObject, kThreadObjectKinds };
using ThreadObjectFree = void (*)(void* object) noexcept;
// The calling thread's object of kind, or null.
void* ThreadObject(ThreadObjectKind kind) noexcept;
// Hands object to the calling thread, to be freed by free when the thread ends. False when the thread
// already has one, is ending, or cannot keep state: the object stays the caller's.
[[nodiscard]] bool KeepThreadObject(ThreadObjectKind kind, void* object, ThreadObjectFree free) noexcept;

namespace testing {
// Make the nth scratch allocation of this thread from now on fail (n >= 1); 0 turns failures off.
void FailAllocationAt(int64_t n) noexcept;
// Scratch allocations made by this thread since the last FailAllocationAt.
int64_t AllocationCount() noexcept;
// The next n fresh blocks that this thread asks the C library for are refused, as by an exhausted
// address space (kept blocks still serve); 0 turns it off.
void RefuseFreshBlocks(int64_t n) noexcept;
}  // namespace testing

// An owned array of trivially copyable T. Empty until Allocate succeeds; released by the destructor.
template <class T>
class Scratch {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  Scratch(Scratch&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Scratch& operator=(Scratch&& other) noexcept {
    if (this != &other) {
      Reset();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~Scratch() { Reset(); }

  // Room for n elements, contents unspecified. n == 0 succeeds without allocating; a size whose byte
  // count overflows fails. Any earlier block is released first.
  [[nodiscard]] bool Allocate(std::size_t n) noexcept {
    Reset();
    if (n == 0) return true;
    if (n > SIZE_MAX / sizeof(T)) return false;
    data_ = static_cast<T*>(ScratchAllocate(n * sizeof(T)));
    if (data_ == nullptr) return false;
    size_ = n;
    return true;
  }
  // As Allocate, every element set to zero bits (0.0 for doubles).
  [[nodiscard]] bool AllocateZeroed(std::size_t n) noexcept {
    if (!Allocate(n)) return false;
    if (n > 0) std::memset(static_cast<void*>(data_), 0, n * sizeof(T));
    return true;
  }
  // As Allocate, filled with a copy of src.
  [[nodiscard]] bool AllocateCopy(const T* src, std::size_t n) noexcept {
    if (!Allocate(n)) return false;
    if (n > 0) std::memcpy(static_cast<void*>(data_), src, n * sizeof(T));
    return true;
  }

  void Reset() noexcept {
    ScratchRelease(data_);
    data_ = nullptr;
    size_ = 0;
  }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  std::span<T> span() noexcept { return {data_, size_}; }
  std::span<const T> span() const noexcept { return {data_, size_}; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace wvk

#endif
