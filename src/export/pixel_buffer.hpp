#pragma once
// A heap block of pixel bytes that is allocated once and never copied. A
// zeroed block comes from calloc, so the kernel's zero pages back it until a
// tile writes there: a 268 MB canvas costs nothing until it is drawn on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

namespace nuvra {

class PixelBuffer {
 public:
  PixelBuffer() = default;

  // Throws std::bad_alloc when the block cannot be had.
  static PixelBuffer zeroed(std::size_t n) { return PixelBuffer(std::calloc(n ? n : 1, 1), n); }
  static PixelBuffer uninitialized(std::size_t n) { return PixelBuffer(std::malloc(n ? n : 1), n); }

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<uint8_t> span() { return {data(), size_}; }
  std::span<const uint8_t> span() const { return {data(), size_}; }

  // Shortens the visible length (the block keeps its allocation).
  void truncate(std::size_t n) {
    if (n < size_) size_ = n;
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  PixelBuffer(void* p, std::size_t n) : bytes_(static_cast<uint8_t*>(p)), size_(n) {
    if (!p) throw std::bad_alloc();
  }
  std::unique_ptr<uint8_t[], Free> bytes_;
  std::size_t size_ = 0;
};

}  // namespace nuvra
