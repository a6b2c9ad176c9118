/*
 * Builds, cuts and compares file names as byte strings in buffers of kPathCapacity. The routines
 * that make a name copy it into the caller's buffer, find where its last component starts and look
 * for the dot from there, so that a dot in a directory name is not taken for an extension. Two of
 * them then share one helper that adds the new extension in a matching case. Names too long for
 * the buffer are cut, but an extension that does not fit is left off whole.
 */
#include "file/file_names.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace qf::file {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Gives the index behind the last separator, or 0 without one. For "C:T.DBF" that is 2 when the
// colon counts and 0 when it does not.
std::size_t lastComponentStart(const char* text, std::size_t length, bool withColon) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (isSeparator(text[i]) || (withColon && text[i] == ':')) start = i + 1;
  }
  return start;
}

// Whether text has lower-case ASCII letters and no upper-case ones: the case
// new extensions of a name take.
bool lowerCaseName(const char* text, std::size_t length) {
  bool lower = false;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') return false;
    if (text[i] >= 'a' && text[i] <= 'z') lower = true;
  }
  return lower;
}

// Appends `extension` (with a dot in front when it has none) in the case
// `lower` says, where names keep their case; upper case elsewhere.
void appendExtension(char* result, std::size_t length, const char* extension, bool lower) {
  bool needsDot = extension[0] != '.';
  std::size_t extensionLength = std::strlen(extension);
  // The sum leaves out the terminator, so 255 still fits. Beyond that `result` keeps the name
  // without an extension, and the caller is not told.
  if (length + needsDot + extensionLength >= kPathCapacity) return;
  if (needsDot) result[length++] = '.';
  std::memcpy(result + length, extension, extensionLength + 1);
  for (std::size_t i = length; i < length + extensionLength; ++i) {
    char c = result[i];
    if (lower && c >= 'A' && c <= 'Z') result[i] = static_cast<char>(c - 'A' + 'a');
    if (!lower && c >= 'a' && c <= 'z') result[i] = static_cast<char>(c - 'a' + 'A');
  }
  if (!platform::fileNamesKeepCase()) platform::upperFileName(result + length, extensionLength);
}

}  // namespace

void defaultExtension(char* result, const char* name, const char* extension) {
  std::size_t length = name != nullptr ? strnlen(name, kPathCapacity - 1) : 0;
  std::memcpy(result, name, length);
  while (length > 0 && (result[length - 1] == ' ' || result[length - 1] == '\0')) --length;
  result[length] = '\0';
  if (!platform::fileNamesKeepCase()) platform::upperFileName(result, length);
  // This runs after the blanks are gone and before the search for a dot, so "T. " ends up as "T"
  // and still gets the default extension.
  if (length > 0 && result[length - 1] == '.') result[--length] = '\0';
  std::size_t start = lastComponentStart(result, length, false);
  if (std::memchr(result + start, '.', length - start) != nullptr) return;
  appendExtension(result, length, extension, lowerCaseName(result + start, length - start));
}

void siblingPath(char* result, const char* path, const char* extension) {
  std::size_t length = strnlen(path, kPathCapacity - 1);
  std::memcpy(result, path, length);
  result[length] = '\0';
  std::size_t start = lastComponentStart(result, length, true);
  const char* dot = nullptr;
  for (std::size_t i = start; i < length; ++i) {
    if (result[i] == '.') dot = result + i;
  }
  bool lower;
  if (dot != nullptr) {
    std::size_t at = static_cast<std::size_t>(dot - result);
    lower = lowerCaseName(result + at + 1, length - at - 1);
    // An empty old extension, as in "t.", has no case to copy, so the name in front of the dot
    // decides.
    if (length - at - 1 == 0) lower = lowerCaseName(result + start, at - start);
    length = at;
    result[length] = '\0';
  } else {
    lower = lowerCaseName(result + start, length - start);
  }
  appendExtension(result, length, extension, lower);
}

void namePart(char* result, const char* name, bool keepDirectory, bool keepExtension) {
  std::size_t length = name != nullptr ? strnlen(name, kPathCapacity - 1) : 0;
  std::size_t start = keepDirectory ? 0 : lastComponentStart(name, length, true);
  std::size_t end = length;
  if (!keepDirectory) {
    const char* dot = static_cast<const char*>(std::memchr(name + start, '.', length - start));
    // The cut drops a late extension as well: "CUSTOMERS.DBF" has its dot at 9 and gives
    // "CUSTOMER" even with keepExtension.
    if (dot == nullptr || static_cast<std::size_t>(dot - name) - start > 8) end = std::min(length, start + 8);
  }
  if (!keepExtension) {
    for (std::size_t i = end; i > start; --i) {
      if (name[i - 1] == '.') {
        end = i - 1;
        break;
      }
      // With the directory kept, the search runs back over the whole path and must stop at a
      // separator: "A.B\T" has no extension to remove.
      if (keepDirectory && (isSeparator(name[i - 1]) || name[i - 1] == ':')) break;
    }
  }
  std::size_t n = end - start;
  std::memcpy(result, name + start, n);
  while (n > 0 && result[n - 1] == ' ') --n;
  result[n] = '\0';
  platform::upperText(result, n);
}

bool samePath(const char* a, const char* b) {
  std::size_t length = std::strlen(a);
  if (std::strlen(b) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    // Folded as names are for the file system: two UTF-8 names that only a
    // code page's case mapping makes alike are two files.
    char x = a[i] == '\\' ? ' ' : a[i];
    char y = b[i] == '\\' ? ' ' : b[i];
    platform::upperFileName(&x, 1);
    platform::upperFileName(&y, 1);
    if (x != y) return false;
  }
  return true;
}

bool isNameCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         (c >= 0x80 && platform::isAlphaChar(c));
}

// "/" is not among these, although isSeparator accepts it.
bool isPathCharacter(unsigned char c) { return isNameCharacter(c) || c == '.' || c == ':' || c == '\\'; }

}  // namespace qf::file
