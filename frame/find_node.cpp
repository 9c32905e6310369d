/*
 * Turns a name into a node handle through a selection list, and reports a handle that is null or
 * of the wrong type.
 */
#include "find_node.h"

namespace frame {

MStatus findNodeByName(MString name, MObject& node) {
    MSelectionList matches;
#if BRELT_HOST_API_VERSION >= 201104
    matches.add(name, false);  // child namespaces are not searched
#else
    matches.add(name);
#endif
    if (matches.length() == 0) return MStatus::kFailure;
    // Of several matches, index 0 is the earliest created.
    matches.getDependNode(0, node);
    return MStatus::kSuccess;
}

MStatus checkFoundNode(const MObject& node, MFn::Type type, const char* missing,
                       const char* wrongType) {
    // Tested first, since a null handle also fails hasFn and would show the wrong message.
    if (node.isNull()) {
        MGlobal::displayError(missing);
        return MStatus::kFailure;
    }
    if (!node.hasFn(type)) {
        MGlobal::displayError(wrongType);
        return MStatus::kFailure;
    }
    return MStatus::kSuccess;
}

}  // namespace frame
