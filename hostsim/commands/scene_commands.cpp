// Nodes, selection and attributes: fluid containers, meshes, select, ls, getAttr, setAttr.
#include <cmath>
#include <limits>

#include "commands/command_sets.h"
#include "session.h"
#include "text/number_text.h"

namespace hostsim {
namespace {

// Creates, selects, lists, edits and deletes scene nodes for scripts. Each handler gets the
// session and its parsed arguments and answers with a Value, and the table at the end ties it to
// its name and flags. The handlers that build fluids and particles finish checking and filling the
// contents before they add a transform and the shape below it. Matches and the selection travel as
// node ids, which are looked up when needed; doExtendFluid works on what select left in the scene.
// The code relies on args.fail not returning, since the lines after a check use the checked value
// directly.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A whole, positive voxel count within the host's limit.
unsigned int resolutionArgument(const CommandArguments& args, const Value& value,
                                const FluidLimits& limits) {
    // The condition is written as a negated "all hold", so NaN, for which every comparison is
    // false, is refused too. The upper bound also keeps the cast below in range. With a limit of
    // 100, 2.5 fails because its floor is 2, and 0 and 101 fail on the bounds.
    const double count = value.asReal();
    if (!(count >= 1 && count <= limits.perAxis && count == std::floor(count)))
        args.fail("a resolution must be a whole number from 1 to " +
                  std::to_string(limits.perAxis) + ", not " + value.text() + ".");
    return static_cast<unsigned int>(count);
}

// Sizes the voxel array from the resolution, which the caller must have set and checked against
// the limits. Whatever the array held is replaced by default voxels.
void allocateContents(FluidData& fluid) {
    // The first factor is widened so that the whole product is computed in std::size_t. In 32-bit
    // unsigned arithmetic 2048 x 2048 x 1024 is 2^32 and would wrap to 0.
    const std::size_t voxels =
        static_cast<std::size_t>(fluid.resolution[0]) * fluid.resolution[1] * fluid.resolution[2];
    fluid.voxels.assign(voxels, Voxel());
}

// Values 0 to 2 are the resolution and 3 to 5 the size, paired by axis: 10 20 30 5 10 15 gives
// 6000 voxels, each 0.5 wide on every axis. The nodes are made last, so refused arguments leave no
// transform without its shape. The result is the name of the shape, where polyCube returns that of
// the transform.
Value create3DFluid(Session& session, const CommandArguments& args) {
    args.expectPositionals(6, 6, "expects xRes yRes zRes xDim yDim zDim.");
    const FluidLimits& limits = session.options().fluidLimits;
    auto fluid = std::make_unique<FluidData>();
    for (int axis = 0; axis < 3; ++axis) {
        fluid->resolution[axis] = resolutionArgument(args, args.positionals()[axis], limits);
        const double size = args.positionals()[3 + axis].asReal();
        // As with the resolution, the negated test catches NaN; infinity passes the first half and
        // is stopped by isfinite.
        if (!(size > 0 && std::isfinite(size)))
            args.fail("a dimension must be a positive size, not " +
                      args.positionals()[3 + axis].text() + ".");
        fluid->dimensions[axis] = size;
    }
    // The total is checked before anything is allocated, because three axes that are each within
    // the per-axis limit can still multiply to more than the host allows. The leading 1ull makes
    // the product 64 bits wide.
    const unsigned long long voxels =
        1ull * fluid->resolution[0] * fluid->resolution[1] * fluid->resolution[2];
    if (voxels > limits.voxels)
        args.fail("a fluid of " + std::to_string(voxels) +
                  " voxels is beyond the host's limit of " + std::to_string(limits.voxels) + ".");
    allocateContents(*fluid);
    Scene& scene = session.scene();
    Node& transform = scene.createNode("transform", "fluid1");
    Node& shape = scene.createNode("fluidShape", "fluidShape1", transform.id);
    shape.fluid = std::move(fluid);
    return Value::ofString(shape.name);
}

// The parent is resolved before the node is made, so an unknown parent adds nothing to the scene.
// Without -parent the id stays 0, and without -name an empty name is handed to the scene.
Value createNode(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, 1, "expects the node type.");
    unsigned int parent = 0;
    if (args.has("parent")) {
        const Node* up = session.scene().findByName(args.value("parent").text());
        if (up == nullptr) args.fail("no node named \"" + args.value("parent").text() + "\".");
        parent = up->id;
    }
    const std::string type = args.positionals().front().text();
    const std::string name = args.has("name") ? args.value("name").text() : "";
    // The name is read back from the node rather than taken from the argument, so the caller gets
    // what the scene really uses, also when no name was given.
    return Value::ofString(session.scene().createNode(type, name, parent).name);
}

// The -name flag applies to the transform alone; the shape is requested as pCubeShape1 either way.
// The transform reference is read again after the second createNode, so the scene must keep
// existing nodes in place when it adds one.
Value polyCube(Session& session, const CommandArguments& args) {
    args.expectPositionals(0, 0, "takes no positional values.");
    Scene& scene = session.scene();
    Node& transform =
        scene.createNode("transform", args.has("name") ? args.value("name").text() : "pCube1");
    scene.createNode("mesh", "pCubeShape1", transform.id);
    return Value::ofString(transform.name);
}

// particle -p X Y Z [-p X Y Z ...] [-n NAME]: a transform with a particle shape.
Value particle(Session& session, const CommandArguments& args) {
    // Reads the words in their written order instead of asking has and value, because -p may be
    // repeated and each time takes three values.
    const std::vector<mel::CallArgument>& arguments = args.words();
    auto particles = std::make_unique<ParticleData>();
    std::string name = "particle1";
    // The index also moves inside the body, past the values a flag consumes. For -p 1 2 3 -n dust,
    // the first pass starts at 0 and ends at 3, so the next one starts at 4, on -n.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const mel::CallArgument& argument = arguments[i];
        auto needs = [&](std::size_t count, const char* what) {
            // The bound is tested first so that no word past the end is read: for -p 1 2 there are
            // 3 words, and 0 + 3 < 3 is false. After that, a flag among the expected values also
            // counts as a missing value.
            bool present = i + count < arguments.size();
            for (std::size_t k = 1; present && k <= count; ++k) present = !arguments[i + k].isFlag;
            if (!present)
                throw mel::RunError("particle: flag -" + argument.flag + " needs " + what + ".");
        };
        if (argument.isFlag && (argument.flag == "p" || argument.flag == "position")) {
            needs(3, "three coordinates");
            std::array<double, 3> position{};
            for (int axis = 0; axis < 3; ++axis) {
                const Value& coordinate = arguments[++i].value;
                if (!coordinate.isNumber())
                    throw mel::RunError("particle: a coordinate must be a number, not \"" +
                                        coordinate.text() + "\".");
                position[axis] = coordinate.asReal();
            }
            // Every -p adds a point to the same shape. Without any -p the shape still gets its
            // particle data, with no positions in it.
            particles->positions.push_back(position);
        } else if (argument.isFlag && (argument.flag == "n" || argument.flag == "name")) {
            needs(1, "a value");
            name = arguments[++i].value.text();
        } else {
            throw mel::RunError("particle: unexpected " +
                                (argument.isFlag ? "flag -" + argument.flag
                                                 : "value \"" + argument.value.text() + "\"") +
                                ".");
        }
    }
    // Nothing is added to the scene until the whole command line has been read, so a bad word at
    // the end leaves no nodes behind.
    Scene& scene = session.scene();
    Node& transform = scene.createNode("transform", name);
    Node& shape = scene.createNode("particle", "particleShape1", transform.id);
    shape.particles = std::move(particles);
    return Value::ofArray({Value::ofString(transform.name), Value::ofString(shape.name)});
}

