// The index page cache's memory: eight tags of the keyed table in its
// structural index, opened and each walked top to bottom, with the default
// budget and with one large enough to hold every page. Prints the pager's
// peak against its budget, the process's resident peak over the walks, and
// the time of the walks under each budget (the cost of the budget).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/index_cache_entry.h"
#include "keyed_table.h"
#include "support/order_calls.h"

using namespace qf;
using namespace qf::bench;

namespace {

std::string noKey(const KeyedRows&, std::size_t) { return {}; }

// Eight tags of the kinds a table carries: numbers, dates, names, cities,
// and composite keys.
const KeyedTag kTags[] = {
    {"ID", "ID", noKey, 0},
    {"UNAME", "UPPER(NAME)", noKey, ' '},
    {"HIRED", "HIRED", noKey, 0},
    {"AMOUNT", "AMOUNT", noKey, 0},
    {"CITY", "CITY", noKey, ' '},
    {"NAME", "NAME", noKey, ' '},
    {"CITYID", "CITY+STR(ID,8)", noKey, ' '},
    {"HIREDNAME", "DTOS(HIRED)+NAME", noKey, ' '},
};

// The process's resident peak in kilobytes (VmHWM), after `reset` starts it
// again from what is resident now.
long residentPeakKb(bool reset) {
  if (reset) {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Walk {
  double seconds = 0;
  std::size_t records = 0;
  IndexCacheFigures figures{};
  long residentKb = 0;        // the process's resident peak during the walks
  long residentBeforeKb = 0;  // resident when they began
};

// Opens the table, walks every tag top to bottom and closes it again.
Walk walkEveryTag(const std::string& table, std::size_t count) {
  Walk walk;
  indexCache(kIndexCacheResetPeak);
  long before = residentPeakKb(true);
  const DriverMethodTable& m = engine().methods();
  Stopwatch watch;
  WORKAREA* wa = openTable(1, table, false);
  test::OrderCalls orders(m);
  for (std::uint16_t order = 1; order <= std::size(kTags); ++order) {
    if (orders.focus(wa, order) != 1) {
      std::fprintf(stderr, "order %u cannot be chosen\n", order);
      printErrors();
      std::exit(3);
    }
    std::size_t seen = 0;
    m.dbfGoTop(wa);
    for (;;) {
      std::int32_t eof = 0;
      m.dbfEof(wa, &eof);
      if (eof) break;
      ++seen;
      m.dbfSkip(wa, 1);
    }
    if (seen != count || !engine().mainTask().errors().empty()) {
      std::fprintf(stderr, "order %u walked %zu of %zu records\n", order, seen, count);
      printErrors();
      std::exit(3);
    }
    walk.records += seen;
  }
  walk.figures = indexCache(kIndexCacheQuery);
  closeTable(wa);
  walk.seconds = watch.seconds();
  walk.residentKb = residentPeakKb(false);
  walk.residentBeforeKb = before;
  return walk;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  if (count == 0) return 1;
  std::string folder = scratchFolder();
  std::string table = folder + "CACHE.DBF";
  std::string cdx = folder + "CACHE.CDX";
  printHeading("%zu records of %zu bytes, %zu tags, in %s\n", count, kKeyedRecordLength, std::size(kTags),
              folder.c_str());
  KeyedRows rows = makeKeyedRows(count, 1, 11);
  test::writeFileBytes(table, keyedTableBytes(rows));
  std::remove(cdx.c_str());
  std::vector<const KeyedTag*> tags;
  for (const KeyedTag& tag : kTags) tags.push_back(&tag);
  createKeyedTags(table, tags);
  std::ifstream index(cdx, std::ios::binary | std::ios::ate);
  const double indexMb = static_cast<double>(index.tellg()) / (1024.0 * 1024.0);

  const IndexCacheFigures defaults = indexCache(kIndexCacheQuery);
  Walk budgeted = walkEveryTag(table, count);
  indexCache(kIndexCacheSetBudget, 1024u * 1024u);  // 1 GB: every page stays
  Walk unbounded = walkEveryTag(table, count);
  indexCache(kIndexCacheSetBudget, defaults.budgetBytes / 1024u);

  auto mb = [](double bytes) { return bytes / (1024.0 * 1024.0); };
  std::printf("index file: %.1f MB\n", indexMb);
  std::printf("default budget %.1f MB: pager peak %.1f MB (ratio %.2fx the budget), process resident %.1f MB before the walks, "
              "peak %.1f MB during them, walks %.3f s\n",
              mb(defaults.budgetBytes), mb(budgeted.figures.peakBytes),
              static_cast<double>(budgeted.figures.peakBytes) / defaults.budgetBytes, budgeted.residentBeforeKb / 1024.0,
              budgeted.residentKb / 1024.0,
              budgeted.seconds);
  std::printf("budget of 1 GB: pager peak %.1f MB, process resident %.1f MB before the walks, peak %.1f MB during "
              "them, walks %.3f s\n",
              mb(unbounded.figures.peakBytes), unbounded.residentBeforeKb / 1024.0, unbounded.residentKb / 1024.0,
              unbounded.seconds);
  std::printf("walks under the default budget: ratio %.2fx the time with every page cached\n",
              budgeted.seconds / unbounded.seconds);
  std::remove(table.c_str());
  std::remove(cdx.c_str());
  // A descent in use may pass the budget by a few pages, never by more.
  return budgeted.figures.peakBytes <= defaults.budgetBytes + 64u * 548u ? 0 : 4;
}
