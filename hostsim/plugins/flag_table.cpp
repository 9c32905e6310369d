#include "plugins/flag_table.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace hostsim {

std::vector<CommandHelp> readFlagTable(const std::string& pluginPath) {
    std::filesystem::path path(pluginPath);
    path.replace_extension(".flags.json");
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::vector<CommandHelp> commands;
    try {
        const nlohmann::json table = nlohmann::json::parse(file);
        for (const nlohmann::json& command : table.at("commands")) {
            CommandHelp help;
            help.name = command.at("name").get<std::string>();
            help.does = command.at("does").get<std::string>();
            for (const nlohmann::json& flag : command.at("flags"))
                if (flag.contains("short"))  // a check that joins flags is no flag of its own
                    help.flags.push_back(
                        {flag.at("short").get<std::string>(), flag.at("long").get<std::string>(),
                         flag.at("takes").get<std::string>(), flag.at("does").get<std::string>()});
            commands.push_back(std::move(help));
        }
    } catch (const nlohmann::json::exception&) {
        return {};  // a table that does not read helps no one: help says so by its absence
    }
    return commands;
}

}  // namespace hostsim
