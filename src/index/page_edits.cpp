// The pages an edit touches: fetched dirty through the order's cache, new
// ones from the free chain or the end of the file, whole images copied in,
// and the sibling links of a level kept in step.
#include <cstring>

#include "frame/errors.h"
#include "index/index_pages.h"
#include "index/tree_edits.h"

namespace qf::index {

bool damagedIndex() {
  reportCode(kIndexFormat);
  return false;
}

PageBuffer* editPage(TreeEdit& edit, std::uint32_t position) {
  if (position == kNoPage || position % kIndexPageSize != 0 || position >= edit.file.endOfFile) {
    damagedIndex();
    return nullptr;
  }
  return getPage(edit.file, position, true, &edit.order);
}

PageBuffer* newEditPage(TreeEdit& edit, std::uint32_t& position) {
  return allocatePage(edit.file, position, &edit.order);
}

bool writeImage(TreeEdit& edit, std::uint32_t position, const std::uint8_t* image) {
  // Fetched again: the buffer a caller had may have gone with an eviction.
  PageBuffer* buffer = editPage(edit, position);
  if (buffer == nullptr) return false;
  std::memcpy(buffer->image, image, kIndexPageSize);
  setLeafChecked(*buffer, false);
  return true;
}

void setImageLinks(std::uint8_t* image, std::uint32_t left, std::uint32_t right) {
  PageHeader header = PageHeader::decode(image);
  header.left = left;
  header.right = right;
  header.encode(image);
}

namespace {

// Rewrites one link of the page at `position`, leaving the other.
bool setLink(TreeEdit& edit, std::uint32_t position, bool leftLink, std::uint32_t target) {
  if (position == kNoPage) return true;
  PageBuffer* buffer = editPage(edit, position);
  if (buffer == nullptr) return false;
  PageHeader header = PageHeader::decode(buffer->image);
  (leftLink ? header.left : header.right) = target;
  header.encode(buffer->image);
  return true;
}

}  // namespace

bool setLeftLink(TreeEdit& edit, std::uint32_t position, std::uint32_t left) {
  return setLink(edit, position, true, left);
}

bool unlinkFromSiblings(TreeEdit& edit, const PageHeader& header) {
  return setLink(edit, header.left, false, header.right) && setLink(edit, header.right, true, header.left);
}

bool newRootChildren(TreeEdit& edit, std::uint32_t& left, std::uint32_t& right) {
  // The position stack must hold the taller tree.
  if (edit.order.depth + 2 > kPositionLevels) return damagedIndex();
  if (newEditPage(edit, left) == nullptr) return false;
  if (newEditPage(edit, right) != nullptr) return true;
  freePage(edit.file, left, &edit.order);
  return false;
}

}  // namespace qf::index
