// What a farm sequence says while it follows its tasks, and how it waits between polls: in the
// host, the script editor's lines and a wait that Ctrl-C ends.
#ifndef BRELT_SEQUENCE_RENDER_FARM_VOICE_H
#define BRELT_SEQUENCE_RENDER_FARM_VOICE_H

#include <string>

namespace kvt {

class FarmVoice {
  public:
    virtual ~FarmVoice() = default;
    virtual void info(const std::string& line) = 0;
    virtual void warning(const std::string& line) = 0;
    virtual void error(const std::string& line) = 0;
    // The waits of one sequence lie between these two.
    virtual void beginWaits() = 0;
    virtual void endWaits() = 0;
    // Waits between polls; true when the sequence is to stop instead.
    virtual bool waitUnlessStopped(unsigned int milliseconds) = 0;
    // Whether the sequence is to stop now (asked also while a call of squeue runs).
    virtual bool stopAsked() { return false; }
};

}  // namespace kvt

#endif
