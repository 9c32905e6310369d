// The voxel offset: after a particle's emission, the same amounts spread over the voxels
// from its voxel towards the offset voxel, in the particle's layer, with a linear falloff.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "distance.h"
#include "emberPush.h"

namespace {

bool fitsInt32(std::int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

MStatus emberPush::emitVoxelOffset(int i, int j, int k) {
    MFnFluid fluid(fluidNode);
    const MColor colour(0.0f, 0.0f, 0.0f, 1.0f);

    // The end voxel may lie past the 32-bit index range; its centre then follows from the
    // grid's spacing, as the host gives it for any index.
    MPoint start, end;
    fluid.voxelCenterPosition(i, j, k, start);
    const std::int64_t endIndex[3] = {std::int64_t{i} + voxelOffsetx,
                                      std::int64_t{j} + voxelOffsety,
                                      std::int64_t{k} + voxelOffsetz};
    if (fitsInt32(endIndex[0]) && fitsInt32(endIndex[1]) && fitsInt32(endIndex[2])) {
        fluid.voxelCenterPosition(static_cast<int>(endIndex[0]), static_cast<int>(endIndex[1]),
                                  static_cast<int>(endIndex[2]), end);
    } else {
        MPoint next;
        fluid.voxelCenterPosition(i + 1, j + 1, k + 1, next);
        end = MPoint(start.x + (next.x - start.x) * static_cast<double>(voxelOffsetx),
                     start.y + (next.y - start.y) * static_cast<double>(voxelOffsety),
                     start.z + (next.z - start.z) * static_cast<double>(voxelOffsetz));
    }
    const double reach = distance(start, end);

    if (voxelOffsetx == 0) {
        if (voxelOffsety == 0 && voxelOffsetz == 0)
            displayWarning("Voxel Offset Axis is not set.Voxel Offset will exit now.");
        return MStatus::kSuccess;
    }

    auto emitAt = [&](int x, int y, const MPoint& centre) {
        const double falloff = 1.0 - (distance(start, centre) / reach) * voxelOffsetdecay;
        fluid.emitIntoArrays(static_cast<float>(keepTime), x, y, k,
                             static_cast<float>(falloff * emittedAmounts.density),
                             static_cast<float>(falloff * emittedAmounts.heat),
                             static_cast<float>(falloff * emittedAmounts.fuel), false, colour);
    };
    // Whether voxel (x, y, k) is inside the container, as the host answers for its centre.
    auto inside = [&](int x, int y, MPoint& centre) {
        int ignored[3];
        fluid.voxelCenterPosition(x, y, k, centre);
        return fluid.toGridIndex(centre, ignored);
    };
    // A walk moves along one axis from a voxel inside the container, so once it reaches a
    // voxel outside, every voxel after it is outside too and would be skipped: the walk stops
    // there, with the same emissions in the same order, and a huge offset finishes at once.
    const int stepX = voxelOffsetx > 0 ? 1 : -1;
    const int stepY = voxelOffsety > 0 ? 1 : -1;
    const std::int64_t columns = std::llabs(std::int64_t{voxelOffsetx});
    const std::int64_t rows = std::llabs(std::int64_t{voxelOffsety});
    int x = i;  // the start voxel holds the particle, so its column is inside
    for (std::int64_t n = 0; n < columns; ++n) {
        if (n > 0) {
            x += stepX;
            MPoint centre;
            if (!inside(x, j, centre)) break;
            emitAt(x, j, centre);
        }
        if (voxelOffsety == 0) continue;
        int y = j;
        for (std::int64_t s = 0; s < rows; ++s) {
            y += stepY;
            MPoint centre;
            if (!inside(x, y, centre)) break;
            emitAt(x, y, centre);
        }
    }
    return MStatus::kSuccess;
}