// Turns one pattern into ids and never returns an empty list: a pattern without a match ends the
// command. ls calls match itself, since finding nothing is a valid answer there.
std::vector<unsigned int> matchOrFail(Session& session, const CommandArguments& args,
                                      const Value& pattern) {
    std::vector<unsigned int> ids = session.scene().match(pattern.text(), false);
    if (ids.empty()) args.fail("no object matches name: " + pattern.text() + ".");
    return ids;
}

// The ids for all patterns are gathered before the first removal. A later pattern without a match
// therefore stops the command with the scene intact, and no pattern is matched against a
// half-deleted scene.
Value deleteNodes(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, std::numeric_limits<std::size_t>::max(), "expects node names.");
    std::vector<unsigned int> doomed;
    for (const Value& pattern : args.positionals())
        for (unsigned int id : matchOrFail(session, args, pattern)) doomed.push_back(id);
    for (unsigned int id : doomed) session.scene().removeNode(id);
    return Value();
}

Value select(Session& session, const CommandArguments& args) {
    // This is a reference to the scene's own list, so the changes below take effect at once.
    // Replacing is the default: only -add without -clear keeps what was selected, and select with
    // neither names nor flags empties the list.
    std::vector<unsigned int>& selection = session.scene().selection();
    if (args.has("clear") || !args.has("add")) selection.clear();
    // An id is appended only if it is not there yet, so the order of first selection is kept: with
    // a selected, select -add a b gives a, b.
    for (const Value& pattern : args.positionals())
        for (unsigned int id : matchOrFail(session, args, pattern))
            if (std::find(selection.begin(), selection.end(), id) == selection.end())
                selection.push_back(id);
    return Value();
}

