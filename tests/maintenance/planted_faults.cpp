/*
 * Plants damage in two ways. For an index, the file is read whole, the tag is looked up in the
 * directory, and its leftmost leaf is decoded, handed to a callback, encoded over the same page
 * and written back. For a table, the helpers find a field or the header's count in bytes the
 * caller holds, and leave reading and writing the file to the caller. Index positions are byte
 * offsets from the start of the file, so they are added directly to the buffer.
 */
#include "maintenance/planted_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "index/index_format.h"
#include "support/table_builder.h"
#include "table/dbf_header.h"

namespace qf::test {

namespace {

index::OrderHeader headerAt(const std::vector<std::uint8_t>& bytes, std::uint32_t position) {
  index::OrderHeader header;
  EXPECT_LE(position + index::kOrderHeaderSize, bytes.size());
  EXPECT_TRUE(index::OrderHeader::decode(
      std::span<const std::uint8_t, index::kOrderHeaderSize>(bytes.data() + position, index::kOrderHeaderSize),
      header));
  return header;
}

// The leftmost leaf below `root`.
std::uint32_t firstLeafBelow(const std::vector<std::uint8_t>& bytes, std::uint32_t root, std::uint16_t keyLength) {
  std::uint32_t page = root;
  // The bound ends the walk when child links form a loop; entry 0 of each interior page leads to
  // the left.
  for (int depth = 0; depth < 40; ++depth) {
    index::PageHeader header = index::PageHeader::decode(bytes.data() + page);
    if (header.leaf()) return page;
    index::InteriorEntry entry;
    EXPECT_TRUE(index::decodeInteriorEntry(bytes.data() + page, keyLength, 0, entry));
    page = entry.child;
  }
  ADD_FAILURE() << "no leaf below " << root;
  return root;
}

struct DescriptorPlace {
  std::size_t offset = 0;  // in the record
  std::size_t length = 0;
};

// Offsets start at 1 because byte 0 of a record holds the deletion mark. With ID of 4 bytes
// followed by NOTE of 10, NOTE gives offset 1 + 4 = 5 and length 10.
DescriptorPlace placeOf(const std::vector<std::uint8_t>& dbf, const std::string& name) {
  const std::uint16_t headerLength = table::readU16LE(dbf.data() + 8);
  std::size_t offset = 1;
  for (std::size_t at = table::kHeaderSize; at + table::kDescriptorSize <= headerLength && dbf[at] != 0x0D;
       at += table::kDescriptorSize) {
    table::FieldDescriptor field = table::FieldDescriptor::decode(dbf.data() + at);
    if (name == field.name) return {offset, field.length};
    offset += field.length;
  }
  ADD_FAILURE() << "no field " << name;
  return {};
}

// Records count from 1: with a header of 97 bytes and records of 15, record 3 starts at 97 + 2 *
// 15 = 127.
std::size_t recordStart(const std::vector<std::uint8_t>& dbf, std::int32_t record) {
  return table::readU16LE(dbf.data() + 8) + static_cast<std::size_t>(record - 1) * table::readU16LE(dbf.data() + 10);
}

}  // namespace

void editFirstLeaf(const std::string& path, const std::string& tag, std::uint8_t pad,
                   const std::function<void(PlantedLeaf&)>& edit) {
  std::vector<std::uint8_t> bytes = readFileBytes(path);
  ASSERT_GE(bytes.size(), index::kOrderHeaderSize);
  index::OrderHeader directory = headerAt(bytes, 0);
  // The directory's keys are the tag names, its record numbers their headers.
  index::DecodedLeaf tags;
  std::uint32_t directoryLeaf = firstLeafBelow(bytes, directory.rootPage, directory.keyLength);
  ASSERT_TRUE(index::decodeLeaf(bytes.data() + directoryLeaf, directory.keyLength, ' ', tags));
  std::uint32_t tagHeader = 0;
  for (std::size_t i = 0; i < tags.records.size(); ++i) {
    // Names are padded with blanks to the key length, so the padding is cut before comparing. Zero
    // can stand for "not found" because the directory's own header lies there.
    std::string name(reinterpret_cast<const char*>(tags.key(i, directory.keyLength)), directory.keyLength);
    if (name.substr(0, name.find_last_not_of(' ') + 1) == tag) tagHeader = tags.records[i];
  }
  ASSERT_NE(tagHeader, 0u) << "no tag " << tag;
  index::OrderHeader order = headerAt(bytes, tagHeader);
  const std::uint16_t k = order.keyLength;
  PlantedLeaf leaf;
  leaf.position = firstLeafBelow(bytes, order.rootPage, k);
  std::uint8_t* page = bytes.data() + leaf.position;
  index::PageHeader header = index::PageHeader::decode(page);
  index::DecodedLeaf decoded;
  ASSERT_TRUE(index::decodeLeaf(page, k, pad, decoded));
  leaf.left = header.left;
  leaf.right = header.right;
  for (std::size_t i = 0; i < decoded.records.size(); ++i) {
    leaf.keys.push_back({std::string(reinterpret_cast<const char*>(decoded.key(i, k)), k), decoded.records[i]});
  }
  // The callback may change keys, record numbers and links, but each key must keep its k bytes,
  // since the builder gets only a pointer. Changing the position moves nothing.
  edit(leaf);
  std::uint32_t largest = 1;
  for (const LeafKey& key : leaf.keys) largest = std::max(largest, key.record);
  index::LeafBuilder builder(page, k, pad, index::LeafLayout::forKeys(k, largest));
  for (const LeafKey& key : leaf.keys) {
    // A key the builder refuses ends the function here, before the file on disk is touched.
    ASSERT_TRUE(builder.add(reinterpret_cast<const std::uint8_t*>(key.key.data()), key.record));
  }
  builder.finish(header.attributes, leaf.left, leaf.right);
  writeFileBytes(path, bytes);
}

std::string fieldText(const std::vector<std::uint8_t>& dbf, std::int32_t record, const std::string& field) {
  DescriptorPlace place = placeOf(dbf, field);
  const std::size_t at = recordStart(dbf, record) + place.offset;
  return std::string(reinterpret_cast<const char*>(dbf.data() + at), place.length);
}

void setFieldText(std::vector<std::uint8_t>& dbf, std::int32_t record, const std::string& field,
                  const std::string& text) {
  DescriptorPlace place = placeOf(dbf, field);
  // The caller supplies any padding; a text of another width leaves the bytes unchanged.
  ASSERT_EQ(text.size(), place.length);
  std::memcpy(dbf.data() + recordStart(dbf, record) + place.offset, text.data(), text.size());
}

// No record is added or removed, so the count can be made to disagree with the data.
void setStoredRecordCount(std::vector<std::uint8_t>& dbf, std::uint32_t count) {
  table::writeU32LE(dbf.data() + 4, count);
}

}  // namespace qf::test
