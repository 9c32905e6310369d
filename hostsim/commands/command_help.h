// What a command takes, for help NAME, the docstrings of hostcmds and Tab completion: a
// built-in's flags from its row, a plug-in command's from its deliverable's flag table.
#ifndef HOSTSIM_COMMANDS_COMMAND_HELP_H
#define HOSTSIM_COMMANDS_COMMAND_HELP_H

#include <string>
#include <vector>

namespace hostsim {

class Session;

// Lines that say what the command is and each of its flags; empty for no such command.
std::string describeCommand(Session& session, const std::string& name);
// Its flags as typed: "-n", "-name", ... (none for a command without a table).
std::vector<std::string> flagWordsOf(Session& session, const std::string& name);

}  // namespace hostsim

#endif
