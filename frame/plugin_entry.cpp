// The entry points every deliverable exports, and the load and unload algorithms.
#include "plugin_entry.h"

#include <exception>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#endif

// Two steps are needed because # does not expand its argument: used directly it would yield the
// macro's name as text. The outer macro expands the version to its digits first, and the inner one
// quotes them.
#define BRELT_STRINGIFY_DIGITS(x) #x
#define BRELT_STRINGIFY(x) BRELT_STRINGIFY_DIGITS(x)

// Six digits and a NUL: the host reads it to know which API the deliverable was built for.
BRELT_PLUGIN_EXPORT const char MApiVersion[7] = BRELT_STRINGIFY(BRELT_HOST_API_VERSION);
// The 7 counts the closing NUL. The array alone would reject a longer text but accept a shorter
// one, filling the rest with NULs.
static_assert(sizeof(BRELT_STRINGIFY(BRELT_HOST_API_VERSION)) == 7,
              "the host API version must be six digits");

namespace {

// The row's data picks the channel, so each message can go its own way; `status` matters only for
// statusPerror, which prints the text through it.
void show(const frame::Message& message, const MStatus& status) {
    const MString text(message.text);
    switch (message.channel) {
        case frame::Channel::none:
            break;
        case frame::Channel::commandInfo:
            MPxCommand::displayInfo(text);
            break;
        case frame::Channel::commandWarning:
            MPxCommand::displayWarning(text);
            break;
        case frame::Channel::commandError:
            MPxCommand::displayError(text);
            break;
        case frame::Channel::globalInfo:
            MGlobal::displayInfo(text);
            break;
        case frame::Channel::statusPerror:
            status.perror(text);
            break;
    }
}

MStatus load(MObject obj) {
    const frame::PluginRow& row = frame::thePluginRow;
    // Runs before anything is registered, so no command can start on state left from an earlier
    // load.
    if (row.resetModuleState != nullptr) row.resetModuleState();
    MFnPlugin plugin(obj, row.vendor, row.version, "Any");
    MStatus result = MStatus::kSuccess;
    for (const frame::CommandRow& command : row.commands) {
        result = plugin.registerCommand(command.name, command.creator, nullptr);
        // Stops at the first failure: if the second of three commands fails, the first stays
        // registered, the third is not tried, and only the second's loadFailed message is shown.
        if (!result) {
            // What registered before stays registered: the host decides what follows.
            show(command.loadFailed, result);
            return result;
        }
    }
    show(row.loaded, result);
    return result;
}

// Walks the same table as load, in the same order, and also stops at the first failure, leaving
// the later commands registered and `unloaded` unshown.
MStatus unload(MObject obj) {
    const frame::PluginRow& row = frame::thePluginRow;
    MFnPlugin plugin(obj, "Unknown", "Unknown", "Any");
    MStatus result = MStatus::kSuccess;
    for (const frame::CommandRow& command : row.commands) {
        result = plugin.deregisterCommand(command.name);
        if (!result) {
            show(command.unloadFailed, result);
            return result;
        }
    }
    show(row.unloaded, result);
    return result;
}

}  // namespace

// Exceptions are turned into a failing status here, so none crosses into the host that called.
MStatus initializePlugin(MObject obj) {
    try {
        return load(obj);
    } catch (...) {
        return frame::reportCurrentException("loading the plug-in");
    }
}

MStatus uninitializePlugin(MObject obj) {
    try {
        return unload(obj);
    } catch (...) {
        return frame::reportCurrentException("unloading the plug-in");
    }
}

// For example: "Failure Error : loading the plug-in stopped on an exception: out of memory."
// Building the text may itself throw, which is why it has its own try.
MStatus frame::reportException(const char* where, const char* what) {
    try {
        MString text("Failure Error : ");
        text += where;
        text += " stopped on an exception: ";
        text += what;
        text += ".";
        MGlobal::displayError(text);
    } catch (...) {
        // no memory even for the line: the failing status still tells
    }
    return MStatus::kFailure;
}

MStatus frame::reportCurrentException(const char* where) {
    try {
        // Throws the exception being handled once more to sort it by type. This must be called
        // from within a catch block: with no exception active, a bare throw ends the process.
        throw;
    } catch (const std::bad_alloc&) {
        // Must stand before std::exception, its base class, which would otherwise catch it first.
        return reportException(where, "out of memory");
    } catch (const std::exception& error) {
        return reportException(where, error.what());
    } catch (...) {
        return reportException(where, "an exception of an unknown type");
    }
}

#if defined(_WIN32)
// Kept for the life of the mapping; nothing reads it.
static HINSTANCE moduleHandle = nullptr;

// Windows calls this for thread events as well as loading and unloading, with the same instance
// each time. Returning FALSE while the library loads would make the load fail.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    moduleHandle = instance;
    return TRUE;
}
#endif
