/*
 * Implements the operating-system services on the platform's own calls, letting functions supplied
 * by the host process take over some of them. os() hands out one shared object, whose methods
 * first ask processOverride() for the host's table where a hook exists and otherwise use the
 * standard library or the system. Running a program takes two steps on POSIX systems: runChild
 * starts the child with three pipes, and exchangeWithChild moves data through them until the
 * outputs close, time runs out or the caller stops it. The child is then reaped and its result
 * returned in a ProgramRun.
 */
#include "os_services.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
// Declared at global scope because a declaration inside namespace frame would name a different
// variable.
extern char** environ;
#endif

namespace frame {
namespace {

// The host process's override, looked up once.
const BreltOsOverride* processOverride() {
    // The static keeps the function's address, not its answer: lookup() is called again on each
    // use, so the host may return a different table, or null, from one call to the next. The
    // address is settled at the first call; a function that appears later is not noticed.
    static const BreltOsOverrideFunction lookup = [] {
#if defined(_WIN32)
        // the process's own program, then the library that implements the host API
        FARPROC found = GetProcAddress(GetModuleHandleA(nullptr), "breltOsOverride");
        HMODULE hostLibrary = nullptr;
        // Any address inside a module identifies it here, so a function of the host API leads to
        // its library. The reference count is left alone, so there is no handle to release
        // afterwards.
        if (found == nullptr &&
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(&MGlobal::executeCommandStringResult),
                               &hostLibrary))
            found = GetProcAddress(hostLibrary, "breltOsOverride");
        return reinterpret_cast<BreltOsOverrideFunction>(reinterpret_cast<void*>(found));
#else
        return reinterpret_cast<BreltOsOverrideFunction>(dlsym(RTLD_DEFAULT, "breltOsOverride"));
#endif
    }();
    return lookup != nullptr ? lookup() : nullptr;
}

#if !defined(_WIN32)
// How a child's outputs were gathered.
enum class Exchange { finished, outOfTime, stopped };

// Feeds `input` to the child and gathers what it writes, until it has closed both outputs,
// the steady clock passes `deadline` (none when 0), or `stop(context)` answers true. Writing to a
// child that stopped reading must not end this process: SIGPIPE is held back in this thread
// meanwhile, and one that arrived is taken back before the mask is restored.
Exchange exchangeWithChild(int toChild, int fromOutput, int fromErrors, const std::string& input,
                           std::chrono::steady_clock::time_point deadline, bool (*stop)(void*),
                           void* context, ProgramRun& run) {
    // Stays finished unless the deadline or the stop callback breaks the loop, so the caller kills
    // the child in those two cases alone.
    Exchange ending = Exchange::finished;
    constexpr int kStopSliceMilliseconds = 100;
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The child was spawned before this point, so it does not inherit the blocked signal. With
    // SIGPIPE blocked, a write to a closed pipe fails with EPIPE and is handled below as an
    // ordinary error.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::size_t written = 0;
    if (input.empty()) {
        close(toChild);
        toChild = -1;
    }
    char buffer[4096];
    // A descriptor set to -1 means that stream is done and closed. poll skips negative descriptors
    // and reports no events for them, so the three slots keep their places throughout.
    while (toChild >= 0 || fromOutput >= 0 || fromErrors >= 0) {
        pollfd watched[3] = {
            {toChild, POLLOUT, 0}, {fromOutput, POLLIN, 0}, {fromErrors, POLLIN, 0}};
        int wait = -1;
        if (deadline != std::chrono::steady_clock::time_point()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The remainder is cut to whole milliseconds, so 0.4 ms left counts as expired.
            if (left.count() <= 0) {
                ending = Exchange::outOfTime;
                break;
            }
            wait = static_cast<int>(left.count());
        }
        if (stop != nullptr) {
            if (stop(context)) {
                ending = Exchange::stopped;
                break;
            }
            // A wait of -1 would sleep until a pipe stirs, leaving stop unasked. With 250 ms left
            // the wait becomes 100; with 30 ms left it stays 30, so the deadline is still met.
            if (wait < 0 || wait > kStopSliceMilliseconds) wait = kStopSliceMilliseconds;
        }
        if (poll(watched, 3, wait) < 0) {
            // A signal handler ran during the wait; starting the round again recomputes the time
            // left.
            if (errno == EINTR) continue;
            break;
        }
        // Tests for any event, since poll also reports an error or hang-up that was not asked for,
        // and the write is what turns it into an errno.
        if (toChild >= 0 && watched[0].revents != 0) {
            const ssize_t sent = write(toChild, input.data() + written, input.size() - written);
            if (sent > 0) written += static_cast<std::size_t>(sent);
            // Closing after the last byte gives the child its end of file. A lasting error such as
            // EPIPE closes the pipe too and drops the remaining input, without failing the run.
            if ((sent < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
                close(toChild);
                toChild = -1;
            }
        }
        int* sources[2] = {&fromOutput, &fromErrors};
        std::string* sinks[2] = {&run.output, &run.errors};
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts as an event as well: read then returns what is still buffered, and
            // 0 once the pipe is empty.
            if (*sources[i] < 0 || watched[i + 1].revents == 0) continue;
            const ssize_t got = read(*sources[i], buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(*sources[i]);
                *sources[i] = -1;
            }
        }
    }
    // After an early end some pipes are still open; those already closed are -1 and must not be
    // closed twice.
    for (int fd : {toChild, fromOutput, fromErrors})
        if (fd >= 0) close(fd);
    const timespec noWait = {0, 0};
    // Must come before the mask is restored: a SIGPIPE still pending would be delivered at that
    // moment and, by default, end the process. The zero timeout makes this return at once when
    // none is pending.
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ending;
}

// Starts words[0], exchanges data with it and reaps it. A failure to start returns early with
// started false and failure set, after closing the pipe ends opened so far.
ProgramRun runChild(const std::vector<std::string>& words, const std::string& input,
                    unsigned int limitMilliseconds, bool (*stop)(void*), void* context) {
    ProgramRun run;
    if (words.empty()) {
        run.failure = "no program named";
        return run;
    }
    int in[2], out[2], err[2];
    // In each pair [0] is the read end and [1] the write end. Close-on-exec keeps these ends out
    // of programs started by other threads, where a stray write end would hold back end of file.
    if (pipe2(in, O_CLOEXEC) != 0) {
        run.failure = std::strerror(errno);
        return run;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        run.failure = std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return run;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        run.failure = std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        return run;
    }
    // The pointers lead into the strings of words, which must stay unchanged until the spawn
    // returns; the list has to end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A descriptor made by dup2 does not carry close-on-exec, so the child keeps its three
    // standard streams while the original pipe ends vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held a write end of out or err itself,
    // reading them would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (failed != 0) {
        for (int fd : {in[1], out[0], err[0]}) close(fd);
        run.notFound = failed == ENOENT;
        run.failure = std::strerror(failed);
        return run;
    }
    run.started = true;
    // The default time point stands for no limit. The clock starts after the spawn, so the time
    // taken to start the program is not counted.
    const auto deadline = limitMilliseconds == 0 ? std::chrono::steady_clock::time_point()
                                                 : std::chrono::steady_clock::now() +
                                                       std::chrono::milliseconds(limitMilliseconds);
    const Exchange ending =
        exchangeWithChild(in[1], out[0], err[0], input, deadline, stop, context, run);
    if (ending == Exchange::outOfTime) {
        // The child is reaped only further down, so its process number still belongs to it here.
        kill(child, SIGKILL);  // it answers no more: its time is up
        run.timedOut = true;
        run.failure =
            words[0] + " did not answer within " +
            (limitMilliseconds % 1000 == 0 ? std::to_string(limitMilliseconds / 1000) + " s"
                                           : std::to_string(limitMilliseconds) + " ms") +
            " and was ended";
    } else if (ending == Exchange::stopped) {
        kill(child, SIGKILL);
        run.stopped = true;
        run.failure = words[0] + " was ended: its caller stopped";
    }
    int status = 0;
    // Collects the child's status so that it does not remain as a zombie; a wait cut short by a
    // signal is repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
#endif

// A host may fill in just some of the hooks: each use checks both the table and the single entry
// for null, and falls back to the platform on its own.
class RealOsServices : public OsServices {
  public:
    void sleepMilliseconds(unsigned int milliseconds) override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->sleepMilliseconds != nullptr)
            return host->sleepMilliseconds(milliseconds);
        waitInRealTime(host, milliseconds);
    }
    // The second choice for waiting, used when the host gives no sleepMilliseconds. Its hook,
    // waitMilliseconds, is called once per slice by sleepUnlessInterrupted.
    static void waitInRealTime(const BreltOsOverride* host, unsigned int milliseconds) {
        if (host != nullptr && host->waitMilliseconds != nullptr)
            return host->waitMilliseconds(milliseconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    // The callback is called without a null check, so it must be given. A wait of 0 ms sleeps not
    // at all in the sliced path and asks it once.
    bool sleepUnlessInterrupted(unsigned int milliseconds, bool (*interrupted)(void*),
                                void* context) override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->sleepMilliseconds != nullptr) {
            // the host's clock takes the whole wait at once
            sleepMilliseconds(milliseconds);
            return interrupted(context);
        }
        constexpr unsigned int kSlice = 100;
        // 250 ms runs as 100, 100 and 50. The callback is asked after the first two slices, and
        // after the last one by the final return, so it is not asked twice in a row at the end.
        for (unsigned int left = milliseconds; left > 0;) {
            const unsigned int slice = left < kSlice ? left : kSlice;
            waitInRealTime(host, slice);
            left -= slice;
            if (left > 0 && interrupted(context)) return true;
        }
        return interrupted(context);
    }
    bool removeFile(const char* path) override {
        // Only a file, or a link (not its target): a folder, a pipe or a device the path names
        // is left as it is.
        std::error_code unknown;
        // The check precedes the host's hook and so binds it too. It matters for the fallback as
        // well, since remove on POSIX systems also deletes an empty folder. If the kind cannot be
        // determined, removal is still attempted and its result decides.
        const std::filesystem::file_status kind = std::filesystem::symlink_status(path, unknown);
        if (!unknown && std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind) &&
            !std::filesystem::is_symlink(kind))
            return false;
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->removeFile != nullptr) return host->removeFile(path) != 0;
        return std::remove(path) == 0;
    }
    int random32767() override {
        // RAND_MAX is 32767 on the host's own platform; where it is larger (2^31 - 1 here),
        // the top 15 bits of the draw keep it uniform.
        constexpr unsigned long kRange = static_cast<unsigned long>(RAND_MAX) + 1ul;
        // With RAND_MAX at 2^31 - 1 the divisor is 65536: a draw of 65535 gives 0 and the largest
        // draw gives 32767. With RAND_MAX at 32767 the divisor is 1 and the draw passes unchanged.
        return static_cast<int>(static_cast<unsigned long>(std::rand()) / (kRange / 32768ul));
    }
    double nowMilliseconds() override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->nowMilliseconds != nullptr) return host->nowMilliseconds();
        return std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Has a hook separate from that of nowMilliseconds, so a host that replaces only the latter
    // leaves this on the steady clock.
    double spentMilliseconds() override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->spentMilliseconds != nullptr) return host->spentMilliseconds();
        return std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Consults no host hook, and can jump when the system time is set; intervals belong on
    // nowMilliseconds.
    double wallClockSeconds() override {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // Follows links, so a link to a folder is reported as notAFile. A missing file yields the
    // default stamp, and a file whose change time cannot be read keeps its size with changed left
    // at 0.
    FileStamp fileStamp(const char* path) override {
        FileStamp stamp;
        std::error_code missing;
        const std::filesystem::file_status kind = std::filesystem::status(path, missing);
        if (!missing && std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind)) {
            stamp.notAFile = true;
            return stamp;
        }
        const auto size = std::filesystem::file_size(path, missing);
        if (missing) return stamp;
        stamp.exists = true;
        stamp.size = size;
        const auto changed = std::filesystem::last_write_time(path, missing);
        if (missing) return stamp;
        stamp.changed = static_cast<long long>(changed.time_since_epoch().count());
        const BreltOsOverride* host = processOverride();
        if (host == nullptr || host->nowMilliseconds == nullptr) {
            // the file clock's own now, so that no conversion between clocks is needed
            const auto age = std::filesystem::file_time_type::clock::now() - changed;
            stamp.ageSeconds = std::chrono::duration<double>(age).count();
        }
        return stamp;
    }
    // The size is passed explicitly, so zero bytes within the text are written too. The flush
    // makes the text leave the buffer before the call returns.
    void writeOutput(const char* text, std::size_t size) override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->writeOutput != nullptr) return host->writeOutput(text, size);
        std::fwrite(text, 1, size, stdout);
        std::fflush(stdout);
    }
    ProgramRun runProgramUnless(const std::vector<std::string>& words, const std::string& input,
                                unsigned int limitMilliseconds, bool (*stop)(void*),
                                void* context) override {
#if defined(_WIN32)
        (void)input;
        (void)limitMilliseconds;
        (void)stop;
        (void)context;
        ProgramRun run;
        run.failure = "running " + (words.empty() ? std::string("a program") : words[0]) +
                      " is not available on this platform";
        return run;
#else
        return runChild(words, input, limitMilliseconds, stop, context);
#endif
    }
    bool sameFile(const char* first, const char* second) override {
        std::error_code unknown;
        // When both exist their identity is compared, so two hard links to one file count as the
        // same. Otherwise the paths are compared as places: "a/../b.txt" and "b.txt" match even
        // before b.txt is created.
        if (std::filesystem::exists(first, unknown) && std::filesystem::exists(second, unknown))
            return std::filesystem::equivalent(first, second, unknown) && !unknown;
        const auto place = [](const char* path) {
            std::error_code failed;
            const std::filesystem::path whole =
                std::filesystem::weakly_canonical(std::filesystem::absolute(path, failed), failed);
            return failed ? std::filesystem::path(path).lexically_normal() : whole;
        };
        return place(first) == place(second);
    }
    bool readWholeFile(const char* path, std::string& content) override {
        std::ifstream file(path, std::ios::binary);
        // A file that cannot be opened leaves content untouched; it is cleared only after this.
        if (!file) return false;
        // read in blocks straight into the text: a long file is held once, not copied
        content.clear();
        char block[1 << 16];
        // A short last block makes read fail yet still counts bytes: 70000 bytes arrive as 65536,
        // then 4464, then 0, which ends the loop. End of file is not an error, so the return tests
        // bad() alone.
        while (file.read(block, sizeof block) || file.gcount() > 0)
            content.append(block, static_cast<std::size_t>(file.gcount()));
        return !file.bad();
    }
    std::string currentFolder() override {
        std::error_code unknown;
        const std::filesystem::path here = std::filesystem::current_path(unknown);
        return unknown ? std::string() : here.generic_string();
    }
    std::string environmentValue(const char* name) override {
        const char* value = std::getenv(name);
        // A variable that is unset and one set to an empty value look the same to the caller.
        return value != nullptr ? value : "";
    }
    bool replaceFile(const char* path, const std::string& content, std::string& why) override {
        return replaceFileInPieces(
            path, [&content](const PieceWriter& write) { write(content); }, why);
    }
    bool canReplaceFile(const char* path, std::string& why) override {
        const BreltOsOverride* host = processOverride();
        // The host's hook is not tried out, so its write may still fail later in
        // replaceFileInPieces.
        if (host != nullptr && host->replaceFile != nullptr) return true;
        return canWriteFile(path, why);
    }
    bool replaceFileInPieces(const char* path,
                             const std::function<void(const PieceWriter&)>& produce,
                             std::string& why) override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->replaceFile != nullptr) {
            // The hook takes the content as one block, so the pieces are joined in memory first; a
            // nonzero answer means success. Without the hook, produce goes straight to
            // writeFileWhole.
            std::string content;
            produce([&content](const std::string& piece) { content += piece; });
            if (host->replaceFile(path, content.data(), content.size()) != 0) return true;
            why = std::string("the host could not write ") + path;
            return false;
        }
        return writeFileWhole(path, produce, why);
    }
};

// Holds no data members; what lasts between calls is the looked-up function address and the
// library's rand state.
RealOsServices realServices;

}  // namespace

OsServices& os() {
    return realServices;
}

}  // namespace frame
