// What both sequences, on this machine and on a farm, do first: find the first frame asked,
// start the record, and save the scene for the frames it renders; and how either moves the
// host's time.
#ifndef BRELT_SEQUENCE_RENDER_REQUEST_SEQUENCE_START_H
#define BRELT_SEQUENCE_RENDER_REQUEST_SEQUENCE_START_H

#include <string>

#include "report/render_record.h"
#include "request/request.h"

namespace kvt {

// The first frame the call asks for: the first listed with -frames, else the host's current
// frame ("currentTime -q").
int firstFrameAsked(const Request& request);

// The record's start: the scene as the host names it ("file -q -sn") and as an absolute path,
// then the frames asked, from the first (which it gives) to -endFrame.
int beginRecord(const Request& request, RenderRecord& record);

// Narrows the render range to `first`-`last`, saves the scene ("file -s") and gives the saved
// file; empty for a scene that has no file, with why, naming `frames` ("frame 5", "frames
// 1-8").
std::string saveSceneToRender(const std::string& first, const std::string& last,
                              const std::string& frames, std::string& why);

// Moves the host's time to `frame` ("currentTime -e N;").
void moveTimeTo(long long frame);

}  // namespace kvt

#endif
