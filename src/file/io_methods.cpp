/*
 * Holds the system's function table and the pointer to the table new files get, which is never
 * null, so ioForNewFiles dereferences it unchecked.
 */
#include "file/io_methods.h"

namespace qf::file {

namespace {

// Filled by position: keep the order of IoMethods' fields.
const IoMethods kSystemIo = {
    platform::readAt, platform::writeAt,    platform::fileSize,  platform::truncateFile,
    platform::lockRegion, platform::unlockRegion, platform::flushFile,
};

const IoMethods* gNewFiles = &kSystemIo;

}  // namespace

const IoMethods& systemIo() { return kSystemIo; }

void setIoForNewFiles(const IoMethods* methods) { gNewFiles = methods != nullptr ? methods : &kSystemIo; }

const IoMethods& ioForNewFiles() { return *gNewFiles; }

}  // namespace qf::file
