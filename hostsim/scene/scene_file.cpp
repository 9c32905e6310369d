#include "scene/scene_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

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

// A scene file's records read, line by line, into a scene of its own: each kind of record by
// its own reader, each giving why it does not read ("" when it does).
class SceneReader {
  public:
    explicit SceneReader(const FluidLimits& limits) : limits_(limits) {}

    std::string readLine(const std::string& line);

    Scene scene;
    SceneSettings settings;

  private:
    using Read = std::string (SceneReader::*)(FieldReader&);
    static const std::pair<const char*, Read> kRecords[];

    bool numbers(FieldReader& fields, int count) {
        for (int n = 0; n < count; ++n)
            if (!fields.number(values_[n])) return false;
        return true;
    }
    std::string time(FieldReader& fields) {
        if (!numbers(fields, 1)) return "a time is expected";
        scene.setCurrentTime(values_[0]);
        return "";
    }
    std::string playback(FieldReader& fields) {
        if (!numbers(fields, 2)) return "two times are expected";
        settings.playbackStart = values_[0];
        settings.playbackEnd = values_[1];
        return "";
    }
    std::string node(FieldReader& fields) {
        std::string type, name, parentName;
        if (!fields.text(type) || !fields.text(name) || !fields.text(parentName))
            return "a node needs a type, a name and a parent";
        const Node* parent = parentName.empty() ? nullptr : scene.findByName(parentName);
        if (!parentName.empty() && parent == nullptr) return "unknown parent " + parentName;
        if (scene.findByName(name) != nullptr) return "a second node named " + name;
        scene.createNode(type, name, parent != nullptr ? parent->id : 0);
        return "";
    }
    std::string attribute(FieldReader& fields) {
        std::string name, attribute, text;
        if (!fields.text(name) || !fields.text(attribute)) return "a bad attribute";
        Node* node = scene.findByName(name);
        if (node == nullptr) return "an attribute of an unknown node " + name;
        const std::string valueKind = fields.word();
        double value = 0;
        if (valueKind == "s" && fields.text(text)) {
            node->attributes[attribute] = Value::ofString(text);
        } else if (valueKind == "i") {
            const auto integer = parseInt32(fields.word());
            if (!integer) return "a bad whole number";
            node->attributes[attribute] = Value::ofInt(*integer);
        } else if (valueKind == "f" && fields.number(value)) {
            node->attributes[attribute] = Value::ofReal(value);
        } else {
            return "a bad attribute value";
        }
        return "";
    }
    std::string fluid(FieldReader& fields) {
        std::string name;
        if (!fields.text(name) || !numbers(fields, 9)) return "a bad fluid";
        Node* node = scene.findByName(name);
        if (node == nullptr) return "a fluid of an unknown node " + name;
        auto fluid = std::make_unique<FluidData>();
        for (int axis = 0; axis < 3; ++axis) {
            if (!(values_[axis] >= 1 && values_[axis] <= limits_.perAxis))
                return "a bad resolution";
            fluid->resolution[axis] = static_cast<unsigned int>(values_[axis]);
            fluid->dimensions[axis] = values_[3 + axis];
            fluid->centre[axis] = values_[6 + axis];
        }
        const auto& resolution = fluid->resolution;
        if (!limits_.admits(resolution[0], resolution[1], resolution[2]))
            return "a fluid beyond the host's limit";
        fluid->voxels.assign(
            static_cast<std::size_t>(resolution[0]) * resolution[1] * resolution[2], Voxel());
        node->fluid = std::move(fluid);
        return "";
    }
    std::string voxel(FieldReader& fields) {
        std::string name;
        if (!fields.text(name) || !numbers(fields, 6)) return "a bad voxel";
        Node* node = scene.findByName(name);
        if (node == nullptr || !node->fluid) return "a voxel of no fluid";
        FluidData& fluid = *node->fluid;
        for (int axis = 0; axis < 3; ++axis)
            if (!(values_[axis] >= 0 && values_[axis] < fluid.resolution[axis]))
                return "a voxel outside its fluid";
        Voxel& voxel = fluid.voxels[fluid.index(static_cast<std::size_t>(values_[0]),
                                                static_cast<std::size_t>(values_[1]),
                                                static_cast<std::size_t>(values_[2]))];
        voxel = {static_cast<float>(values_[3]), static_cast<float>(values_[4]),
                 static_cast<float>(values_[5])};
        return "";
    }
    std::string position(FieldReader& fields) {
        std::string name;
        if (!fields.text(name) || !numbers(fields, 3)) return "a bad position";
        Node* node = scene.findByName(name);
        if (node == nullptr) return "a position of an unknown node " + name;
        if (!node->particles) node->particles = std::make_unique<ParticleData>();
        node->particles->positions.push_back({values_[0], values_[1], values_[2]});
        return "";
    }

    const FluidLimits& limits_;
    double values_[9] = {};
};

const std::pair<const char*, SceneReader::Read> SceneReader::kRecords[] = {
    {"time", &SceneReader::time},        {"playback", &SceneReader::playback},
    {"node", &SceneReader::node},        {"attr", &SceneReader::attribute},
    {"fluid", &SceneReader::fluid},      {"voxel", &SceneReader::voxel},
    {"position", &SceneReader::position}};

std::string SceneReader::readLine(const std::string& line) {
    const std::size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    FieldReader fields(rest);
    for (const auto& [name, read] : kRecords)
        if (kind == name) return (this->*read)(fields);
    return "unknown record \"" + kind + "\"";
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
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    SceneReader reader(limits);
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        std::string why;
        if (number == 1)
            why = line == kHeader ? "" : "not a hostsim scene file";
        else if (!line.empty())
            why = reader.readLine(line);
        if (!why.empty()) {
            error = path + ", line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    if (number == 0) {
        error = path + ", line 0: the file is empty";
        return false;
    }
    const unsigned int layout = scene.layout();
    scene = std::move(reader.scene);
    scene.continueLayoutAfter(layout);  // handles into the old scene look up again
    settings = reader.settings;
    return true;
}

}  // namespace hostsim
