#ifndef BRELT_SEQUENCE_RENDER_KVT_H
#define BRELT_SEQUENCE_RENDER_KVT_H

#include "host_api.h"

// KVT: renders the open scene one frame at a time through the host's batch renderer, from the
// current frame to -endFrame, waiting on the render log for each frame to complete. The
// guards (a time-out, a stall time-out, error words), retries, progress lines and a report
// are each off unless their flag is given (request.h). With -farm slurm the frames render side
// by side as the tasks of a Slurm job array instead.
class KVT : public MPxCommand {
  public:
    ~KVT() override;
    MStatus doIt(const MArgList& args) override;

  private:
    int status = 0;    // read and kept; it has no effect
    int endFrame = 0;  // the last frame to render, inclusive
    MString logPath;
};

#endif
