/*
 * Stores the nodes by rising id and keeps three indexes beside them: name to id, parent to
 * children, and name stem to the numbers in use. Creating a node settles its name first and then
 * indexes it; removing one takes it out of the indexes before it is destroyed. Unique names come
 * from the number index without trying candidates one by one. Pattern matching compares paths
 * component by component, and each component namespace by namespace.
 */
#include "scene/scene.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <unordered_set>

namespace hostsim {
namespace {

// Keeps empty parts, so ":a" gives "" and "a", and an empty text gives one empty part. The result
// therefore has at least one element, which componentMatches needs for front() and back().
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
    // The namespaces are compared from the left and the leaf with the last part, so what lies
    // between is skipped: "ns:le*" matches "ns:sub:leaf" when child namespaces are searched.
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
            // On a mismatch the latest '*' takes one character more and matching resumes behind
            // it. For "a*c" on "abcc" the star takes "b", then "bc", and the last "c" ends the
            // match.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

// "particleShape12" as "particleShape" and 12; false for a name that does not end in a number
// written as the unique names write it (no leading zero).
bool splitNumbered(const std::string& name, std::string& stem, unsigned long& number) {
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    const std::size_t count = name.size() - digits;
    // "x01" is refused because std::to_string would never produce it, so it does not occupy number
    // 1; "x0" is accepted.
    if (count == 0 || count > 18 || (name[digits] == '0' && count > 1)) return false;
    stem = name.substr(0, digits);
    number = std::stoul(name.substr(digits));
    return true;
}

}  // namespace

// Runs neither overlap nor touch; the other methods depend on that. The number can lengthen the
// run before it, join two runs, lengthen the run after it or stand alone. With 1-3 and 5-6 taken,
// taking 4 leaves the single run 1-6.
void Scene::TakenNumbers::take(unsigned long number) {
    auto next = runs_.upper_bound(number);
    if (next != runs_.begin()) {
        auto before = std::prev(next);
        if (before->second >= number) return;
        if (before->second + 1 == number) {
            before->second = number;
            if (next != runs_.end() && next->first == number + 1) {
                before->second = next->second;
                runs_.erase(next);
            }
            return;
        }
    }
    if (next != runs_.end() && next->first == number + 1) {
        const unsigned long last = next->second;
        // The run now starts one lower, and a map key cannot be changed in place, so it is entered
        // anew.
        runs_.erase(next);
        runs_[number] = last;
        return;
    }
    runs_[number] = number;
}

// Splits the run around the number: releasing 4 from 1-6 leaves 1-3 and 5-6, and releasing 1 from
// 1-3 leaves 2-3. A number that is not taken changes nothing.
void Scene::TakenNumbers::release(unsigned long number) {
    auto run = runs_.upper_bound(number);
    if (run == runs_.begin()) return;
    --run;
    if (run->second < number) return;
    const unsigned long first = run->first, last = run->second;
    runs_.erase(run);
    if (first < number) runs_[first] = number - 1;
    if (number < last) runs_[number + 1] = last;
}

unsigned long Scene::TakenNumbers::firstFreeFrom(unsigned long number) const {
    auto run = runs_.upper_bound(number);
    if (run == runs_.begin()) return number;
    --run;
    // Runs never touch, so the number after a run is free: with 1-3 and 5-6 taken, 2 gives 4, and
    // 4 gives itself.
    return run->second >= number ? run->second + 1 : number;
}

void Scene::index(const Node& node) {
    idOfName_[node.name] = node.id;
    std::string stem;
    unsigned long number = 0;
    if (splitNumbered(node.name, stem, number)) numbersOfStem_[stem].take(number);
    childrenOf_[node.parent].insert(node.id);
}

// Finds the entries through the node's present name and parent, so both must still be what index()
// saw; the look-ups below are used without a check. Stems and parents left with nothing are
// dropped from their maps.
void Scene::unindex(const Node& node) {
    idOfName_.erase(node.name);
    std::string stem;
    unsigned long number = 0;
    if (splitNumbered(node.name, stem, number)) {
        auto numbers = numbersOfStem_.find(stem);
        numbers->second.release(number);
        if (numbers->second.empty()) numbersOfStem_.erase(numbers);
    }
    const auto siblings = childrenOf_.find(node.parent);
    siblings->second.erase(node.id);
    if (siblings->second.empty()) childrenOf_.erase(siblings);
}

std::string Scene::uniqueName(const std::string& requestedName) const {
    if (!requestedName.empty() && !nameTaken(requestedName)) return requestedName;
    std::string stem = requestedName.empty() ? "node" : requestedName;
    std::size_t digits = stem.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(stem[digits - 1]))) --digits;
    unsigned long number = 1;
    // The search starts above the requested number, so lower gaps are not filled: if "fluid7" is
    // taken, "fluid8" is tried first even when "fluid2" is free. A name ending in nine or more
    // digits starts again from 1.
    if (digits < stem.size() && stem.size() - digits < 9)
        number = std::stoul(stem.substr(digits)) + 1;
    stem.erase(digits);
    // stem + number is taken exactly when the stem's numbers hold it
    const auto numbers = numbersOfStem_.find(stem);
    if (numbers != numbersOfStem_.end()) number = numbers->second.firstFreeFrom(number);
    return stem + std::to_string(number);
}

