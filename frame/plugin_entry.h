// The plug-in frame's entry contract. The frame owns the exported entry points and runs the
// load and unload algorithms; a deliverable only describes itself in one PluginRow.
#ifndef BRELT_FRAME_PLUGIN_ENTRY_H
#define BRELT_FRAME_PLUGIN_ENTRY_H

#include "host_api.h"

namespace frame {

// How a load or unload message reaches the script editor.
enum class Channel {
    none,            // no message at all
    commandInfo,     // MPxCommand::displayInfo
    commandWarning,  // MPxCommand::displayWarning
    commandError,    // MPxCommand::displayError
    globalInfo,      // MGlobal::displayInfo
    statusPerror,    // MStatus::perror on the failing status
};

struct Message {
    Channel channel;
    const char* text;
};

struct CommandRow {
    const char* name;
    MCreatorFunction creator;
    Message loadFailed;    // shown when registering this command fails
    Message unloadFailed;  // shown when deregistering this command fails
};

// A deliverable's command rows, in registration order; the count comes from the array.
struct CommandTable {
    template <unsigned int Count>
    constexpr CommandTable(const CommandRow (&table)[Count]) : rows(table), count(Count) {}
    const CommandRow* begin() const { return rows; }
    const CommandRow* end() const { return rows + count; }
    const CommandRow* rows;
    unsigned int count;
};

// One deliverable: what the host shows for it, its commands in registration order, and the
// messages for a load or unload in which every command succeeded.
struct PluginRow {
    const char* vendor;
    const char* version;
    CommandTable commands;
    Message loaded;
    Message unloaded;
    // Called first at every load, so that module-level state starts afresh even where the
    // platform keeps the library mapped between loads; null when there is none.
    void (*resetModuleState)();
};

// Defined once by each deliverable.
extern const PluginRow thePluginRow;

// Nothing thrown inside a deliverable reaches the host, which may not catch it: what a
// creator, a doIt or an entry point throws becomes an error line and a failing status.
// Shows "Failure Error : <where> stopped on an exception: <what>." and returns the failure.
MStatus reportException(const char* where, const char* what);
MStatus reportCurrentException(const char* where);  // inside a catch block

// A command class as the host runs it: the deliverable's own doIt inside the catch ladder.
template <class Command>
class Guarded final : public Command {
  public:
    MStatus doIt(const MArgList& args) override {
        try {
            return Command::doIt(args);
        } catch (...) {
            return reportCurrentException("the command");
        }
    }
};

// The creator of every command class: one object on the heap, handed over as its base; null
// (after the error line) when making it throws.
template <class Command>
void* createCommand() {
    try {
        return static_cast<MPxCommand*>(new Guarded<Command>());
    } catch (...) {
        reportCurrentException("making the command");
        return nullptr;
    }
}

}  // namespace frame

#endif
