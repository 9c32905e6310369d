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
    matches.getDependNode(0, node);
    return MStatus::kSuccess;
}

}  // namespace frame
