// The external sort behind order creation: items of a 10-byte key and a
// record number, sorted by the driver's sort at several arena sizes against
// std::sort of the same items.   sort_bench [items]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "build/external_sort.h"
#include "frame/method_table.h"

using namespace qf;
using namespace qf::bench;

namespace {

constexpr std::uint16_t kKey = 10;
constexpr std::size_t kItem = kKey + 4;

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  printHeading("%zu items of a %d-byte key and a record number\n", count, static_cast<int>(kKey));
  // The driver's own sort, linked in, served by the host stand-in.
  engine();
  ::LoadFuncTable(&engine().services());
  std::string folder = scratchFolder() + "/";

  std::mt19937 random(42);
  std::vector<std::uint8_t> items(count * kItem);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* item = items.data() + i * kItem;
    for (int k = 0; k < kKey; ++k) item[k] = static_cast<std::uint8_t>('A' + random() % 26);
    std::uint32_t record = static_cast<std::uint32_t>(i + 1);
    std::memcpy(item + kKey, &record, 4);
  }

  // The floor: std::sort of the same items by key, then record number.
  std::vector<const std::uint8_t*> floor(count);
  for (std::size_t i = 0; i < count; ++i) floor[i] = items.data() + i * kItem;
  Stopwatch floorWatch;
  std::sort(floor.begin(), floor.end(), [](const std::uint8_t* a, const std::uint8_t* b) {
    int c = std::memcmp(a, b, kKey);
    return c < 0 || (c == 0 && a < b);
  });
  double floorSeconds = floorWatch.seconds();

  for (std::size_t arena : {build::kClassicSortArena, std::size_t{1} << 20, std::size_t{8} << 20,
                            std::size_t{32} << 20}) {
    build::setSortArenaSize(arena);
    build::ExternalSort sort;
    Stopwatch watch;
    if (sort.begin(static_cast<std::uint32_t>(count), kKey, 4, {}, folder) == build::kSortNoPlan) {
      std::fprintf(stderr, "no plan for %zu items in %zu bytes\n", count, arena);
      return 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (sort.add(items.data() + i * kItem, items.data() + i * kItem + kKey) != 0) return 1;
    }
    std::size_t n = 0;
    for (;;) {
      const std::uint8_t* item = nullptr;
      if (sort.next(item) != 0) return 1;
      if (item == nullptr) break;
      if (n >= count || std::memcmp(item, floor[n], kItem) != 0) {
        std::fprintf(stderr, "the sort differs from std::sort at item %zu\n", n);
        return 1;
      }
      ++n;
    }
    double seconds = watch.seconds();
    if (n != count) {
      std::fprintf(stderr, "the sort returned %zu of %zu items\n", n, count);
      return 1;
    }
    char what[96];
    std::snprintf(what, sizeof what, "sort, arena %5zu KB, %4d runs", arena / 1024, sort.runsWritten());
    report(what, seconds, floorSeconds, "std::sort", static_cast<double>(count));
  }
  return 0;
}
