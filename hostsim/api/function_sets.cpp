// MFnFluid and MFnParticleSystem over the scene's fluid and particle data.
#include <cmath>

#include "api/api_access.h"
#include "host_api.h"
#include "session.h"
#include "text/number_text.h"

namespace {

using hostsim::FluidData;
using hostsim::Session;

// Null covers no active session, a handle of another kind and an id the scene doesn't find, so
// callers need just one test.
hostsim::Node* nodeOf(const MObject& object) {
    Session* session = Session::active();
    if (session == nullptr || MObjectAccess::kind(object) != MObjectAccess::kNode) return nullptr;
    return session->scene().find(MObjectAccess::id(object));
}

// The pointer is borrowed from the node, which keeps ownership, so it must not be held across a
// change of the scene without a new look-up. Null also when the node is there but has no fluid.
FluidData* fluidOf(const MObject& object) {
    hostsim::Node* node = nodeOf(object);
    return node != nullptr ? node->fluid.get() : nullptr;
}

// The fluid behind a function set, looked up again only after the scene's layout changed.
FluidData* cachedFluid(const MObject& object, void*& data, unsigned int& layout) {
    Session* session = Session::active();
    if (session == nullptr) return nullptr;
    // A null pointer forces a look-up even when the layout numbers agree. So a function set that
    // found nothing tries again on the next call, and a new one, starting with null and 0, doesn't
    // depend on the scene's number differing from 0.
    if (layout != session->scene().layout() || data == nullptr) {
        data = fluidOf(object);
        layout = session->scene().layout();
    }
    // The one non-null value stored in data is the FluidData pointer from fluidOf, which is what
    // makes this cast back from void* valid.
    return static_cast<FluidData*>(data);
}

// The length of one cell along an axis: a dimension of 10 over a resolution of 20 gives 0.5.
double voxelSize(const FluidData& fluid, int axis) {
    return fluid.dimensions[axis] / static_cast<double>(fluid.resolution[axis]);
}

}  // namespace

// --- MFnFluid -----------------------------------------------------------------------------

MFnFluid::MFnFluid(const MObject& node, MStatus* status) : node_(node), data_(nullptr), layout_(0) {
    // The first look-up happens here, so the caller learns at once whether the node has a fluid,
    // and the pointer it leaves serves later calls. A failure isn't final, as each method asks
    // cachedFluid again.
    const bool attached = cachedFluid(node_, data_, layout_) != nullptr;
    if (status != nullptr) *status = attached ? MStatus::kSuccess : MStatus::kInvalidParameter;
}

MFnFluid::~MFnFluid() = default;

// The three outputs are written only on success. Although const, this and the other queries may
// refresh data_ and layout_ through cachedFluid.
MStatus MFnFluid::getResolution(unsigned int& x, unsigned int& y, unsigned int& z) const {
    const FluidData* fluid = cachedFluid(node_, data_, layout_);
    if (fluid == nullptr) return MStatus::kFailure;
    x = fluid->resolution[0];
    y = fluid->resolution[1];
    z = fluid->resolution[2];
    return MStatus::kSuccess;
}

// These are full extents, not half ones: the position code takes half of each to get from the
// centre to the low face.
MStatus MFnFluid::getDimensions(double& x, double& y, double& z) const {
    const FluidData* fluid = cachedFluid(node_, data_, layout_);
    if (fluid == nullptr) return MStatus::kFailure;
    x = fluid->dimensions[0];
    y = fluid->dimensions[1];
    z = fluid->dimensions[2];
    return MStatus::kSuccess;
}

// Starts at the low face and steps to the middle of the cell. With centre 0, dimension 10 and
// resolution 10 on an axis, index 0 gives 0 - 5 + 0.5 = -4.5, index 9 gives 4.5 and index -1 gives
// -5.5.
MStatus MFnFluid::voxelCenterPosition(int i, int j, int k, MPoint& centre) const {
    const FluidData* fluid = cachedFluid(node_, data_, layout_);
    if (fluid == nullptr) return MStatus::kFailure;
    // indices outside the grid follow its spacing
    const int index[3] = {i, j, k};
    double position[3];
    for (int axis = 0; axis < 3; ++axis)
        position[axis] = fluid->centre[axis] - 0.5 * fluid->dimensions[axis] +
                         (index[axis] + 0.5) * voxelSize(*fluid, axis);
    centre = MPoint(position[0], position[1], position[2]);
    return MStatus::kSuccess;
}

