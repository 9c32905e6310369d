// A fresh stand-in host for each test, recording its script editor and journal.
#ifndef BRELT_TESTS_HOST_TEST_H
#define BRELT_TESTS_HOST_TEST_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "number_text.h"
#include "plugin_manager.h"
#include "session.h"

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
    // Forget what was shown and journalled so far.
    void clear() {
        session_->editor().clear();
        session_->journal().clear();
    }

  private:
    std::unique_ptr<hostsim::Session> session_;
};

#endif
