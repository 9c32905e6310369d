#ifndef BRELT_FLUID_RESIZE_BFLUID_H
#define BRELT_FLUID_RESIZE_BFLUID_H

#include "host_api.h"

// breltFluid: grows a fluid container's voxel resolution at once, or step by step over a
// time range while the animation plays, driven by an expression node it creates.
class bFluid : public MPxCommand {
  public:
    ~bFluid() override;
    MStatus doIt(const MArgList& args) override;

  private:
    MStatus readFlags(const MArgList& args);
    MStatus setTimeRange(double begin, double end, double step, double current);
    MStatus extendFluid(int mode, int x, int y, int z);
    MStatus createDriverExpression(MString fluidName, int x, int y, int z);

    MString name;       // the fluid node as named in the call
    MObject fluidNode;  // null until found
    double callTime = 0.0;
    double beginTime = 0.0;
    double endTime = 0.0;
    double stepTime = 0.0;
    int resx = 0;
    int resy = 0;
    int resz = 0;
    int resize = 0;   // -1 none, 0 immediate, above 0 real-time
    int settime = 0;  // -1 none, 1 set the range, 0 advance the current time
    bool timeValid = false;
    bool createnode = false;
};

#endif
