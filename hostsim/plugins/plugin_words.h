// What the host checks of the words it hands a plug-in command: a word holding a NUL byte is
// refused, since a plug-in reads its words as C strings and would act on a cut one (a path
// that names another file); and, when asked, a flag its table does not have is warned of.
#ifndef HOSTSIM_PLUGINS_PLUGIN_WORDS_H
#define HOSTSIM_PLUGINS_PLUGIN_WORDS_H

#include <string>
#include <vector>

#include "mel/interpreter.h"
#include "plugins/flag_table.h"

namespace hostsim {

// Why `command` cannot be handed `words`, naming the word; "" when it can.
std::string refusedWord(const std::string& command, const std::vector<mel::CallArgument>& words);

// A warning for each flag of `words` that `table` does not have (by its short or long name),
// naming the command, the flag and the table's nearest name.
std::vector<std::string> unknownFlags(const CommandHelp& table,
                                      const std::vector<mel::CallArgument>& words);

}  // namespace hostsim

#endif
