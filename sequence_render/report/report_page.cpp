/*
 * Draws a render record as HTML pages, built as strings and handed to a callback that decides what
 * becomes of them. drawReportPages collects pointers to the record's entries once, and the totals,
 * the chart and the table rows are all derived from that list. The main page is built and handed
 * over first; beyond a fixed number of rows its table is folded, and numbered pages holding the
 * full rows follow. The pointers lead into the record, so it has to stay unchanged until the last
 * page is taken. Free text such as paths, reasons and log lines passes through escapeHtml on its
 * way into the markup.
 */
#include "report_page.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "paths.h"
#include "plain_number.h"
#include "wording.h"

namespace kvt {
namespace {

// Used both for the refresh tag in pageHead and for the sentence in stateLine, so what the page
// says and what the browser does stay the same.
constexpr int kRefreshSeconds = 5;

// One digit serves bar positions and seconds in the table; sizes and grid ends that need no
// fraction pass 0.
std::string decimal(double value, int digits = 1) {
    return fixedPoint(value, digits);
}

// Percent-encodes the path byte by byte, so a space becomes %20 and a two-byte UTF-8 letter
// becomes two escapes. The slash is kept, so folders stay folders, but a colon is encoded, which
// is why linkTo handles a drive letter itself.
std::string escapeUrl(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : path) {
        // Where char is signed, a byte from 0x80 up is negative, and shifting it would index
        // before the start of kHex.
        const unsigned char byte = static_cast<unsigned char>(c);
        // The ranges are spelled out because isalnum depends on the locale and could let other
        // bytes through.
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
    // `top` must be above zero, since the logarithm of zero has no finite value; ChartLayout sees
    // to that. For 37 seconds the rough step is 7.4 and the power 1; 1, 2 and 5 are all too small,
    // so the step is 10.
    const double rough = top / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (rough <= factor * power) return factor * power;
    // Reached when the rough step lies between 5 and 10 times the power, so the next power of ten
    // is the first round step large enough.
    return 10.0 * power;
}

// The class names here are the ones the drawing functions write: attemptClass and blockBar return
// the bar classes, frameRow and stateLine the others. Renaming one needs both places changed. The
// sheet goes into each page's head as it is, so a page needs no file beside it for its looks.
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

// The page's fixed sizes: beyond them a long sequence is summed up rather than drawn whole.
constexpr std::size_t kBarsAtMost = 500;         // a bar a frame up to this many frames
// Tested in frameTable, which then writes links to the row pages, and in drawReportPages, which
// then draws them; both must use the same limit or links would lead nowhere.
constexpr std::size_t kRowsOnOnePage = 1000;     // every row on the page up to this many
// frameTable computes the link ranges from this and drawReportPages the pages themselves: 2500
// rows give pages of 1000, 1000 and 500.
constexpr std::size_t kRowsPerPage = 1000;       // rows on each page of every frame's row
constexpr std::size_t kNotableRowsAtMost = 500;  // failed or retried rows on a long page
constexpr std::size_t kLastRowsShown = 20;       // the frames rendered last, on a long page

// The cases run from the narrowest to the widest: a detached run, then any other running one, then
// a run that has ended. The text is fixed when the page is drawn, so a follower that dies leaves
// its last cheerful page behind; that is why the running text gives the time of the update and
// tells the reader how to judge it.
std::string stateLine(const RenderRecord& report, int failedCount, const PageSite& site) {
    if (report.state == "running" && report.detached) {
        const std::string updated = escapeHtml(isoTime(report.updatedAt));
        // A wallNow of zero means the caller gave no clock, and the follower is then taken to be
        // alive.
        if (site.wallNow > 0 && followerStopped(report, site.wallNow))
            return "<p class=\"state failed\">The follower stopped: it last updated this report "
                   "at " +
                   updated +
                   ", and nothing watches the sequence since. KVT -cancel with this report "
                   "ends what it left on the farm; then KVT -resume with this report renders "
                   "the frames not completed.</p>";
        return "<p class=\"state running\">Rendering on the farm, followed without the host: "
               "the follower updates this page every " +
               shortNumber(followerBeatSeconds(report.settings)) + " seconds or sooner, last at " +
               updated + "; an older time means it has stopped.</p>";
    }
    if (report.state == "running")
        return "<p class=\"state running\">Rendering: this page refreshes every " +
               std::to_string(kRefreshSeconds) + " seconds.</p>";
    // A run that ended in a state other than "finished" is coloured as failed even with no failed
    // frame. Frames not rendered are added to the text below but do not change the colour by
    // themselves.
    const bool failed = failedCount > 0 || report.state != "finished";
    const std::string text = escapeHtml(stateHeading(report.state));
    std::string line = std::string("<p class=\"state") + (failed ? " failed" : "") + "\">" + text +
                       (failedCount > 0 ? ": " + std::to_string(failedCount) + " failed" : "");
    if (!report.notRendered.empty()) line += "; not rendered: " + runsText(report.notRendered);
    return line + "</p>";
}

std::string settingsList(const RenderRecord& report) {
    const Settings& settings = report.settings;
    std::string out = "<dl class=\"settings\">";
    // Both strings go in as markup, which lets values carry code tags and entities; whoever calls
    // this escapes the free text first.
    auto item = [&](const std::string& name, const std::string& value) {
        out += "<dt>" + name + "</dt><dd>" + value + "</dd>";
    };
    // For the two time-outs zero or less is shown as "off". The poll interval further down is
    // formatted directly, because there a zero would not mean that it is switched off.
    auto seconds = [](double value) {
        return value > 0 ? formatDuration(value) : std::string("off");
    };
    // Each word gets its own code element, so a word holding a comma or a space can still be told
    // from its neighbours. An empty list reads "none".
    auto words = [](const std::vector<std::string>& list) {
        std::string joined;
        for (const std::string& word : list)
            joined += (joined.empty() ? "" : ", ") + ("<code>" + escapeHtml(word) + "</code>");
        return joined.empty() ? std::string("none") : joined;
    };
    item("Scene", "<code>" + escapeHtml(report.scene) + "</code>");
    item("Frames asked", std::to_string(report.firstFrame) + "&ndash;" +
                             std::to_string(report.lastFrame) + " (" +
                             std::to_string(report.framesAsked()) + ")");
    item("Log", "<code>" + escapeHtml(report.log) + "</code>");
    item("Time-out", seconds(settings.timeout));
    item("Stall time-out", seconds(settings.stallTimeout));
    item("Error words", words(settings.errorWords));
    item("Retries", std::to_string(settings.retries));
    item("On failure", escapeHtml(settings.onFailure));
    item("Poll interval", formatDuration(settings.pollInterval));
    const FarmSettings& farm = settings.farm;
    // An empty scheduler name stands for rendering on the host's machine, and the remaining farm
    // settings are then left out of the page.
    if (!farm.scheduler.empty()) {
        item("Farm", escapeHtml(farm.scheduler) + ", partition " +
                         (farm.partition.empty() ? std::string("(the default)")
                                                 : escapeHtml(farm.partition)) +
                         ", at most " +
                         (farm.maxRunning > 0 ? std::to_string(farm.maxRunning)
                                              : std::string("any number of")) +
                         " frames at once");
        item("Task command", words(farm.taskCommand));
        item("Submission options", words(farm.submitOptions));
    } else {
        item("Farm", "none: one frame after another on the host's machine");
    }
    if (!report.resumedFrom.empty())
        item("Resumed from", "<code>" + escapeHtml(report.resumedFrom) + "</code>, " +
                                 std::to_string(report.carriedOver.size()) +
                                 " completed frames carried over");
    if (report.detached)
        item("Follower", (report.followerPid > 0 ? "process " + std::to_string(report.followerPid)
                                                 : std::string("starting")) +
                             ", its log <code>" + escapeHtml(report.followerLog) + "</code>");
    item("Started", escapeHtml(report.startedAt()));
    const std::string ended = report.endedAt();
    item("Ended", ended.empty() ? "not yet" : escapeHtml(ended));
    return out + "</dl>";
}

// Every entry, tried here or carried over, in frame order.
std::vector<const FrameRecord*> entriesOf(const RenderRecord& report) {
    std::vector<const FrameRecord*> entries;
    entries.reserve(report.frames.size() + report.carriedOver.size());
    // Addresses are kept rather than copies, since a frame may carry many attempts with their log
    // lines. They are used until the last page is drawn, so `take` must not alter the record
    // either.
    report.eachEntry([&entries](const FrameRecord& frame) { entries.push_back(&frame); });
    return entries;
}

// The mean, the median and the slowest frame cover the entries whose time is known, including
// carried ones that brought their attempts along. The counts come from drawReportPages, which
// counts the frames of this call; the carried ones are added here. With no known time a dash is
// shown instead of dividing by zero.
std::string totalsList(const RenderRecord& report, const std::vector<const FrameRecord*>& entries,
                       int completedCount, int failedCount) {
    std::vector<double> times;
    times.reserve(entries.size());
    const FrameRecord* slowest = nullptr;
    double slowestSeconds = 0;
    for (const FrameRecord* frame : entries) {
        if (frame->carried && frame->attempts.empty()) continue;  // its time is not known
        times.push_back(frame->seconds());
        // The null test lets the first entry in even when it took 0 seconds. The strict comparison
        // keeps the earlier frame when two are equally slow.
        if (slowest == nullptr || times.back() > slowestSeconds) {
            slowest = frame;
            slowestSeconds = times.back();
        }
    }
    const std::size_t n = times.size();
    double median = 0.0, sum = 0.0;
    for (const double time : times) sum += time;
    if (n > 0) {
        // Puts the upper middle value in its place without sorting the rest, leaving nothing
        // larger in front of it. For an even count the lower middle value is therefore the largest
        // of the front half: 4, 1, 3, 2 gives 3 at index 2, then 2 from the front, and a median of
        // 2.5.
        std::nth_element(times.begin(), times.begin() + static_cast<long>(n / 2), times.end());
        median = times[n / 2];
        if (n % 2 == 0)
            median = (median +
                      *std::max_element(times.begin(), times.begin() + static_cast<long>(n / 2))) /
                     2;
    }
    std::string out = "<ul class=\"totals\">";
    auto total = [&](const std::string& name, const std::string& value) {
        out += "<li><strong>" + value + "</strong>" + name + "</li>";
    };
    total("completed",
          std::to_string(completedCount + static_cast<int>(report.carriedOver.size())));
    total("failed", std::to_string(failedCount));
    // This is the length of the call, not the sum of the frames' times; frames that render side by
    // side on a farm add up to more than it.
    total("total time", formatDuration(report.endSeconds));
    total("mean a frame", n ? formatDuration(sum / static_cast<double>(n)) : "&ndash;");
    total("median a frame", n ? formatDuration(median) : "&ndash;");
    total(slowest ? "slowest, frame " + std::to_string(slowest->frame) : "slowest",
          slowest ? formatDuration(slowestSeconds) : "&ndash;");
    return out + "</ul>";
}

// Chooses the bar's colour class. An attempt that went wrong counts as "retried" if another one
// followed and as "failed" if it was the last, so a failure followed by a success shows as
// "retried" and then "completed". An interrupted attempt keeps its own class wherever it stands.
const char* attemptClass(const FrameRecord& frame, std::size_t attempt) {
    const Outcome outcome = frame.attempts[attempt].outcome;
    if (outcome == Outcome::completed) return "completed";
    if (outcome == Outcome::interrupted) return "interrupted";
    return attempt + 1 < frame.attempts.size() ? "retried" : "failed";
}

// Where the chart's parts go: `bars` bars share about 1100 pixels, each at least 2 and at
// most 56 wide with its gap, under a scale of seconds up to `top`.
struct ChartLayout {
    ChartLayout(std::size_t bars, double longest) {
        // A chart whose frames all took no time still needs a scale above zero, for axisStep and
        // for the division in y().
        top = longest > 0 ? longest : 1.0;
        step = axisStep(top);
        // Rounds the scale up to a whole number of steps, so the highest grid line is also the top
        // of the plot. A longest frame of 37 seconds has a step of 10 and a scale up to 40. The
        // step must be worked out first, from the unrounded value.
        top = std::ceil(top / step) * step;
        // 10 bars would get 110 pixels each and are held to 56; 100 bars get 11, split into 8.25
        // for the bar and 2.75 for the gap; 500 bars get 2.2. `bars` is at least 1, as chart()
        // returns early when there are no entries.
        const double slot = std::min(56.0, std::max(2.2, 1100.0 / static_cast<double>(bars)));
        barWidth = slot * 0.75;
        gap = slot - barWidth;
        width = left + static_cast<double>(bars) * (barWidth + gap) + 16;
    }
    // SVG counts downwards, so zero seconds lies at 220 and the top of the scale at 20. On a scale
    // of 40, 10 seconds lie at 170.
    double y(double seconds) const { return plotTop + plotHeight * (1.0 - seconds / top); }
    // One gap goes before the first bar, which keeps it off the axis.
    double barX(std::size_t bar) const {
        return left + gap + static_cast<double>(bar) * (barWidth + gap);
    }