Node& Scene::createNode(const std::string& type, const std::string& requestedName,
                        unsigned int parent) {
    auto node = std::make_unique<Node>();
    node->id = nextId_++;
    node->name = uniqueName(requestedName.empty() ? type + "1" : requestedName);
    node->type = type;
    node->parent = parent;
    // Taken before the move empties the pointer. The node stays at its place on the heap, so the
    // reference holds while the map grows.
    Node& created = *node;
    nodes_.emplace(created.id, std::move(node));
    index(created);
    return created;
}

Node* Scene::find(unsigned int id) {
    const auto found = nodes_.find(id);
    return found != nodes_.end() ? found->second.get() : nullptr;
}

Node* Scene::findByName(const std::string& name) {
    const auto found = idOfName_.find(name);
    return found != idOfName_.end() ? find(found->second) : nullptr;
}

void Scene::removeNode(unsigned int id) {
    // Counts as a change even when the id is unknown.
    layoutChanged();
    if (find(id) == nullptr) return;
    std::vector<unsigned int> doomed{id};
    // The list grows while it is walked, which gathers the whole subtree with parents ahead of
    // their children; an index stays valid when the vector reallocates.
    for (std::size_t i = 0; i < doomed.size(); ++i) {
        const auto children = childrenOf_.find(doomed[i]);
        if (children != childrenOf_.end())
            doomed.insert(doomed.end(), children->second.begin(), children->second.end());
    }
    // Backwards, so children go before their parents. unindex() reads the node's name and parent
    // and must come before the erase.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        const auto node = nodes_.find(*it);
        unindex(*node->second);
        nodes_.erase(node);
    }
    const std::unordered_set<unsigned int> gone(doomed.begin(), doomed.end());
    selection_.erase(std::remove_if(selection_.begin(), selection_.end(),
                                    [&](unsigned int selected) { return gone.count(selected); }),
                     selection_.end());
}

std::vector<unsigned int> Scene::nodesOfType(const std::string& type) const {
    std::vector<unsigned int> ids;
    for (const auto& entry : nodes_)
        if (entry.second->type == type) ids.push_back(entry.first);
    return ids;
}

Node* Scene::childOfType(unsigned int parent, const std::string& type) {
    const auto children = childrenOf_.find(parent);
    if (children == childrenOf_.end()) return nullptr;
    // The set is ordered by id, so the oldest child of the type wins. Parent 0 searches the root
    // nodes.
    for (unsigned int id : children->second) {
        Node* child = find(id);
        if (child->type == type) return child;
    }
    return nullptr;
}

std::string Scene::path(const Node& node) const {
    std::string result = "|" + node.name;
    unsigned int parent = node.parent;
    while (parent != 0) {
        // The cast is needed because find() is not const; the node is only read. A parent id
        // without a node ends the path there.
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
    // a plain name matches the one node of that name in the root namespace
    if (!searchChildNamespaces && pattern.find_first_of("*?|:") == std::string::npos) {
        const auto found = idOfName_.find(pattern);
        if (found != idOfName_.end()) ids.push_back(found->second);
        return ids;
    }
    const bool absolute = pattern.front() == '|';
    // The leading '|' is cut off here, and from each path below, since split would turn it into an
    // empty first component.
    std::vector<std::string> wanted = split(absolute ? pattern.substr(1) : pattern, '|');
    for (const auto& entry : nodes_) {
        const Node* node = entry.second.get();
        std::vector<std::string> have = split(path(*node).substr(1), '|');
        // An absolute pattern needs the same depth as the path, a relative one may be shorter:
        // "b|c" is compared with "|a|b|c" from offset 1.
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
