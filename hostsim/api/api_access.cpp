// The host's side of the API handles. Compiled into the host API library, and on its own for
// the tests that build and read handles.
#include "api/api_access.h"

#include <utility>

MObject MObjectAccess::make(Kind kind, unsigned int id) {
    MObject object;
    object.kind_ = kind;
    object.id_ = id;
    return object;
}

MArgList MArgListAccess::make(std::vector<ArgWord> words) {
    MArgList list;
    *static_cast<std::vector<ArgWord>*>(list.words_) = std::move(words);
    return list;
}

const std::vector<ArgWord>& MArgListAccess::words(const MArgList& list) {
    return *static_cast<const std::vector<ArgWord>*>(list.words_);
}