    // The 20 pixels above the plot leave room for the failure mark over a full-height bar, and the
    // 40 below it for the frame numbers and the word "frame".
    static constexpr double left = 56, plotTop = 20, plotHeight = 200;
    static constexpr double height = plotTop + plotHeight + 40;
    double top = 1.0, step = 1.0, barWidth = 0, gap = 0, width = 0;
};

// The grid, its scale of seconds and the axis.
std::string chartAxes(const ChartLayout& at) {
    std::string out;
    // Repeated adding of a step such as 0.1 drifts a little. Half a step of slack still draws the
    // top line then, without letting one more through.
    for (double tick = 0; tick <= at.top + at.step / 2; tick += at.step) {
        out += "<line class=\"grid\" x1=\"" + decimal(at.left, 0) + "\" x2=\"" +
               decimal(at.width - 8, 0) + "\" y1=\"" + decimal(at.y(tick)) + "\" y2=\"" +
               decimal(at.y(tick)) + "\"/><text x=\"" + decimal(at.left - 6, 0) + "\" y=\"" +
               decimal(at.y(tick) + 4) + "\" text-anchor=\"end\">" + shortNumber(tick) + "</text>";
    }
    const double middle = at.plotTop + at.plotHeight / 2;
    // Turned about its own anchor point, so the word runs upwards in the left margin while staying
    // centred on the plot.
    out += "<text x=\"12\" y=\"" + decimal(middle) + "\" transform=\"rotate(-90 12 " +
           decimal(middle) + ")\" text-anchor=\"middle\">seconds</text>";
    // Drawn after the grid, so that it covers the pale line at zero.
    out += "<line class=\"axis\" x1=\"" + decimal(at.left, 0) + "\" x2=\"" +
           decimal(at.width - 8, 0) + "\" y1=\"" + decimal(at.y(0)) + "\" y2=\"" +
           decimal(at.y(0)) + "\"/>";
    return out;
}

// One frame's bar, an attempt stacked on another; `top` gets its height in seconds.
std::string frameBar(const FrameRecord& frame, double x, const ChartLayout& at, double& top) {
    // The group is left open on purpose: chart() adds the failure mark and the frame number to it
    // and then closes it. A carried frame without attempts gets the title but no rectangle, and
    // `top` stays 0.
    std::string out =
        "<g class=\"bar" + std::string(frame.completed() ? "" : " failed-frame") +
        "\" data-frame=\"" + std::to_string(frame.frame) + "\"><title>frame " +
        std::to_string(frame.frame) + ": " +
        (frame.carried ? "completed earlier (carried over)" : outcomeName(frame.outcome())) + ", " +
        std::to_string(frame.attempts.size()) +
        (frame.attempts.size() == 1 ? " attempt, " : " attempts, ") +
        formatDuration(frame.seconds()) + "</title>";
    top = 0.0;
    for (std::size_t a = 0; a < frame.attempts.size(); ++a) {
        // A negative time would turn the rectangle upside down and pull the following ones below
        // the axis, so it counts as zero.
        const double seconds = std::max(0.0, frame.attempts[a].seconds());
        // Each attempt starts where the one before ended. On a scale of 40, attempts of 10 and 5
        // seconds cover 220 up to 170 and then 170 up to 145.
        const double bottom = at.y(top), upper = at.y(top + seconds);
        // The height is at least one pixel, so that an attempt over in an instant can still be
        // seen.
        out += "<rect class=\"" + std::string(attemptClass(frame, a)) + "\" x=\"" + decimal(x) +
               "\" y=\"" + decimal(upper) + "\" width=\"" + decimal(at.barWidth) + "\" height=\"" +
               decimal(std::max(1.0, bottom - upper)) + "\"/>";
        top += seconds;
    }
    return out;
}

// A block of frames side by side, as tall as the longest; `top` gets that height, `failed`
// whether one of them failed.
std::string blockBar(const FrameRecord* const* frames, std::size_t count, double x,
                     const ChartLayout& at, double& top, bool& failed) {
    // `count` must be at least 1. As in frameBar, the group is left open for chart() to close.
    const FrameRecord& first = *frames[0];
    const FrameRecord& last = *frames[count - 1];
    int failures = 0, retried = 0;
    top = 0.0;
    for (std::size_t f = 0; f < count; ++f) {
        top = std::max(top, frames[f]->seconds());
        failures += frames[f]->completed() ? 0 : 1;
        retried += frames[f]->attempts.size() > 1 ? 1 : 0;
    }
    failed = failures > 0;
    // One failed frame colours the whole block, ahead of any retries, so a failure is not lost
    // among the frames it shares a bar with.
    const char* kind = failed ? "failed" : retried > 0 ? "retried" : "completed";
    return "<g class=\"bar block" + std::string(failed ? " failed-frame" : "") +
           "\" data-frames=\"" + std::to_string(first.frame) + "-" + std::to_string(last.frame) +
           "\"><title>frames " + std::to_string(first.frame) + "-" + std::to_string(last.frame) +
           ": the longest " + formatDuration(top) + ", " + std::to_string(failures) + " failed, " +
           std::to_string(retried) + " retried</title><rect class=\"" + kind + "\" x=\"" +
           decimal(x) + "\" y=\"" + decimal(at.y(top)) + "\" width=\"" + decimal(at.barWidth) +
           "\" height=\"" + decimal(std::max(1.0, at.y(0) - at.y(top))) + "\"/>";
}

// The colours repeat those of the bar classes in kStyle, because these squares are HTML elements
// with a background and the SVG fill rules do not reach them. Change both together.
std::string chartLegend(std::size_t perBar) {
    std::string out =
        "<p class=\"legend\"><span><i style=\"background:#2e7d32\"></i>completed</span>"
        "<span><i style=\"background:#ef8f00\"></i>an attempt that failed and was tried "
        "again</span><span><i style=\"background:#c62828\"></i>failed (marked &#x2717;)"
        "</span><span><i style=\"background:#8d8d8d\"></i>interrupted</span></p>";
    if (perBar > 1)
        out += "<p>Each bar stands for " + std::to_string(perBar) +
               " frames side by side, as tall as the longest of them.</p>";
    return out;
}

std::string chart(const std::vector<const FrameRecord*>& entries) {
    const std::size_t frames = entries.size();
    if (frames == 0) return "<p>No frame has been tried yet.</p>";
    // Both divisions round up. 500 frames give one frame a bar; 501 give two a bar and 251 bars,
    // the last holding a single frame; 1200 give three a bar and 400 bars. The count of bars thus
    // stays within kBarsAtMost.
    const std::size_t perBar = (frames + kBarsAtMost - 1) / kBarsAtMost;
    const std::size_t n = (frames + perBar - 1) / perBar;
    double longest = 0.0;
    for (const FrameRecord* frame : entries) longest = std::max(longest, frame->seconds());
    const ChartLayout at(n, longest);
    std::string out =
        "<div class=\"chart\"><svg width=\"" + decimal(at.width, 0) + "\" height=\"" +
        decimal(at.height, 0) + "\" viewBox=\"0 0 " + decimal(at.width, 0) + " " +
        decimal(at.height, 0) + "\" role=\"img\" aria-label=\"Seconds per frame, " +
        (perBar == 1 ? "one bar per frame" : "one bar per " + std::to_string(perBar) + " frames") +
        "\">" + chartAxes(at);
    // Keeps the frame numbers from running into each other by writing at most 40: with 39 bars
    // each has its number, with 79 every second one, with 400 every eleventh.
    const std::size_t labelEvery = std::max<std::size_t>(1, n / 40 + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = at.barX(i);
        const std::size_t begin = i * perBar, end = std::min(frames, begin + perBar);
        double base = 0.0;
        // This value stands for a single-frame bar. blockBar replaces it with the answer for the
        // whole block, and either function sets `base`, which places the mark just above the bar.
        bool failed = !entries[begin]->completed();
        out += perBar == 1 ? frameBar(*entries[begin], x, at, base)
                           : blockBar(&entries[begin], end - begin, x, at, base, failed);
        if (failed)
            out += "<text class=\"mark\" x=\"" + decimal(x + at.barWidth / 2) + "\" y=\"" +
                   decimal(at.y(base) - 4) + "\" text-anchor=\"middle\">&#x2717;</text>";
        if (i % labelEvery == 0)
            out += "<text x=\"" + decimal(x + at.barWidth / 2) + "\" y=\"" + decimal(at.y(0) + 14) +
                   "\" text-anchor=\"middle\">" + std::to_string(entries[begin]->frame) + "</text>";
        // Closes the group that frameBar or blockBar opened.
        out += "</g>";
    }
    out += "<text x=\"" + decimal(at.left + (at.width - at.left) / 2) + "\" y=\"" +
           decimal(at.height - 6) + "\" text-anchor=\"middle\">frame</text></svg></div>";
    return out + chartLegend(perBar);
}

std::string pictureCell(const std::string& scene, int frame, const PageSite& site) {
    const std::string picture = picturePath(scene, frame);
    // Without an `exists` function no picture is linked at all. The test uses an absolute path
    // built from the site's folder, while the link below may be relative to the page.
    if (!site.exists || !site.exists(absolutePath(picture, site.currentFolder)))
        return "<td class=\"picture\">no picture</td>";
    const std::string link = escapeHtml(linkTo(picture, site));
    return "<td class=\"picture\"><a href=\"" + link + "\"><img src=\"" + link + "\" alt=\"frame " +
           std::to_string(frame) + "\"></a></td>";
}

// Every frame tried here and every frame carried over, in frame order.
struct Row {
    // Exactly one of the two pointers is set; frameRow follows `carried` without a test once it
    // has found `tried` null.
    int frame = 0;
    const FrameRecord* tried = nullptr;    // null for a frame carried over
    const FrameRecord* carried = nullptr;  // its entry, the earlier call's
};

std::vector<Row> rowsOf(const std::vector<const FrameRecord*>& entries) {
    std::vector<Row> rows;
    rows.reserve(entries.size());
    for (const FrameRecord* entry : entries)
        rows.push_back(
            {entry->frame, entry->carried ? nullptr : entry, entry->carried ? entry : nullptr});
    return rows;
}

// The lines of the attempts that did not complete, those of earlier calls first.
std::string failedAttemptLines(const std::vector<Attempt>& attempts, const char* which) {
    std::string lines;
    for (const Attempt& attempt : attempts) {
        // Whatever is not completed is listed, interrupted attempts included, so a frame that
        // succeeded at last still shows what went wrong before.
        if (attempt.outcome == Outcome::completed) continue;
        lines += std::string("<div>") + which + "attempt " + std::to_string(attempt.number) + ": " +
                 outcomeName(attempt.outcome);
        if (!attempt.reason.empty()) lines += " (" + escapeHtml(attempt.reason) + ")";
        for (const std::string& line : attempt.logLines) lines += "<br>" + escapeHtml(line);
        lines += "</div>";
    }
    return lines;
}

// Looks the frame up without adding to the map; a frame with no earlier attempts gives an empty
// text. The word "earlier " goes into the markup unescaped, which suits a fixed text.
std::string earlierLines(const RenderRecord& report, int frame) {
    const auto earlier = report.earlierAttempts.find(frame);
    return earlier == report.earlierAttempts.end()
               ? std::string()
               : failedAttemptLines(earlier->second, "earlier ");
}

// Seven columns: both forms of row in frameRow and the colspan in foldedRow have to agree with
// this number.
const char* const kTableHead =
    "<div class=\"table-wrap\"><table><thead><tr><th>Frame</th><th>Outcome</th>"
    "<th>Attempts</th><th>Seconds</th><th>Log</th><th>Lines of failed attempts</th>"
    "<th>Picture</th></tr></thead><tbody>";
const char* const kTableFoot = "</tbody></table></div>";

std::string frameRow(const RenderRecord& report, const Row& row, const PageSite& site) {
    const std::string frameText = std::to_string(row.frame);
    const FrameRecord* frame = row.tried;
    if (frame == nullptr) {
        const FrameRecord& carried = *row.carried;
        const bool known = !carried.attempts.empty();  // an old report names the frame only
        return "<tr class=\"carried\" data-frame=\"" + frameText + "\"><td>" + frameText +
               "</td><td class=\"outcome\">completed earlier (carried over)</td><td>" +
               (known ? std::to_string(carried.attempts.size()) : "") + "</td><td>" +
               (known ? decimal(carried.seconds()) : "") + "</td><td class=\"path\">" +
               (known ? escapeHtml(carried.log.empty() ? report.log : carried.log) : "") +
               "</td><td class=\"lines\">" + earlierLines(report, row.frame) + "</td>" +
               pictureCell(report.scene, row.frame, site) + "</tr>";
    }
    const bool failed = !frame->completed();
    const std::string lines =
        earlierLines(report, row.frame) + failedAttemptLines(frame->attempts, "");
    // An attempt log of the frame's own is preferred; without one the frame's output is looked for
    // in the log of the whole call. Carried rows choose in the same way.
    const std::string log = frame->log.empty() ? report.log : frame->log;
    // Attempts without a job add nothing, so a frame rendered without the farm shows its bare
    // count, and one tried twice there something like "2 (job 812, 845)".
    std::string jobs;
    for (const Attempt& attempt : frame->attempts)
        if (!attempt.job.empty()) jobs += (jobs.empty() ? "" : ", ") + escapeHtml(attempt.job);
    const std::string outcome = outcomeName(frame->outcome());
    return std::string("<tr class=\"") + (failed ? "failed" : "completed") + "\" data-frame=\"" +
           frameText + "\"><td>" + frameText + "</td><td class=\"outcome\">" +
           (failed ? "&#x2717; failed: " + outcome : outcome) + "</td><td>" +
           std::to_string(frame->attempts.size()) + (jobs.empty() ? "" : " (job " + jobs + ")") +
           "</td><td>" + decimal(frame->seconds()) + "</td><td class=\"path\">" + escapeHtml(log) +
           "</td><td class=\"lines\">" + lines + "</td>" +
           pictureCell(report.scene, row.frame, site) + "</tr>";
}

// The pages of every frame's row, kRowsPerPage each: "report-frames-3.html" beside
// "report.html".
std::string rowPagePath(const std::string& pagePath, std::size_t number) {
    // A dot counts as the start of an extension only after the last slash of either kind.
    // "run.v2/report" therefore becomes "run.v2/report-frames-3.html" and is not cut at the
    // folder's dot.
    const std::size_t slash = pagePath.find_last_of("/\\");
    const std::size_t dot = pagePath.find_last_of('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? pagePath.substr(0, dot)
                                 : pagePath;
    return stem + "-frames-" + std::to_string(number) + ".html";
}

// The report's pages lie in one folder, so links between them need just the name and still work
// after the folder is moved.
std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A row of frames folded into one: "frames 1-99870 completed".
std::string foldedRow(const Row& first, const Row& last, std::size_t count, std::size_t carried) {
    // The wording depends on how many rows were carried over: 10 of 10 reads "completed earlier
    // (carried over)", 3 of 10 adds "(3 of them carried over)", and none adds nothing.
    std::string text =
        count == 1 ? "frame " + std::to_string(first.frame)
                   : "frames " + std::to_string(first.frame) + "-" + std::to_string(last.frame);
    text += count == carried ? " completed earlier (carried over)" : " completed";
    if (carried > 0 && carried < count)
        text += " (" + std::to_string(carried) + " of them carried over)";
    return "<tr class=\"folded\"><td colspan=\"7\">" + text + "</td></tr>";
}

// The table of the page itself: every row, or beyond kRowsOnOnePage the failed and retried
// frames and the last ones rendered, the runs between them folded, and links to every row.
std::string frameTable(const RenderRecord& report, const std::vector<Row>& rows,
                       const PageSite& site) {
    std::string out = kTableHead;
    if (rows.size() <= kRowsOnOnePage) {
        for (const Row& row : rows) out += frameRow(report, row, site);
        return out + kTableFoot;
    }
    // `lastShown` is a position among the frames tried in this call, not among the rows: with 5000
    // tried it is 4980, and with 20 or fewer it is 0, which shows them all.
    std::size_t notable = 0, lastShown = report.frames.size() > kLastRowsShown
                                             ? report.frames.size() - kLastRowsShown
                                             : 0;
    std::size_t foldBegin = 0, foldCount = 0, foldCarried = 0, triedSeen = 0;
    // `end` is one past the last folded row. It has to run before a full row is written, or the
    // folded line would land below it; with nothing folded it does nothing.
    auto closeFold = [&](std::size_t end) {
        if (foldCount > 0) out += foldedRow(rows[foldBegin], rows[end - 1], foldCount, foldCarried);
        foldCount = foldCarried = 0;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const bool tried = row.tried != nullptr;
        const bool unusual = tried && (!row.tried->completed() || row.tried->attempts.size() > 1);
        // Read before the counter moves on, so `triedSeen` is still this row's own position,
        // counted from zero.
        const bool last = tried && triedSeen >= lastShown;
        triedSeen += tried ? 1 : 0;
        // The last rows are shown whether or not the limit on notable ones is used up. Carried
        // rows meet neither condition and go into a fold.
        if ((unusual && notable < kNotableRowsAtMost) || last) {
            closeFold(i);
            notable += unusual ? 1 : 0;
            out += frameRow(report, row, site);
            continue;
        }
        if (foldCount == 0) foldBegin = i;
        ++foldCount;
        foldCarried += tried ? 0 : 1;
    }
    // A run reaching the end of the table has no full row after it to close it.
    closeFold(rows.size());
    out += kTableFoot;
    if (notable == kNotableRowsAtMost)
        out += "<p>The first " + std::to_string(kNotableRowsAtMost) +
               " failed or retried frames are shown here; the pages below hold them all.</p>";
    out += "<p class=\"row-pages\">Every frame's row:";
    // Walks the rows in the same strides as drawReportPages and numbers the pages from 1 as it
    // does, so each link matches a page and its range names that page's first and last frame.
    for (std::size_t page = 0; page * kRowsPerPage < rows.size(); ++page) {
        const std::size_t end = std::min(rows.size(), (page + 1) * kRowsPerPage);
        out += std::string(page ? "," : "") + " <a href=\"" +
               escapeHtml(escapeUrl(fileName(rowPagePath(site.pagePath, page + 1)))) + "\">" +
               std::to_string(rows[page * kRowsPerPage].frame) + "-" +
               std::to_string(rows[end - 1].frame) + "</a>";
    }
    return out + "</p>";
}

std::string pageHead(const RenderRecord& report, const std::string& title) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    // Written only while the run goes on, so a page drawn after the end stops reloading. The row
    // pages use this head too and refresh along with the main one.
    if (report.state == "running")
        page +=
            "<meta http-equiv=\"refresh\" content=\"" + std::to_string(kRefreshSeconds) + "\">\n";
    return page +
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           escapeHtml(title) + "</title>\n<style>" + kStyle + "</style></head>\n<body>\n";
}

// Plain text, escaped by pageHead when it goes into the title element; escaping it here as well
// would show the entities to the reader.
std::string pageTitle(const RenderRecord& report) {
    return "KVT: " + report.scene + ", frames " + std::to_string(report.firstFrame) + "-" +
           std::to_string(report.lastFrame);
}

}  // namespace

// The frame number is not padded with zeros: frame 7 of "shot" gives "shot.7.png".
std::string picturePath(const std::string& scene, int frame) {
    return scene + "." + std::to_string(frame) + ".png";
}

// Both kinds of quote are replaced too, so the result fits inside an attribute as well as between
// tags. It works in one pass and does not recognise entities already there, so a value must go
// through it once. Bytes of UTF-8 letters pass unchanged, as none of them equals one of the five
// characters.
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
    const std::string target = absolutePath(file, site.currentFolder);
    const std::string page = absolutePath(site.pagePath, site.currentFolder);
    // The closing slash is kept, so that a page in "/out/rep" does not take a file in
    // "/out/report2" for one of its own folder.
    const std::string folder = page.substr(0, page.find_last_of('/') + 1);
    // A file in the page's folder or below it gets a relative link, which survives moving the
    // folder: from "/job/report.html" the file "/job/img/a 1.png" is reached as "img/a%201.png".
    if (target.compare(0, folder.size(), folder) == 0)
        return escapeUrl(target.substr(folder.size()));
    if (target[0] == '/') return "file://" + escapeUrl(target);
    // A path starting with a drive letter has no slash in front, so the third one is written here;
    // the first two characters skip escapeUrl, which would encode the colon.
    return "file:///" + target.substr(0, 2) + escapeUrl(target.substr(2));  // "C:" as it is
}

