// The time line: currentTime, playbackOptions, play, and expression nodes that run whenever
// the time is set.
#include <cmath>

#include "commands/command_sets.h"
#include "mel/syntax.h"
#include "session.h"
#include "text/number_text.h"

namespace hostsim {
namespace {

// Sets, queries and plays the scene's time. playbackOptions keeps the range in the session, play
// walks it, and both play and currentTime move the time through session.setCurrentTime. timeValue
// keeps text, NaN and infinity out of the times given to currentTime and playbackOptions.
// expression stores its text on a node instead of running it.
double timeValue(const CommandArguments& args, const Value& value) {
    const double time = value.asReal();
    if (!value.isNumber() || !std::isfinite(time))
        args.fail("expects a time, not \"" + value.text() + "\".");
    return time;
}

Value currentTime(Session& session, const CommandArguments& args) {
    if (args.has("query")) {
        args.expectPositionals(0, 0, "-q takes no time.");
        return Value::ofReal(session.scene().currentTime());
    }
    args.expectPositionals(1, 1, "expects the time to go to.");
    const double time = timeValue(args, args.positionals().front());
    session.setCurrentTime(time);
    return Value::ofReal(time);
}

Value playbackOptions(Session& session, const CommandArguments& args) {
    if (args.has("query")) {
        // The two tests are equal when both flags or neither are given, and a query can answer
        // only one.
        if (args.has("minTime") == args.has("maxTime")) args.fail("-q asks for -min or -max.");
        return Value::ofReal(args.has("minTime") ? session.playbackStart : session.playbackEnd);
    }
    // Both ends are worked out on copies and checked as a pair, so a refused range changes
    // nothing. Going from 1-24 to 100-200 works in one call, while -min 100 alone fails against
    // the old end. Equal ends are allowed and give a single frame.
    double start = session.playbackStart, end = session.playbackEnd;
    if (args.has("minTime")) start = timeValue(args, args.value("minTime"));
    if (args.has("maxTime")) end = timeValue(args, args.value("maxTime"));
    if (end < start) args.fail("the end of the range lies before its start.");
    session.playbackStart = start;
    session.playbackEnd = end;
    return Value();
}

// At most this many frames in one play, so that a mistyped range cannot hold the shell.
constexpr double kMaxPlayFrames = 1e6;

// Plays the range once, frame by frame, running the expressions at every frame; Ctrl-C
// stops it between frames.
Value play(Session& session, const CommandArguments& args) {
    // The range is copied, so an expression that changes it during play does not affect this run.
    const double start = session.playbackStart, end = session.playbackEnd;
    // Both ends count, hence the 1: 1 to 24 is 24 frames.
    if (end - start + 1 > kMaxPlayFrames)
        args.fail("the range " + formatNumber(start) + " to " + formatNumber(end) +
                  " holds more than the " + formatNumber(kMaxPlayFrames) +
                  " frames the host plays at a time.");
    session.beginComputation();
    for (double frame = start; frame <= end; frame += 1.0) {
        if (session.interruptRequested()) {
            // The computation must be closed before args.fail leaves the function. The time stays
            // at the last frame played.
            session.endComputation();
            args.fail("interrupted before frame " + formatNumber(frame) + ".");
        }
        session.setCurrentTime(frame);
    }
    session.endComputation();
    return Value();
}

Value expression(Session& session, const CommandArguments& args) {
    if (!args.has("string")) args.fail("expects the expression text (-s).");
    const std::string text = args.value("string").text();
    try {
        // Parsed only to find syntax errors now rather than when the time changes; the result is
        // dropped and the text itself is stored.
        mel::parse(text);
    } catch (const mel::SyntaxError& error) {
        args.fail("the expression text does not parse: " + mel::describeLocation("", error.at()) +
                  ": " + error.what() + ".");
    }
    const std::string object = args.has("object") ? args.value("object").text() : "";
    if (!object.empty() && session.scene().findByName(object) == nullptr)
        args.fail("no object matches name: " + object + ".");
    // The node is made after the text and the object have passed, so a refused command adds none.
    Node& node = session.scene().createNode(
        "expression", args.has("name") ? args.value("name").text() : "expression1");
    node.attributes["expression"] = Value::ofString(text);
    node.attributes["object"] = Value::ofString(object);
    return Value::ofString(node.name);
}

}  // namespace

// Flags such as -edit, -wait and -alwaysEvaluate are accepted here without being consulted by the
// handlers.
const CommandSet& timeCommands() {
    static const CommandSet commands = {
        {"currentTime",
         {{"q", "query", false}, {"e", "edit", false}, {"u", "update", true}},
         currentTime},
        {"playbackOptions",
         {{"q", "query", false}, {"min", "minTime", true}, {"max", "maxTime", true}},
         playbackOptions},
        {"play", {{"w", "wait", false}, {"f", "forward", true}}, play},
        {"expression",
         {{"s", "string", true},
          {"o", "object", true},
          {"n", "name", true},
          {"ae", "alwaysEvaluate", true},
          {"uc", "unitConversion", true}},
         expression},
    };
    return commands;
}

}  // namespace hostsim