// The inverse of voxelCenterPosition for points inside the grid. A point outside returns false
// with a success status; only a missing fluid sets kFailure, so the status tells the two apart.
bool MFnFluid::toGridIndex(const MPoint& point, int index[3], MStatus* status) const {
    const FluidData* fluid = cachedFluid(node_, data_, layout_);
    if (status != nullptr) *status = fluid ? MStatus::kSuccess : MStatus::kFailure;
    if (fluid == nullptr) return false;
    const double coordinates[3] = {point.x, point.y, point.z};
    int found[3];
    for (int axis = 0; axis < 3; ++axis) {
        // floor and not a plain cast, which would round -0.3 up to cell 0 and let in points just
        // below the low face. With centre 0, dimension 10 and resolution 10, -4.5 gives cell 0,
        // while 5 gives 10 and is refused: the low face belongs to the grid, the high face
        // doesn't.
        const double cell =
            std::floor((coordinates[axis] - fluid->centre[axis] + 0.5 * fluid->dimensions[axis]) /
                       voxelSize(*fluid, axis));
        // also false for NaN, which fails every comparison
        if (!(cell >= 0.0 && cell < static_cast<double>(fluid->resolution[axis]))) return false;
        // Converted only after the range test, because casting a NaN or a double too large for int
        // is undefined.
        found[axis] = static_cast<int>(cell);
    }
    // Copied out once all three axes have passed, so a miss on the last axis leaves the caller's
    // array as it was.
    for (int axis = 0; axis < 3; ++axis) index[axis] = found[axis];
    return true;
}

MStatus MFnFluid::emitIntoArrays(float value, int x, int y, int z, float density, float heat,
                                 float fuel, bool doColor, const MColor& color) {
    Session* session = Session::active();
    FluidData* fluid = cachedFluid(node_, data_, layout_);
    if (session == nullptr || fluid == nullptr) return MStatus::kFailure;
    // Recorded before the range check, so an emission outside the grid still shows in the journal.
    // The test for an active journal spares formatting the entry when nobody keeps it.
    if (session->journal().active())
        session->journal().record(hostsim::JournalEntry("emit")
                                      .singleFloat("value", value)
                                      .integer("i", x)
                                      .integer("j", y)
                                      .integer("k", z)
                                      .singleFloat("density", density)
                                      .singleFloat("heat", heat)
                                      .singleFloat("fuel", fuel)
                                      .boolean("doColor", doColor)
                                      .raw("color", "[" + hostsim::formatFloat(color.r) + "," +
                                                        hostsim::formatFloat(color.g) + "," +
                                                        hostsim::formatFloat(color.b) + "," +
                                                        hostsim::formatFloat(color.a) + "]"));
    const auto& res = fluid->resolution;
    // The result of index subscripts voxels directly, so coordinates outside the grid have to be
    // turned away before it is called.
    if (x < 0 || y < 0 || z < 0 || static_cast<unsigned int>(x) >= res[0] ||
        static_cast<unsigned int>(y) >= res[1] || static_cast<unsigned int>(z) >= res[2])
        return MStatus::kInvalidParameter;
    hostsim::Voxel& voxel = fluid->voxels[fluid->index(x, y, z)];
    // Amounts are added, not set, so repeated emissions build up: value 0.5 with density 2 adds 1
    // each time, and a negative value takes away.
    voxel.density += value * density;
    voxel.temperature += value * heat;
    voxel.fuel += value * fuel;
    return MStatus::kSuccess;
}

MStatus MFnFluid::updateGrid() {
    Session* session = Session::active();
    if (session == nullptr) return MStatus::kFailure;
    // journalled even when detached, so that a run's single update shows after a failed look-up
    session->journal().record(hostsim::JournalEntry("updateGrid"));
    // No voxel has to be moved here, since emitIntoArrays writes straight into the scene's data;
    // the result only tells whether the fluid can be found.
    return cachedFluid(node_, data_, layout_) != nullptr ? MStatus::kSuccess : MStatus::kFailure;
}

// --- MFnParticleSystem --------------------------------------------------------------------

MFnParticleSystem::MFnParticleSystem(const MObject& node, MStatus* status) : node_(node) {
    // Nothing found here is kept: unlike MFnFluid, each method looks the node up again from its
    // handle.
    const hostsim::Node* found = nodeOf(node);
    if (status != nullptr)
        *status = found && found->particles ? MStatus::kSuccess : MStatus::kInvalidParameter;
}

MFnParticleSystem::~MFnParticleSystem() = default;

// 0 stands both for an empty system and for a node that is gone or has no particles; the
// constructor's status tells them apart at the start.
unsigned int MFnParticleSystem::count() const {
    const hostsim::Node* node = nodeOf(node_);
    return node != nullptr && node->particles
               ? static_cast<unsigned int>(node->particles->positions.size())
               : 0;
}

void MFnParticleSystem::position(MVectorArray& positions) const {
    // Cleared before the look-up, so a failed one leaves an empty array and not the positions of
    // an earlier call.
    positions.clear();
    const hostsim::Node* node = nodeOf(node_);
    if (node == nullptr || !node->particles) return;
    for (const auto& p : node->particles->positions) positions.append(MVector(p[0], p[1], p[2]));
}
