// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/memory.h"

#include <new>

#include "frame/demo.h"

namespace frame {

// Moves blocks between owners and keeps the pool's count of free bytes: Allocate and Take lower
// it, Release raises it. A moved-from block loses its pool pointer, so its bytes are credited back
// only once.
MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
  if (this != &other) {
    Release();
    bytes_ = std::move(other.bytes_);
    size_ = other.size_;
    pool_ = other.pool_;
    other.size_ = 0;
    other.pool_ = nullptr;
  }
  return *this;
}

void MemoryBlock::Release() {
  if (pool_) pool_->available_ += static_cast<int64_t>(size_);
  bytes_.reset();
  size_ = 0;
  pool_ = nullptr;
}

MemoryBlock MemoryPool::Allocate(size_t bytes, const char* place) {
  if (static_cast<int64_t>(bytes) > available_) Demo::RuntimeError(203, place);
  MemoryBlock block;
  // With nothrow a failed host allocation gives null and ends in the same error 203; the ()
  // zero-fills the block.
  block.bytes_.reset(new (std::nothrow) uint8_t[bytes]());
  if (!block.bytes_) Demo::RuntimeError(203, place);
  block.size_ = bytes;
  block.pool_ = this;
  available_ -= static_cast<int64_t>(bytes);
  return block;
}

bool MemoryPool::Take(int64_t bytes) {
  if (bytes > available_) return false;
  available_ -= bytes;
  return true;
}

}  // namespace frame
