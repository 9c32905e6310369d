#include "output/script_editor.h"

namespace hostsim {

void ScriptEditor::write(LineKind kind, const std::string& text) {
    if (kind == LineKind::output) {
        show(text);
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
}

void ScriptEditor::show(const std::string& text) {
    if (text.empty()) return;
    atLineStart_ = text.back() == '\n';
    if (recording_) transcript_ += text;
    if (echo_ != nullptr) {
        std::fwrite(text.data(), 1, text.size(), echo_);
        std::fflush(echo_);
    }
}

void ScriptEditor::endLine() {
    if (!atLineStart_) show("\n");
}

void ScriptEditor::clear() {
    transcript_.clear();
}

}  // namespace hostsim
