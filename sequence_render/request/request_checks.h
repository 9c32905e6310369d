// The checks of a call that need the host or the files it names, made before anything is
// moved, removed or saved, and the earlier report of a resumed call carried into the record.
#ifndef BRELT_SEQUENCE_RENDER_REQUEST_REQUEST_CHECKS_H
#define BRELT_SEQUENCE_RENDER_REQUEST_REQUEST_CHECKS_H

#include <string>

#include "report/render_record.h"
#include "request/request.h"

namespace kvt {

enum class Verdict {
    render,
    nothingToRender,  // no log, and no frame would render: the call is done at once
    refused,
};

// A log where a frame would render; a report and page that replace neither the scene, nor the
// log, nor each other, and that can be written; no detached sequence that still runs on the
// report; a readable report of this scene to resume, read into `earlier`. Refused with the
// words after "Failure Error : KVT ".
Verdict checkRequest(const Request& request, RenderRecord& earlier, std::string& refusal);

// The earlier report of a resumed call carried into `record`, once the time stands at the
// start frame: its completed frames of the frames asked carried over, the others kept.
void carryResumed(const Request& request, RenderRecord earlier, RenderRecord& record);

}  // namespace kvt

#endif
