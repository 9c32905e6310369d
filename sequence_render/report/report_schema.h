// The report's fields, each named once: the writer writes these names and the reader checks
// a report against these rows, so that neither can spell a field the other does not know.
#ifndef BRELT_SEQUENCE_RENDER_REPORT_SCHEMA_H
#define BRELT_SEQUENCE_RENDER_REPORT_SCHEMA_H

namespace kvt {
namespace schema {

// What a field's value must look like, as a shape only: a row has no place for a range of values
// or a set of allowed words. The two ways of giving frames differ in form: 3, 4, 5 and 9 are four
// numbers as frames, but [3, 5] and [9, 9] as frameRuns, both ends included.
enum class Type {
    text,
    number,
    whole,  // a whole number within 32 bits
    boolean,
    texts,      // a list of strings
    frames,     // a list of whole numbers
    frameRuns,  // a list of [first, last]
    object,
    list,
    moment  // a UTC moment, ISO 8601
};

// Presence counts within the object that holds the field, not within the whole report. The
// follower object is optional, yet its log is required, so a report without a follower is complete
// while a follower without a log is not.
enum class Presence {
    required,  // a report without it is refused
    nullable,  // always written, null when it does not apply
    optional,  // written when it applies, checked when present
    unread     // written for people and other readers; KVT does not read it back
};

// One row of the schema. A field is known by within and name together, since names repeat: "log"
// stands in the report, in follower and in each entry of frames, and "seconds" stands in three
// objects. A new field needs both a constant and its address in kFields, because nothing here
// makes the compiler notice a constant left out of that array.
struct Field {
    // the object that holds it: "" for the report, "frames[]" for each entry of a list (an
    // attempt also as one of "earlier")
    const char* within;
    // The key as it is spelled in the report. The constant may be called something else to stay
    // unique in the namespace, as frameLog and followerLog both are for "log". Renaming the
    // constant leaves reports alone, while changing this string changes their format.
    const char* name;
    Type type;
    Presence presence;
    const char* since;  // the flag that brought it, or "" for the first reports
};

// In the order they are written.
inline constexpr Field scene{"", "scene", Type::text, Presence::required, ""};
// Optional, since reports from before the flag lack it and a required field would have them
// refused. The same holds for the other fields that a flag added directly to the report.
inline constexpr Field sceneFile{"", "sceneFile", Type::text, Presence::optional, "-resume"};
inline constexpr Field log{"", "log", Type::text, Presence::required, ""};
// Required together with its start and end even when listed is present, so a report of chosen
// frames still carries both numbers.
inline constexpr Field range{"", "range", Type::object, Presence::required, ""};
inline constexpr Field rangeStart{"range", "start", Type::whole, Presence::required, ""};
inline constexpr Field rangeEnd{"range", "end", Type::whole, Presence::required, ""};
// Absent when the sequence was asked for as a plain range. framesAskedText makes the same
// distinction: an empty list in the record means the range from first to last frame.
inline constexpr Field listed{"", "listed", Type::frames, Presence::optional, "-frames"};
inline constexpr Field settings{"", "settings", Type::object, Presence::required, ""};
// Nullable rather than optional: when there is no such setting the key is still written, with null
// as its value, so a writer must not simply skip it.
inline constexpr Field timeout{"settings", "timeout", Type::number, Presence::nullable, ""};
inline constexpr Field stallTimeout{"settings", "stallTimeout", Type::number, Presence::nullable,
                                    ""};
inline constexpr Field errorWords{"settings", "errorWords", Type::texts, Presence::required, ""};
inline constexpr Field retries{"settings", "retries", Type::whole, Presence::required, ""};
// The row only asks for text. Which words are valid is not recorded here, so a new word needs no
// change to the schema but does need one wherever the words are told apart.
inline constexpr Field onFailure{"settings", "onFailure", Type::text, Presence::required, ""};
inline constexpr Field pollInterval{"settings", "pollInterval", Type::number, Presence::required,
                                    ""};
inline constexpr Field startFrame{"settings", "startFrame", Type::whole, Presence::nullable, ""};
// Null when the setting does not apply. The rows within "settings.farm" describe its contents and
// so matter only when it is an object.
inline constexpr Field farm{"settings", "farm", Type::object, Presence::nullable, "-farm"};
inline constexpr Field scheduler{"settings.farm", "scheduler", Type::text, Presence::required,
                                 "-farm"};
inline constexpr Field partition{"settings.farm", "partition", Type::text, Presence::nullable,
                                 "-farm"};
inline constexpr Field maxRunning{"settings.farm", "maxRunning", Type::whole, Presence::nullable,
                                  "-farm"};
// A list of strings and not one line, so that the borders between the parts survive, even where a
// part contains spaces.
inline constexpr Field taskCommand{"settings.farm", "taskCommand", Type::texts, Presence::required,
                                   "-farm"};
inline constexpr Field submitOptions{"settings.farm", "submitOptions", Type::texts,
                                     Presence::required, "-farm"};
// written with every farm since, and one frame a task in the reports before
inline constexpr Field framesPerTask{"settings.farm", "framesPerTask", Type::whole,
                                     Presence::optional, "-framesPerTask"};
// Checked as text, not against a list of states. stateHeading knows four of them by name and shows
// any other word unchanged.
inline constexpr Field state{"", "state", Type::text, Presence::required, ""};
inline constexpr Field startedAt{"", "startedAt", Type::moment, Presence::required, ""};
// Always written, so a sequence that has no end yet shows null here and not a missing key.
inline constexpr Field endedAt{"", "endedAt", Type::moment, Presence::nullable, ""};
inline constexpr Field follower{"", "follower", Type::object, Presence::optional, "-detach"};
// Null is a valid value, so code that uses the process number has to allow for a follower without
// one.
inline constexpr Field followerPid{"follower", "pid", Type::whole, Presence::nullable, "-detach"};
inline constexpr Field followerLog{"follower", "log", Type::text, Presence::required, "-detach"};
// Required with every follower, as it dates the last update. Without it there would be nothing to
// measure a silent follower by.
inline constexpr Field followerUpdatedAt{"follower", "updatedAt", Type::moment, Presence::required,
                                         "-detach"};
// A list whose entries are described by the rows within "frames[]". The list itself is required,
// so a report with no frame yet still writes an empty one.
inline constexpr Field frames{"", "frames", Type::list, Presence::required, ""};
inline constexpr Field frame{"frames[]", "frame", Type::whole, Presence::required, ""};
inline constexpr Field frameOutcome{"frames[]", "outcome", Type::text, Presence::required, ""};
inline constexpr Field frameSeconds{"frames[]", "seconds", Type::number, Presence::required, ""};
inline constexpr Field carried{"frames[]", "carried", Type::boolean, Presence::optional, "-resume"};
inline constexpr Field frameLog{"frames[]", "log", Type::text, Presence::optional, "-farm"};
inline constexpr Field attempts{"frames[]", "attempts", Type::list, Presence::required, ""};
// Its entries have the form of those in attempts but no rows of their own. A change to a row
// within "frames[].attempts[]" therefore applies to them too, and a field newly required there is
// also required of attempts taken from an earlier report.
inline constexpr Field earlier{"frames[]", "earlier", Type::list, Presence::optional, "-resume"};
inline constexpr Field attempt{"frames[].attempts[]", "attempt", Type::whole, Presence::required,
                               ""};
// For people to read. The times that are read back are startSeconds and endSeconds, so a mistake
// in start or end would not be caught by reading the report.
inline constexpr Field start{"frames[].attempts[]", "start", Type::moment, Presence::unread, ""};
inline constexpr Field end{"frames[].attempts[]", "end", Type::moment, Presence::unread, ""};
inline constexpr Field startSeconds{"frames[].attempts[]", "startSeconds", Type::number,
                                    Presence::required, ""};
inline constexpr Field endSeconds{"frames[].attempts[]", "endSeconds", Type::number,
                                  Presence::required, ""};
inline constexpr Field attemptSeconds{"frames[].attempts[]", "seconds", Type::number,
                                      Presence::required, ""};
inline constexpr Field attemptOutcome{"frames[].attempts[]", "outcome", Type::text,
                                      Presence::required, ""};
// Required even when the attempt has no lines to show: the list is then empty, not left out.
// failuresLine tests for exactly that and falls back on the attempt's reason.
inline constexpr Field logLines{"frames[].attempts[]", "logLines", Type::texts, Presence::required,
                                ""};
// Present only for an attempt that ran as a job, which is why it is optional where most of an
// attempt's fields are required.
inline constexpr Field job{"frames[].attempts[]", "job", Type::text, Presence::optional, "-farm"};
// with a job
inline constexpr Field reason{"frames[].attempts[]", "reason", Type::text, Presence::nullable,
                              "-farm"};
// Its presence marks a resumed sequence. Sequences that were not resumed leave the whole object
// out, and its required fields with it.
inline constexpr Field resume{"", "resume", Type::object, Presence::optional, "-resume"};
inline constexpr Field resumeFrom{"resume", "from", Type::text, Presence::required, "-resume"};
inline constexpr Field carriedOver{"resume", "carriedOver", Type::frames, Presence::required,
                                   "-resume"};
// Optional although the same flag brought the object that holds it, so a resume object without
// this list is still accepted.
inline constexpr Field carriedBeyond{"resume", "carriedBeyond", Type::frames, Presence::optional,
                                     "-resume"};
// when a failure stopped the sequence
inline constexpr Field notRendered{"", "notRendered", Type::frameRuns, Presence::optional, ""};
inline constexpr Field totals{"", "totals", Type::object, Presence::required, ""};
// A number where the other counts are whole: each end of the range fits in 32 bits, but the count
// between them may not. A range from -2147483648 to 2147483647 holds 4294967296 frames.
inline constexpr Field totalFrames{"totals", "frames", Type::number, Presence::required, ""};
inline constexpr Field totalCompleted{"totals", "completed", Type::whole, Presence::required, ""};
inline constexpr Field totalFailed{"totals", "failed", Type::whole, Presence::required, ""};
inline constexpr Field totalSeconds{"totals", "seconds", Type::number, Presence::required, ""};
// Required with every report, so the writer needs a value even when no frame has finished and
// there is nothing to divide by.
inline constexpr Field meanSeconds{"totals", "meanSeconds", Type::number, Presence::required, ""};
// Not read back. The frames themselves are in the resume object's list of the same name, and that
// list is the one that counts.
inline constexpr Field totalCarriedOver{"totals", "carriedOver", Type::whole, Presence::unread,
                                        "-resume"};

// Every field, in the order they are written.
inline constexpr const Field* kFields[] = {&scene,
                                           &sceneFile,
                                           &log,
                                           &range,
                                           &rangeStart,
                                           &rangeEnd,
                                           &listed,
                                           &settings,
                                           &timeout,
                                           &stallTimeout,
                                           &errorWords,
                                           &retries,
                                           &onFailure,
                                           &pollInterval,
                                           &startFrame,
                                           &farm,
                                           &scheduler,
                                           &partition,
                                           &maxRunning,
                                           &taskCommand,
                                           &submitOptions,
                                           &framesPerTask,
                                           &state,
                                           &startedAt,
                                           &endedAt,
                                           &follower,
                                           &followerPid,
                                           &followerLog,
                                           &followerUpdatedAt,
                                           &frames,
                                           &frame,
                                           &frameOutcome,
                                           &frameSeconds,
                                           &carried,
                                           &frameLog,
                                           &attempts,
                                           &earlier,
                                           &attempt,
                                           &start,
                                           &end,
                                           &startSeconds,
                                           &endSeconds,
                                           &attemptSeconds,
                                           &attemptOutcome,
                                           &logLines,
                                           &job,
                                           &reason,
                                           &resume,
                                           &resumeFrom,
                                           &carriedOver,
                                           &carriedBeyond,
                                           &notRendered,
                                           &totals,
                                           &totalFrames,
                                           &totalCompleted,
                                           &totalFailed,
                                           &totalSeconds,
                                           &meanSeconds,
                                           &totalCarriedOver};

}  // namespace schema
}  // namespace kvt

#endif
