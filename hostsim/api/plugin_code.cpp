// The host's calls into plug-in code, made here because they need the API's classes. Nothing a
// plug-in throws gets past these two ladders.
#include <exception>

#include "api/api_access.h"
#include "plugins/plugin_code.h"

namespace {

class ApiPluginCode final : public hostsim::PluginCode {
  public:
    // Constructing the object is what registers it, so the single constant below connects the host
    // to this code with no further call.
    ApiPluginCode() { install(this); }
    ~ApiPluginCode() {
        // Withdraws only its own registration; one that has replaced it since stays in place.
        if (installed() == this) install(nullptr);
    }
    ApiPluginCode(const ApiPluginCode&) = delete;
    ApiPluginCode& operator=(const ApiPluginCode&) = delete;

    bool callEntry(hostsim::PluginEntryPoint entry, unsigned int pluginId,
                   std::string& thrown) const override {
        try {
            return static_cast<bool>(entry(MObjectAccess::make(MObjectAccess::kPlugin, pluginId)));
        } catch (const std::exception& error) {
            thrown = std::string("threw: ") + error.what();
        } catch (...) {
            thrown = "threw an exception";
        }
        return false;
    }

    bool runCommand(MCreatorFunction creator, std::vector<ArgWord> words,
                    std::string& thrown) const override {
        const MArgList argList = MArgListAccess::make(std::move(words));
        // Starts as a failure, so a throw before doIt returns can't pass for success.
        MStatus status = MStatus::kFailure;
        try {
            MPxCommand* object = static_cast<MPxCommand*>(creator());
            if (object == nullptr) {
                thrown = "its creator returned no command object";
                return false;
            }
            // A ladder of its own around doIt, so that the delete below is still reached after a
            // throw. With the outer ladder alone, control would jump past it and leak the command
            // object.
            try {
                status = object->doIt(argList);
            } catch (const std::exception& error) {
                thrown = std::string("doIt threw: ") + error.what();
            } catch (...) {
                thrown = "doIt threw an exception";
            }
            delete object;
        } catch (const std::exception& error) {
            thrown = std::string("it threw: ") + error.what();
        } catch (...) {
            thrown = "it threw an exception";
        }
        // The caller has to pass thrown in empty: text left from an earlier call would turn a
        // success into false.
        return thrown.empty() && static_cast<bool>(status);
    }
};

// In place from the moment this library is mapped until it is unmapped.
const ApiPluginCode pluginCode;

}  // namespace
