// MObject, MArgList, MSelectionList and MVectorArray.
#include <algorithm>
#include <vector>

#include "api/api_access.h"
#include "host_api.h"
#include "session.h"
#include "text/number_text.h"

// --- MObject ------------------------------------------------------------------------------

MObject::MObject() : kind_(MObjectAccess::kNull), id_(0) {}

// Looks at the kind alone. A handle whose node has left the scene still isn't null; hasFn is the
// one that looks the node up.
bool MObject::isNull() const {
    return kind_ == MObjectAccess::kNull;
}

namespace {

// The number of a node type's function set in the given host API version; -1 for none.
int functionSetNumber(const std::string& nodeType, int apiVersion) {
    // The fluid's number moves with the version: 201103 gives 893, 201104 gives 894. The
    // particle's is the same for every version.
    if (nodeType == "fluidShape") return apiVersion >= 201104 ? 894 : 893;
    if (nodeType == "particle") return 310;
    return -1;
}

}  // namespace

bool MObject::hasFn(MFn::Type type) const {
    hostsim::Session* session = hostsim::Session::active();
    if (session == nullptr || kind_ != MObjectAccess::kNode) return false;
    const hostsim::Node* node = session->scene().find(id_);
    // The number is worked out for the API version in effect at the time of the call, so one
    // handle can answer the same type differently under another version. A node that can't be
    // found has no function set at all.
    return node != nullptr &&
           functionSetNumber(node->type, session->plugins().apiVersionInEffect()) ==
               static_cast<int>(type);
}

// --- MArgList -----------------------------------------------------------------------------

const unsigned int MArgList::kInvalidArgIndex = 0xFFFFFFFFu;

namespace {
// The cast holds because the constructors put a std::vector<ArgWord> behind words_; whatever else
// sets that pointer must do the same.
std::vector<ArgWord>& wordsOf(void* words) {
    return *static_cast<std::vector<ArgWord>*>(words);
}
}  // namespace

MArgList::MArgList() : words_(new std::vector<ArgWord>()) {}
// Each list owns its vector. Copying the pointer instead would have two destructors delete the
// same one.
MArgList::MArgList(const MArgList& other)
    : words_(new std::vector<ArgWord>(wordsOf(other.words_))) {}
MArgList::~MArgList() {
    // Deleted through the typed reference, since deleting a void* would not run the vector's
    // destructor.
    delete &wordsOf(words_);
}
MArgList& MArgList::operator=(const MArgList& other) {
    // Replaces the contents and keeps this list's own vector, so nothing is freed and assigning a
    // list to itself changes nothing.
    wordsOf(words_) = wordsOf(other.words_);
    return *this;
}

unsigned int MArgList::length() const {
    return static_cast<unsigned int>(wordsOf(words_).size());
}

// Returns the place of the first match among all words, values included, so a flag's value sits at
// the next index. For the words -n foo -r 5, asking for "r" gives 2 and its value is at 3.
unsigned int MArgList::flagIndex(const char* shortName, const char* longName) const {
    const std::vector<ArgWord>& words = wordsOf(words_);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!words[i].isFlag) continue;
        // A flag's text keeps its leading character, so names are passed without it. The text must
        // hold at least that character, as substr(1) throws on an empty string.
        const std::string name = words[i].text.substr(1);
        if ((shortName != nullptr && name == shortName) ||
            (longName != nullptr && name == longName))
            return static_cast<unsigned int>(i);
    }
    // Test for this before adding 1 to reach a value: 0xFFFFFFFF + 1 wraps to 0 and would read the
    // first word.
    return kInvalidArgIndex;
}

namespace {

// The one bounds check behind the getters. The pointer leads into the list's vector, so it is good
// only until the list changes.
const ArgWord* wordAt(void* words, unsigned int index) {
    const std::vector<ArgWord>& list = wordsOf(words);
    return index < list.size() ? &list[index] : nullptr;
}

}  // namespace

// kFailure means there is no value at this index, either past the end or a flag; kInvalidParameter
// means the word there doesn't read as an int. In both cases value keeps what it had, so a caller
// can preset a default. The double and bool forms follow the same rule.
MStatus MArgList::get(unsigned int index, int& value) const {
    const ArgWord* word = wordAt(words_, index);
    if (word == nullptr || word->isFlag) return MStatus::kFailure;
    auto parsed = hostsim::parseInt32(word->text);
    if (!parsed) return MStatus::kInvalidParameter;
    value = *parsed;
    return MStatus::kSuccess;
}

MStatus MArgList::get(unsigned int index, double& value) const {
    const ArgWord* word = wordAt(words_, index);
    if (word == nullptr || word->isFlag) return MStatus::kFailure;
    auto parsed = hostsim::parseDecimal(word->text);
    if (!parsed) return MStatus::kInvalidParameter;
    value = *parsed;
    return MStatus::kSuccess;
}