// Gathers ids from one of three sources, then filters them. With -selection any patterns are
// ignored. A pattern without a match adds nothing, and a node matched by two patterns is listed
// twice. The result is an array even when it is empty.
Value ls(Session& session, const CommandArguments& args) {
    Scene& scene = session.scene();
    std::vector<unsigned int> ids;
    if (args.has("selection")) {
        ids = scene.selection();
    } else if (args.positionals().empty()) {
        ids = scene.match("*", true);
    } else {
        for (const Value& pattern : args.positionals())
            for (unsigned int id : scene.match(pattern.text(), false)) ids.push_back(id);
    }
    std::vector<Value> names;
    for (unsigned int id : ids) {
        // An id may no longer have a node, in which case it is skipped. The type must match
        // exactly; it is not a pattern.
        const Node* node = scene.find(id);
        if (node != nullptr && (!args.has("type") || node->type == args.value("type").text()))
            names.push_back(Value::ofString(node->name));
    }
    return Value::ofArray(std::move(names));
}

// "node.attribute", split; the node must exist.
Node& attributeNode(Session& session, const CommandArguments& args, const std::string& plug,
                    std::string& attribute) {
    // The split is at the last dot, so a.b.c means attribute c of node a.b. A missing dot, or one
    // at either end, is refused because the node or the attribute would be empty.
    const std::size_t dot = plug.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == plug.size())
        args.fail("expects node.attribute, not " + quoted(plug) + ".");
    attribute = plug.substr(dot + 1);
    Node* node = session.scene().findByName(plug.substr(0, dot));
    if (node == nullptr) args.fail("no object matches name: " + plug.substr(0, dot) + ".");
    return *node;
}

Value getAttr(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, 1, "expects one node.attribute.");
    std::string attribute;
    const std::string plug = args.positionals().front().text();
    const Node& node = attributeNode(session, args, plug, attribute);
    // Resolution and dimensions live in the fluid data, not in the attribute map, so they are
    // answered from there: resolutionH is the integer resolution[1], dimensionsH the real
    // dimensions[1]. Other names fall through to the map.
    if (node.fluid) {
        static const char* const axes[] = {"W", "H", "D"};
        for (int axis = 0; axis < 3; ++axis) {
            if (attribute == std::string("resolution") + axes[axis])
                return Value::ofInt(static_cast<int>(node.fluid->resolution[axis]));
            if (attribute == std::string("dimensions") + axes[axis])
                return Value::ofReal(node.fluid->dimensions[axis]);
        }
    }
    auto found = node.attributes.find(attribute);
    if (found == node.attributes.end())
        args.fail("no attribute " + quoted(attribute) + " on " + node.name + ".");
    return found->second;
}

Value setAttr(Session& session, const CommandArguments& args) {
    args.expectPositionals(2, 2, "expects node.attribute and a value.");
    std::string attribute;
    Node& node = attributeNode(session, args, args.positionals()[0].text(), attribute);
    // getAttr reads a fluid's resolution and dimensions from its data, so a value stored in the
    // map under such a name would never be seen.
    if (node.fluid) args.fail("the attributes of a fluid are read-only here.");
    // An attribute that does not exist yet is created, and the value is stored with the type it
    // came with; the -type flag is accepted but not consulted.
    node.attributes[attribute] = args.positionals()[1];
    return Value();
}

// The fluids to work on: selected fluid shapes, and the fluid shapes of selected transforms.
std::vector<Node*> selectedFluids(Session& session) {
    std::vector<Node*> fluids;
    for (unsigned int id : session.scene().selection()) {
        Node* node = session.scene().find(id);
        // A selected node that holds no fluid itself is replaced by its fluidShape child. If it
        // has none, it is passed over without an error.
        if (node != nullptr && !node->fluid) node = session.scene().childOfType(id, "fluidShape");
        if (node != nullptr && node->fluid) fluids.push_back(node);
    }
    return fluids;
}

