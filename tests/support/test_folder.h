// The tests' own folder, and a folder of the running test's own under it, made afresh.
#ifndef BRELT_TESTS_TEST_FOLDER_H
#define BRELT_TESTS_TEST_FOLDER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#if !defined(_WIN32)
#include <stdlib.h>
#endif

// The folder under which the tests write: this build's own where it has one.
inline std::filesystem::path testTempFolder() {
#if defined(BRELT_TEST_TEMP)
    return BRELT_TEST_TEMP;
#else
    return ::testing::TempDir();
#endif
}

// The temporary files of whole-file writes left in `folder` (a write that failed or was cut
// short must leave none).
inline std::vector<std::string> temporaryFilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> left;
    std::error_code unknown;
    for (const auto& entry : std::filesystem::directory_iterator(folder, unknown)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".brelt-writing-", 0) == 0) left.push_back(name);
    }
    return left;
}

inline std::filesystem::path freshTestFolder(const std::string& prefix) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // a parameterized case's name
#if defined(BRELT_HOST_API_VERSION)
    // a test built for several host versions runs once for each, side by side
    name += "_api" + std::to_string(BRELT_HOST_API_VERSION);
#endif
    const std::filesystem::path folder = testTempFolder() / (prefix + "_" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

#if !defined(_WIN32)
// A folder of the running test's own in /tmp, made with a name no other run shares, and
// removed with this object: for a path with a length limit (a socket's, about a hundred
// bytes), which a folder under the build of a deep checkout would pass.
class ShortTempFolder {
  public:
    ShortTempFolder() {
        std::string name = "/tmp/brelt-XXXXXX";
        if (mkdtemp(&name[0]) != nullptr) path_ = name;
    }
    ~ShortTempFolder() {
        std::error_code unknown;
        if (!path_.empty()) std::filesystem::remove_all(path_, unknown);
    }
    ShortTempFolder(const ShortTempFolder&) = delete;
    ShortTempFolder& operator=(const ShortTempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }  // empty if none could be made

  private:
    std::filesystem::path path_;
};
#endif

#endif