MStatus MArgList::get(unsigned int index, bool& value) const {
    const ArgWord* word = wordAt(words_, index);
    if (word == nullptr || word->isFlag) return MStatus::kFailure;
    const std::string& text = word->text;
    // The spellings are matched exactly, case included: "on" is accepted, "On" gives
    // kInvalidParameter.
    if (text == "true" || text == "on" || text == "yes" || text == "1") {
        value = true;
    } else if (text == "false" || text == "off" || text == "no" || text == "0") {
        value = false;
    } else {
        return MStatus::kInvalidParameter;
    }
    return MStatus::kSuccess;
}

MStatus MArgList::get(unsigned int index, MString& value) const {
    // any word after the flag is a string, even one that looks like a number
    const ArgWord* word = wordAt(words_, index);
    if (word == nullptr || word->isFlag) return MStatus::kFailure;
    // Passed as a C string, so a word holding a NUL byte is cut there.
    value = word->text.c_str();
    return MStatus::kSuccess;
}

// Unlike get, this also hands out flag words, leading character and all. Past the end it gives an
// empty string, which only the status tells from an empty word.
MString MArgList::asString(unsigned int index, MStatus* status) const {
    const ArgWord* word = wordAt(words_, index);
    if (status != nullptr) *status = word != nullptr ? MStatus::kSuccess : MStatus::kFailure;
    return word != nullptr ? MString(word->text.c_str()) : MString();
}

// --- MSelectionList -----------------------------------------------------------------------

namespace {
// The list holds node ids, not pointers, so an entry can outlast its node without dangling.
std::vector<unsigned int>& idsOf(void* nodes) {
    return *static_cast<std::vector<unsigned int>*>(nodes);
}
}  // namespace

MSelectionList::MSelectionList() : nodes_(new std::vector<unsigned int>()) {}
MSelectionList::MSelectionList(const MSelectionList& other)
    : nodes_(new std::vector<unsigned int>(idsOf(other.nodes_))) {}
MSelectionList::~MSelectionList() {
    delete &idsOf(nodes_);
}
MSelectionList& MSelectionList::operator=(const MSelectionList& other) {
    idsOf(nodes_) = idsOf(other.nodes_);
    return *this;
}

MStatus MSelectionList::add(const MString& pattern, bool searchChildNamespaces) {
    hostsim::Session* session = hostsim::Session::active();
    if (session == nullptr) return MStatus::kFailure;
    std::vector<unsigned int>& ids = idsOf(nodes_);
    const std::vector<unsigned int> matches =
        session->scene().match(pattern.asChar(), searchChildNamespaces);
    // Ids already listed are skipped and new ones go at the end, so existing indices don't shift.
    for (unsigned int id : matches)
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    // The status follows the matches, not what was added: adding the same name twice succeeds both
    // times and leaves the length at one.
    return matches.empty() ? MStatus::kInvalidParameter : MStatus::kSuccess;
}

unsigned int MSelectionList::length(MStatus* status) const {
    if (status != nullptr) *status = MStatus::kSuccess;
    return static_cast<unsigned int>(idsOf(nodes_).size());
}

MStatus MSelectionList::getDependNode(unsigned int index, MObject& node) const {
    const std::vector<unsigned int>& ids = idsOf(nodes_);
    if (index >= ids.size()) return MStatus::kInvalidParameter;
    // Makes the handle from the stored id without asking the scene, so a node removed since is
    // noticed only when the handle is used.
    node = MObjectAccess::make(MObjectAccess::kNode, ids[index]);
    return MStatus::kSuccess;
}

// --- MVectorArray -------------------------------------------------------------------------

namespace {
std::vector<MVector>& vectorsOf(void* vectors) {
    return *static_cast<std::vector<MVector>*>(vectors);
}
}  // namespace

MVectorArray::MVectorArray() : vectors_(new std::vector<MVector>()) {}
// Copies the elements, for the same reason as in MArgList: the destructor deletes the vector.
MVectorArray::MVectorArray(const MVectorArray& other)
    : vectors_(new std::vector<MVector>(vectorsOf(other.vectors_))) {}
MVectorArray::~MVectorArray() {
    delete &vectorsOf(vectors_);
}
MVectorArray& MVectorArray::operator=(const MVectorArray& other) {
    vectorsOf(vectors_) = vectorsOf(other.vectors_);
    return *this;
}
unsigned int MVectorArray::length() const {
    return static_cast<unsigned int>(vectorsOf(vectors_).size());
}
// The index isn't checked and must be below length(). The reference points into the vector, so a
// later append or clear may end it.
const MVector& MVectorArray::operator[](unsigned int index) const {
    return vectorsOf(vectors_)[index];
}
void MVectorArray::append(const MVector& vector) {
    vectorsOf(vectors_).push_back(vector);
}
void MVectorArray::clear() {
    vectorsOf(vectors_).clear();
}