// `take` gets one finished page at a time, and the next is built after it returns, so a long
// report has at most the main page and one row page in memory. When it returns false, drawing
// stops there and false is returned. The main page comes first, before the pages it links to;
// drawReportPage depends on this order.
bool drawReportPages(const RenderRecord& report, const PageSite& site,
                     const std::function<bool(const PageFile&)>& take) {
    // Counted over the frames of this call alone: stateLine reports these failures, and totalsList
    // adds the carried frames to the completed ones.
    int completed = 0, failed = 0;
    for (const FrameRecord& frame : report.frames) {
        completed += frame.completed() ? 1 : 0;
        failed += frame.failed() ? 1 : 0;
    }
    const std::vector<const FrameRecord*> entries = entriesOf(report);
    const std::vector<Row> rows = rowsOf(entries);
    PageFile main;
    main.path = site.pagePath;
    std::string& page = main.html;
    page = pageHead(report, pageTitle(report));
    page += "<header><h1>KVT render report</h1>" + stateLine(report, failed, site) + "</header>\n";
    page += "<section><h2>Settings</h2>" + settingsList(report) + "</section>\n";
    page += "<section><h2>Totals</h2>" + totalsList(report, entries, completed, failed) +
            "</section>\n";
    page += "<section><h2>Time per frame</h2>" + chart(entries) + "</section>\n";
    page += "<section><h2>Frames</h2>" + frameTable(report, rows, site) + "</section>\n";
    page += "</body></html>\n";
    if (!take(main)) return false;
    if (rows.size() <= kRowsOnOnePage) return true;
    const std::string back =
        "<p><a href=\"" + escapeHtml(escapeUrl(fileName(site.pagePath))) + "\">The report</a></p>";
    for (std::size_t begin = 0; begin < rows.size(); begin += kRowsPerPage) {
        const std::size_t end = std::min(rows.size(), begin + kRowsPerPage);
        PageFile part;
        // Numbered from 1, as in the links: the page starting at row index 2000 is number 3.
        part.path = rowPagePath(site.pagePath, begin / kRowsPerPage + 1);
        part.html =
            pageHead(report, pageTitle(report) + ", rows " + std::to_string(rows[begin].frame) +
                                 "-" + std::to_string(rows[end - 1].frame)) +
            "<header><h1>KVT render report: frames " + std::to_string(rows[begin].frame) + "-" +
            std::to_string(rows[end - 1].frame) + "</h1>" + back + "</header>\n" + kTableHead;
        for (std::size_t i = begin; i < end; ++i) part.html += frameRow(report, rows[i], site);
        part.html += std::string(kTableFoot) + back + "</body></html>\n";
        if (!take(part)) return false;
    }
    return true;
}

std::string drawReportPage(const RenderRecord& report, const PageSite& site) {
    std::string first;
    // The main page arrives first, so refusing more after it spares drawing the row pages.
    // drawReportPages returns false as a result, which is expected here and ignored. For a long
    // report the links to row pages are still in the text.
    drawReportPages(report, site, [&first](const PageFile& page) {
        first = page.html;
        return false;  // the rest is not wanted
    });
    return first;
}

}  // namespace kvt
