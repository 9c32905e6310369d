// The frames a call lists with -frames: "1-10,20,30-40x2", ranges, single frames and stepped
// ranges separated by commas.
#ifndef BRELT_SEQUENCE_RENDER_FRAME_LIST_H
#define BRELT_SEQUENCE_RENDER_FRAME_LIST_H

#include <string>
#include <vector>

namespace kvt {

// The frames of `text`, ascending, each once; false with why (after "-frames ") for a text
// that does not read, that names no frame, or that names more than `most`.
bool readFrameList(const std::string& text, long long most, std::vector<int>& frames,
                   std::string& why);

}  // namespace kvt

#endif
