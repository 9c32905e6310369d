// How the host runs plug-in code. Only the host API library knows the API's classes (the
// plug-in object, the argument list, the command base), so it provides these calls when it
// loads; every plug-in links that library, so they are in place before any plug-in code runs.
// The rest of the host never touches an API class.
#ifndef HOSTSIM_PLUGINS_PLUGIN_CODE_H
#define HOSTSIM_PLUGINS_PLUGIN_CODE_H

#include <string>
#include <vector>

#include "host_api.h"

// One word of a command invocation as the host hands it to doIt.
struct ArgWord {
    std::string text;
    bool isFlag;  // written unquoted as "-name"
};

namespace hostsim {

using PluginEntryPoint = decltype(&initializePlugin);

class PluginCode {
  public:
    // Calls an entry point with the plug-in object; true on success. Nothing the plug-in
    // throws gets past it: `thrown` then says what was thrown and the call has failed.
    virtual bool callEntry(PluginEntryPoint entry, unsigned int pluginId,
                           std::string& thrown) const = 0;
    // The creator, doIt on the words, the destructor; true when doIt succeeded. As above for
    // what is thrown.
    virtual bool runCommand(MCreatorFunction creator, std::vector<ArgWord> words,
                            std::string& thrown) const = 0;

    // The calls in effect (null while the host API library is not loaded); the library sets
    // them as it loads and clears them as it goes.
    static const PluginCode* installed();
    static void install(const PluginCode* code);

  protected:
    ~PluginCode() = default;
};

}  // namespace hostsim

#endif
