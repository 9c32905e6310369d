#ifndef BRELT_FRAME_FIND_NODE_H
#define BRELT_FRAME_FIND_NODE_H

#include "host_api.h"

namespace frame {

// Finds the first scene node that `name` matches and writes it to `node`. When nothing
// matches, returns a failure and leaves `node` as it was; callers test `node.isNull()`.
MStatus findNodeByName(MString name, MObject& node);

}  // namespace frame

#endif
