/*
 * Turns a scene into line-based text and back, one record per line with the record's kind as its
 * first word. Saving builds the complete text in memory and hands it over in one call; loading
 * fills a fresh scene and fresh settings, and moves them into the caller's objects after the last
 * line has been accepted. Records refer to nodes by name, so a node's own line must come before
 * its attributes, fluid, voxels, positions and children. A change to the fields written for a
 * record needs the matching change in the branch that reads it.
 */
#include "scene/scene_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "text/json_string.h"
#include "text/number_text.h"
#include "whole_file.h"

namespace hostsim {
namespace {

// Compared with the complete first line on loading, so a different text here makes files saved
// earlier unreadable.
const char* const kHeader = "hostsim-scene 1";

// Reads one field: a JSON string or a bare word up to the next space.
class FieldReader {
  public:
    explicit FieldReader(const std::string& line) : line_(line) {}

    bool text(std::string& out) {
        skipSpace();
        return readJsonString(line_, pos_, out);
    }
    // Only a space ends a word, and at the end of the line the result is empty, which callers see
    // as a value that does not parse.
    std::string word() {
        skipSpace();
        const std::size_t start = pos_;
        while (pos_ < line_.size() && line_[pos_] != ' ') ++pos_;
        return line_.substr(start, pos_ - start);
    }
    // The three non-finite spellings go to strtod and everything else to parseDecimal. On failure
    // `out` keeps its earlier value.
    bool number(double& out) {
        const std::string word = this->word();
        if (word == "nan" || word == "inf" || word == "-inf") {
            out = std::strtod(word.c_str(), nullptr);
            return true;
        }
        auto parsed = parseDecimal(word);
        if (!parsed) return false;
        out = *parsed;
        return true;
    }
    bool atEnd() {
        skipSpace();
        return pos_ == line_.size();
    }

