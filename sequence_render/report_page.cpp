/*
 * Builds the report's HTML page as one string. drawReportPage joins fragments from the helpers
 * above it: the state line, settings, totals, an SVG bar chart and the table of frames. Text taken
 * from the report goes through escapeHtml on its way in, and picture paths are made absolute
 * before they are looked up or turned into links. Nothing is kept between calls, and the one
 * question asked outside the report is `site.exists`, for pictures.
 */
#include "report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "render_record.h"

namespace kvt {
namespace {

// Feeds both the refresh tag and the sentence that announces it, so the two agree.
constexpr int kRefreshSeconds = 5;

// `format` must take exactly one double. Text beyond 63 characters is cut, not written past the
// buffer.
std::string decimal(double value, const char* format = "%.1f") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Accepts the forms of either platform whatever the host: a leading slash or backslash, or a
// letter and a colon, with no slash needed after the colon.
bool isAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
           (path.size() >= 2 && path[1] == ':' &&
            ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')));
}

// The absolute form of a path, with '/' between parts and no "." or ".." parts.
std::string absolute(const std::string& path, const std::string& currentFolder) {
    std::string whole = isAbsolute(path) ? path : currentFolder + "/" + path;
    // Done before the split, so that the loop below has one separator to look for.
    std::replace(whole.begin(), whole.end(), '\\', '/');
    std::vector<std::string> parts;
    std::string part;
    // Runs one step past the end, so that the last part is closed by the same code as the others.
    // "/a/b/../c.png" collects a and b, drops b at "..", then adds c.png, giving "/a/c.png".
    for (std::size_t i = 0; i <= whole.size(); ++i) {
        if (i < whole.size() && whole[i] != '/') {
            part += whole[i];
            continue;
        }
        if (part == "..") {
            // ".." stops at the root: a lone "C:" stays, so "C:/../x" becomes "C:/x", and with no
            // parts left there is nothing to drop, so "/../x" becomes "/x".
            if (parts.size() > 1 || (parts.size() == 1 && parts[0].find(':') == std::string::npos))
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            // Empty parts, from doubled or trailing slashes, are dropped along with ".", so one
            // file has one spelling and linkTo can compare prefixes.
            parts.push_back(part);
        }
        part.clear();
    }
    // A drive path starts with its letter, any other with "/". linkTo tells the two apart by that
    // first character.
    const bool drive = !parts.empty() && parts[0].size() == 2 && parts[0][1] == ':';
    std::string joined = drive ? "" : "/";
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "/" : "") + parts[i];
    return joined;
}

// Works byte by byte, so a UTF-8 character of two bytes becomes two escapes: bytes C3 A9 give
// "%C3%A9". A slash stays as the separator, but a colon is escaped, which matters for drive
// letters in linkTo.
std::string escapeUrl(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : path) {
        // `char` may be signed; without the cast a byte above 127 could shift to a negative index
        // into kHex.
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        }
    }
    return url;
}

// A step for the chart's axis: 1, 2 or 5 times a power of ten, for about five lines.
double axisStep(double top) {
    // `top` must be above zero, since the logarithm of zero is not finite; chart sees to that. For
    // 120 seconds the rough step is 24 and the power 10; 10 and 20 are too small, so the step is
    // 50.
    const double rough = top / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (rough <= factor * power) return factor * power;
    // Reached when the rough step is above five powers: a top of 37 gives 7.4, past 5, so the step
    // is 10.
    return 10.0 * power;
}

// The class names here are those the functions below write, including the results of attemptClass,
// so a rename has to be made in both places. The four fill colours of the bars are repeated in the
// chart's legend.
const char* const kStyle = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 0 auto; padding: 16px; max-width: 1240px;
       color: #1d2327; background: #fff; }
