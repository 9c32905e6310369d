// The loader's narrow interface to the session that owns it: the one way the plug-in side of
// the host reaches back up, so that plugins/ never includes the session itself.
#ifndef HOSTSIM_PLUGINS_PLUGIN_HOST_H
#define HOSTSIM_PLUGINS_PLUGIN_HOST_H

#include <string>
#include <vector>

namespace hostsim {

class Journal;

// What the session tells the loader at start: whom to refuse and where to look.
struct PluginOptions {
    std::vector<std::string> refuseRegister;    // command names whose registration is refused
    std::vector<std::string> refuseDeregister;  // command names whose deregistration is refused
    std::vector<std::string> pluginPath;        // folders searched by "loadPlugin NAME"
};

class PluginHost {
  public:
    virtual ~PluginHost() = default;
    virtual void reportError(const std::string& text) = 0;
    virtual void reportWarning(const std::string& text) = 0;
    virtual Journal& journal() = 0;
    // Whether `name` is one of the host's own commands (a plug-in may not take it).
    virtual bool isBuiltinCommand(const std::string& name) const = 0;
};

}  // namespace hostsim

#endif
