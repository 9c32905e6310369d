// A deliverable's flag table: for each command it registers, what it does and the flags it
// reads, short and long. The table lies beside the plug-in file (NAME.flags.json beside
// NAME.mll); only the host reads it, for help, Python docstrings and Tab completion.
#ifndef HOSTSIM_PLUGINS_FLAG_TABLE_H
#define HOSTSIM_PLUGINS_FLAG_TABLE_H

#include <string>
#include <vector>

namespace hostsim {

struct FlagHelp {
    std::string shortName, longName;  // without the dash
    std::string takes;                // what its value is
    std::string does;
};

struct CommandHelp {
    std::string name;
    std::string does;
    std::vector<FlagHelp> flags;
};

// The table beside the plug-in file at `pluginPath`; empty when there is none or it does not
// read as one.
std::vector<CommandHelp> readFlagTable(const std::string& pluginPath);

}  // namespace hostsim

#endif
