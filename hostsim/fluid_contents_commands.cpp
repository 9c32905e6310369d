// Reading what is in a fluid: one voxel's value, or a picture of a slice or of the maximum
// along an axis.
#include <algorithm>
#include <cmath>

#include "png_image.h"
#include "session.h"

namespace hostsim {
namespace {

using Arguments = std::vector<mel::CallArgument>;

// Hands back a reference to the fluid's own grid, so picking an attribute copies no voxels, and
// the result is good only while that fluid lives. The names are matched exactly, and any other
// word ends in fail. Nothing is returned after that call, so this function depends on fail never
// coming back.
const std::vector<float>& contents(const CommandArguments& args, const FluidData& fluid) {
    if (!args.has("attribute")) args.fail("expects -at density, temperature or fuel.");
    const std::string attribute = args.value("attribute").text();
    if (attribute == "density") return fluid.density;
    if (attribute == "temperature") return fluid.temperature;
    if (attribute == "fuel") return fluid.fuel;
    args.fail("knows density, temperature and fuel, not \"" + attribute + "\".");
}

// Both commands find their fluid here: exactly one positional argument, which must name an object
// in the scene that holds a fluid. An unknown name and an object of another kind get separate
// messages.
FluidData& fluidNamed(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, 1, "expects the fluid shape's name.");
    const std::string name = args.positionals().front().text();
    Node* node = session.scene().findByName(name);
    if (node == nullptr) args.fail("no object matches name: " + name + ".");
    if (!node->fluid) args.fail(name + " is not a fluid shape.");
    return *node->fluid;
}

// Turns a flag's value into a grid index that is safe to cast to int: a whole number from 0 to
// resolution - 1. With a resolution of 10, 9 passes while 10, -1 and 2.5 fail.
int voxelIndex(const CommandArguments& args, const char* flag, unsigned int resolution) {
    if (!args.has(flag)) args.fail(std::string("expects -") + flag + ".");
    const Value& value = args.value(flag);
    const double index = value.asReal();
    // NaN fails the floor comparison because it equals nothing, and infinity fails the upper
    // bound.
    if (!value.isNumber() || index != std::floor(index) || index < 0 || index >= resolution)
        args.fail("-" + std::string(flag) + " " + value.text() + " lies outside the fluid (0 to " +
                  std::to_string(resolution - 1) + ").");
    return static_cast<int>(index);
}

Value getFluidAttr(Session& session, const Arguments& arguments) {
    CommandArguments args("getFluidAttr", arguments,
                          {{"at", "attribute", true},
                           {"xi", "xIndex", true},
                           {"yi", "yIndex", true},
                           {"zi", "zIndex", true}});
    const FluidData& fluid = fluidNamed(session, args);
    const std::vector<float>& values = contents(args, fluid);
    const std::size_t i = voxelIndex(args, "xIndex", fluid.resolution[0]);
    const std::size_t j = voxelIndex(args, "yIndex", fluid.resolution[1]);
    const std::size_t k = voxelIndex(args, "zIndex", fluid.resolution[2]);
    // x runs fastest, then y, then z. In a 4 by 3 by 2 grid, voxel (1, 2, 1) is at 1 + 4 * (2 + 3
    // * 1) = 21.
    return Value::ofReal(values[i + fluid.resolution[0] * (j + fluid.resolution[1] * k)]);
}

// fluidImage -at ATTR -axis x|y|z (-slice K | -max) -o FILE.png NODE: the plane across the
// axis, brightest where the value is largest; values at or below 0 are black.
Value fluidImage(Session& session, const Arguments& arguments) {
    CommandArguments args("fluidImage", arguments,
                          {{"at", "attribute", true},
                           {"axis", "axis", true},
                           {"sl", "slice", true},
                           {"max", "maximum", false},
                           {"o", "output", true}});
    const FluidData& fluid = fluidNamed(session, args);
    const std::vector<float>& values = contents(args, fluid);
    const std::string axisName = args.has("axis") ? args.value("axis").text() : "z";
    if (axisName != "x" && axisName != "y" && axisName != "z")
        args.fail("-axis is x, y or z, not \"" + axisName + "\".");
    // The two are equal when both or neither are given, so this one test refuses both cases.
    if (args.has("slice") == args.has("maximum")) args.fail("expects either -slice K or -max.");
    if (!args.has("output")) args.fail("expects -o FILE.png.");
    // Gives 0, 1 or 2 for x, y or z, which holds only because the name was checked above.
    const int across = axisName[0] - 'x';
    const int u = across == 0 ? 1 : 0;  // picture columns
    const int v = across == 2 ? 1 : 2;  // picture rows, top to bottom from the far end
    const auto& res = fluid.resolution;
    // The full range serves -max. A slice narrows it to a single layer, so one loop below does
    // both jobs.
    int first = 0, last = static_cast<int>(res[across]) - 1;
    if (args.has("slice")) {
        const Value& slice = args.value("slice");
        const double index = slice.asReal();
        if (!slice.isNumber() || index != std::floor(index) || index < 0 || index >= res[across])
            args.fail("-slice " + slice.text() + " lies outside the fluid.");
        first = last = static_cast<int>(index);
    }
    std::vector<float> plane(static_cast<std::size_t>(res[u]) * res[v], 0.0f);
    for (unsigned int row = 0; row < res[v]; ++row)
        for (unsigned int column = 0; column < res[u]; ++column) {
            // Starting from 0 is what turns negative values black, in a slice as well as in a
            // maximum.
            float strongest = 0.0f;
            for (int layer = first; layer <= last; ++layer) {
                std::size_t index[3];
                index[u] = column;
                // Row 0 is the top of the picture and takes the highest index: with 3 rows, rows
                // 0, 1 and 2 read indices 2, 1 and 0.
                index[v] = res[v] - 1 - row;
                index[across] = static_cast<std::size_t>(layer);
                strongest =
                    std::max(strongest, values[index[0] + res[0] * (index[1] + res[1] * index[2])]);
            }
            plane[static_cast<std::size_t>(row) * res[u] + column] = strongest;
        }
    // Brightness is relative to this picture's own peak, so equal greys in two pictures need not
    // mean equal values. With a peak of 2, a value of 0.5 becomes 63.75, rounded to 64.
    const float peak = *std::max_element(plane.begin(), plane.end());
    std::vector<std::uint8_t> pixels(plane.size(), 0);
    // Without a positive value the pixels keep their zeros, and the division by a zero peak is
    // never reached.
    if (peak > 0)
        for (std::size_t p = 0; p < plane.size(); ++p)
            pixels[p] = static_cast<std::uint8_t>(std::lround(255.0 * plane[p] / peak));
    std::string error;
    const std::string path = args.value("output").text();
    if (!writeGreyPng(path, res[u], res[v], pixels, error)) args.fail(error + ".");
    return Value::ofString(path);
}

}  // namespace

void addFluidContentsCommands(Session& session) {
    session.addBuiltin("getFluidAttr", getFluidAttr);
    session.addBuiltin("fluidImage", fluidImage);
}

}  // namespace hostsim
