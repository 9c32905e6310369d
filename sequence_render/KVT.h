#ifndef BRELT_SEQUENCE_RENDER_KVT_H
#define BRELT_SEQUENCE_RENDER_KVT_H

#include <string>
#include <vector>

#include "host_api.h"

// KVT: renders the open scene one frame at a time through the host's batch renderer, from the
// current frame to -endFrame, waiting on the render log for each frame to complete. The
// guards (a time-out, a stall time-out, error words), retries, progress lines and a report
// are each off unless their flag is given. With -farm slurm the frames render side by side as
// the tasks of a Slurm job array instead.
class KVT : public MPxCommand {
  public:
    ~KVT() override;
    MStatus doIt(const MArgList& args) override;

  private:
    int status = 0;    // read and kept; it has no effect
    int endFrame = 0;  // the last frame to render, inclusive
    MString logPath;
    double timeout = 0.0;       // seconds from a render's start to its completion; 0: none
    double stallTimeout = 0.0;  // seconds a log may stay unchanged; 0: none
    std::vector<std::string> errorWord;
    int retries = 0;            // further attempts of a failed frame
    MString onFailure;          // "stop" or "continue"; empty: stop
    double pollInterval = 5.0;  // seconds between log scans
    bool progress = false;
    MString report;      // the JSON report's path; empty: none
    MString reportPage;  // the HTML page's path; empty: none
    MString resume;      // an earlier report whose completed frames are not rendered again
    int startFrame = 0;
    // On a farm: the scheduler ("slurm"; empty: this machine), its partition, the most
    // frames running at once, the task's command line and extra submission options.
    MString farm;
    MString partition;
    int maxRunning = 0;
    MString taskCommand;
    std::vector<std::string> submitOption;
};

#endif
