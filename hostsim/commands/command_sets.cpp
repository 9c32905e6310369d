/*
 * Gathers the command tables as pointers to each set's own table, so no row is copied here.
 */
#include "commands/command_sets.h"

namespace hostsim {

std::vector<const CommandSet*> allCommandSets() {
    return {&outputCommands(),  &pluginCommands(),        &sceneCommands(),
            &timeCommands(),    &fluidContentsCommands(), &sceneFileCommands(),
            &sessionCommands(), &pythonCommands(),        &scriptCommands()};
}

}  // namespace hostsim
