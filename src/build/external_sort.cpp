#include "build/external_sort.h"

#include <algorithm>
#include <cstring>

#include "file/file_names.h"
#include "frame/driver_state.h"
#include "frame/errors.h"
#include "platform/platform.h"

namespace qf::build {

namespace {

std::size_t gArenaSize = kDefaultSortArena;

// The merge reads runs in pieces; this many bytes in all is worth separate
// blocks rather than slices of the arena.
constexpr std::size_t kMergeBlockBytes = 1u << 20;

}  // namespace

void setSortArenaSize(std::size_t bytes) { gArenaSize = bytes == 0 ? kDefaultSortArena : bytes; }
std::size_t sortArenaSize() { return gArenaSize; }

int ExternalSort::compare(const std::uint8_t* a, const std::uint8_t* b) const {
  if (collation_.reverse) std::swap(a, b);
  return keyOrder_.compare(a, b);
}

std::uint16_t ExternalSort::begin(std::uint32_t expected, std::uint16_t keyLength, std::uint16_t extraLength,
                                  Collation collation, const std::string& folder) {
  end();
  lastRuns_ = 0;
  collation_ = collation;
  keyOrder_ = KeyOrder(keyLength, collation.oem, collation.characterKeys);
  keyLength_ = keyLength;
  itemSize_ = static_cast<std::uint16_t>(keyLength + extraLength);
  folder_ = folder;
  arenaSize_ = gArenaSize;
  arenaHandle_ = platform::globalAlloc(arenaSize_);
  arena_ = arenaHandle_ != nullptr ? static_cast<std::uint8_t*>(platform::globalLock(arenaHandle_)) : nullptr;
  if (arena_ == nullptr || itemSize_ == 0) {
    end();
    return kSortNoPlan;
  }
  // Plan 0 holds every item in one buffer; plan d splits them into d runs.
  // One slot more than the items is kept, as the classic layout did, so the
  // plans (and with them the out-of-memory report) are the same.
  for (int d = 0; d <= kMaxPlannedRuns; d = d == 0 ? 2 : d + 1) {
    std::uint64_t perBuffer = d == 0 ? expected : (static_cast<std::uint64_t>(expected) + d - 1) / d;
    if ((perBuffer + 1) * itemSize_ > arenaSize_) continue;
    perBuffer_ = static_cast<std::size_t>(perBuffer);
    plannedRuns_ = d;
    items_ = arena_;
    order_.reserve(perBuffer_);
    active_ = true;
    return static_cast<std::uint16_t>(d);
  }
  end();
  return kSortNoPlan;
}

std::uint16_t ExternalSort::add(const std::uint8_t* key, const std::uint8_t* extra) {
  if (!active_ || flushed_) return kSortFailed;
  // A full buffer becomes a run only when another item comes: a last buffer
  // that is exactly full stays in memory for the merge to write, so an
  // expected count that was exact never runs over its plan.
  if (held_ == perBuffer_) {
    sortBuffer();
    if (!writeRun()) return kSortFailed;
    held_ = 0;
  }
  std::uint8_t* slot = items_ + held_ * itemSize_;
  std::memcpy(slot, key, keyLength_);
  std::memcpy(slot + keyLength_, extra, itemSize_ - keyLength_);
  ++held_;
  return 0;
}

void ExternalSort::sortBuffer() {
  order_.clear();
  const bool bytes = keyOrder_.byteOrder();
  for (std::size_t i = 0; i < held_; ++i) {
    std::uint8_t* item = items_ + i * itemSize_;
    order_.push_back({bytes ? keyOrder_.prefix(item) : 0, item});
  }
  // Equal keys by slot address: the order in which they were added.
  auto sortBy = [this](auto keys) {
    std::sort(order_.begin(), order_.end(), [&keys, reverse = collation_.reverse](const Entry& a, const Entry& b) {
      int c = reverse ? keys(b, a) : keys(a, b);
      return c < 0 || (c == 0 && a.item < b.item);
    });
  };
  if (bytes) {
    const std::size_t rest = keyLength_ > 8 ? keyLength_ - 8u : 0;
    sortBy([rest](const Entry& a, const Entry& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
      return rest > 0 ? std::memcmp(a.item + 8, b.item + 8, rest) : 0;
    });
  } else {
    sortBy([this](const Entry& a, const Entry& b) { return keyOrder_.compare(a.item, b.item); });
  }
}

bool ExternalSort::fail(std::uint16_t code, const char* text) {
  if (code == kFileRead) reportCode(code);
  else reportError(code, text);
  end();
  return false;
}

bool ExternalSort::writeRun() {
  if (++runsWritten_ > plannedRuns_) return fail(kOrderSortMemory);
  lastRuns_ = runsWritten_;
  if (!isOpenFile(file_)) {
    char name[file::kPathCapacity] = {};
    if (folder_.size() + 9 >= sizeof name) return fail(kFileCreate, folder_.c_str());
    std::snprintf(name, sizeof name, "%s66", folder_.c_str());
    file_ = file::createTemporaryFile(name);  // reports 1600 itself
    if (!isOpenFile(file_)) {
      end();
      return false;
    }
    fileName_ = name;
  }
  // The items go out in sorted order, gathered into large writes; the runs
  // lie one after the other, every one but the last B items long.
  std::int64_t offset = static_cast<std::int64_t>(runsWritten_ - 1) * static_cast<std::int64_t>(perBuffer_) * itemSize_;
  std::uint8_t chunk[64 * 1024];
  std::size_t perChunk = sizeof chunk / itemSize_;
  for (std::size_t i = 0; i < order_.size(); i += perChunk) {
    std::size_t n = std::min(perChunk, order_.size() - i);
    for (std::size_t k = 0; k < n; ++k) std::memcpy(chunk + k * itemSize_, order_[i + k].item, itemSize_);
    std::size_t bytes = n * itemSize_;
    if (file::fileSeek(file_, offset, 0) != offset ||
        file::writeChunked(file_, chunk, bytes) != static_cast<std::int64_t>(bytes)) {
      end();  // the write reported 2500
      return false;
    }
    offset += static_cast<std::int64_t>(bytes);
  }
  Run run;
  run.number = static_cast<std::uint32_t>(runsWritten_ - 1);
  run.size = order_.size() * itemSize_;
  runs_.push_back(run);
  return true;
}

// ----------------------------------------------------------------- merge

bool ExternalSort::runBefore(std::size_t a, std::size_t b) const {
  const Run& x = runs_[a];
  const Run& y = runs_[b];
  int c = compare(x.buffer + x.at, y.buffer + y.at);
  return c < 0 || (c == 0 && x.number < y.number);  // ties to the earlier run
}

void ExternalSort::heapUp(std::size_t i) {
  while (i > 0) {
    std::size_t parent = (i - 1) / 2;
    if (!runBefore(heap_[i], heap_[parent])) break;
    std::swap(heap_[i], heap_[parent]);
    i = parent;
  }
}

void ExternalSort::heapDown(std::size_t i) {
  for (;;) {
    std::size_t least = i;
    for (std::size_t child = 2 * i + 1; child <= 2 * i + 2 && child < heap_.size(); ++child) {
      if (runBefore(heap_[child], heap_[least])) least = child;
    }
    if (least == i) return;
    std::swap(heap_[i], heap_[least]);
    i = least;
  }
}

int ExternalSort::fill(Run& run) {
  std::uint64_t left = run.size - run.bytesRead;
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, run.capacity));
  run.at = 0;
  run.filled = 0;
  if (want == 0) return 0;
  std::int64_t offset = static_cast<std::int64_t>(run.number) * static_cast<std::int64_t>(perBuffer_) * itemSize_ +
                        static_cast<std::int64_t>(run.bytesRead);
  std::int64_t got = file::readAt(file_, offset, run.buffer, want);
  if (got < 0 || static_cast<std::size_t>(got) % itemSize_ != 0 || got == 0) {
    fail(kFileRead);
    return -1;
  }
  run.filled = static_cast<std::size_t>(got);
  run.bytesRead += static_cast<std::uint64_t>(got);
  return 1;
}

