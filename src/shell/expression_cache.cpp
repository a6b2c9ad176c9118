#include "shell/expression_cache.h"

#include "host/engine.h"

namespace qf::shell {

CompiledProgram::~CompiledProgram() {
  if (block_.payload.pointer != nullptr) host::releaseBlock(block_.payload.pointer);
}

std::shared_ptr<const CompiledProgram> ExpressionCache::find(Shell& shell, WORKAREA* wa, const std::string& text) {
  std::string key = std::to_string(wa->areaNumber) + ':' + text;
  auto known = entries_.find(key);
  // A table opened in the area behind the shell's back shows in its record.
  if (known != entries_.end() && known->second->table() == wa->dbfArea) return known->second;
  if (!shell.methods().dbfCompile(wa, text.c_str())) return nullptr;
  VALUE block = *wa->resultValue;
  auto* program = static_cast<const std::uint8_t*>(block.payload.pointer);
  DbfArea* table = wa->dbfArea;  // by value: the packed record's member is not aligned for a reference
  auto compiled = std::make_shared<const CompiledProgram>(block, programFacts(shell, program, host::blockSize(program)),
                                                          table);
  if (compiled->facts().readsVariableField) {
    entries_.erase(key);
    return compiled;
  }
  if (entries_.size() >= kMostEntries) entries_.clear();
  entries_[key] = compiled;
  return compiled;
}

}  // namespace qf::shell
