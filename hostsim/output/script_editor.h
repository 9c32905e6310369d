// The script editor: every line the host shows, in order, echoed as it happens.
#ifndef HOSTSIM_SCRIPT_EDITOR_H
#define HOSTSIM_SCRIPT_EDITOR_H

#include <cstdio>
#include <string>
#include <vector>

namespace hostsim {

enum class LineKind { output, info, warning, error, result };

class ScriptEditor {
  public:
    // Output (from print and Python) is shown as it stands; every other kind is a line of its
    // own, warnings prefixed "// Warning: ", errors "// Error: ", results "// Result: ".
    void write(LineKind kind, const std::string& text);
    // Ends an output line left open, so that what follows starts a line of its own.
    void endLine();

    void setEcho(std::FILE* stream) { echo_ = stream; }
    void setRecording(bool recording) { recording_ = recording; }
    // Everything shown so far, as echoed.
    const std::string& transcript() const { return transcript_; }
    void clear();
    // What was shown, a line each, while recording: output split at its line breaks (without
    // them), every other kind as written, without its prefix.
    struct Line {
        LineKind kind;
        std::string text;
    };
    const std::vector<Line>& lines() const { return lines_; }
    // The text of the latest error line, without its prefix.
    const std::string& lastError() const { return lastError_; }

  private:
    void show(const std::string& text);
    void keepOutput(const std::string& text);

    std::FILE* echo_ = nullptr;
    bool recording_ = true;
    bool atLineStart_ = true;
    std::string transcript_;
    std::vector<Line> lines_;
    bool outputLineOpen_ = false;  // the last of lines_ is output its text has not ended
    std::string lastError_;
};

}  // namespace hostsim

#endif
