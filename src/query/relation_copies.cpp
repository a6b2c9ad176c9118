/*
 * Builds, tracks and frees the relation records that hang on a parent's work area, and walks them
 * to find loops. A set of live addresses is filled on creation and emptied on release, which lets
 * a bare pointer be recognised without reading through it. Releasing does not unlink a record from
 * its parent's list, so the list must be detached or its next pointer read first.
 */
#include "query/relation_copies.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "frame/host_memory.h"

namespace qf::query {

namespace {

// Never destroyed: areas closed at exit still give their copies back.
std::unordered_set<const Relation*>& liveCopies() {
  static auto* copies = new std::unordered_set<const Relation*>;
  return *copies;
}

}  // namespace

Relation* makeRelationCopy(const Relation& original, std::uint8_t* compiled, const char* text) {
  std::size_t textLength = text != nullptr ? std::strlen(text) : 0;
  auto* copy = hostNew<Relation>();
  auto* compiledValue = hostNew<VALUE>();
  auto* textValue = hostNew<VALUE>();
  auto* textCopy = static_cast<char*>(hostAllocate(textLength + 1));
  if (copy == nullptr || compiledValue == nullptr || textValue == nullptr || textCopy == nullptr) {
    hostRelease(copy);
    hostRelease(compiledValue);
    hostRelease(textValue);
    hostRelease(textCopy);
    return nullptr;
  }
  if (textLength > 0) std::memcpy(textCopy, text, textLength);
  // Ownership of the compiled block passes here, after the last step that can fail.
  compiledValue->payload.pointer = compiled;
  textValue->type = kValueText;
  // The length field has 16 bits: a text of 70000 characters is recorded as 65535, though the
  // buffer holds all of it.
  textValue->length = static_cast<std::uint16_t>(textLength > 0xFFFF ? 0xFFFF : textLength);
  textValue->payload.pointer = textCopy;
  copy->compiled = compiledValue;
  copy->text = textValue;
  copy->parent = original.parent;
  copy->child = original.child;
  copy->next = nullptr;
  liveCopies().insert(copy);
  return copy;
}

void releaseRelationCopy(Relation* copy) {
  if (copy == nullptr) return;
  // Struck off before the memory goes, so that a freed address does not pass for a live copy.
  liveCopies().erase(copy);
  if (VALUE* compiled = copy->compiled; compiled != nullptr) {
    hostRelease(compiled->payload.pointer);
    hostRelease(compiled);
  }
  if (VALUE* text = copy->text; text != nullptr) {
    hostRelease(text->payload.pointer);
    hostRelease(text);
  }
  hostRelease(copy);
}

bool isLiveCopy(const Relation* relation) { return liveCopies().count(relation) != 0; }

const std::uint8_t* compiledRelation(const Relation& relation) {
  const VALUE* compiled = relation.compiled;
  return compiled != nullptr ? static_cast<const std::uint8_t*>(compiled->payload.pointer) : nullptr;
}

// The copy's own next must be null, as makeRelationCopy leaves it, or whatever it links to joins
// the list too.
void appendRelation(WORKAREA& parent, Relation* copy) {
  Relation* last = parent.parentRelations;
  if (last == nullptr) {
    parent.parentRelations = copy;
    return;
  }
  while (last->next != nullptr) last = last->next;
  last->next = copy;
}

bool reachesArea(const WORKAREA* child, const WORKAREA* parent) {
  // Each area is looked at once, so even a damaged graph ends the walk.
  std::vector<const WORKAREA*> seen;
  std::vector<const WORKAREA*> waiting{child};
  while (!waiting.empty()) {
    const WORKAREA* area = waiting.back();
    waiting.pop_back();
    if (area == nullptr) continue;
    // Tested before anything else, so an area related to itself counts as a loop. With A already
    // leading to B, asking whether A reaches B, as for a new relation from B to A, queues B and
    // answers true.
    if (area == parent) return true;
    bool known = false;
    for (const WORKAREA* s : seen) known = known || s == area;
    if (known || seen.size() >= kWorkAreaCount) continue;
    seen.push_back(area);
    int links = 0;
    // The count of links ends the loop even when a damaged list runs back into itself.
    for (const Relation* r = area->parentRelations; r != nullptr && links < kWorkAreaCount; r = r->next, ++links) {
      waiting.push_back(r->child);
    }
  }
  return false;
}

}  // namespace qf::query
