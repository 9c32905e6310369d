// The prompt's line reader at a terminal of its own: Ctrl-C drops the line being typed
// whenever it comes, also in the moment between the prompt showing and the read waiting.
#include "shell/line_reader.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <pty.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

using Got = hostsim::LineReader::Got;

// A pseudo-terminal: the reader at its terminal end, the test typing and watching at the other.
class AtATerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        int terminal = -1;
        ASSERT_EQ(openpty(&user_, &terminal, nullptr, nullptr, nullptr), 0);
        input_ = fdopen(terminal, "r");
        output_ = fdopen(dup(terminal), "w");
        ASSERT_NE(input_, nullptr);
        ASSERT_NE(output_, nullptr);
        reader_ = std::make_unique<hostsim::LineReader>("", input_, output_);
    }
    void TearDown() override {
        reader_.reset();
        std::fclose(input_);
        std::fclose(output_);
        if (user_ >= 0) close(user_);
    }

    void type(const std::string& keys) {
        ASSERT_EQ(write(user_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Reads what the terminal shows until `wanted` has shown, after what earlier calls read.
    bool waitToSee(const std::string& wanted) {
        char bytes[256];
        while (shown_.find(wanted) == std::string::npos) {
            const ssize_t got = ::read(user_, bytes, sizeof bytes);
            if (got <= 0) return false;
            shown_.append(bytes, static_cast<std::size_t>(got));
        }
        shown_.erase(0, shown_.find(wanted) + wanted.size());
        return true;
    }

    int user_ = -1;
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
    std::unique_ptr<hostsim::LineReader> reader_;
    std::string shown_;
};

TEST_F(AtATerminal, ACtrlCAsSoonAsThePromptShowsDropsTheLineEveryTime) {
    // The shell's handler calls interrupt() when Ctrl-C comes at the prompt. Pressed the moment
    // the prompt shows, it may land before the reader waits for a key: it must count all the
    // same, and the next line must read whole.
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::thread user([this] {
            if (waitToSee("mel> ")) hostsim::LineReader::interrupt();
        });
        std::string line = "left over";
        const Got first = reader_->read("mel> ", line);
        user.join();
        ASSERT_EQ(first, Got::interrupted) << "attempt " << attempt << ", line " << line;

        type("print " + std::to_string(attempt) + "\r");
        ASSERT_EQ(reader_->read("...> ", line), Got::line) << "attempt " << attempt;
        ASSERT_EQ(line, "print " + std::to_string(attempt));
        ASSERT_TRUE(waitToSee("...> "));
    }
}

TEST_F(AtATerminal, ACtrlCBeforeThePromptBelongsToWhatRanThen) {
    hostsim::LineReader::interrupt();  // pressed while a statement ran, taken up by nobody
    type("print 1\r");
    std::string line;
    EXPECT_EQ(reader_->read("mel> ", line), Got::line);
    EXPECT_EQ(line, "print 1");
}

TEST_F(AtATerminal, TheEndOfInputEndsTheRead) {
    // the terminal goes away (a Ctrl-D typed before libedit takes the terminal over is lost
    // when it does)
    close(user_);
    user_ = -1;
    std::string line;
    EXPECT_EQ(reader_->read("mel> ", line), Got::end);
}

}  // namespace

#endif
