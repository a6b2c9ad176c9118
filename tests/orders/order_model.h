// An independent model of what an order holds for a table: each record's key
// worked out here from its field bytes, sorted by (key, record), filtered by
// the tag's condition, and for a unique tag the first record to claim a key
// keeping it until that record's key moves on. Tests compare the model with
// the keys the order's tree holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qf::test {

// A record as its bytes: the deletion byte, then the fields.
using RecordImage = std::string;

// The 8 bytes of a numeric key: most significant first, the sign bit set for
// values not below zero, every bit inverted for negative ones.
inline std::string numericKey(double value) {
  if (value == 0) value = 0;  // -0 keys as 0
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  bits = (bits >> 63) != 0 ? ~bits : bits | (1ull << 63);
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
  return key;
}

inline double fieldNumber(const RecordImage& record, std::size_t offset, std::size_t length) {
  return std::strtod(record.substr(offset, length).c_str(), nullptr);
}

inline std::string upperText(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

inline bool isDeleted(const RecordImage& record) { return !record.empty() && record[0] == '*'; }

struct ModelTag {
  std::string name;
  // The key's bytes, or bytes that sort as the key does (dates as CCYYMMDD).
  std::function<std::string(const RecordImage&)> key;
  // Null: every record has a key.
  std::function<bool(const RecordImage&)> condition;
  bool unique = false;
  bool keyBytesComparable = true;  // `key` gives the stored bytes themselves
  bool descending = false;         // navigation walks the stored order backwards
};

class OrderModel {
 public:
  explicit OrderModel(std::vector<ModelTag> tags) : tags_(std::move(tags)), holders_(tags_.size()) {}

  const std::vector<ModelTag>& tags() const { return tags_; }
  const std::vector<RecordImage>& records() const { return records_; }

  // The table as the tags were built over it: a unique tag's key belongs to
  // its lowest record.
  void start(std::vector<RecordImage> records) {
    records_ = std::move(records);
    for (std::size_t t = 0; t < tags_.size(); ++t) {
      holders_[t].clear();
      if (!tags_[t].unique) continue;
      for (std::size_t r = 0; r < records_.size(); ++r) claim(t, static_cast<std::uint32_t>(r + 1));
    }
  }

  // A unique tag's keys as another writer left them: which record holds
  // each key depends on the file's history.
  void seedHolders(std::size_t t, const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
    holders_[t].clear();
    for (const auto& [key, record] : entries) holders_[t].emplace(key, record);
  }

  // Record `number` (1-based; one past the last appends) now holds `image`.
  void write(std::uint32_t number, const RecordImage& image) {
    if (number == records_.size() + 1) {
      records_.push_back(image);
      for (std::size_t t = 0; t < tags_.size(); ++t) {
        if (tags_[t].unique) claim(t, number);
      }
      return;
    }
    RecordImage& stored = records_.at(number - 1);
    // A unique tag whose key did not move is left alone: the record does not
    // claim a key another record's change gave up.
    std::vector<bool> moved(tags_.size());
    for (std::size_t t = 0; t < tags_.size(); ++t) {
      if (!tags_[t].unique) continue;
      moved[t] = tags_[t].condition || keyOf(t, stored) != keyOf(t, image);
      auto held = holders_[t].find(keyOf(t, stored));
      if (moved[t] && held != holders_[t].end() && held->second == number) holders_[t].erase(held);
    }
    stored = image;
    for (std::size_t t = 0; t < tags_.size(); ++t) {
      if (moved[t]) claim(t, number);
    }
  }

  // (key, record) of tag `t` in stored order.
  std::vector<std::pair<std::string, std::uint32_t>> expected(std::size_t t) const {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    if (tags_[t].unique) {
      for (const auto& [key, record] : holders_[t]) out.emplace_back(key, record);
    } else {
      for (std::size_t r = 0; r < records_.size(); ++r) {
        if (has(t, records_[r])) out.emplace_back(keyOf(t, records_[r]), static_cast<std::uint32_t>(r + 1));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The records of tag `t` as going top and skipping to the end meets them.
  std::vector<std::int32_t> walked(std::size_t t) const {
    std::vector<std::int32_t> out;
    for (const auto& entry : expected(t)) out.push_back(static_cast<std::int32_t>(entry.second));
    if (tags_[t].descending) std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  std::string keyOf(std::size_t t, const RecordImage& record) const { return tags_[t].key(record); }
  bool has(std::size_t t, const RecordImage& record) const {
    return !tags_[t].condition || tags_[t].condition(record);
  }
  void claim(std::size_t t, std::uint32_t number) {
    const RecordImage& record = records_[number - 1];
    if (has(t, record)) holders_[t].emplace(keyOf(t, record), number);
  }

  std::vector<ModelTag> tags_;
  std::vector<RecordImage> records_;
  std::vector<std::map<std::string, std::uint32_t>> holders_;
};

}  // namespace qf::test
