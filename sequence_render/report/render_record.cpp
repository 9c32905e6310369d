/*
 * Keeps the account of a sequence's frames: those this call tried, in `frames`, and those a
 * resumed call takes from an earlier report, in `carriedOver`. Both lists must stay in ascending
 * frame order, because the lookups, the merged walk and the search for gaps step through them
 * without sorting again. A resumed call takes over the earlier record first, then adds its own
 * frames as they are decided. The totals and gaps are worked out from these lists on request.
 */
#include "render_record.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "plain_number.h"

namespace kvt {

namespace {

// Each outcome with the name the lines and the report give it.
const std::pair<Outcome, const char*> kOutcomeNames[] = {
    {Outcome::completed, "completed"},    {Outcome::timedOut, "timed out"},
    {Outcome::stalled, "stalled"},        {Outcome::errorInLog, "error in log"},
    {Outcome::taskEnded, "task ended"},   {Outcome::notStarted, "not started"},
    {Outcome::interrupted, "interrupted"}};

}  // namespace

const char* outcomeName(Outcome outcome) {
    for (const auto& [each, name] : kOutcomeNames)
        if (each == outcome) return name;
    return "interrupted";
}

// The reverse of outcomeName, by exact text; when no name matches, `outcome` keeps the value it
// had.
bool outcomeNamed(const std::string& name, Outcome& outcome) {
    for (const auto& [each, text] : kOutcomeNames)
        if (name == text) {
            outcome = each;
            return true;
        }
    return false;
}

double FrameRecord::seconds() const {
    double total = 0;
    for (const Attempt& attempt : attempts) total += attempt.seconds();
    return total;
}

// The result is still in seconds, rounded to a thousandth: 12.34567 gives 12.346.
double toMilliseconds(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

bool RenderRecord::carries(int frame) const {
    const auto found = std::lower_bound(
        carriedOver.begin(), carriedOver.end(), frame,
        [](const FrameRecord& carried, int number) { return carried.frame < number; });
    return found != carriedOver.end() && found->frame == frame;
}

// Merges the two ordered lists into one ascending walk. A frame in both is visited once, as tried:
// carried 1, 2, 3 with tried 2, 5 gives 1, the tried 2, 3, 5.
void RenderRecord::eachEntry(const std::function<void(const FrameRecord&)>& visit) const {
    auto carried = carriedOver.begin();
    for (const FrameRecord& tried : frames) {
        for (; carried != carriedOver.end() && carried->frame <= tried.frame; ++carried)
            if (carried->frame < tried.frame) visit(*carried);  // else tried again here
        visit(tried);
    }
    for (; carried != carriedOver.end(); ++carried) visit(*carried);
}

// `wallClockAtStart` must be set before this, since attempt times are rebased on it. If the
// earlier call began at 1000 and this one at 1600, the shift is -600: an attempt that started at
// 20 s now starts at -580 s, still moment 1020. Negative times are therefore normal here.
void RenderRecord::carryFrom(const std::string& path, RenderRecord earlier,
                             const std::function<bool(int)>& asked) {
    resumedFrom = path;
    // the moments stay those the earlier report holds
    const double shift = earlier.wallClockAtStart - wallClockAtStart;
    auto rebased = [shift](std::vector<Attempt> attempts) {
        for (Attempt& attempt : attempts) {
            attempt.startSeconds = toMilliseconds(attempt.startSeconds + shift);
            attempt.endSeconds = toMilliseconds(attempt.endSeconds + shift);
        }
        return attempts;
    };
    // Moves the older failures out of `earlier`, which is this call's own copy; the walk below
    // reads other containers, so it is not disturbed.
    auto before = [&earlier, &rebased](int frame) {
        const auto found = earlier.earlierAttempts.find(frame);
        return found == earlier.earlierAttempts.end() ? std::vector<Attempt>()
                                                      : rebased(std::move(found->second));
    };
    earlier.eachEntry([&](const FrameRecord& entry) {
        // A completion whose outcome does not agree is not carried over: its attempts join the
        // failures instead.
        const bool completed = entry.completed() && entry.outcomeAgrees;
        if (!asked(entry.frame)) {
            if (completed) carriedBeyond.push_back(entry.frame);
            return;
        }
        std::vector<Attempt> failures = before(entry.frame);
        if (completed) {
            FrameRecord carried = entry;
            carried.carried = true;
            carried.attempts = rebased(std::move(carried.attempts));
            carriedOver.push_back(std::move(carried));
        } else {
            // Appended after the older failures, so the attempts stay in the order of the calls
            // that made them.
            for (Attempt& attempt : rebased(entry.attempts)) failures.push_back(std::move(attempt));
        }
        if (!failures.empty()) earlierAttempts[entry.frame] = std::move(failures);
    });
    // completed outside the earlier call's range, known by number only
    for (const int frame : earlier.carriedBeyond) {
        if (!asked(frame)) {
            carriedBeyond.push_back(frame);
            continue;
        }
        // With no attempts, this entry adds no seconds.
        FrameRecord bare;
        bare.frame = frame;
        bare.carried = true;
        carriedOver.push_back(std::move(bare));
    }
    orderCarried();
    std::sort(carriedBeyond.begin(), carriedBeyond.end());
    carriedBeyond.erase(std::unique(carriedBeyond.begin(), carriedBeyond.end()),
                        carriedBeyond.end());
}

// The stable sort keeps entries of one frame in the order they were added, and the first survives.
// A full record thus wins over a bare number appended after it.
void RenderRecord::orderCarried() {
    auto byFrame = [](const FrameRecord& a, const FrameRecord& b) { return a.frame < b.frame; };
    std::stable_sort(carriedOver.begin(), carriedOver.end(), byFrame);
    auto sameFrame = [](const FrameRecord& a, const FrameRecord& b) { return a.frame == b.frame; };
    carriedOver.erase(std::unique(carriedOver.begin(), carriedOver.end(), sameFrame),
                      carriedOver.end());
}

// A list of frames takes precedence over the range. The range includes both ends, and is widened
// before subtracting so that extreme frame numbers do not overflow.
long long RenderRecord::framesAsked() const {
    if (!listed.empty()) return static_cast<long long>(listed.size());
    return lastFrame >= firstFrame ? static_cast<long long>(lastFrame) - firstFrame + 1 : 0;
}

int RenderRecord::completedCount() const {
    int count = 0;
    for (const FrameRecord& frame : frames) count += frame.completed() ? 1 : 0;
    return count;
}

// The pointers lead into `frames`, so they hold only until addFrame next inserts.
std::vector<const FrameRecord*> RenderRecord::failed() const {
    std::vector<const FrameRecord*> failures;
    for (const FrameRecord& frame : frames)
        if (frame.failed()) failures.push_back(&frame);
    return failures;
}

double RenderRecord::finishedSeconds() const {
    double total = 0;
    for (const FrameRecord& frame : frames) total += frame.seconds();
    return total;
}

// Adds the seconds the frame has now, so call it once per frame, after its last attempt.
void RenderRecord::noteDecided(const FrameRecord& frame) {
    ++decided_;
    decidedSeconds_ += frame.seconds();
}

void RenderRecord::addFrame(FrameRecord frame) {
    const auto later =
        std::upper_bound(frames.begin(), frames.end(), frame.frame,
                         [](int number, const FrameRecord& tried) { return number < tried.frame; });
    frames.insert(later, std::move(frame));
}

// Rebuilds the gaps between `first` and `last`, both included. With 3, 4 and 7 done out of 1 to
// 10, they are 1-2, 5-6 and 8-10.
void RenderRecord::findNotRendered(int first, int last) {
    notRendered.clear();
    std::vector<int> done;  // tried or carried over, ascending
    done.reserve(frames.size() + carriedOver.size());
    for (const FrameRecord& frame : frames) done.push_back(frame.frame);
    std::vector<int> carried;
    carried.reserve(carriedOver.size());
    for (const FrameRecord& frame : carriedOver) carried.push_back(frame.frame);
    std::vector<int> merged(done.size() + carried.size());
    std::merge(done.begin(), done.end(), carried.begin(), carried.end(), merged.begin());
    if (!listed.empty()) {
        // the listed frames left, in runs of consecutive frames
        auto handled = merged.begin();
        // `handled` only moves forward, so `listed` must be ascending.
        for (const int frame : listed) {
            if (frame < first || frame > last) continue;
            while (handled != merged.end() && *handled < frame) ++handled;
            if (handled != merged.end() && *handled == frame) continue;
            if (!notRendered.empty() &&
                static_cast<long long>(notRendered.back().last) + 1 == frame)
                notRendered.back().last = frame;
            else
                notRendered.push_back({frame, frame});
        }
        return;
    }
    // Wider than int, since the frame after the largest int must still be representable.
    long long next = first;
    auto gapUpTo = [&](long long before) {
        if (next < before)
            notRendered.push_back({static_cast<int>(next), static_cast<int>(before - 1)});
    };
    for (const int frame : merged) {
        // Also passes over the second copy of a frame both carried over and tried again.
        if (frame < next || frame > last) continue;
        gapUpTo(frame);
        next = static_cast<long long>(frame) + 1;
    }
    gapUpTo(static_cast<long long>(last) + 1);
}

std::string RenderRecord::startedAt() const {
    return isoTime(wallClockAtStart);
}

std::string RenderRecord::endedAt() const {
    return state == "running" ? std::string() : isoTime(wallClockAtStart + endSeconds);
}

double followerBeatSeconds(const Settings& settings) {
    return std::max(kFollowerBeatSeconds, settings.pollInterval);
}

// Silence must exceed three beats, and never less than a minute: a 30 s beat allows 90 s, a 5 s
// beat 60 s.
bool followerStopped(const RenderRecord& record, double wallNow) {
    const double stale = std::max(60.0, 3 * followerBeatSeconds(record.settings));
    return record.detached && record.state == "running" && wallNow - record.updatedAt > stale;
}

}  // namespace kvt
