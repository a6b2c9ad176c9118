#include "index/bag_names.h"

#include <cctype>
#include <cstring>

#include "file/file_names.h"
#include "file/file_object.h"
#include "platform/platform.h"

namespace qf::index {

namespace {

std::size_t nameStart(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The extension when a dot lies among the last five characters of the name.
std::string extensionOf(const std::string& path) {
  std::size_t start = nameStart(path);
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < start || path.size() - dot > 5) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// `base` with `extension`, the extension in the case the file layer gives a
// new name's extension (a name in lower case gets a lower-case one).
std::string withExtension(const std::string& base, const char* extension) {
  char buffer[file::kPathCapacity];
  file::defaultExtension(buffer, base.c_str(), extension);
  std::string result = buffer;
  // A dot far from the end of the name is no extension: the default goes on.
  if (extensionOf(result).empty()) result = base + extension;
  return result;
}

}  // namespace

std::string baseNameOf(const char* path) {
  std::string text = path != nullptr ? path : "";
  text = text.substr(nameStart(text));
  std::size_t dot = text.find_last_of('.');
  if (dot != std::string::npos) text.resize(dot);
  return upper(text);
}

bool resolveBagName(const DbfArea& area, const char* name, BagName& out, const char* defaultExtension, bool opening) {
  out = {};
  std::string table = area.tablePath;
  std::string given = name != nullptr ? name : "";
  while (!given.empty() && given.back() == ' ') given.pop_back();
  std::size_t lead = given.find_first_not_of(' ');
  given = lead == std::string::npos ? "" : given.substr(lead);
  std::string path;
  if (given.empty()) {
    // The structural index takes the case of the table's extension.
    char sibling[file::kPathCapacity];
    file::siblingPath(sibling, table.c_str(), ".CDX");
    path = sibling;
  } else {
    path = nameStart(given) == 0 ? table.substr(0, nameStart(table)) + given : given;
    if (extensionOf(path).empty()) {
      std::string withDefault = withExtension(path, defaultExtension);
      std::string single = withExtension(path, ".IDX");
      if (opening && !file::fileExistsNamed(withDefault.c_str()) && file::fileExistsNamed(single.c_str())) {
        withDefault = single;
      }
      path = withDefault;
    }
  }
  // Where the system ignores case, names are kept in upper case.
  if (!platform::fileNamesKeepCase()) path = upper(path);
  if (path.size() >= sizeof out.path) return false;
  std::memcpy(out.path, path.c_str(), path.size() + 1);
  std::string extension = extensionOf(path);
  out.saysCdx = extension == "CDX";
  out.saysIdx = extension == "IDX";
  out.structural = baseNameOf(path.c_str()) == baseNameOf(table.c_str());
  return true;
}

}  // namespace qf::index
