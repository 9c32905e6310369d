// Reading what is in a fluid: one voxel's value, or a picture of a slice or of the maximum
// along an axis.
#include <algorithm>
#include <cmath>

#include "commands/command_sets.h"
#include "scene/fluid_picture.h"
#include "session.h"
#include "text/number_text.h"

namespace hostsim {
namespace {

using Quantity = float Voxel::*;

// Gives a pointer to a Voxel member, so one choice made here from the flag's text can be applied
// to any voxel with .* and no further comparing of names. The last path has no return: the
// function relies on args.fail not coming back.
Quantity quantity(const CommandArguments& args) {
    if (!args.has("attribute")) args.fail("expects -at density, temperature or fuel.");
    const std::string attribute = args.value("attribute").text();
    if (attribute == "density") return &Voxel::density;
    if (attribute == "temperature") return &Voxel::temperature;
    if (attribute == "fuel") return &Voxel::fuel;
    args.fail("knows density, temperature and fuel, not \"" + attribute + "\".");
}

// Exactly one positional is required, and the node must exist and hold a fluid. The reference
// points into the scene's node, so it is good only while that node keeps its fluid.
FluidData& fluidNamed(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, 1, "expects the fluid shape's name.");
    const std::string name = args.positionals().front().text();
    Node* node = session.scene().findByName(name);
    if (node == nullptr) args.fail("no object matches name: " + name + ".");
    if (!node->fluid) args.fail(name + " is not a fluid shape.");
    return *node->fluid;
}

// Reads one grid index and refuses what is no whole number in range: with a resolution of 10, 0 to
// 9 pass, while 10, -1 and 2.5 fail.
int voxelIndex(const CommandArguments& args, const char* flag, unsigned int resolution) {
    if (!args.has(flag)) args.fail(std::string("expects -") + flag + ".");
    const Value& value = args.value(flag);
    const double index = value.asReal();
    // The range is settled while the index is still a double, so the cast below neither cuts off a
    // fraction nor overflows. A NaN fails too, since it is unequal to its own floor.
    if (!value.isNumber() || index != std::floor(index) || index < 0 || index >= resolution)
        args.fail("-" + std::string(flag) + " " + value.text() + " lies outside the fluid (0 to " +
                  std::to_string(resolution - 1) + ").");
    return static_cast<int>(index);
}

// The node and the quantity are checked before the indices, because each index is held against the
// fluid's own resolution on that axis. fluid.index then turns the three into one position in
// voxels.
Value getFluidAttr(Session& session, const CommandArguments& args) {
    const FluidData& fluid = fluidNamed(session, args);
    const Quantity value = quantity(args);
    const std::size_t i = voxelIndex(args, "xIndex", fluid.resolution[0]);
    const std::size_t j = voxelIndex(args, "yIndex", fluid.resolution[1]);
    const std::size_t k = voxelIndex(args, "zIndex", fluid.resolution[2]);
    return Value::ofReal(fluid.voxels[fluid.index(i, j, k)].*value);
}

// fluidImage -at ATTR -axis x|y|z (-slice K | -max) [-scale N] -o FILE.png NODE
Value fluidImage(Session& session, const CommandArguments& args) {
    const FluidData& fluid = fluidNamed(session, args);
    FluidPicture picture;
    picture.quantity = quantity(args);
    const std::string axisName = args.has("axis") ? args.value("axis").text() : "z";
    if (axisName != "x" && axisName != "y" && axisName != "z")
        args.fail("-axis is x, y or z, not \"" + axisName + "\".");
    // Turns the letter into 0, 1 or 2, which also indexes resolution below; without -axis it is z,
    // so 2. The check above keeps other first letters out.
    picture.axis = axisName[0] - 'x';
    // Equal answers mean both flags were given or neither, and both cases are refused.
    if (args.has("slice") == args.has("maximum")) args.fail("expects either -slice K or -max.");
    if (args.has("slice")) {
        const Value& slice = args.value("slice");
        const double index = slice.asReal();
        // The limit depends on the axis, so the axis must be set first: in a fluid of 10 by 20 by
        // 5, -axis z takes slices 0 to 4 and -axis y 0 to 19.
        if (!slice.isNumber() || index != std::floor(index) || index < 0 ||
            index >= fluid.resolution[picture.axis])
            args.fail("-slice " + slice.text() + " lies outside the fluid.");
        picture.slice = static_cast<int>(index);
    }
    if (args.has("scale")) {
        const Value& chosen = args.value("scale");
        const double factor = chosen.asReal();
        // Checked before the cast to unsigned, which is undefined for a negative number.
        if (!chosen.isNumber() || factor != std::floor(factor) || factor < 1 || factor > 64)
            args.fail("-scale is a whole number from 1 to 64, not " + chosen.text() + ".");
        picture.scale = static_cast<unsigned int>(factor);
    }
    if (!args.has("output")) args.fail("expects -o FILE.png.");
    std::string error;
    const std::string path = args.fileText(args.value("output"), "-output");
    float peak = 0.0f;
    // Comes after every check of the flags, so a refused call writes no picture. It also fills in
    // peak, which the message below needs.
    if (!writeFluidPicture(fluid, picture, path, error, &peak)) args.fail(error + ".");
    const std::string node =
        args.positionals().empty() ? "the fluid" : args.positionals()[0].text();
    // Without a value above 0 nothing can be scaled to white, so the user gets a warning instead
    // of a scale; the file is written and its path returned either way.
    if (peak > 0)
        session.editor().write(LineKind::info, "fluidImage: " + path + ": white is " +
                                                   args.value("attribute").text() + " " +
                                                   formatNumber(peak) + ", black 0 or less.");
    else
        session.editor().write(LineKind::warning, "fluidImage: " + node + " holds no " +
                                                      args.value("attribute").text() +
                                                      " there: " + path + " is all black.");
    return Value::ofString(path);
}

}  // namespace

const CommandSet& fluidContentsCommands() {
    // Built at the first call and kept, so each caller gets the same table. The functions above
    // ask for flags by the long name in the second column, so renaming one there means changing
    // its has and value calls too.
    static const CommandSet commands = {
        {"getFluidAttr",
         {{"at", "attribute", true},
          {"xi", "xIndex", true},
          {"yi", "yIndex", true},
          {"zi", "zIndex", true}},
         getFluidAttr},
        {"fluidImage",
         {{"at", "attribute", true},
          {"axis", "axis", true},
          {"sl", "slice", true},
          {"max", "maximum", false},
          {"sc", "scale", true},
          {"o", "output", true}},
         fluidImage},
    };
    return commands;
}

}  // namespace hostsim
