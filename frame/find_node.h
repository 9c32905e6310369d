#ifndef BRELT_FRAME_FIND_NODE_H
#define BRELT_FRAME_FIND_NODE_H

#include "host_api.h"

namespace frame {

// Finds the first scene node that `name` matches and writes it to `node`. When nothing
// matches, returns a failure and leaves `node` as it was; callers test `node.isNull()`.
MStatus findNodeByName(MString name, MObject& node);

// Checks what a look-up found: a null handle shows `missing`, a node without the function-set
// type shows `wrongType`, each through MGlobal::displayError, and gives a failure.
MStatus checkFoundNode(const MObject& node, MFn::Type type, const char* missing,
                       const char* wrongType);

}  // namespace frame

#endif
