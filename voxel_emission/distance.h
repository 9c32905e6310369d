#ifndef BRELT_VOXEL_EMISSION_DISTANCE_H
#define BRELT_VOXEL_EMISSION_DISTANCE_H

#include <cmath>

#include "host_api.h"

// The distance between two points, its squares summed y first, then x, then z: the order
// fixes the rounding, so every emission comes out the same on every build.
inline double distance(const MPoint& from, const MPoint& to) {
    const double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    return std::sqrt(dy * dy + dx * dx + dz * dz);
}

#endif
