// Files written whole: what is not a regular file is never replaced, a link is written through,
// and any name the file system takes can be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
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

// A link is written through to the file it leads to, link after link and also when that file
// is still to be made; the links stay as they were.
TEST(WholeFile, ALinkIsWrittenThroughAndStays) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // each link and where it leads
        const char* target;                                      // where the content goes
        bool targetExists;
    };
    const std::vector<Case> cases = {
        {"to a file", {{"link.json", "target.json"}}, "target.json", true},
        {"to a file still to be made", {{"link.json", "target.json"}}, "target.json", false},
        {"through another link",
         {{"link.json", "middle.json"}, {"middle.json", "target.json"}},
         "target.json",
         false},
        {"into a folder", {{"link.json", "shots/target.json"}}, "shots/target.json", false},
        {"from a folder, relative to it",
         {{"shots/link.json", "../target.json"}},
         "target.json",
         false},
    };
    for (const Case& c : cases) {
        const fs::path folder = freshTestFolder("whole_file");
        fs::create_directory(folder / "shots");
        if (c.targetExists) std::ofstream(folder / c.target) << "old";
        for (const auto& [link, leads] : c.links) fs::create_symlink(leads, folder / link);
        std::string why;
        const std::string written = (folder / c.links.front().first).string();
        ASSERT_TRUE(frame::writeFileWhole(written, std::string("new"), why)) << c.name << why;
        EXPECT_EQ(contents(folder / c.target), "new") << c.name;
        for (const auto& [link, leads] : c.links) {
            EXPECT_TRUE(fs::is_symlink(folder / link)) << c.name << ": " << link;
            EXPECT_EQ(fs::read_symlink(folder / link).string(), leads) << c.name;
        }
    }
}

TEST(WholeFile, ALoopOfLinksIsRefusedAndLeftAsItWas) {
    const fs::path folder = freshTestFolder("whole_file");
    fs::create_symlink("b.json", folder / "a.json");
    fs::create_symlink("a.json", folder / "b.json");
    const std::string path = (folder / "a.json").string();
    std::string why;
    EXPECT_FALSE(frame::writeFileWhole(path, std::string("x"), why));
    EXPECT_EQ(why, "cannot write " + path + ": it is a loop of links; it is left as it was");
    EXPECT_EQ(fs::read_symlink(folder / "a.json").string(), "b.json");
    EXPECT_EQ(fs::read_symlink(folder / "b.json").string(), "a.json");
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"a.json", "b.json"}));
}

// A replaced file keeps its mode, and its owner and group where the writer may set them; a new
// file takes the mode the umask gives.
TEST(WholeFile, AReplacedFileKeepsItsModeAndOwner) {
    const fs::path folder = freshTestFolder("whole_file");
    const std::string kept = (folder / "private.scene").string();
    std::ofstream(kept) << "old";
    ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
    const bool asRoot = geteuid() == 0;  // only root may give a file to another user
    if (asRoot) {
        ASSERT_EQ(chown(kept.c_str(), 4321, 4322), 0);
    }
    const mode_t umaskBefore = umask(0);
    std::string why;
    EXPECT_TRUE(frame::writeFileWhole(kept, std::string("new"), why)) << why;
    umask(022);
    const std::string fresh = (folder / "new.scene").string();
    EXPECT_TRUE(frame::writeFileWhole(fresh, std::string("new"), why)) << why;
    umask(umaskBefore);
    struct stat keptStat {
    }, freshStat{};
    ASSERT_EQ(stat(kept.c_str(), &keptStat), 0);
    ASSERT_EQ(stat(fresh.c_str(), &freshStat), 0);
    EXPECT_EQ(contents(kept), "new");
    EXPECT_EQ(keptStat.st_mode & 07777, 0600u);
    EXPECT_EQ(freshStat.st_mode & 07777, 0644u);
    if (asRoot) {
        EXPECT_EQ(keptStat.st_uid, 4321u);
        EXPECT_EQ(keptStat.st_gid, 4322u);
    }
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
