// Files written whole: what is not a regular file is never replaced, a link is written through,
// and any name the file system takes can be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_folder.h"
#include "whole_file.h"

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// What the folder holds besides what the test put there: a temporary file left behind.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WholeFile, ReplacesAFileWholeAndLeavesNothingBeside) {
    const fs::path folder = freshTestFolder("whole_file");
    const fs::path path = folder / "scene.ma";
    std::ofstream(path) << "old";
    std::string why;
    ASSERT_TRUE(frame::writeFileWhole(
        path.string(),
        [](const frame::PieceWriter& write) {
            write("new ");
            write("content");
        },
        why))
        << why;
    EXPECT_EQ(contents(path), "new content");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"scene.ma"});
}

#if !defined(_WIN32)
// A name as long as the file system allows is written: the temporary file's name is short
// whatever the target's is.
TEST(WholeFile, ANameAtTheFileSystemsLimitIsWritten) {
    const fs::path folder = freshTestFolder("whole_file");
    const std::string name = std::string(249, 'n') + ".scene";  // 255 bytes
    std::string why;
    ASSERT_TRUE(frame::writeFileWhole((folder / name).string(), std::string("x"), why)) << why;
    EXPECT_EQ(contents(folder / name), "x");
    EXPECT_EQ(entries(folder), std::vector<std::string>{name});
}

TEST(WholeFile, ALinkIsWrittenThroughAndStays) {
    const fs::path folder = freshTestFolder("whole_file");
    std::ofstream(folder / "target.json") << "old";
    fs::create_symlink("target.json", folder / "link.json");
    std::string why;
    ASSERT_TRUE(frame::writeFileWhole((folder / "link.json").string(), std::string("new"), why))
        << why;
    EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
    EXPECT_EQ(contents(folder / "target.json"), "new");
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"link.json", "target.json"}));
}

// Each kind of node a write could replace, made privately in a folder of the test's own (a
// short one, for the socket's path): the write is refused with a line naming it, the node
// stays as it was (also when reached through a link), and no temporary file is left.
TEST(WholeFile, WhatIsNotAFileIsNeverReplaced) {
    const ShortTempFolder temporary;
    ASSERT_FALSE(temporary.path().empty());
    const fs::path& folder = temporary.path();
    struct Case {
        const char* name;
        const char* kind;
        fs::file_type type;
    };
    std::vector<Case> cases = {{"folder", "a folder", fs::file_type::directory},
                               {"fifo", "a FIFO", fs::file_type::fifo},
                               {"socket", "a socket", fs::file_type::socket}};
    fs::create_directory(folder / "folder");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // a private node of the null device, where the system lets the test make one (as root)
    if (mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        cases.push_back({"null", "a device", fs::file_type::character});
    for (const Case& c : cases) {
        fs::create_symlink(c.name, folder / (std::string(c.name) + ".link"));
        for (const std::string& name : {std::string(c.name), std::string(c.name) + ".link"}) {
            const std::string path = (folder / name).string();
            std::string why;
            EXPECT_FALSE(frame::writeFileWhole(path, std::string("x"), why)) << path;
            EXPECT_EQ(why, "cannot write " + path + ": it is " + c.kind +
                               ", not a file; it is left as it was");
            EXPECT_EQ(fs::status(folder / c.name).type(), c.type) << path;
        }
    }
    close(listener);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        expected.push_back(c.name);
        expected.push_back(std::string(c.name) + ".link");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(folder), expected);
}
#endif

}  // namespace
