#include "file/write_failure.h"

#include <cstring>
#include <string>

#include "file/io_methods.h"
#include "frame/errors.h"

namespace qf::file {

void reportWriteFailure(const FileObject& file) {
  char reason[256] = "";
  // Only the system's own functions leave a reason; another backend (a test's
  // failing disk) would find a stale one of an earlier call.
  if (file.io == &systemIo()) platform::lastWriteErrorText(reason, sizeof reason);
  reportWriteFailure(file, reason[0] != '\0' ? reason : nullptr);
}

void reportWriteFailure(const FileObject& file, const char* why) {
  // Sized as the path is, so that nothing throws here.
  char text[sizeof file.path + 300];
  std::size_t length = strnlen(file.path, sizeof file.path);
  std::memcpy(text, file.path, length);
  if (why != nullptr && *why != '\0') {
    std::size_t room = sizeof text - length - 4;
    std::size_t whyLength = strnlen(why, room);
    text[length++] = ' ';
    text[length++] = '(';
    std::memcpy(text + length, why, whyLength);
    length += whyLength;
    text[length++] = ')';
  }
  text[length] = '\0';
  reportError(kFileWrite, text);
}

}  // namespace qf::file
