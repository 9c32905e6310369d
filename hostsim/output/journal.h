// The journal: one JSON object per line for every call a plug-in makes across the boundary
// with an effect outside itself, in call order.
#ifndef HOSTSIM_JOURNAL_H
#define HOSTSIM_JOURNAL_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "text/json_string.h"

namespace hostsim {

// Builds one journal line: Entry("info").text("text", t).text("via", "MGlobal").
class JournalEntry {
  public:
    explicit JournalEntry(const char* op);
    JournalEntry& text(const char* key, const std::string& value);
    JournalEntry& number(const char* key, double value);
    JournalEntry& singleFloat(const char* key, float value);  // read back as that float
    JournalEntry& integer(const char* key, long long value);
    JournalEntry& boolean(const char* key, bool value);
    JournalEntry& texts(const char* key, const std::vector<std::string>& values);
    JournalEntry& raw(const char* key, const std::string& json);
    std::string line() const { return json_ + "}"; }

  private:
    void key(const char* name);
    std::string json_;
};

// Every entry reaches the file as it is recorded, so that the journal tells what happened
// even when the process ends abruptly.
class Journal {
  public:
    ~Journal();
    // Opens (truncating) the journal file; false when it cannot be written.
    bool open(const std::string& path);
    void setKeepInMemory(bool keep) { keepInMemory_ = keep; }
    bool active() const { return file_ != nullptr || keepInMemory_; }
    void record(const JournalEntry& entry);
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

    // Called once, with the reason, when a write to the file fails; the file is then closed
    // and later entries are not written to it.
    void onWriteFailure(std::function<void(const std::string& reason)> report) {
        report_ = std::move(report);
    }
    bool writeFailed() const { return writeFailed_; }

  private:
    std::FILE* file_ = nullptr;
    std::uint64_t whole_ = 0;  // the bytes of the entries written whole
    std::string path_;
    bool keepInMemory_ = false;
    bool writeFailed_ = false;
    std::function<void(const std::string&)> report_;
    std::vector<std::string> lines_;
};

}  // namespace hostsim

#endif
