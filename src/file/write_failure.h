// 2500 as the file layer reports it: the message names the file, and says
// why the write failed where the system gave a reason (a full disk).
#pragma once

#include "file/file_object.h"

namespace qf::file {

// A write, truncation or flush of `file` failed just now.
void reportWriteFailure(const FileObject& file);
// `file` takes no write, or lost what it held, for the reason `why`.
void reportWriteFailure(const FileObject& file, const char* why);

}  // namespace qf::file
