// SPDX-License-Identifier: GPL-3.0-or-later
// The run's memory: one pool of a fixed size, from which the buffers, the module and
// the scenes' own blocks are taken, so that running out is an exit that can be tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace frame {

class MemoryPool;

// A zero-filled block of the pool, returned to it when destroyed.
class MemoryBlock {
 public:
  MemoryBlock() = default;
  MemoryBlock(MemoryBlock&& other) noexcept { *this = std::move(other); }
  MemoryBlock& operator=(MemoryBlock&& other) noexcept;
  ~MemoryBlock() { Release(); }

  uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  template <class T>
  T& As() const {
    return *reinterpret_cast<T*>(bytes_.get());
  }
  void Release();

 private:
  friend class MemoryPool;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  MemoryPool* pool_ = nullptr;
};

class MemoryPool {
 public:
  explicit MemoryPool(int64_t bytes) : available_(bytes) {}
  // Throws the run-time error 203 at `place` when the block does not fit.
  MemoryBlock Allocate(size_t bytes, const char* place);
  // Takes bytes that are not handed out as a block (the module's memory).
  bool Take(int64_t bytes);
  int64_t Available() const { return available_; }

 private:
  friend class MemoryBlock;
  int64_t available_;
};

}  // namespace frame
