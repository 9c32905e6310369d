/*
 * Brings plug-in libraries into the host, takes them out again and answers lookups over those it
 * holds. A load turns the given text into a path, refuses what the file alone can rule out, then
 * opens the library, checks its exports and only then runs its initializePlugin. The list of
 * loaded plug-ins is shared with the command registry and the calls into plug-in code, which refer
 * to a plug-in by its id. Unloading has a fixed order: uninitializePlugin, then the commands still
 * registered, then the library, because a command's creator points into that library.
 */
#include "plugins/plugin_manager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "plugins/library_file.h"

namespace hostsim {
namespace {

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// The text of a name declared in the host interface, so that a misspelt entry does not compile.
#define BRELT_ENTRY_NAME(declared) (static_cast<void>(sizeof(&(declared))), #declared)

// Null when the library lacks the symbol; load tests for that before it keeps the plug-in.
PluginEntryPoint entryPoint(const DynamicLibrary& library, const char* name) {
    return reinterpret_cast<PluginEntryPoint>(library.symbol(name));
}

// A path the system loader opens as it stands: a bare file name would send it searching the
// library path instead of the folder where the file was found.
std::string loadablePath(const std::string& path) {
    if (path.find_first_of("/\\") != std::string::npos) return path;
#if defined(_WIN32)
    return ".\\" + path;
#else
    return "./" + path;
#endif
}

// {"a", "b"} gives "a, b"; an empty list gives an empty text, which load words as "empty" in its
// message.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

std::string PluginManager::nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.find_last_of('.');
    // "plugins/emberPush.mll" gives "emberPush". A dot in first place does not start an extension,
    // so ".mll" stays whole instead of becoming an empty name.
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// Comes back empty only for a name without a dot that no folder has, which lets load tell that
// case from a missing file. Any other text yields a path that may not exist, so the caller still
// has to check it.
std::string PluginManager::resolve(const std::string& pathOrName) const {
    if (pathOrName.find_first_of("/\\") != std::string::npos) return pathOrName;
    // a bare file name: the file of that name here, else in the plug-in path ("emberPush.mll"
    // as "emberPush"); a bare name: NAME.mll in the plug-in path
    std::error_code ignored;
    const bool hasExtension = pathOrName.find('.') != std::string::npos;
    if (hasExtension && std::filesystem::is_regular_file(pathOrName, ignored)) return pathOrName;
    const std::string suffix = ".mll";
    // The size test keeps the start position for compare from wrapping below zero, and leaves out
    // a bare ".mll", which has no name before the suffix.
    const bool isPluginFile =
        pathOrName.size() > suffix.size() &&
        pathOrName.compare(pathOrName.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (hasExtension && !isPluginFile) return pathOrName;
    const std::string fileName = isPluginFile ? pathOrName : pathOrName + suffix;
    // The first folder that has the file wins, so the order of the plug-in path decides between
    // files of the same name.
    for (const std::string& folder : options_.pluginPath) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / fileName;
        if (std::filesystem::is_regular_file(candidate, ignored)) return candidate.string();
    }
    return hasExtension ? pathOrName : "";
}

bool PluginManager::load(const std::string& pathOrName) {
    auto fail = [&](const std::string& message) {
        host_.reportError("loadPlugin: " + message);
        return false;
    };
    const std::string path = resolve(pathOrName);
    if (path.empty()) {
        std::string folders = joined(options_.pluginPath);
        return fail("no plug-in named " + inQuotes(pathOrName) + " in the plug-in path (" +
                    (folders.empty() ? "empty" : folders) + ").");
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return fail("no such plug-in file: " + inQuotes(path) + ".");
    const std::string name = nameOf(path);
    // Plug-ins are looked up by name alone, so two files called emberPush.mll in different folders
    // cannot be loaded together.
    if (find(name) != nullptr) return fail("plug-in " + inQuotes(name) + " is already loaded.");

    // One library, one plug-in: the same file under another name (a link, a second path) would
    // run initializePlugin again on the copy already mapped.
    for (const auto& loaded : plugins_) {
        std::error_code ignored;
        if (std::filesystem::equivalent(path, loaded->path, ignored))
            return fail(inQuotes(path) + " is plug-in " + inQuotes(loaded->name) +
                        ", which is already loaded from " + inQuotes(loaded->path) + ".");
    }

    // Say plainly what the system loader would only hint at, or crash on.
    const LibraryFile file = inspectLibraryFile(path);
    // Pointers of 8 bytes give 64. The zero case goes first below, or a file of another format
    // would be reported as a 0-bit library.
    const int hostWordSize = static_cast<int>(sizeof(void*) * 8);
    if (file.wordSize == 0)
        return fail(inQuotes(path) +
                    " is not a plug-in library: it is neither an ELF nor a PE file.");
    if (file.wordSize != hostWordSize)
        return fail(inQuotes(path) + " is a " + std::to_string(file.wordSize) +
                    "-bit library; this host is " + std::to_string(hostWordSize) +
                    "-bit and loads only " + std::to_string(hostWordSize) + "-bit plug-ins.");
    if (!file.problem.empty())
        return fail(inQuotes(path) + " is not a plug-in library: " + file.problem + ".");

    // Owned here until it moves into plugins_, so a refusal before that destroys it together with
    // its library member and leaves the list as it was.
    auto plugin = std::make_unique<LoadedPlugin>();
    std::string reason;
    if (!plugin->library.open(loadablePath(path), reason))
        return fail(inQuotes(path) + " is not a plug-in library: " + reason + ".");
    // A second look for duplicates, now by what was mapped: the file comparison above counts a
    // failed comparison as different and goes on.
    for (const auto& loaded : plugins_)
        if (loaded->library.sameMapping(plugin->library))
            return fail(inQuotes(path) + " is plug-in " + inQuotes(loaded->name) +
                        ", which is already loaded from " + inQuotes(loaded->path) + ".");
    plugin->initialize = entryPoint(plugin->library, BRELT_ENTRY_NAME(initializePlugin));
    plugin->uninitialize = entryPoint(plugin->library, BRELT_ENTRY_NAME(uninitializePlugin));
    const char* apiVersion =
        static_cast<const char*>(plugin->library.symbol(BRELT_ENTRY_NAME(MApiVersion)));
    if (plugin->initialize == nullptr)
        return fail(inQuotes(path) + " is not a plug-in: it exports no initializePlugin.");
    if (plugin->uninitialize == nullptr)
        return fail(inQuotes(path) + " is not a plug-in: it exports no uninitializePlugin.");
    if (apiVersion == nullptr)
        return fail(inQuotes(path) + " is not a plug-in: it exports no MApiVersion.");
    // callEntry uses the installed calls without a null test, so they have to be there before
    // initializePlugin is run.
    if (PluginCode::installed() == nullptr)
        return fail(inQuotes(path) + " is not a plug-in: it does not link the host API library.");
    const std::size_t size = plugin->library.symbolSize(apiVersion);
    // 0: the platform cannot tell; more than 7: padding that some builds (sanitizers) add
    bool wellFormed = size == 0 || size >= 7;
    // Stops at the first character that is not a digit: "2012" ends the loop at its NUL, index 4,
    // and nothing beyond is read even when the size is unknown. Index 6 is read below only after
    // six digits.
    for (int i = 0; wellFormed && i < 6; ++i)
        wellFormed = std::isdigit(static_cast<unsigned char>(apiVersion[i])) != 0;
    if (!wellFormed || apiVersion[6] != '\0')
        return fail(inQuotes(path) +
                    " declares no valid MApiVersion (six digits and a NUL are expected).");
    // Six digits make at most 999999, so the conversion neither throws nor overflows. Both ends of
    // the range are accepted: "201200" passes, "201201" does not.
    const int declared = std::stoi(std::string(apiVersion, 6));
    if (declared < kOldestApiVersion || declared > kHostApiVersion)
        return fail(inQuotes(path) + " declares host API " + std::string(apiVersion, 6) +
                    "; this host serves " + std::to_string(kOldestApiVersion) + " to " +
                    std::to_string(kHostApiVersion) + ".");

    plugin->id = nextId_++;
    plugin->name = name;
    plugin->path = path;
    plugin->apiVersion = declared;
    // The object is on the heap, so this reference survives the vector growing, as when
    // initializePlugin loads another plug-in. It joins the list before the call because
    // apiVersionInEffect finds the running plug-in there by id and would otherwise answer with the
    // host's version.
    LoadedPlugin& loaded = *plugin;
    plugins_.push_back(std::move(plugin));

    loaded.loading = true;
    const bool initialized = callEntry(loaded, loaded.initialize, "initializePlugin");
    loaded.loading = false;
    if (initialized) return true;

    const std::vector<std::string> registered = commandsOf(loaded.id);
    if (registered.empty()) {
        // Destroys what `loaded` refers to, so the message uses the local name.
        release(loaded);
        return fail("initializePlugin of " + inQuotes(name) +
                    " failed; the plug-in is not loaded.");
    }
    // Keep what it registered usable (and its creators mapped) until it is unloaded.
    return fail("initializePlugin of " + inQuotes(name) +
                " failed; it stays loaded with the commands it registered: " + joined(registered) +
                ".");
}

bool PluginManager::unload(const std::string& name) {
    LoadedPlugin* plugin = find(name);
    if (plugin == nullptr) {
        host_.reportError("unloadPlugin: no plug-in named " + inQuotes(name) + " is loaded.");
        return false;
    }
    // Unmapping a library whose code is still on the call stack would leave that code nothing to
    // return to. The whole stack counts, so a plug-in waiting for another one's command to finish
    // is refused too.
    if (isRunning(plugin->id)) {
        host_.reportError("unloadPlugin: " + inQuotes(name) +
                          " cannot be unloaded while its own code is running.");
        return false;
    }
    if (!callEntry(*plugin, plugin->uninitialize, "uninitializePlugin")) {
        host_.reportError("unloadPlugin: uninitializePlugin of " + inQuotes(name) +
                          " failed; the plug-in stays loaded.");
        return false;
    }
    // Has to come before release, or the registry would keep creators that point into a library
    // that is gone. Empty when uninitializePlugin deregistered everything itself.
    std::vector<std::string> left = dropCommands(plugin->id);
    if (!left.empty())
        host_.reportWarning("unloadPlugin: " + inQuotes(name) +
                            " left commands registered; the host removed them: " + joined(left) +
                            ".");
    release(*plugin);
    return true;
}

// Newest first. The loop asks for the last entry afresh each time, so it also copes with a list
// that changes during uninitializePlugin.
void PluginManager::unloadAll() {
    while (!plugins_.empty()) {
        LoadedPlugin& plugin = *plugins_.back();
        // The result is ignored, since nothing may stay loaded here; callEntry still reports what
        // was thrown.
        callEntry(plugin, plugin.uninitialize, "uninitializePlugin");
        dropCommands(plugin.id);
        release(plugin);
    }
}

// Matches by address and destroys the entry, so pointers from find or byId to this plug-in dangle
// afterwards. Its commands must already be gone.
void PluginManager::release(LoadedPlugin& plugin) {
    plugins_.erase(std::remove_if(plugins_.begin(), plugins_.end(),
                                  [&](const std::unique_ptr<LoadedPlugin>& candidate) {
                                      return candidate.get() == &plugin;
                                  }),
                   plugins_.end());
}

LoadedPlugin* PluginManager::find(const std::string& name) const {
    for (auto& plugin : plugins_)
        if (plugin->name == name) return plugin.get();
    return nullptr;
}

LoadedPlugin* PluginManager::byId(unsigned int id) const {
    for (auto& plugin : plugins_)
        if (plugin->id == id) return plugin.get();
    return nullptr;
}

std::vector<std::string> PluginManager::names() const {
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) names.push_back(plugin->name);
    return names;
}

std::vector<std::string> PluginManager::available() const {
    std::vector<std::string> found;
    for (const std::string& folder : options_.pluginPath) {
        std::error_code unreadable;
        // With an error code, a folder that is missing or cannot be read ends its own loop instead
        // of throwing, and the search goes on with the next folder.
        for (std::filesystem::directory_iterator entry(folder, unreadable), end;
             !unreadable && entry != end; entry.increment(unreadable)) {
            const std::filesystem::path& file = entry->path();
            std::error_code notAFile;
            if (file.extension() == ".mll" && entry->is_regular_file(notAFile))
                found.push_back(file.stem().string());
        }
    }
    // unique removes only neighbours, so the sort comes first; a plug-in present in two folders is
    // then listed once.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace hostsim
