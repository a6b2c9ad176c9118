/*
 * Keeps one open leaf and one open page for each interior level in memory, and writes each of them
 * when its right neighbour starts or when finish closes the order. add fills the leaf; when a leaf
 * is closed, its last key goes to addEntry, which climbs to higher levels as pages fill. Keys must
 * arrive in order, since nothing here sorts them. finish must follow the last add, because the
 * rightmost pages exist only in memory until then.
 */
#include "build/order_builder.h"

#include <cstring>

#include "frame/errors.h"

namespace qf::build {

namespace {

// The position stack of an order holds 40 levels.
constexpr std::size_t kMaxInteriorLevels = 39;

}  // namespace

OrderBuilder::OrderBuilder(FileObject* file, std::uint16_t keyLength, std::uint8_t pad, index::LeafLayout layout,
                           Allocate allocate)
    : file_(file),
      keyLength_(keyLength),
      pad_(pad),
      layout_(layout),
      allocate_(std::move(allocate)),
      capacity_(buildInteriorCapacity(keyLength)),
      leaf_(leafPage_.data(), keyLength, pad, layout) {
  // Room for the deepest tree is taken at once, so starting a level never moves the levels already
  // there.
  levels_.reserve(kMaxInteriorLevels + 1);
}

bool OrderBuilder::write(std::uint32_t position, const std::uint8_t* page) {
  if (file::writeAt(file_, position, page, index::kIndexPageSize) != static_cast<std::int64_t>(index::kIndexPageSize)) {
    reportCode(kFileWrite);
    return false;
  }
  return true;
}

void OrderBuilder::startLeaf(std::uint32_t position, std::uint32_t left) {
  leaf_ = index::LeafBuilder(leafPage_.data(), keyLength_, pad_, layout_);
  leafStarted_ = true;
  leafPosition_ = position;
  leafLeft_ = left;
}

bool OrderBuilder::addEntry(std::size_t level, const std::uint8_t* key, std::uint32_t record, std::uint32_t child) {
  if (level >= kMaxInteriorLevels) {
    reportCode(kOrderKeyPointer);
    return false;
  }
  if (level == levels_.size()) {
    levels_.emplace_back();
    levels_[level].position = allocate_();
  } else if (levels_[level].count == capacity_) {
    // The full page goes out now that its successor starts.
    Level& full = levels_[level];
    // The successor's position is needed before the page is encoded, because the page stores it as
    // its right link.
    std::uint32_t next = allocate_();
    index::PageHeader{0, full.count, full.left, next}.encode(full.page.data());
    if (!write(full.position, full.page.data())) return false;
    std::fill(full.page.begin(), full.page.end(), 0);
    full.left = full.position;
    full.position = next;
    full.count = 0;
    full.pushed = false;
  }
  Level& at = levels_[level];
  index::encodeInteriorEntry(at.page.data(), keyLength_, at.count, key, record, child);
  ++at.count;
  at.lastKey.assign(key, key + keyLength_);
  at.lastRecord = record;
  // A full page is entered in the level above at once, since its last key is now final, but it is
  // written only when its successor's position is known. With 10-byte keys the capacity is 497 /
  // 18 = 27: the 27th entry sends the key up, the 28th writes the page.
  if (at.count == capacity_) {
    at.pushed = true;
    std::uint32_t position = at.position;
    std::vector<std::uint8_t> last = at.lastKey;
    return addEntry(level + 1, last.data(), record, position);
  }
  return true;
}

bool OrderBuilder::add(const std::uint8_t* key, std::uint32_t record) {
  if (!leafStarted_) startLeaf(allocate_(), index::kNoPage);
  // The count test lets an empty leaf take a key whatever fitsForBuild says, so no leaf is closed
  // without keys.
  if (leaf_.keyCount() > 0 && !leaf_.fitsForBuild(key)) {
    std::uint32_t next = allocate_();
    leaf_.finish(0, leafLeft_, next);
    if (!write(leafPosition_, leafPage_.data())) return false;
    std::uint32_t written = leafPosition_;
    if (!addEntry(0, lastKey_.data(), lastRecord_, written)) return false;
    startLeaf(next, written);
  }
  if (!leaf_.add(key, record)) {
    reportCode(kOrderKeyPointer);
    return false;
  }
  lastKey_.assign(key, key + keyLength_);
  lastRecord_ = record;
  return true;
}

bool OrderBuilder::finish(std::uint32_t& root) {
  if (!leafStarted_) startLeaf(allocate_(), index::kNoPage);
  // Without interior levels no leaf was closed, so the open one holds every key, or none, and
  // becomes the root.
  if (levels_.empty()) {
    leaf_.finish(index::kPageRoot, index::kNoPage, index::kNoPage);
    root = leafPosition_;
    return write(leafPosition_, leafPage_.data());
  }
  leaf_.finish(0, leafLeft_, index::kNoPage);
  if (!write(leafPosition_, leafPage_.data())) return false;
  if (!addEntry(0, lastKey_.data(), lastRecord_, leafPosition_)) return false;
  // Levels are closed from the bottom up. Sending a key up can fill the next level and start
  // another, so the size is read again each round. The pushed flag keeps a page that filled
  // exactly from being entered twice.
  for (std::size_t level = 0; level < levels_.size(); ++level) {
    bool top = level + 1 == levels_.size();
    if (!top && !levels_[level].pushed) {
      std::vector<std::uint8_t> last = levels_[level].lastKey;
      if (!addEntry(level + 1, last.data(), levels_[level].lastRecord, levels_[level].position)) return false;
      top = false;
    }
    Level& at = levels_[level];
    top = level + 1 == levels_.size();
    index::PageHeader{static_cast<std::uint16_t>(top ? index::kPageRoot : 0), at.count,
                      top ? index::kNoPage : at.left, index::kNoPage}
        .encode(at.page.data());
    if (!write(at.position, at.page.data())) return false;
  }
  root = levels_.back().position;
  return true;
}

}  // namespace qf::build
