// The emission pass: every particle inside the fluid emits into the voxel that holds it.
#include <cmath>

#include "distance.h"
#include "emberPush.h"
#include "os_services.h"

namespace {

// A term from 0 to `range`, exactly 0 when the range is 0 (the quotient is then infinite).
double randomTerm(double range) {
    // The draw is made even when the range is 0, so the ranges never shift which number a later
    // term gets. With range 5 the divisor is 6553.4, and a draw of 32767 gives 5.
    const int r = frame::os().random32767();
    return r / (32767.0 / range);
}

}  // namespace

void emberPush::emitParticles() {
    MFnFluid fluid(fluidNode);
    MFnParticleSystem particles(particleNode);
    const unsigned int count = particles.count();
    MVectorArray positions;
    particles.position(positions);

    unsigned int resolution[3] = {0, 0, 0};
    double dimensions[3] = {0.0, 0.0, 0.0};
    fluid.getResolution(resolution[0], resolution[1], resolution[2]);
    fluid.getDimensions(dimensions[0], dimensions[1], dimensions[2]);
    // Half the edges of one voxel: 4 units over 4 voxels gives 0.5. Three such halves make a half
    // diagonal of about 0.866, the distance from the centre to a corner.
    const double halfX = dimensions[0] / static_cast<double>(resolution[0]) * 0.5;
    const double halfY = dimensions[1] / static_cast<double>(resolution[1]) * 0.5;
    const double halfZ = dimensions[2] / static_cast<double>(resolution[2]) * 0.5;
    const double halfDiagonal = std::sqrt(halfY * halfY + halfX * halfX + halfZ * halfZ);
    const MColor colour(0.0f, 0.0f, 0.0f, 1.0f);

    for (unsigned int p = 0; p < count; ++p) {
        const MVector& position = positions[p];
        const MPoint point(position.x, position.y, position.z);
        int voxel[3];
        if (!fluid.toGridIndex(point, voxel)) continue;  // outside the container

        double t = 0.0;
        if (offsetOn) {
            MPoint centre;
            fluid.voxelCenterPosition(voxel[0], voxel[1], voxel[2], centre);
            // Scaled so that t is 0 at the voxel's centre and 1 at its corners, whatever the voxel
            // size.
            t = distance(point, centre) / halfDiagonal;
        }
        Amounts random;
        if (randOn) {
            // The order of these three lines decides which draw each amount gets. Particles
            // outside have already been skipped and use none.
            random.density = randomTerm(densityRand);
            random.heat = randomTerm(heatRand);
            random.fuel = randomTerm(fuelRand);
        }
        // base amounts, less t times the offset with offsetOn, plus the random term with randOn
        auto amount = [&](double base, double offset, double term) {
            // Nothing is clamped: base 10 with offset 15 gives -5 at a corner.
            const double falloff = offsetOn ? base - t * offset : base;
            return randOn ? falloff + term : falloff;
        };
        const Amounts amounts{amount(emitDensity, densityOffset, random.density),
                              amount(emitHeat, heatOffset, random.heat),
                              amount(emitFuel, fuelOffset, random.fuel)};

        fluid.emitIntoArrays(static_cast<float>(keepTime), voxel[0], voxel[1], voxel[2],
                             static_cast<float>(amounts.density), static_cast<float>(amounts.heat),
                             static_cast<float>(amounts.fuel), false, colour);
        if (voxelOffset) {
            // Keeps the double amounts, since emitVoxelOffset scales them before rounding to
            // float.
            emittedAmounts = amounts;
            emitVoxelOffset(voxel[0], voxel[1], voxel[2]);
        }
    }

    // Called once, after all particles have added their amounts, and also when there were none.
    fluid.updateGrid();
    setResult("emberPush command executed!\n");
}
