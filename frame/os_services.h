// The operating-system services the deliverables use, behind one small interface: the plug-in
// code makes no OS call of its own, and a host process can run its waits in virtual time.
#ifndef BRELT_FRAME_OS_SERVICES_H
#define BRELT_FRAME_OS_SERVICES_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host_api.h"  // the virtual-time override a host process may offer
#include "whole_file.h"

namespace frame {

// What a file looks like from outside: whether it is there, its size and its change time.
struct FileStamp {
    bool exists = false;
    unsigned long long size = 0;
    long long changed = 0;  // the file system's own count; only compared, never shown
    // How long before the stamp was taken it changed, on the clock of nowMilliseconds; 0 under
    // a host's virtual clock, which the file system's times say nothing of.
    double ageSeconds = 0;
    bool notAFile = false;  // something else is there: a folder, a pipe, a device
    bool operator==(const FileStamp& other) const {
        return exists == other.exists && size == other.size && changed == other.changed;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// How a program run to its end went.
struct ProgramRun {
    bool started = false;   // false: it could not be started, and `failure` says why
    bool notFound = false;  // it could not be started because no such program is on PATH
    int exitCode = -1;      // -1 when a signal ended it
    std::string output;     // its standard output
    std::string errors;     // its standard error
    std::string failure;
    bool timedOut = false;  // it did not end within its time limit, and was ended
    bool stopped = false;   // it was ended because its caller asked to stop
};

class OsServices {
  public:
    virtual ~OsServices() = default;
    virtual void sleepMilliseconds(unsigned int milliseconds) = 0;
    // Sleeps `milliseconds` in slices short enough that `interrupted(context)` is asked at
    // least every 100 ms; ends early, returning true, when it answers true. After a sleep
    // that ran its full time it asks once more, so false means it was not interrupted.
    virtual bool sleepUnlessInterrupted(unsigned int milliseconds, bool (*interrupted)(void*),
                                        void* context) = 0;
    // Removes the file; a missing file is not an error. Returns whether a file was removed.
    virtual bool removeFile(const char* path) = 0;
    // A uniform integer from 0 to 32767, drawn from the run-time library's shared source.
    virtual int random32767() = 0;
    // Milliseconds on a clock that only goes forward (the host's virtual clock, when it has one).
    virtual double nowMilliseconds() = 0;
    // Milliseconds on the machine's own steady clock, also while the host runs a virtual one:
    // for what the process itself spends (how long writing a file took).
    virtual double spentMilliseconds() = 0;
    // Seconds since 1970 by the wall clock, for the times a user reads.
    virtual double wallClockSeconds() = 0;
    virtual FileStamp fileStamp(const char* path) = 0;
    // Writes `content` as the file `path`, whole or not at all (writeFileWhole): false with
    // why, a sentence naming the path, when it could not be written; the file is then as it
    // was. A symbolic link is written through; what is not a regular file is never replaced.
    virtual bool replaceFile(const char* path, const std::string& content, std::string& why) = 0;
    // As replaceFile, with the content handed over piece by piece: `produce` calls the
    // function it is given with each piece in turn, so that a long file is never held whole.
    using PieceWriter = frame::PieceWriter;
    virtual bool replaceFileInPieces(const char* path,
                                     const std::function<void(const PieceWriter&)>& produce,
                                     std::string& why) = 0;
    // Whether replaceFile could write `path` now (canWriteFile); true where the host writes
    // the plug-ins' files itself.
    virtual bool canReplaceFile(const char* path, std::string& why) = 0;
    // Writes to the process's standard output and flushes it.
    virtual void writeOutput(const char* text, std::size_t size) = 0;
    // Runs the program `words[0]` (looked up on PATH) with the other words as its arguments,
    // each passed as it is, with no shell between; `input` is its standard input. Returns once
    // it has ended, or once `limitMilliseconds` have passed (when not 0): it is then ended, and
    // the run says it timed out. Not available on Windows builds, where it never starts
    // anything.
    // While it runs, `stop(context)` (when given) is asked every tenth of a second; when it
    // answers true the program is ended at once, and the run says it was stopped.
    virtual ProgramRun runProgramUnless(const std::vector<std::string>& words,
                                        const std::string& input, unsigned int limitMilliseconds,
                                        bool (*stop)(void*), void* context) = 0;
    ProgramRun runProgramWithin(const std::vector<std::string>& words, const std::string& input,
                                unsigned int limitMilliseconds) {
        return runProgramUnless(words, input, limitMilliseconds, nullptr, nullptr);
    }
    // As runProgramWithin, for as long as it takes.
    ProgramRun runProgram(const std::vector<std::string>& words, const std::string& input) {
        return runProgramWithin(words, input, 0);
    }
    // The value of an environment variable; empty when it is not set.
    virtual std::string environmentValue(const char* name) = 0;
    // Whether two paths name one file: the same file where both exist (links followed), else
    // the same place once made absolute with their links resolved.
    virtual bool sameFile(const char* first, const char* second) = 0;
    // A whole file's bytes; false when it cannot be read.
    virtual bool readWholeFile(const char* path, std::string& content) = 0;
    // The process's current folder, with '/' between its parts; empty when unknown.
    virtual std::string currentFolder() = 0;
};

// The services in use.
OsServices& os();

}  // namespace frame

#endif
