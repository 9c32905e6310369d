#include "scene/scene.h"

#include <algorithm>
#include <cctype>

namespace hostsim {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// One path component ("ns:leaf") against one pattern component ("ns:le*"). With
// `searchChildNamespaces`, namespaces below the pattern's may stand between it and the leaf.
bool componentMatches(const std::string& pattern, const std::string& name,
                      bool searchChildNamespaces) {
    std::vector<std::string> wanted = split(pattern, ':');
    std::vector<std::string> have = split(name, ':');
    // A leading ':' names the root namespace explicitly.
    if (wanted.size() > 1 && wanted.front().empty()) wanted.erase(wanted.begin());
    if (wanted.size() > have.size()) return false;
    if (wanted.size() < have.size() && !searchChildNamespaces) return false;
    const std::size_t namespaces = wanted.size() - 1;
    for (std::size_t i = 0; i < namespaces; ++i)
        if (!globMatch(wanted[i], have[i])) return false;
    return globMatch(wanted.back(), have.back());
}

}  // namespace

bool globMatch(const std::string& pattern, const std::string& name) {
    // iterative glob with one backtrack point
    std::size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool Scene::nameTaken(const std::string& name) const {
    return std::any_of(nodes_.begin(), nodes_.end(),
                       [&](const std::unique_ptr<Node>& node) { return node->name == name; });
}

std::string Scene::uniqueName(const std::string& requestedName) const {
    if (!requestedName.empty() && !nameTaken(requestedName)) return requestedName;
    std::string stem = requestedName.empty() ? "node" : requestedName;
    std::size_t digits = stem.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(stem[digits - 1]))) --digits;
    unsigned long number = 1;
    if (digits < stem.size() && stem.size() - digits < 9)
        number = std::stoul(stem.substr(digits)) + 1;
    stem.erase(digits);
    while (nameTaken(stem + std::to_string(number))) ++number;
    return stem + std::to_string(number);
}

Node& Scene::createNode(const std::string& type, const std::string& requestedName,
                        unsigned int parent) {
    auto node = std::make_unique<Node>();
    node->id = nextId_++;
    node->name = uniqueName(requestedName.empty() ? type + "1" : requestedName);
    node->type = type;
    node->parent = parent;
    nodes_.push_back(std::move(node));
    return *nodes_.back();
}

Node* Scene::find(unsigned int id) {
    // ids grow with creation order and removal keeps the order
    auto found = std::lower_bound(
        nodes_.begin(), nodes_.end(), id,
        [](const std::unique_ptr<Node>& node, unsigned int wanted) { return node->id < wanted; });
    return found != nodes_.end() && (*found)->id == id ? found->get() : nullptr;
}

Node* Scene::findByName(const std::string& name) {
    for (auto& node : nodes_)
        if (node->name == name) return node.get();
    return nullptr;
}

void Scene::removeNode(unsigned int id) {
    layoutChanged();
    std::vector<unsigned int> doomed{id};
    for (std::size_t i = 0; i < doomed.size(); ++i)
        for (auto& node : nodes_)
            if (node->parent == doomed[i]) doomed.push_back(node->id);
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(),
                                [&](const std::unique_ptr<Node>& node) {
                                    return std::find(doomed.begin(), doomed.end(), node->id) !=
                                           doomed.end();
                                }),
                 nodes_.end());
    selection_.erase(std::remove_if(selection_.begin(), selection_.end(),
                                    [&](unsigned int selected) {
                                        return std::find(doomed.begin(), doomed.end(), selected) !=
                                               doomed.end();
                                    }),
                     selection_.end());
}

std::vector<unsigned int> Scene::nodesOfType(const std::string& type) const {
    std::vector<unsigned int> ids;
    for (const auto& node : nodes_)
        if (node->type == type) ids.push_back(node->id);
    return ids;
}

Node* Scene::childOfType(unsigned int parent, const std::string& type) {
    for (auto& node : nodes_)
        if (node->parent == parent && node->type == type) return node.get();
    return nullptr;
}

std::string Scene::path(const Node& node) const {
    std::string result = "|" + node.name;
    unsigned int parent = node.parent;
    while (parent != 0) {
        const Node* up = const_cast<Scene*>(this)->find(parent);
        if (up == nullptr) break;
        result = "|" + up->name + result;
        parent = up->parent;
    }
    return result;
}

std::vector<unsigned int> Scene::match(const std::string& pattern,
                                       bool searchChildNamespaces) const {
    std::vector<unsigned int> ids;
    if (pattern.empty()) return ids;
    const bool absolute = pattern.front() == '|';
    std::vector<std::string> wanted = split(absolute ? pattern.substr(1) : pattern, '|');
    for (const auto& node : nodes_) {
        std::vector<std::string> have = split(path(*node).substr(1), '|');
        if (wanted.size() > have.size() || (absolute && wanted.size() != have.size())) continue;
        // a relative path matches the end of the node's path
        const std::size_t offset = have.size() - wanted.size();
        bool matches = true;
        for (std::size_t i = 0; i < wanted.size() && matches; ++i)
            matches = componentMatches(wanted[i], have[offset + i], searchChildNamespaces);
        if (matches) ids.push_back(node->id);
    }
    return ids;
}

}  // namespace hostsim
