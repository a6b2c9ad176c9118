// A minimal host for fuzz targets: the driver's sources linked in, with a
// service table of our own, one task and its work-area table.
#pragma once

#include <string>

#include "frame/host_services.h"
#include "frame/method_table.h"

namespace qf::fuzz {

struct FuzzHost {
  FuzzHost();
  TaskContext task{};
  WorkAreaEntry table[kWorkAreaCount]{};
  std::uint8_t workBuffer[kWorkBufferSize]{};
  // A fresh work area with the given number (entered in the table).
  WORKAREA* newArea(std::uint16_t number);
  void freeArea(std::uint16_t number);
  // A scratch file path unique to this process.
  std::string scratchPath(const char* name) const;
};

FuzzHost& host();

}  // namespace qf::fuzz
