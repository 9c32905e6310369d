// The stand-in host's scene: named nodes with a type, in creation order, and the time line.
#ifndef HOSTSIM_SCENE_H
#define HOSTSIM_SCENE_H

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "mel/value.h"

namespace hostsim {

// One voxel's contents, kept together so that an emission touches one cache line.
struct Voxel {
    float density = 0.0f;
    float temperature = 0.0f;  // heat
    float fuel = 0.0f;
};

struct FluidData {
    std::array<unsigned int, 3> resolution{};
    std::array<double, 3> dimensions{};
    std::array<double, 3> centre{};  // world position of the container's centre
    std::vector<Voxel> voxels;       // x fastest, then y, then z

    std::size_t index(std::size_t i, std::size_t j, std::size_t k) const {
        return i + resolution[0] * (j + resolution[1] * k);
    }
};

struct ParticleData {
    std::vector<std::array<double, 3>> positions;  // world space
};

struct Node {
    unsigned int id = 0;
    std::string name;         // unique in the scene; may carry namespaces ("ns:leaf")
    std::string type;         // "transform", "fluidShape", "particle", ...
    unsigned int parent = 0;  // 0: a root node
    std::unique_ptr<FluidData> fluid;
    std::unique_ptr<ParticleData> particles;
    std::map<std::string, Value> attributes;  // plain attributes set and read by name
};

class Scene {
  public:
    // Creates a node. A taken or empty name gets the next free one: "name" becomes "name1",
    // "fluid1" becomes "fluid2". Returns the node.
    Node& createNode(const std::string& type, const std::string& requestedName,
                     unsigned int parent = 0);
    // The first free name for `requestedName` (the same rule as createNode).
    std::string uniqueName(const std::string& requestedName) const;
    Node* find(unsigned int id);
    Node* findByName(const std::string& name);
    void removeNode(unsigned int id);  // and its children

    // The ids of the nodes that `pattern` matches, in creation order.
    std::vector<unsigned int> match(const std::string& pattern, bool searchChildNamespaces) const;
    // "|parent|child" for a DAG node.
    std::string path(const Node& node) const;

    // The ids of the nodes of `type`, in creation order.
    std::vector<unsigned int> nodesOfType(const std::string& type) const;
    // The first child of `parent` of `type`, or null.
    Node* childOfType(unsigned int parent, const std::string& type);

    double currentTime() const { return currentTime_; }
    void setCurrentTime(double time) { currentTime_ = time; }

    // Changes whenever a node is removed or a fluid's contents are reallocated, so that a
    // handle's cached data is looked up again.
    unsigned int layout() const { return layout_; }
    void layoutChanged() { ++layout_; }
    void continueLayoutAfter(unsigned int previous) { layout_ = previous + 1; }

    // The active selection, in selection order.
    std::vector<unsigned int>& selection() { return selection_; }

  private:
    // The numbers taken after one stem (12 of "particleShape12"), as runs of consecutive
    // numbers, so that the first free one is found without trying each.
    class TakenNumbers {
      public:
        void take(unsigned long number);
        void release(unsigned long number);
        unsigned long firstFreeFrom(unsigned long number) const;
        bool empty() const { return runs_.empty(); }

      private:
        std::map<unsigned long, unsigned long> runs_;  // first number -> last number
    };

    bool nameTaken(const std::string& name) const { return idOfName_.count(name) != 0; }
    void index(const Node& node);
    void unindex(const Node& node);

    // Every look-up by id, name or parent is an index, so that a node costs the same to
    // create, find or remove at any scene size.
    std::map<unsigned int, std::unique_ptr<Node>> nodes_;  // by id, which is creation order
    std::unordered_map<std::string, unsigned int> idOfName_;
    std::unordered_map<std::string, TakenNumbers> numbersOfStem_;
    std::unordered_map<unsigned int, std::set<unsigned int>> childrenOf_;  // in creation order
    unsigned int nextId_ = 1;
    double currentTime_ = 1.0;
    std::vector<unsigned int> selection_;
    unsigned int layout_ = 0;
};

// Glob match of one name against one pattern component; '*' and '?' stay inside a namespace.
bool globMatch(const std::string& pattern, const std::string& name);

}  // namespace hostsim

#endif
