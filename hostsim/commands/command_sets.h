// The host's own commands, one table per command set, each row as a plug-in's command row:
// the name, the flags, the function.
#ifndef HOSTSIM_COMMANDS_COMMAND_SETS_H
#define HOSTSIM_COMMANDS_COMMAND_SETS_H

#include <functional>
#include <vector>

#include "commands/command_arguments.h"

namespace hostsim {

class Session;

using BuiltinCommand = std::function<Value(Session&, const CommandArguments&)>;

struct BuiltinRow {
    const char* name;
    std::vector<FlagSpec> flags;
    BuiltinCommand run;
    bool readsOwnWords = false;  // the flags above are not read; the command reads words()
};

using CommandSet = std::vector<BuiltinRow>;

const CommandSet& outputCommands();         // print
const CommandSet& pluginCommands();         // loadPlugin, unloadPlugin, pluginInfo
const CommandSet& sceneCommands();          // nodes, selection, attributes, fluid growth
const CommandSet& timeCommands();           // currentTime, playbackOptions, play, expression
const CommandSet& fluidContentsCommands();  // getFluidAttr, fluidImage
const CommandSet& sceneFileCommands();      // file, batchRender
const CommandSet& sessionCommands();        // help, quit, exit
const CommandSet& pythonCommands();         // python (and the Python module hostcmds)
const CommandSet& scriptCommands();         // eval, source

// Every set, in the order the session registers them.
std::vector<const CommandSet*> allCommandSets();

// A close of the session asked by the program that holds the host (the hostsim package), so
// that no call of hostcmds loses its session while it runs: `close` runs at once when no such
// call is in progress; asked from inside one, it runs as the outermost call returns, which
// then raises HostError; asked from another thread, it waits until the calls in progress have
// returned. False when it was put off until the outermost call returns.
bool closeBetweenCalls(const std::function<void()>& close);

// The functions of hostcmds stay in the module while the host's commands stay as they are; a
// call of hostcmds and the start of each Python text take out the ones that no longer stand,
// and so does this, after a session opens or closes.
void catchUpHostcmds();

// While a program holds the host as a module: from takeCtrlCForCalls on, Ctrl-C stops the
// host's call in progress, and between calls reaches the program's own handler as before;
// giveCtrlCBack puts the program's handler back (unless it has set another since). Set up once
// a session, so that a call costs no system call for it.
void takeCtrlCForCalls();
void giveCtrlCBack();

// While a program's Python calls the host, the host lets the program's other Python threads
// run where it waits: letPythonThreadsRun at the points where it looks for Ctrl-C (every
// hundredth of a second at most), waitLettingPythonRun for a wait in real time. A thread that
// calls the host meanwhile waits for the call in progress to return.
void letPythonThreadsRun();
void waitLettingPythonRun(unsigned int milliseconds);

}  // namespace hostsim

#endif
