/*
 * Builds journal entries as JSON text and writes each as one line to a file, to memory or to both.
 * An entry grows by chained calls and is closed only when its line is asked for. The journal
 * counts the bytes of complete entries, so that a failed write can be cut back to the last of
 * them.
 */
#include "output/journal.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "text/json_string.h"
#include "text/number_text.h"

namespace hostsim {

// The object stays open until line() adds the brace. As "op" always comes first, key() can put a
// comma before every later name.
JournalEntry::JournalEntry(const char* op) : json_("{\"op\":" + jsonString(op)) {}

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

// The caller must pass complete, valid JSON: it goes in unescaped.
JournalEntry& JournalEntry::raw(const char* name, const std::string& json) {
    key(name);
    json_ += json;
    return *this;
}

namespace {

// This works on the descriptor beneath the stream, so the caller flushes the stream first.
void cutAfter(std::FILE* file, std::uint64_t size) {
#if defined(_WIN32)
    _chsize_s(_fileno(file), static_cast<long long>(size));
#else
    if (ftruncate(fileno(file), static_cast<off_t>(size)) != 0) {
        // nothing more can be done: the write failure is reported below
    }
#endif
}

}  // namespace

Journal::~Journal() {
    if (file_ != nullptr) std::fclose(file_);
}

// A new file starts with a fresh count and failure flag; lines kept in memory stay.
bool Journal::open(const std::string& path) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "wb");  // the same bytes on every platform
    path_ = path;
    whole_ = 0;
    writeFailed_ = false;
    return file_ != nullptr;
}

void Journal::record(const JournalEntry& entry) {
    if (!active()) return;
    const std::string line = entry.line() + "\n";
    // Kept before the file is tried, so memory has the entry even when the write fails.
    if (keepInMemory_) lines_.push_back(line.substr(0, line.size() - 1));
    if (file_ == nullptr) return;
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0) {
        // Counted only after the flush, so whole_ stays at the end of the last complete entry.
        whole_ += line.size();
        return;
    }
    // Taken now because the calls below may change errno.
    const std::string reason = errno != 0 ? std::strerror(errno) : "the write failed";
    // an entry is in the file whole or not at all: what part of it got there is cut off
    std::fflush(file_);
    cutAfter(file_, whole_);
    std::fclose(file_);
    file_ = nullptr;
    writeFailed_ = true;
    // Reported last: an entry recorded from inside the callback finds no file and cannot fail
    // again.
    if (report_) report_("cannot write the journal " + path_ + ": " + reason);
}

}  // namespace hostsim
