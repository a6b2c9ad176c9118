// Index pages and order headers from arbitrary bytes: decoding must refuse a
// damaged page or header without reading outside it, and a leaf that decodes
// must build again to keys that decode the same.
#include <cstdint>
#include <cstring>
#include <vector>

#include "index/index_format.h"

using namespace qf::index;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint16_t keyLength = static_cast<std::uint16_t>(1 + data[0] % kMaxKeyLength);
  std::uint8_t pad = (data[1] & 1) ? ' ' : 0;
  data += 2;
  size -= 2;
  // Exactly one page (or header): short inputs are padded with zeros, as a
  // page read past the end of a file would be.
  std::vector<std::uint8_t> header(kOrderHeaderSize, 0);
  std::memcpy(header.data(), data, std::min(size, header.size()));
  OrderHeader order;
  if (OrderHeader::decode(std::span<const std::uint8_t, kOrderHeaderSize>(header.data(), kOrderHeaderSize), order)) {
    std::uint8_t again[kOrderHeaderSize];
    order.encode(again);
  }
  const std::uint8_t* page = header.data();
  InteriorEntry entry;
  for (std::size_t i = 0; decodeInteriorEntry(page, keyLength, i, entry); ++i) {
    volatile std::uint8_t touch = entry.key[keyLength - 1];
    (void)touch;
  }
  DecodedLeaf leaf;
  if (!decodeLeaf(page, keyLength, pad, leaf)) return 0;
  std::uint8_t built[kIndexPageSize];
  LeafBuilder builder(built, keyLength, pad, leaf.layout);
  for (std::size_t i = 0; i < leaf.records.size(); ++i) {
    if (!builder.add(leaf.key(i, keyLength), leaf.records[i])) __builtin_trap();  // it fitted before
  }
  builder.finish(leaf.header.attributes, leaf.header.left, leaf.header.right);
  DecodedLeaf back;
  if (!decodeLeaf(built, keyLength, pad, back) || back.records != leaf.records || back.keys != leaf.keys) {
    __builtin_trap();
  }
  return 0;
}
