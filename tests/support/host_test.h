// A fresh stand-in host for each test, recording its script editor and journal.
#ifndef BRELT_TESTS_HOST_TEST_H
#define BRELT_TESTS_HOST_TEST_H

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "plugins/plugin_manager.h"
#include "session.h"
#include "text/number_text.h"

// Names a parameterised case after its `name` member.
struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& tested) const {
        return tested.param.name;
    }
};

class HostTest : public ::testing::Test {
  protected:
    // Starts the session anew with these options (the constructor starts one with none).
    void restart(hostsim::SessionOptions options = {}) {
        session_.reset();
        options.pluginPath.push_back(BRELT_PLUGIN_DIR);
        session_ = std::make_unique<hostsim::Session>(options);
        session_->journal().setKeepInMemory(true);
    }
    HostTest() { restart(); }

    hostsim::Session& session() { return *session_; }
    bool run(const std::string& text) { return session_->runTopLevel(text); }
    const std::string& transcript() { return session_->editor().transcript(); }
    const std::vector<std::string>& journal() { return session_->journal().lines(); }
    // The journal's entries of one kind ("mel", "emit", ...), each line read as JSON.
    std::vector<nlohmann::json> journalEntries(const std::string& op) {
        std::vector<nlohmann::json> entries;
        for (const std::string& line : journal()) {
            nlohmann::json entry = nlohmann::json::parse(line);
            if (entry.at("op") == op) entries.push_back(std::move(entry));
        }
        return entries;
    }
    // A one-command deliverable's load line, its lines when the host refuses to register or to
    // deregister the command, and a silent unload.
    void expectLoadAndUnloadLines(const std::string& plugin, const std::string& command,
                                  const std::string& loaded, const std::string& loadFailed,
                                  const std::string& unloadFailed) {
        auto line = [](const char* op, const std::string& text) {
            return std::string(R"({"op":")") + op + R"(","text":)" + hostsim::jsonString(text) +
                   R"(,"via":"MPxCommand"})";
        };
        restart();
        EXPECT_TRUE(run("loadPlugin " + plugin));
        EXPECT_EQ(journal().back(), line("info", loaded));
        clear();
        EXPECT_TRUE(run("unloadPlugin " + plugin));
        EXPECT_EQ(transcript(), "");
        hostsim::SessionOptions refusing;
        refusing.refuseRegister = {command};
        restart(refusing);
        EXPECT_FALSE(run("loadPlugin " + plugin));
        EXPECT_EQ(journal().back(), line("error", loadFailed));
        refusing = {};
        refusing.refuseDeregister = {command};
        restart(refusing);
        EXPECT_TRUE(run("loadPlugin " + plugin));
        EXPECT_FALSE(run("unloadPlugin " + plugin));
        EXPECT_EQ(journal().back(), line("error", unloadFailed));
    }

    // Forget what was shown and journalled so far.
    void clear() {
        session_->editor().clear();
        session_->journal().clear();
    }

  private:
    std::unique_ptr<hostsim::Session> session_;
};

#endif
