// The map from page position to cached buffer beside each order's list:
// open addressing over a power-of-two table (positions are multiples of 512;
// a multiplicative hash spreads them), removal by shifting the run back, so
// that a lookup never meets a tombstone. A page access looks a position up
// several times; the standard map's division per lookup showed in profiles,
// and so did the table's misses, which a few slots of recent finds spare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qf {
struct PageBuffer;
}

namespace qf::index {

class PagePositions {
 public:
  PageBuffer* find(std::uint32_t position) const {
    Slot& recent = recent_[(position >> 9) % kRecent];
    if (recent.buffer != nullptr && recent.position == position) return recent.buffer;
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(position);; i = next(i)) {
      const Slot& slot = slots_[i];
      if (slot.buffer == nullptr) return nullptr;
      if (slot.position == position) {
        recent = slot;
        return slot.buffer;
      }
    }
  }

  // Adds the pair unless the position is mapped already (the first of two
  // buffers of one position is the one found).
  void insert(std::uint32_t position, PageBuffer* buffer) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    for (std::size_t i = home(position);; i = next(i)) {
      Slot& slot = slots_[i];
      if (slot.buffer == nullptr) {
        slot = {position, buffer};
        ++size_;
        return;
      }
      if (slot.position == position) return;
    }
  }

  // Removes the position when it maps to `buffer`.
  void erase(std::uint32_t position, const PageBuffer* buffer) {
    if (slots_.empty()) return;
    std::size_t i = home(position);
    for (;; i = next(i)) {
      if (slots_[i].buffer == nullptr) return;
      if (slots_[i].position == position) break;
    }
    if (slots_[i].buffer != buffer) return;
    Slot& recent = recent_[(position >> 9) % kRecent];
    if (recent.position == position) recent = {};
    // Later members of the run that may not stay past the hole move into it.
    for (std::size_t j = next(i);; j = next(j)) {
      if (slots_[j].buffer == nullptr) break;
      std::size_t h = home(slots_[j].position);
      bool between = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (between) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = {};
    --size_;
  }

  void clear() {
    for (Slot& recent : recent_) recent = {};
    slots_.clear();
    size_ = 0;
    shift_ = 32;
  }

 private:
  struct Slot {
    std::uint32_t position = 0;
    PageBuffer* buffer = nullptr;  // null: empty
  };

  std::size_t home(std::uint32_t position) const {
    return static_cast<std::size_t>(static_cast<std::uint32_t>((position >> 9) * 0x9E3779B1u) >> shift_);
  }
  std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    std::size_t capacity = old.empty() ? 64 : old.size() * 2;
    slots_.assign(capacity, Slot{});
    shift_ = 32;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.buffer != nullptr) insert(slot.position, slot.buffer);
    }
  }

  std::vector<Slot> slots_;
  // The pages found last, by position: one edit asks for the same few pages
  // again and again, and a miss in the large table costs a trip to memory.
  static constexpr std::size_t kRecent = 16;
  mutable Slot recent_[kRecent];
  std::size_t size_ = 0;
  int shift_ = 32;
};

}  // namespace qf::index
