// A grey-scale picture of one quantity of a fluid: a slice across an axis, or the maximum
// along it.
#ifndef HOSTSIM_FLUID_PICTURE_H
#define HOSTSIM_FLUID_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace hostsim {

struct FluidPicture {
    float Voxel::*quantity = &Voxel::density;
    int axis = 2;            // 0 x, 1 y, 2 z: the picture lies across it
    int slice = -1;          // a layer along the axis, or -1 for the maximum over all layers
    unsigned int scale = 0;  // pixels per voxel; 0: enough for 256 pixels across
    std::string label;       // digits and '-' shown in the top left corner (a frame number)
};

// The picture's pixels, rows top to bottom, one byte each: brightest (255) where the value is
// largest, which `peak` receives; values at or below 0 are black.
struct GreyPicture {
    unsigned int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    float peak = 0.0f;
};
GreyPicture drawFluidPicture(const FluidData& fluid, const FluidPicture& picture);

// Draws the picture into a PNG file; false with the reason. `peak` receives the value that
// white stands for (0 when the fluid holds nothing of that quantity there).
bool writeFluidPicture(const FluidData& fluid, const FluidPicture& picture, const std::string& path,
                       std::string& error, float* peak = nullptr);

// The glyph of a label character as 5 rows of 3 bits (the leftmost the highest); null for a
// character the labels do not draw.
const std::uint8_t* labelGlyph(char c);

}  // namespace hostsim

#endif
