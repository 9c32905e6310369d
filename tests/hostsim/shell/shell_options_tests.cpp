// The shell's option table: --help tells of every option in it, and the parser takes each one
// by every name the table gives it.
#include "shell/shell_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An option's names, one by one ("-h, --help" is two).
std::vector<std::string> namesOf(const hostsim::ShellOption& option) {
    std::vector<std::string> names;
    const std::string all = option.names;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t comma = std::min(all.find(", ", at), all.size());
        names.push_back(all.substr(at, comma - at));
        at = comma + 2;
    }
    return names;
}

TEST(ShellOptions, HelpTellsOfEveryOptionAndTheParserTakesEachOne) {
    const std::string help = hostsim::shellHelp();
    EXPECT_EQ(help.rfind("usage: hostsim ", 0), 0u);
    for (const hostsim::ShellOption& option : hostsim::kShellOptions) {
        std::string shown = std::string("\n  ") + option.names;
        if (option.value != nullptr) shown += std::string(" ") + option.value;
        EXPECT_NE(help.find(shown + " "), std::string::npos) << option.names;
        for (const std::string& name : namesOf(option)) {
            if (name == "-h" || name == "--help" || name == "--version") continue;  // they exit
            // a value each option takes
            const std::string value = name == "--render-seconds" ? "2" : "7";
            std::vector<std::string> words = {"hostsim", name};
            if (option.value != nullptr) words.push_back(value);
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            hostsim::ShellOptions read;
            EXPECT_TRUE(
                hostsim::parseShellOptions(static_cast<int>(argv.size()), argv.data(), read))
                << name;
        }
    }
    hostsim::ShellOptions read;
    std::vector<std::string> words = {"hostsim", "--no-such-option"};
    std::vector<char*> argv = {words[0].data(), words[1].data()};
    EXPECT_FALSE(hostsim::parseShellOptions(2, argv.data(), read));
}

}  // namespace
