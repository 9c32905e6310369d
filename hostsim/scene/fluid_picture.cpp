#include "scene/fluid_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/png_image.h"

namespace hostsim {

bool writeFluidPicture(const FluidData& fluid, const FluidPicture& picture, const std::string& path,
                       std::string& error) {
    const int across = picture.axis;
    const int u = across == 0 ? 1 : 0;  // picture columns
    const int v = across == 2 ? 1 : 2;  // picture rows, top to bottom from the far end
    const auto& res = fluid.resolution;
    const int first = picture.slice >= 0 ? picture.slice : 0;
    const int last = picture.slice >= 0 ? picture.slice : static_cast<int>(res[across]) - 1;
    const unsigned int width = res[u], height = res[v];
    std::vector<float> plane(static_cast<std::size_t>(width) * height, 0.0f);
    for (unsigned int row = 0; row < height; ++row)
        for (unsigned int column = 0; column < width; ++column) {
            float strongest = 0.0f;
            for (int layer = first; layer <= last; ++layer) {
                std::size_t index[3];
                index[u] = column;
                index[v] = height - 1 - row;
                index[across] = static_cast<std::size_t>(layer);
                strongest =
                    std::max(strongest, fluid.voxels[fluid.index(index[0], index[1], index[2])].*
                                            picture.quantity);
            }
            plane[static_cast<std::size_t>(row) * width + column] = strongest;
        }
    const unsigned int scale =
        picture.scale != 0
            ? picture.scale
            : std::max(1u, (256u + std::min(width, height) - 1u) / std::min(width, height));
    const float peak = *std::max_element(plane.begin(), plane.end());
    std::vector<std::uint8_t> pixels(plane.size() * scale * scale, 0);
    if (peak > 0)
        for (std::size_t y = 0; y < static_cast<std::size_t>(height) * scale; ++y)
            for (std::size_t x = 0; x < static_cast<std::size_t>(width) * scale; ++x)
                pixels[y * width * scale + x] = static_cast<std::uint8_t>(
                    std::lround(255.0 * plane[(y / scale) * width + x / scale] / peak));
    return writeGreyPng(path, width * scale, height * scale, pixels, error);
}

}  // namespace hostsim
