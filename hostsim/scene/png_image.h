// Writing a grey-scale picture as a PNG file.
#ifndef HOSTSIM_PNG_IMAGE_H
#define HOSTSIM_PNG_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

// Rows top to bottom, one byte a pixel. False with the reason in `error`.
bool writeGreyPng(const std::string& path, unsigned int width, unsigned int height,
                  const std::vector<std::uint8_t>& pixels, std::string& error);

}  // namespace hostsim

#endif
