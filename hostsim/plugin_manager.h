// Loading and unloading plug-ins: the strict loader and the host's side of the entry points.
#ifndef HOSTSIM_PLUGIN_MANAGER_H
#define HOSTSIM_PLUGIN_MANAGER_H

#include <memory>
#include <string>
#include <vector>

#include "dynamic_library.h"
#include "host_api.h"

namespace hostsim {

class Session;

using PluginEntryPoint = MStatus (*)(MObject);

struct LoadedPlugin {
    unsigned int id = 0;
    std::string name;  // the file name without folder and extension
    std::string path;
    int apiVersion = 0;           // from its MApiVersion
    std::string vendor, version;  // as given while it loaded
    bool loading = false;
    DynamicLibrary library;
    PluginEntryPoint initialize = nullptr;
    PluginEntryPoint uninitialize = nullptr;
};

class PluginManager {
  public:
    explicit PluginManager(Session& session) : session_(session) {}

    // Each reports its own error line and returns false on failure.
    bool load(const std::string& pathOrName);
    bool unload(const std::string& name);
    // At the end of a session: every plug-in is asked to unload, then dropped regardless.
    void unloadAll();

    LoadedPlugin* find(const std::string& name);
    LoadedPlugin* byId(unsigned int id);
    // The plug-in whose initializePlugin is running now, if any.
    LoadedPlugin* loadingPlugin();
    std::vector<std::string> names() const;

    // The name a plug-in is known by: its file name without folder and extension.
    static std::string nameOf(const std::string& path);

  private:
    std::string resolve(const std::string& pathOrName) const;
    MStatus callEntry(LoadedPlugin& plugin, PluginEntryPoint entry, const char* entryName);
    void release(LoadedPlugin& plugin);

    Session& session_;
    std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
    unsigned int nextId_ = 1;
};

}  // namespace hostsim

#endif