// Grows a fluid by the given voxels along each axis on its far side: the voxel size stays,
// the dimensions grow with the resolution, and every voxel keeps its contents and its place.
// The new grid is allocated once and filled from the old one, so that at most the two grids
// are held at once. Ctrl-C between two layers leaves the fluid as it was.
void growFluid(const Session& session, FluidData& fluid,
               const std::array<unsigned int, 3>& growth) {
    FluidData grown;  // the shape copied, never the old contents
    for (int axis = 0; axis < 3; ++axis) {
        // Take 10 voxels over a size of 5, growing by 4: a voxel is 0.5, the new size 7, and the
        // centre moves by 1. The near face stays where it was, as 2.5 below the old centre and 3.5
        // below the new one are the same place.
        const double voxel = fluid.dimensions[axis] / fluid.resolution[axis];
        grown.resolution[axis] = fluid.resolution[axis] + growth[axis];
        grown.dimensions[axis] = voxel * grown.resolution[axis];
        grown.centre[axis] = fluid.centre[axis] + 0.5 * voxel * growth[axis];
    }
    allocateContents(grown);
    const auto& from = fluid.resolution;
    for (std::size_t k = 0; k < from[2]; ++k) {
        if (session.interruptRequested()) throw mel::Interrupted("");
        // Each grid computes its own offset for the same i, j, k because their resolutions differ;
        // one offset used for both would scramble the contents. Voxels beyond the old resolution
        // keep their default value.
        for (std::size_t j = 0; j < from[1]; ++j)
            for (std::size_t i = 0; i < from[0]; ++i)
                grown.voxels[grown.index(i, j, k)] = fluid.voxels[fluid.index(i, j, k)];
    }
    // The old fluid is replaced only once the copy is complete. As grown starts from defaults, a
    // field added to FluidData must be carried over above or it is reset here.
    fluid = std::move(grown);
}

Value doExtendFluid(Session& session, const CommandArguments& args) {
    args.expectPositionals(2, 2, "expects a version and an array of six values.");
    const Value& values = args.positionals()[1];
    if (values.type() != Value::Type::array || values.size() != 6)
        args.fail("expects an array of six values, the increments second, fourth and sixth.");
    std::vector<Node*> fluids = selectedFluids(session);
    if (fluids.empty()) args.fail("no fluid is selected.");
    const FluidLimits& limits = session.options().fluidLimits;
    std::array<double, 3> increments{};
    // Picks elements 1, 3 and 5: {0, 2, 0, 0, 0, 4} grows the axes by 2, 0 and 4. The other
    // elements and the version argument are not used.
    for (int axis = 0; axis < 3; ++axis) increments[axis] = values.at(1 + 2 * axis).asReal();
    // every selected fluid must fit before any grows
    std::vector<std::array<unsigned int, 3>> growths;
    for (Node* node : fluids) {
        const FluidData& fluid = *node->fluid;
        std::array<unsigned int, 3> growth{};
        unsigned long long voxels = 1;
        bool fits = true;
        for (int axis = 0; axis < 3; ++axis) {
            const double increment = increments[axis];
            const double size = fluid.resolution[axis] + increment;
            // Once an axis fails, fits stays false and the casts below are skipped, so only whole,
            // non-negative, in-range numbers are converted. Zero is allowed and leaves the axis as
            // it is. Growing 10 x 10 x 10 by 2, 0 and 4 gives 12 x 10 x 14, or 1680 voxels.
            fits = fits && increment >= 0 && increment == std::floor(increment) &&
                   size <= limits.perAxis;
            if (fits) {
                growth[axis] = static_cast<unsigned int>(increment);
                voxels *= static_cast<unsigned long long>(size);
            }
        }
        if (!fits || voxels > limits.voxels)
            args.fail("growing " + node->name + " by " + formatNumber(increments[0]) + " " +
                      formatNumber(increments[1]) + " " + formatNumber(increments[2]) +
                      " is beyond the host's limit of " + std::to_string(limits.perAxis) +
                      " voxels per axis and " + std::to_string(limits.voxels) +
                      " voxels in all; the fluid is unchanged.");
        growths.push_back(growth);
    }
    // The two lists run in parallel: growths[i] was computed for fluids[i].
    for (std::size_t i = 0; i < fluids.size(); ++i)
        growFluid(session, *fluids[i]->fluid, growths[i]);
    session.scene().layoutChanged();
    return Value();
}

// Accepts the call and does nothing, so a script's cycleCheck neither fails nor changes the
// session.
Value cycleCheck(Session&, const CommandArguments&) {
    return Value();
}

}  // namespace

// The table is built on the first call and shared by later ones. A flag row holds the short name,
// the long name and whether a value follows; handlers ask for flags by the long name, so renaming
// one here means changing its handler too.
const CommandSet& sceneCommands() {
    static const CommandSet commands = {
        {"createNode", {{"n", "name", true}, {"p", "parent", true}}, createNode},
        {"create3DFluid", {}, create3DFluid},
        {"polyCube", {{"n", "name", true}}, polyCube},
        {"particle", {{"p", "position", true}, {"n", "name", true}}, particle, true},
        {"delete", {}, deleteNodes},
        {"select",
         {{"r", "replace", false}, {"add", "add", false}, {"cl", "clear", false}},
         select},
        {"ls", {{"sl", "selection", false}, {"type", "type", true}}, ls},
        {"getAttr", {}, getAttr},
        {"setAttr", {{"type", "type", true}}, setAttr},
        {"doExtendFluid", {}, doExtendFluid},
        {"cycleCheck", {{"e", "evaluation", true}}, cycleCheck},
    };
    return commands;
}

}  // namespace hostsim
