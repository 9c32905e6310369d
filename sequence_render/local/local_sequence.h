// KVT on this machine: the frames one after another through the host's batch renderer, each
// waited for on the render log, with the guards, retries, progress lines and report asked for.
#ifndef BRELT_SEQUENCE_RENDER_LOCAL_SEQUENCE_H
#define BRELT_SEQUENCE_RENDER_LOCAL_SEQUENCE_H

#include <set>
#include <string>

#include "host_api.h"
#include "report/render_record.h"
#include "report/report_files.h"
#include "request/request.h"

namespace kvt {

class LocalSequence {
  public:
    LocalSequence(const Request& request, RenderRecord& record, ReportFiles& files);

    // The whole sequence, from the host's current frame to the request's end frame. Sets the
    // command's result and its error lines.
    MStatus run();

  private:
    void announce();
    // Moves the host's time to the next frame asked and gives it; false when none is left.
    bool moveToNextFrame(int& currentFrame);
    // The pause before each later frame; true when Ctrl-C ended it.
    bool interruptedInPause();
    // One frame, attempt after attempt until one completes or none is left; false when the
    // call must end now, with `status` its status.
    bool renderFrame(int frame, MStatus& status);
    enum class AttemptEnd { frameDecided, again, callEnds };
    // One attempt at `frame`: rendered and watched, or not started; with callEnds, `status`
    // is the call's.
    AttemptEnd attemptFrame(FrameRecord& frame, int attempt, MStatus& status);
    // The frame just decided told of; whether the sequence stops after it.
    bool stopsAfter(int currentFrame);
    MStatus interrupted(int frame, bool logSaysCompleted);
    // Ends the render of an attempt that failed, so that it writes no more into the log a
    // later attempt watches; false when the host could not.
    bool endFailedRender();
    MStatus finish(bool stopped);
    double secondsSinceStart() const;

    const Request& request_;
    RenderRecord& record_;
    ReportFiles& files_;
    MComputation computation_;
    double startedAt_ = 0;
    bool firstPassDone_ = false;
    bool movesOn_ = false;  // the time moves to the next frame before the next pass
    long long nextFrame_ = 0;
    std::size_t nextListed_ = 0;      // with -frames: the time moves to each listed frame in turn
    bool renderLeftRunning_ = false;  // a failed render could not be ended: nothing is trusted
};

}  // namespace kvt

#endif
