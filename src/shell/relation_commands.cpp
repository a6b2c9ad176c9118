/*
 * Parses SET RELATION and keeps the task's relation graph in step with it. The SET entry takes
 * lines whose next word is RELATION and passes other SET lines on to the entries registered after
 * it. The list of relations is split, and each item is parsed and put to the graph's check before
 * the parent's old relations are cleared and the new ones made. The parent is the shell's selected
 * area, and printRelations reads the same graph back for display.
 */
#include "shell/relation_commands.h"

#include <ostream>
#include <string>
#include <vector>

#include "shell/command_text.h"

namespace qf::shell {

namespace {

using Outcome = host::RelationGraph::Outcome;

// Besides being the help text, this marks the command's entry: handOn looks for the entry with
// this usage to know where to go on, so relationCommands must list the same constant.
constexpr const char* kSetRelationUsage = "SET RELATION TO [expr INTO alias [, expr INTO alias ...] [ADDITIVE]]";

// Falls back to the area's number as text when it has no open table or the driver gives no alias,
// so a message can name an area such as "3" even then.
std::string aliasOf(Shell& shell, std::uint16_t area) {
  WORKAREA* wa = shell.task().workArea(area);
  char alias[16] = {};
  if (wa == nullptr || wa->dbfArea == nullptr || !shell.methods().dbfAlias(wa, alias)) return std::to_string(area);
  return alias;
}

struct WantedRelation {
  std::string expression;
  std::uint16_t child = 0;
  std::string alias;
};

// "expr INTO alias": the last INTO outside quotes parts them.
bool parseRelation(Shell& shell, const std::string& text, WantedRelation& out) {
  // Each search starts one character past the last hit, so the loop ends with the last INTO. An
  // earlier one stays part of the expression.
  std::size_t into = std::string::npos;
  for (std::size_t at = findKeyword(text, "INTO"); at != std::string::npos; at = findKeyword(text, "INTO", at + 1)) {
    into = at;
  }
  // The 4 skips the letters of INTO. Exactly one word must follow: none or two get the usage
  // message.
  std::vector<std::string> alias = into == std::string::npos ? std::vector<std::string>{}
                                                                : splitWords(text.substr(into + 4));
  out.expression = into == std::string::npos ? "" : trim(text.substr(0, into));
  if (out.expression.empty() || alias.size() != 1) {
    shell.printError(kSetRelationUsage);
    return false;
  }
  out.alias = upperCase(alias[0]);
  out.child = shell.engine().services().areaOfAlias(out.alias.c_str());
  // Area 0 stands for "no such alias" here, so a child that passes is nonzero.
  if (out.child == 0) {
    shell.printError("SET RELATION: no area has the alias " + out.alias);
    return false;
  }
  out.expression = expandDateLiterals(out.expression);
  return true;
}

// Why a relation cannot be made, after the driver's own reports.
bool explain(Shell& shell, Outcome outcome, const WantedRelation& wanted) {
  if (outcome == Outcome::related) return true;
  shell.printErrors();
  std::string parent = aliasOf(shell, shell.selectedArea());
  switch (outcome) {
    case Outcome::noTable:
      shell.printError("SET RELATION: " + parent + " and " + wanted.alias + " need open tables");
      break;
    case Outcome::loop:
      shell.printError("SET RELATION: " + wanted.alias + " leads back to " + parent + "; relations may not make a loop");
      break;
    case Outcome::typeMismatch:
      shell.printError("SET RELATION: " + wanted.expression + " does not fit " + wanted.alias +
                       "'s controlling order (without an order, a number names its record)");
      break;
    default:
      shell.printError("SET RELATION: " + wanted.expression + " INTO " + wanted.alias + " was refused");
      break;
  }
  return false;
}

// Every relation asked for is checked before any changes, so that a refused
// one leaves the relations there were.
bool setRelation(Shell& shell, const std::string& rest) {
  std::vector<std::string> words = splitWords(rest);
  if (words.empty() || upperCase(words[0]) != "TO") {
    shell.printError(kSetRelationUsage);
    return false;
  }
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  host::RelationGraph& graph = shell.task().relations();
  const std::uint16_t parent = shell.selectedArea();
  // The first word is known to be TO, so cutting two characters leaves the list as typed, with the
  // quotes that splitWords would have dropped.
  std::string list = trim(trim(rest).substr(2));
  bool additive = false;
  // ADDITIVE counts only as the last word, and may be shortened: in "CODE INTO PARTS ADDI" the
  // tail is "ADDI" and the list becomes "CODE INTO PARTS". With more text behind it the tail no
  // longer matches the keyword.
  if (std::size_t at = findKeyword(list, "ADDITIVE"); at != std::string::npos && trim(list.substr(at)).size() <= 8 &&
                                                      isKeyword(trim(list.substr(at)), "ADDITIVE")) {
    additive = true;
    list = trim(list.substr(0, at));
  }
  // TO alone ends the parent's relations; TO ADDITIVE with no list changes nothing and still
  // succeeds.
  if (list.empty()) {
    if (!additive) graph.clear(parent);
    return true;
  }
  std::vector<WantedRelation> wanted;
  for (const std::string& item : splitList(list)) {
    WantedRelation relation;
    if (!parseRelation(shell, item, relation)) return false;
    if (!explain(shell, graph.check(parent, relation.child, relation.expression), relation)) return false;
    wanted.push_back(relation);
  }
  if (!additive) graph.clear(parent);
  for (const WantedRelation& relation : wanted) {
    if (!explain(shell, graph.relate(parent, relation.child, relation.expression), relation)) return false;
  }
  return true;
}

bool set(Shell& shell, const CommandLine& line) {
  std::vector<std::string> words = splitWords(line.rest);
  if (words.empty() || !isKeyword(words[0], "RELATION")) return handOn(shell, line, kSetRelationUsage);
  // Cuts by the length of the word as typed, so RELA works as well as RELATION.
  return setRelation(shell, trim(line.rest).substr(words[0].size()));
}

}  // namespace

void printRelations(Shell& shell, std::uint16_t area) {
  int n = 0;
  for (const host::HostRelation& relation : shell.task().relations().relations()) {
    // The graph holds the relations of all areas; the number counts only those of this parent.
    if (relation.parent != area) continue;
    shell.out() << "Relation " << ++n << ": " << relation.expression << " INTO " << aliasOf(shell, relation.child)
                << '\n';
  }
}

std::vector<Command> relationCommands() {
  return {
      {"SET", kSetRelationUsage,
       "relates the selected area to child areas: each follows the parent's record through its controlling order "
       "(or, without one, goes to the record a number names); TO alone ends them",
       set},
  };
}

}  // namespace qf::shell
