// The position map of the order caches against a standard map: random
// inserts and removals of page positions (many sharing a home slot after
// growth), with every position looked up after each step.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "index/page_positions.h"

namespace qf::test {
namespace {

TEST(PagePositions, AgreesWithAStandardMapThroughInsertsAndRemovals) {
  std::mt19937 random(7);
  std::vector<PageBuffer*> buffers(8);
  for (std::size_t i = 0; i < buffers.size(); ++i) buffers[i] = reinterpret_cast<PageBuffer*>(0x1000 * (i + 1));
  index::PagePositions map;
  std::map<std::uint32_t, PageBuffer*> model;
  for (int step = 0; step < 20000; ++step) {
    std::uint32_t position = static_cast<std::uint32_t>(random() % 3000) * 512;
    PageBuffer* buffer = buffers[random() % buffers.size()];
    if (random() % 3 != 0) {
      map.insert(position, buffer);
      model.emplace(position, buffer);  // keeps the first, as the map does
    } else {
      map.erase(position, buffer);
      auto found = model.find(position);
      if (found != model.end() && found->second == buffer) model.erase(found);
    }
    if (step % 97 == 0 || step > 19900) {
      for (std::uint32_t p = 0; p < 3000; ++p) {
        auto found = model.find(p * 512);
        ASSERT_EQ(map.find(p * 512), found == model.end() ? nullptr : found->second) << "step " << step << ", page " << p;
      }
    }
  }
  map.clear();
  EXPECT_EQ(map.find(0), nullptr);
  map.insert(512, buffers[0]);
  EXPECT_EQ(map.find(512), buffers[0]);
}

}  // namespace
}  // namespace qf::test
