// The entry points every deliverable exports, and the load and unload algorithms.
#include "plugin_entry.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#define BRELT_STRINGIFY_DIGITS(x) #x
#define BRELT_STRINGIFY(x) BRELT_STRINGIFY_DIGITS(x)

// Six digits and a NUL: the host reads it to know which API the deliverable was built for.
BRELT_PLUGIN_EXPORT const char MApiVersion[7] = BRELT_STRINGIFY(BRELT_HOST_API_VERSION);
static_assert(sizeof(BRELT_STRINGIFY(BRELT_HOST_API_VERSION)) == 7,
              "the host API version must be six digits");

namespace {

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

}  // namespace

MStatus initializePlugin(MObject obj) {
    const frame::PluginRow& row = frame::thePluginRow;
    if (row.resetModuleState != nullptr) row.resetModuleState();
    MFnPlugin plugin(obj, row.vendor, row.version, "Any");
    MStatus result = MStatus::kSuccess;
    for (const frame::CommandRow& command : row.commands) {
        result = plugin.registerCommand(command.name, command.creator, nullptr);
        if (!result) {
            // What registered before stays registered: the host decides what follows.
            show(command.loadFailed, result);
            return result;
        }
    }
    show(row.loaded, result);
    return result;
}

MStatus uninitializePlugin(MObject obj) {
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

#if defined(_WIN32)
// Kept for the life of the mapping; nothing reads it.
static HINSTANCE moduleHandle = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    moduleHandle = instance;
    return TRUE;
}
#endif