bool ExternalSort::startMerge() {
  std::size_t count = runs_.size();
  std::size_t runBytes = perBuffer_ * itemSize_;
  std::size_t sliceItems = runBytes / count / itemSize_;
  ownBuffers_.clear();
  if (sliceItems > 9) {
    bool own = runBytes * count < kMergeBlockBytes;
    for (std::size_t i = 0; i < count; ++i) {
      Run& run = runs_[i];
      if (own) {
        ownBuffers_.emplace_back(runBytes);
        run.buffer = ownBuffers_.back().data();
        run.capacity = runBytes;
      } else {
        // The arena is free once the last run is written: each run reads
        // through its slice of it.
        run.buffer = items_ + i * sliceItems * itemSize_;
        run.capacity = sliceItems * itemSize_;
      }
    }
  } else {
    std::size_t blockItems = std::max<std::size_t>(1, kMergeBlockBytes / count / itemSize_);
    for (Run& run : runs_) {
      ownBuffers_.emplace_back(blockItems * itemSize_);
      run.buffer = ownBuffers_.back().data();
      run.capacity = blockItems * itemSize_;
    }
  }
  heap_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    int filled = fill(runs_[i]);
    if (filled < 0) return false;
    if (filled == 0) continue;
    heap_.push_back(i);
    heapUp(heap_.size() - 1);
  }
  return true;
}

std::uint16_t ExternalSort::next(const std::uint8_t*& out) {
  out = nullptr;
  if (!active_) return kSortFailed;
  if (!flushed_) {
    flushed_ = true;
    sortBuffer();
    if (runsWritten_ > 0) {
      if (held_ > 0 && !writeRun()) return kSortFailed;
      if (!startMerge()) return kSortFailed;
    }
  } else if (runsWritten_ > 0 && !heap_.empty()) {
    // The run that gave the last item moves on, and takes its place again.
    Run& run = runs_[heap_[0]];
    run.at += itemSize_;
    if (run.at >= run.filled) {
      int filled = fill(run);
      if (filled < 0) return kSortFailed;
      if (filled == 0) {
        heap_[0] = heap_.back();
        heap_.pop_back();
      }
    }
    if (!heap_.empty()) heapDown(0);
  }
  if (runsWritten_ == 0) {
    if (returned_ < order_.size()) out = order_[returned_++].item;
  } else if (!heap_.empty()) {
    const Run& run = runs_[heap_[0]];
    out = run.buffer + run.at;
  }
  if (out == nullptr) end();
  return 0;
}

void ExternalSort::end() {
  if (isOpenFile(file_)) file::fileClose(file_);
  file_ = kNoFile;
  if (!fileName_.empty()) file::deleteNamedFile(fileName_.c_str());
  fileName_.clear();
  if (arenaHandle_ != nullptr) {
    platform::globalUnlock(arenaHandle_);
    platform::globalFree(arenaHandle_);
  }
  arenaHandle_ = nullptr;
  arena_ = items_ = nullptr;
  order_.clear();
  order_.shrink_to_fit();
  runs_.clear();
  heap_.clear();
  ownBuffers_.clear();
  held_ = returned_ = 0;
  perBuffer_ = 0;
  plannedRuns_ = runsWritten_ = 0;
  flushed_ = active_ = false;
}

}  // namespace qf::build
