// Compiled expressions kept by their text and work area, so that a command
// run again (a script's REPLACE, SEEK or ? in a loop) does not compile its
// expressions again. A program names fields by their place in a table, so
// the whole cache is forgotten whenever a table is opened, made or closed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "shell/program_facts.h"
#include "shell/shell.h"

namespace qf::shell {

// One compiled program; its block is released with the last holder, so an
// expression a command is still running survives the cache forgetting it.
class CompiledProgram {
 public:
  CompiledProgram(const VALUE& block, const ProgramFacts& facts, const void* table)
      : block_(block), facts_(facts), table_(table) {}
  ~CompiledProgram();
  CompiledProgram(const CompiledProgram&) = delete;
  CompiledProgram& operator=(const CompiledProgram&) = delete;

  // A copy to hand to dbfEvalBlock, which may change what it is given.
  VALUE block() const { return block_; }
  const ProgramFacts& facts() const { return facts_; }
  // The table the program was compiled against (the area's driver record).
  const void* table() const { return table_; }

 private:
  VALUE block_;
  ProgramFacts facts_;
  const void* table_;
};

class ExpressionCache {
 public:
  // The program of `text` compiled in `wa` (the selected area): from the
  // cache, or compiled now and kept (unless it reads a variable field,
  // compiled for the type of the value it holds now). Null after the
  // driver's report.
  std::shared_ptr<const CompiledProgram> find(Shell& shell, WORKAREA* wa, const std::string& text);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  // Scripts that put a different literal in every command would otherwise
  // keep every one of them.
  static constexpr std::size_t kMostEntries = 1024;
  std::unordered_map<std::string, std::shared_ptr<const CompiledProgram>> entries_;
};

}  // namespace qf::shell
