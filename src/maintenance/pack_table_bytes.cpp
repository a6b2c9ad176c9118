#include "maintenance/pack_table_bytes.h"

#include <algorithm>

#include "build/external_sort.h"
#include "file/file_object.h"
#include "table/dbf_header.h"

namespace qf::maintenance {

TableBytes::TableBytes(MethodCall& call) : call_(call) { ready_ = file::fileFlush(call.area->tableFile, true); }

TableBytes::~TableBytes() { file::fileFlush(call_.area->tableFile, true); }

std::int64_t TableBytes::offsetOf(std::uint32_t record) const {
  const DbfArea& area = *call_.area;
  return table::headerLength(area) + static_cast<std::int64_t>(record - 1) * area.recordLength;
}

std::uint32_t TableBytes::read(std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
  FileObject* file = call_.area->tableFile;
  const std::uint32_t length = call_.area->recordLength;
  const std::int64_t got = file->io->readAt(file->handle, offsetOf(first), out, static_cast<std::size_t>(count) * length);
  if (got < static_cast<std::int64_t>(length)) {
    reportCode(kFileRead);
    return 0;
  }
  return static_cast<std::uint32_t>(got / length);
}

bool TableBytes::write(std::uint32_t first, std::uint32_t count, const std::uint8_t* records) {
  FileObject* file = call_.area->tableFile;
  const std::size_t bytes = static_cast<std::size_t>(count) * call_.area->recordLength;
  if (file->io->writeAt(file->handle, offsetOf(first), records, bytes) != static_cast<std::int64_t>(bytes)) {
    reportCode(kFileWrite);
    return false;
  }
  return true;
}

RecordChunks::RecordChunks(MethodCall& call, TableBytes& bytes, std::uint32_t count)
    : bytes_(bytes), count_(count), length_(call.area->recordLength) {
  chunk_ = static_cast<std::uint32_t>(std::max<std::size_t>(1, build::sortArenaSize() / 4 / length_));
  chunk_ = std::min(chunk_, std::max<std::uint32_t>(count, 1));
  buffer_.resize(static_cast<std::size_t>(chunk_) * length_);
}

bool RecordChunks::next() {
  first_ += got_;
  got_ = 0;
  if (first_ > count_) return false;
  const std::uint32_t wanted = std::min(chunk_, count_ - first_ + 1);
  got_ = bytes_.read(first_, wanted, buffer_.data());
  if (got_ != wanted) {
    if (got_ > 0) reportCode(kFileRead);
    failed_ = true;
    return false;
  }
  return true;
}

}  // namespace qf::maintenance
