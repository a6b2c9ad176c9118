// Writes 24-bit PNG files with nothing but the format itself: the image data
// goes into stored (uncompressed) deflate blocks, so no zlib is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf::test::gui {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

// False when the file could not be written.
bool writePng(const std::string& path, const Picture& picture);

}  // namespace qf::test::gui
