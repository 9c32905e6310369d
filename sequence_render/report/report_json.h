// The report's JSON, written and read by one schema on the JSON library, so that the writer
// and the reader cannot drift apart.
#ifndef BRELT_SEQUENCE_RENDER_REPORT_JSON_H
#define BRELT_SEQUENCE_RENDER_REPORT_JSON_H

#include <functional>
#include <string>

#include "render_record.h"

namespace kvt {

// The whole report: one line for the call, one a frame. A byte that is not UTF-8 (a log line
// of a renderer writing Latin-1) is written as U+FFFD.
std::string reportJson(const RenderRecord& record);
// The same text handed to `put` in pieces of some tens of kilobytes, never held whole.
void writeReportJson(const RenderRecord& record,
                     const std::function<void(const std::string&)>& put);

// Reads a report's JSON into `record`; false with the reason, naming the field that is
// missing or of the wrong kind ("the field frames[2].attempts[0].outcome is missing or not a
// string"), or where the text stops being JSON ("not JSON: ... at byte 10"). Memory grows
// with the report's frames, not with its text.
bool readReport(const std::string& json, RenderRecord& record, std::string& error);

}  // namespace kvt

#endif
