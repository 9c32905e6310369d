/*
 * Flattens one quantity of a fluid onto a plane, enlarges the plane to grey pixels and passes them
 * on to be written as a PNG. The plane is gathered in full first, because its largest value must
 * be known before a value can become a shade. The label is stamped last, over the finished pixels,
 * so it affects neither the peak nor the shading.
 */
#include "scene/fluid_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/png_image.h"

namespace hostsim {

const std::uint8_t* labelGlyph(char c) {
    // The rows of '1' are 2, 6, 2, 2, 7, in bits 010, 110, 010, 010, 111.
    static const std::uint8_t kDigits[10][5] = {
        {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
        {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
    static const std::uint8_t kMinus[5] = {0, 0, 7, 0, 0};
    if (c >= '0' && c <= '9') return kDigits[c - '0'];
    return c == '-' ? kMinus : nullptr;
}

namespace {

// The label in white on a black box in the top left corner, each glyph pixel a square of
// `size` pixels, so that it reads over any content.
void drawLabel(GreyPicture& image, const std::string& label) {
    const unsigned int size = std::max(2u, image.height / 40);
    // A character takes a cell of three glyph pixels and a gap, after a left margin of one; five
    // rows and a margin above and below make seven. At size 7 the label "12" gets a box 63 wide
    // and 49 high.
    const unsigned int boxWidth = (static_cast<unsigned int>(label.size()) * 4 + 1) * size;
    const unsigned int boxHeight = 7 * size;
    for (unsigned int y = 0; y < boxHeight && y < image.height; ++y)
        for (unsigned int x = 0; x < boxWidth && x < image.width; ++x)
            image.pixels[static_cast<std::size_t>(y) * image.width + x] = 0;
    for (std::size_t n = 0; n < label.size(); ++n) {
        const std::uint8_t* glyph = labelGlyph(label[n]);
        // A character without a glyph leaves its cell black, and the later ones keep their places.
        if (glyph == nullptr) continue;
        for (unsigned int row = 0; row < 5; ++row)
            for (unsigned int column = 0; column < 3; ++column) {
                if ((glyph[row] >> (2 - column) & 1) == 0) continue;
                const unsigned int left = (static_cast<unsigned int>(n) * 4 + 1 + column) * size;
                const unsigned int top = (row + 1) * size;
                for (unsigned int y = top; y < top + size && y < image.height; ++y)
                    for (unsigned int x = left; x < left + size && x < image.width; ++x)
                        image.pixels[static_cast<std::size_t>(y) * image.width + x] = 255;
            }
    }
}

}  // namespace

GreyPicture drawFluidPicture(const FluidData& fluid, const FluidPicture& picture) {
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
            // Starting at 0 makes negative values count as 0.
            float strongest = 0.0f;
            for (int layer = first; layer <= last; ++layer) {
                std::size_t index[3];
                index[u] = column;
                // Row 0 is the top of the picture and shows the highest index.
                index[v] = height - 1 - row;
                index[across] = static_cast<std::size_t>(layer);
                strongest =
                    std::max(strongest, fluid.voxels[fluid.index(index[0], index[1], index[2])].*
                                            picture.quantity);
            }
            plane[static_cast<std::size_t>(row) * width + column] = strongest;
        }
    // Divides 256 by the smaller side, rounding up: 40 by 60 voxels get 295 / 40 = 7, a picture of
    // 280 by 420. The smaller side is a divisor, so it must not be 0.
    const unsigned int scale =
        picture.scale != 0
            ? picture.scale
            : std::max(1u, (256u + std::min(width, height) - 1u) / std::min(width, height));
    GreyPicture image;
    image.width = width * scale;
    image.height = height * scale;
    image.peak = *std::max_element(plane.begin(), plane.end());
    image.pixels.assign(plane.size() * scale * scale, 0);
    // A peak of 0 cannot be divided by, and the pixels are black already. Otherwise 0.5 under a
    // peak of 2 gives 63.75, rounded to 64.
    if (image.peak > 0)
        for (std::size_t y = 0; y < image.height; ++y)
            for (std::size_t x = 0; x < image.width; ++x)
                image.pixels[y * image.width + x] = static_cast<std::uint8_t>(
                    std::lround(255.0 * plane[(y / scale) * width + x / scale] / image.peak));
    if (!picture.label.empty()) drawLabel(image, picture.label);
    return image;
}

bool writeFluidPicture(const FluidData& fluid, const FluidPicture& picture, const std::string& path,
                       std::string& error, float* peak) {
    const GreyPicture image = drawFluidPicture(fluid, picture);
    // Set before the write, so the caller has it even if the file fails.
    if (peak != nullptr) *peak = image.peak;
    return writeGreyPng(path, image.width, image.height, image.pixels, error);
}

}  // namespace hostsim
