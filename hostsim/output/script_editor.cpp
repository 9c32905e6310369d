/*
 * Shows text through one path, show(), which tracks whether the display is at a line start, keeps
 * the transcript and echoes. Beside it, lines_ records the same text by line and kind, with its
 * own flag for an unfinished output line.
 */
#include "output/script_editor.h"

#include <algorithm>

namespace hostsim {

void ScriptEditor::write(LineKind kind, const std::string& text) {
    if (kind == LineKind::output) {
        show(text);
        if (recording_) keepOutput(text);
        return;
    }
    if (kind == LineKind::error) lastError_ = text;
    // a line of its own even after output that did not end its line
    if (!atLineStart_) show("\n");
    const char* prefix = kind == LineKind::warning  ? "// Warning: "
                         : kind == LineKind::error  ? "// Error: "
                         : kind == LineKind::result ? "// Result: "
                                                    : "";
    show(prefix + text + "\n");
    if (recording_) {
        lines_.push_back({kind, text});
        outputLineOpen_ = false;
    }
}

// "a\nb" followed by "c\n" gives the lines "a" and "bc": the open flag makes the second call
// extend the last line.
void ScriptEditor::keepOutput(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (!outputLineOpen_) lines_.push_back({LineKind::output, ""});
        lines_.back().text.append(text, at, end - at);
        outputLineOpen_ = end == text.size();
        at = end + 1;
    }
}

void ScriptEditor::show(const std::string& text) {
    if (text.empty()) return;
    // Tracked even with recording and echo off, since write() and endLine() depend on it.
    atLineStart_ = text.back() == '\n';
    if (recording_) transcript_ += text;
    if (echo_ != nullptr) {
        std::fwrite(text.data(), 1, text.size(), echo_);
        std::fflush(echo_);
    }
}

void ScriptEditor::endLine() {
    if (!atLineStart_) show("\n");
    outputLineOpen_ = false;
}

void ScriptEditor::clear() {
    transcript_.clear();
    lines_.clear();
    // Left set, it would make keepOutput() append to the last of an empty list.
    outputLineOpen_ = false;
}

}  // namespace hostsim