h1 { font-size: 1.5em; margin: 0 0 4px; } h2 { font-size: 1.15em; margin: 24px 0 8px; }
.state { display: inline-block; padding: 2px 10px; border-radius: 4px; background: #e8eef3; }
.state.running { background: #fff4d6; } .state.failed { background: #fde2e1; }
dl.settings { display: grid; grid-template-columns: max-content 1fr; gap: 2px 16px; margin: 12px 0; }
dl.settings dt { color: #5b6770; } dl.settings dd { margin: 0; overflow-wrap: anywhere; }
.totals { display: flex; flex-wrap: wrap; gap: 8px; margin: 12px 0; padding: 0; list-style: none; }
.totals li { border: 1px solid #d4dbe0; border-radius: 6px; padding: 6px 12px; }
.totals strong { display: block; font-size: 1.2em; }
.chart, .table-wrap { overflow-x: auto; }
svg text { font: 11px system-ui, sans-serif; fill: #1d2327; }
svg .grid { stroke: #e3e8ec; } svg .axis { stroke: #5b6770; }
svg .completed { fill: #2e7d32; } svg .retried { fill: #ef8f00; } svg .failed { fill: #c62828; }
svg .interrupted { fill: #8d8d8d; } svg text.mark { fill: #c62828; font-weight: bold; }
.legend span { display: inline-block; margin-right: 16px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: -1px; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; vertical-align: top; padding: 6px 8px; border-bottom: 1px solid #e3e8ec; }
td.path { min-width: 14em; }
td.path, td.lines { overflow-wrap: anywhere; font-family: ui-monospace, monospace; font-size: 13px; }
tr.failed td { background: #fdecea; } tr.failed td.outcome { color: #b71c1c; font-weight: bold; }
tr.carried td { color: #5b6770; }
img { max-width: 120px; height: auto; border: 1px solid #d4dbe0; }
@media (max-width: 700px) { body { padding: 8px; } th, td { padding: 4px; } img { max-width: 64px; } }
)";

// A running report returns early without its count of failures, which the totals still show.
std::string stateLine(const Report& report) {
    if (report.state == "running")
        return "<p class=\"state running\">Rendering: this page refreshes every " +
               std::to_string(kRefreshSeconds) + " seconds.</p>";
    // A run that did not finish is coloured as failed even with no failed frame, and a finished
    // one is when a frame failed: "finished" with 2 failures reads "Finished: 2 failed". A state
    // not listed below is shown by its own word, escaped.
    const bool failed = report.failed > 0 || report.state != "finished";
    const std::string text = report.state == "finished"      ? "Finished"
                             : report.state == "stopped"     ? "Stopped"
                             : report.state == "interrupted" ? "Interrupted"
                                                             : escapeHtml(report.state);
    return std::string("<p class=\"state") + (failed ? " failed" : "") + "\">" + text +
           (report.failed > 0 ? ": " + std::to_string(report.failed) + " failed" : "") + "</p>";
}

std::string settingsList(const Report& report) {
    std::string out = "<dl class=\"settings\">";
    // Puts `value` in as it is, because callers pass markup such as <code>; text from the report
    // must be escaped before it comes here.
    auto item = [&](const std::string& name, const std::string& value) {
        out += "<dt>" + name + "</dt><dd>" + value + "</dd>";
    };
    // Zero or less stands for a time-out that is not set.
    auto seconds = [](double value) {
        return value > 0 ? formatDuration(value) : std::string("off");
    };
    // Escapes each word inside its own <code>, so a word holding a comma or spaces can still be
    // told from its neighbours.
    auto words = [](const std::vector<std::string>& list) {
        std::string joined;
        for (const std::string& word : list)
            joined += (joined.empty() ? "" : ", ") + ("<code>" + escapeHtml(word) + "</code>");
        return joined.empty() ? std::string("none") : joined;
    };
    item("Scene", "<code>" + escapeHtml(report.scene) + "</code>");
    // The count is taken from the report, not worked out from the two ends.
    item("Frames asked", std::to_string(report.rangeStart) + "&ndash;" +
                             std::to_string(report.rangeEnd) + " (" +
                             std::to_string(report.framesAsked) + ")");
    item("Log", "<code>" + escapeHtml(report.log) + "</code>");
    item("Time-out", seconds(report.timeout));
    item("Stall time-out", seconds(report.stallTimeout));
    item("Error words", words(report.errorWords));
    item("Retries", std::to_string(report.retries));
    item("On failure", escapeHtml(report.onFailure));
    item("Poll interval", formatDuration(report.pollInterval));
    // Without a farm its three rows shrink to one. An empty partition and a limit of zero or less
    // are spelled out in words, so the sentence still reads whole.
    if (report.farm.used) {
        std::string farm = escapeHtml(report.farm.scheduler) + ", partition " +
                           (report.farm.partition.empty() ? std::string("(the default)")
                                                          : escapeHtml(report.farm.partition)) +
                           ", at most " +
                           (report.farm.maxRunning > 0 ? std::to_string(report.farm.maxRunning)
                                                       : std::string("any number of")) +
                           " frames at once";
        item("Farm", farm);
        item("Task command", words(report.farm.taskCommand));
        item("Submission options", words(report.farm.submitOptions));
    } else {
        item("Farm", "none: one frame after another on the host's machine");
    }
    if (!report.resumedFrom.empty())
        item("Resumed from", "<code>" + escapeHtml(report.resumedFrom) + "</code>, " +
                                 std::to_string(report.carriedOver.size()) +
                                 " completed frames carried over");
    item("Started", escapeHtml(report.startedAt));
    item("Ended", report.endedAt.empty() ? "not yet" : escapeHtml(report.endedAt));
    return out + "</dl>";
}

// The median and the slowest frame are worked out here from the frames tried; the mean, the total
// time and the count of failures are taken from the report as they stand.
std::string totalsList(const Report& report) {
    std::vector<double> times;
    const ReportFrame* slowest = nullptr;
    for (const ReportFrame& frame : report.frames) {
        times.push_back(frame.seconds);
        // Only a longer time replaces the slowest, so the earliest of equals is named. The pointer
        // stays null when no frame was tried, and the last total checks for that.
        if (slowest == nullptr || frame.seconds > slowest->seconds) slowest = &frame;
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    // Zero is tested first, since the even case would otherwise index before the start. Times 4,
    // 6, 10 and 20 give (6 + 10) / 2 = 8; an odd count takes the middle one.
    const double median = n == 0  ? 0.0
                          : n % 2 ? times[n / 2]
                                  : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::string out = "<ul class=\"totals\">";
    auto total = [&](const std::string& name, const std::string& value) {
        out += "<li><strong>" + value + "</strong>" + name + "</li>";
    };
    // Carried-over frames count as completed here, though they have no times and so play no part
    // in the median or the slowest.
    total("completed",
          std::to_string(report.completed + static_cast<int>(report.carriedOver.size())));
    total("failed", std::to_string(report.failed));
    total("total time", formatDuration(report.seconds));
    total("mean a frame", n ? formatDuration(report.meanSeconds) : "&ndash;");
    total("median a frame", n ? formatDuration(median) : "&ndash;");
    total(slowest ? "slowest, frame " + std::to_string(slowest->frame) : "slowest",
          slowest ? formatDuration(slowest->seconds) : "&ndash;");
    return out + "</ul>";
}

// A failed attempt is "retried" when another follows it and "failed" when it is the last, so two
// failures and then a success give retried, retried, completed. `attempt` must be a valid index.
const char* attemptClass(const ReportFrame& frame, std::size_t attempt) {
    const std::string& outcome = frame.attempts[attempt].outcome;
    if (outcome == "completed") return "completed";
    if (outcome == "interrupted") return "interrupted";
    return attempt + 1 < frame.attempts.size() ? "retried" : "failed";
}

// Draws one column per tried frame, its attempts stacked from the bottom up in the order they are
// listed. Carried-over frames have no bar.
std::string chart(const Report& report) {
    const std::size_t n = report.frames.size();
    if (n == 0) return "<p>No frame has been tried yet.</p>";
    double top = 0.0;
    for (const ReportFrame& frame : report.frames) top = std::max(top, frame.seconds);
    // When every time is zero, this keeps axisStep from taking the logarithm of zero and `y` from
    // dividing by it.
    if (top <= 0) top = 1.0;
    const double step = axisStep(top);
    // Rounded up to a whole step, so that the highest grid line is the top of the plot: 37 seconds
    // with a step of 10 gives 40.
    top = std::ceil(top / step) * step;
    // bars share about 1100 pixels, each at least 8 and at most 56 wide with its gap; a long
    // sequence scrolls sideways
    const double slot = std::min(56.0, std::max(8.0, 1100.0 / static_cast<double>(n)));
    // `left` leaves room for the axis figures. A bar takes three quarters of its slot and the gap
    // the rest: 6 and 2 pixels at the narrowest.
    const double left = 56, plotTop = 20, plotHeight = 200, barWidth = slot * 0.75,
                 gap = slot - barWidth;
    const double width = left + static_cast<double>(n) * (barWidth + gap) + 16;
    const double height = plotTop + plotHeight + 40;
    // SVG's y grows downwards, so zero seconds lies at 220 and `top` at 20.
    auto y = [&](double seconds) { return plotTop + plotHeight * (1.0 - seconds / top); };
    std::string out = "<div class=\"chart\"><svg width=\"" + decimal(width, "%.0f") +
                      "\" height=\"" + decimal(height, "%.0f") + "\" viewBox=\"0 0 " +
                      decimal(width, "%.0f") + " " + decimal(height, "%.0f") +
                      "\" role=\"img\" aria-label=\"Seconds per frame, one bar per frame\">";
    // The half step of slack keeps the top line when repeated adding of a fractional step ends
    // slightly above `top`.
    for (double tick = 0; tick <= top + step / 2; tick += step) {
        out += "<line class=\"grid\" x1=\"" + decimal(left, "%.0f") + "\" x2=\"" +
               decimal(width - 8, "%.0f") + "\" y1=\"" + decimal(y(tick)) + "\" y2=\"" +
               decimal(y(tick)) + "\"/><text x=\"" + decimal(left - 6, "%.0f") + "\" y=\"" +
               decimal(y(tick) + 4) + "\" text-anchor=\"end\">" + decimal(tick, "%g") + "</text>";
    }
    out += "<text x=\"12\" y=\"" + decimal(plotTop + plotHeight / 2) +
           "\" transform=\"rotate(-90 12 " + decimal(plotTop + plotHeight / 2) +
           ")\" text-anchor=\"middle\">seconds</text>";
    out += "<line class=\"axis\" x1=\"" + decimal(left, "%.0f") + "\" x2=\"" +
           decimal(width - 8, "%.0f") + "\" y1=\"" + decimal(y(0)) + "\" y2=\"" + decimal(y(0)) +
           "\"/>";
    // Thins out the frame numbers so they don't run together: up to 39 frames are all labelled,
    // while 100 frames give 100 / 40 + 1 = 3, every third one.
    const std::size_t labelEvery = std::max<std::size_t>(1, n / 40 + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const ReportFrame& frame = report.frames[i];
        const double x = left + gap + static_cast<double>(i) * (barWidth + gap);
        const bool failed = !frame.completed();
        // The <title> is what a browser shows when the pointer rests on the bar, so the exact
        // figures need no room in the drawing.
        out += "<g class=\"bar" + std::string(failed ? " failed-frame" : "") + "\" data-frame=\"" +
               std::to_string(frame.frame) + "\"><title>frame " + std::to_string(frame.frame) +
               ": " + escapeHtml(frame.outcome) + ", " + std::to_string(frame.attempts.size()) +
               (frame.attempts.size() == 1 ? " attempt, " : " attempts, ") +
               formatDuration(frame.seconds) + "</title>";
        // Seconds already stacked; each attempt starts where the one before ended. With a top of
        // 40, attempts of 10 and 30 seconds fill y 220 to 170 and then 170 to 20.
        double base = 0.0;
        for (std::size_t a = 0; a < frame.attempts.size(); ++a) {
            // A negative time would give a negative height and pull the later attempts down, so it
            // counts as zero.
            const double seconds = std::max(0.0, frame.attempts[a].seconds);
            const double bottom = y(base), upper = y(base + seconds);
            // At least one pixel high, so that an attempt that took no time still shows.
            out += "<rect class=\"" + std::string(attemptClass(frame, a)) + "\" x=\"" + decimal(x) +
                   "\" y=\"" + decimal(upper) + "\" width=\"" + decimal(barWidth) + "\" height=\"" +
                   decimal(std::max(1.0, bottom - upper)) + "\"/>";
            base += seconds;
        }
        // Drawn after the loop because it needs the full height of the stack; it sits 4 pixels
        // above it.
        if (failed)
            out += "<text class=\"mark\" x=\"" + decimal(x + barWidth / 2) + "\" y=\"" +
                   decimal(y(base) - 4) + "\" text-anchor=\"middle\">&#x2717;</text>";
        if (i % labelEvery == 0)
            out += "<text x=\"" + decimal(x + barWidth / 2) + "\" y=\"" + decimal(y(0) + 14) +
                   "\" text-anchor=\"middle\">" + std::to_string(frame.frame) + "</text>";
        out += "</g>";
    }
    out += "<text x=\"" + decimal(left + (width - left) / 2) + "\" y=\"" + decimal(height - 6) +
           "\" text-anchor=\"middle\">frame</text></svg></div>";
    // The stylesheet's bar colours are SVG fills, which do nothing for HTML elements, so the
    // legend sets its backgrounds itself. They must be kept equal to the fills in kStyle.
    out +=
        "<p class=\"legend\"><span><i style=\"background:#2e7d32\"></i>completed</span>"
        "<span><i style=\"background:#ef8f00\"></i>an attempt that failed and was tried "
        "again</span><span><i style=\"background:#c62828\"></i>failed (marked &#x2717;)"
        "</span><span><i style=\"background:#8d8d8d\"></i>interrupted</span></p>";
    return out;
}

// Asks about the absolute path but links by way of linkTo. A site with no `exists` function counts
// as having no pictures. The image is referred to, not embedded, so the page needs the file to
// stay where it is.
std::string pictureCell(const std::string& scene, int frame, const PageSite& site) {
    const std::string picture = picturePath(scene, frame);
    if (!site.exists || !site.exists(absolute(picture, site.currentFolder)))
        return "<td class=\"picture\">no picture</td>";
    const std::string link = escapeHtml(linkTo(picture, site));
    return "<td class=\"picture\"><a href=\"" + link + "\"><img src=\"" + link + "\" alt=\"frame " +
           std::to_string(frame) + "\"></a></td>";
}

std::string frameTable(const Report& report, const PageSite& site) {
    std::string out =
        "<div class=\"table-wrap\"><table><thead><tr><th>Frame</th><th>Outcome</th>"
        "<th>Attempts</th><th>Seconds</th><th>Log</th><th>Lines of failed attempts</th>"
        "<th>Picture</th></tr></thead><tbody>";
    // every frame tried here and every frame carried over, in frame order (null: carried)
    std::map<int, const ReportFrame*> rows;
    for (const int carried : report.carriedOver) rows.emplace(carried, nullptr);
    // Comes after the carried frames and assigns, so a frame found in both lists shows what
    // happened to it in this run. The pointers reach into report.frames, which must not change
    // while the rows are in use.
    for (const ReportFrame& tried : report.frames) rows[tried.frame] = &tried;
    for (const auto& [number, frame] : rows) {
        const std::string frameText = std::to_string(number);
        if (frame == nullptr) {
            // The four empty cells keep the row at the seven columns of the heading: attempts,
            // seconds, log and lines are not known for a carried frame. Its picture is still
            // looked up.
            out += "<tr class=\"carried\" data-frame=\"" + frameText + "\"><td>" + frameText +
                   "</td><td class=\"outcome\">completed earlier (carried over)</td><td></td>"
                   "<td></td><td></td><td></td>" +
                   pictureCell(report.scene, number, site) + "</tr>";
            continue;
        }
        const bool failed = !frame->completed();
        std::string lines;
        for (const ReportAttempt& attempt : frame->attempts) {
            // Every other outcome is listed, interrupted attempts too, even when the frame
            // completed in the end.
            if (attempt.outcome == "completed") continue;
            lines += "<div>attempt " + std::to_string(attempt.number) + ": " +
                     escapeHtml(attempt.outcome);
            if (!attempt.reason.empty()) lines += " (" + escapeHtml(attempt.reason) + ")";
            for (const std::string& line : attempt.logLines) lines += "<br>" + escapeHtml(line);
            lines += "</div>";
        }
        // A frame without a log of its own shows the report's.
        const std::string log = frame->log.empty() ? report.log : frame->log;
        // Job names are gathered over all attempts, while the number before them counts attempts,
        // with or without a job: two attempts with jobs 71 and 72 read "2 (job 71, 72)".
        std::string jobs;
        for (const ReportAttempt& attempt : frame->attempts)
            if (!attempt.job.empty()) jobs += (jobs.empty() ? "" : ", ") + escapeHtml(attempt.job);
        out += std::string("<tr class=\"") + (failed ? "failed" : "completed") +
               "\" data-frame=\"" + frameText + "\"><td>" + frameText +
               "</td><td class=\"outcome\">" +
               (failed ? "&#x2717; failed: " + escapeHtml(frame->outcome)
                       : escapeHtml(frame->outcome)) +
               "</td><td>" + std::to_string(frame->attempts.size()) +
               (jobs.empty() ? "" : " (job " + jobs + ")") + "</td><td>" + decimal(frame->seconds) +
               "</td><td class=\"path\">" + escapeHtml(log) + "</td><td class=\"lines\">" + lines +
               "</td>" + pictureCell(report.scene, number, site) + "</tr>";
    }
    return out + "</tbody></table></div>";
}

}  // namespace

// Keeps the scene's extension and does not pad the number: "shot.ext" and frame 7 give
// "shot.ext.7.png". The table looks for exactly this name.
std::string picturePath(const std::string& scene, int frame) {
    return scene + "." + std::to_string(frame) + ".png";
}

// Goes over the text once, so the "&" of an escape it has just written is not escaped again. With
// both quotes covered, the result fits inside an attribute as well as between tags. Other bytes
// pass unchanged, which suits the UTF-8 that the page declares.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string linkTo(const std::string& file, const PageSite& site) {
    const std::string target = absolute(file, site.currentFolder);
    const std::string page = absolute(site.pagePath, site.currentFolder);
    // Keeps the closing slash, so that for a page in "/r/out/" a file in "/r/out2/" is not taken
    // to lie below it. "/r/out/img/a.png" becomes "img/a.png".
    const std::string folder = page.substr(0, page.find_last_of('/') + 1);
    if (target.compare(0, folder.size(), folder) == 0)
        return escapeUrl(target.substr(folder.size()));
    // The path's own leading slash is the third one after "file:".
    if (target[0] == '/') return "file://" + escapeUrl(target);
    // The drive is kept apart because escapeUrl would turn its colon into "%3A"; the rest of the
    // path is escaped as usual.
    return "file:///" + target.substr(0, 2) + escapeUrl(target.substr(2));  // "C:" as it is
}

// Only reads the report and returns the finished text; writing it is left to the caller. The order
// of the sections on the page is the order of the calls here.
std::string drawReportPage(const Report& report, const PageSite& site) {
    const std::string title = "KVT: " + report.scene + ", frames " +
                              std::to_string(report.rangeStart) + "-" +
                              std::to_string(report.rangeEnd);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    // Written only while the report is running, so once a page drawn after the end has been
    // loaded, the browser stops reloading it.
    if (report.state == "running")
        page +=
            "<meta http-equiv=\"refresh\" content=\"" + std::to_string(kRefreshSeconds) + "\">\n";
    // The title is escaped as a whole, since it holds the scene's name, while kStyle goes in as it
    // is because escaping would spoil the CSS.
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
            escapeHtml(title) + "</title>\n<style>" + kStyle + "</style></head>\n<body>\n";
    page += "<header><h1>KVT render report</h1>" + stateLine(report) + "</header>\n";
    page += "<section><h2>Settings</h2>" + settingsList(report) + "</section>\n";
    page += "<section><h2>Totals</h2>" + totalsList(report) + "</section>\n";
    page += "<section><h2>Time per frame</h2>" + chart(report) + "</section>\n";
    page += "<section><h2>Frames</h2>" + frameTable(report, site) + "</section>\n";
    return page + "</body></html>\n";
}

}  // namespace kvt