  private:
    void skipSpace() {
        while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
    }
    // A reference, not a copy: the string given to the constructor must outlive the reader.
    const std::string& line_;
    std::size_t pos_ = 0;
};

// The leading letter tells loadScene how to read the value back. A type other than integer or real
// is written as its text under "s", so it returns as a string.
void writeValue(std::ostream& out, const Value& value) {
    switch (value.type()) {
        case Value::Type::integer:
            out << "i " << value.text();
            return;
        case Value::Type::real:
            out << "f " << formatNumber(value.asReal());
            return;
        default:
            out << "s " << jsonString(value.text());
            return;
    }
}

}  // namespace

// Writes each node's line first and then the records that name it, the order loadScene relies on.
// The settings come from the caller, since the scene itself holds only the current time.
bool saveScene(const Scene& scene, const SceneSettings& settings, const std::string& path,
               std::string& error) {
    std::ostringstream out;
    out << kHeader << "\n";
    out << "time " << formatNumber(scene.currentTime()) << "\n";
    out << "playback " << formatNumber(settings.playbackStart) << " "
        << formatNumber(settings.playbackEnd) << "\n";
    Scene& readable = const_cast<Scene&>(scene);
    for (unsigned int id : scene.match("*", true)) {
        const Node& node = *readable.find(id);
        // Parent id 0 means no parent. It is written as an empty name, which loadScene turns back
        // into 0.
        const Node* parent = node.parent != 0 ? readable.find(node.parent) : nullptr;
        const std::string name = jsonString(node.name);
        out << "node " << jsonString(node.type) << " " << name << " "
            << jsonString(parent != nullptr ? parent->name : "") << "\n";
        for (const auto& [attribute, value] : node.attributes) {
            out << "attr " << name << " " << jsonString(attribute) << " ";
            writeValue(out, value);
            out << "\n";
        }
        if (node.fluid) {
            const FluidData& fluid = *node.fluid;
            out << "fluid " << name;
            for (unsigned int r : fluid.resolution) out << " " << r;
            for (double d : fluid.dimensions) out << " " << formatNumber(d);
            for (double c : fluid.centre) out << " " << formatNumber(c);
            out << "\n";
            // The order of the loops does not matter to the reader, because each voxel line
            // carries its own i, j and k.
            for (std::size_t k = 0; k < fluid.resolution[2]; ++k)
                for (std::size_t j = 0; j < fluid.resolution[1]; ++j)
                    for (std::size_t i = 0; i < fluid.resolution[0]; ++i) {
                        const Voxel& v = fluid.voxels[fluid.index(i, j, k)];
                        // A cell is left out only when all three values are zero: density 0,
                        // temperature 0 and fuel 0.5 still gives a line. Cells without a line keep
                        // the Voxel() that loadScene fills the grid with.
                        if (v.density == 0 && v.temperature == 0 && v.fuel == 0) continue;
                        out << "voxel " << name << " " << i << " " << j << " " << k << " "
                            << formatFloat(v.density) << " " << formatFloat(v.temperature) << " "
                            << formatFloat(v.fuel) << "\n";
                    }
        }
        if (node.particles)
            for (const auto& p : node.particles->positions)
                out << "position " << name << " " << formatNumber(p[0]) << " " << formatNumber(p[1])
                    << " " << formatNumber(p[2]) << "\n";
    }
    return frame::writeFileWhole(path, out.str(), error);
}

bool loadScene(Scene& scene, SceneSettings& settings, const std::string& path,
               const FluidLimits& limits, std::string& error) {
    // Binary mode leaves a carriage return at the end of a line where it is, so a file with CRLF
    // line ends already fails at the header comparison.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    Scene loaded;
    // Starts from the struct's defaults, so a file with no playback line gives 1 to 24 and not the
    // caller's earlier range.
    SceneSettings read;
    std::string line;
    int number = 0;
    // Captures `number` by reference, so the message names the line being read at the time of the
    // call. It returns false so that a branch can report and leave in one statement.
    auto fail = [&](const std::string& why) {
        error = path + ", line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(file, line)) {
        ++number;
        if (number == 1) {
            if (line != kHeader) return fail("not a hostsim scene file");
            continue;
        }
        // Blank lines are skipped but counted, which keeps the numbers in error messages equal to
        // those in a text editor.
        if (line.empty()) continue;
        // With no space in the line, substr(0, npos) takes all of it as the kind and the fields
        // are empty; a known kind then fails in its own branch for lack of fields.
        const std::size_t space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        FieldReader fields(rest);
        std::string name, text;
        // Nine is the longest list, that of a fluid: resolution in 0 to 2, dimensions in 3 to 5,
        // centre in 6 to 8. A record with more numbers needs a larger array.
        double values[9];
        auto numbers = [&](int count) {
            for (int n = 0; n < count; ++n)
                if (!fields.number(values[n])) return false;
            return true;
        };
        // Searches the scene being built, not the caller's, so names in the old scene neither
        // satisfy a reference nor count as duplicates.
        auto nodeNamed = [&](const std::string& wanted) { return loaded.findByName(wanted); };
        if (kind == "time") {
            if (!numbers(1)) return fail("a time is expected");
            loaded.setCurrentTime(values[0]);
        } else if (kind == "playback") {
            if (!numbers(2)) return fail("two times are expected");
            read.playbackStart = values[0];
            read.playbackEnd = values[1];
        } else if (kind == "node") {
            std::string type, parentName;
            if (!fields.text(type) || !fields.text(name) || !fields.text(parentName))
                return fail("a node needs a type, a name and a parent");
            const Node* parent = parentName.empty() ? nullptr : nodeNamed(parentName);
            if (!parentName.empty() && parent == nullptr)
                return fail("unknown parent " + parentName);
            // Names are the keys of all later records, so a duplicate would leave it unclear which
            // node they belong to.
            if (nodeNamed(name) != nullptr) return fail("a second node named " + name);
            loaded.createNode(type, name, parent != nullptr ? parent->id : 0);
        } else if (kind == "attr") {
            std::string attribute;
            if (!fields.text(name) || !fields.text(attribute)) return fail("a bad attribute");
            Node* node = nodeNamed(name);
            if (node == nullptr) return fail("an attribute of an unknown node " + name);
            const std::string valueKind = fields.word();
            double value = 0;
            // An "s" or "f" whose value does not parse falls through to the last branch and its
            // error. A repeated attribute replaces the earlier value.
            if (valueKind == "s" && fields.text(text)) {
                node->attributes[attribute] = Value::ofString(text);
            } else if (valueKind == "i") {
                const auto integer = parseInt32(fields.word());
                if (!integer) return fail("a bad whole number");
                node->attributes[attribute] = Value::ofInt(*integer);
            } else if (valueKind == "f" && fields.number(value)) {
                node->attributes[attribute] = Value::ofReal(value);
            } else {
                return fail("a bad attribute value");
            }
        } else if (kind == "fluid") {
            if (!fields.text(name) || !numbers(9)) return fail("a bad fluid");
            Node* node = nodeNamed(name);
            if (node == nullptr) return fail("a fluid of an unknown node " + name);
            auto fluid = std::make_unique<FluidData>();
            for (int axis = 0; axis < 3; ++axis) {
                // Written as a negated range so that NaN, which fails both comparisons, is
                // rejected. The test must precede the cast, as converting an out-of-range double
                // to unsigned int is undefined. A fraction is cut off: 2.5 becomes 2.
                if (!(values[axis] >= 1 && values[axis] <= limits.perAxis))
                    return fail("a bad resolution");
                fluid->resolution[axis] = static_cast<unsigned int>(values[axis]);
                fluid->dimensions[axis] = values[3 + axis];
                fluid->centre[axis] = values[6 + axis];
            }
            const auto& resolution = fluid->resolution;
            // Each axis may fit while the three together do not, so the whole grid is checked
            // before its memory is allocated.
            if (!limits.admits(resolution[0], resolution[1], resolution[2]))
                return fail("a fluid beyond the host's limit");
            // The first factor is widened so that the product is computed in std::size_t: 2000 x
            // 2000 x 2000 is 8,000,000,000, more than a 32-bit unsigned int holds.
            fluid->voxels.assign(
                static_cast<std::size_t>(resolution[0]) * resolution[1] * resolution[2], Voxel());
            node->fluid = std::move(fluid);
        } else if (kind == "voxel") {
            if (!fields.text(name) || !numbers(6)) return fail("a bad voxel");
            Node* node = nodeNamed(name);
            if (node == nullptr || !node->fluid) return fail("a voxel of no fluid");
            FluidData& fluid = *node->fluid;
            // Keeps the index inside the voxel array, and rejects NaN as well. With a resolution
            // of 4, values from 0 to just below 4 pass, and 3.9 addresses cell 3.
            for (int axis = 0; axis < 3; ++axis)
                if (!(values[axis] >= 0 && values[axis] < fluid.resolution[axis]))
                    return fail("a voxel outside its fluid");
            Voxel& voxel = fluid.voxels[fluid.index(static_cast<std::size_t>(values[0]),
                                                    static_cast<std::size_t>(values[1]),
                                                    static_cast<std::size_t>(values[2]))];
            voxel = {static_cast<float>(values[3]), static_cast<float>(values[4]),
                     static_cast<float>(values[5])};
        } else if (kind == "position") {
            if (!fields.text(name) || !numbers(3)) return fail("a bad position");
            Node* node = nodeNamed(name);
            if (node == nullptr) return fail("a position of an unknown node " + name);
            // The first position line creates the particle data and later ones append, so the
            // order in the file becomes the order of the particles.
            if (!node->particles) node->particles = std::make_unique<ParticleData>();
            node->particles->positions.push_back({values[0], values[1], values[2]});
        } else {
            return fail("unknown record \"" + kind + "\"");
        }
    }
    if (number == 0) return fail("the file is empty");
    // Must be read before the move, which overwrites the old scene's layout number.
    const unsigned int layout = scene.layout();
    scene = std::move(loaded);
    scene.continueLayoutAfter(layout);  // handles into the old scene look up again
    settings = read;
    return true;
}

}  // namespace hostsim
