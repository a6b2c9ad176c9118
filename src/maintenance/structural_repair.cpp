#include "maintenance/structural_repair.h"

#include <string>

#include "file/file_names.h"
#include "file/file_object.h"
#include "frame/method_table.h"
#include "frame/write_refusal.h"
#include "index/tag_recovery.h"
#include "platform/platform.h"
#include "table/dbf_header.h"

namespace qf::maintenance {

namespace {

std::string fileNameOf(const std::string& path) {
  char name[file::kPathCapacity];
  file::namePart(name, path.c_str(), false, true);
  return name;
}

// The table's header no longer names a structural index.
bool clearStructuralFlag(DbfArea& area) {
  std::uint8_t& flag = area.header[table::kStructuralIndexFlagByte];
  flag = static_cast<std::uint8_t>(flag & ~1u);
  if (file::writeAt(area.tableFile, table::kStructuralIndexFlagByte, &flag, 1) != 1) {
    reportCode(kFileWrite);
    return false;
  }
  return true;
}

// Builds one recovered tag into the structural index; its failure (the
// key no longer compiles against the table, say) is said, not reported.
bool makeTag(MethodCall& call, const index::RecoveredTag& tag, std::string& why) {
  DBORDERCONDINFO condition{};
  condition.forText = tag.definition.forExpression.empty() ? nullptr : tag.definition.forExpression.c_str();
  condition.descending = tag.definition.descending ? 1 : 0;
  std::string key = tag.definition.keyExpression;
  VALUE keyValue{};
  keyValue.type = kValueText;
  keyValue.payload.pointer = key.data();
  VALUE result{};
  DBORDERCREATEINFO info{};
  info.condition = &condition;
  info.bagName = nullptr;
  info.tagName = tag.name.c_str();
  info.flags = static_cast<std::uint16_t>((tag.definition.unique() ? kCreateUnique : 0) |
                                          (tag.definition.custom() ? kCreateCustom : 0));
  info.result = &result;
  info.keyExpression = &keyValue;
  ReportScope making;
  if (dbfOrderCreate(call.wa, &info) != 0 && !making.failedHere()) return true;
  std::uint16_t code = 0;
  std::string text;
  making.withdrawFailures(code, text);
  why = "error " + std::to_string(code) + (text.empty() ? "" : " (" + text + ")");
  return false;
}

}  // namespace

void findStructuralIndexProblem(MethodCall& call, std::vector<Problem>& problems) {
  const WriteRefusal* refusal = writeRefusalOf(*call.area);
  if (refusal == nullptr || refusal->kind == RefusalKind::indexReadOnly) return;
  Problem problem;
  problem.kind = ProblemKind::structuralIndex;
  const std::string name = fileNameOf(refusal->indexPath);
  switch (refusal->kind) {
    case RefusalKind::indexMissing:
      problem.file = fileNameOf(call.area->tablePath);
      problem.text = "structural index " + name + " is missing (the table's header says it has one)";
      break;
    case RefusalKind::indexDamaged: {
      problem.file = name;
      std::string damage = index::recoverTags(refusal->indexPath.c_str()).damage;
      problem.text = "the structural index is damaged and was not opened" + (damage.empty() ? "" : ": " + damage);
      break;
    }
    default:
      problem.file = name;
      problem.severity = Severity::warning;
      problem.text = "the structural index could not be opened (in use or refused): its orders were not checked";
      break;
  }
  problems.push_back(std::move(problem));
}

bool repairStructuralIndex(MethodCall& call, CheckReport& report) {
  DbfArea& area = *call.area;
  const WriteRefusal* refusal = writeRefusalOf(area);
  if (refusal == nullptr) return true;
  const RefusalKind kind = refusal->kind;
  const std::string path = refusal->indexPath;
  const std::string name = fileNameOf(path);
  if (kind == RefusalKind::indexMissing) {
    if (!clearStructuralFlag(area)) return false;
    liftWriteRefusal(area);
    report.repaired.push_back("the table's header no longer names the missing structural index " + name);
    report.unrepaired.push_back("structural index " + name +
                                ": its tag definitions went with the file; INDEX ON ... TAG makes them again");
    return true;
  }
  if (kind != RefusalKind::indexDamaged) return true;

  index::TagRecovery recovery = index::recoverTags(path.c_str());
  // The damaged file stays for whoever wants to look at it, out of the
  // table's way.
  const std::string kept = path + ".damaged";
  if (!platform::renameFile(path.c_str(), kept.c_str())) {
    report.unrepaired.push_back("structural index " + name + ": the damaged file could not be moved aside");
    return true;
  }
  liftWriteRefusal(area);
  std::string made;
  for (const index::RecoveredTag& tag : recovery.tags) {
    std::string why;
    if (makeTag(call, tag, why)) {
      made += (made.empty() ? "" : ", ") + tag.name;
    } else {
      report.unrepaired.push_back(name + " tag " + tag.name + ": could not be made again from its definition (key " +
                                  tag.definition.keyExpression + "): " + why);
    }
  }
  for (const std::string& lost : recovery.lost) {
    report.unrepaired.push_back(name + ": " + lost + "; that part of the index could not be recovered");
  }
  if (made.empty()) {
    if (!clearStructuralFlag(area)) return false;
    report.repaired.push_back("no tag of the damaged structural index " + name +
                              " could be made again: the table's header no longer names one (the damaged file is " +
                              fileNameOf(kept) + ")");
  } else {
    report.repaired.push_back("structural index " + name + " made again with the tags " + made +
                              " (the damaged file is " + fileNameOf(kept) + ")");
  }
  return true;
}

}  // namespace qf::maintenance
