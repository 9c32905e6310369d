/*
 * Builds journal entries as JSON text and writes them one to a line, to a file, to memory or to
 * both. An entry starts with its op, then each field method appends a key and a value and returns
 * the entry, so calls can be chained. Fields keep the order of the calls, and a repeated name is
 * not caught. Strings go through jsonString, whose escaping of line breaks keeps an entry on one
 * line.
 */
#include "journal.h"

#include <cmath>

#include "number_text.h"

namespace hostsim {

// Quotes text for JSON, copying well-formed UTF-8 sequences whole and escaping the rest byte by
// byte.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        // control characters and bytes that are not UTF-8 are written as code points
        std::size_t sequence = c < 0x80           ? 1
                               : (c >> 5) == 0x6  ? 2
                               : (c >> 4) == 0xE  ? 3
                               : (c >> 3) == 0x1E ? 4
                                                  : 0;
        // A sequence cut off by the end of the text is invalid, and this test also keeps the loop
        // below from reading past the end.
        bool valid = sequence != 0 && i + sequence <= text.size();
        for (std::size_t k = 1; valid && k < sequence; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (c < 0x20 || c == 0x7F || !valid) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            continue;
        }
        out.append(text, i, sequence);
        // The loop's own ++i supplies the last step.
        i += sequence - 1;
    }
    return out + "\"";
}

JournalEntry::JournalEntry(const char* op) : json_("{\"op\":" + jsonString(op)) {}

// The leading comma is always right because the constructor has already written op.
void JournalEntry::key(const char* name) {
    json_ += "," + jsonString(name) + ":";
}

JournalEntry& JournalEntry::text(const char* name, const std::string& value) {
    key(name);
    json_ += jsonString(value);
    return *this;
}

JournalEntry& JournalEntry::number(const char* name, double value) {
    key(name);
    // JSON has no non-finite numbers; they are written as their text
    json_ += std::isfinite(value) ? formatNumber(value) : jsonString(formatNumber(value));
    return *this;
}

JournalEntry& JournalEntry::singleFloat(const char* name, float value) {
    key(name);
    json_ += std::isfinite(value) ? formatFloat(value) : jsonString(formatFloat(value));
    return *this;
}

JournalEntry& JournalEntry::integer(const char* name, long long value) {
    key(name);
    json_ += std::to_string(value);
    return *this;
}

JournalEntry& JournalEntry::boolean(const char* name, bool value) {
    key(name);
    json_ += value ? "true" : "false";
    return *this;
}

JournalEntry& JournalEntry::texts(const char* name, const std::vector<std::string>& values) {
    key(name);
    json_ += "[";
    for (std::size_t i = 0; i < values.size(); ++i) json_ += (i ? "," : "") + jsonString(values[i]);
    json_ += "]";
    return *this;
}

// The text goes in unescaped, so the caller must pass complete JSON, without line breaks if the
// entry is to stay on one line.
JournalEntry& JournalEntry::raw(const char* name, const std::string& json) {
    key(name);
    json_ += json;
    return *this;
}

Journal::~Journal() {
    if (file_ != nullptr) std::fclose(file_);
}

// Any earlier file is closed first, and mode "w" empties an existing one. After a failure file_ is
// null, so record and flush skip the file.
bool Journal::open(const std::string& path) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void Journal::record(const JournalEntry& entry) {
    if (!active()) return;
    const std::string line = entry.line();
    if (keepInMemory_) lines_.push_back(line);
    if (file_ != nullptr) {
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fputc('\n', file_);
    }
}

void Journal::flush() {
    if (file_ != nullptr) std::fflush(file_);
}

}  // namespace hostsim
